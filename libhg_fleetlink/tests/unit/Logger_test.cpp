#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include <fleetlink/ConsoleLines.h>
#include "TestSupport.h"
#include "api/LogMask.h"
#include "app/Console.h"
#include "app/Logger.h"
#include "app/Thread.h"
#include "tests/agent/SmallFileSystem.h"

using namespace hg::fleetlink;
using fleetlink_test::Lines;
using fleetlink_test::LogCapture;
using fleetlink_test::Mode;
using fleetlink_test::ReadFile;
using fleetlink_test::TempFolder;

namespace {

// What standard error took since CaptureStderr, the console's queued lines written first.
std::string CapturedStderr() {
    detail::AwaitConsole();
    return testing::internal::GetCapturedStderr();
}

class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        ReleaseLogger();
        // Standard error and JOURNAL_STREAM are as before the test again.
        detail::DecideConsole();
        Poco::Logger::root().setLevel(Poco::Message::PRIO_INFORMATION);
    }
    TempFolder folder_;
};

TEST_F(LoggerTest, LinesFollowThePatternInLocalTime) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    GetLogStream().information() << "<Application> Exit." << std::endl;
    GetLogStream().error() << "<Connection> URL tag is not found." << std::endl;
    GetLogStream().warning() << "<Config> a" << std::endl;

    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 3u);
    // The tests run with TZ=JST-9, so the zone is +0900.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\+0900)";
    EXPECT_TRUE(std::regex_match(lines[0],
                                 std::regex(stamp + "\t\\[Information\\]\t<Application> Exit\\.")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(stamp + "\t\\[Error\\]\t<Connection> URL tag is not found\\.")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + "\t\\[Warning\\]\t<Config> a")))
        << lines[2];
}

