// Command sets run by the agent's loop in-process, on the scripted monitor double, against the
// stand-in server over TLS.
#include <cstdio>
#include <functional>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/ResultText.h"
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

// Calls the visitor with every result record of the set B report, in order.
void ForEachResult(const std::string& param,
                   const std::function<void(const Poco::XML::Element&)>& visit) {
    auto document = protocol_test::ParseXML(param);
    Poco::AutoPtr<Poco::XML::NodeList> records = document->getElementsByTagName("Record");
    for (unsigned long i = 0; i < records->length(); ++i)
        visit(*static_cast<const Poco::XML::Element*>(records->item(i)));
}

// "type=result" for every result record of the set B report, in order.
std::string Results(const std::string& param) {
    std::string text;
    if (param.empty())
        return text;
    ForEachResult(param, [&](const Poco::XML::Element& record) {
        text += (text.empty() ? "" : " ") + record.getChildElement("Command")->innerText() + "=" +
                record.getChildElement("CommandResult")->innerText();
    });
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
// only when the server has the results. An answer that names the report's command says so,
// whatever else it lacks; a failed exchange or an answer of another command cancels instead.
TEST(AgentCommandSet, AnswerToResultsDecidesBetweenAfterStepsAndCancel) {
    struct Case {
        const char* answer;
        int started, cancelled;
        const char* finalized;
    } cases[] = {
        {"", 1, 0, "PreProcess(S,0)"},
        {R"(, "result": 1)", 1, 0, "PreProcess(S,0)"},
        {R"(, "omit": ["Result"])", 1, 0, "PreProcess(S,0)"},
        {R"(, "omit": ["Updated"])", 1, 0, "PreProcess(S,0)"},
        {R"(, "body": "")", 0, 1, "PreProcess(S,80000000)"},
        {R"(, "drop": true)", 0, 1, "PreProcess(S,80000000)"},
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

using MockMonitor = NiceMock<protocol_test::MockMonitorControl>;
using Command = protocol_test::MockMonitorControl::Response;

// A failure of a monitor operation that the double answers with.
constexpr OxError kLockNotObtained = 0x80010009;
constexpr OxError kWriteFailed = 0x80000010;
constexpr OxError kReadFailed = 0x80000001;
constexpr OxError kNoProcedure = 0x80000007;

// The pre-process procedure of these tests: "pre-fail" fails, "pre-70001" succeeds with that
// out-code, any other succeeds without one.
OxError PreProcess(Command* command, unsigned int* outCode) {
    const std::string& id = command->remoteIDCode.value;
    if (id == "pre-fail")
        return kLockNotObtained;
    *outCode = id == "pre-70001" ? 70001u : 0u;
    return 0;
}

// Set B with failing commands among successful ones, on the monitor that was just reported: each
// result record carries the command result and Information items that its command gives, in
// the parsed order; records of types the agent does not carry out give none. The after step
// (the immediate self-calibration of a pre-process with ReflectTiming 1) runs only for results
// that say 0; the finalize step (the done-notifications) runs for every command.
TEST(AgentCommandSet, FailingCommandsReportTheirCodesAndOnlySuccessesGetAfterSteps) {
    const struct Case {
        const char* name;
        const char* records;  // as the server sends them
        std::function<void(MockMonitor&)> script;
        std::vector<std::string> results;
        int calibrationsStarted;
        std::vector<std::string> events;
    } cases[] = {
        {"a powered monitor whose pre-process, asset write and post-process fail",
         R"({"Command": "6", "RemoteIDCode": "post"},
            {"Command": "2", "RemoteIDCode": "asset",
             "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"},
            {"Command": "9", "RemoteIDCode": "unknown"},
            {"Command": "5", "RemoteIDCode": "pre-fail", "ReflectTiming": "1"},
            {"Command": "1", "RemoteIDCode": "cancel"},
            {"Command": "5", "RemoteIDCode": "pre-70001", "ReflectTiming": "1"})",
         [](MockMonitor& monitor) {
             ON_CALL(monitor, setCALDataString(::testing::HasSubstr("Desk 4")))
                 .WillByDefault(Return(kWriteFailed));
             ON_CALL(monitor, executeCancelProcess(_, _))
                 .WillByDefault(DoAll(SetArgPointee<1>(70004u), Return(0u)));
             ON_CALL(monitor, executePostProcess(_)).WillByDefault(Return(kNoProcedure));
         },
         {"asset 2 0x40000001 OxError=2147483664", "pre-fail 5 0x40000001 OxError=2147549193",
          "pre-70001 5 0x00000000 HGNetError=70001", "cancel 1 0x40000005 HGNetError=70004",
          "post 6 0x40000001 OxError=2147483655"},
         1,
         {"WillPreProcess(S)", "WillPreProcess(S)", "WillPostProcess(S)", "MonitorXML(S)",
          "Cancel(S)", "PreProcess(S,80010009)", "PreProcess(S,0)", "PostProcess(S,80000007)",
          "InitialProcess"}},
        {"a monitor switched off, its CAL data unreadable, after its report",
         R"({"Command": "6", "RemoteIDCode": "post"},
            {"Command": "1", "RemoteIDCode": "cancel"},
            {"RemoteIDCode": "no-type"},
            {"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "1"},
            {"Command": "2", "RemoteIDCode": "asset",
             "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"})",
         [](MockMonitor& monitor) {
             EXPECT_CALL(monitor, getPower(_))
                 .WillOnce(DoAll(SetArgPointee<0>(true), Return(0u)))
                 .WillRepeatedly(DoAll(SetArgPointee<0>(false), Return(0u)));
             EXPECT_CALL(monitor, getCALDataString(_))
                 .WillOnce(
                     DoAll(::testing::SetArgReferee<0>(std::string("<MonitorInfo/>")), Return(0u)))
                 .WillRepeatedly(Return(kReadFailed));
             ON_CALL(monitor, executeCancelProcess(_, _))
                 .WillByDefault(DoAll(SetArgPointee<1>(70002u), Return(0u)));
             ON_CALL(monitor, getCalibrationModeResult(_, _, _, _))
                 .WillByDefault(DoAll(SetArgPointee<3>(70005u), Return(0u)));
             ON_CALL(monitor, setCALDataString(_)).WillByDefault(Return(kWriteFailed));
         },
         {"asset 2 0x40000006 OxError=2147483649 HGNetError=70100 HGNetError=70030",
          "pre 5 0x00000000",
          "cancel 1 0x40000001 HGNetError=70002 OxError=2147483649 HGNetError=70100",
          // The post-process takes no empty record for the one it could not read: it stops
          // there, before the procedure.
          "post 6 0x40000001 OxError=2147483649 HGNetError=70100"},
         1,
         {"WillPreProcess(S)", "WillPostProcess(S)", "PreProcess(S,0)", "PostProcess(S,80000001)",
          "InitialProcess"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(SetBScript(c.records));
        auto monitor = HealthyMonitor(UniqueSerial(), kModel);
        ON_CALL(*monitor, executePreProcess(_, _)).WillByDefault(::testing::Invoke(PreProcess));
        c.script(*monitor);
        EXPECT_CALL(*monitor, executeSelfCalibrationImmediately()).Times(c.calibrationsStarted);
        protocol_test::MonitorScope control(monitor);
        MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});
        auto events = std::make_shared<std::vector<std::string>>();

        agent.runAgent(1, events);

        EXPECT_EQ(
            (std::vector<std::string>{"RegisterPC", "PCInfo", "DetailMonitorInfo", "CommandSetB"}),
            agent.requestKinds());
        EXPECT_EQ(c.results, ResultTexts(CommandSetBParam(agent), true));
        EXPECT_EQ(c.events, *events);
        ::testing::Mock::VerifyAndClearExpectations(monitor.get());
    }
}

// The lines of the run's log at the given level ("Warning", "Error") whose text holds the
// part, without the level, this process's serial written "S".
std::vector<std::string> LogLines(const AgentRoot& agent, const std::string& level,
                                  const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream log(ReadFile(agent.logFile()));
    const std::string marker = "[" + level + "]\t";
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos || line.find(part) == std::string::npos)
            continue;
        std::string text = line.substr(at + marker.size());
        for (size_t s = text.find(UniqueSerial()); s != std::string::npos;
             s = text.find(UniqueSerial()))
            text.replace(s, UniqueSerial().size(), "S");
        lines.push_back(text);
    }
    return lines;
}

