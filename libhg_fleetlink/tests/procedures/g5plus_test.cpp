// The self-calibration procedures of the multi-index monitors (several self indexes per
// calibration colour mode, no mode list) over the real monitor control library and a simulated
// monitor: prepare, the monitor's own run, status and results, take-over, calibration-mode
// records and cancel; failures of single monitor calls; server input out of range.
#include <gtest/gtest.h>

#include <oxctrl.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "api/CancelCommand.h"
#include "api/PreProcessCommand.h"
#include "api/ResponseBase.h"
#include "api/SelfCalibrationStatusCommand.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControl.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"
#include "tests/procedures/ProcedureSupport.h"

using fleetlink_test::LstarCurve;
using fleetlink_test::ModeEntry;

namespace {

using hg::fleetlink::device::MonitorControl;
namespace proc = hg::fleetlink::device::procedure;

// The simulated monitor: five standard colour modes (sRGB, Adobe RGB, Paper, DICOM, Movie) and
// the calibration modes 28, 29, 30 at indexes 5 to 7; Movie is current; two input ports.
constexpr const char* kModel = "proc-g5plus";
constexpr unsigned int kCurrentMode = 0x04;  // item of the current colour-mode code
constexpr unsigned int kTargetItem = 0xFF030026;
constexpr unsigned int kResultItem = 0xFF03005E;
constexpr unsigned int k3DLutSelection = 0xff0100cf;

hg::TargetSetting Target(double luminance, const std::string& curve) {
    hg::TargetSetting t;
    hg::TargetSetting::brightness_t brightness;
    brightness.type = "Value";
    brightness.value = static_cast<uint32_t>(luminance);
    t.brightness = brightness;
    hg::TargetSetting::white_point_t white;
    white.type = "Coordinate";
    white.coordinate.x = 3127;
    white.coordinate.y = 3290;
    t.whitePoint = white;
    hg::TargetSetting::gamut_t gamut;  // native: the monitor's own primaries
    t.gamut = gamut;
    hg::TargetSetting::gamma_t gamma;
    gamma.red.type = curve;
    gamma.red.formula = 220;
    gamma.green = gamma.blue = gamma.red;
    t.gamma = gamma;
    return t;
}

class G5PlusProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        hg::fleetlink::task::SetSleeper([this](std::chrono::microseconds d) {
            if (d.count() == proc::kAfterModeSwitchMicros)
                ++waits;
        });
        load(kModel);
    }
    void TearDown() override {
        mc = MonitorControl::Ptr();
        MonitorControl::ReleaseMonitors();
        hg::fleetlink::task::SetSleeper(nullptr);
    }

    void load(const std::string& model) {
        mc = MonitorControl::Ptr();
        MonitorControl::ReleaseMonitors();
        if (m != nullptr)
            m->unplug();
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        const auto monitors = MonitorControl::GetMonitors(true);
        ASSERT_EQ(monitors.size(), 1u);
        mc = MonitorControl::GetMonitorControl(monitors[0].serial, monitors[0].model);
        ASSERT_TRUE(mc);
        serial = m->serial();
        product = m->product();
    }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }

    OxCtrlSelfCalibrationTargetV3 target(OxCtrlLumaform lumaform, int index) {
        OxCtrlSelfCalibrationTargetV3 t{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), lumaform, index), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &t), 0u);
        return t;
    }
    OxCtrlSelfCalibrationResultV4 result(OxCtrlLumaform lumaform, int index) {
        OxCtrlSelfCalibrationResultV4 r{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), lumaform, index), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationResultV4(s(), p(), &r), 0u);
        return r;
    }
    OxCtrlSelfCalibrationClockTime resultTime(OxCtrlLumaform lumaform, int index) {
        OxCtrlSelfCalibrationClockTime t{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), lumaform, index), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationResultTime(s(), p(), &t), 0u);
        return t;
    }
    std::vector<signed char> enableFlags() {
        std::vector<signed char> f(16, 0);
        EXPECT_EQ(OxCtrlGetEnableSelfCalibrationMode(s(), p(), f.data(), 16), 0u);
        return f;
    }
    std::vector<signed char> skipRow(unsigned int port) {
        std::vector<std::vector<signed char>> t(2, std::vector<signed char>(8, 0));
        signed char* rows[2] = {t[0].data(), t[1].data()};
        EXPECT_EQ(OxCtrlGetModeSkipAll(s(), p(), rows, 2, 8), 0u);
        return t.at(port);
    }

    // What the monitor does when it calibrates itself: every enabled target of self index 1
    // gets a result measured on it, and the standard mode's result turns to "ran without
    // error".
    void calibrate() {
        for (OxCtrlLumaform l = 28; l <= 30; ++l) {
            const OxCtrlSelfCalibrationTargetV3 t = target(l, 1);
            if (t.enable == 0)
                continue;
            OxCtrlSelfCalibrationResultV4 r{};
            r.error = 0;
            r.luminance = t.luminance;
            r.white = {};
            r.white.X = 0.9505 * t.luminance;
            r.white.Y = t.luminance;
            r.white.Z = 1.089 * t.luminance;
            r.red.X = 0.4124 * t.luminance;
            r.red.Y = 0.2126 * t.luminance;
            r.red.Z = 0.0193 * t.luminance;
            r.green.X = 0.3576 * t.luminance;
            r.green.Y = 0.7152 * t.luminance;
            r.green.Z = 0.1192 * t.luminance;
            r.blue.X = 0.1805 * t.luminance;
            r.blue.Y = 0.0722 * t.luminance;
            r.blue.Z = 0.9505 * t.luminance;
            r.black.Y = 0.25;
            r.gamma = t.gamma;
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), r), 0u);
            OxCtrlSelfCalibrationResultSetting setting{};
            setting.brightness = 80;
            setting.contrast = 50;
            for (int i = 0; i < 9; i += 4)
                setting.gainMatrix[i] = setting.emulationMatrix[i] = 1.0;
            setting.gainMatrix[0] = 0.96;
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultSetting(s(), p(), setting), 0u);
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultTime(s(), p(), {2025, 3, 4, 5, 6}), 0u);
            ASSERT_EQ(OxCtrlSetCalibrationExecutionTime(s(), p(), 3000000u), 0u);
        }
        OxCtrlSelfCalibrationResultV4 standard{};
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), -1, 0), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), standard), 0u);
    }

    // A request for the two first calibration modes (available, with targets), the third one
    // unavailable, the standard modes sRGB (available) and Paper (not available).
    hg::fleetlink::data::RemoteCommand::Response request(const std::string& curve = "Formula") {
        hg::fleetlink::data::RemoteCommand::Response r;
        r.forceExecutionDate = Poco::DateTime(2026, 7, 8, 9, 10);
        hg::MonitorConfiguration c;
        hg::ColorModeSettings settings;
        settings.items.value.push_back(ModeEntry("Standard", 0, "sRGB", 1));
        settings.items.value.push_back(ModeEntry("Standard", 2, "Paper", 0));
        hg::ColorModeSettingsObject cal1 = ModeEntry("Calibration", 5, "Cal1", 1);
        cal1.targetSetting = Target(120, curve);
        hg::ColorModeSettingsObject cal2 = ModeEntry("Calibration", 6, "Cal2", 1);
        cal2.targetSetting = Target(160, curve);
        hg::ColorModeSettingsObject cal3 = ModeEntry("Calibration", 7, "Cal3", 0);
        cal3.targetSetting = Target(80, "Formula");
        settings.items.value = {settings.items.value[0], settings.items.value[1], cal1, cal2, cal3};
        settings.items.isSet = true;
        c.colorModeSettings = settings;
        hg::SelfCalibrationSchedule schedule;
        schedule.timing = std::string("PowerSave");
        schedule.type = 2u;
        schedule.intervalWeek = 2u;
        c.selfCalibrationSchedule = schedule;
        c.standardModeCalibration = 1u;
        c.keyLock = 2u;
        r.monitorConfiguration = c;
        return r;
    }

    fleetlink_test::LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    MonitorControl::Ptr mc;
    std::string serial, product;
    int waits = 0;
};

