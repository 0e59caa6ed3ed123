// The real fleetlinkd on a simulated single-index (G5) monitor against the stand-in server,
// where the world changes while a command set runs: the monitor starts its self-calibration
// between set A and set B, the monitor is unplugged (and plugged in again), the agent is told
// to stop in the middle of a long command list.

#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"
#include "tests/agent/ResultText.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

const char kSerial[] = "PG500001";
const unsigned kState = 0xFF030001;    // self-calibration state: 1 while a run goes on
const unsigned kTarget = 0xFF030026;   // self-calibration target of the selected mode
const int kCalibrationMode = 28 << 8;  // the target slot of calibration mode 28, index 0

// What the server sends for the simulated ZA124: standard mode 0, calibration mode 7.
std::string Configuration() {
    std::string hidden;
    for (int i = 1; i <= 6; ++i)
        hidden += R"(<ColorMode Type="Standard"><Index>)" + std::to_string(i) +
                  R"(</Index><Name>M</Name><Availability>0</Availability></ColorMode>)";
    return R"(<MonitorConfiguration Version="1"><ColorModeSettings Version="2" MinorVersion="0">)"
           R"(<ColorMode Type="Standard"><Index>0</Index><Name>Office</Name><Availability>1</Availability></ColorMode>)" +
           hidden +
           R"(<ColorMode Type="Calibration"><Index>7</Index><Name>Print</Name><Availability>1</Availability>)"
           R"(<Target Type="Huegate"><TargetSetting Version="3" MinorVersion="3">)"
           R"(<Brightness Type="Value"><Value>120</Value></Brightness>)"
           R"(<WhitePoint Type="Coordinate"><x>3127</x><y>3290</y></WhitePoint>)"
           R"(<Gamma><Red Type="Formula"><Formula>220</Formula></Red><Green Type="Formula"><Formula>220</Formula></Green>)"
           R"(<Blue Type="Formula"><Formula>220</Formula></Blue></Gamma></TargetSetting></Target></ColorMode>)"
           R"(</ColorModeSettings><SelfCalibrationSchedule Version="1"><Type Type="3"><IntervalHour>100</IntervalHour>)"
           R"(<Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>)"
           R"(<StandardModeCalibration>1</StandardModeCalibration><KeyLock>1</KeyLock></MonitorConfiguration>)";
}

// The same without the schedule, which the monitor's procedures write.
std::string ConfigurationWithoutSchedule() {
    std::string text = Configuration();
    const size_t from = text.find("<SelfCalibrationSchedule");
    const std::string end = "</SelfCalibrationSchedule>";
    text.erase(from, text.find(end) + end.size() - from);
    return text;
}

std::string Command(unsigned type, const std::string& id, bool configured = false,
                    const std::string& configuration = Configuration()) {
    return R"({"Command": ")" + std::to_string(type) + R"(", "RemoteIDCode": ")" + id + "\"" +
           (configured
                ? R"(, "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
                      JSONText(configuration) + "\""
                : "") +
           "}";
}

