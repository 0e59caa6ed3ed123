// The pre-process and post-process commands over the real control objects of every monitor
// kind, the real monitor control library and simulated monitors: parameters a procedure could
// not carry out are refused before the first monitor write, and the post-process of a CSFlat
// monitor stores (or refuses to store) its record whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "SimulatedMonitors.h"
#include "device/CalDataJournal.h"
#include "tests/agent/SmallFileSystem.h"
#include "api/CancelCommand.h"
#include "api/PostProcessCommand.h"
#include "api/PreProcessCommand.h"
#include "api/ResponseBase.h"
#include "task/Sleeper.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"

namespace monitordata_test {
namespace {

namespace api = hg::fleetlink::api;
namespace device = hg::fleetlink::device;
using Response = hg::fleetlink::data::RemoteCommand::Response;

// The code in the OxError item of a command refused for its parameters. The item holds it in
// decimal, so the tests look for 2147483649; refusals for other causes below carry 2147483648 or
// 2147483662.
constexpr OxError kRefused = 0x80000001u;
constexpr oxsim::ItemCode kFileSelect = 0xff0200c2;
constexpr oxsim::ItemCode kFileRead = 0xff0200fd;
// A failing Get of this item is what keeps an unfinished store from being put back in the last
// test.
constexpr oxsim::ItemCode kFilePage = 0xff0200c4;

// The index is taken as it is given, without a range check, so that a test can ask for a mode such
// as 99 that the monitor does not have.
hg::ColorModeSettingsObject Mode(unsigned int index, const std::string& name) {
    hg::ColorModeSettingsObject mode;
    mode.type = std::string("Standard");
    mode.index = index;
    mode.name = name;
    mode.availability = 1u;
    return mode;
}

// A configuration every monitor kind here can carry out: its first colour mode, a schedule of
// every 100 hours, the keys locked.
hg::MonitorConfiguration UsableConfiguration() {
    hg::MonitorConfiguration configuration;
    hg::ColorModeSettings settings;
    settings.version = 3;
    settings.minorVersion = 1;
    settings.items.value.push_back(Mode(0, "First"));
    settings.items.isSet = true;
    configuration.colorModeSettings = settings;
    // Schedule() overwrites the type and the interval of this object, and Configured() spells out
    // the same configuration as XML text. A value changed here has to be changed there too, or the
    // two ways of building a case start from different configurations.
    hg::SelfCalibrationSchedule schedule;
    schedule.type = 3u;
    schedule.intervalHour = 100u;
    schedule.timing = std::string("PowerSave");
    configuration.selfCalibrationSchedule = schedule;
    configuration.standardModeCalibration = 1u;
    configuration.keyLock = 1u;
    return configuration;
}

// Monitors driven by the control object that the agent makes for their kind.
class ProcessCommands : public SimulatedMonitors {
protected:
    void SetUp() override {
        SimulatedMonitors::SetUp();
        // Set after the base class has set itself up, so that no factory of a test's own stands
        // between the commands and the control objects under test.
        device::MonitorControl::SetFactory(nullptr);
        // The waits inside the procedures return at once. The sleeper is shared by the whole
        // process, which is why TearDown has to take it out again.
        hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {});
        // The profiles of the colour modes are not what these tests look at.
        hg::fleetlink::config::DetailConfig::Inst()->EnableProfileCreation = false;
    }
    void TearDown() override {
        hg::fleetlink::task::SetSleeper(nullptr);
        SimulatedMonitors::TearDown();
    }
    // Makes the given model the one monitor on the bus. The library is released before the former
    // monitor is unplugged, and the search must then find exactly one. The ASSERT leaves only this
    // helper, not the test that called it.
    void use(const char* model) {
        OxCtrlRelease();
        if (monitor != nullptr)
            monitor->unplug();
        monitor = &bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        // The search itself talks to the monitor; clearing here keeps that traffic out of what
        // writes() reports.
        monitor->clearTranscript();
    }

