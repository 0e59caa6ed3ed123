// The V5 self-calibration procedures through the real monitor control library over a simulated
// monitor that keeps a V5 target, result and result setting per self target: the full cycle,
// the status decisions, a failure sweep over every monitor transfer, and the guards for
// colour-mode positions without a flag and self-calibration LUTs of other sizes.
#include <gtest/gtest.h>

#include <dlfcn.h>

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

using hg::fleetlink::ResultCode;
using hg::fleetlink::ResultCodeSuccess;
using hg::fleetlink::ResultCodeOxError;
using hg::fleetlink::ResultCodeNotExecuted;
using hg::fleetlink::ResultCodeSelfCalibrationError;
using hg::fleetlink::ResultCodeCancelled;

// V5 objects alive in this process: every hand-out of the monitor control library counts up,
// every release counts down. The agent's calls reach these first; they forward to the library.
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

    // The monitor leaves the factory with a complete result setting for every self target:
    // gains and matrices, no HLG system gamma, and a gamma-2.2 LUT of its LUT size.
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
        for (unsigned t = 0; t <= targets; ++t) {
            ASSERT_EQ(OxCtrlSetSelfTargetIndex(S, P, t == targets ? 0xFFFFFFFFu : t), 0u);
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

// A target the monitor accepts: 120 cd/m2, D65 by coordinates, sRGB primaries, gamma 2.2.
hg::TargetSetting BaseTarget() {
    hg::TargetSetting t;
    hg::TargetSetting::brightness_t brightness;
    brightness.type = "Value";
    brightness.value = 120;
    t.brightness = brightness;
    hg::TargetSetting::brightness_t black;
    black.type = "Value";
    black.value = 5;
    t.blackLevel = black;
    hg::TargetSetting::white_point_t white;
    white.type = "Coordinate";
    white.coordinate = {3127, 3290};
    t.whitePoint = white;
    hg::TargetSetting::gamut_t gamut;
    gamut.red = {6400, 3300};
    gamut.green = {3000, 6000};
    gamut.blue = {1500, 600};
    t.gamut = gamut;
    hg::TargetSetting::gamma_t gamma;
    gamma.red.type = "Formula";
    gamma.red.formula = 220;
    gamma.hlgSystemGamma = 120;
    t.gamma = gamma;
    return t;
}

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
            o.targetSetting = BaseTarget();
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
            colour white{}, red{}, black{};
            white.X = 95.0; white.Y = 100.0 + index % 16; white.Z = 108.9;
            red.X = 41.2; red.Y = 21.3; red.Z = 1.9;
            black.X = 0.1; black.Y = 0.12; black.Z = 0.13;
            OxCtrlSelfCalResultV5SetError(r, 0);
            OxCtrlSelfCalResultV5SetWhite(r, white);
            OxCtrlSelfCalResultV5SetRed(r, red);
            OxCtrlSelfCalResultV5SetBlack(r, black);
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
TEST_F(SelfV5Cycle, ExploreEntries) {
    for (const Entry& e : kFourModes) {
        load("proc-selfv5");
        auto command = Command({e});
        unsigned out = 0;
        std::printf("%s -> %x\n", e.type, mc->executePreProcess(&command, &out));
        std::printf("%s\n", log.text().c_str());
        std::printf("%s\n", m->transcriptText().substr(0, 1500).c_str());
    }
}
}
namespace {
TEST_F(SelfV5Cycle, ExploreWrite) {
    load("proc-selfv5");
    std::printf("targets %u modes %u lumaforms %u ports %u lut %u v5 %d mode %d\n",
                OxCtrlGetSelfTargetCount(S(), P()), OxCtrlGetModeCount(S(), P()),
                OxCtrlGetLumaformCount(S(), P()), OxCtrlGetSupportedInputPortCount(S(), P()),
                OxCtrlGetSelfCalLUTSize(S(), P()), (int)OxCtrlSupportedSelfCalibrationV5(S(), P()), (int)OxCtrlSupportedMode(S(), P()));
    std::vector<unsigned> un(10, 0xFFFFFFFFu);
    std::printf("pair %x\n", OxCtrlSetSelfTargetPairing(S(), P(), un.data(), 10));
    std::printf("sel %x\n", OxCtrlSetSelfTargetIndex(S(), P(), 2));
    auto* t = OxCtrlGetCurrentSelfCalTargetV5Category0(S(), P());
    std::printf("id %x\n", OxCtrlSelfCalTargetV5SetIDInt16(t, 61000));
    std::printf("get %p set %x\n", (void*)t, OxCtrlSetCurrentSelfCalTargetV5(S(), P(), t));
    int ct = 0; colour w{}; int gi = 0, gamut = 0;
    std::printf("ct %x %d white %x %f %f gi %x %d gamut %x %d\n", OxCtrlSelfCalTargetV5GetColorTemperature(t, &ct), ct,
                OxCtrlSelfCalTargetV5GetWhite(t, &w), w.x, w.y, OxCtrlSelfCalTargetV5GetGammaIndex(t, &gi), gi,
                OxCtrlSelfCalTargetV5GetColorGamut(t, &gamut), gamut);
    OxCtrlReleaseSelfCalTargetV5(t);
    auto* r = OxCtrlCreateSelfCalResultV5(S(), P());
    std::printf("result set %x\n", OxCtrlSetCurrentSelfCalResultV5(S(), P(), r));
    OxCtrlReleaseSelfCalResultV5(r);
    std::printf("%s\n", m->transcriptText().substr(0, 3000).c_str());
}
}