// The detail report is answered with set A (the status); the set A report, after the control
// text has been handed to the simulated monitor, with set B of the given records.
std::string ChangeBetweenSetAAndSetB(const AgentRoot& agent, const std::string& control,
                                     const std::string& setB) {
    return R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
         "reply_type": "CommandSetA", "commands": [)" +
           Command(4, "status") + R"(]},
        {"command": "ClientReport", "type": "CommandSetA", "times": 1,
         "control": {"file": ")" +
           SimulatedScene::ControlFile(agent) + R"(", "text": ")" + control + R"("},
         "reply_type": "CommandSetB", "commands": [)" +
           setB + "]}]}";
}

std::vector<hg::testing::RecordedRequest> Reports(AgentRoot& agent, const std::string& type) {
    std::vector<hg::testing::RecordedRequest> found;
    for (const auto& r : agent.server().requests())
        if (r.command == "ClientReport" && r.type == type)
            found.push_back(r);
    return found;
}

// What a run of the agent up to its set B report left on the simulated monitor (the target of
// calibration mode 28, the schedule, how often the monitor-side lock was written) and how the
// agent ended on SIGTERM.
struct SetBRun {
    bool reported = false;
    std::string target;
    std::string schedule;
    std::string locks;
    int status = 0;
    std::string log;
    std::vector<std::string> results;  // of the first set B report
};

SetBRun RunToSetBReport(AgentRoot& agent) {
    const unsigned kMutex = 0xFF030080, kSchedule = 0xFF030022;
    SceneControl control(agent);
    SetBRun run;
    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    if (pid <= 0)
        return run;
    run.reported =
        WaitFor([&] { return !Reports(agent, "CommandSetB").empty(); }, hg::testing::kHangLimit);
    run.target = control.slot(kSerial, kTarget, kCalibrationMode);
    run.schedule = control.get(kSerial, kSchedule);
    run.locks = control.ask(std::string("sets ") + kSerial + " " + std::to_string(kMutex));
    run.status = StopWith(pid, SIGTERM);
    run.log = ReadFile(agent.logFile());
    const std::vector<hg::testing::RecordedRequest> reports = Reports(agent, "CommandSetB");
    if (!reports.empty())
        run.results = ResultTexts(reports[0].param);
    return run;
}

// The server's script: the detail report is answered with set B of the given records.
std::string SetBRules(const std::string& records) {
    return R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
         "reply_type": "CommandSetB", "commands": [)" +
           records + "]}]}";
}

// The agent on a simulated ZA124 of its own, whose detail report the server answers with set B
// of the given records, run up to its set B report.
SetBRun RunSetB(const std::string& records) {
    AgentRoot agent(SetBRules(records));
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"extends": "proc-g5"})", "0.2");
    return RunToSetBReport(agent);
}

// A self-calibration that starts between set A and set B: every set B command that would change
// the monitor is refused with a failure result and a log line, and the monitor keeps its
// targets; the upload, which changes nothing, goes on.
TEST(FleetlinkdCommandSafety, NoCommandChangesAMonitorThatCalibratesItself) {
    AgentRoot agent("");
    agent.server().addRules(ChangeBetweenSetAAndSetB(
        agent, std::string("value ") + kSerial + " " + std::to_string(kState) + " 1",
        Command(5, "pre", true) + ", " + Command(6, "post", true) + ", " + Command(1, "cancel") +
            R"(, {"Command": "2", "RemoteIDCode": "asset", "AssetInfo": "<AssetInfo><Asset1>Desk</Asset1></AssetInfo>"}, )" +
            Command(3, "upload")));
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"extends": "proc-g5"})", "0.2");

    const SetBRun run = RunToSetBReport(agent);
    ASSERT_TRUE(run.reported) << ReadFile(agent.logFile());
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

    EXPECT_EQ((std::vector<std::string>{
                  "asset 0x40000001 OxError=2147483648", "upload 0x40000006 HGNetError=70030",
                  "pre 0x40000001 OxError=2147483648", "cancel 0x40000001 OxError=2147483648",
                  "post 0x40000001 OxError=2147483648"}),
              ResultTexts(Reports(agent, "CommandSetB")[0].param));
    const std::string log = ReadFile(agent.logFile());
    for (const char* tag : {"<AssetInfo>", "<PreProcess>", "<Cancel>", "<PostProcess>"})
        EXPECT_EQ(1, Count(log, std::string(tag) + " ZA124(PG500001) SelfCalibration is running: "
                                                   "the command is refused."))
            << tag;
    // The target and the schedule are as the monitor had them: nothing was prepared.
    EXPECT_EQ(std::string::npos, run.target.find_first_not_of("0 ")) << run.target;
    EXPECT_EQ(std::string::npos, run.schedule.find_first_not_of("0 ")) << run.schedule;
}

