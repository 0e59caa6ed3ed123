// The agent's loop in-process against the stand-in server over TLS: registration, the PC
// report and its polling interval, re-registration, and failures that end one task only.
#include <sys/stat.h>

#include <algorithm>

#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "task/MainPollingTask.h"
#include "task/PCInfoTask.h"
#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

using Kinds = std::vector<std::string>;

TEST(AgentLoop, RegistersThenReportsAtTheServersInterval) {
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 2}]})");

    agent.runAgent(5);

    // Ticks 1, 3 and 5 are report ticks once the server asked for 2.
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo", "PCInfo"}), agent.requestKinds());
    const std::string config = ReadFile(agent.configFile());
    EXPECT_EQ("PC-0001", protocol_test::TextAt(config, "PCCode"));
    EXPECT_EQ("network", protocol_test::TextAt(config, "ConnectionCode"));
    struct stat status {};
    ASSERT_EQ(0, ::stat(agent.configFile().c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);
}

TEST(AgentLoop, RegistersAgainWhenTheServerNoLongerKnowsThePC) {
    AgentRoot agent(R"({"rules": [
        {"command": "RegisterPC", "times": 1, "pc_code": "PC-OLD"},
        {"command": "RegisterPC", "pc_code": "PC-NEW"},
        {"command": "ClientReport", "type": "PCInfo", "times": 1, "polling_interval": 1},
        {"command": "ClientReport", "type": "PCInfo", "times": 1, "result": 2147483653},
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");

    agent.runAgent(3);

    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo", "RegisterPC", "PCInfo"}),
              agent.requestKinds());
    EXPECT_EQ("PC-NEW", protocol_test::TextAt(ReadFile(agent.configFile()), "PCCode"));
}

// The server's interval is taken only from 1 to 86400 ticks; anything else keeps the old one.
TEST(AgentLoop, PollingIntervalFromTheServerOnlyInASaneRange) {
    const struct {
        int given;
        int32_t kept;
    } cases[] = {{60, 60}, {86400, 86400}, {0, 180}, {-5, 180}, {86401, 180}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        AgentRoot agent(R"({"rules": [{"command": "ClientReport", "type": "PCInfo",
            "polling_interval": )" +
                        std::to_string(c.given) + "}]}");
        protocol_test::ResetSettings();
        hg::fleetlink::config::Connection::Inst()->load(agent.connectionFile());
        hg::fleetlink::config::DetailConfig::Inst()->CertificateFile = agent.server().caFile();

        hg::fleetlink::task::PCInfoTask task;
        task.run();

        EXPECT_FALSE(task.cancelled.value);
        EXPECT_EQ(c.kept, hg::fleetlink::config::DetailConfig::Inst()->PollingInterval.value);
    }
}

// When the server no longer knows the PC, the registration is forgotten whether or not a
// config.xml was there to delete, so the PC registers again.
TEST(AgentLoop, ForgettingTheRegistrationDoesNotDependOnTheFile) {
    for (const bool fileThere : {true, false}) {
        SCOPED_TRACE(fileThere);
        AgentRoot agent(R"({"rules": [{"command": "ClientReport", "type": "PCInfo",
            "result": 2147483653}]})");
        protocol_test::ResetSettings();
        auto& settings = *hg::fleetlink::config::DetailConfig::Inst();
        settings.CertificateFile = agent.server().caFile();
        settings.ConfigFile = agent.configFile();
        hg::fleetlink::config::Connection::Inst()->load(agent.connectionFile());
        auto& config = *hg::fleetlink::config::Config::Inst();
        config.PCCode = std::string("PC-0001");
        config.ConnectionCode = std::string("network");
        std::filesystem::create_directories(agent.root() / "state");
        if (fileThere) {
            ASSERT_TRUE(config.save(agent.configFile()));
        }

        hg::fleetlink::task::PCInfoTask task;
        task.run();

        EXPECT_EQ(1, task.status.value);
        EXPECT_FALSE(std::filesystem::exists(agent.configFile()));
        EXPECT_FALSE(config.PCCode.isSet);
    }
}