    // What a command reported: its result code, and its information items as "type=value" text in
    // their order, such as "OxError=2147483649".
    struct Outcome {
        uint32_t commandResult = 0;
        std::vector<std::string> items;
    };
    // Runs a cancel (type 1), pre-process (type 5) or post-process (type 6) whose record the
    // edit shapes.
    Outcome run(unsigned int type, const std::function<void(Response&)>& edit) {
        // The command is given bare pointers to the reply and to the record inside it. The reply
        // is declared before the command and is therefore destroyed after it.
        auto reply = std::make_unique<api::ClientReportResponse>();
        reply->parseXMLString(
            "<?xml version=\"1.0\"?><Report Version=\"1\" Type=\"CommandSetB\"><Command>"
            "ClientReport</Command><Result>0</Result><Updated>2026-05-06 13:45:00</Updated>"
            "<Value><RemoteCommand><MonitorSerial>" +
            monitor->serial() + "</MonitorSerial><MonitorProduct>" + monitor->product() +
            "</MonitorProduct><Record><Command>" + std::to_string(type) +
            "</Command><RemoteIDCode>R</RemoteIDCode></Record></RemoteCommand></Value></Report>");
        Response& record = *reply->remoteCommand.commands.at(0);
        record.forceExecutionDate = Poco::DateTime(2026, 7, 8, 9, 10);
        // The usable configuration goes in before the edit, so an edit only has to state what
        // differs from it, and an empty edit leaves a command that can be carried out.
        record.monitorConfiguration = UsableConfiguration();
        edit(record);
        std::unique_ptr<api::ClientReportCommand> command;
        // Any type other than 1 and 5 ends up as a post-process, so a new command type needs a
        // branch of its own here.
        if (type == 1)
            command = std::make_unique<api::CancelCommand>(reply.get(), &record);
        else if (type == 5)
            command = std::make_unique<api::PreProcessCommand>(reply.get(), &record);
        else
            command = std::make_unique<api::PostProcessCommand>(reply.get(), &record);
        // Execution counts as done for a refused command too: the refusal shows in commandResult
        // and in the items, not in this return value.
        EXPECT_TRUE(command->execute());
        auto result = command->takeResult();
        Outcome outcome;
        outcome.commandResult = result->commandResult.value;
        for (const auto& item : result->information)
            outcome.items.push_back(item.type + "=" + item.value);
        return outcome;
    }
    // Mode indexes start at 0, so the count is also the first index past the last mode: with 10
    // modes, 9 is the last one and 10 must be refused.
    unsigned int modeCount() const {
        return device::MonitorControl::GetMonitorControl(monitor->serial(), monitor->product())
            ->getColorModeCount();
    }
    // The items the simulated monitor was written since the transcript was cleared, in order;
    // the file store's select item and its atomic read only position a read.
    std::vector<oxsim::ItemCode> writes() const {
        // Order and repeats are kept, so a caller can compare the number of writes of one item
        // with the number of all writes. Lines of a direction other than 'S' are left out.
        std::vector<oxsim::ItemCode> codes;
        for (const oxsim::TranscriptLine& line : monitor->transcript())
            if (line.direction == 'S' && line.code != kFileSelect && line.code != kFileRead)
                codes.push_back(line.code);
        return codes;
    }
    bool anyWrite() const { return !writes().empty(); }