// A pre-process and a post-process whose configuration has no schedule, which the monitor's
// procedures write last: both are refused before the first monitor write, so the monitor keeps
// its mode names, targets and schedule and is never locked, and the server learns of a failure
// that changed nothing.
TEST(FleetlinkdCommandSafety, ACommandWithoutTheScheduleItsProcedureWritesChangesNothing) {
    const SetBRun run = RunSetB(Command(5, "pre", true, ConfigurationWithoutSchedule()) + ", " +
                                Command(6, "post", true, ConfigurationWithoutSchedule()));
    ASSERT_TRUE(run.reported) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

    EXPECT_EQ((std::vector<std::string>{"pre 0x40000001 OxError=2147483649",
                                        "post 0x40000001 OxError=2147483649"}),
              run.results);
    for (const char* tag : {"<PreProcess>", "<PostProcess>"})
        EXPECT_EQ(1, Count(run.log, std::string(tag) + " ZA124(PG500001) SelfCalibrationSchedule "
                                                       "is missing: the command is refused."))
            << tag;
    EXPECT_EQ("0", run.locks);
    EXPECT_EQ(std::string::npos, run.target.find_first_not_of("0 ")) << run.target;
    EXPECT_EQ(std::string::npos, run.schedule.find_first_not_of("0 ")) << run.schedule;
    EXPECT_EQ(0, Count(run.log, "Failed to execute"));
}

// The configuration with a weekly schedule (every week, on Wednesday, at 9:30), the kind whose
// own fields include the hour and the minute; `minute` stands where the minute goes.
std::string WeeklyConfiguration(const std::string& minute = "<Minute>30</Minute>") {
    std::string text = Configuration();
    const std::string every100Hours = R"(<Type Type="3"><IntervalHour>100</IntervalHour>)";
    text.replace(
        text.find(every100Hours), every100Hours.size(),
        R"(<Type Type="2"><IntervalWeek>1</IntervalWeek><Weekday>3</Weekday><Hour>9</Hour>)" +
            minute);
    return text;
}

// A number the server sends that is there but is not a whole number of its type would reach
// the monitor as 0, as an absent one does: each such command is refused before the first
// monitor write (the monitor is never locked, its target and schedule stay as they were), with
// one line naming the element. The same commands with the numbers written whole go through, and
// so does a schedule that leaves out a field of its kind, which the monitor keeps as 0.
TEST(FleetlinkdCommandSafety, ANumberThatCannotBeReadRefusesTheCommand) {
    const struct Case {
        const char* id;
        unsigned type;     // pre-process 5, post-process 6
        const char* from;  // in the weekly configuration, whose numbers are all whole
        const char* to;
        const char* element;
    } cases[] = {
        {"hour", 5, "<Hour>9</Hour>", "<Hour>9.0</Hour>", "SelfCalibrationSchedule Hour"},
        {"minute", 5, "<Minute>30</Minute>", "<Minute>30m</Minute>",
         "SelfCalibrationSchedule Minute"},
        {"index", 5, "<Index>7</Index>", "<Index>7x</Index>", "ColorMode Index"},
        {"brightness", 5, "<Value>120</Value>", "<Value>120.0</Value>",
         "ColorMode 7 TargetSetting Brightness Value"},
        {"keylock", 6, "<KeyLock>1</KeyLock>", "<KeyLock>1e0</KeyLock>", "KeyLock"},
    };
    std::string refused;
    std::vector<std::string> refusals;
    for (const Case& c : cases) {
        std::string configuration = WeeklyConfiguration();
        const size_t at = configuration.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        configuration.replace(at, std::string(c.from).size(), c.to);
        refused +=
            std::string(refused.empty() ? "" : ", ") + Command(c.type, c.id, true, configuration);
        refusals.push_back(std::string(c.id) + " 0x40000001 OxError=2147483649");
    }
    const SetBRun run = RunSetB(refused);
    ASSERT_TRUE(run.reported) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(refusals, run.results);
    for (const Case& c : cases)
        EXPECT_EQ(1, Count(run.log, std::string(c.type == 5 ? "<PreProcess>" : "<PostProcess>") +
                                        " ZA124(PG500001) " + c.element +
                                        " cannot be read as a number: the command is refused."))
            << c.id;
    EXPECT_EQ("0", run.locks);
    EXPECT_EQ(std::string::npos, run.target.find_first_not_of("0 ")) << run.target;
    EXPECT_EQ(std::string::npos, run.schedule.find_first_not_of("0 ")) << run.schedule;

    const SetBRun whole = RunSetB(Command(5, "pre", true, WeeklyConfiguration()) + ", " +
                                  Command(6, "post", true, WeeklyConfiguration()) + ", " +
                                  Command(6, "no-minute", true, WeeklyConfiguration("")));
    ASSERT_TRUE(whole.reported) << whole.log;
    EXPECT_EQ(
        (std::vector<std::string>{"pre 0x00000000", "post 0x00000000", "no-minute 0x00000000"}),
        whole.results)
        << whole.log;
    EXPECT_EQ(0, Count(whole.log, "cannot be read as a number"));
    // The last schedule stored: at power save (1), weekly (1), every week on day 3 at 9:00.
    EXPECT_EQ(0u, whole.schedule.rfind("01 01 01 00 03 09 00 ", 0)) << whole.schedule;
}

