// The V5 self-calibration procedures through the real monitor control library over a simulated
// monitor that keeps a V5 target, result and result setting per self target: the full cycle,
// the status decisions, a failure sweep over every monitor transfer, and the guards for
// colour-mode positions without a flag and self-calibration LUTs of other sizes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "TestSupport.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControlSelfCalibrationSelfV5.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"
#include "tests/procedures/ProcedureSupport.h"

using hg::fleetlink::ResultCode;
using hg::fleetlink::ResultCodeSuccess;
using hg::fleetlink::ResultCodeOxError;
using hg::fleetlink::ResultCodeNotExecuted;
using hg::fleetlink::ResultCodeSelfCalibrationError;
using hg::fleetlink::ResultCodeCancelled;

// V5 objects alive in this process: every hand-out of the monitor control library counts up,
// every release counts down. The agent's calls reach these first; they forward to the library.
using fleetlink_test::V5BaseTarget;

namespace {
int gLiveV5 = 0;
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

#define HG_COUNT_HANDOUT(Type, Name)                                                 \
    extern "C" Type* Name(const char* serial, const char* product) {                \
        static auto next = Next<Type* (*)(const char*, const char*)>(#Name);        \
        Type* object = next(serial, product);                                        \
        if (object != nullptr)                                                       \
            ++gLiveV5;                                                               \
        return object;                                                               \
    }
#define HG_COUNT_RELEASE(Type, Name)                                                 \
    extern "C" OxError Name(Type* object) {                                          \
        static auto next = Next<OxError (*)(Type*)>(#Name);                          \
        if (object != nullptr)                                                       \
            --gLiveV5;                                                               \
        return next(object);                                                         \
    }
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlCreateSelfCalTargetV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlGetCurrentSelfCalTargetV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlGetCurrentSelfCalTargetV5Category0)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultV5, OxCtrlCreateSelfCalResultV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultV5, OxCtrlGetCurrentSelfCalResultV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultSettingV5, OxCtrlCreateSelfCalResultSettingV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultSettingV5, OxCtrlGetCurrentSelfCalResultSettingV5)
HG_COUNT_RELEASE(OxCtrlSelfCalTargetV5, OxCtrlReleaseSelfCalTargetV5)
HG_COUNT_RELEASE(OxCtrlSelfCalResultV5, OxCtrlReleaseSelfCalResultV5)
HG_COUNT_RELEASE(OxCtrlSelfCalResultSettingV5, OxCtrlReleaseSelfCalResultSettingV5)

namespace {

using hg::fleetlink::device::MonitorControlSelfCalibrationSelfV5;
namespace procedure = hg::fleetlink::device::procedure;

class SelfV5Test : public ::testing::Test {
protected:
    void SetUp() override {
        hg::fleetlink::task::SetSleeper([this](std::chrono::microseconds us) {
            waits.push_back(us.count());
        });
    }
    void TearDown() override {
        mc.reset();
        OxCtrlRelease();
        hg::fleetlink::task::SetSleeper(nullptr);
    }

    oxsim::Monitor& load(const std::string& model) {
        mc.reset();
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        mc = std::make_unique<MonitorControlSelfCalibrationSelfV5>(m->serial(), m->product());
        s = m->serial();
        p = m->product();
        factorySettings();
        m->clearTranscript();
        waits.clear();
        return *m;
    }

    // The monitor leaves the factory with a complete result setting for every self target
    // (here those the tests name): gains and matrices, HLG system gamma 1.2, and a gamma-2.2
    // LUT of its LUT size.
    void factorySettings() {
        const char* S = s.c_str();
        const char* P = p.c_str();
        const unsigned size = OxCtrlGetSelfCalLUTSize(S, P);
        const unsigned targets = OxCtrlGetSelfTargetCount(S, P);
        if (size == 0 || targets == 0)
            return;
        std::vector<double> lut(size);
        for (unsigned i = 0; i < size; ++i)
            lut[i] = std::pow(i / double(size - 1), 2.2);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Only the targets the tests name, to keep the loads short.
        for (unsigned t : {0u, 1u, 2u, 3u, 10u, 11u, 0xFFFFFFFFu}) {
            if (t != 0xFFFFFFFFu && t >= targets)
                continue;
            ASSERT_EQ(OxCtrlSetSelfTargetIndex(S, P, t), 0u);
            OxCtrlSelfCalResultSettingV5* setting = OxCtrlCreateSelfCalResultSettingV5(S, P);
            ASSERT_NE(setting, nullptr);
            OxCtrlSelfCalResultSettingV5SetBrightness(setting, 30);
            OxCtrlSelfCalResultSettingV5SetContrast(setting, 40);
            OxCtrlSelfCalResultSettingV5SetGainMatrix(setting, identity);
            OxCtrlSelfCalResultSettingV5SetEmulationMatrix(setting, identity);
            OxCtrlSelfCalResultSettingV5SetTargetGammaValue(setting, 2.2);
            OxCtrlSelfCalResultSettingV5SetHLGSystemGamma(setting, 2);
            OxCtrlSelfCalResultSettingV5SetHLGClipping(setting, 0);
            OxCtrlSelfCalResultSettingV5SetLUT(setting, lut.data(), lut.data(), lut.data(), size);
            EXPECT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(S, P, setting), 0u);
            OxCtrlReleaseSelfCalResultSettingV5(setting);
        }
    }