    // The monitor that use() loaded last. It is null until then, so use() has to come before
    // run(), modeCount() and writes(). The bus hands it out by reference, and the fixture does not
    // delete it.
    oxsim::Monitor* monitor = nullptr;
};

// The record's configuration as the reply's parser reads it from the XML text: the usable one
// with the first text replaced by the second (and the third by the fourth).
std::function<void(Response&)> Configured(const std::string& from, const std::string& to,
                                          const std::string& from2 = {},
                                          const std::string& to2 = {}) {
    // The texts are captured by value because the function is kept in a table of cases and runs
    // long after the arguments are gone.
    return [=](Response& r) {
        std::string xml =
            "<MonitorConfiguration Version=\"2\"><ColorModeSettings Version=\"3\" "
            "MinorVersion=\"1\"><ColorMode Type=\"Standard\"><Index>0</Index><Name>First</Name>"
            "<Availability>1</Availability></ColorMode></ColorModeSettings>"
            "<SelfCalibrationSchedule Version=\"1\"><Type Type=\"3\"><IntervalHour>100"
            "</IntervalHour><Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>"
            "<StandardModeCalibration>1</StandardModeCalibration><KeyLock>1</KeyLock>"
            "</MonitorConfiguration>";
        // A text that no longer occurs fails the test here; without this check a case could run
        // with the configuration unchanged. Only the first occurrence is replaced.
        const size_t at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
        // The second text is searched from the end, so a pair of replacements can wrap the
        // content: an opening tag added near the start and a closing tag added at the very end
        // make one MonitorConfiguration inside another. The text must occur, since replace throws
        // at a position of npos.
        if (!from2.empty())
            xml.replace(xml.rfind(from2), from2.size(), to2);
        api::ClientReportResponse reply;
        reply.parseXMLString(
            "<Report Version=\"1\" Type=\"CommandSetB\"><Command>ClientReport</Command><Result>0"
            "</Result><Updated>2026-05-06 13:45:00</Updated><Value><RemoteCommand><Record>"
            "<Command>5</Command>" + xml + "</Record></RemoteCommand></Value></Report>");
        ASSERT_EQ(reply.remoteCommand.commands.size(), 1u);
        const Response& parsed = *reply.remoteCommand.commands[0];
        // The parser has to deliver a configuration even when a number in it is unreadable or an
        // element is doubled. Otherwise the case would meet the rule for a missing configuration
        // and not its own.
        ASSERT_TRUE(parsed.monitorConfiguration.isSet);
        // Both parts are copied from the same parse into the record that run() made, because the
        // reply they come from ends with this call.
        r.monitorConfiguration = parsed.monitorConfiguration;
        r.configurationShape = parsed.configurationShape;
    };
}

// Changes the two numbers in place and leaves the timing alone. It counts on UsableConfiguration
// having set the schedule already, as it writes through value and touches no isSet flag.
std::function<void(Response&)> Schedule(uint32_t type, uint32_t intervalHour) {
    return [=](Response& r) {
        auto& schedule = r.monitorConfiguration.value.selfCalibrationSchedule.value;
        schedule.type = type;
        schedule.intervalHour = intervalHour;
    };
}

// Every rule, on every monitor kind it applies to: the command fails with the refusal's code,
// one warning names the field, and the monitor sees no write at all.
TEST_F(ProcessCommands, ParametersAProcedureCannotCarryOutAreRefusedBeforeAnyWrite) {
    // The kinds are single bits, so that the refusedOn of a case can name several of them in one
    // number and be tested with one AND.
    enum Kinds { G5 = 1, G5Plus = 2, Flat = 4, V5 = 8, Correction = 16, FlatCorrection = 32, CS = 64 };
    const struct Model {
        const char* name;
        int kind;
    } models[] = {{"proc-g5", G5},     {"proc-g5plus", G5Plus},
                  {"proc-g5plusflat", Flat}, {"proc-selfv5", V5},
                  {"proc-selfcorr", Correction}, {"proc-selfcorr-flat", FlatCorrection},
                  {"cal-csflat", CS}};
    // 127 is the sum of all seven bits. Without CS it is 63, for the rules on a schedule's
    // presence, kind and interval, and firstScheduleForm is 1 + 2 + 16 + 32 = 51, which leaves out
    // Flat and V5 for schedule kind 31.
    const int all = 127, withSchedule = all & ~CS, firstScheduleForm = G5 | G5Plus | Correction |
                                                                       FlatCorrection;
    const struct Case {
        const char* name;
        unsigned int type;
        std::function<void(Response&)> edit;
        const char* field;  // "{modes}" stands for the monitor's colour-mode count
        int refusedOn;
    } cases[] = {
        {"pre-process without a configuration", 5,
         [](Response& r) { r.monitorConfiguration = hg::property<hg::MonitorConfiguration>(); },
         "MonitorConfiguration is missing", all},
        {"post-process without a configuration", 6,
         [](Response& r) { r.monitorConfiguration = hg::property<hg::MonitorConfiguration>(); },
         "MonitorConfiguration is missing", all},
        {"pre-process of colour mode 99", 5,
         [](Response& r) {
             // The bad mode is appended behind the valid mode 0, so the check has to look past the
             // first entry to find it.
             r.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
                 Mode(99, "Far"));
         },
         "ColorMode Index 99 is not a colour mode of this monitor", all},
        {"post-process of colour mode 99", 6,
         [](Response& r) {
             r.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
                 Mode(99, "Far"));
         },
         "ColorMode Index 99 is not a colour mode of this monitor", all},
        {"schedule kind 99", 5, Schedule(99, 100),
         "SelfCalibrationSchedule Type 99 is not a schedule kind of this monitor", withSchedule},
        {"every 4294967295 hours", 5, Schedule(3, 4294967295u),
         "SelfCalibrationSchedule IntervalHour 4294967295 is above 65535", withSchedule},
        {"schedule kind 31 on the first record form", 5, Schedule(31, 200),
         "SelfCalibrationSchedule Type 31 is not a schedule kind of this monitor",
         firstScheduleForm},
        {"key lock 99", 6, [](Response& r) { r.monitorConfiguration.value.keyLock = 99u; },
         "KeyLock 99 is not a key-lock state (0, 1 or 2)", all},
        {"key lock 3", 6, [](Response& r) { r.monitorConfiguration.value.keyLock = 3u; },
         "KeyLock 3 is not a key-lock state (0, 1 or 2)", all},
        {"pre-process of the colour mode one past the last", 5,
         [this](Response& r) {
             // The count is asked for when the edit runs, not when the table is built: at that
             // point no monitor is loaded yet, and each model may have a different number of
             // modes.
             r.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
                 Mode(modeCount(), "Past"));
         },
         "ColorMode Index {modes} is not a colour mode of this monitor", all},
        {"post-process of the colour mode one past the last", 6,
         [this](Response& r) {
             r.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
                 Mode(modeCount(), "Past"));
         },
         "ColorMode Index {modes} is not a colour mode of this monitor", all},
        {"pre-process without a schedule", 5,
         Configured("<SelfCalibrationSchedule Version=\"1\"><Type Type=\"3\"><IntervalHour>100"
                    "</IntervalHour><Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>",
                    ""),
         "SelfCalibrationSchedule is missing", withSchedule},
        {"post-process without a schedule", 6,
         Configured("<SelfCalibrationSchedule Version=\"1\"><Type Type=\"3\"><IntervalHour>100"
                    "</IntervalHour><Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>",
                    ""),
         "SelfCalibrationSchedule is missing", withSchedule},
        {"pre-process of a schedule without Type", 5, Configured("<Type Type=\"3\">", "<Type>"),
         "SelfCalibrationSchedule Type is missing", withSchedule},
        {"post-process of a schedule without Type", 6, Configured("<Type Type=\"3\">", "<Type>"),
         "SelfCalibrationSchedule Type is missing", withSchedule},
        {"post-process of a schedule of an empty Type", 6,
         Configured("<Type Type=\"3\">", "<Type Type=\"\">"),
         "SelfCalibrationSchedule Type is missing", withSchedule},
        // A number that is there but is not a whole number of its type is not taken for an
        // absent one (which would reach the monitor as 0), on every monitor kind, whether or
        // not its procedure uses the number: an element, an attribute, a piece of a list, the
        // value of a group that has one flag for its fields.
        {"pre-process of a colour mode whose Index is 0x", 5,
         Configured("<Index>0</Index>", "<Index>0x</Index>"),
         "ColorMode Index cannot be read as a number", all},
        {"post-process of a colour mode whose Index is 0 1", 6,
         Configured("<Index>0</Index>", "<Index>0 1</Index>"),
         "ColorMode Index cannot be read as a number", all},
        {"post-process of a schedule of Type 3abc", 6,
         Configured("<Type Type=\"3\">", "<Type Type=\"3abc\">"),
         "SelfCalibrationSchedule Type cannot be read as a number", all},
        {"post-process of a schedule at hour 9.0", 6,
         Configured("<Timing>", "<Hour>9.0</Hour><Timing>"),
         "SelfCalibrationSchedule Hour cannot be read as a number", all},
        {"post-process of key lock 1e0", 6,
         Configured("<KeyLock>1</KeyLock>", "<KeyLock>1e0</KeyLock>"),
         "KeyLock cannot be read as a number", all},
        {"pre-process of a standard mode of brightness 120.0", 5,
         Configured("</Availability>", "</Availability><ParameterSetting><Brightness Type=\"Candela"
                                       "\"><Value>120.0</Value></Brightness></ParameterSetting>"),
         "ColorMode 0 ParameterSetting Brightness Value cannot be read as a number", all},
        {"post-process of a target of brightness 120.0", 6,
         Configured("</Availability>", "</Availability><Target Type=\"Huegate\"><TargetSetting>"
                                       "<Brightness Type=\"Value\"><Value>120.0</Value>"
                                       "</Brightness></TargetSetting></Target>"),
         "ColorMode 0 TargetSetting Brightness Value cannot be read as a number", all},
        {"pre-process of a target white point y of 3290.5", 5,
         Configured("</Availability>", "</Availability><Target Type=\"Huegate\"><TargetSetting>"
                                       "<WhitePoint Type=\"Coordinate\"><x>3127</x><y>3290.5</y>"
                                       "</WhitePoint></TargetSetting></Target>"),
         "ColorMode 0 TargetSetting WhitePoint Temperature, x or y cannot be read as a number",
         all},
        {"post-process of a target tone curve with a piece -1", 6,
         Configured("</Availability>", "</Availability><Target Type=\"Huegate\"><TargetSetting>"
                                       "<Gamma><Red Type=\"Lut\"><Lut>0|-1|65535</Lut></Red>"
                                       "</Gamma></TargetSetting></Target>"),
         "ColorMode 0 TargetSetting Gamma Formula, Lut, Lut24 or HLGSystemGamma cannot be read "
         "as a number",
         all},
        {"pre-process of a nested configuration", 5,
         Configured("<ColorModeSettings", "<MonitorConfiguration><ColorModeSettings",
                    "</MonitorConfiguration>", "</MonitorConfiguration></MonitorConfiguration>"),
         "MonitorConfiguration holds a MonitorConfiguration", all},
        {"post-process of a nested configuration", 6,
         Configured("<ColorModeSettings", "<MonitorConfiguration><ColorModeSettings",
                    "</MonitorConfiguration>", "</MonitorConfiguration></MonitorConfiguration>"),
         "MonitorConfiguration holds a MonitorConfiguration", all},
        {"post-process of two key locks", 6,
         Configured("<KeyLock>1</KeyLock>", "<KeyLock>1</KeyLock><KeyLock>0</KeyLock>"),
         "MonitorConfiguration holds KeyLock 2 times", all},
        {"post-process of a colour mode with two names", 6,
         Configured("<Name>First</Name>", "<Name>First</Name><Name>Second</Name>"),
         "ColorMode holds Name 2 times", all},
        {"pre-process of colour mode 0 twice", 5,
         Configured("</ColorModeSettings>",
                    "<ColorMode Type=\"Standard\"><Index>0</Index><Name>Again</Name>"
                    "<Availability>1</Availability></ColorMode></ColorModeSettings>"),
         "ColorMode Index 0 appears more than once", all},
        {"post-process of colour mode 0 twice", 6,
         Configured("</ColorModeSettings>",
                    "<ColorMode Type=\"Standard\"><Index>0</Index><Name>Again</Name>"
                    "<Availability>1</Availability></ColorMode></ColorModeSettings>"),
         "ColorMode Index 0 appears more than once", all},
    };
    // Each model is loaded once and goes through all the cases in turn. As a refused command
    // writes nothing, one case does not disturb the next.
    for (const Model& model : models) {
        use(model.name);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(model.name) + ": " + c.name);
            std::string field = c.field;
            // Filled in for the model in use, with the same count that the edit takes for its
            // index. The 7 is the length of the placeholder.
            const size_t modes = field.find("{modes}");
            if (modes != std::string::npos)
                field.replace(modes, 7, std::to_string(modeCount()));
            // A capture of its own for each case, so that the count below sees only the lines of
            // this one command.
            fleetlink_test::LogCapture log;
            monitor->clearTranscript();
            const Outcome outcome = run(c.type, c.edit);
            const std::string text = log.text();
            size_t lines = 0;
            // Counts the occurrences of the message, moving on by one character after each hit. A
            // rule that is reported twice, for instance by two layers, gives 2 and fails.
            for (size_t at = text.find(field); at != std::string::npos;
                 at = text.find(field, at + 1))
                ++lines;
            // On a kind that the rule does not apply to, only the absence of its message is
            // checked. Schedule kind 99 on the CSFlat model, for example, gives 63 & 64 = 0, and
            // whether that command succeeds is left open.
            if ((c.refusedOn & model.kind) == 0) {
                EXPECT_EQ(lines, 0u) << text;
                continue;
            }
            EXPECT_EQ(outcome.commandResult, 0x40000001u);
            ASSERT_FALSE(outcome.items.empty());
            EXPECT_EQ(outcome.items[0], "OxError=" + std::to_string(kRefused));
            EXPECT_EQ(lines, 1u) << text;
            // The message was found exactly once, so finding it here within the full line proves
            // that its one occurrence is the warning, with the tag of the right command and the
            // right monitor.
            EXPECT_NE(text.find("[Warning]\t<" + std::string(c.type == 5 ? "Pre" : "Post") +
                                "Process> " + monitor->product() + "(" + monitor->serial() +
                                ") " + field),
                      std::string::npos)
                << text;
            // Even taking the monitor-side lock would count as a write here, so the parameters
            // have to be judged before the lock is taken.
            EXPECT_FALSE(anyWrite()) << monitor->transcriptText();
        }
    }
}