// A monitor unplugged between set A and set B is not reported as if it were there: no set B
// report with values it never gave; nor is it reported while it is away. Plugged in again, it
// is reported with its own values.
TEST(FleetlinkdCommandSafety, AMonitorUnpluggedDuringACommandSetIsNotReported) {
    AgentRoot agent("");
    agent.server().addRules(
        ChangeBetweenSetAAndSetB(agent, std::string("unplug ") + kSerial,
                                 Command(5, "pre", true) + ", " + Command(3, "upload")));
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"extends": "proc-g5"})", "0.2");
    SceneControl control(agent);

    // The agent searches the monitors itself on every round (no hot-plug notification).
    const pid_t pid = Start(agent, std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const auto pcReports = [&] { return Reports(agent, "PCInfo").size(); };
    const bool setBDone = WaitFor(
        [&] {
            return ReadFile(agent.logFile()).find("The monitor does not answer") !=
                   std::string::npos;
        },
        hg::testing::kHangLimit);
    const size_t afterSetB = pcReports();
    const bool roundsWent =
        WaitFor([&] { return pcReports() >= afterSetB + 2; }, hg::testing::kHangLimit);
    const auto monitorReports = [&] {
        std::vector<hg::testing::RecordedRequest> all = Reports(agent, "DetailMonitorInfo");
        for (const auto& r : Reports(agent, "SimpleMonitorInfo"))
            all.push_back(r);
        return all;
    };
    const size_t whileAway = monitorReports().size();
    EXPECT_EQ("ok", control.ask(std::string("plug ") + kSerial));
    const bool back =
        WaitFor([&] { return monitorReports().size() >= 2; }, hg::testing::kHangLimit);
    const int status = StopWith(pid, SIGTERM);
    const std::string log = ReadFile(agent.logFile());
    ASSERT_TRUE(setBDone && roundsWent && back) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_TRUE(Reports(agent, "CommandSetB").empty());
    EXPECT_THAT(log, ::testing::HasSubstr("<CommandSetBTask> ZA124(PG500001) The monitor does not "
                                          "answer: it is not reported."));
    EXPECT_EQ(1u, whileAway) << "only the report before the unplug";
    const std::string again = monitorReports()[1].param;
    EXPECT_EQ("12345", protocol_test::TextAt(again, "Monitor/CurrentUsageTime"));
    EXPECT_EQ("00123", protocol_test::TextAt(again, "Monitor/FirmwareVersion/System"));
}