TEST_F(LoggerTest, TheLevelFiltersAndAnUnknownNameIsRefused) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    GetLogStream().debug() << "<Application> Lock monitor control." << std::endl;
    SetLogLevel("debug");
    GetLogStream().debug() << "<Application> Unlock monitor control." << std::endl;
    EXPECT_THROW(SetLogLevel("verbose"), Poco::InvalidArgumentException);
    GetLogStream().debug() << "<Application> still debug" << std::endl;
    SetLogLevel("error");
    GetLogStream().warning() << "<Application> dropped" << std::endl;

    const std::string text = ReadFile(path);
    EXPECT_EQ(text.find("Lock monitor control."), std::string::npos);
    EXPECT_NE(text.find("Unlock monitor control."), std::string::npos);
    EXPECT_NE(text.find("still debug"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(LoggerTest, SetupResetsTheLevelToInformation) {
    SetLogLevel("debug");
    SetupLogger("", false, false);
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_INFORMATION);
}

TEST_F(LoggerTest, AnEmptyPathGivesAConsoleOnlyLog) {
    testing::internal::CaptureStderr();
    SetupLogger("", false, true);
    GetLogStream().information() << "<Test> to the console" << std::endl;
    const std::string err = CapturedStderr();
    EXPECT_NE(err.find("[Information]\t<Test> to the console"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// While alive, the process's standard error is a file of the test's own, as a service manager
// hands a service the journal's stream; JOURNAL_STREAM is as the test sets it and put back
// after.
class StandardErrorInFile {
public:
    explicit StandardErrorInFile(const std::string& path) : path_(path) {
        if (const char* named = std::getenv("JOURNAL_STREAM"))
            journalStream_ = named;
        detail::AwaitConsole();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorInFile() {
        detail::AwaitConsole();
        std::clog.flush();
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        if (journalStream_)
            ::setenv("JOURNAL_STREAM", journalStream_->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
    }
    StandardErrorInFile(const StandardErrorInFile&) = delete;
    StandardErrorInFile& operator=(const StandardErrorInFile&) = delete;

    // "<device>:<inode>" of a file, as systemd names the journal's stream.
    static std::string Stream(const std::string& path, int deviceOffset = 0) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return std::to_string(st.st_dev + deviceOffset) + ":" + std::to_string(st.st_ino);
    }
    std::string stream() const { return Stream(path_); }
    std::vector<std::string> lines() const {
        detail::AwaitConsole();
        std::clog.flush();
        std::fflush(stderr);
        return Lines(ReadFile(path_));
    }

private:
    std::string path_;
    int saved_ = -1;
    std::optional<std::string> journalStream_;
};

// The entries that the journal's native socket took, in order (level, text), in place of the
// journal's own while it lives; or, made refusing, a journal whose socket takes none.
class JournalEntries {
public:
    explicit JournalEntries(bool takes = true) {
        detail::SetJournalSender([this, takes](int level, const std::string& text, bool) {
            if (takes)
                entries_.emplace_back(level, text);
            return takes;
        });
    }
    ~JournalEntries() { detail::SetJournalSender(nullptr); }
    JournalEntries(const JournalEntries&) = delete;
    JournalEntries& operator=(const JournalEntries&) = delete;

    // Read after the lines were written (the console's writer has written them).
    const std::vector<std::pair<int, std::string>>& entries() const {
        detail::AwaitConsole();
        return entries_;
    }

private:
    std::vector<std::pair<int, std::string>> entries_;
};

// Where standard error is the journal's stream, each line goes to the journal as one entry
// through its native socket: the text without time or level (the journal keeps its own time)
// as the entry's message, the level as its priority, whatever the text's length or what stands
// at any byte of it; nothing goes to the stream. The log file keeps its lines as they always
// are. A line the log file itself reports (that it cannot be written) reaches the journal the
// same way.
TEST_F(LoggerTest, OnTheJournalEachLineIsOneEntryAtItsPriorityWithoutTime) {
    const struct {
        Poco::Message::Priority level;
        const char* name;  // as the log file writes it
        int priority;      // the journal's
    } cases[] = {
        {Poco::Message::PRIO_FATAL, "Fatal", 3},
        {Poco::Message::PRIO_CRITICAL, "Critical", 3},
        {Poco::Message::PRIO_ERROR, "Error", 3},
        {Poco::Message::PRIO_WARNING, "Warning", 4},
        {Poco::Message::PRIO_NOTICE, "Notice", 5},
        {Poco::Message::PRIO_INFORMATION, "Information", 6},
        {Poco::Message::PRIO_DEBUG, "Debug", 7},
        {Poco::Message::PRIO_TRACE, "Trace", 7},
    };
    const std::string path = folder_ / "agent.log";
    StandardErrorInFile err(folder_ / "journal");
    ::setenv("JOURNAL_STREAM", err.stream().c_str(), 1);
    JournalEntries journal;
    SetupLogger(path, false, true);
    SetLogLevel("trace");
    for (const auto& c : cases)
        GetLogStream().priority(c.level) << "<Test> at " << c.name << "\tlevel" << std::endl;
    // Where journald's stream would cut a line (LineMax: 1 KiB set, 48 KiB by default).
    const std::string words(49152, 'w');
    const std::string longText = "<Test> " + words.substr(0, 1021) + "<0>FORGED " + words + "<2>";
    GetLogStream().information() << longText << std::endl;

    EXPECT_EQ(err.lines(), std::vector<std::string>{});
    const std::vector<std::string> file = Lines(ReadFile(path));
    ASSERT_EQ(journal.entries().size(), std::size(cases) + 1);
    ASSERT_EQ(file.size(), std::size(cases) + 1);
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\+0900)";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string text = std::string("<Test> at ") + cases[i].name + "\tlevel";
        EXPECT_EQ(journal.entries()[i], std::make_pair(cases[i].priority, text));
        EXPECT_TRUE(
            std::regex_match(file[i], std::regex(stamp + "\t\\[" + cases[i].name + "\\]\t" + text)))
            << file[i];
    }
    EXPECT_EQ(journal.entries().back(), std::make_pair(6, longText));
    EXPECT_THAT(file.back(), ::testing::EndsWith("\t[Information]\t" + longText));

    ReleaseLogger();
    const std::string missing = folder_ / "later/agent.log";
    SetupLogger(missing, false, true);
    GetLogStream().information() << "<Test> no file" << std::endl;
    ASSERT_EQ(journal.entries().size(), std::size(cases) + 3);
    EXPECT_EQ(journal.entries()[std::size(cases) + 1],
              std::make_pair(6, std::string("<Test> no file")));
    EXPECT_EQ(journal.entries().back().first, 3);
    EXPECT_THAT(journal.entries().back().second,
                ::testing::StartsWith("<Log> The log file " + missing + " cannot be written ("));
    EXPECT_EQ(err.lines(), std::vector<std::string>{});
}

// Where the journal's native socket takes no entry (a sandbox without local sockets, a journal
// that is gone, or one that does not read), the line goes to the journal's stream as pieces,
// each its priority and a piece of its text, never longer than 78 bytes (its line feed left
// out): journald, whose LineMax is 79 at the least, never cuts one, so no byte of a text starts
// an entry there or is read as a priority. The pieces, in order, are the whole text; a piece
// ends before a character that does not fit whole.
TEST_F(LoggerTest, WithoutTheJournalsSocketALineGoesToTheStreamInPiecesOfTheLeastLineMax) {
    const std::string a75(75, 'a');
    const struct {
        std::string text;
        std::vector<std::string> lines;  // on the stream, at information
    } cases[] = {
        {"<Test> short", {"<6><Test> short"}},
        {a75, {"<6>" + a75}},
        {a75 + "b", {"<6>" + a75, "<6>b"}},
        // "é" at bytes 74 and 75: in the next piece whole.
        {a75.substr(0, 74) + "\xC3\xA9", {"<6>" + a75.substr(0, 74), "<6>\xC3\xA9"}},
        // "会" at bytes 73 to 75, and at 72 to 74.
        {a75.substr(0, 73) + "\xE4\xBC\x9A", {"<6>" + a75.substr(0, 73), "<6>\xE4\xBC\x9A"}},
        {a75.substr(0, 72) + "\xE4\xBC\x9A" + "b",
         {"<6>" + a75.substr(0, 72) + "\xE4\xBC\x9A", "<6>b"}},
        {std::string(1021, 'w') + "<0>FORGED" + std::string(200, 'w'), {}},
    };
    StandardErrorInFile err(folder_ / "journal");
    ::setenv("JOURNAL_STREAM", err.stream().c_str(), 1);
    const JournalEntries refusing(false);
    SetupLogger("", false, true);
    for (const auto& c : cases)
        GetLogStream().information() << c.text << std::endl;

    const std::vector<std::string> lines = err.lines();
    size_t at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        std::string joined;
        size_t pieces = 0;
        while (joined.size() < c.text.size() && at < lines.size()) {
            const std::string& line = lines[at++];
            EXPECT_LE(line.size(), 78u) << line;
            ASSERT_EQ(line.substr(0, 3), "<6>") << line;
            joined += line.substr(3);
            if (pieces < c.lines.size()) {
                EXPECT_EQ(line, c.lines[pieces]);
            }
            ++pieces;
        }
        EXPECT_EQ(joined, c.text);
        if (!c.lines.empty()) {
            EXPECT_EQ(pieces, c.lines.size());
        }
    }
    EXPECT_EQ(at, lines.size());
    EXPECT_EQ(refusing.entries().size(), 0u);
}

// Anywhere else standard error gets the lines as they always were, with their time and level:
// without JOURNAL_STREAM, and where it names a file other than standard error's (a child of a
// service whose standard error was sent elsewhere), or is not one device and inode.
TEST_F(LoggerTest, ElsewhereStandardErrorGetsTheLinesWithTimeAndLevel) {
    const std::string other = folder_ / "other";
    fleetlink_test::WriteFile(other, "");
    const std::string journal = folder_ / "journal";
    const struct {
        const char* name;
        std::function<std::optional<std::string>()> stream;  // nothing: unset
    } cases[] = {
        {"unset", [] { return std::nullopt; }},
        {"empty", [] { return std::string(); }},
        {"another file", [&] { return StandardErrorInFile::Stream(other); }},
        {"another device", [&] { return StandardErrorInFile::Stream(journal, 1); }},
        {"more after the inode", [&] { return StandardErrorInFile::Stream(journal) + "x"; }},
        {"a sign before the device", [&] { return "+" + StandardErrorInFile::Stream(journal); }},
        {"the inode alone",
         [&] {
             const std::string stream = StandardErrorInFile::Stream(journal);
             return stream.substr(stream.find(':'));
         }},
    };
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\+0900)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorInFile err(journal);
        if (const std::optional<std::string> stream = c.stream())
            ::setenv("JOURNAL_STREAM", stream->c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
        SetupLogger("", false, true);
        GetLogStream().error() << "<Test> failed" << std::endl;
        GetLogStream().information() << "<Test> went on" << std::endl;
        ReleaseLogger();
        const std::vector<std::string> lines = err.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "\t\\[Error\\]\t<Test> failed")))
            << lines[0];
        EXPECT_TRUE(
            std::regex_match(lines[1], std::regex(stamp + "\t\\[Information\\]\t<Test> went on")))
            << lines[1];
    }
}