// Every record that a command set does not carry out leaves one warning that names it and the
// reason; nothing of it reaches the monitor or the report.
TEST(AgentCommandSet, DroppedRecordsAreLoggedWithTheirReason) {
    const struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> warnings;
        const char* setB;  // the results of the set B report ("" when none is sent)
    } cases[] = {
        {"set B",
         SetBScript(R"({"RemoteIDCode": "no-type"}, {"Command": "", "RemoteIDCode": "empty"},
             {"Command": "9", "RemoteIDCode": "unknown"},
             {"Command": "4", "RemoteIDCode": "status"},
             {"Command": "2", "RemoteIDCode": "no-asset"},
             {"Command": "2", "RemoteIDCode": "asset",
              "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"})"),
         {"<CommandSetBTask> ZA132(S) The command \"no-type\" is dropped: the record names no "
          "command type.",
          "<CommandSetBTask> ZA132(S) The command \"empty\" is dropped: the record names no "
          "command type.",
          "<CommandSetBTask> ZA132(S) The command \"unknown\" is dropped: unknown command type 9.",
          "<CommandSetBTask> ZA132(S) The command \"status\" is dropped: command type 4 is not "
          "one of CommandSetB.",
          "<CommandSetBTask> ZA132(S) The command \"no-asset\" is dropped: it carries no "
          "AssetInfo."},
         "2=0"},
        {"set B for a monitor not attached",
         SetBScript(R"({"Command": "1", "RemoteIDCode": "cancel"})", "", "87654321"),
         {"<CommandSetBTask> ZA132(S) The command \"cancel\" is dropped: it names another "
          "monitor, ZA132(87654321)."},
         ""},
        {"set A",
         R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
            {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
             "reply_type": "CommandSetA", "commands": [
                 {"Command": "2", "RemoteIDCode": "asset",
                  "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"},
                 {"Command": "x", "RemoteIDCode": "garbled"}]}]})",
         {"<CommandSetATask> ZA132(S) The command \"garbled\" is dropped: the record names no "
          "command type.",
          "<CommandSetATask> ZA132(S) The command \"asset\" is dropped: command type 2 is not "
          "one of CommandSetA."},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(c.script);
        auto monitor = HealthyMonitor(UniqueSerial(), kModel);
        EXPECT_CALL(*monitor, executeCancelProcess(_, _)).Times(0);
        protocol_test::MonitorScope control(monitor);
        MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});

        agent.runAgent(1);

        EXPECT_EQ(c.warnings, LogLines(agent, "Warning", "is dropped"));
        EXPECT_EQ(c.setB, Results(CommandSetBParam(agent)));
        ::testing::Mock::VerifyAndClearExpectations(monitor.get());
    }
}

