// The real fleetlinkd under a real journal: Debian's systemd-journald, run privately beside it
// (PrivateJournal), joined as systemd joins a service (standard error a stream connection to
// journald, JOURNAL_STREAM naming it, the native socket at its usual path). journald cuts a
// stream's line after LineMax bytes and reads "<N>" at the start of the rest as that entry's
// priority: no text of a server's, of whatever answers at the server's address or of a setting
// may so start an entry or choose its priority, at any length, whatever LineMax is. Each line of
// the agent's is one entry at its level; the program's own lines before its log (a refusal to
// start, the usage line) are errors.
#include <Poco/String.h>

#include <fcntl.h>
#include <sysexits.h>

#include <algorithm>
#include <set>
#include <thread>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/EveryTickRun.h"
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

// The messages of the entries, one after another.
std::string JoinedMessages(std::vector<JournalEntry>& entries) {
    std::string joined;
    for (JournalEntry& entry : entries)
        joined += entry["MESSAGE"];
    return joined;
}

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

// An entry sent through the native protocol holds the three fields the agent gives it and the
// journal's own (those that begin with "_"), nothing else: no place in the source.
void ExpectTheAgentsFieldsAlone(const JournalEntry& entry) {
    for (const auto& field : entry) {
        const std::string& name = field.first;
        EXPECT_TRUE(name[0] == '_' || name == "MESSAGE" || name == "PRIORITY" ||
                    name == "SYSLOG_IDENTIFIER")
            << name << "=" << field.second.substr(0, 200);
    }
}