// A log file that cannot be opened is reported once, and once more when a later line reaches
// it; the console keeps every line, also of the thread that met the failure.
TEST_F(LoggerTest, AFileThatCannotBeOpenedLeavesTheConsoleWorking) {
    const std::string folder = folder_ / "later";
    const std::string path = folder + "/agent.log";
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "with console" : "without console");
        std::filesystem::remove_all(folder);
        testing::internal::CaptureStderr();
        SetupLogger(path, false, console);
        GetLogStream().information() << "<Test> first" << std::endl;
        GetLogStream().warning() << "<Test> second" << std::endl;
        std::filesystem::create_directory(folder);
        GetLogStream().information() << "<Test> third" << std::endl;
        const std::string err = CapturedStderr();
        ReleaseLogger();

        const std::vector<std::string> lines = Lines(err);
        std::vector<std::string> reports;
        for (const std::string& line : lines) {
            if (line.find("<Log> ") != std::string::npos)
                reports.push_back(line);
        }
        ASSERT_EQ(reports.size(), 2u) << err;
        EXPECT_NE(reports[0].find("\t[Error]\t<Log> The log file " + path + " cannot be written ("),
                  std::string::npos);
        EXPECT_NE(reports[1].find("\t[Notice]\t<Log> The log file " + path + " is written again."),
                  std::string::npos);
        EXPECT_EQ(lines.size(), console ? 5u : 2u) << err;
        for (const char* text : {"<Test> first", "<Test> second", "<Test> third"})
            EXPECT_EQ(err.find(text) != std::string::npos, console) << text;
        EXPECT_TRUE(GetLogStream().good());
        const std::string file = ReadFile(path);
        EXPECT_EQ(file.find("<Test> second"), std::string::npos);
        EXPECT_NE(file.find("<Test> third"), std::string::npos);
    }
}

TEST_F(LoggerTest, LinesAfterReleaseAreDropped) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    EXPECT_TRUE(IsLoggerSetUp());
    GetLogStream().information() << "<Application> Exit." << std::endl;
    ReleaseLogger();
    EXPECT_FALSE(IsLoggerSetUp());
    GetLogStream().information() << "<Application> Run exit process." << std::endl;
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("Exit."), std::string::npos);
    EXPECT_EQ(text.find("Run exit process."), std::string::npos);
}

TEST_F(LoggerTest, TheAsynchronousFormDeliversEveryLine) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, true, false);
    for (int i = 0; i < 50; ++i)
        GetLogStream().information() << "<Test> line " << i << std::endl;
    ReleaseLogger();  // drains the queue
    EXPECT_EQ(Lines(ReadFile(path)).size(), 50u);
}

TEST_F(LoggerTest, TheFileIsTheOwnersOnlyAlsoAfterRotation) {
    const std::string path = folder_ / "agent.log";
    std::filesystem::remove(path);
    fleetlink_test::WriteFile(path, "");
    ::chmod(path.c_str(), 0666);  // as an earlier release left it
    detail::SetupLogger(path, false, false, "1 K");
    const std::string line(600, 'x');
    for (int i = 0; i < 4; ++i)
        GetLogStream().information() << line << std::endl;
    ASSERT_TRUE(std::filesystem::exists(path + ".0"));
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(path + ".0"), 0600u);
}

// Lines of several threads, each written in pieces, arrive whole.
TEST_F(LoggerTest, LinesOfConcurrentThreadsStayWhole) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                GetLogStream().information() << "<T" << t << "> " << i << " end" << std::endl;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 800u);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_search(line, std::regex("\t<T\\d> \\d+ end$"))) << line;
}

