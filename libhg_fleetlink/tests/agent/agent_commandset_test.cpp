// Command sets run by the agent's loop in-process, on the scripted monitor double, against the
// stand-in server over TLS.
#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

const char kModel[] = "ZA132";

// The monitor report is answered with a set B of the given records; the set B report with
// the given extra answer keys.
std::string SetBScript(const std::string& records, const std::string& resultsAnswer = "",
                       const std::string& monitorSerial = UniqueSerial()) {
    return std::string(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
         "reply_type": "CommandSetB", "monitor_serial": ")") +
           monitorSerial + R"(", "commands": [)" + records + R"(]},
        {"command": "ClientReport", "type": "CommandSetB" )" +
           resultsAnswer + R"(}]})";
}

std::string CommandSetBParam(const AgentRoot& agent) {
    for (const auto& r : const_cast<AgentRoot&>(agent).server().requests())
        if (r.type == "CommandSetB")
            return r.param;
    return {};
}

// "type=result" for every result record of the set B report, in order.
std::string Results(const std::string& param) {
    auto document = protocol_test::ParseXML(param);
    std::string text;
    Poco::AutoPtr<Poco::XML::NodeList> records = document->getElementsByTagName("Record");
    for (unsigned long i = 0; i < records->length(); ++i) {
        auto* record = static_cast<Poco::XML::Element*>(records->item(i));
        text += (text.empty() ? "" : " ") + record->getChildElement("Command")->innerText() + "=" +
                record->getChildElement("CommandResult")->innerText();
    }
    return text;
}

TEST(AgentCommandSet, SetBRunsInParsedOrderAndObserverHearsEachStep) {
    AgentRoot agent(SetBScript(R"({"Command": "6", "RemoteIDCode": "post"},
        {"Command": "2", "RemoteIDCode": "asset",
         "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"},
        {"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "0"},
        {"Command": "9", "RemoteIDCode": "unknown"})"));
    auto monitor = HealthyMonitor(UniqueSerial(), kModel);
    EXPECT_CALL(*monitor, executePreProcess(_, _))
        .WillOnce(DoAll(SetArgPointee<1>(0u), Return(0u)));
    protocol_test::MonitorScope control(monitor);
    MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});
    auto events = std::make_shared<std::vector<std::string>>();

    agent.runAgent(1, events);

    EXPECT_EQ(
        (std::vector<std::string>{"RegisterPC", "PCInfo", "DetailMonitorInfo", "CommandSetB"}),
        agent.requestKinds());
    EXPECT_EQ("2=0 5=0 6=0", Results(CommandSetBParam(agent)));
    EXPECT_EQ((std::vector<std::string>{"WillPreProcess(S)", "WillPostProcess(S)", "MonitorXML(S)",
                                        "AssetInfo(S)", "MonitorXML(S)", "PreProcess(S,0)",
                                        "PostProcess(S,0)", "InitialProcess"}),
              *events);
}

TEST(AgentCommandSet, RecordsNamingAnotherMonitorAreRefused) {
    AgentRoot agent(SetBScript(R"({"Command": "2", "RemoteIDCode": "asset",
        "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"},
        {"Command": "1", "RemoteIDCode": "cancel"})",
                               "", "87654321"));
    auto monitor = HealthyMonitor(UniqueSerial(), kModel);
    EXPECT_CALL(*monitor, setCALDataString(_)).Times(0);
    EXPECT_CALL(*monitor, executeCancelProcess(_, _)).Times(0);
    protocol_test::MonitorScope control(monitor);
    MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});
    auto events = std::make_shared<std::vector<std::string>>();

    agent.runAgent(1, events);

    const std::string param = CommandSetBParam(agent);
    ASSERT_FALSE(param.empty());
    EXPECT_EQ(UniqueSerial(), protocol_test::TextAt(param, "Monitor/MonitorSerial"));
    EXPECT_EQ("", Results(param));
    EXPECT_EQ(std::vector<std::string>{"InitialProcess"}, *events);
}

// The after step of a pre-process with ReflectTiming 1 starts the self-calibration; it may do so
// only when the server has read the results. An answer it cannot read cancels instead.
TEST(AgentCommandSet, AnswerToResultsDecidesBetweenAfterStepsAndCancel) {
    struct Case {
        const char* answer;
        int started, cancelled;
        const char* finalized;
    } cases[] = {
        {"", 1, 0, "PreProcess(S,0)"},
        {R"(, "result": 1)", 1, 0, "PreProcess(S,0)"},
        {R"(, "omit": ["Result"])", 0, 1, "PreProcess(S,80000000)"},
        {R"(, "body": "")", 0, 1, "PreProcess(S,80000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        AgentRoot agent(SetBScript(
            R"({"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "1"})", c.answer));
        auto monitor = HealthyMonitor(UniqueSerial(), kModel);
        ON_CALL(*monitor, executePreProcess(_, _))
            .WillByDefault(DoAll(SetArgPointee<1>(0u), Return(0u)));
        EXPECT_CALL(*monitor, executeSelfCalibrationImmediately()).Times(c.started);
        EXPECT_CALL(*monitor, executeCancelProcess(_, _)).Times(c.cancelled);
        protocol_test::MonitorScope control(monitor);
        MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});
        auto events = std::make_shared<std::vector<std::string>>();

        agent.runAgent(1, events);

        EXPECT_EQ("5=0", Results(CommandSetBParam(agent)));
        EXPECT_THAT(*events, ::testing::Contains(std::string(c.finalized)));
        ::testing::Mock::VerifyAndClearExpectations(monitor.get());
    }
}

}  // namespace
}  // namespace agent_test
