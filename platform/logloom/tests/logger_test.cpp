#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

TEST(LoggerWithoutLibrary, LogsNothingAndDoesNotFail) {
    if (libraryPresent())
        GTEST_SKIP() << "runs without the library on the search path";
    logloom::Logger logger("unit");
    logger.logf(3, "dropped %d", 1);
    logger.log(3, "dropped");
    SUCCEED();
}

}  // namespace
