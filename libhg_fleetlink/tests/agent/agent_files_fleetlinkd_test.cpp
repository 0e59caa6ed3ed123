// The real fleetlinkd's files when the disk fails, with simulated monitors against the stand-in
// server: a profile folder that takes no file during a post-process (full, read-only) keeps
// every profile as it was and gets them written once it takes files again; a process killed in
// the middle of a writer's rename leaves the earlier file whole and, after a restart on the same
// folders, no temporary file.
#include <sys/stat.h>

#include <map>
#include <regex>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/G5Configuration.h"
#include "tests/agent/LogText.h"
#include "tests/agent/ResultText.h"
#include "tests/agent/SmallFileSystem.h"
#include "tests/procedures/ProcedureSupport.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // name -> bytes

// The monitors run a prepared self-calibration as soon as they have the forced date (long
// past), so the post-process finds measured results to store and to make the profiles from.
// The single-index monitor (ZA124) gets profiles ("Office", "Print"); the numbered-mode one
// (ZA134) keeps its CAL data in records, with external copies.
const char kG5Scene[] =
    R"({"extends": "proc-g5", "modules": [{"module": "self-calibration", "runsPrepared": true}]})";
const char kV5Scene[] =
    R"({"extends": "proc-selfv5", "modules": [{"module": "self-calibration", "runsPrepared": true}]})";
const char kProfilePrefix[] = "ZA124(PG500001)_HG_";

// The ZA134's calibration mode 0 and its nine standard modes.
std::string V5Configuration() {
    hg::ColorModeSettingsObject cal = fleetlink_test::ModeEntry("Calibration", 0, "Cal", 1);
    cal.targetSetting = fleetlink_test::V5BaseTarget();
    std::vector<hg::ColorModeSettingsObject> modes{cal};
    for (unsigned i = 1; i <= 9; ++i)
        modes.push_back(fleetlink_test::ModeEntry("Standard", i, "S" + std::to_string(i), i % 2));
    return fleetlink_test::ServerConfiguration(modes);
}

// A pre-process and a post-process in one command set: the monitor's CAL data stored and its
// profiles made.
std::string ProcessRule(bool g5, const std::string& reportType) {
    const std::string configuration =
        R"(, "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
        JSONText(g5 ? G5Configuration() : V5Configuration()) + "\"";
    return R"({"command": "ClientReport", "type": ")" + reportType +
           R"(", "times": 1, "reply_type": "CommandSetB", "commands": [)"
           R"({"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "0")" +
           configuration + R"(}, {"Command": "6", "RemoteIDCode": "post")" + configuration + "}]}";
}

std::string Script(bool g5) {
    return R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}, )" +
           ProcessRule(g5, "DetailMonitorInfo") + "]}";
}

// The post-process results in the order they reached the server.
std::vector<std::string> PostResults(const AgentRoot& agent) {
    std::vector<std::string> posts;
    for (const auto& r : const_cast<AgentRoot&>(agent).server().requests()) {
        if (r.command != "ClientReport" || r.type != "CommandSetB")
            continue;
        for (const std::string& text : ResultTexts(r.param))
            if (text.rfind("post ", 0) == 0)
                posts.push_back(text);
    }
    return posts;
}

fs::path ProfileFolder(const AgentRoot& agent) {
    return agent.root() / "var/opt/QORA/profiles";
}
fs::path CalDataFolder(const AgentRoot& agent) {
    return agent.dataFolder() / "Adjustmentdata";
}