// A self-calibration that the monitor starts once the command holds the monitor-side lock
// (after the command set found none running) is not overwritten: each changing command of each
// self-calibrating kind is refused, and nothing but the lock and its release reaches the
// monitor.
TEST_F(ProcessCommands, ASelfCalibrationStartingAtTheLockIsNotOverwritten) {
    // kState is 1 while a self-calibration runs and 0 while none does. kMutex is the item written
    // to take the lock and to release it.
    constexpr oxsim::ItemCode kState = 0xFF030001, kMutex = 0xFF030080;
    for (const char* model : {"proc-g5", "proc-g5plus", "proc-g5plusflat", "proc-selfv5"}) {
        use(model);
        for (const unsigned int type : {1u, 5u, 6u}) {
            SCOPED_TRACE(std::string(model) + ", command " + std::to_string(type));
            // The pass before left the state at 1. Without this reset the command would find the
            // self-calibration before it gets to the lock, and the moment under test would not be
            // reached.
            monitor->setValue(kState, 0);
            oxsim::Monitor* m = monitor;
            // The hook sets the state right after the lock item is written, which puts the start
            // of the self-calibration between the first check of the command and its first real
            // change.
            monitor->afterSet(kMutex, [m] { m->setValue(kState, 1); });
            monitor->clearTranscript();
            fleetlink_test::LogCapture log;
            const Outcome outcome = run(type, [](Response&) {});
            // Taken out before the first ASSERT, which could otherwise leave the test with the
            // hook still in place.
            monitor->afterSet(kMutex, nullptr);

            EXPECT_EQ(outcome.commandResult, 0x40000001u);
            ASSERT_FALSE(outcome.items.empty());
            // This is 0x80000000, one below kRefused: the command is refused for the state of the
            // monitor and not for its parameters.
            EXPECT_EQ(outcome.items[0], "OxError=2147483648");
            EXPECT_NE(log.text().find(") SelfCalibration is running: the command is refused."),
                      std::string::npos)
                << log.text();
            const std::vector<oxsim::ItemCode> written = writes();
            // Shows that the command got as far as the lock. With no writes at all the comparison
            // below would hold as 0 == 0 and prove nothing.
            EXPECT_FALSE(written.empty());
            EXPECT_EQ(std::count(written.begin(), written.end(), kMutex), written.size());
        }
    }
}

