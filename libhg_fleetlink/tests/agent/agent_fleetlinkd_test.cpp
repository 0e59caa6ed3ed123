// The real fleetlinkd against the stand-in server over TLS, under a private system root: it
// registers, stores its PC code, reports the PC at the interval the server asks for, registers
// again when the server demands it, and stops cleanly on SIGTERM and SIGINT.
#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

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

// Folders that hold a stand-in libusb-1.0.so.0.
const char* const kNoHotPlugCapability = HG_LIBUSB_NOHOTPLUG_DIR;
const char* const kNoCapabilityQuery = HG_LIBUSB_INCOMPLETE_DIR;
const char kFallbackLine[] =
    "fleetlinkd: USB hot-plug notification is not available: fallback mode, the agent loop runs "
    "on the main thread.";

// Without USB hot-plug notification (libusb-1.0 answers that it has none, or lacks the
// query) the program runs the agent loop on its main thread: it registers and reports as in
// hot-plug mode, says why it fell back, and ends with 0 on SIGTERM once the loop has ended.
TEST(FleetlinkdFallback, RunsTheLoopOnTheMainThreadAndStopsOnSigterm) {
    for (const char* standIn : {kNoHotPlugCapability, kNoCapabilityQuery}) {
        SCOPED_TRACE(standIn);
        AgentRoot agent(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::vector<std::string> expected{"RegisterPC", "PCInfo", "PCInfo"};

        const pid_t pid = Start(agent, standIn);
        ASSERT_GT(pid, 0);
        const bool reached = WaitFor([&] { return agent.requestKinds().size() >= expected.size(); },
                                     std::chrono::seconds(60));
        const int status = StopWith(pid, SIGTERM);

        ASSERT_TRUE(reached);
        const std::vector<std::string> kinds = agent.requestKinds();
        EXPECT_EQ(expected, std::vector<std::string>(kinds.begin(), kinds.begin() + 3));
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ("PC-0001", protocol_test::TextAt(ReadFile(agent.configFile()), "PCCode"));
        EXPECT_THAT(ReadFile(ErrorOutput(agent)), ::testing::HasSubstr(kFallbackLine));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Run exit process."));
        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

// In fallback mode the program ends by itself, with 0, when the loop does: here at once, for
// want of the server's connection file.
TEST(FleetlinkdFallback, ReturnsZeroWhenTheLoopEnds) {
    AgentRoot agent(R"({"rules": []})");
    std::filesystem::remove(agent.connectionFile());

    const pid_t pid = Start(agent, kNoHotPlugCapability);
    ASSERT_GT(pid, 0);
    int status = 0;
    const bool ended =
        WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!ended)
        status = StopWith(pid, SIGKILL);

    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(agent.requestKinds().empty());
    EXPECT_THAT(ReadFile(ErrorOutput(agent)), ::testing::HasSubstr(kFallbackLine));
    const std::string log = ReadFile(agent.logFile());
    EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("<Application> Run exit process.")));
}

}  // namespace
}  // namespace agent_test
