// The real fleetlinkd under a real journal: Debian's systemd-journald, run privately beside it
// (PrivateJournal), joined as systemd joins a service (standard error a stream connection to
// journald, JOURNAL_STREAM naming it, the native socket at its usual path). journald cuts a
// stream's line after LineMax bytes and reads "<N>" at the start of the rest as that entry's
// priority: no text of a server's, of whatever answers at the server's address or of a setting
// may so start an entry or choose its priority, at any length, whatever LineMax is. Each line of
// the agent's is one entry at its level; the program's own lines before its log (a refusal to
// start, the usage line) are errors.
#include <fcntl.h>
#include <sysexits.h>

#include <algorithm>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/PrivateJournal.h"
#include "tests/agent/ResultText.h"

namespace agent_test {
namespace {

// The journal's priority of a level as the log file names it.
std::string PriorityOf(const std::string& level) {
    if (level == "Fatal" || level == "Critical" || level == "Error")
        return "3";
    if (level == "Warning")
        return "4";
    if (level == "Notice")
        return "5";
    if (level == "Information")
        return "6";
    return "7";
}

using Entry = std::pair<std::string, std::string>;  // priority, message

// The log file's lines as the journal is to have them: the priority of each line's level and
// its text, without the time.
std::vector<Entry> FileLinesAsEntries(const std::string& log) {
    std::vector<Entry> entries;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t level = line.find("\t[");
        const size_t text = line.find("]\t", level);
        if (level == std::string::npos || text == std::string::npos) {
            ADD_FAILURE() << "not a line of the log: " << line.substr(0, 200);
            continue;
        }
        entries.emplace_back(PriorityOf(line.substr(level + 2, text - level - 2)),
                             line.substr(text + 2));
    }
    return entries;
}

// The program's own lines ("fleetlinkd: ..."), which the log file does not have.
bool IsProgramLine(const std::string& message) {
    return message.rfind("fleetlinkd: ", 0) == 0;
}

std::string Shown(const Entry& entry) {
    return "<" + entry.first + ">" +
           (entry.second.size() > 300 ? entry.second.substr(0, 300) + "... (" +
                                            std::to_string(entry.second.size()) + " bytes)"
                                      : entry.second);
}

// Waits until the journal holds the entry of the log file's last line from the process (the
// entries of one sender are filed in their order), then gives all of the process's entries.
std::vector<JournalEntry> EntriesOf(const PrivateJournal& journal, pid_t pid,
                                    const std::string& log, bool whole = true) {
    const std::vector<Entry> file = FileLinesAsEntries(log);
    std::vector<JournalEntry> entries;
    const bool filed = WaitFor(
        [&] {
            entries = journal.entriesOf(pid);
            if (file.empty())
                return !entries.empty();
            const std::string& last = file.back().second;
            for (const JournalEntry& entry : entries) {
                const std::string& message = entry.at("MESSAGE");
                if (whole ? message == last
                          : message == last ||
                                (message.size() >= 3 &&
                                 message.compare(message.size() - 3, 3, "...") == 0 &&
                                 last.rfind(message.substr(0, message.size() - 3), 0) == 0))
                    return true;
            }
            return false;
        },
        hg::testing::kHangLimit);
    EXPECT_TRUE(filed) << "the journal has " << entries.size() << " entries of process " << pid;
    return entries;
}

// Each of the agent's lines is one entry at its level, with its whole text, through the native
// protocol and under the program's name; no entry is anything else, none is graver than an
// error.
void ExpectEachLineOneEntryAtItsLevel(const std::vector<JournalEntry>& entries,
                                      const std::string& log) {
    std::vector<Entry> filed;
    for (JournalEntry entry : entries) {
        const std::string& priority = entry["PRIORITY"];
        EXPECT_TRUE(priority >= "3" && priority <= "7" && priority.size() == 1)
            << Shown({priority, entry["MESSAGE"]});
        EXPECT_EQ(entry["_TRANSPORT"], "journal") << Shown({priority, entry["MESSAGE"]});
        EXPECT_EQ(entry["SYSLOG_IDENTIFIER"], "fleetlinkd");
        if (!IsProgramLine(entry["MESSAGE"]))
            filed.emplace_back(priority, entry["MESSAGE"]);
    }
    std::vector<Entry> lines = FileLinesAsEntries(log);
    EXPECT_FALSE(lines.empty());
    std::sort(filed.begin(), filed.end());
    std::sort(lines.begin(), lines.end());
    std::vector<Entry> extra, missing;
    std::set_difference(filed.begin(), filed.end(), lines.begin(), lines.end(),
                        std::back_inserter(extra));
    std::set_difference(lines.begin(), lines.end(), filed.begin(), filed.end(),
                        std::back_inserter(missing));
    for (const Entry& entry : extra)
        ADD_FAILURE() << "an entry that is no line of the agent's: " << Shown(entry);
    for (const Entry& entry : missing)
        ADD_FAILURE() << "a line of the agent's that is no entry: " << Shown(entry);
}

// A reply document whose Message is a CDATA section: the debug line of the received reply shows
// it as it is, "<" and all.
std::string ReplyWithMessage(const std::string& message) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Report Version="1"><Command>RegisterPC</Command><Result>1</Result><Updated>2024-05-06 13:45:00</Updated><Message><![CDATA[)" +
           message + "]]></Message><Value></Value></Report>";
}

// What an attacker writes: a priority of the gravest kind, then words that would pass for the
// agent's.
const char kForged[] = "<0>FORGED the agent's disk is failing";

// A text that puts kForged at byte `at` of a line when `before` bytes of the line stand before
// it.
std::string ForgedAt(size_t at, size_t before) {
    return std::string(at - before, 'w') + kForged;
}

struct Case {
    const char* name;
    std::function<void(AgentRoot&)> prepare;  // the server's answers, the settings
    std::string until;                        // in the log file, after which the agent stops
};

// Through a journal with its LineMax at the default (48 KiB) and at 1 KiB: a registration
// reply, a 500 reply's message and a long Proxy.xml Host each put "<0>" at the byte where the
// journal's stream would cut a line of the agent's ("<N>" and its text) under either: no entry
// holds only their words, none is graver than an error, and each line of the agent's is one
// entry at its level.
TEST(FleetlinkdJournal, NoOutsideTextStartsAnEntryOrChoosesItsPriority) {
    // The stream's form of the lines that quote the outside text, up to where it begins.
    const std::string debugLine = "<7>[Received XML data] ";
    const std::string refusalLine =
        "<3><RegisterPC> Failed to register PC. The server's message: \"";
    const std::string proxyLine = "<6><Proxy> http://";
    const std::string head = ReplyWithMessage("");
    const size_t headBefore = head.find("]]>");
    const auto registration = [&](size_t at) {
        return [&, at](AgentRoot& agent) {
            const std::string body = ReplyWithMessage(ForgedAt(at, debugLine.size() + headBefore) +
                                                      " " + std::string(2000, 'x'));
            agent.server().addRules(R"({"rules": [{"command": "RegisterPC", "body": ")" +
                                    JSONText(body) + "\"}]}");
        };
    };
    const auto refusal = [&](AgentRoot& agent) {
        agent.server().addRules(
            R"({"rules": [{"command": "RegisterPC", "result": 1, "message": ")" +
            JSONText(ForgedAt(1024, refusalLine.size())) + "\"}]}");
    };
    const auto status500 = [&](AgentRoot& agent) {
        const std::string line = "<3><ClientSession> HTTP response status is 500. Server " +
                                 agent.server().url() + ". The server's message: \"";
        agent.server().addRules(
            R"({"rules": [{"command": "RegisterPC", "status": 500, "message": ")" +
            JSONText(ForgedAt(1024, line.size())) + "\"}]}");
    };
    const auto proxyHost = [&](size_t at) {
        return [&, at](AgentRoot& agent) {
            // "<" written as the XML's reference.
            std::string host = ForgedAt(at, proxyLine.size()) + ".invalid";
            host.replace(host.find('<'), 1, "&lt;");
            std::ofstream(agent.dataFolder() / "Proxy.xml")
                << "<Proxy><Host>" << host << "</Host><Port>3128</Port></Proxy>";
        };
    };
    const Case cases[] = {
        {"a registration reply, at byte 49152 of its debug line", registration(49152),
         "<RegisterPC> Failed to register PC."},
        {"a registration reply, at byte 1024 of its debug line", registration(1024),
         "<RegisterPC> Failed to register PC."},
        {"a refused registration's message, at byte 1024", refusal,
         "<RegisterPC> Failed to register PC."},
        {"a 500 reply's message, at byte 1024", status500, "HTTP response status is 500"},
        {"a Proxy.xml Host, at byte 1024", proxyHost(1024), "through the proxy"},
        {"a Proxy.xml Host, at byte 49152", proxyHost(49152), "through the proxy"},
    };
    for (const char* lineMax : {"", "1K"}) {
        SCOPED_TRACE(std::string("LineMax ") + (*lineMax ? lineMax : "by default"));
        const PrivateJournal journal(lineMax);
        if (!journal.unavailable().empty())
            GTEST_SKIP() << journal.unavailable();
        std::vector<std::unique_ptr<AgentRoot>> agents(std::size(cases));
        std::vector<pid_t> pids(std::size(cases));
        const auto start = [&](size_t i) {
            agents[i] = std::make_unique<AgentRoot>(R"({"rules": []})");
            AgentRoot& agent = *agents[i];
            std::filesystem::create_directories(agent.root() / "state");
            cases[i].prepare(agent);
            const std::string until = cases[i].until;
            const ShortPauses pauses("0.1");
            pids[i] = StartProgram(agent.arguments(), ErrorOutput(agent), "",
                                   journal.service("fleetlinkd"));
            return SideBySideRuns::Started{pids[i], [&agent, until] {
                                               return ReadFile(agent.logFile()).find(until) !=
                                                      std::string::npos;
                                           }};
        };
        const auto check = [&](size_t i, bool reached, int status) {
            SCOPED_TRACE(cases[i].name);
            const std::string log = ReadFile(agents[i]->logFile());
            EXPECT_TRUE(reached) << ReadFile(ErrorOutput(*agents[i]));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ExpectEachLineOneEntryAtItsLevel(EntriesOf(journal, pids[i], log), log);
            // The outside text is in the log, where a line quotes it (not cut off before it).
            if (i < 4) {
                EXPECT_NE(log.find(kForged), std::string::npos);
            }
            agents[i].reset();
        };
        SideBySideRuns::Run(std::size(cases), hg::testing::kHangLimit, start, check);
    }
}