// The post-process of a CSFlat monitor with four colour modes, on its first use and over the
// ten-mode record it stored before: the new record is stored whole, four mode records read
// back as four.
TEST_F(ProcessCommands, ACsFlatPostProcessOfFourModesOverTenStoresFour) {
    use("cal-csflat");
    auto control = device::MonitorControl::GetMonitorControl(monitor->serial(), monitor->product());
    ASSERT_EQ(control->monitorType(), "CSFlat");
    // Replaces the one mode of the usable configuration with New0 to New3, at the indexes 0 to 3.
    const auto fourModes = [](Response& r) {
        auto& modes = r.monitorConfiguration.value.colorModeSettings.value.items.value;
        modes.clear();
        for (unsigned int i = 0; i < 4; ++i)
            modes.push_back(Mode(i, "New" + std::to_string(i)));
    };
    // Reads the record back through the control object and the data model's parser, so it sees
    // what a later reader would get. It uses EXPECT because an ASSERT cannot stand in a function
    // that returns a value.
    const auto storedModes = [&] {
        std::string text;
        EXPECT_EQ(control->getCALDataString(text), 0u);
        hg::MonitorInfo back;
        EXPECT_TRUE(back.parseXMLString(text)) << text;
        std::vector<std::string> names;
        for (const auto& mode : back.monitorConfiguration.value.colorModeSettings.value.items.value)
            names.push_back(mode.name.value);
        return names;
    };
    const std::vector<std::string> newNames{"New0", "New1", "New2", "New3"};
    EXPECT_EQ(run(6, fourModes).commandResult, 0u);
    EXPECT_EQ(storedModes(), newNames);

    hg::MonitorInfo stored;
    stored.monitorConfiguration = UsableConfiguration();
    auto& oldModes = stored.monitorConfiguration.value.colorModeSettings.value.items.value;
    // Drops the mode named First that the usable configuration brings, so that exactly Old0 to
    // Old9 are stored.
    oldModes.clear();
    for (unsigned int i = 0; i < 10; ++i)
        oldModes.push_back(Mode(i, "Old" + std::to_string(i)));
    stored.calibrationModeResult.isSet = true;
    ASSERT_EQ(control->setCALDataString(stored.toXMLString(true, true)), 0u);

    // Makes sure that the longer record is really there; without it the second run would only
    // repeat the first.
    ASSERT_EQ(storedModes().size(), 10u);
    const Outcome outcome = run(6, fourModes);

    EXPECT_EQ(outcome.commandResult, 0u);
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(storedModes(), newNames);
    // Slots 5 to 10 must decode to an empty text, so that nothing of the ten-mode record can still
    // be read behind the four new modes.
    for (unsigned int slot = 5; slot < 11; ++slot) {
        const oxsim::Bytes bytes = monitor->fileRecord("AIC652", slot);
        EXPECT_EQ(device::DecodeMonitorRecord(bytes.data(), bytes.size()), "") << slot;
    }
}

