// The real fleetlinkd against the stand-in server over TLS, under a private system root: it
// registers, stores its PC code, reports the PC at the interval the server asks for, registers
// again when the server demands it, and stops cleanly on SIGTERM and SIGINT.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

// The real program ticks once a second: this is the one place where the agent's real timing
// is the behaviour under test, so it waits for it (with a generous limit).
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

pid_t Start(const AgentRoot& agent) {
    std::vector<std::string> args = agent.arguments();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::execv(HG_FLEETLINKD, argv.data());
        _exit(127);
    }
    return pid;
}

int StopWith(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(Fleetlinkd, RegistersReportsAndStopsCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        AgentRoot agent(R"({"rules": [
            {"command": "RegisterPC", "times": 1, "pc_code": "PC-OLD"},
            {"command": "RegisterPC", "pc_code": "PC-NEW"},
            {"command": "ClientReport", "type": "PCInfo", "times": 1, "polling_interval": 1},
            {"command": "ClientReport", "type": "PCInfo", "times": 1, "result": 2147483653},
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::vector<std::string> expected{"RegisterPC", "PCInfo", "PCInfo", "RegisterPC",
                                                "PCInfo"};

        const pid_t pid = Start(agent);
        ASSERT_GT(pid, 0);
        const bool reached = WaitFor([&] { return agent.requestKinds().size() >= expected.size(); },
                                     std::chrono::seconds(60));
        const int status = StopWith(pid, signal);

        ASSERT_TRUE(reached);
        const std::vector<std::string> kinds = agent.requestKinds();
        EXPECT_EQ(expected, std::vector<std::string>(kinds.begin(), kinds.begin() + 5));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ("PC-NEW", protocol_test::TextAt(ReadFile(agent.configFile()), "PCCode"));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Run exit process."));
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

}  // namespace
}  // namespace agent_test