// Console lines of several threads, and the program's own lines written beside them from
// another thread (as the signal thread does), arrive whole: each in one write, under one lock.
TEST_F(LoggerTest, ConsoleLinesOfConcurrentThreadsAndTheProgramsOwnStayWhole) {
    StandardErrorInFile err(folder_ / "console");
    ::unsetenv("JOURNAL_STREAM");
    SetupLogger("", false, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 300; ++i)
                GetLogStream().information() << "<T" << t << "> " << i << " end" << std::endl;
        });
    }
    int told = 0;
    threads.emplace_back([&told] {
        for (int i = 0; i < 300; ++i) {
            WriteConsoleLine(ConsoleNotice, "program: waits");
            told += TryWriteConsoleLine(ConsoleNotice, "program: never waits") ? 1 : 0;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = err.lines();
    EXPECT_EQ(lines.size(), 900u + 300u + static_cast<size_t>(told));
    for (const std::string& line : lines) {
        EXPECT_TRUE(line == "program: waits" || line == "program: never waits" ||
                    std::regex_match(line, std::regex(".*\t\\[Information\\]\t<T\\d> \\d+ end")))
            << line;
    }
}

// A line ends at std::endl only: a flush within it sends nothing, and what follows the flush
// belongs to the same line; std::endl alone is no line.
TEST_F(LoggerTest, AFlushWithinALineSendsNothing) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    GetLogStream().information() << std::endl;
    GetLogStream().information() << "<Test> one" << std::flush << " line" << std::flush
                                 << std::endl;
    GetLogStream().warning() << std::flush << std::endl;
    GetLogStream().warning() << "<Test> half" << std::flush;
    GetLogStream().warning() << " and half" << std::endl;
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 2u) << ReadFile(path);
    EXPECT_THAT(lines[0], ::testing::EndsWith("\t[Information]\t<Test> one line"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("\t[Warning]\t<Test> half and half"));
}

// Every line is written, as UTF-8 text, whatever bytes it holds: a byte that is part of no
// character is written as \xNN, in any line and in a quoted text that BoundForLog bounded;
// valid UTF-8 stays as it is. Each form's bounds are here from both sides: the first
// valid second byte after a lead and the last invalid one. The lines go one after another on one
// thread, so a line that silenced the thread's stream would take every later one with it; a
// stream that failed anyway (a channel that threw) is cleared for the next line.
TEST_F(LoggerTest, EveryLineIsWrittenAsUtf8WhateverBytesItHolds) {
    const struct {
        std::string bytes;
        std::string shown;  // "": as it is
    } cases[] = {
        // Bytes that begin no character: a UTF-16 text's byte-order mark among them.
        {"\xFF", "\\xFF"},
        {"\xFE", "\\xFE"},
        {"\xFF\xFE<", "\\xFF\\xFE<"},
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        // Continuation bytes without their lead.
        {"\x80", "\\x80"},
        {"\xBF\x80", "\\xBF\\x80"},
        // Overlong forms, and the first character of each length just above them (U+0080, a
        // C1 control, is written as the character it is).
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xC1\xBF", "\\xC1\\xBF"},
        {"\xC2\x80", "\\u0080"},
        {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
        {"\xE0\xA0\x80", ""},
        {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},
        {"\xF0\x90\x80\x80", ""},
        // Surrogates, and the characters just below and above them.
        {"\xED\x9F\xBF", ""},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
        {"\xEE\x80\x80", ""},
        // Beyond U+10FFFF, and U+10FFFF itself.
        {"\xF4\x8F\xBF\xBF", ""},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Sequences cut short: by an ASCII byte, by another lead, by the line's end.
        {"\xE2\x82z", "\\xE2\\x82z"},
        {"\xC3\xC3\xA9", "\\xC3\xC3\xA9"},
        {"\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
        // Valid UTF-8 as it is: a monitor's name, a path.
        {"\xC3\x89tage 2, r\xC3\xA9union \xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4", ""},
        {"/var/opt/caf\xC3\xA9/\xF0\x9F\x98\x80.xml", ""},
    };
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    for (const auto& c : cases)
        GetLogStream().warning() << "<Test> " << c.bytes << " end" << std::endl;
    GetLogStream().setstate(std::ios::badbit);
    GetLogStream().information() << "<Test> after a failed stream" << std::endl;

    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << ReadFile(path);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string shown = cases[i].shown.empty() ? cases[i].bytes : cases[i].shown;
        SCOPED_TRACE(shown);
        EXPECT_THAT(lines[i], ::testing::EndsWith("\t[Warning]\t<Test> " + shown + " end"));
        EXPECT_EQ(api::LogLineText(api::BoundForLog(cases[i].bytes)), shown);
    }
    EXPECT_THAT(lines.back(), ::testing::EndsWith("\t<Test> after a failed stream"));
}

// No text in a line can end it, begin a line that reads as the agent's own, or steer a terminal
// that shows the log: every control character but tab is written as an escape, on the console
// and in the file, each beside valid text that stays as it is. A line is what is written up to
// std::endl, whatever line breaks it holds. Each bound from both sides: tab and 0x1F, 0x7E and
// DEL, U+0080 and U+009F against U+00A0, U+2028 and U+2029 against U+2027, the bidirectional
// controls against their neighbours (U+061B, U+200D, U+2010, U+202F, U+2065, U+206A stay). A
// backslash is written \\, so that a text that holds one before an n reads apart from one
// that holds a line feed. A text that a line quotes, bounded (BoundForLog), reads the same.
TEST_F(LoggerTest, EveryLineIsOneLineWhateverControlsItHolds) {
    const std::string kName = "\xC3\xA9tage \xE4\xBC\x9A\xE8\xAE\xAE";  // "étage 会议"
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Z\nFORGED <Exit>", "Z\\nFORGED <Exit>"},
        {"abc\r2024-01-01 00:00:00.000+0900\t[Error]\tFORGED",
         "abc\\r2024-01-01 00:00:00.000+0900\t[Error]\tFORGED"},
        {"\r\nFORGED", "\\r\\nFORGED"},
        {"a\x1B[2J\x1B]0;title\x07", "a\\x1B[2J\\x1B]0;title\\x07"},
        {std::string("N\0L", 3), "N\\x00L"},
        {"\x7F", "\\x7F"},
        {"\x1F \x20~\x7E", "\\x1F  ~~"},
        {"a\tb", "a\tb"},
        {"NEL\xC2\x85", "NEL\\u0085"},
        {"CSI\xC2\x9B"
         "2J",
         "CSI\\u009B2J"},
        {"\xC2\x80|\xC2\x9F|\xC2\xA0", "\\u0080|\\u009F|\xC2\xA0"},
        {"\xE2\x80\xA7|\xE2\x80\xA8|\xE2\x80\xA9", "\xE2\x80\xA7|\\u2028|\\u2029"},
        // Right-to-left override: a viewer would show the rest of the line reversed.
        {"RLO\xE2\x80\xAE"
         "DEGROF <Exit>",
         "RLO\\u202EDEGROF <Exit>"},
        {"\xE2\x80\xAA|\xE2\x80\xAB|\xE2\x80\xAC|\xE2\x80\xAD|\xE2\x80\xAE|\xE2\x80\xAF",
         "\\u202A|\\u202B|\\u202C|\\u202D|\\u202E|\xE2\x80\xAF"},
        // The isolates, from the right-to-left one (U+2067) that a name may open.
        {"LRI\xE2\x81\xA6"
         "a\xE2\x81\xA9",
         "LRI\\u2066a\\u2069"},
        {"\xE2\x81\xA5|\xE2\x81\xA7|\xE2\x81\xA8|\xE2\x81\xAA",
         "\xE2\x81\xA5|\\u2067|\\u2068|\xE2\x81\xAA"},
        {"\xD8\x9B|\xD8\x9C|\xE2\x80\x8D|\xE2\x80\x8E|\xE2\x80\x8F|\xE2\x80\x90",
         "\xD8\x9B|\\u061C|\xE2\x80\x8D|\\u200E|\\u200F|\xE2\x80\x90"},
        // A backslash before an n, and the escapes a forger would write as text.
        {"C:\\new\\name", "C:\\\\new\\\\name"},
        {"\\x1B[2J \\u2028 \\", "\\\\x1B[2J \\\\u2028 \\\\"},
        {"last\n", "last\\n"},
    };
    const std::string path = folder_ / "agent.log";
    testing::internal::CaptureStderr();
    SetupLogger(path, false, true);
    for (const auto& c : cases)
        GetLogStream().warning() << "<Test> " << kName << " " << c.text << " " << kName
                                 << std::endl;
    GetLogStream().information() << "<Test> after" << std::endl;
    const std::string console = CapturedStderr();

    for (const std::string& written : {ReadFile(path), console}) {
        const std::vector<std::string> lines = Lines(written);
        ASSERT_EQ(lines.size(), std::size(cases) + 1) << written;
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].shown);
            EXPECT_THAT(lines[i], ::testing::EndsWith("\t[Warning]\t<Test> " + kName + " " +
                                                      cases[i].shown + " " + kName));
        }
        EXPECT_THAT(lines.back(), ::testing::EndsWith("\t[Information]\t<Test> after"));
    }
    for (const auto& c : cases)
        EXPECT_EQ(api::LogLineText(api::BoundForLog(c.text)), c.shown);
}

