// The client report rounds of the agent's loop, in-process against the stand-in server: which
// rounds send detail and which simple monitor reports, and how each monitor that cannot be
// reported (its lock held by another program, self-calibrating, switched off, unreadable, a
// model never reported, no control object) counts for that choice.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/ForeignLock.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

using MockMonitor = NiceMock<protocol_test::MockMonitorControl>;
using MockPtr = Poco::SharedPtr<MockMonitor>;
using hg::fleetlink::device::monitor_t;

const char kModel[] = "ZA132";

// A second serial number of this process's own, for a second monitor.
std::string OtherSerial() {
    return "B" + UniqueSerial().substr(1);
}

// While alive, GetMonitorControl hands out the given doubles by serial (a null entry: no
// control object for that monitor).
class MonitorsScope {
public:
    explicit MonitorsScope(std::map<std::string, MockPtr> monitors) {
        hg::fleetlink::device::MonitorControl::SetFactory(
            [monitors](const std::string& serial, const std::string&) {
                auto it = monitors.find(serial);
                return it == monitors.end() || it->second.isNull()
                           ? hg::fleetlink::device::MonitorControl::Ptr()
                           : hg::fleetlink::device::MonitorControl::Ptr(it->second);
            });
    }
    ~MonitorsScope() { hg::fleetlink::device::MonitorControl::SetFactory(nullptr); }
    MonitorsScope(const MonitorsScope&) = delete;
    MonitorsScope& operator=(const MonitorsScope&) = delete;
};

// One letter per round for the first monitor's report: D detail, S simple.
std::string ReportSizes(AgentRoot& agent, const std::string& serial) {
    std::string sizes;
    for (const auto& r : agent.server().requests()) {
        if (r.type == "DetailMonitorInfo" || r.type == "SimpleMonitorInfo") {
            EXPECT_EQ(serial, r.serial) << "only the first monitor is ever reported";
            sizes += r.type == "DetailMonitorInfo" ? "D" : "S";
        }
    }
    return sizes;
}

const char kUnhandled[] =
    "[Information]\t<ClientReport> %s The agent does not handle this monitor: it is not "
    "reported.\n";