    fleetlink_test::LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::unique_ptr<MonitorControlSelfCalibrationSelfV5> mc;
    std::string s, p;
    std::vector<long> waits;
};


// One colour-mode entry of a command.
struct Entry {
    const char* type;
    unsigned index;
    unsigned availability;
    bool target;  // carries a TargetSetting
    const char* name;
};

hg::fleetlink::data::RemoteCommand::Response Command(const std::vector<Entry>& entries,
                                                     unsigned standardMode = 1,
                                                     unsigned keyLock = 2) {
    hg::fleetlink::data::RemoteCommand::Response command;
    command.forceExecutionDate = Poco::DateTime(2026, 12, 24, 18, 30, 0);
    hg::MonitorConfiguration configuration;
    hg::ColorModeSettings settings;
    for (const Entry& e : entries) {
        hg::ColorModeSettingsObject o;
        o.type = std::string(e.type);
        o.index = e.index;
        o.availability = e.availability;
        o.name = std::string(e.name);
        if (e.target)
            o.targetSetting = V5BaseTarget();
        settings.items.value.push_back(o);
    }
    settings.items.isSet = true;
    configuration.colorModeSettings = settings;
    hg::SelfCalibrationSchedule schedule;  // every 200 hours of use, when the monitor sleeps
    schedule.type = 3u;
    schedule.intervalHour = 200u;
    schedule.timing = std::string("PowerSave");
    configuration.selfCalibrationSchedule = schedule;
    configuration.standardModeCalibration = standardMode;
    configuration.keyLock = keyLock;
    command.monitorConfiguration = configuration;
    return command;
}

// A measured colour from its chromaticity and luminance.
colour Xyz(double x, double y, double Y) {
    colour c{};
    c.x = x;
    c.y = y;
    c.Y = Y;
    c.X = x * Y / y;
    c.Z = (1 - x - y) * Y / y;
    return c;
}

// SMPTE ST 2084: display light of a signal, as a fraction of 10000 cd/m2.
double Pq(double v) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625,
                 c3 = 18.6875;
    const double e = std::pow(v, 1.0 / m2);
    return std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1.0 / m1);
}

// ITU-R BT.2100 HLG: scene light of a signal (the inverse of the OETF).
double Hlg(double v) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    return v <= 0.5 ? v * v / 3.0 : (std::exp((v - c) / a) + b) / 12.0;
}

class SelfV5Cycle : public SelfV5Test {
protected:
    const char* S() const { return s.c_str(); }
    const char* P() const { return p.c_str(); }