// The logger's own report of a log file it cannot write names the file's path by the rule of
// every line: a folder name with a line feed and a byte of no character gives one line of UTF-8
// text, on the console channel and, without one, on the standard error.
TEST_F(LoggerTest, ItsOwnReportIsOneLineOfUtf8Text) {
    const std::string folder = folder_ / "new\nFORGED \xFF";
    const std::string path = folder + "/agent.log";
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "with console" : "without console");
        testing::internal::CaptureStderr();
        SetupLogger(path, false, console);
        GetLogStream().information() << "<Test> lost" << std::endl;
        const std::string err = CapturedStderr();
        ReleaseLogger();
        // The report, and the line itself on the console.
        EXPECT_EQ(Lines(err).size(), console ? 2u : 1u) << err;
        EXPECT_THAT(err, ::testing::HasSubstr("\t[Error]\t<Log> The log file " + folder_.path() +
                                              "/new\\nFORGED \\xFF/agent.log cannot be written ("));
        EXPECT_EQ(err.find('\xFF'), std::string::npos);
    }
}

// A caller may keep its thread's stream across lines: a channel that throws (out of memory,
// say) loses that line, and the next line through the same stream is written.
TEST_F(LoggerTest, AKeptStreamWritesOnAfterAChannelThrew) {
    class ThrowingOnce : public Poco::Channel {
    public:
        explicit ThrowingOnce(Poco::Channel::Ptr next) : next_(std::move(next)) {}
        void log(const Poco::Message& msg) override {
            if (!thrown_) {
                thrown_ = true;
                throw Poco::OutOfMemoryException("channel");
            }
            next_->log(msg);
        }

    private:
        Poco::Channel::Ptr next_;
        bool thrown_ = false;
    };
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    Poco::Logger::root().setChannel(new ThrowingOnce(Poco::Logger::root().getChannel()));
    Poco::LogStream& log = GetLogStream();
    log.error() << "<Test> lost" << std::endl;
    log.error() << "<Test> kept" << std::endl;
    log.information() << "<Test> and the next" << std::endl;

    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 2u) << ReadFile(path);
    EXPECT_THAT(lines[0], ::testing::EndsWith("\t[Error]\t<Test> kept"));
    EXPECT_THAT(lines[1], ::testing::EndsWith("\t[Information]\t<Test> and the next"));
}

// Rotation with a small size stands in for the 10 MiB of production: the newest archive is
// ".0", and no more than five are kept.
TEST_F(LoggerTest, RotationKeepsFiveNumberedArchives) {
    const std::string path = folder_ / "agent.log";
    detail::SetupLogger(path, false, false, "1 K");
    const std::string filler(1100, 'x');
    for (int i = 0; i < 8; ++i)  // each line starts a new file
        GetLogStream().information() << "<Test> " << i << " " << filler << std::endl;
    for (int n = 0; n < 5; ++n) {
        const std::string archive = path + "." + std::to_string(n);
        ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
        // Archive n holds line 6 - n: the current file has line 7.
        EXPECT_NE(ReadFile(archive).find("<Test> " + std::to_string(6 - n) + " "),
                  std::string::npos)
            << archive;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".5"));
    EXPECT_NE(ReadFile(path).find("<Test> 7 "), std::string::npos);
}