const char kEveryRound[] = R"({"rules": [
    {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";

// A second monitor that fails its turn in every round keeps detail reports on: four detail
// rounds, one simple round, then detail rounds again. The first monitor's
// self-calibration clock is set in the detail rounds only. Each failure says why, once a round,
// at its level; a monitor that the agent does not handle says so once a run, not as an error.
TEST(AgentReportRounds, AMonitorFailingEveryRoundKeepsDetailReportsOn) {
    const struct Case {
        const char* name;
        const char* model;
        std::function<void(MockMonitor&)> script;  // null: no control object
        const char* line;                          // after "<ClientReport> MODEL(SERIAL) "
        int times = 6;                             // in the run of six rounds
    } cases[] = {
        {"switched off", kModel,
         [](MockMonitor& m) {
             ON_CALL(m, getPower(_)).WillByDefault(DoAll(SetArgPointee<0>(false), Return(0u)));
         },
         "[Information]\t<ClientReport> %s Power is off.\n"},
        {"self-calibrating", kModel,
         [](MockMonitor& m) {
             ON_CALL(m, getSelfCalibrationStatus(::testing::An<bool*>()))
                 .WillByDefault(DoAll(SetArgPointee<0>(true), Return(0u)));
         },
         "[Information]\t<ClientReport> %s SelfCalibration is running.\n"},
        {"status unreadable", kModel,
         [](MockMonitor& m) {
             ON_CALL(m, getSelfCalibrationStatus(::testing::An<bool*>()))
                 .WillByDefault(Return(0x80000001u));
         },
         "[Error]\t<ClientReport> %s Failed to get status.\n"},
        {"a model that is never reported", "ZA131", [](MockMonitor&) {}, kUnhandled, 1},
        {"no control object", kModel, nullptr, kUnhandled, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryRound);
        auto first = HealthyMonitor(UniqueSerial(), kModel);
        EXPECT_CALL(*first, setSelfCalibrationClockTimeNow()).Times(5);
        MockPtr second;
        if (c.script) {
            second = HealthyMonitor(OtherSerial(), c.model);
            c.script(*second);
            EXPECT_CALL(*second, setSelfCalibrationClockTimeNow()).Times(0);
        }
        MonitorsScope control({{UniqueSerial(), first}, {OtherSerial(), second}});
        MonitorListScope list(
            {monitor_t{UniqueSerial(), kModel}, monitor_t{OtherSerial(), c.model}});

        agent.runAgent(6);

        EXPECT_EQ("DDDDSD", ReportSizes(agent, UniqueSerial()));
        char line[160];
        std::snprintf(line, sizeof line, c.line,
                      (std::string(c.model) + "(" + OtherSerial() + ")").c_str());
        const std::string log = ReadFile(agent.logFile());
        EXPECT_EQ(c.times, Count(log, line)) << line;
        if (c.line == kUnhandled) {
            EXPECT_EQ(0, Count(log, "[Error]")) << log;
        }
        ::testing::Mock::VerifyAndClearExpectations(first.get());
        if (second)
            ::testing::Mock::VerifyAndClearExpectations(second.get());
    }
}

// Rounds that go through make the next one simple; a monitor whose lock another program holds
// is skipped without failing the round, and a single failure brings one detail round back.
TEST(AgentReportRounds, CleanRoundsSendSimpleReports) {
    const struct Case {
        const char* name;
        bool secondMonitor;
        bool lockedElsewhere;
        int failingRound;  // the second monitor is off in this round only (0: never)
        const char* sizes;
        int secondReports;
    } cases[] = {
        {"one monitor", false, false, 0, "DSSSS", 0},
        {"two monitors", true, false, 0, "DSSSS", 5},
        {"the second locked by another program", true, true, 0, "DSSSS", 0},
        {"the second off once", true, false, 3, "DSSDS", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryRound);
        auto first = HealthyMonitor(UniqueSerial(), kModel);
        auto second = HealthyMonitor(OtherSerial(), kModel);
        if (c.failingRound) {
            auto& power = EXPECT_CALL(*second, getPower(_));
            for (int round = 1; round < c.failingRound; ++round)
                power.WillOnce(DoAll(SetArgPointee<0>(true), Return(0u)));
            power.WillOnce(DoAll(SetArgPointee<0>(false), Return(0u)))
                .WillRepeatedly(DoAll(SetArgPointee<0>(true), Return(0u)));
        }
        if (c.lockedElsewhere) {
            EXPECT_CALL(*second, getSelfCalibrationStatus(::testing::An<bool*>())).Times(0);
            EXPECT_CALL(*second, getPower(_)).Times(0);
        }
        MonitorsScope control({{UniqueSerial(), first}, {OtherSerial(), second}});
        std::vector<monitor_t> monitors{monitor_t{UniqueSerial(), kModel}};
        if (c.secondMonitor)
            monitors.push_back(monitor_t{OtherSerial(), kModel});
        MonitorListScope list(monitors);
        std::unique_ptr<ForeignLockHolder> holder;
        if (c.lockedElsewhere) {
            holder = std::make_unique<ForeignLockHolder>(OtherSerial(), kModel);
            ASSERT_TRUE(holder->taken());
        }

        agent.runAgent(5);

        std::string sizes;
        int secondReports = 0;
        for (const auto& r : agent.server().requests()) {
            if (r.type != "DetailMonitorInfo" && r.type != "SimpleMonitorInfo")
                continue;
            if (r.serial == OtherSerial())
                ++secondReports;
            else
                sizes += r.type == "DetailMonitorInfo" ? "D" : "S";
        }
        EXPECT_EQ(c.sizes, sizes);
        EXPECT_EQ(c.secondReports, secondReports);
        const std::string lockFailed =
            "[Warning]\t" + std::string(kModel) + "(" + OtherSerial() + ") Lock failed.\n";
        EXPECT_EQ(c.lockedElsewhere ? 5 : 0, Count(ReadFile(agent.logFile()), lockFailed));
        ::testing::Mock::VerifyAndClearExpectations(second.get());
    }
}

// A PC report answered with an order to register again ends the round before any monitor:
// the monitor is not touched and the report size is left as the last full round decided.
TEST(AgentReportRounds, AnOrderToRegisterAgainLeavesTheReportSizeAlone) {
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "times": 1, "polling_interval": 1},
        {"command": "ClientReport", "type": "PCInfo", "times": 1, "result": 2147483653},
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
    auto first = HealthyMonitor(UniqueSerial(), kModel);
    EXPECT_CALL(*first, getPower(_)).Times(2);
    MonitorsScope control({{UniqueSerial(), first}});
    MonitorListScope list({monitor_t{UniqueSerial(), kModel}});

    agent.runAgent(3);

    EXPECT_EQ((std::vector<std::string>{"RegisterPC", "PCInfo", "DetailMonitorInfo", "PCInfo",
                                        "RegisterPC", "PCInfo", "SimpleMonitorInfo"}),
              agent.requestKinds());
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(2, Count(log, "<PCInfo> Session succeed."));
    EXPECT_EQ(2, Count(log, "<MonitorInfo> " + std::string(kModel) + "(" + UniqueSerial() +
                                ") Session succeed."));
}

}  // namespace
}  // namespace agent_test