// A post-process whose record would not fit a slot is refused before the procedure: the mode
// names and the CAL data are as they were, and the monitor sees no write. The record is judged
// with the result the run stores beside the mode's settings, which the mode has not had before:
// a name that leaves the settings just short of the slot does not fit with it.
TEST_F(ProcessCommands, ACsFlatPostProcessWhoseRecordWouldNotFitChangesNothing) {
    use("cal-csflat");
    auto control = device::MonitorControl::GetMonitorControl(monitor->serial(), monitor->product());
    // The starting point is a stored record with mode 0 alone and a result list that is present
    // but empty. Mode 1 therefore has no result yet.
    hg::MonitorInfo stored;
    stored.monitorConfiguration = UsableConfiguration();
    stored.calibrationModeResult.isSet = true;
    ASSERT_EQ(control->setCALDataString(stored.toXMLString(true, true)), 0u);
    const auto longName = [](size_t n) { return "Long" + Noise(n); };
    // Asks whether the stored record plus a mode 1 of this name would fit, without a result for
    // that mode. Each call works on a fresh copy, so the tried names do not add up.
    const auto fitsWithoutResult = [&](size_t n) {
        hg::MonitorInfo info = stored;
        info.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
            Mode(1, longName(n)));
        return control->checkCALDataString(info.toXMLString(true, true)) == 0;
    };
    // The two ASSERTs establish what the search needs: the lower bound fits and the upper bound
    // does not. Each round keeps this true for the bound it moves.
    size_t fits = 0, tooLong = 9000;
    ASSERT_TRUE(fitsWithoutResult(fits));
    ASSERT_FALSE(fitsWithoutResult(tooLong));
    // Halves the range, trying 4500 first, and ends with tooLong one above fits. Then fits is the
    // longest name whose settings alone still go into the slot.
    while (tooLong - fits > 1) {
        const size_t middle = (fits + tooLong) / 2;
        (fitsWithoutResult(middle) ? fits : tooLong) = middle;
    }
    std::string name;
    // The name of mode 1 and the bytes of slot 2 are kept from before the runs, so that both can
    // be compared after each refusal.
    ASSERT_EQ(control->getModeNameAtIndex(name, 1), 0u);
    const oxsim::Bytes slot2 = monitor->fileRecord("AIC652", 2);

    // The first length is too long by the settings alone. The second passes the check without a
    // result, so its refusal can only come from counting in the result that the run would add.
    for (const size_t length : {tooLong + 9000, fits}) {
        SCOPED_TRACE(length);
        monitor->clearTranscript();
        fleetlink_test::LogCapture log;
        const Outcome outcome = run(6, [&](Response& r) {
            r.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
                Mode(1, longName(length)));
        });

        EXPECT_EQ(outcome.commandResult, 0x40000001u);
        EXPECT_EQ(outcome.items, std::vector<std::string>{"OxError=2147483648"});
        EXPECT_FALSE(anyWrite()) << monitor->transcriptText();
        std::string after;
        ASSERT_EQ(control->getModeNameAtIndex(after, 1), 0u);
        EXPECT_EQ(after, name);
        EXPECT_EQ(monitor->fileRecord("AIC652", 2), slot2);
        // The message names record 2, the slot of the appended mode 1, and not the record of mode
        // 0, which fits.
        EXPECT_NE(log.text().find("CAL data cannot be stored: record 2 of"), std::string::npos)
            << log.text();
    }
}