// Each of the agent's lines is one entry at its level, with its whole text, through the native
// protocol and under the program's name; no entry is anything else, none is graver than an
// error.
void ExpectEachLineOneEntryAtItsLevel(const std::vector<JournalEntry>& entries,
                                      const std::string& log,
                                      const std::string& identifier = "fleetlinkd") {
    std::vector<Entry> filed;
    for (JournalEntry entry : entries) {
        const std::string& priority = entry["PRIORITY"];
        EXPECT_TRUE(priority >= "3" && priority <= "7" && priority.size() == 1)
            << Shown({priority, entry["MESSAGE"]});
        EXPECT_EQ(entry["_TRANSPORT"], "journal") << Shown({priority, entry["MESSAGE"]});
        EXPECT_EQ(entry["SYSLOG_IDENTIFIER"], identifier);
        ExpectTheAgentsFieldsAlone(entry);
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
// reply, a 500 reply's message and a long Proxy.xml Host (refused as not plain, and then shown
// in no line) each put "<0>" at the byte where the journal's stream would cut a line of the
// agent's ("<N>" and its text) under either: no entry holds only their words, none is graver
// than an error, and each line of the agent's is one entry at its level.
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
        // Not a plain host: refused, and shown in no line.
        {"a Proxy.xml Host, at byte 1024", proxyHost(1024), "is not a plain host name"},
        {"a Proxy.xml Host, at byte 49152", proxyHost(49152), "is not a plain host name"},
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

// Where the journal's native socket cannot be reached, the lines go to the journal's stream as
// pieces of at most 78 bytes (their line feed left out): with LineMax at the least journald
// takes (79) no piece is cut, each is one entry at its line's level, and the pieces of a line,
// in order, are its whole text. A refused registration's message puts an escape at every byte
// where a piece may end: none is split; or blanks (spaces and tabs, alone and in runs) next to
// every byte where a piece may end, which journald drops at a line's end: none is lost.
TEST(FleetlinkdJournal, WithoutTheNativeSocketALineGoesToTheStreamInPiecesNoneCut) {
    const PrivateJournal journal("79");
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    std::string escapes = std::string(60, 'w') + kForged;
    for (int i = 0; i < 40; ++i)
        escapes += std::string(1 + i % 6, 'x') + (i % 2 ? "\x7F" : "\u2028");
    escapes += std::string(2000, 'x');
    std::string blanks = "blanks";
    const char* const runs[] = {" ", "  ", "\t", " \t ", "   "};
    for (int i = 0; i < 240; ++i)
        blanks += std::string(1 + i % 2, 'x') + runs[i % std::size(runs)];
    blanks += "end";
    const struct {
        const char* name;
        std::string message;
        std::string inTheLog;  // what the log file holds of it
    } cases[] = {
        {"escapes", escapes, "\\x7F"},
        {"blanks", blanks, "xx \t x   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(R"({"rules": [{"command": "RegisterPC", "result": 1, "message": ")" +
                        JSONText(c.message) + "\"}]}");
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
        ASSERT_NE(log.find(c.inTheLog), std::string::npos);
        const std::vector<Entry> lines = FileLinesAsEntries(log);
        std::vector<JournalEntry> entries;
        WaitFor(
            [&] {
                entries = journal.entriesOf(pid);
                return JoinedMessages(entries).find(lines.back().second) != std::string::npos;
            },
            hg::testing::kHangLimit);
        std::vector<Entry> pieces;
        for (JournalEntry entry : entries) {
            EXPECT_EQ(entry["_TRANSPORT"], "stdout");
            EXPECT_LE(entry["MESSAGE"].size(), 75u) << entry["MESSAGE"];
            pieces.emplace_back(entry["PRIORITY"], entry["MESSAGE"]);
        }
        // In the order written, the pieces of each line after one another (a program's line may
        // stand between two lines).
        size_t at = 0;
        for (const auto& [priority, text] : lines) {
            SCOPED_TRACE(Shown({priority, text}));
            while (at < pieces.size() && text.rfind(pieces[at].second, 0) != 0)
                ++at;
            std::string joined;
            while (at < pieces.size() && joined.size() < text.size() &&
                   text.compare(joined.size(), pieces[at].second.size(), pieces[at].second) == 0) {
                EXPECT_EQ(pieces[at].first, priority);
                // No piece ends inside an escape: the next one never begins with the rest of one.
                joined += pieces[at++].second;
            }
            EXPECT_EQ(joined, text);
        }
    }
}

// The program's name (argv[0], which whoever starts the program chooses) with line feeds and
// what would read as fields after them: each entry holds MESSAGE, PRIORITY and SYSLOG_IDENTIFIER
// once, the identifier being the name escaped as outside text is, and its priority the line's.
TEST(FleetlinkdJournal, AProgramNameWithLineFeedsAddsNoFieldToAnEntry) {
    const PrivateJournal journal;
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::create_directories(agent.root() / "state");
    std::vector<std::string> arguments = agent.arguments();
    arguments[0] = "fleet\nPRIORITY=0\nMESSAGE=FORGED\nSYSLOG_IDENTIFIER=forged\nlinkd";
    const ShortPauses pauses("0.1");
    const pid_t pid =
        StartProgram(arguments, ErrorOutput(agent), "", journal.service("fleetlinkd"));
    ASSERT_GT(pid, 0);
    const bool reached = WaitFor(
        [&] {
            return ReadFile(agent.logFile()).find("<RegisterPC> Session succeed.") !=
                   std::string::npos;
        },
        hg::testing::kHangLimit);
    // A line of the program's own too.
    ::kill(pid, SIGHUP);
    std::vector<JournalEntry> entries;
    WaitFor(
        [&] {
            entries = journal.entriesOf(pid);
            return std::any_of(entries.begin(), entries.end(), [](JournalEntry& entry) {
                return entry["MESSAGE"].find("fleetlinkd: SIGHUP: ") != std::string::npos;
            });
        },
        hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = ReadFile(agent.logFile());
    entries = EntriesOf(journal, pid, log);
    ASSERT_FALSE(entries.empty());
    for (JournalEntry& entry : entries) {
        SCOPED_TRACE(entry["MESSAGE"].substr(0, 200));
        ExpectTheAgentsFieldsAlone(entry);
        EXPECT_EQ(entry["SYSLOG_IDENTIFIER"],
                  "fleet\\nPRIORITY=0\\nMESSAGE=FORGED\\nSYSLOG_IDENTIFIER=forged\\nlinkd");
        EXPECT_TRUE(entry["PRIORITY"].size() == 1 && entry["PRIORITY"] >= "3" &&
                    entry["PRIORITY"] <= "7")
            << entry["PRIORITY"];
        EXPECT_NE(entry["MESSAGE"], "FORGED");
        EXPECT_EQ(entry["MESSAGE"].find('\n'), std::string::npos);
    }
    ExpectEachLineOneEntryAtItsLevel(entries, log,
                                     "fleet\\nPRIORITY=0\\nMESSAGE=FORGED\\nSYSLOG_IDENTIFIER="
                                     "forged\\nlinkd");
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
        std::string message;  // in one entry, or in pieces on the stream
    } cases[] = {
        {"the usage line",
         {"fleetlinkd", "--verbose"},
         true,
         EX_USAGE,
         "fleetlinkd: --verbose is not a setting of the command line. Usage: fleetlinkd "
         "[--check] [-Setting value]... | --version | --help, with Setting one of "
         "ConnectionFile, ConfigFile, ProxyFile, "
         "LogFile, LogLevel, HttpsVerification, CertificateFile, AdjustmentDataPath, "
         "ConnectTimeout, ConnectTimeoutRetry, SendTimeout, ReceiveTimeout."},
        {"another agent runs", agent.arguments(), true, 1, another},
        {"another agent runs, without the native socket", agent.arguments(), false, 1, another},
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
        WaitFor(
            [&] {
                entries = journal.entriesOf(pid);
                return JoinedMessages(entries).size() >= c.message.size();
            },
            hg::testing::kHangLimit);
        ASSERT_EQ(entries.size() == 1, c.nativeSocket);
        std::string joined;
        for (JournalEntry& entry : entries) {
            EXPECT_EQ(entry["PRIORITY"], "3");
            EXPECT_EQ(entry["_TRANSPORT"], c.nativeSocket ? "journal" : "stdout");
            joined += entry["MESSAGE"];
        }
        EXPECT_EQ(joined, c.message);
    }
    ::close(held);
}

// The number a count line of the program's tells ("fleetlinkd: 12 console lines were cut or
// left out ..."), or 0. A count line that went to the stream comes in pieces of 78 bytes: the
// first holds the number and the words up to "while the journal".
unsigned long long CountTold(const std::string& message) {
    const std::string head = "fleetlinkd: ";
    unsigned long long count = 0;
    if (message.rfind(head, 0) != 0 ||
        std::sscanf(message.c_str() + head.size(), "%llu console line", &count) != 1 ||
        message.find(" cut or left out while the journal") == std::string::npos)
        return 0;
    return count;
}

// How many of the lines (the log file's, in order) are in the journal neither as an entry of
// their own nor in pieces on the stream, and how many the count lines tell were left out.
struct Filing {
    size_t missing = 0;
    unsigned long long counted = 0;
    size_t streamed = 0;
};
Filing FilingOf(const std::vector<JournalEntry>& entries, const std::vector<Entry>& lines) {
    Filing filing;
    std::multiset<std::string> native;
    std::vector<std::string> pieces;
    for (JournalEntry entry : entries) {
        const std::string& message = entry["MESSAGE"];
        filing.counted += CountTold(message);
        if (entry["_TRANSPORT"] == "journal")
            native.insert(message);
        else
            pieces.push_back(message);
    }
    std::vector<std::string> streamed;
    for (const Entry& line : lines) {
        const auto it = native.find(line.second);
        if (it != native.end())
            native.erase(it);
        else
            streamed.push_back(line.second);
    }
    filing.streamed = streamed.size();
    // The rest in the stream's pieces, each line's one after another; a line whose pieces are
    // not there whole was left out (a program's line may stand between two). Lines that two
    // threads wrote at the same instant may stand in the journal in the other order than in the
    // log file: the console only queues a line, the log file writes it.
    std::vector<bool> used(pieces.size(), false);
    for (const std::string& text : streamed) {
        bool found = false;
        for (size_t start = 0; start < pieces.size() && !found; ++start) {
            if (used[start] || pieces[start].empty() || text.rfind(pieces[start], 0) != 0)
                continue;
            std::string joined;
            size_t next = start;
            while (next < pieces.size() && joined.size() < text.size() && !used[next] &&
                   !pieces[next].empty() &&
                   text.compare(joined.size(), pieces[next].size(), pieces[next]) == 0)
                joined += pieces[next++];
            if (joined == text) {
                found = true;
                for (size_t i = start; i < next; ++i)
                    used[i] = true;
            }
        }
        if (!found)
            ++filing.missing;
    }
    return filing;
}

// A journald that stops reading (as one busy on its disk, or being restarted while its socket
// waits) neither holds up the agent's work nor its stop: with the agent at trace level over
// four monitors, a report round at every tick, journald is stopped twice while SIGHUPs come.
// Each time the agent's work goes on (its log file grows) and each signal is taken; the first
// time journald goes on while the agent runs, and every line is then in the journal, as an
// entry, in pieces on the stream, or counted by a later line; the second time SIGTERM comes
// while journald stays stopped, and the agent ends by itself, 0. Every entry the native
// protocol took holds the agent's three fields alone.
TEST(FleetlinkdJournal, AJournaldThatStopsReadingHoldsNeitherTheWorkNorTheStop) {
    const PrivateJournal journal;
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    AgentRoot agent(kEveryTickRounds);
    const pid_t pid = StartBusyRun(agent, journal.service("fleetlinkd"));
    ASSERT_GT(pid, 0);
    const auto logLines = [&] { return FileLinesAsEntries(ReadFile(agent.logFile())).size(); };
    ASSERT_TRUE(
        WaitFor([&] { return agent.server().requests().size() >= 2; }, hg::testing::kHangLimit));
    size_t checked = 0;  // the lines written before journald stopped for the second time
    bool ended = false;
    int status = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "journald goes on" : "SIGTERM while journald stays stopped");
        const size_t before = logLines();
        if (round == 1) {
            checked = before;
            // journald has what the agent sent so far before it stops again: a line still on
            // its way at that stop could be told only by a later count line, and none comes
            // after SIGTERM.
            std::vector<Entry> sent = FileLinesAsEntries(ReadFile(agent.logFile()));
            sent.resize(std::min(sent.size(), checked));
            WaitFor(
                [&] {
                    const Filing filing = FilingOf(journal.entriesOf(pid), sent);
                    return filing.missing <= filing.counted;
                },
                hg::testing::kHangLimit);
        }
        journal.pause();
        for (int i = 0; i < 30; ++i) {
            ::kill(pid, SIGHUP);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(WaitFor([&] { return logLines() >= before + 200; }, hg::testing::kHangLimit))
            << "the agent's work stood still while journald did";
        if (round == 0) {
            journal.resume();
            const size_t resumed = logLines();
            EXPECT_TRUE(
                WaitFor([&] { return logLines() >= resumed + 50; }, hg::testing::kHangLimit));
        } else {
            ::kill(pid, SIGTERM);
            ended = hg::testing::EndsBeforeHang(pid, &status);
            journal.resume();
        }
    }
    ASSERT_TRUE(ended) << "the agent did not end while journald stood still";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<Entry> lines = FileLinesAsEntries(ReadFile(agent.logFile()));
    ASSERT_GE(lines.size(), checked);
    lines.resize(checked);
    // Until journald has read all it was sent: each line before the second stop is filed or
    // counted.
    std::vector<JournalEntry> entries;
    Filing filing;
    WaitFor(
        [&] {
            entries = journal.entriesOf(pid);
            filing = FilingOf(entries, lines);
            return filing.missing <= filing.counted;
        },
        hg::testing::kHangLimit);
    EXPECT_LE(filing.missing, filing.counted)
        << lines.size() << " lines, " << filing.streamed << " not as entries of their own";
    for (JournalEntry& entry : entries) {
        if (entry["_TRANSPORT"] == "journal")
            ExpectTheAgentsFieldsAlone(entry);
    }
    size_t notices = 0;
    for (JournalEntry& entry : entries)
        notices += entry["MESSAGE"].rfind("fleetlinkd: SIGHUP: ", 0) == 0 ? 1 : 0;
    EXPECT_GT(notices, 0u);
}

// Whether the text holds a piece of the password "Zq1Wv2", in any case (the parser writes a host
// in lower case).
bool HoldsThePassword(const std::string& text) {
    const std::string lowered = Poco::toLower(text);
    return lowered.find("zq1") != std::string::npos || lowered.find("wv2") != std::string::npos;
}

// A password in a server URL or a Proxy.xml Host, behind every look-alike of "@" that some
// reader may take for one (percent-coded once, twice and more, overlong UTF-8 percent-coded,
// full-width percent and digits, %u forms, the tag character U+E0040, full-width and
// percent-coded colons and marks), with and without a user name before it: no piece of it is in
// the log file, on the standard error or in the journal. A URL whose host is not plain is refused
// at the start (nothing is sent to the server), a proxy Host that is not plain too (no proxy is
// used, and the agent reaches its server without one); a URL whose user information ends with a
// real "@" before a plain host is taken, and shown without it.
TEST(FleetlinkdJournal, APasswordInAnyFormOfAUrlOrAProxyHostIsNeverWritten) {
    const PrivateJournal journal;
    if (!journal.unavailable().empty())
        GTEST_SKIP() << journal.unavailable();
    // M: the mark between the password and the host; each form with "ops:" before the password
    // and without.
    const char* const marks[] = {
        "%40",                        // percent-coded once
        "%2540",                      // twice
        "%25252540",                  // four times
        "%C1%80",                     // overlong UTF-8, percent-coded
        "%E0%81%80",                  //
        "%F0%80%81%80",               //
        "\uFF0540",                   // a full-width percent sign
        "%\xEF\xBC\x94\xEF\xBC\x90",  // full-width digits
        "%u0040",                     // %u forms
        "%uFF20",                     //
        "\xF3\xA0\x81\x80",           // the tag character U+E0040
        "\xEF\xBC\xA0",               // a full-width "@"
        "%EF%BC%A0",                  // and percent-coded
        "%25EF%25BC%25A0",            // twice
        "%25ef%25b9%25ab",            // the small "@", twice
    };
    const char* const users[] = {"ops:", "ops\xEF\xBC\x9A", "ops%3A", "ops%EF%BC%9A", ""};
    struct Case {
        std::string name;
        std::string url;    // H: the stand-in server's host and port; "" the server's own
        std::string proxy;  // a Proxy.xml Host, or ""
        bool taken;         // the URL is taken: the agent registers
    };
    std::vector<Case> cases;
    for (size_t m = 0; m < std::size(marks); ++m) {
        // Each mark with a user of its own kind in turn, and without one.
        for (const std::string& user : {std::string(users[m % 4]), std::string()}) {
            const std::string secret = user + "Zq1Wv2" + marks[m];
            const std::string name = std::string(user.empty() ? "without" : "with") +
                                     " a user, mark " + std::to_string(m);
            cases.push_back({"a URL " + name, "http://" + secret + "H/", "", false});
            cases.push_back({"a proxy Host " + name, "", secret + "proxy.invalid", true});
        }
    }
    cases.push_back(
        {"a URL with a percent-coded colon and an \"@\"", "https://ops%3AZq1Wv2@H/", "", true});
    cases.push_back({"a URL with a mark twice percent-coded before an \"@\"",
                     "https://ops:Zq1%2540Wv2@H/", "", true});

    struct Run {
        std::unique_ptr<AgentRoot> agent;
        pid_t pid = -1;
        bool onTheJournal = false;
    };
    // Every other pair of cases on the journal, the rest with standard error a file.
    std::vector<Run> runs(cases.size());
    const auto start = [&](size_t i) {
        const Case& c = cases[i];
        Run& run = runs[i];
        run.onTheJournal = i / 2 % 2 == 0;
        run.agent = std::make_unique<AgentRoot>(R"({"rules": []})");
        AgentRoot& agent = *run.agent;
        std::filesystem::create_directories(agent.root() / "state");
        if (!c.url.empty()) {
            std::string url = c.url;
            url.replace(url.find('H'), 1, "127.0.0.1:" + std::to_string(agent.server().port()));
            std::ofstream(agent.connectionFile(), std::ios::trunc)
                << "<Connection><URL>" << url
                << "</URL><ConnectionCode>CONN-1</ConnectionCode></Connection>";
        }
        if (!c.proxy.empty()) {
            std::ofstream(agent.dataFolder() / "Proxy.xml")
                << "<Proxy><Host>" << c.proxy << "</Host><Port>3128</Port></Proxy>";
        }
        const ShortPauses pauses("0.1");
        run.pid = StartProgram(
            agent.arguments(), ErrorOutput(agent), "",
            run.onTheJournal ? journal.service("fleetlinkd") : std::function<bool()>());
        const std::string until = c.taken ? "<RegisterPC> Session succeed."
                                          : "<Connection> The server URL http://... in ";
        return SideBySideRuns::Started{
            run.pid,
            [&agent, until] { return ReadFile(agent.logFile()).find(until) != std::string::npos; }};
    };
    const auto check = [&](size_t i, bool reached, int status) {
        const Case& c = cases[i];
        Run& run = runs[i];
        SCOPED_TRACE(c.name + (run.onTheJournal ? ", on the journal" : ""));
        AgentRoot& agent = *run.agent;
        const std::string log = ReadFile(agent.logFile());
        const std::string console = ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(reached) << log << console;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(HoldsThePassword(log)) << log;
        EXPECT_FALSE(HoldsThePassword(console)) << console;
        if (!c.url.empty() && !c.taken) {
            EXPECT_NE(log.find("\t[Error]\t<Connection> The server URL http://... in "),
                      std::string::npos)
                << log;
            EXPECT_TRUE(agent.server().requests().empty());
        }
        if (!c.proxy.empty()) {
            EXPECT_NE(log.find("\t[Error]\t<Proxy> The Host of "), std::string::npos) << log;
            EXPECT_NE(log.find("\t[Information]\t<Proxy> No proxy setting."), std::string::npos);
        }
        if (run.onTheJournal) {
            for (JournalEntry& entry : EntriesOf(journal, run.pid, log)) {
                EXPECT_FALSE(HoldsThePassword(entry["MESSAGE"])) << entry["MESSAGE"];
            }
        } else {
            EXPECT_FALSE(console.empty());
        }
        run.agent.reset();
    };
    SideBySideRuns::Run(runs.size(), hg::testing::kHangLimit, start, check);
}

}  // namespace
}  // namespace agent_test