    unsigned short targetId(unsigned index) {
        EXPECT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), index), 0u);
        OxCtrlSelfCalTargetV5* t = OxCtrlGetCurrentSelfCalTargetV5Category0(S(), P());
        EXPECT_NE(t, nullptr);
        short id = 0;
        if (t != nullptr) {
            OxCtrlSelfCalTargetV5GetIDInt16(t, &id);
            OxCtrlReleaseSelfCalTargetV5(t);
        }
        return static_cast<unsigned short>(id);
    }
    int resultError(unsigned index) {
        EXPECT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), index), 0u);
        OxCtrlSelfCalResultV5* r = OxCtrlGetCurrentSelfCalResultV5(S(), P());
        EXPECT_NE(r, nullptr);
        int error = 0;
        if (r != nullptr) {
            OxCtrlSelfCalResultV5GetError(r, &error);
            OxCtrlReleaseSelfCalResultV5(r);
        }
        return error;
    }
    void setResultError(unsigned index, int error) {
        ASSERT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), index), 0u);
        OxCtrlSelfCalResultV5* r = OxCtrlGetCurrentSelfCalResultV5(S(), P());
        ASSERT_NE(r, nullptr);
        OxCtrlSelfCalResultV5SetError(r, error);
        EXPECT_EQ(OxCtrlSetCurrentSelfCalResultV5(S(), P(), r), 0u);
        OxCtrlReleaseSelfCalResultV5(r);
    }
    void setTargetId(unsigned index, int id) {
        ASSERT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), index), 0u);
        OxCtrlSelfCalTargetV5* t = OxCtrlGetCurrentSelfCalTargetV5Category0(S(), P());
        ASSERT_NE(t, nullptr);
        OxCtrlSelfCalTargetV5SetIDInt16(t, id);
        EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(S(), P(), t), 0u);
        OxCtrlReleaseSelfCalTargetV5(t);
    }
    unsigned short mask() {
        unsigned short value = 0;
        EXPECT_EQ(OxCtrlGetSelfTargetEnable(S(), P(), &value), 0u);
        return value;
    }
    std::vector<unsigned> pairing() {
        std::vector<unsigned> table(OxCtrlGetSelfTargetCount(S(), P()));
        EXPECT_EQ(OxCtrlGetSelfTargetPairing(S(), P(), table.data(),
                                             static_cast<unsigned>(table.size())), 0u);
        return table;
    }
    unsigned mode() {
        unsigned index = 99;
        EXPECT_EQ(mc->getColorModeIndex(&index), 0u);
        return index;
    }
    // What the monitor does when it has calibrated itself: every enabled prepared target (and
    // the standard mode's) gets a result without error, its measurements and the time of the run.
    void calibrate() {
        const unsigned count = OxCtrlGetSelfTargetCount(S(), P());
        const unsigned short enabled = mask();
        std::vector<unsigned> indexes;
        for (unsigned i = 0; i < count && i < 10; ++i)
            if ((enabled >> i & 1) != 0 && targetId(i) == procedure::kTargetPrepared)
                indexes.push_back(i);
        indexes.push_back(0xFFFFFFFFu);
        for (unsigned index : indexes) {
            ASSERT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), index), 0u);
            OxCtrlSelfCalResultV5* r = OxCtrlGetCurrentSelfCalResultV5(S(), P());
            ASSERT_NE(r, nullptr);
            const double whiteY = 100.0 + index % 16;
            OxCtrlSelfCalResultV5SetError(r, 0);
            OxCtrlSelfCalResultV5SetLuminance(r, whiteY);
            OxCtrlSelfCalResultV5SetWhite(r, Xyz(0.3127, 0.3290, whiteY));
            OxCtrlSelfCalResultV5SetRed(r, Xyz(0.64, 0.33, 21.3));
            OxCtrlSelfCalResultV5SetGreen(r, Xyz(0.30, 0.60, 71.5));
            OxCtrlSelfCalResultV5SetBlue(r, Xyz(0.15, 0.06, 7.2));
            OxCtrlSelfCalResultV5SetBlack(r, Xyz(0.3127, 0.3290, 0.12));
            EXPECT_EQ(OxCtrlSetCurrentSelfCalResultV5(S(), P(), r), 0u);
            OxCtrlReleaseSelfCalResultV5(r);
            OxCtrlSelfCalibrationClockTime t{2026, 12, 25, 3, 15};
            EXPECT_EQ(OxCtrlSetSelfCalibrationResultTime(S(), P(), t), 0u);
        }
    }
    long waitsOf(long micros) const {
        long n = 0;
        for (long w : waits)
            n += w == micros;
        return n;
    }
};

// Calibration mode 0 (enabled), calibration mode 1 (not available), a standard and a
// sync-signal mode, as the server sends them for four of a ten-mode monitor's modes.
const std::vector<Entry> kFourModes = {{"Calibration", 0, 1, true, "Cal 1"},
                                       {"Calibration", 1, 0, true, "Cal 2"},
                                       {"Standard", 2, 1, false, "sRGB"},
                                       {"SyncSignal", 3, 1, false, "Sync"}};