TEST_F(G5PlusProcedures, TheFactoryMakesTheMultiIndexClass) {
    EXPECT_EQ(mc->monitorType(), "SelfCalibrationG5Plus");
    EXPECT_TRUE(mc->isSelfCalibration());
    EXPECT_FALSE(mc->isModeFlat());

    // The agent's report monitor of this kind reports its self-calibration results.
    load("agent-report-g5plus");
    EXPECT_EQ(mc->monitorType(), "SelfCalibrationG5Plus");
    hg::fleetlink::data::SelfCalibrationResult data;
    EXPECT_EQ(mc->getSelfCalibrationResultData(data), 0u);
    EXPECT_EQ(data.items.value.size(), 4u);
}

TEST_F(G5PlusProcedures, PrepareWritesTargetsFlagsResultAndSchedule) {
    auto command = request();
    unsigned int out = 99;
    const unsigned int modeBefore = m->value(kCurrentMode);
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    for (OxCtrlLumaform l = 28; l <= 30; ++l) {
        for (int i = 0; i < 5; ++i) {
            const OxCtrlSelfCalibrationTargetV3 t = target(l, i);
            EXPECT_EQ(t.id, proc::kTargetPrepared) << l << "/" << i;
            EXPECT_EQ(t.enable, (i == 1 && l != 30) ? 1 : 0) << l << "/" << i;
        }
    }
    EXPECT_DOUBLE_EQ(target(28, 1).luminance, 120.0);
    EXPECT_EQ(target(28, 1).gamma, 9u);  // 2.2
    EXPECT_DOUBLE_EQ(target(29, 1).luminance, 160.0);
    const OxCtrlSelfCalibrationClockTime t = resultTime(28, 1);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.minute, 10);
    EXPECT_EQ(resultTime(30, 1).year, 0) << "no time for a mode without a target";
    EXPECT_EQ(result(-1, 0).error, 0xFFFF);
    EXPECT_EQ(resultTime(-1, 0).day, 8);
    const std::vector<signed char> flags = enableFlags();
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[15], 1);
    OxCtrlSelfCalibrationSchedule schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationSchedule(s(), p(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 1u);
    // The monitor supports media emulation: no colour mode is switched for the targets.
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(m->value(kCurrentMode), modeBefore);
    EXPECT_EQ(m->value(0x58), 0u) << "the calibration alert time is cleared";
}