// Where the journal's native socket cannot be reached, the lines go to the journal's stream,
// each within 78 bytes (its line feed left out): with LineMax at the least journald takes (79)
// no line is cut, each is one entry at its level, the start of the agent's line.
TEST(FleetlinkdJournal, WithoutTheNativeSocketNoLineIsCutOnTheStream) {
    const PrivateJournal journal("79");
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    AgentRoot agent(R"({"rules": [{"command": "RegisterPC", "result": 1, "message": ")" +
                    JSONText(std::string(60, 'w') + kForged + std::string(2000, 'x')) + "\"}]}");
    std::filesystem::create_directories(agent.root() / "state");
    const ShortPauses pauses("0.1");
    const pid_t pid = StartProgram(agent.arguments(), ErrorOutput(agent), "",
                                   journal.service("fleetlinkd", false));
    ASSERT_GT(pid, 0);
    const bool reached = WaitFor(
        [&] {
            return ReadFile(agent.logFile()).find("<RegisterPC> Failed to register PC.") !=
                   std::string::npos;
        },
        hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = ReadFile(agent.logFile());
    const std::vector<Entry> lines = FileLinesAsEntries(log);
    std::vector<Entry> filed;
    for (JournalEntry entry : EntriesOf(journal, pid, log, false)) {
        EXPECT_EQ(entry["_TRANSPORT"], "stdout");
        if (!IsProgramLine(entry["MESSAGE"]))
            filed.emplace_back(entry["PRIORITY"], entry["MESSAGE"]);
    }
    // In the order written, one for one.
    ASSERT_EQ(filed.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& [priority, message] = filed[i];
        const std::string& text = lines[i].second;
        EXPECT_EQ(priority, lines[i].first) << Shown(filed[i]);
        EXPECT_LE(message.size(), 75u) << Shown(filed[i]);
        if (text.size() <= 75) {
            EXPECT_EQ(message, text);
        } else {
            ASSERT_GE(message.size(), 3u);
            EXPECT_EQ(message.substr(message.size() - 3), "...");
            EXPECT_EQ(text.rfind(message.substr(0, message.size() - 3), 0), 0u)
                << Shown(filed[i]) << " of " << Shown(lines[i]);
        }
    }
}