// A failure that a task does not expect ends that round only; the loop reports on, and the
// monitor-control lock is free again.
TEST(AgentLoop, AnEscapedErrorEndsTheRoundNotTheLoop) {
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
    auto monitor = HealthyMonitor(UniqueSerial(), "ZA132");
    EXPECT_CALL(*monitor, getPower(_))
        .Times(3)
        .WillRepeatedly(::testing::Throw(std::runtime_error("monitor gone")));
    protocol_test::MonitorScope control(monitor);
    MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), "ZA132"}});

    agent.runAgent(3);

    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo", "PCInfo"}), agent.requestKinds());
    EXPECT_THAT(ReadFile(agent.logFile()), ::testing::HasSubstr("<ClientReportTask> monitor gone"));
}

// Any one of the files that steer the agent that others could have written (here: root's
// with mode 0666) keeps the agent from its server as a missing Connection.xml does, even with
// a good Connection.xml beside it: another user's proxy, settings or PC code are not used, and
// the defaults are not what the administrator meant either. Mended (0600) it is used. The one
// file the agent writes itself, config.xml, is its own to close to others (0600) when nothing
// else is wrong with it, and is used at once; with a second name (a link made while it was open
// to others) it is refused as the others are.
TEST(AgentLoop, AnySteeringFileOthersCouldWriteKeepsTheAgentFromItsServer) {
    const struct {
        const char* name;
        std::function<std::string(const AgentRoot&)> path;
        const char* text;
        bool secondLink;
        bool closedAtOnce;
    } cases[] = {
        {"Proxy.xml", [](const AgentRoot& a) { return (a.dataFolder() / "Proxy.xml").string(); },
         "<Proxy><Host>127.0.0.1</Host><Port>9</Port></Proxy>", false, false},
        {"config.xml with a second link", [](const AgentRoot& a) { return a.configFile(); },
         "<Config><PCCode>PC-OTHER</PCCode><ConnectionCode>network</ConnectionCode></Config>", true,
         false},
        {"detail_config.xml",
         [](const AgentRoot& a) { return (a.dataFolder() / "detail_config.xml").string(); },
         "<DetailConfig><LogLevel>debug</LogLevel></DetailConfig>", false, false},
        {"config.xml", [](const AgentRoot& a) { return a.configFile(); },
         "<Config><PCCode>PC-OTHER</PCCode><ConnectionCode>network</ConnectionCode></Config>", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
        std::filesystem::create_directories(agent.root() / "state");
        const std::string path = c.path(agent);
        std::ofstream(path) << c.text;
        ::chmod(path.c_str(), 0666);
        if (c.secondLink)
            std::filesystem::create_hard_link(path, path + ".copy");
        protocol_test::ResetSettings();
        agent.runAgent(3);
        if (c.closedAtOnce) {
            // Its PC code is taken: the PC reports without registering again.
            const Kinds kinds = agent.requestKinds();
            EXPECT_FALSE(kinds.empty());
            EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "RegisterPC"), 0);
            struct stat st {};
            ASSERT_EQ(0, ::stat(path.c_str(), &st));
            EXPECT_EQ(0600u, st.st_mode & 07777u);
            EXPECT_EQ(std::string(c.text), ReadFile(path));
            continue;
        }
        EXPECT_EQ(Kinds{}, agent.requestKinds());
        EXPECT_EQ(std::string(c.text), ReadFile(path));

        ::chmod(path.c_str(), 0600);
        if (std::string(c.name) == "Proxy.xml")
            std::filesystem::remove(path);  // its port leads nowhere
        protocol_test::ResetSettings();
        agent.runAgent(2);
        EXPECT_FALSE(agent.requestKinds().empty());
    }
    protocol_test::ResetSettings();
}

TEST(AgentLoop, TryLockMonitorControlTriesEveryHundredMilliseconds) {
    const struct {
        unsigned milliseconds;
        int waits;
    } cases[] = {{0, 0}, {50, 0}, {99, 0}, {250, 2}, {1000, 10}};
    hg::fleetlink::task::MainPollingTask task;
    task.lockMonitorControl();  // held here; the tries come from another thread
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        int waits = 0;
        hg::fleetlink::task::SetSleeper([&waits](std::chrono::microseconds duration) {
            EXPECT_EQ(std::chrono::milliseconds(100), duration);
            ++waits;
        });
        std::thread other(
            [&task, &c] { EXPECT_FALSE(task.tryLockMonitorControl(c.milliseconds)); });
        other.join();
        hg::fleetlink::task::SetSleeper(nullptr);
        EXPECT_EQ(c.waits, waits);
    }
    task.unlockMonitorControl();
}

}  // namespace
}  // namespace agent_test