// Every entry of the folder with its bytes (a folder's bytes are empty).
Files Snapshot(const fs::path& folder) {
    Files files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

// The names the agent's writers give their files until they are in place.
bool LooksTemporary(const std::string& name) {
    static const std::regex temporary(R"(\.goutputstream.*|\.profsmith-.*|\.hgfleetlink-tmp-.*)");
    return std::regex_match(name, temporary);
}

ino_t Inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FleetlinkdFiles, AProfileFolderThatTakesNoFileKeepsEveryProfile) {
    struct Case {
        const char* name;
        const char* reason;  // the system's reason in the log
        std::function<bool(SmallFileSystem&)> fail, heal;
    };
    const Case cases[] = {
        {"full", "No space left on device",
         [](SmallFileSystem& disk) {
             disk.fill();
             return true;
         },
         [](SmallFileSystem& disk) {
             disk.release();
             return true;
         }},
        {"read-only", "Read-only file system",
         [](SmallFileSystem& disk) { return disk.readOnly(true); },
         [](SmallFileSystem& disk) { return disk.readOnly(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(Script(true));
        fs::create_directories(agent.root() / "state");
        SmallFileSystem disk(ProfileFolder(agent), 1 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << disk.whyNot();
        // The program's ticks and the monitor's pauses pass a hundred times faster: the rounds
        // come sooner, and what a round does with the folder is the same.
        SimulatedScene scene(agent, kG5Scene, "0.01");

        const pid_t pid = Start(agent, HG_USBSIM_DIR);
        ASSERT_GT(pid, 0);
        const fs::path folder = ProfileFolder(agent);
        // The monitor shows "Office": the current-mode copy is made from its profile.
        const std::vector<std::string> names{std::string(kProfilePrefix) + "Office.icc",
                                             std::string(kProfilePrefix) + "Print.icc",
                                             std::string(kProfilePrefix) + "CurrentColorMode.icc"};
        const auto allMade = [&] {
            for (const std::string& name : names)
                if (!fs::exists(folder / name))
                    return false;
            return true;
        };
        const bool made = WaitFor([&] { return PostResults(agent).size() == 1 && allMade(); },
                                  std::chrono::seconds(120));
        const Files before = Snapshot(folder);
        std::map<std::string, ino_t> inodes;
        for (const std::string& name : names)
            inodes[name] = Inode(folder / name);

        const bool failed = made && c.fail(disk);
        agent.server().addRules(R"({"rules": [)" + ProcessRule(true, "SimpleMonitorInfo") + "]}");
        const bool processed = failed && WaitFor([&] { return PostResults(agent).size() == 2; },
                                                 std::chrono::seconds(120));
        Files during = Snapshot(folder);
        during.erase(SmallFileSystem::fillerName());
        const std::string log = ReadFile(agent.logFile());

        const bool healed = processed && c.heal(disk);
        const bool rewritten = healed && WaitFor(
                                             [&] {
                                                 for (const std::string& name : names)
                                                     if (Inode(folder / name) == inodes[name])
                                                         return false;
                                                 return true;
                                             },
                                             std::chrono::seconds(120));
        Files after = Snapshot(folder);
        after.erase(SmallFileSystem::fillerName());
        const int status = StopWith(pid, SIGTERM);
        ASSERT_TRUE(made && failed && processed && healed)
            << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        // The post-process answers as before; every profile stays byte for byte, with no
        // temporary file beside it.
        EXPECT_EQ(PostResults(agent).back(), "post 0x00000000");
        EXPECT_EQ(during, before);
        // Each failure names the file and the reason, once in the round.
        for (const std::string& name : {names[0], names[1]})
            EXPECT_LE(1, Count(log, "<Profile> Failed to create profile. <" +
                                        (folder / name).string() + "> (" + c.reason + ")"))
                << log;
        EXPECT_LE(1, Count(log,
                           "[Warning]\t<Profile> ZA124(PG500001) Failed to copy the current "
                           "mode's profile " +
                               (folder / names[0]).string() + " to " +
                               (folder / names[2]).string() + " (" + c.reason + ")"))
            << log;
        // Written again without a server command once the folder takes files.
        EXPECT_TRUE(rewritten) << ReadFile(agent.logFile());
        EXPECT_EQ(after.size(), before.size());
        for (const std::string& name : names)
            EXPECT_EQ(after[name].substr(36, 4), "acsp") << name;
    }
}

TEST(FleetlinkdFiles, AKillInAWritersRenameLeavesTheEarlierFileWhole) {
    struct Case {
        const char* name;
        bool g5;  // on the ZA124, else on the ZA134
        std::function<fs::path(const AgentRoot&)> folder;
        const char* file;      // the earlier file in that folder
        const char* contents;  // its bytes
        const char* from;      // the rename held: a part of its source and of its destination
        const char* to;
        const char* restartRules;  // what the server answers after the restart
    };
    const Case cases[] = {
        {"config.xml at a registration", true,
         [](const AgentRoot& a) { return a.root() / "state"; }, "config.xml",
         R"(<Config Version="1"><ConnectionCode>network</ConnectionCode></Config>)",
         "state/.hgfleetlink-tmp-", "state/config.xml",
         // Refused, so that the agent has nothing to store.
         R"({"rules": [{"command": "RegisterPC", "result": "1"}]})"},
        {"external CAL data file after a store", false, CalDataFolder,
         "ZA134PV500001Adjustmentdata0", "earlier record", "Adjustmentdata/.hgfleetlink-tmp-",
         "Adjustmentdata0", ""},
        {"profile, the earlier file set aside", true, ProfileFolder, "ZA124(PG500001)_HG_Print.icc",
         "earlier profile", ".goutputstream-profsmith-", "_HG_Print.icc", ""},
        {"profile, the earlier file about to be set aside", true, ProfileFolder,
         "ZA124(PG500001)_HG_Print.icc", "earlier profile", "_HG_Print.icc",
         ".goutputstream-profsmith-kept-", ""},
    };
    // The cases run side by side, each with its own root, server and scene: first every
    // case's run until its rename is held, then every case's restart.
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    std::vector<std::unique_ptr<AgentRoot>> agents(kCases);
    std::vector<bool> held(kCases, false);
    const auto mark = [&](size_t i) { return agents[i]->root() / "held"; };
    const auto startHeld = [&](size_t i) {
        const Case& c = cases[i];
        agents[i] = std::make_unique<AgentRoot>(Script(c.g5));
        const AgentRoot& agent = *agents[i];
        fs::create_directories(agent.root() / "state");
        const fs::path folder = c.folder(agent);
        fs::create_directories(folder);
        std::ofstream(folder / c.file, std::ios::binary) << c.contents;
        SimulatedScene scene(agent, c.g5 ? kG5Scene : kV5Scene, "0.1");
        EnvironmentScope preload("LD_PRELOAD",
                                 std::string(HG_OXSIM_PRELOAD) + ":" + HG_RENAME_HOLD_PRELOAD);
        EnvironmentScope from("HG_RENAME_HOLD_FROM", c.from);
        EnvironmentScope to("HG_RENAME_HOLD_TO", c.to);
        EnvironmentScope heldMark("HG_RENAME_HOLD_MARK", mark(i).string());
        return SideBySideRuns::Started{Start(agent, HG_USBSIM_DIR),
                                       [&, i] { return fs::exists(mark(i)); }};
    };
    const auto checkHeld = [&](size_t i, bool reached, int) {
        SCOPED_TRACE(cases[i].name);
        const AgentRoot& agent = *agents[i];
        ASSERT_TRUE(reached) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
        held[i] = true;
        // What the kill left: the earlier file moved aside, or a temporary file beside it.
        bool cut = false;
        for (const auto& entry : Snapshot(cases[i].folder(agent)))
            cut = cut || LooksTemporary(entry.first);
        EXPECT_TRUE(cut) << ReadFile(mark(i));
    };
    SideBySideRuns::Run(kCases, std::chrono::seconds(120), startHeld, checkHeld, SIGKILL);

    // The same folders, without the monitor: nothing is written again. The restart's start-up
    // pauses pass ten times faster.
    std::vector<size_t> requests(kCases, 0);
    const auto startAgain = [&](size_t i) {
        if (!held[i])
            return SideBySideRuns::Started{};
        AgentRoot& agent = *agents[i];
        if (*cases[i].restartRules)
            agent.server().addRules(cases[i].restartRules);
        requests[i] = agent.server().requests().size();
        // The folders are this case's again (each case's AgentRoot named its own when made).
        const EnvironmentScope root("HG_SYSTEM_ROOT", agent.root().string());
        const ShortPauses pauses("0.1");
        return SideBySideRuns::Started{
            Start(agent, HG_USBSIM_DIR),
            [&, i] { return agents[i]->server().requests().size() > requests[i]; }};
    };
    const auto checkAgain = [&](size_t i, bool reached, int) {
        if (!held[i])
            return;
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const AgentRoot& agent = *agents[i];
        ASSERT_TRUE(reached) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
        // The earlier file whole; beside it at most files the first run finished.
        const Files after = Snapshot(c.folder(agent));
        EXPECT_EQ(after.count(c.file) ? after.at(c.file) : "(missing)", c.contents)
            << ReadFile(mark(i)) << ReadFile(agent.logFile());
        for (const auto& entry : after)
            EXPECT_FALSE(LooksTemporary(entry.first)) << entry.first;
    };
    SideBySideRuns::Run(kCases, hg::testing::kHangLimit, startAgain, checkAgain);
}

}  // namespace
}  // namespace agent_test