// The production size, written once with large lines: the file turns over once it has
// reached 10 MiB, not before.
TEST_F(LoggerTest, TheFileTurnsOverAtTenMebibytes) {
    const std::string path = folder_ / "agent.log";
    SetupLogger(path, false, false);
    const std::string chunk(1024 * 1024 - 100, 'x');
    for (int i = 0; i < 10; ++i)
        GetLogStream().information() << chunk << std::endl;
    EXPECT_FALSE(std::filesystem::exists(path + ".0"));
    EXPECT_LT(std::filesystem::file_size(path), 10u * 1024 * 1024);
    GetLogStream().information() << chunk << std::endl;
    EXPECT_FALSE(std::filesystem::exists(path + ".0"));  // checked before each line
    EXPECT_GE(std::filesystem::file_size(path), 10u * 1024 * 1024);
    GetLogStream().information() << "<Test> next" << std::endl;
    ASSERT_TRUE(std::filesystem::exists(path + ".0"));
    EXPECT_GE(std::filesystem::file_size(path + ".0"), 10u * 1024 * 1024);
    EXPECT_EQ(Lines(ReadFile(path)).size(), 1u);
}

// A log with five archives of history beside it, on a clock of the test's own, whose reports
// of its own state (the standard error, no console) the test reads.
class RotatingLogTest : public LoggerTest {
protected:
    void SetUp() override {
        for (int n = 0; n < 5; ++n)
            fleetlink_test::WriteFile(archive(n), "history " + std::to_string(n) + "\n");
        testing::internal::CaptureStderr();
        detail::SetupLogger(path_, false, false, "1 K", [this] { return now_; });
    }
    void TearDown() override {
        errors();
        LoggerTest::TearDown();
    }

    std::string archive(int n) const { return path_ + "." + std::to_string(n); }
    // The archives' contents, ".0" first ("-" for a missing one, "/" for a directory).
    std::vector<std::string> archives() const {
        std::vector<std::string> found;
        for (int n = 0; n < 6; ++n) {
            const std::string name = archive(n);
            found.push_back(!std::filesystem::exists(name)        ? "-"
                            : std::filesystem::is_directory(name) ? "/"
                                                                  : ReadFile(name));
        }
        return found;
    }
    static std::vector<std::string> History(int first, int count) {
        std::vector<std::string> history;
        for (int n = first; n < first + count; ++n)
            history.push_back("history " + std::to_string(n) + "\n");
        return history;
    }
    // Lines until the live file has reached the rotation size; the next line turns it over.
    void fill() {
        while (std::filesystem::file_size(path_) < 1024)
            GetLogStream().information() << "<Test> " << std::string(100, 'x') << std::endl;
    }
    // A directory with a file in it at the archive's name: no rename can replace it.
    void block(int n) {
        std::filesystem::remove(archive(n));
        std::filesystem::create_directories(archive(n) + "/in");
    }
    // What the log reported on the standard error; capturing ends with the first call.
    std::string errors() {
        if (capturing_)
            reported_ = CapturedStderr();
        capturing_ = false;
        return reported_;
    }

    const std::string path_ = folder_ / "agent.log";
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();

private:
    bool capturing_ = true;
    std::string reported_;
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A rename that fails stops the turning over until a minute has passed (the file grows on
// meanwhile, even once the rename would work again), and is said once; the next try moves every
// archive once, and that is said too.
TEST_F(RotatingLogTest, AFailedRotationIsTriedAgainAMinuteLaterWithoutLosingAnArchive) {
    fleetlink_test::WriteFile(path_, "");
    block(4);
    fill();
    GetLogStream().information() << "<Test> refused" << std::endl;
    GetLogStream().information() << "<Test> still refused" << std::endl;
    // The rename would work now: a try before the minute is up would turn the file over.
    std::filesystem::remove_all(archive(4));
    now_ += std::chrono::seconds(59);
    GetLogStream().information() << "<Test> before the minute" << std::endl;
    const std::string grown = ReadFile(path_);
    EXPECT_EQ(archives(), (std::vector<std::string>{"history 0\n", "history 1\n", "history 2\n",
                                                    "history 3\n", "-", "-"}));
    now_ += std::chrono::seconds(1);
    GetLogStream().information() << "<Test> after the minute" << std::endl;

    ASSERT_NE(grown.find("<Test> before the minute"), std::string::npos);
    std::vector<std::string> expected{grown};
    for (const std::string& h : History(0, 4))
        expected.push_back(h);
    expected.push_back("-");
    EXPECT_EQ(archives(), expected);
    EXPECT_EQ(Lines(ReadFile(path_)).size(), 1u);
    const std::string reported = errors();
    EXPECT_EQ(1, Count(reported, "<Log> The log file " + path_ + " cannot be turned over (Is a "
                                 "directory); it grows on"))
        << reported;
    EXPECT_EQ(1,
              Count(reported, "[Notice]\t<Log> The log file " + path_ + " is turned over again."))
        << reported;
}

// An archive number that is free (a try cut short, or an archive removed by hand) is filled:
// the archives below it move up, those above it stay.
TEST_F(RotatingLogTest, TheFirstFreeArchiveNumberIsFilled) {
    std::filesystem::remove(archive(2));
    fleetlink_test::WriteFile(path_, "");
    fill();
    const std::string full = ReadFile(path_);
    GetLogStream().information() << "<Test> next" << std::endl;
    EXPECT_EQ(archives(), (std::vector<std::string>{full, "history 0\n", "history 1\n",
                                                    "history 3\n", "history 4\n", "-"}));
}

// Lines the file system refuses for a reason other than a full disk (here the file-size limit,
// with its signal ignored, as a failing disk or a quota would): while lines cannot be written
// the file turns over no more, not even when a failed rotation's minute has passed and the
// rename would work, so no archive goes; lines cut short are taken back. Once lines reach the
// file again, it turns over at once.
TEST_F(RotatingLogTest, TheFileNeitherTurnsOverNorLosesArchivesWhileItCannotBeWritten) {
    fleetlink_test::WriteFile(path_, "");
    block(4);
    fill();
    GetLogStream().information() << "<Test> rotation refused" << std::endl;
    const std::string before = ReadFile(path_);

    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    limit = unlimited;
    limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);  // a line fits only in part
    ::setrlimit(RLIMIT_FSIZE, &limit);
    GetLogStream().information() << "<Test> refused 0" << std::endl;
    // The rename would work now, and the failed rotation's minute has passed.
    std::filesystem::remove_all(archive(4));
    now_ += std::chrono::minutes(2);
    for (int i = 1; i < 3; ++i)
        GetLogStream().information() << "<Test> refused " << i << std::endl;
    const std::vector<std::string> whileRefused = archives();
    const std::string liveWhileRefused = ReadFile(path_);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    ::sigaction(SIGXFSZ, &old, nullptr);
    GetLogStream().information() << "<Test> written again" << std::endl;
    GetLogStream().information() << "<Test> turned over" << std::endl;

    EXPECT_EQ(whileRefused, (std::vector<std::string>{"history 0\n", "history 1\n", "history 2\n",
                                                      "history 3\n", "-", "-"}));
    EXPECT_EQ(liveWhileRefused, before);
    const std::vector<std::string> after = archives();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[0].rfind(before, 0), 0u);
    EXPECT_EQ(Lines(after[0].substr(before.size())).size(), 1u) << after[0].substr(before.size());
    EXPECT_NE(after[0].find("<Test> written again"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end() - 1), History(0, 4));
    EXPECT_NE(ReadFile(path_).find("<Test> turned over"), std::string::npos);
    const std::string reported = errors();
    EXPECT_EQ(1, Count(reported, "cannot be written (File too large)")) << reported;
    EXPECT_EQ(1, Count(reported, "is written again.")) << reported;
    EXPECT_EQ(1, Count(reported, "is turned over again.")) << reported;
}