// SIGTERM while a list of twenty post-processes runs: the post-process in progress finishes,
// no further command runs, the results of those that ran go out in one report (which the server
// takes, so nothing is cancelled), and the program ends (before the hang limit, which lies far
// beyond the time of the one command it finishes).
TEST(FleetlinkdCommandSafety, SigtermEndsALongCommandListAfterTheCommandInProgress) {
    std::string list;
    for (int i = 0; i < 20; ++i)
        list +=
            std::string(list.empty() ? "" : ", ") + Command(6, "post-" + std::to_string(i), true);
    AgentRoot agent(SetBRules(list));
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"extends": "proc-g5"})");

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const bool firstDone = WaitFor(
        [&] { return ReadFile(agent.logFile()).find("<PostProcess> ZA124") != std::string::npos; },
        std::chrono::seconds(120));
    int status = -1;
    const bool ended = StopBeforeHang(pid, SIGTERM, &status);
    const std::string log = ReadFile(agent.logFile());
    ASSERT_TRUE(firstDone) << log;
    ASSERT_TRUE(ended) << "hung: the program went on after SIGTERM\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const int ran = Count(log, "<PostProcess> ZA124(PG500001) Command");
    EXPECT_LE(ran, 2) << log;
    EXPECT_EQ(0, Count(log, "<Cancel>"));
    EXPECT_THAT(log, ::testing::HasSubstr("The agent exits: the remaining commands do not run."));
    const auto reports = Reports(agent, "CommandSetB");
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(static_cast<size_t>(ran), ResultTexts(reports[0].param).size());
    EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
}

// SIGTERM while a pre-process runs (it has written its first item and waits for a mode switch):
// the pre-process finishes and the post-process after it never runs. Its result goes out in one
// last report; where the server does not answer that report within its deadline, what the
// pre-process prepared is cancelled, and the post-process, which never ran, gets no cancel.
// The server holds back its answer for an hour and the agent's own time-outs are an hour too:
// only the last report's deadline lets the program end before the hang limit.
TEST(FleetlinkdCommandSafety, SigtermDuringAPreProcessReportsItOrCancelsIt) {
    const unsigned kAlertTime = 0x58;  // the pre-process's first write
    const struct Case {
        const char* name;
        const char* answer;  // the server's answer to the set B report
        bool delivered;
    } cases[] = {
        {"the server takes the report", "", true},
        {"the server does not answer the report", R"(, "delay": 3600)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(std::string(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
            {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
             "reply_type": "CommandSetB", "commands": [)") +
                        Command(5, "pre", true) + ", " + Command(6, "post", true) + R"(]},
            {"command": "ClientReport", "type": "CommandSetB")" +
                        c.answer + "}]}");
        std::filesystem::create_directories(agent.root() / "state");
        SimulatedScene scene(agent, R"({"extends": "proc-g5"})");
        SceneControl control(agent);

        const pid_t pid =
            Start(agent, HG_USBSIM_DIR,
                  {"-ConnectTimeout", "3600", "-SendTimeout", "3600", "-ReceiveTimeout", "3600"});
        ASSERT_GT(pid, 0);
        const std::string writes =
            std::string("sets ") + kSerial + " " + std::to_string(kAlertTime);
        const bool preparing =
            WaitFor([&] { return control.ask(writes) != "0"; }, std::chrono::seconds(120));
        int status = -1;
        const bool ended = StopBeforeHang(pid, SIGTERM, &status);
        const std::string log = ReadFile(agent.logFile());
        ASSERT_TRUE(preparing) << log;
        ASSERT_TRUE(ended) << "hung: the program waited on after SIGTERM\n" << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const auto reports = Reports(agent, "CommandSetB");
        ASSERT_EQ(1u, reports.size()) << log;
        EXPECT_EQ(std::vector<std::string>{"pre 0x00000000"}, ResultTexts(reports[0].param));
        EXPECT_EQ(1, Count(log, "<PreProcess> ZA124(PG500001) Command succeed."));
        EXPECT_EQ(0, Count(log, "<PostProcess>"));
        EXPECT_EQ(c.delivered ? 0 : 1, Count(log, "<Cancel> ZA124(PG500001) Command succeed."))
            << log;
        EXPECT_EQ(0, Count(log, "<Cancel> ZA124(PG500001) Command failed."));

        EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    }
}

}  // namespace
}  // namespace agent_test