// One whole cycle per target curve; the L* target gets the L* curve of the measured white and
// black, a power-law target the curve of its gamma.
TEST_F(G5PlusProcedures, FullCycleTakesTheResultsOverIntoTheCalibrationModes) {
    struct Case {
        const char* curve;
        bool lstar;
    } cases[] = {{"Formula", false}, {"LStar", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        load(kModel);
        auto command = request(c.curve);
        unsigned int out = 0;
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);

        hg::fleetlink::ResultCode status{};
        unsigned int error = 9, info = 9;
        ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&status, &error, &info), 0u);
        EXPECT_EQ(status, hg::fleetlink::ResultCodeNotExecuted);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(info, 0u);

        calibrate();
        ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&status, &error, &info), 0u);
        EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);

        const unsigned int modeBefore = m->value(kCurrentMode);
        const OxCtrlSelfCalibrationTargetV3 prepared = target(28, 1);
        waits = 0;
        m->clearTranscript();
        ASSERT_EQ(mc->executePostProcess(&command), 0u) << log.text();
        EXPECT_EQ(m->value(kCurrentMode), modeBefore) << "colour mode restored";
        EXPECT_EQ(waits, 3) << "the calibration modes; the standard modes carry no settings";

        // Self index 0 holds the index-1 target and its results; index 1 is retired.
        const OxCtrlSelfCalibrationTargetV3 taken = target(28, 0);
        EXPECT_EQ(taken.id, proc::kTargetAccepted);
        EXPECT_EQ(taken.enable, 1);
        EXPECT_DOUBLE_EQ(taken.luminance, prepared.luminance);
        EXPECT_EQ(taken.gamma, c.lstar ? 240u : 9u);
        EXPECT_DOUBLE_EQ(result(28, 0).white.Y, 120.0);
        EXPECT_EQ(resultTime(28, 0).year, 2025);
        unsigned long execution = 0;
        ASSERT_EQ(OxCtrlGetCalibrationExecutionTime(s(), p(), &execution), 0u);
        EXPECT_EQ(execution, 3000000ul);
        EXPECT_EQ(target(28, 1).id, proc::kTargetAccepted);
        EXPECT_EQ(target(28, 1).enable, 0);
        for (int i = 2; i < 5; ++i) {
            EXPECT_EQ(target(29, i).id, proc::kTargetAccepted) << i;
            EXPECT_EQ(target(29, i).enable, 0) << i;
        }
        // The unavailable mode: its 61000 targets become 60000, nothing taken over.
        EXPECT_EQ(target(30, 0).id, proc::kTargetAccepted);
        EXPECT_EQ(result(30, 0).luminance, 0.0);

        // The tone curve of the last mode taken over (29: white 160 cd/m2, black 0.25 cd/m2)
        // is in the LUT: an L* target gets the L* curve, not the old LUT.
        for (OxCtrlLUTKind kind = 1; kind <= 3; ++kind) {
            double lut[256] = {};
            ASSERT_EQ(OxCtrlGetLUT(s(), p(), kind, &lut, 0), 0u);
            for (int i = 0; i < 256; i += 51) {
                const double expected =
                    c.lstar ? LstarCurve(i, 160.0, 0.25) : std::pow(i / 255.0, 2.2);
                EXPECT_NEAR(lut[i], expected, 2e-3) << kind << " " << i;
            }
        }

        const std::vector<signed char> flags = enableFlags();
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(flags[1], 1);
        EXPECT_EQ(flags[2], 0);
        EXPECT_EQ(flags[15], 1);
        for (unsigned int port = 0; port < 2; ++port) {
            const std::vector<signed char> row = skipRow(port);
            EXPECT_EQ(row, (std::vector<signed char>{0, 0, 1, 0, 0, 0, 0, 1})) << port;
        }
        OxCtrlKeyLockState lock = 0;
        ASSERT_EQ(OxCtrlGetKeyLockState(s(), p(), &lock), 0u);
        EXPECT_EQ(lock, 2);
        std::string name;
        ASSERT_EQ(mc->getModeNameAtIndex(name, 6), 0u);
        EXPECT_EQ(name, "Cal2");

        // Status and result data read index 0 and the standard-mode slot.
        hg::fleetlink::data::SelfCalibrationResult data;
        ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u);
        const auto& entries = data.items.value;
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0].index, 5u);
        EXPECT_EQ(entries[0].targetID, proc::kTargetAccepted);
        EXPECT_EQ(entries[0].availability, 1u);
        EXPECT_EQ(entries[0].date, "2025-03-04 05:06:00");
        EXPECT_EQ(entries[0].usageTime, 3000000u);
        EXPECT_EQ(entries[0].measurementData.items.value.size(), 4u);
        EXPECT_EQ(entries[2].index, 7u);
        EXPECT_EQ(entries[2].availability, 0u);
        EXPECT_TRUE(entries[3].standardMode);
        EXPECT_EQ(entries[3].availability, 1u);
        EXPECT_EQ(entries[3].resultCode, 0u);

        // Calibration-mode records: the two taken-over modes, then the available standard
        // modes among indexes 0 to 4 (sRGB only).
        hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
        hg::CorrelationInfo correlation;
        hg::CalibrationModeResult records;
        unsigned int outCode = 0;
        waits = 0;
        ASSERT_EQ(mc->getCalibrationModeResult(configuration, correlation, records, &outCode), 0u);
        EXPECT_EQ(outCode, 0u);
        EXPECT_EQ(m->value(kCurrentMode), modeBefore);
        EXPECT_EQ(waits, 2);
        const auto& modes = records.items.value;
        ASSERT_EQ(modes.size(), 3u);
        EXPECT_EQ(modes[0].type.value, "Calibration");
        EXPECT_EQ(modes[0].index.value, 5u);
        EXPECT_EQ(modes[0].name.value, "Cal1");
        EXPECT_EQ(modes[0].calibratedTime.value, "2025-03-04 05:06:00");
        const auto& measured = modes[0].measurementData.value.items.value;
        ASSERT_EQ(measured.size(), 5u);
        EXPECT_TRUE(modes[0].profileData.isSet);
        const auto& red = modes[0].profileData.value.redTargetCurve.value;
        if (c.lstar) {
            ASSERT_EQ(red.lut_x().size(), 256u);
            EXPECT_NEAR(red.lut_x()[128], LstarCurve(128, 120.0, 0.25), 2e-3);
        } else {
            EXPECT_EQ(red.type, "Formula");
        }
        EXPECT_EQ(modes[0].profileData.value.description.value,
                  product + "(" + serial + ")_HG_Cal1");
        EXPECT_EQ(modes[1].index.value, 6u);
        EXPECT_EQ(modes[2].type.value, "Standard");
        EXPECT_EQ(modes[2].index.value, 0u);

        // Done: a second post-process leaves the monitor alone, a cancel only reports.
        m->clearTranscript();
        ASSERT_EQ(mc->executePostProcess(&command), 0u);
        EXPECT_EQ(m->sets(kTargetItem), 0);
        ASSERT_EQ(mc->executeCancelProcess(&command, &outCode), 0u);
        EXPECT_EQ(outCode, proc::kOutCancelled);
        EXPECT_EQ(m->sets(kTargetItem), 0);
    }
}