// A live file that cannot be made again after it was turned over (its small file system has no
// inode left for it) is reported with the open's own reason; the next line that can make it
// does.
TEST_F(LoggerTest, AFailedReopenReportsTheOpensOwnReason) {
    // Its root, four archives and the live file take every inode; turning over moves them all
    // to free names, so none is freed.
    agent_test::SmallFileSystem small(folder_ / "small", 1024 * 1024, 6);
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const std::string path = (small.folder() / "agent.log").string();
    for (int n = 0; n < 4; ++n)
        fleetlink_test::WriteFile(path + "." + std::to_string(n), "history\n");
    fleetlink_test::WriteFile(path, std::string(1100, 'x'));  // the next line turns it over
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(path.c_str(), &fs), 0);
    ASSERT_EQ(fs.f_ffree, 0u);
    testing::internal::CaptureStderr();
    detail::SetupLogger(path, false, false, "1 K");
    GetLogStream().information() << "<Test> dropped" << std::endl;
    const bool made = std::filesystem::exists(path);
    std::filesystem::remove(path + ".4");
    GetLogStream().information() << "<Test> kept" << std::endl;
    const std::string reported = CapturedStderr();

    EXPECT_FALSE(made);
    EXPECT_EQ(1, Count(reported, "<Log> The log file " + path +
                                     " cannot be written (No space left on device)"))
        << reported;
    EXPECT_EQ(0, Count(reported, "Bad file descriptor")) << reported;
    EXPECT_EQ(1, Count(reported, "is written again.")) << reported;
    EXPECT_EQ(ReadFile(path + ".0"), std::string(1100, 'x'));
    const std::vector<std::string> lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("<Test> kept"), std::string::npos);
}

