#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <hg/testing/HangGuard.h>

#include "HostAccess.h"
#include "support/TestHost.h"

using hostprobe_test::ScopedEnv;
using hostprobe_test::TempDir;

namespace {

int openDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir) != nullptr) {
        ++count;
    }
    ::closedir(dir);
    return count;
}

// SIGKILL is delivered at once, but the orphan is reaped by whoever adopted it.
bool deadOrZombie(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string ignored, state;
        if (!(stat >> ignored >> ignored >> state) || state == "Z" || state == "X") {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        ::usleep(10000);
    }
}

TEST(HostPath, JoinsFixedPathsUnderTheTestRoot) {
    {
        ScopedEnv root("HG_SYSTEM_ROOT", std::nullopt);
        EXPECT_EQ(qsys::hostPath("/etc/os-release"), "/etc/os-release");
    }
    ScopedEnv root("HG_SYSTEM_ROOT", std::string("/tmp/fixture//"));
    EXPECT_EQ(qsys::hostPath("/etc/os-release"), "/tmp/fixture/etc/os-release");
}

TEST(ReadFile, ReadsRegularFilesAndRefusesWhatCouldBlock) {
    TempDir dir;
    std::string file = dir.write("a", std::string("x\0y", 3));
    EXPECT_EQ(qsys::readFile(file), std::string("x\0y", 3));
    EXPECT_FALSE(qsys::readFile(dir.path() + "/missing"));
    EXPECT_FALSE(qsys::readFile(dir.path()));
    // A FIFO without a writer would block an ordinary open for ever.
    std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(qsys::readFile(fifo));
}

TEST(RunCommand, GivesStandardOutputOnly) {
    EXPECT_EQ(qsys::runCommand("echo out; echo err >&2; exit 3"), "out\n");
    EXPECT_EQ(qsys::runCommand("cat"), "");  // standard input is empty, never the caller's
    EXPECT_EQ(qsys::runCommand("no-such-command-anywhere 2>/dev/null"), "");
}

// The command would run for an hour: only its time limit ends it before the hang limit, with
// what it wrote so far.
TEST(RunCommand, KillsACommandThatOutlivesItsTimeLimit) {
    TempDir dir;
    std::string pidFile = dir.path() + "/pid";
    std::string command = "echo early; sleep 3600 & echo $! > " + pidFile + "; wait";
    auto output = std::async(std::launch::async, [&command] {
        return qsys::runCommand(command.c_str(), std::chrono::milliseconds(300));
    });
    pid_t sleeper = 0;
    if (!hg::testing::ReadyBeforeHang(output)) {
        ADD_FAILURE() << "hung: the time limit did not end the command";
        std::ifstream(pidFile) >> sleeper;
        if (sleeper > 0) {
            ::kill(sleeper, SIGKILL);  // the command then ends by itself
        }
    }
    EXPECT_EQ(output.get(), "early\n");
    // The whole process group went, the background sleep included.
    std::ifstream(pidFile) >> sleeper;
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(deadOrZombie(sleeper));
}

TEST(RunCommand, BoundsEndlessOutput) {
    auto output = qsys::runCommand("yes");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), qsys::kMaxInput);
}

TEST(RunCommand, LeaksNoDescriptor) {
    int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        qsys::runCommand("echo x");
        qsys::runCommand("sleep 5", std::chrono::milliseconds(1));
        qsys::readFile("/proc/self/status");
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