// A monitor that offers both selections, self index and self target: the standard-mode result
// the post-process command reads after the take-over leaves the target selection as it found
// it, so the result data that the next report carries are the monitor's own.
TEST_F(G5PlusProcedures, TheStandardModeResultLeavesTheResultDataReadable) {
    load("cal-g5plus");
    ASSERT_GT(OxCtrlGetSelfTargetCount(s(), p()), 0u);
    auto command = request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    calibrate();
    ASSERT_EQ(mc->executePostProcess(&command), 0u);
    hg::StandardModeResult standard;
    ASSERT_EQ(mc->getStandardModeResult(hg::StandardModeResult(), hg::CorrelationInfo(), standard),
              0u) << log.text();

    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u);
    const auto& entries = data.items.value;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].targetID, proc::kTargetAccepted);
    EXPECT_EQ(entries[0].date, "2025-03-04 05:06:00");
    EXPECT_EQ(entries[0].measurementData.items.value.size(), 4u);
    EXPECT_EQ(entries[3].date, "2026-07-08 09:10:00");
}

TEST_F(G5PlusProcedures, CancelClearsEveryCalibrationTargetOnce) {
    auto command = request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    m->clearTranscript();
    ASSERT_EQ(mc->executeCancelProcess(nullptr, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(m->sets(kTargetItem), 15);
    for (OxCtrlLumaform l = 28; l <= 30; ++l) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(target(l, i).id, proc::kTargetCancelled);
            EXPECT_EQ(target(l, i).enable, 0);
        }
    }
    EXPECT_EQ(result(-1, 0).error, 0);
    EXPECT_GE(resultTime(-1, 0).year, 2026) << "the local time of the cancel";
    EXPECT_EQ(enableFlags(), std::vector<signed char>(16, 0));
    OxCtrlSelfCalibrationSchedule schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationSchedule(s(), p(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 0u);

    m->clearTranscript();
    ASSERT_EQ(mc->executeCancelProcess(nullptr, &out), 0u);
    EXPECT_EQ(m->sets(kTargetItem), 0) << "slots already cancelled are not written";
}

TEST_F(G5PlusProcedures, StatusAndResultsOfAMonitorThatRanIntoAnError) {
    auto command = request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    OxCtrlSelfCalibrationResultV4 failed{};
    failed.error = 5;
    ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), -1, 0), 0u);
    ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), failed), 0u);
    ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), 29, 0), 0u);
    ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), failed), 0u);

    hg::fleetlink::ResultCode status{};
    unsigned int error = 0, info = 0;
    ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&status, &error, &info), 0u);
    EXPECT_EQ(status, hg::fleetlink::ResultCodeSelfCalibrationError);
    EXPECT_EQ(error, 5u);

    // Slots that never ran hold the all-zero time: an empty date, not a failed report.
    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u);
    ASSERT_EQ(data.items.value.size(), 4u);
    EXPECT_EQ(data.items.value[0].date, "");
    EXPECT_EQ(data.items.value[1].resultCode, 5u);
    EXPECT_TRUE(data.items.value[1].measurementData.items.value.empty());
    EXPECT_EQ(data.items.value[3].date, "2026-07-08 09:10:00");

    // Not taken over: the available modes give no record and the out-code 70005.
    hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
    hg::CalibrationModeResult records;
    ASSERT_EQ(mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), records, &out),
              0u);
    EXPECT_EQ(out, proc::kOutNotAccepted);
    ASSERT_EQ(records.items.value.size(), 1u);
    EXPECT_EQ(records.items.value[0].type.value, "Standard");
}

// A failing monitor call ends the procedure with its code and its log line; what was written
// before stays, the colour mode is the one before.
TEST_F(G5PlusProcedures, AFailingMonitorCallEndsTheProcedureWithItsCode) {
    struct Case {
        const char* procedure;
        unsigned int item;
        oxsim::Direction direction;
        int skip;  // calls of that kind that pass before the failing one
        const char* logLine;
        OxError code = 0x80000000u;  // a transfer failure; a failed save falls back and is refused
    } cases[] = {
        {"pre", kTargetItem, oxsim::Direction::Set, 3, "Failed to execute pre process"},
        {"pre", 0xFF03002A, oxsim::Direction::Get, 0, "Failed to execute pre process"},
        {"pre", 0xFF030022, oxsim::Direction::Set, 0, "Failed to execute pre process"},
        {"post", kResultItem, oxsim::Direction::Set, 0, "Failed to execute post process"},
        {"post", 0x19, oxsim::Direction::Set, 0, "Failed to execute post process"},
        {"post", 0x52, oxsim::Direction::Set, 0, "Failed to execute post process", 0x80000007u},
        {"results", 0xFF030051, oxsim::Direction::Get, 1, "Cannot get SelfCalibration result"},
        {"cancel", kTargetItem, oxsim::Direction::Set, 2, nullptr},
        {"modes", kResultItem, oxsim::Direction::Get, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.procedure) + " " + std::to_string(c.item));
        load(kModel);
        auto command = request();
        unsigned int out = 0;
        if (std::string(c.procedure) != "pre") {
            ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
            calibrate();
        }
        if (std::string(c.procedure) == "modes") {
            ASSERT_EQ(mc->executePostProcess(&command), 0u);
        }
        const unsigned int modeBefore = m->value(kCurrentMode);
        m->clearTranscript();
        oxsim::Injection failure{c.item, oxsim::Outcome::TransferFailure, 1};
        failure.direction = c.direction;
        // Let the first calls pass by failing a later one: inject after the passing ones.
        for (int i = 0; i < c.skip; ++i) {
            oxsim::Injection pass{c.item, oxsim::Outcome::Done, 1};
            pass.direction = c.direction;
            m->inject(pass);
        }
        m->inject(failure);
        OxError r = 0;
        const std::string procedure = c.procedure;
        if (procedure == "pre") {
            r = mc->executePreProcess(&command, &out);
        } else if (procedure == "post") {
            r = mc->executePostProcess(&command);
        } else if (procedure == "results") {
            hg::fleetlink::data::SelfCalibrationResult data;
            r = mc->getSelfCalibrationResultData(data);
            EXPECT_EQ(data.items.value.size(), 1u) << "entries before the failure stay";
        } else if (procedure == "cancel") {
            r = mc->executeCancelProcess(&command, &out);
            EXPECT_EQ(target(28, 0).id, proc::kTargetCancelled) << "written before the failure";
        } else {
            hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
            hg::CalibrationModeResult records;
            r = mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), records, &out);
        }
        EXPECT_EQ(r, c.code);
        EXPECT_NE(log.text().find("Error at: "), std::string::npos);
        if (c.logLine != nullptr) {
            EXPECT_TRUE(log.has("Error", product + "(" + serial + ") " + c.logLine + " " +
                                             std::to_string(static_cast<int>(c.code)) + "."))
                << log.text();
        }
        EXPECT_EQ(m->value(kCurrentMode), modeBefore);
        m->clearInjections();
    }
}

// A post-process that fails after it has taken targets over (inside the take-over of the
// second calibration mode, at its result, at the key lock, its last write) puts every target it
// had retired back as it found it: the status reads the standard result instead of a cancel, a
// cancel withdraws the preparation, and a new post-process takes it over.
TEST_F(G5PlusProcedures, AFailedPostProcessPutsThePreparationBack) {
    struct Case {
        const char* what;
        unsigned int failing;
        int passes;  // writes of the item that pass first
    } cases[] = {
        {"third target of mode 29", kTargetItem, 7},
        {"result of mode 29", kResultItem, 1},
        {"key lock", 0x6E, 0},
    };
    const auto slots = [this] {
        std::vector<std::vector<double>> all;
        for (OxCtrlLumaform l = 28; l <= 30; ++l) {
            for (int i = 0; i < 5; ++i) {
                const OxCtrlSelfCalibrationTargetV3 t = target(l, i);
                all.push_back({double(t.id), double(t.enable), t.luminance});
            }
        }
        return all;
    };
    for (const Case& c : cases) {
        for (const bool retry : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (retry ? ", retried" : ", cancelled"));
            load(kModel);
            auto command = request();
            unsigned int out = 0;
            ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
            calibrate();
            const std::vector<std::vector<double>> found = slots();
            if (c.passes > 0)
                m->inject({c.failing, oxsim::Outcome::Done, c.passes, -1, oxsim::Direction::Set});
            m->inject({c.failing, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
            const OxError failed = mc->executePostProcess(&command);
            m->clearInjections();
            EXPECT_NE(failed, 0u);
            EXPECT_EQ(slots(), found);

            hg::fleetlink::ResultCode status{};
            unsigned int error = 0;
            ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&status, &error, &out), 0u);
            EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);
            EXPECT_EQ(out, 0u);
            if (!retry) {
                ASSERT_EQ(mc->executeCancelProcess(&command, &out), 0u);
                EXPECT_EQ(out, 0u);
                for (OxCtrlLumaform l = 28; l <= 30; ++l)
                    for (int i = 0; i < 5; ++i)
                        EXPECT_EQ(target(l, i).id, proc::kTargetCancelled) << l << "/" << i;
                continue;
            }
            ASSERT_EQ(mc->executePostProcess(&command), 0u);
            for (OxCtrlLumaform l : {28, 29}) {
                EXPECT_EQ(target(l, 0).id, proc::kTargetAccepted) << l;
                EXPECT_EQ(target(l, 0).enable, 1) << l;
            }
            EXPECT_EQ(fleetlink_test::TakenOverModes(*mc, command.monitorConfiguration.value), 2u);
        }
    }
}

TEST_F(G5PlusProcedures, NoSkipTableFailsThePostProcessBeforeAnyColourMode) {
    auto command = request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    m->clearTranscript();
    m->inject({0xff0200c3, oxsim::Outcome::TransferFailure, -1});  // the file store
    waits = 0;
    EXPECT_EQ(mc->executePostProcess(&command), 0x80000000u);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(target(28, 1).id, proc::kTargetPrepared);
}

// Server input out of range and monitors whose full Lumaform list is shorter than the list of
// their product run without a fault.
TEST_F(G5PlusProcedures, IndexesOutOfRangeAndShortListsAreHarmless) {
    auto command = request();
    auto& entries = command.monitorConfiguration.value.colorModeSettings.value.items.value;
    entries.push_back(ModeEntry("Standard", 4000000000u, "Far", 0));
    entries.push_back(ModeEntry("Calibration", 8, "Past", 1));
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    calibrate();
    ASSERT_EQ(mc->executePostProcess(&command), 0u);
    EXPECT_EQ(skipRow(0), (std::vector<signed char>{0, 0, 1, 0, 0, 0, 0, 1}));

    // Four codes in the full list (4, 28, 29, 30): the skip row has four flags while the
    // calibration modes sit at indexes 5 to 7 of the product's list. Only the row's own
    // positions change.
    load(R"({"extends": "proc-g5plus", "capability": [{"tag": 5, "bytes": "10 00 00 70 00 00"}]})");
    command = request();
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    calibrate();
    ASSERT_EQ(mc->executePostProcess(&command), 0u);
    EXPECT_EQ(skipRow(0), (std::vector<signed char>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(target(29, 0).id, proc::kTargetAccepted);

    // Three codes (the calibration modes) or none: no standard index to walk.
    for (const char* codes : {"00 00 00 70 00 00", "00 00 00 00 00 00"}) {
        SCOPED_TRACE(codes);
        load(std::string(R"({"extends": "proc-g5plus", "capability": [{"tag": 5, "bytes": ")") +
             codes + "\"}]}");
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
        calibrate();
        hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
        hg::CalibrationModeResult records;
        ASSERT_EQ(mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), records, &out),
                  0u);
        for (const auto& record : records.items.value)
            EXPECT_NE(record.type.value, "Standard");
    }
}