TEST_F(SelfV5Cycle, PreProcessStatusPostProcessResultsAndCancel) {
    load("proc-selfv5");
    mc->setColorModeIndex(3);
    auto command = Command(kFourModes, 1, 2);
    unsigned out = 99;

    // Pre-process: every named target prepared, results reset, only enabled entries and the
    // standard mode in the mask, all targets unpaired; no colour-mode switch.
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(targetId(i), procedure::kTargetPrepared) << i;
        EXPECT_EQ(resultError(i), -1) << i;
    }
    EXPECT_EQ(resultError(0xFFFFFFFFu), -1);
    EXPECT_NE(targetId(5), procedure::kTargetPrepared);
    EXPECT_EQ(mask(), 0x8000 | 0x1);
    EXPECT_EQ(pairing(), std::vector<unsigned>(10, 0xFFFFFFFFu));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(gLiveV5, 0);

    ResultCode status = ResultCodeOxError;
    unsigned error = 9, statusOut = 9;
    ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &statusOut), 0u);
    EXPECT_EQ(status, ResultCodeNotExecuted);

    calibrate();
    ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &statusOut), 0u);
    EXPECT_EQ(status, ResultCodeSuccess);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(statusOut, 0u);

    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u) << log.text();
    ASSERT_EQ(data.items.value.size(), 11u);  // ten modes, then the standard mode
    EXPECT_TRUE(data.items.value[10].standardMode);
    EXPECT_EQ(data.items.value[10].availability, 1u);
    EXPECT_EQ(data.items.value[10].usageTime, 1234u);
    EXPECT_EQ(data.items.value[0].availability, 1u);
    EXPECT_EQ(data.items.value[1].availability, 0u);
    EXPECT_EQ(data.items.value[0].targetID, procedure::kTargetPrepared);
    EXPECT_EQ(data.items.value[0].date, "2026-12-25 03:15:00");
    EXPECT_EQ(data.items.value[0].measurementData.items.value.size(), 4u);
    EXPECT_EQ(data.items.value[1].resultCode, 0xFFFFFFFFu);
    EXPECT_TRUE(data.items.value[1].measurementData.items.value.empty());
    EXPECT_EQ(gLiveV5, 0);

    // Post-process: prepared targets taken over, paired again, the unavailable mode skipped,
    // the mask keeps the taken-over calibration target and the standard mode, key lock 2.
    waits.clear();
    ASSERT_EQ(mc->executePostProcess(&command), 0u) << log.text();
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(targetId(i), procedure::kTargetAccepted) << i;
    EXPECT_EQ(pairing(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(mask(), 0x8000 | 0x1);
    EXPECT_EQ(mode(), 3u);
    EXPECT_GE(waitsOf(procedure::kAfterModeSwitchMicros), 8);  // two switches per entry
    signed char rowA[4] = {}, rowB[4] = {};
    signed char* rows[2] = {rowA, rowB};
    ASSERT_EQ(OxCtrlGetModeSkipAll(S(), P(), rows, 2, 4), 0u);
    EXPECT_EQ(rowA[1], 1);
    EXPECT_EQ(rowB[1], 1);
    EXPECT_EQ(rowA[0], 0);
    EXPECT_EQ(gLiveV5, 0);

    // Calibration-mode results: the calibration mode with its measurements, profile curves and
    // parameters; the standard and sync-signal modes; the unavailable one left out.
    hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
    hg::CalibrationModeResult result;
    unsigned resultOut = 0;
    waits.clear();
    ASSERT_EQ(mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), result, &resultOut), 0u);
    EXPECT_EQ(resultOut, 0u);
    ASSERT_EQ(result.items.value.size(), 3u);
    const auto& cal = result.items.value[0];
    EXPECT_EQ(cal.type.value, "Calibration");
    EXPECT_EQ(cal.index.value, 0u);
    EXPECT_TRUE(cal.basicData.isSet);
    EXPECT_TRUE(cal.monitorParameter.isSet);
    EXPECT_TRUE(cal.profileData.isSet);
    ASSERT_EQ(cal.measurementData.value.items.value.size(), 5u);
    EXPECT_TRUE(cal.hasValidMeasuredBlackValue.value);
    EXPECT_EQ(cal.calibratedTime.value, "2026-12-25 03:15:00");
    EXPECT_EQ(result.items.value[1].type.value, "Standard");
    EXPECT_EQ(result.items.value[2].type.value, "SyncSignal");
    EXPECT_EQ(waitsOf(procedure::kAfterModeSwitchMicros), 1);
    EXPECT_EQ(mode(), 3u);
    EXPECT_EQ(gLiveV5, 0);

    // A cancel now finds finished targets: 70002 and nothing written but selections.
    m->clearTranscript();
    ASSERT_EQ(mc->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, procedure::kOutCancelled);
    for (oxsim::ItemCode code : {0xff030027u, 0xff03002au, 0xff030071u, 0xff030051u})
        EXPECT_EQ(m->sets(code), 0) << std::hex << code;
    EXPECT_EQ(targetId(0), procedure::kTargetAccepted);
    EXPECT_EQ(gLiveV5, 0);
}

TEST_F(SelfV5Cycle, CancelAfterPreProcessMarksTargetsAndSwitchesTheScheduleOff) {
    load("proc-selfv5");
    auto command = Command(kFourModes);
    unsigned out = 99;
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u) << log.text();
    setTargetId(6, procedure::kTargetCancelled);
    m->clearTranscript();
    ASSERT_EQ(mc->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(targetId(i), procedure::kTargetCancelled) << i;
    EXPECT_EQ(resultError(0xFFFFFFFFu), 0);
    EXPECT_EQ(mask(), 0u);
    EXPECT_EQ(pairing(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    OxCtrlSelfCalibrationScheduleV2 schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationScheduleV2(S(), P(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 0u);
    EXPECT_EQ(gLiveV5, 0);
}

TEST_F(SelfV5Cycle, StatusDecision) {
    struct Case {
        const char* name;
        unsigned short mask;
        std::map<unsigned, int> errors;  // 0xFFFFFFFF: the standard mode
        ResultCode status;
        unsigned errorCode;
    };
    const unsigned kStd = 0xFFFFFFFFu;
    const std::vector<Case> cases = {
        {"nothing enabled", 0, {{0, 5}, {kStd, -1}}, ResultCodeSuccess, 0},
        {"errors 0, 5, 7, standard 0", 0x8007, {{0, 0}, {1, 5}, {2, 7}, {kStd, 0}},
         ResultCodeSelfCalibrationError, 5},
        {"standard not run", 0x8003, {{0, 9}, {1, 0}, {kStd, -1}}, ResultCodeNotExecuted, 0},
        {"a mode not run before the standard", 0x8001, {{0, -1}, {kStd, 0}}, ResultCodeSuccess, 0},
        {"disabled mode's error ignored", 0x8002, {{0, 4}, {1, 0}, {kStd, 0}}, ResultCodeSuccess, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("proc-selfv5");
        ASSERT_EQ(OxCtrlSetSelfTargetEnable(S(), P(), c.mask), 0u);
        for (const auto& [index, error] : c.errors)
            setResultError(index, error);
        ResultCode status = ResultCodeOxError;
        unsigned error = 1, out = 1;
        ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &out), 0u);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(error, c.errorCode);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(gLiveV5, 0);
    }
    load("proc-selfv5");
    setTargetId(0, procedure::kTargetAccepted);
    ResultCode status = ResultCodeSuccess;
    unsigned error = 1, out = 1;
    ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &out), 0u);
    EXPECT_EQ(status, ResultCodeCancelled);
    EXPECT_EQ(out, procedure::kOutCancelled);
}

}  // namespace
namespace {

// Every monitor transfer of each procedure fails once, in turn: the procedure returns the
// failure (or goes on where the call is not checked), no V5 object stays alive, and the colour
// mode is the one from before.
struct Procedure {
    const char* name;
    bool prepared;  // runs after a pre-process and a self-calibration
    std::function<OxError(MonitorControlSelfCalibrationSelfV5&, oxsim::Monitor&)> run;
};

const std::vector<Procedure>& Procedures() {
    static const std::vector<Procedure> procedures = {
        {"pre-process", false,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor&) {
             auto command = Command(kFourModes);
             unsigned out = 0;
             return mc.executePreProcess(&command, &out);
         }},
        {"post-process", true,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor&) {
             auto command = Command(kFourModes);
             return mc.executePostProcess(&command);
         }},
        {"cancel", true,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor&) {
             auto command = Command(kFourModes);
             unsigned out = 0;
             return mc.executeCancelProcess(&command, &out);
         }},
        {"status", true,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor&) {
             ResultCode status = ResultCodeSuccess;
             unsigned error = 0, out = 0;
             return mc.getSelfCalibrationStatus(&status, &error, &out);
         }},
        {"result data", true,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor&) {
             hg::fleetlink::data::SelfCalibrationResult data;
             return mc.getSelfCalibrationResultData(data);
         }},
        {"calibration-mode results", true,
         [](MonitorControlSelfCalibrationSelfV5& mc, oxsim::Monitor& m) {
             auto command = Command(kFourModes);
             if (mc.executePostProcess(&command) != 0)
                 return OxError(1);
             m.clearTranscript();
             hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
             hg::CalibrationModeResult result;
             unsigned out = 0;
             return mc.getCalibrationModeResult(configuration, hg::CorrelationInfo(), result, &out);
         }},
    };
    return procedures;
}

class SelfV5Sweep : public SelfV5Cycle, public ::testing::WithParamInterface<size_t> {};

TEST_P(SelfV5Sweep, EveryTransferFailsOnce) {
    const Procedure& procedure = Procedures()[GetParam()];
    auto prepare = [this](const Procedure& procedure) {
        load("proc-selfv5");
        mc->setColorModeIndex(5);
        if (procedure.prepared) {
            auto command = Command(kFourModes);
            unsigned out = 0;
            ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
            calibrate();
        }
        m->clearTranscript();
    };
    {
        SCOPED_TRACE(procedure.name);
        prepare(procedure);
        ASSERT_EQ(procedure.run(*mc, *m), 0u);
        std::set<std::pair<oxsim::ItemCode, char>> transfers;
        for (const oxsim::TranscriptLine& line : m->transcript())
            transfers.insert({line.code, line.direction});
        int failed = 0;
        for (const auto& [code, direction] : transfers) {
            SCOPED_TRACE(testing::Message() << std::hex << code << " " << direction);
            prepare(procedure);
            oxsim::Injection fault;
            fault.code = code;
            fault.outcome = oxsim::Outcome::Refused;
            fault.direction = direction == 'S' ? oxsim::Direction::Set : oxsim::Direction::Get;
            m->inject(fault);
            const OxError result = procedure.run(*mc, *m);
            m->clearInjections();
            failed += result != 0;
            EXPECT_EQ(gLiveV5, 0);
            // Without the first read of the mode there is no mode to go back to.
            if (!(code == 0xff0000f3 && direction == 'G')) {
                EXPECT_EQ(mode(), 5u);
            }
        }
        EXPECT_GT(failed, 0) << "of " << transfers.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Procedures, SelfV5Sweep, ::testing::Range<size_t>(0, 6));

// A post-process that fails after it has marked targets as taken over (at the pairing table,
// at the key lock, its last write) puts the prepared mark back: the status does not read a
// cancel at the monitor, a cancel withdraws the preparation, and the colour mode is the one
// before. Other writes of the run stay.
TEST_F(SelfV5Cycle, AFailedPostProcessLeavesAPreparationThatCancelWithdraws) {
    for (const oxsim::ItemCode failing : {0xff030027u /* pairing */, 0x6eu /* key lock */}) {
        SCOPED_TRACE(failing);
        load("proc-selfv5");
        mc->setColorModeIndex(6);
        auto command = Command(kFourModes);
        unsigned out = 0;
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
        calibrate();
        oxsim::Injection fault;
        fault.code = failing;
        fault.outcome = oxsim::Outcome::Refused;
        fault.direction = oxsim::Direction::Set;
        m->inject(fault);
        const OxError result = mc->executePostProcess(&command);
        m->clearInjections();
        EXPECT_NE(result, 0u);
        EXPECT_TRUE(log.has("Error", "ZA134(PV500001) Failed to execute post process " +
                                         std::to_string(static_cast<int32_t>(result)) + "."));
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(targetId(i), procedure::kTargetPrepared) << i;
        EXPECT_EQ(mode(), 6u);
        EXPECT_EQ(gLiveV5, 0);

        ResultCode status = ResultCodeOxError;
        unsigned error = 0;
        ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &out), 0u);
        EXPECT_NE(status, ResultCodeCancelled);
        EXPECT_EQ(out, 0u);
        ASSERT_EQ(mc->executeCancelProcess(&command, &out), 0u);
        EXPECT_EQ(out, 0u);
        for (unsigned i = 0; i < 10; ++i)
            EXPECT_EQ(targetId(i), procedure::kTargetCancelled) << i;
    }
}

// Colour-mode positions from 10 on have no enable flag: a mode there never reads or writes
// the standard mode's flag (position 10). Skip positions past the row are left out.
TEST_F(SelfV5Cycle, PositionsWithoutAFlagNeverReachTheStandardMode) {
    // Twelve colour modes and twelve self targets; the standard mode enabled, targets disabled.
    const std::string model = R"({"extends": "proc-selfv5", "capability": {"tags": [{"tag": 81, "u8": 12}]},
        "items": [{"code": "0xff0000f3", "bits": 8, "min": 0, "max": 11, "value": 1}],
        "modules": [{"module": "self-calibration", "targets": 12,
                     "pairing": "ff ff ff ff ff ff ff ff ff ff ff ff", "enableMask": 0}]})";
    load(model);
    ASSERT_EQ(OxCtrlGetModeCount(S(), P()), 12u);
    ASSERT_EQ(OxCtrlSetSelfTargetEnable(S(), P(), 0x8000), 0u);
    setResultError(10, 5);
    setResultError(0xFFFFFFFFu, 0);

    ResultCode status = ResultCodeOxError;
    unsigned error = 1, out = 1;
    ASSERT_EQ(mc->getSelfCalibrationStatus(&status, &error, &out), 0u);
    EXPECT_EQ(status, ResultCodeSuccess) << "target 10's error must not count";

    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u);
    ASSERT_EQ(data.items.value.size(), 13u);
    EXPECT_EQ(data.items.value[10].availability, 0u);
    EXPECT_EQ(data.items.value[12].availability, 1u);

    // A post-process whose entry at position 10 is not prepared and whose standard mode is
    // calibrated keeps the standard mode's bit; an entry past the skip row changes no skip flag.
    auto command = Command({{"Calibration", 0, 1, true, "Cal"},
                            {"Standard", 10, 1, false, "Ten"},
                            {"Standard", 11, 0, false, "Eleven"}},
                           1);
    ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
    setTargetId(10, 1234);
    calibrate();
    ASSERT_EQ(mc->executePostProcess(&command), 0u) << log.text();
    EXPECT_EQ(mask() & 0x8000, 0x8000);
    EXPECT_EQ(gLiveV5, 0);
}

// The calibration-mode record: a mode whose target was not taken over is dropped with 70005,
// the others are still reported; the tone curves reach the profile data as 1024 values also
// from a 256-entry LUT, the PQ target (index 268 to 272) as the ST 2084 curve and the HLG
// target (index 273) as the BT.2100 curve; a monitor reporting no LUT size is refused.
TEST_F(SelfV5Cycle, CalibrationModeRecordsAndLutSizes) {
    struct Case {
        const char* name;
        int depth;       // capability 95: colour patch depth (8: 256 entries, 10: 1024, 9: none)
        int gammaIndex;  // named by the result setting with gamma value 0 (L* 240, PQ, HLG), or 0
        OxError result;  // of the walk
        size_t entries;
    };
    const std::vector<Case> cases = {
        {"1024 entries, formula", 10, 0, 0, 2},
        {"1024 entries, L*", 10, 240, 0, 2},
        {"256 entries, L*", 8, 240, 0, 2},
        {"PQ of 10000 cd/m2", 10, 272, 0, 2},
        {"HLG", 10, 273, 0, 2},
        {"no LUT size", 9, 0, 0x80000000u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(R"({"extends": "proc-selfv5", "capability": {"tags": [{"tag": 95, "u8": )" +
             std::to_string(c.depth) + "}]}}");
        auto command = Command({{"Calibration", 0, 1, true, "Cal A"},
                                {"Calibration", 1, 1, true, "Cal B"},
                                {"Standard", 2, 1, false, "sRGB"}});
        unsigned out = 0;
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
        calibrate();
        // The monitor's LUT is read at its own size only when it has one.
        if (c.depth != 9)
            ASSERT_EQ(mc->executePostProcess(&command), 0u) << log.text();
        else
            for (unsigned i = 0; i < 3; ++i) setTargetId(i, procedure::kTargetAccepted);
        setTargetId(1, procedure::kTargetPrepared);  // not taken over: dropped
        if (c.gammaIndex != 0) {
            ASSERT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), 0), 0u);
            OxCtrlSelfCalResultSettingV5* setting = OxCtrlGetCurrentSelfCalResultSettingV5(S(), P());
            ASSERT_NE(setting, nullptr);
            OxCtrlSelfCalResultSettingV5SetTargetGammaValue(setting, 0.0);
            OxCtrlSelfCalResultSettingV5SetTargetGammaIndex(setting, c.gammaIndex);
            ASSERT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(S(), P(), setting), 0u);
            OxCtrlReleaseSelfCalResultSettingV5(setting);
        }
        hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
        hg::CalibrationModeResult result;
        out = 0;
        EXPECT_EQ(mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), result, &out),
                  c.result) << log.text();
        EXPECT_EQ(gLiveV5, 0);
        ASSERT_EQ(result.items.value.size(), c.entries);
        if (c.entries == 0)
            continue;
        EXPECT_EQ(out, procedure::kOutNotAccepted);
        const hg::ProfileData& profile = result.items.value[0].profileData.value;
        EXPECT_EQ(result.items.value[1].type.value, "Standard");
        EXPECT_FALSE(profile.description.value.empty());
        const auto& curve = profile.redTargetCurve.value;
        if (c.gammaIndex == 240) {
            EXPECT_EQ(curve.type, "LStar");
            ASSERT_EQ(curve.lut.size(), 1024u);
        } else if (c.gammaIndex != 0) {
            EXPECT_EQ(curve.type, "Lut");
            ASSERT_EQ(curve.lut_x().size(), 1024u);
            for (int i : {256, 511, 900}) {
                const double v = i / 1023.0;
                EXPECT_NEAR(curve.lut_x()[i], c.gammaIndex == 273 ? Hlg(v) : Pq(v), 1e-5) << i;
            }
        } else {
            EXPECT_EQ(curve.type, "Formula");
        }
    }
}

// A monitor without self targets: "all finished" holds, "any finished" does not, and a
// post-process returns at once without a write or a colour-mode switch.
TEST_F(SelfV5Cycle, MonitorWithoutSelfTargets) {
    load(R"({"extends": "proc-selfv5", "modules": [{"module": "self-calibration", "targets": 0, "pairing": []}]})");
    ASSERT_EQ(OxCtrlGetSelfTargetCount(S(), P()), 0u);
    EXPECT_TRUE(mc->existsTargetWithIndex(procedure::kTargetAccepted, true));
    EXPECT_FALSE(mc->existsTargetWithIndex(procedure::kTargetAccepted, false));
    auto command = Command(kFourModes);
    m->clearTranscript();
    EXPECT_EQ(mc->executePostProcess(&command), 0u);
    for (const oxsim::TranscriptLine& line : m->transcript())
        EXPECT_EQ(line.direction, 'G') << std::hex << line.code;
    EXPECT_TRUE(waits.empty());
}

// Limited109 optimisation of a taken-over target: nine measurements, the four Limited109 ones
// at patch level 234, and Limited109 values in the profile data with a zero black; without it
// five measurements and no Limited109 values.
TEST_F(SelfV5Cycle, Limited109MeasurementsAndProfileValues) {
    for (bool limited109 : {false, true}) {
        SCOPED_TRACE(limited109 ? "Limited109 on" : "Limited109 off");
        load(R"({"extends": "proc-selfv5", "items": [{"code": "0xff01011a", "size": 1, "bytes": "00"}]})");
        auto command = Command({{"Calibration", 0, 1, true, "Cal"}});
        unsigned out = 0;
        ASSERT_EQ(mc->executePreProcess(&command, &out), 0u);
        calibrate();
        ASSERT_EQ(mc->executePostProcess(&command), 0u) << log.text();
        ASSERT_EQ(OxCtrlSetSelfTargetIndex(S(), P(), 0), 0u);
        OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(S(), P());
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(OxCtrlSelfCalTargetV5SetLimited109Optimization(target, limited109 ? 1 : 0), 0u);
        ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(S(), P(), target), 0u);
        OxCtrlReleaseSelfCalTargetV5(target);
        OxCtrlSelfCalResultV5* r = OxCtrlGetCurrentSelfCalResultV5(S(), P());
        ASSERT_NE(r, nullptr);
        OxCtrlSelfCalResultV5SetLimited109White(r, Xyz(0.3127, 0.3290, 90.0));
        OxCtrlSelfCalResultV5SetLimited109Red(r, Xyz(0.64, 0.33, 19.0));
        ASSERT_EQ(OxCtrlSetCurrentSelfCalResultV5(S(), P(), r), 0u);
        OxCtrlReleaseSelfCalResultV5(r);

        hg::MonitorConfiguration configuration = command.monitorConfiguration.value;
        hg::CalibrationModeResult result;
        ASSERT_EQ(mc->getCalibrationModeResult(configuration, hg::CorrelationInfo(), result, &out), 0u)
            << log.text();
        ASSERT_EQ(result.items.value.size(), 1u);
        const auto& measurements = result.items.value[0].measurementData.value.items.value;
        ASSERT_EQ(measurements.size(), limited109 ? 9u : 5u);
        EXPECT_EQ(measurements[0].RGB, (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(measurements[4].RGB, (std::vector<uint32_t>{255, 255, 255}));
        const hg::ProfileData& profile = result.items.value[0].profileData.value;
        EXPECT_EQ(profile.measuredXYZLimited109.isSet, limited109);
        if (limited109) {
            EXPECT_EQ(measurements[5].RGB, (std::vector<uint32_t>{234, 234, 234}));
            EXPECT_EQ(measurements[8].RGB, (std::vector<uint32_t>{0, 0, 234}));
            EXPECT_NEAR(measurements[5].XYZ[1], 90000000, 200000);
            const PrimaryColours l109 = profile.measuredXYZLimited109_x();
            EXPECT_NEAR(l109.white.Y, 90.0, 0.2);
            EXPECT_EQ(l109.black.Y, 0.0);
        }
        EXPECT_EQ(gLiveV5, 0);
    }
}

}  // namespace