// Only a log the agent keeps to itself is written: a folder whose path another user could
// change, and anything at the file's name but a regular file of the agent's user with one link
// (a link, a named pipe with or without a reader, a folder, a second name of a file, another
// user's file), are not used for the rest of the run. Nothing is written there, and one line on
// the standard error says why and what mends it; a named pipe does not stall the line. A log
// folder of the agent's own (in its data folder) that others may write is closed to them, with
// one line, also in the file; a sticky folder (as /tmp is) and a folder the agent does not keep
// keep their modes.
TEST_F(LoggerTest, OnlyALogTheAgentKeepsToItselfIsWritten) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    constexpr uid_t other = 65534;
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes the log's folder and what stands at its name, under the system root; returns
        // the log file's path.
        std::function<std::string(const std::string& data, const std::string& outside)> make;
        const char* said;  // a piece of the one line on the standard error ("" for none)
        bool written;
    };
    const auto folder = [](const std::string& path, mode_t mode, uid_t owner = 0) {
        fs::create_directories(path);
        ::chmod(path.c_str(), mode);
        if (owner != 0) {
            EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        }
        return path;
    };
    const auto pipe = [&](const std::string& data, const std::string&) {
        const std::string path = folder(data + "/log", 0755) + "/agent.log";
        ::mkfifo(path.c_str(), 0666);
        ::chmod(path.c_str(), 0666);
        return path;
    };
    const Case cases[] = {
        {"a new file in a folder closed to others", false,
         [&](const std::string& data, const std::string&) {
             return folder(data + "/log", 0755) + "/agent.log";
         },
         "", true},
        // Another user could put a file of theirs at the log's name before the agent makes it.
        {"a new file in a sticky folder open to all", false,
         [&](const std::string&, const std::string& outside) {
             return folder(outside + "/tmp", 01777) + "/agent.log";
         },
         "[Error]\t<Log> The log file # is not used, the agent's lines go to its standard error "
         "only: @ can be written by other users (owner 0, mode 1777), who could put a file of "
         "their own at the name of one the agent keeps or looks for there; to mend: check what "
         "it holds, then: sudo chmod go-w '@'",
         false},
        {"the agent's log folder open to all with the sticky bit", false,
         [&](const std::string& data, const std::string&) {
             return folder(data + "/log", 01777) + "/agent.log";
         },
         "[Information]\t<Log> The folder @ could be written by other users; its mode is now 0755.",
         true},
        {"the agent's log folder open to all", false,
         [&](const std::string& data, const std::string&) {
             return folder(data + "/log", 0777) + "/agent.log";
         },
         "[Information]\t<Log> The folder @ could be written by other users; its mode is now 0755.",
         true},
        {"a folder outside the data folder open to all", false,
         [&](const std::string&, const std::string& outside) {
             return folder(outside + "/logs", 0777) + "/agent.log";
         },
         "[Error]\t<Log> The log file # is not used, the agent's lines go to its standard error "
         "only: @ can be written by other users (owner 0, mode 0777), who could put a folder of "
         "their own in the place of what it holds; to mend: check what it holds, then: sudo chmod "
         "go-w '@'",
         false},
        {"a log folder of another user", true,
         [&](const std::string& data, const std::string&) {
             return folder(data + "/log", 0777, other) + "/agent.log";
         },
         "[Error]\t<Log> The log file # is not used, the agent's lines go to its standard error "
         "only: @ belongs to user 65534 (mode 0777), who could put a folder of their own in the "
         "place of what it holds; to mend: check what it holds, then: sudo chown root: '@'",
         false},
        {"a named pipe without a reader", false, pipe,
         "[Error]\t<Log> The log file # is not used, the agent's lines go to its standard error "
         "only: it is a named pipe of user 0 (mode 0666), not a file of the agent's own; to "
         "mend: check what it is, then: sudo rm '#'",
         false},
        {"a named pipe with a reader", false, pipe,
         "[Error]\t<Log> The log file # is not used, the agent's lines go to its standard error "
         "only: it is a named pipe of user 0 (mode 0666)",
         false},
        {"a symbolic link to a file of root's", false,
         [&](const std::string& data, const std::string& outside) {
             const std::string path = folder(data + "/log", 0755) + "/agent.log";
             fleetlink_test::WriteFile(outside + "/victim", "keep\n");
             fs::create_symlink(outside + "/victim", path);
             return path;
         },
         "it is a symbolic link of user 0", false},
        {"a file with a second link", false,
         [&](const std::string& data, const std::string&) {
             const std::string path = folder(data + "/log", 0755) + "/agent.log";
             fleetlink_test::WriteFile(path, "keep\n");
             fs::create_hard_link(path, data + "/second");
             return path;
         },
         "it is a file with 2 links of user 0 (mode", false},
        {"a folder", false,
         [&](const std::string& data, const std::string&) {
             const std::string path = folder(data + "/log", 0755) + "/agent.log";
             fs::create_directory(path);
             return path;
         },
         "it is a folder of user 0 (mode 0755), not a file of the agent's own; to mend: check "
         "what it is, then: sudo rm -r '#'",
         false},
        {"a file of another user", true,
         [&](const std::string& data, const std::string&) {
             const std::string path = folder(data + "/log", 0755) + "/agent.log";
             fleetlink_test::WriteFile(path, "keep\n");
             ::chmod(path.c_str(), 0600);
             EXPECT_EQ(::chown(path.c_str(), other, other), 0);
             return path;
         },
         "it is a file of user 65534 (mode 0600), not a file of the agent's own", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            ADD_FAILURE() << "not run: giving a file to another user needs root";
            continue;
        }
        fleetlink_test::SystemRoot system;
        fs::create_directories(system.dataFolder());
        for (const char* below : {"/var", "/var/opt", "/var/opt/QORA", "/var/opt/QORA/Huegate Fleetlink"})
            ::chmod((system.path() + below).c_str(), 0755);
        const std::string path = c.make(system.dataFolder(), system.path());
        const std::string logFolder = path.substr(0, path.rfind('/'));
        const unsigned folderMode = Mode(logFolder);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        const std::string content = fs::is_regular_file(path) ? ReadFile(path) : "";
        // With a reader, a named pipe would take what is written to it.
        const int reader = S_ISFIFO(before.st_mode) && std::string(c.name).find("without") ==
                                                             std::string::npos
                               ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK)
                               : -1;
        testing::internal::CaptureStderr();
        SetupLogger(path, false, false);
        GetLogStream().information() << "<Test> first" << std::endl;
        GetLogStream().information() << "<Test> second" << std::endl;
        ReleaseLogger();
        const std::string err = CapturedStderr();

        std::string said = c.said;
        for (const auto& [mark, by] :
             {std::pair<char, std::string>{'#', path}, {'@', logFolder}}) {
            for (size_t at = said.find(mark); at != std::string::npos;
                 at = said.find(mark, at + by.size()))
                said.replace(at, 1, by);
        }
        const std::vector<std::string> lines = Lines(err);
        EXPECT_EQ(lines.size(), said.empty() ? 0u : 1u) << err;
        if (!said.empty()) {
            EXPECT_NE(err.find(said), std::string::npos) << err;
        }
        if (c.written) {
            const std::string text = ReadFile(path);
            EXPECT_NE(text.find("<Test> second"), std::string::npos) << text;
            // What the standard error said is in the file too.
            for (const std::string& line : lines)
                EXPECT_NE(text.find(line), std::string::npos) << text;
            EXPECT_EQ(Mode(path), 0600u);
            EXPECT_EQ(Mode(logFolder), 0755u);
            continue;
        }
        EXPECT_EQ(Mode(logFolder), folderMode);
        struct stat after {};
        ::lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(fs::is_regular_file(path) ? ReadFile(path) : "", content);
        EXPECT_EQ(ReadFile(system.path() + "/victim"), fs::exists(system.path() + "/victim") ? "keep\n" : "");
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
    }
}

TEST(FormatLog, PrefixesTheThreadAndOptionallyJoinsLines) {
    const std::string id = std::to_string(GetCurrentThreadID());
    EXPECT_EQ(FormatLog("<a>\r\n  <b/>\r\n</a>", true), "[Thread_ID: " + id + "] <a>  <b/></a>");
    EXPECT_EQ(FormatLog("<a>\r\n</a>", false), "[Thread_ID: " + id + "] <a>\r\n</a>");
}

}  // namespace