// The program's own lines before its log is set up carry their priority too: the usage line
// and a refusal to start are errors, through the native socket and, without it, on the stream.
TEST(FleetlinkdJournal, TheProgramsRefusalsBeforeItsLogAreErrors) {
    const PrivateJournal journal;
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    AgentRoot agent(R"({"rules": []})");
    // Another agent, as the lock tells: this process holds the data folder's lock.
    const std::filesystem::path lockFile = agent.dataFolder() / "fleetlinkd.pid";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    const std::string another = "fleetlinkd: another agent (process " + std::to_string(::getpid()) +
                                ") runs on the data folder " + agent.dataFolder().string() +
                                "; this one ends.";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool nativeSocket;
        int exit;
        std::string message;  // its start, where the stream cuts it
    } cases[] = {
        {"the usage line",
         {"fleetlinkd", "--help"},
         true,
         EX_USAGE,
         "fleetlinkd: --help is not a setting of the command line. Usage: fleetlinkd "
         "[-Setting value]... with Setting one of ConnectionFile, ConfigFile, ProxyFile, "
         "LogFile, LogLevel, HttpsVerification, CertificateFile, AdjustmentDataPath, "
         "ConnectTimeout, ConnectTimeoutRetry, SendTimeout, ReceiveTimeout."},
        {"another agent runs", agent.arguments(), true, 1, another},
        {"another agent runs, without the native socket", agent.arguments(), false, 1,
         another.substr(0, 72) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = StartProgram(c.arguments, ErrorOutput(agent), "",
                                       journal.service("fleetlinkd", c.nativeSocket));
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(hg::testing::EndsBeforeHang(pid, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit) << status;
        std::vector<JournalEntry> entries;
        WaitFor(
            [&] {
                entries = journal.entriesOf(pid);
                return !entries.empty();
            },
            hg::testing::kHangLimit);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]["PRIORITY"], "3");
        EXPECT_EQ(entries[0]["MESSAGE"], c.message);
        EXPECT_EQ(entries[0]["_TRANSPORT"], c.nativeSocket ? "journal" : "stdout");
    }
    ::close(held);
}

}  // namespace
}  // namespace agent_test