// Each set B command that would change the monitor first reads whether a self-calibration runs;
// while one runs (here it starts after the monitor's report), or when that cannot be read, the
// command is refused with a failure result and nothing is written. The upload changes nothing
// and goes on.
TEST(AgentCommandSet, CommandsThatChangeTheMonitorWaitForNoSelfCalibration) {
    const struct Case {
        const char* name;
        std::function<void(MockMonitor&)> status;  // after the monitor's turn has begun
        std::vector<std::string> results;
        std::vector<std::string> lines;
    } cases[] = {
        {"running",
         [](MockMonitor& monitor) {
             EXPECT_CALL(monitor, getSelfCalibrationStatus(::testing::An<bool*>()))
                 .WillOnce(DoAll(SetArgPointee<0>(false), Return(0u)))
                 .WillRepeatedly(DoAll(SetArgPointee<0>(true), Return(0u)));
         },
         {"asset 2 0x40000001 OxError=2147483648", "upload 3 0x00000000",
          "pre 5 0x40000001 OxError=2147483648", "cancel 1 0x40000001 OxError=2147483648",
          "post 6 0x40000001 OxError=2147483648"},
         {"<AssetInfo> ZA132(S) SelfCalibration is running: the command is refused.",
          "<PreProcess> ZA132(S) SelfCalibration is running: the command is refused.",
          "<Cancel> ZA132(S) SelfCalibration is running: the command is refused.",
          "<PostProcess> ZA132(S) SelfCalibration is running: the command is refused."}},
        {"not readable",
         [](MockMonitor& monitor) {
             EXPECT_CALL(monitor, getSelfCalibrationStatus(::testing::An<bool*>()))
                 .WillOnce(DoAll(SetArgPointee<0>(false), Return(0u)))
                 .WillRepeatedly(Return(kReadFailed));
         },
         {"asset 2 0x40000001 OxError=2147483649", "upload 3 0x00000000",
          "pre 5 0x40000001 OxError=2147483649", "cancel 1 0x40000001 OxError=2147483649",
          "post 6 0x40000001 OxError=2147483649"},
         {"<AssetInfo> ZA132(S) Command failed.", "<PreProcess> ZA132(S) Command failed.",
          "<Cancel> ZA132(S) Command failed.", "<PostProcess> ZA132(S) Command failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(SetBScript(R"({"Command": "6", "RemoteIDCode": "post"},
            {"Command": "1", "RemoteIDCode": "cancel"},
            {"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "1"},
            {"Command": "3", "RemoteIDCode": "upload"},
            {"Command": "2", "RemoteIDCode": "asset",
             "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"})"));
        auto monitor = HealthyMonitor(UniqueSerial(), kModel);
        c.status(*monitor);
        EXPECT_CALL(*monitor, lockSelfCalibration()).Times(0);
        EXPECT_CALL(*monitor, executePreProcess(_, _)).Times(0);
        EXPECT_CALL(*monitor, executePostProcess(_)).Times(0);
        EXPECT_CALL(*monitor, executeCancelProcess(_, _)).Times(0);
        EXPECT_CALL(*monitor, setCALDataString(_)).Times(0);
        EXPECT_CALL(*monitor, executeSelfCalibrationImmediately()).Times(0);
        protocol_test::MonitorScope control(monitor);
        MonitorListScope list({hg::fleetlink::device::monitor_t{UniqueSerial(), kModel}});

        agent.runAgent(1);

        EXPECT_EQ(c.results, ResultTexts(CommandSetBParam(agent), true));
        std::vector<std::string> lines = LogLines(agent, "Warning", "SelfCalibration is running");
        for (const std::string& line : LogLines(agent, "Error", "Command failed."))
            lines.push_back(line);
        EXPECT_EQ(c.lines, lines);
        ::testing::Mock::VerifyAndClearExpectations(monitor.get());
    }
}

}  // namespace
}  // namespace agent_test
