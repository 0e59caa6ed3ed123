#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logloom/Logger.h"

namespace {

bool libraryPresent() {
    void* lib = dlopen("liblogloom2_x64.so", RTLD_LAZY);
    if (lib)
        dlclose(lib);
    return lib != nullptr;
}

class LoggerWithLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!libraryPresent())
            GTEST_SKIP() << "liblogloom2_x64.so not on the search path";
        char dir[] = "/tmp/logloom-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        file_ = dir_ + "/log.txt";
        setenv("LOGLOOM_FILE", file_.c_str(), 1);
    }
    void TearDown() override {
        if (!file_.empty())
            unlink(file_.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
        unsetenv("LOGLOOM_FILE");
    }
    std::string logText() const {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_, file_;
};

TEST_F(LoggerWithLibrary, FormatsAndPassesNameAndLevel) {
    logloom::Logger logger("unit");
    logger.logf(3, "value=%d text=%s", 42, "ok");
    logger.log(0, "plain line");
    EXPECT_EQ(logText(), "unit\t3\tvalue=42 text=ok\nunit\t0\tplain line\n");
}

TEST_F(LoggerWithLibrary, LongMessagesGrowTheBuffer) {
    logloom::Logger logger("unit");
    for (size_t length : {1023u, 1024u, 3000u, 9000u}) {
        if (!file_.empty())
            unlink(file_.c_str());
        const std::string text(length, 'x');
        logger.logf(1, "%s", text.c_str());
        EXPECT_EQ(logText(), "unit\t1\t" + text + "\n") << length;
    }
}

TEST_F(LoggerWithLibrary, MessageTooLongForFiveAttemptsIsEmpty) {
    logloom::Logger logger("unit");
    // 2 + 1024 bytes doubled four times stays below this length.
    const std::string text(17000, 'y');
    logger.logf(1, "%s", text.c_str());
    EXPECT_EQ(logText(), "unit\t1\t\n");
}

// Sees whether the wrapper bound the library's log function.
class ProbeLogger : public logloom::Logger {
public:
    using logloom::Logger::Logger;
    bool bound() const { return library_ != nullptr || logloom_log_ != nullptr; }
};

// Runs in a child process that cannot find the library (see below): every call returns
// quietly and no line reaches the file the library would write.
TEST(LoggerWithoutLibrary, DISABLED_ChildLogsNothing) {
    ASSERT_FALSE(libraryPresent()) << "the child must not find the library";
    ProbeLogger logger("unit");
    EXPECT_FALSE(logger.bound());
    logger.logf(3, "dropped %d", 1);
    logger.logf(3, "%s", std::string(17000, 'z').c_str());
    logger.log(3, "dropped");
    logger.log(3, nullptr);
}

// The library is found through the test's own search path, so the case without it runs in a
// child whose search path is empty; it must pass and leave the log file unwritten.
TEST(LoggerWithoutLibrary, LogsNothingAndDoesNotFail) {
    char dir[] = "/tmp/logloom-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/log.txt";
    const std::string output = std::string(dir) + "/child.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("LD_LIBRARY_PATH", "", 1);
        setenv("LOGLOOM_FILE", file.c_str(), 1);
        // The child runs its one case whatever share of the cases this process was given.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        if (!freopen(output.c_str(), "w", stdout))
            _exit(126);
        execl("/proc/self/exe", "logloom_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=LoggerWithoutLibrary.DISABLED_ChildLogsNothing", "--gtest_brief=1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "a line was written";
    std::ifstream in(output);
    std::stringstream printed;
    printed << in.rdbuf();
    EXPECT_NE(printed.str().find("[  PASSED  ] 1 test."), std::string::npos) << printed.str();
    unlink(output.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace
