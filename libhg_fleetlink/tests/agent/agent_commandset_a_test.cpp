// Command set A (the self-calibration status query) run by the agent's loop in-process, and
// the chain from set A to set B that the server's answer to the set A report may start.
#include <cstdio>
#include <functional>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/ResultText.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

const char kModel[] = "ZA132";
const char kStatus1[] = R"({"Command": "4", "RemoteIDCode": "status-1"})";
const char kStatus2[] = R"({"Command": "4", "RemoteIDCode": "status-2"})";
const char kAssetA[] = R"({"Command": "2", "RemoteIDCode": "asset-a",
    "AssetInfo": "<AssetInfo><Asset1>Desk 1</Asset1></AssetInfo>"})";
const char kAssetB[] = R"({"Command": "2", "RemoteIDCode": "asset-b",
    "AssetInfo": "<AssetInfo><Asset1>Desk 2</Asset1></AssetInfo>"})";

// The monitor report is answered with set A of the given records, the set A report with the
// given answer, anything later with the built-in answer.
std::string Script(const std::string& setA, const std::string& setAAnswer) {
    return R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
         "reply_type": "CommandSetA", "commands": [)" +
           setA + R"(]},
        {"command": "ClientReport", "type": "CommandSetA" )" +
           setAAnswer + "}]}";
}

std::string ParamOf(AgentRoot& agent, const std::string& type) {
    for (const auto& r : agent.server().requests())
        if (r.type == type)
            return r.param;
    return {};
}

// Set A carries out only the status queries of its records, in record order, and reports their
// results; the answer to that report decides whether set B follows on the answer's records.
TEST(AgentCommandSetA, StatusResultsGoBackAndTheAnswerMayStartSetB) {
    using Kinds = std::vector<std::string>;
    using Texts = std::vector<std::string>;
    const Kinds untilSetA{"RegisterPC", "PCInfo", "DetailMonitorInfo", "CommandSetA"};
    Kinds withSetB = untilSetA;
    withSetB.push_back("CommandSetB");
    const struct Case {
        const char* name;
        std::string setA;
        std::string setAAnswer;
        Kinds kinds;
        Texts setAResults, setBResults;
        int assetWrites;
        Texts errors;  // error lines of the run, in order
    } cases[] = {
        {"answered with set B", std::string(kStatus1) + "," + kAssetA + "," + kStatus2,
         std::string(R"(, "reply_type": "CommandSetB", "commands": [)") + kAssetB + "]", withSetB,
         Texts{"status-1 4 0x00000000", "status-2 4 0x40000002"}, Texts{"asset-b 2 0x00000000"}, 1,
         Texts{}},
        {"answered with set B, without Result and Updated", kStatus1,
         std::string(R"(, "reply_type": "CommandSetB", "omit": ["Result", "Updated"],
                        "commands": [)") +
             kAssetB + "]",
         withSetB, Texts{"status-1 4 0x00000000"}, Texts{"asset-b 2 0x00000000"}, 1, Texts{}},
        {"answered plainly", std::string(kStatus1) + "," + kAssetA + "," + kStatus2, "", untilSetA,
         Texts{"status-1 4 0x00000000", "status-2 4 0x40000002"}, Texts{}, 0, Texts{}},
        {"answered with set A again", kStatus1,
         std::string(R"(, "reply_type": "CommandSetA", "commands": [)") + kStatus2 + "]", untilSetA,
         Texts{"status-1 4 0x00000000"}, Texts{}, 0, Texts{}},
        {"answered with set B without records", kStatus1, R"(, "reply_type": "CommandSetB")",
         untilSetA, Texts{"status-1 4 0x00000000"}, Texts{}, 0,
         Texts{"<CommandSetBTask> No command contains in response."}},
        {"set A without records", "", "", Kinds{"RegisterPC", "PCInfo", "DetailMonitorInfo"},
         Texts{}, Texts{}, 0, Texts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(Script(c.setA, c.setAAnswer));
        auto monitor = HealthyMonitor(UniqueSerial(), kModel);
        ON_CALL(*monitor, getStandardModeSelfCalibrationStatus(_, _, _)).WillByDefault(Return(0u));
        EXPECT_CALL(*monitor, getStandardModeSelfCalibrationStatus(_, _, _))
            .Times(::testing::AnyNumber())
            .WillOnce(DoAll(SetArgPointee<0>(hg::fleetlink::ResultCodeSuccess), Return(0u)))
            .WillOnce(DoAll(SetArgPointee<0>(hg::fleetlink::ResultCodeNotExecuted), Return(0u)));
        EXPECT_CALL(*monitor, setCALDataString(::testing::HasSubstr("Desk 1"))).Times(0);
        EXPECT_CALL(*monitor, setCALDataString(::testing::HasSubstr("Desk 2")))
            .Times(c.assetWrites);
        protocol_test::MonitorScope control(monitor);
        MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});

        agent.runAgent(1);

        EXPECT_EQ(c.kinds, agent.requestKinds());
        EXPECT_EQ(c.setAResults, ResultTexts(ParamOf(agent, "CommandSetA"), true));
        EXPECT_EQ(c.setBResults, ResultTexts(ParamOf(agent, "CommandSetB"), true));
        Texts errors;
        std::istringstream log(ReadFile(agent.logFile()));
        for (std::string line; std::getline(log, line);) {
            const size_t at = line.find("[Error]\t");
            if (at == std::string::npos)
                continue;
            std::string text = line.substr(at + 8);
            const size_t serial = text.find(UniqueSerial());
            if (serial != std::string::npos)
                text.replace(serial, UniqueSerial().size(), "S");
            errors.push_back(text);
        }
        EXPECT_EQ(c.errors, errors);
        ::testing::Mock::VerifyAndClearExpectations(monitor.get());
    }
}

}  // namespace
}  // namespace agent_test
