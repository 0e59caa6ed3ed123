// The real fleetlinkd in hot-plug mode with two simulated ZA124 monitors A and B: A's command
// sets run while B is unplugged and plugged again, each time with the monitor search that this
// sets off landing at another gap between A's commands, and twice while A itself leaves the bus
// for a moment: during a command, and as the set's report gathers A's values. The stand-in server gives A one set a round and arms the moment through the
// simulated monitors' control file (a trigger on A's self-calibration lock item, whose writes
// open and close the pre-process and the post-process).
#include <string>
#include <vector>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/G5Configuration.h"
#include "tests/agent/LogText.h"
#include "tests/agent/ResultText.h"

namespace agent_test {
namespace {

const char kA[] = "PG500001";
const char kB[] = "PG500002";
// Written as the pre-process and the post-process take and give back A's self-calibration lock.
const char kLockItem[] = "0xff030080";

// One of A's rounds: the control lines handed to the simulated monitors when the server
// answers A's monitor report (empty: none), and what A's set report then holds.
struct Round {
    const char* name;
    std::string control;
    std::vector<std::string> results;  // a trailing "*" matches any rest
};

// The control lines of a round with a moment: B is plugged back and the hot-plug thread's
// searches that this sets off are over; then, at the moment, A's next transfer (or, with
// "skip", the one after it) is slowed, so that a search set off now starts within the command
// in progress and runs at the gap after it, and the monitors change.
std::string AtMoment(const std::string& moment, const std::string& change, bool skip = false) {
    const std::string slow = std::string("slow ") + kA;
    return std::string("plug ") + kB + " ; pause 10000\\n" + moment + (skip ? slow + " 0 ; " : "") +
           slow + " 1500 ; " + change;
}

std::string Script(const AgentRoot& agent, const std::vector<Round>& rounds) {
    const std::string configuration = JSONText(G5Configuration());
    std::string rules = R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "CommandSetB"})";
    for (size_t r = 0; r < rounds.size(); ++r) {
        rules += R"(,
        {"command": "ClientReport", "serial": ")" + std::string(kA) +
                 R"(", "times": 1, "reply_type": "CommandSetB", "commands": [
             {"Command": "2", "RemoteIDCode": "asset",
              "AssetInfo": "<AssetInfo><Asset1>Desk )" + std::to_string(r) + R"(</Asset1></AssetInfo>"},
             {"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "0",
              "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
                 configuration + R"("},
             {"Command": "6", "RemoteIDCode": "post", "MonitorConfiguration": ")" + configuration +
                 R"("}])";
        if (!rounds[r].control.empty())
            rules += R"(, "control": {"file": ")" + SimulatedScene::ControlFile(agent) +
                     R"(", "text": ")" + rounds[r].control + R"("})";
        rules += "}";
    }
    return rules + "]}";
}

bool Matches(const std::string& text, const std::string& pattern) {
    if (!pattern.empty() && pattern.back() == '*')
        return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return text == pattern;
}

TEST(FleetlinkdHotPlugSets, AMonitorsSetOutlivesTheSearchesAtEveryGapBetweenItsCommands) {
    // A's self-calibration lock is written at the start and the end of the pre-process (1, 2)
    // and of the post-process (3, 4).
    const std::string lock = std::string("after ") + kA + " " + kLockItem + " ";
    const std::string bLeaves = std::string("unplug ") + kB;
    const std::vector<std::string> whole = {"asset 0x00000000", "pre 0x00000000",
                                            "post 0x00000000"};
    const std::vector<Round> rounds = {
        // The first set finds no CAL data on A; the post-process stores it.
        {"no search", "", {"asset 0x40000006 HGNetError=70030", "pre 0x00000000",
                           "post 0x00000000"}},
        {"search between the asset information and the pre-process", AtMoment("", bLeaves),
         whole},
        {"search between the pre-process and the post-process", AtMoment(lock + "1 ", bLeaves),
         whole},
        {"search between the post-process and the report", AtMoment(lock + "3 ", bLeaves), whole},
        {"search after the report", AtMoment(lock + "4 ", bLeaves), whole},
        // A leaves the bus and is back at once as the report starts to gather its values (the
        // status read of the post-process's last write still reaches it): the gathering meets
        // the A that left, and the report waits for the search that this sets off to find A
        // again. Nothing that ran is lost.
        {"A unplugged between the post-process and the report",
         AtMoment(lock + "4 ", std::string("unplug ") + kA + " ; plug " + kA, true), whole},
        // A leaves the bus as its pre-process ends (the status read of its last write still
        // reaches it) and is back at once: the post-process's first transfer, slowed, meets the
        // A that left and fails the command, and the search that this sets off finds A again
        // (at the gap after the command, or while the report waits for it).
        {"A unplugged between the pre-process and the post-process",
         AtMoment(lock + "2 ", std::string("unplug ") + kA + " ; plug " + kA, true),
         {"asset 0x00000000", "pre 0x00000000", "post 0x40000001*"}},
    };

    AgentRoot agent("");
    std::filesystem::create_directories(agent.root() / "state");
    agent.server().addRules(Script(agent, rounds));
    // A runs its prepared calibration at once, so that each post-process finds results.
    SimulatedScene::WriteModel(agent, "proc-g5-forced", R"({"extends": "proc-g5",
        "name": "proc-g5-forced", "modules": [{"module": "self-calibration", "runsPrepared": true}]})");
    SimulatedScene scene(agent, std::string(R"({"monitors": [{"model": "proc-g5-forced", "serial": ")") +
                                    kA + R"("}, {"model": "proc-g5", "serial": ")" + kB + R"("}]})",
                         "0.1");

    const pid_t pid = Start(agent, std::string(HG_LIBUSB_USBSIM_DIR) + ":" + HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    // A's set reports, and A's monitor reports (each set is given on one).
    const auto reportsOfA = [&](bool sets) {
        std::vector<std::string> params;
        for (const auto& r : agent.server().requests()) {
            if (r.command == "ClientReport" && r.serial == kA &&
                (r.type == "CommandSetB") == sets)
                params.push_back(r.param);
        }
        return params;
    };
    // Every set reported, or a monitor report after the last set: that set is over.
    const bool over = WaitFor(
        [&] {
            return reportsOfA(true).size() >= rounds.size() ||
                   reportsOfA(false).size() > rounds.size();
        },
        std::chrono::seconds(120));
    const int status = StopWith(pid, SIGTERM);
    const std::string log = ReadFile(agent.logFile());
    ASSERT_TRUE(over) << log << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::vector<std::string> reports = reportsOfA(true);
    ASSERT_EQ(reports.size(), rounds.size()) << FailureLines(log);
    for (size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE(rounds[r].name);
        const std::vector<std::string> results = ResultTexts(reports[r]);
        ASSERT_EQ(results.size(), rounds[r].results.size()) << reports[r];
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_TRUE(Matches(results[i], rounds[r].results[i])) << results[i];
    }
    // The report met the A that left, at least in the round that makes it so, and waited until
    // A was found again.
    EXPECT_GE(Count(log, std::string("<CommandSetBTask> ZA124(") + kA +
                             ") The monitor answers again: the results are reported."),
              1)
        << log;
    ExpectEveryLineSaysWhatHappened(log);
}

}  // namespace
}  // namespace agent_test
