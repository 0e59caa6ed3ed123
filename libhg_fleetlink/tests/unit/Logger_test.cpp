#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <regex>
#include <thread>

#include "TestSupport.h"
#include "app/Logger.h"
#include "app/Thread.h"

using namespace hg::fleetlink;
using fleetlink_test::Lines;
using fleetlink_test::LogCapture;
using fleetlink_test::Mode;
using fleetlink_test::ReadFile;
using fleetlink_test::TempFolder;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        ReleaseLogger();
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
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[Information]\t<Test> to the console"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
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
        const std::string err = testing::internal::GetCapturedStderr();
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
        EXPECT_NE(reports[1].find("\t<Log> The log file " + path + " is written again."),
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

TEST(FormatLog, PrefixesTheThreadAndOptionallyJoinsLines) {
    const std::string id = std::to_string(GetCurrentThreadID());
    EXPECT_EQ(FormatLog("<a>\r\n  <b/>\r\n</a>", true), "[Thread_ID: " + id + "] <a>  <b/></a>");
    EXPECT_EQ(FormatLog("<a>\r\n</a>", false), "[Thread_ID: " + id + "] <a>\r\n</a>");
}

}  // namespace