// A post-process whose CAL data store could not begin is refused before its first monitor
// write, with one line that says why: while a store cut short on the monitor is not put back
// (the monitor does not give its slots; a pre-process and a cancel are refused too, each with
// the code of a monitor held by other work), and while the journal's folder is full or
// read-only. Once that is over, the same post-process goes through.
TEST_F(ProcessCommands, APostProcessWhoseStoreCannotBeginWritesNothing) {
    use("cal-csflat");
    const std::string folder =
        hg::fleetlink::config::DetailConfig::Inst()->AdjustmentDataPath.value;
    // The folder of the journal becomes a file system of 512 KiB that the test can fill or make
    // read-only. It is set up before the first store, so every journal of this test is written
    // into it; where it cannot be mounted, the test is skipped.
    agent_test::SmallFileSystem small(folder, 512 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    auto control = device::MonitorControl::GetMonitorControl(monitor->serial(), monitor->product());
    // An ordinary post-process first. It shows that the command works before anything is in its
    // way, and it leaves a complete record on the monitor.
    ASSERT_EQ(run(6, [](Response&) {}).commandResult, 0u);
    const std::string journal = device::CalDataJournalPath(monitor->serial(), monitor->product());
    const std::string named = monitor->product() + "(" + monitor->serial() + ") ";

    // A case puts an obstacle in place with begin and removes it with end. In between, each of its
    // commands must be refused with the same failure and exactly one copy of the line.
    const struct Case {
        const char* name;
        std::function<void()> begin, end;
        std::string line;  // "{tag}" stands for the command's tag
        std::vector<unsigned int> commands;
        // Stands for the cases that give no code of their own, which are the two about the folder.
        std::string failure = "OxError=2147483648";
    } cases[] = {
        {"a store cut short, not put back",
         [&] {
             // Four modes in place of the stored one, so the store has several records to write
             // and can be interrupted among them.
             hg::MonitorInfo other;
             other.monitorConfiguration = UsableConfiguration();
             auto& modes = other.monitorConfiguration.value.colorModeSettings.value.items.value;
             for (unsigned int i = 1; i < 4; ++i)
                 modes.push_back(Mode(i, "Other" + std::to_string(i)));
             other.calibrationModeResult.isSet = true;
             // The cut interrupts the store at record 2 of the file. The store must report an
             // error, and the journal must still exist afterwards, as it is what tells the later
             // commands that a store is unfinished.
             oxsim::Cut cut;
             cut.file = "AIC652";
             cut.record = 2;
             monitor->cutAt(cut);
             EXPECT_NE(control->setCALDataString(other.toXMLString(true, true)), 0u);
             // The monitor comes back and is searched for again, so the commands that follow are
             // refused because of the unfinished store and not because there is no monitor.
             monitor->plug();
             ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
             ASSERT_TRUE(std::filesystem::exists(journal));
             // With each read of the page failing, the slots cannot be fetched, and the unfinished
             // store stays as it is for all three commands of this case.
             monitor->inject({kFilePage, oxsim::Outcome::TransferFailure, -1, -1,
                              oxsim::Direction::Get});
         },
         [&] { monitor->clearInjections(); },
         "[Warning]\t{tag} " + named + "The monitor waits for an unfinished CAL data store (" +
             journal + "): the command is refused.",
         {6, 5, 1}, "OxError=2147483662"},
        {"a full folder", [&] { small.fill(); }, [&] { small.release(); },
         "[Error]\t" + named + "CAL data cannot be stored: its journal cannot be written: "
             "Cannot write " + journal + ": No space left on device",
         {6}},
        {"a read-only folder", [&] { ASSERT_TRUE(small.readOnly(true)); },
         [&] { ASSERT_TRUE(small.readOnly(false)); },
         "[Error]\t" + named + "CAL data cannot be stored: its journal cannot be written: "
             "Cannot write " + journal + ": Read-only file system",
         {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.begin();
        for (const unsigned int type : c.commands) {
            SCOPED_TRACE(type);
            fleetlink_test::LogCapture log;
            // Cleared after begin, because the interrupted store of the first case has itself
            // written to the monitor.
            monitor->clearTranscript();
            const Outcome outcome = run(type, [](Response&) {});
            EXPECT_EQ(outcome.commandResult, 0x40000001u);
            EXPECT_EQ(outcome.items, std::vector<std::string>{c.failure});
            EXPECT_FALSE(anyWrite()) << monitor->transcriptText();
            const std::string text = log.text();
            std::string line = c.line;
            // Only the line of the first case has the placeholder; the lines about the journal are
            // logged without a command's tag. The 5 is its length.
            const size_t tag = line.find("{tag}");
            if (tag != std::string::npos)
                line.replace(tag, 5, type == 6 ? "<PostProcess>" : type == 5 ? "<PreProcess>"
                                                                             : "<Cancel>");
            size_t lines = 0;
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + 1))
                ++lines;
            EXPECT_EQ(lines, 1u) << text;
        }
        c.end();
        // With the obstacle gone, the same command must succeed without any further help. In the
        // first case this also means that the unfinished store no longer holds the monitor, so the
        // next case starts from a complete record.
        EXPECT_EQ(run(6, [](Response&) {}).commandResult, 0u);
    }
}

}  // namespace
}  // namespace monitordata_test