// Without media emulation a colour mode whose matrix is untouched (all gains 1) may still carry
// a 3D LUT: the pre-process restores it before the monitor measures.
TEST_F(G5PlusProcedures, WithoutMediaEmulationUntouchedGainsRestoreThe3DLut) {
    struct Case {
        double red;
        bool restored;
    } cases[] = {{1.0, true}, {0.9999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.red);
        load(R"({"extends": "proc-g5plus", "capability": [{"tag": 67, "u8": 0}]})");
        ASSERT_FALSE(OxCtrlSupportedMediaEmu(s(), p()));
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        ASSERT_EQ(mc->setGainAndEmulationMatrix(c.red, 1.0, 1.0, &identity), 0u);
        const unsigned int modeBefore = m->value(kCurrentMode);
        m->clearTranscript();
        waits = 0;
        auto command = request();
        unsigned int out = 0;
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
        EXPECT_EQ(waits, 2) << "one switch per mode with a target";
        // The monitor's 3D LUT selection is toggled away and back once per mode.
        EXPECT_EQ(m->sets(k3DLutSelection), c.restored ? 4 : 0);
        EXPECT_EQ(m->value(kCurrentMode), modeBefore);
    }
}

TEST_F(G5PlusProcedures, ThreeDimensionalMediaEmulationIsSwitchedOffForTheTakeOver) {
    auto command = request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    calibrate();
    m->setBytes(0xff0100f5, {0x01, 0x00});  // 3D emulation slot 0 on, 1D off
    ASSERT_EQ(mc->executePostProcess(&command), 0u);
    EXPECT_EQ(m->bytes(0xff0100f5), (std::vector<uint8_t>{0x00, 0x00}));
}

// The remote commands over this kind: their result codes and information items.
class G5PlusCommands : public G5PlusProcedures {
protected:
    std::unique_ptr<hg::fleetlink::api::ClientReportResponse> reply(unsigned int type) {
        auto r = std::make_unique<hg::fleetlink::api::ClientReportResponse>();
        r->parseXMLString(
            "<?xml version=\"1.0\"?><Report Version=\"1\" Type=\"CommandSetB\"><Command>"
            "ClientReport</Command><Result>0</Result><Updated>2026-05-06 13:45:00</Updated>"
            "<Value><RemoteCommand><MonitorSerial>" +
            serial + "</MonitorSerial><MonitorProduct>" + product +
            "</MonitorProduct><Record><Command>" + std::to_string(type) +
            "</Command><RemoteIDCode>R</RemoteIDCode></Record></RemoteCommand></Value></Report>");
        return r;
    }
    template <typename Command>
    std::vector<std::string> run(unsigned int type, uint32_t* result) {
        auto r = reply(type);
        r->remoteCommand.commands.at(0)->monitorConfiguration =
            request().monitorConfiguration.value;
        Command command(r.get(), r->remoteCommand.commands.at(0).get());
        EXPECT_TRUE(command.execute());
        auto record = command.takeResult();
        *result = record->commandResult.value;
        std::vector<std::string> items;
        for (const auto& item : record->information)
            items.push_back(item.type + "=" + item.value);
        return items;
    }
};

TEST_F(G5PlusCommands, PrepareStatusAndCancelAnswerWithTheirCodesAndItems) {
    uint32_t code = 99;
    EXPECT_EQ(run<hg::fleetlink::api::PreProcessCommand>(5, &code), std::vector<std::string>{});
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(run<hg::fleetlink::api::SelfCalibrationStatusCommand>(4, &code),
              std::vector<std::string>{});
    EXPECT_EQ(code, 0x40000002u) << "prepared, not run";

    // The monitor's run ended with its error 7: reported, then cancelled.
    OxCtrlSelfCalibrationResultV4 failed{};
    failed.error = 7;
    ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), -1, 0), 0u);
    ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), failed), 0u);
    EXPECT_EQ(run<hg::fleetlink::api::SelfCalibrationStatusCommand>(4, &code),
              std::vector<std::string>{"SelfCalibrationError=7"});
    EXPECT_EQ(code, 0x40000003u);
    EXPECT_EQ(target(28, 1).id, proc::kTargetCancelled);
    EXPECT_EQ(result(-1, 0).error, 0);

    EXPECT_EQ(run<hg::fleetlink::api::CancelCommand>(1, &code), std::vector<std::string>{})
        << log.text();
    EXPECT_EQ(code, 0u);
}

}  // namespace
