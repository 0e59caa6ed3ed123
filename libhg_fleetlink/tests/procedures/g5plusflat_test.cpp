// Self-calibration procedures of the numbered-mode monitors (targets by self-target index,
// paired with colour modes) through the real monitor control library over a simulated monitor:
// ZX211 with colour modes 0 to 3, five self targets, two input ports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "TestSupport.h"
#include "api/PreProcessCommand.h"
#include "api/ResponseBase.h"
#include "api/SelfCalibrationStatusCommand.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControlSelfCalibrationG5PlusFlat.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"
#include "tests/procedures/ProcedureSupport.h"

using fleetlink_test::LstarCurve;
using fleetlink_test::ModeEntry;

namespace {

using hg::fleetlink::ResultCode;
using hg::fleetlink::data::RemoteCommand;
using hg::fleetlink::device::MonitorControl;
using hg::fleetlink::device::MonitorControlSelfCalibrationG5PlusFlat;
namespace procedure = hg::fleetlink::device::procedure;

constexpr const char* kModel = "proc-g5plusflat";
constexpr unsigned int kStandard = 0xFFFFFFFFu;
constexpr unsigned int kTargets = 5;
constexpr unsigned int kModes = 4;

// Items of the simulated monitor.
constexpr oxsim::ItemCode kPairing = 0xff030027;
constexpr oxsim::ItemCode kEnableMask = 0xff03002a;
constexpr oxsim::ItemCode kSchedule = 0xff030022;
constexpr oxsim::ItemCode kModeItem = 0xff0000f3;
constexpr oxsim::ItemCode kFlavour = 0xff0000f2;   // flavour - 1
constexpr oxsim::ItemCode kSkipRead = 0xff0200fd;  // the skip flags live in the file store
constexpr oxsim::ItemCode kSkipWrite = 0xff0200fe;
constexpr oxsim::ItemCode kKeyLock = 0x6e;
constexpr oxsim::ItemCode kTargetIndex = 0xff030085;
constexpr oxsim::ItemCode kTargetItem = 0xff030026;
constexpr oxsim::ItemCode kResultItem = 0xff03005e;

// BT.709 primaries and D65, with the published Y rows of its RGB-to-XYZ matrix.
struct Primary {
    double x, y, share;
};
constexpr Primary kRed{0.64, 0.33, 0.2126};
constexpr Primary kGreen{0.30, 0.60, 0.7152};
constexpr Primary kBlue{0.15, 0.06, 0.0722};
constexpr Primary kWhite{0.3127, 0.3290, 1.0};

colour Colour(const Primary& p, double luminance) {
    colour c{};
    c.Y = luminance * p.share;
    c.x = p.x;
    c.y = p.y;
    c.X = p.x * c.Y / p.y;
    c.Z = (1 - p.x - p.y) * c.Y / p.y;
    return c;
}

// A calibration target of 120 cd/m2 at D65 with an L* curve or a power curve.
hg::TargetSetting Target(bool lstar, double gamma = 2.2) {
    hg::TargetSetting t;
    hg::TargetSetting::brightness_t b;
    b.type = "Value";
    b.value = 120;
    t.brightness = b;
    hg::TargetSetting::white_point_t w;
    w.type = "Temperature";
    w.temperature = 6500;
    t.whitePoint = w;
    hg::TargetSetting::gamma_t g;
    g.red.type = lstar ? "LStar" : "Formula";
    g.red.formula_x(gamma);
    g.green = g.red;
    g.blue = g.red;
    t.gamma = g;
    return t;
}

// Mode 0 a standard mode, modes 1 and 2 calibration modes (L* and 2.2), mode 3 hidden.
RemoteCommand::Response Request() {
    RemoteCommand::Response r;
    r.forceExecutionDate = Poco::DateTime(2026, 3, 4, 5, 6);
    hg::MonitorConfiguration c;
    std::vector<hg::ColorModeSettingsObject> entries;
    entries.push_back(ModeEntry("Standard", 0, "Standard", 1));
    entries.push_back(ModeEntry("Calibration", 1, "Cal L", 1));
    entries.back().targetSetting = Target(true);
    entries.push_back(ModeEntry("Calibration", 2, "Cal 22", 1));
    entries.back().targetSetting = Target(false, 2.2);
    entries.push_back(ModeEntry("Standard", 3, "User", 0));
    hg::ColorModeSettings settings;
    settings.items = entries;
    c.colorModeSettings = settings;
    hg::SelfCalibrationSchedule schedule;
    schedule.type = 3u;  // every n hours
    schedule.intervalHour = 100u;
    schedule.timing = std::string("PowerSave");
    c.selfCalibrationSchedule = schedule;
    c.standardModeCalibration = 1u;
    c.keyLock = 1u;
    r.monitorConfiguration = c;
    return r;
}

class G5PlusFlat : public ::testing::Test {
public:
    void SetUp() override {
        hg::fleetlink::task::SetSleeper(
            [this](std::chrono::microseconds d) { waits.push_back(d.count()); });
        load();
    }
    void TearDown() override {
        mc.reset();
        OxCtrlRelease();
        hg::fleetlink::task::SetSleeper(nullptr);
    }

    void load(const std::string& model = kModel) {
        mc.reset();
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
        mc = std::make_unique<MonitorControlSelfCalibrationG5PlusFlat>(serial, product);
        m->clearTranscript();
        waits.clear();
    }

    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }

    OxCtrlSelfCalibrationTargetV3 target(unsigned int index) {
        OxCtrlSelfCalibrationTargetV3 t{};
        EXPECT_EQ(OxCtrlSetSelfTargetIndex(s(), p(), index), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &t), 0u);
        return t;
    }
    OxCtrlSelfCalibrationResultV4 result(unsigned int index) {
        OxCtrlSelfCalibrationResultV4 r{};
        EXPECT_EQ(OxCtrlSetSelfTargetIndex(s(), p(), index), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationResultV4(s(), p(), &r), 0u);
        return r;
    }
    std::vector<uint16_t> targetIds() {
        std::vector<uint16_t> ids;
        for (unsigned int i = 0; i < kTargets; ++i)
            ids.push_back(target(i).id);
        return ids;
    }

    // What the monitor leaves after calibrating itself: for every enabled target (and the
    // standard one) a result of the target's luminance on BT.709 primaries, the target's gamma,
    // a result setting, the result time and an execution time.
    void calibrate(uint16_t status = 0) {
        for (unsigned int i : {0u, 1u, 2u, 3u, 4u, kStandard}) {
            OxCtrlSelfCalibrationTargetV3 t = target(i);
            if (i != kStandard && t.enable == 0)
                continue;
            const double luminance = t.luminance > 0 ? t.luminance : 100;
            OxCtrlSelfCalibrationResultV4 r{};
            r.error = status;
            r.luminance = luminance;
            r.white = Colour(kWhite, luminance);
            r.red = Colour(kRed, luminance);
            r.green = Colour(kGreen, luminance);
            r.blue = Colour(kBlue, luminance);
            r.black = Colour(kWhite, 0.2);
            r.gamma = t.gamma;
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), r), 0u);
            OxCtrlSelfCalibrationResultSetting rs{};
            rs.brightness = 40;
            rs.contrast = 50;
            for (int d = 0; d < 9; d += 4)
                rs.gainMatrix[d] = rs.emulationMatrix[d] = 1.0;
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultSetting(s(), p(), rs), 0u);
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultTime(
                          s(), p(), OxCtrlSelfCalibrationClockTime{2026, 3, 5, 1, 30}),
                      0u);
            // Target 2 keeps the monitor's "no execution time" marker.
            if (i != 2) {
                ASSERT_EQ(OxCtrlSetCalibrationExecutionTime(s(), p(), 700 + (i & 0xF)), 0u);
            }
        }
        m->clearTranscript();
    }

    // The skip flags as the monitor control library reads them back.
    std::vector<std::vector<signed char>> skipRows() {
        signed char row0[kModes] = {}, row1[kModes] = {};
        signed char* rows[2] = {row0, row1};
        EXPECT_EQ(OxCtrlGetModeSkipAll(s(), p(), rows, 2, kModes), 0u);
        return {std::vector<signed char>(row0, row0 + kModes),
                std::vector<signed char>(row1, row1 + kModes)};
    }

    unsigned int colourMode() {
        unsigned int index = 99;
        EXPECT_EQ(mc->getColorModeIndex(&index), 0u);
        return index;
    }

    size_t modeWaits() const {
        size_t n = 0;
        for (long long w : waits)
            n += w == procedure::kAfterModeSwitchMicros;
        return n;
    }

    fleetlink_test::LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial, product;
    std::unique_ptr<MonitorControlSelfCalibrationG5PlusFlat> mc;
    std::vector<long long> waits;
};

TEST_F(G5PlusFlat, FactoryAndKind) {
    MonitorControl::Ptr made = MonitorControl::MakeMonitorControl(serial, product);
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(made->monitorType(), "SelfCalibrationG5PlusFlat");
    EXPECT_TRUE(made->isSelfCalibration());
    EXPECT_TRUE(made->isModeFlat());
    EXPECT_FALSE(made->isSelfCorrection());
}

// One cycle as the server drives it: pre-process, the monitor's own run, status and result
// data, post-process, calibration-mode results; then the cancel of a finished cycle.
TEST_F(G5PlusFlat, FullCycle) {
    RemoteCommand::Response request = Request();
    m->setValue(kModeItem, 1);  // the user sits in colour mode 1
    unsigned int out = 99;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(waits.size(), 0u) << "the pre-process switches no mode";
    EXPECT_EQ(m->bytes(kPairing), (oxsim::Bytes{0xff, 0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetPrepared));
    const int enabled[kTargets] = {0, 1, 1, 0, 0};
    for (unsigned int i = 0; i < kTargets; ++i)
        EXPECT_EQ(target(i).enable, enabled[i]) << i;
    EXPECT_EQ(target(1).gamma, 240u);
    EXPECT_DOUBLE_EQ(target(2).luminance, 120.0);
    for (unsigned int i : {0u, 1u, 2u, 3u, kStandard})
        EXPECT_EQ(result(i).error, 0xFFFF) << i;
    signed char flags[16] = {};
    ASSERT_EQ(OxCtrlGetEnableSelfCalibrationMode(s(), p(), flags, 16), 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(flags[i], i == 15 ? 1 : 0) << i;
    OxCtrlSelfCalibrationScheduleV2 schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationScheduleV2(s(), p(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 1u);
    EXPECT_EQ(schedule.type, 2);
    EXPECT_EQ(schedule.interval, 100u);
    EXPECT_EQ(colourMode(), 1u);

    ResultCode code{};
    unsigned int error = 9, outCode = 9;
    ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&code, &error, &outCode), 0u);
    EXPECT_EQ(code, hg::fleetlink::ResultCodeNotExecuted);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(outCode, 0u);

    calibrate();
    ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&code, &error, &outCode), 0u);
    EXPECT_EQ(code, hg::fleetlink::ResultCodeSuccess);

    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(mc->getSelfCalibrationResultData(data), 0u);
    const auto& objects = data.items.value;
    ASSERT_EQ(objects.size(), kModes + 1);
    for (unsigned int i = 0; i < kModes; ++i) {
        EXPECT_FALSE(objects[i].standardMode);
        EXPECT_EQ(objects[i].index, i);
        EXPECT_EQ(objects[i].targetID, procedure::kTargetPrepared);
        EXPECT_EQ(objects[i].availability, static_cast<uint32_t>(enabled[i]));
    }
    // Target 1 ran: its four measurements, the white first, on the BT.709 rows.
    const auto& measured = objects[1].measurementData.items.value;
    ASSERT_EQ(measured.size(), 4u);
    const Primary rows[4] = {kWhite, kRed, kGreen, kBlue};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(measured[k].XYZ_x().Y, 120 * rows[k].share, 0.2) << k;
    EXPECT_EQ(objects[1].date, "2026-03-05 01:30:00");
    EXPECT_EQ(objects[1].usageTime, 701u);
    EXPECT_EQ(objects[2].usageTime, 0u);
    EXPECT_EQ(objects[4].usageTime, 715u);
    // Mode 0 never ran: no measurements, and its all-zero time is no date rather than a failure.
    EXPECT_EQ(objects[0].resultCode, 0xFFFFu);
    EXPECT_TRUE(objects[0].measurementData.items.value.empty());
    EXPECT_EQ(objects[3].date, "");
    EXPECT_TRUE(objects[4].standardMode);
    EXPECT_EQ(objects[4].availability, 1u);
    EXPECT_EQ(objects[4].date, "2026-03-05 01:30:00");

    waits.clear();
    ASSERT_EQ(mc->executePostProcess(&request), 0u) << log.text() << m->transcriptText();
    EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetAccepted));
    EXPECT_EQ(m->bytes(kPairing), (oxsim::Bytes{0, 1, 2, 3, 0xff}));
    EXPECT_EQ(target(3).enable, 0);
    EXPECT_EQ(target(4).enable, 0);
    ASSERT_EQ(OxCtrlGetEnableSelfCalibrationMode(s(), p(), flags, 16), 0u);
    const int after[16] = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(flags[i], after[i]) << i;
    const std::vector<std::vector<signed char>> hidden(2, {0, 0, 0, 1});
    EXPECT_EQ(skipRows(), hidden);
    // On the monitor one record per mode: bit 0 always, bit p + 1 when port p offers the mode.
    for (unsigned int mode = 0; mode < kModes; ++mode)
        EXPECT_EQ(m->fileRecord("PRM156", mode), (oxsim::Bytes{static_cast<uint8_t>(mode == 3 ? 0x01 : 0x07), 0}))
            << mode;
    EXPECT_EQ(m->value(kKeyLock), 1u);
    EXPECT_EQ(colourMode(), 1u) << "restored";
    // Four switches in each pass; modes 1 and 2 change flavour once.
    EXPECT_EQ(modeWaits(), 10u);
    EXPECT_EQ(waits.size(), modeWaits());
    for (unsigned int mode = 0; mode < kModes; ++mode) {
        OxCtrlFlavor flavor = 0;
        ASSERT_EQ(mc->setColorModeIndex(mode), 0u);
        ASSERT_EQ(OxCtrlGetFlavor(s(), p(), &flavor), 0u);
        EXPECT_EQ(flavor, mode == 1 || mode == 2 ? 2 : 1) << mode;
    }
    std::string name;
    ASSERT_EQ(mc->getModeNameAtIndex(name, 1), 0u);
    EXPECT_EQ(name, "Cal L");

    // A second post-process finds every target taken over and touches nothing.
    m->clearTranscript();
    EXPECT_EQ(mc->executePostProcess(&request), 0u);
    EXPECT_EQ(m->sets(kTargetItem) + m->sets(kPairing) + m->sets(kModeItem) + m->sets(kEnableMask),
              0u);

    ASSERT_EQ(mc->setColorModeIndex(3), 0u);
    waits.clear();
    hg::CalibrationModeResult cmr;
    unsigned int cmrOut = 0;
    ASSERT_EQ(mc->getCalibrationModeResult(request.monitorConfiguration.value,
                                           hg::CorrelationInfo(), cmr, &cmrOut),
              0u);
    EXPECT_EQ(cmrOut, 0u);
    EXPECT_EQ(colourMode(), 3u) << "restored";
    const auto& records = cmr.items.value;
    ASSERT_EQ(records.size(), 3u) << "mode 3 is hidden";
    EXPECT_EQ(records[0].type.value, "Standard");
    EXPECT_EQ(records[1].type.value, "Calibration");
    EXPECT_EQ(records[1].name.value, "Cal L");
    EXPECT_EQ(records[1].calibratedTime.value, "2026-03-05 01:30:00");
    EXPECT_TRUE(records[1].hasValidMeasuredBlackValue.value);
    EXPECT_EQ(records[1].measurementData.value.items.value.size(), 5u);
    EXPECT_EQ(records[1].profileData.value.description.value, "ZX211(AG5F0001)_HG_Cal L");
    EXPECT_EQ(modeWaits(), 2u);
    // L*: the curve between the measured white and black luminance, judged by CIE L*.
    const hg::ProfileData& lstar = records[1].profileData.value;
    ASSERT_TRUE(lstar.redTargetCurve.isSet);
    const std::vector<double> lut = lstar.redTargetCurve.value.lut_x();
    ASSERT_EQ(lut.size(), 256u);
    for (int i = 0; i < 256; i += 17)
        EXPECT_NEAR(lut[i], LstarCurve(i, 120, 0.2), 2e-3) << i;
    EXPECT_EQ(records[2].profileData.value.redTargetCurve.value.type, "Formula");
    EXPECT_NEAR(records[2].profileData.value.redTargetCurve.value.formula_x(), 2.2, 1e-6);

    unsigned int cancelOut = 0;
    EXPECT_EQ(mc->executeCancelProcess(&request, &cancelOut), 0u);
    EXPECT_EQ(cancelOut, procedure::kOutCancelled);
}

TEST_F(G5PlusFlat, CancelWithdrawsAPreparedCycle) {
    RemoteCommand::Response request = Request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    for (int run = 0; run < 2; ++run) {
        m->clearTranscript();
        ASSERT_EQ(mc->executeCancelProcess(&request, &out), 0u) << run;
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(m->sets(kTargetItem), run == 0 ? kTargets : 0u)
            << "a second cancel leaves the targets";
        EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetCancelled));
        for (unsigned int i = 0; i < kTargets; ++i)
            EXPECT_EQ(target(i).enable, 0) << i;
        EXPECT_EQ(result(kStandard).error, 0u);
        EXPECT_EQ(m->bytes(kPairing), (oxsim::Bytes{0, 1, 2, 3, 0xff}));
        EXPECT_EQ(m->value(kEnableMask), 0u);
        OxCtrlSelfCalibrationScheduleV2 schedule{};
        ASSERT_EQ(OxCtrlGetSelfCalibrationScheduleV2(s(), p(), &schedule), 0u);
        EXPECT_EQ(schedule.timing, 0u);
        EXPECT_EQ(schedule.interval, 100u) << "the rest of the schedule stays";
    }
}

// The pre-process on its own: what it leaves, and where it stops.
TEST_F(G5PlusFlat, PreProcessEdges) {
    // Without entries the targets beyond the modes are still marked, and the standard target
    // is cleared and timed.
    RemoteCommand::Response bare = Request();
    bare.monitorConfiguration.value.colorModeSettings.value.items.value.clear();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&bare, &out), 0u);
    EXPECT_EQ(targetIds(), (std::vector<uint16_t>{0, 0, 0, 0, procedure::kTargetPrepared}));
    EXPECT_EQ(result(kStandard).error, 0xFFFF);
    OxCtrlSelfCalibrationClockTime time{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationResultTime(s(), p(), &time), 0u);
    EXPECT_EQ(time.year, 2026);
    EXPECT_EQ(time.minute, 6);
    EXPECT_EQ(m->value(kEnableMask), 0x8000u);

    // A hidden calibration mode gets its new target, switched off.
    load();
    RemoteCommand::Response hidden = Request();
    hidden.monitorConfiguration.value.colorModeSettings.value.items.value[1].availability = 0u;
    ASSERT_EQ(mc->executePreProcess(&hidden, &out), 0u);
    EXPECT_EQ(target(1).gamma, 240u);
    EXPECT_EQ(target(1).enable, 0);

    // An index beyond the targets: the monitor's refusal comes back, earlier entries stay.
    load();
    RemoteCommand::Response far = Request();
    far.monitorConfiguration.value.colorModeSettings.value.items.value.push_back(
        ModeEntry("Calibration", 7, "Far", 1));
    EXPECT_EQ(mc->executePreProcess(&far, &out), 0x80000000u);
    EXPECT_EQ(target(2).id, procedure::kTargetPrepared);
    EXPECT_EQ(target(4).id, 0) << "the targets beyond the modes come after the entries";

    // A monitor without self targets refuses the pairing.
    load(
        R"({"extends": "proc-g5plusflat", "modules": [{"module": "self-calibration", "targets": 0, "pairing": ""}]})");
    EXPECT_EQ(mc->executePreProcess(&hidden, &out), 0x80000007u);
    EXPECT_TRUE(
        log.has("Error", product + "(" + serial + ") Failed to execute pre process 2147483655."));
}

TEST_F(G5PlusFlat, StatusOfTheStandardTarget) {
    RemoteCommand::Response request = Request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    calibrate(0x0123);
    ResultCode code{};
    unsigned int error = 0, outCode = 0;
    ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&code, &error, &outCode), 0u);
    EXPECT_EQ(code, hg::fleetlink::ResultCodeSelfCalibrationError);
    EXPECT_EQ(error, 0x0123u);
    // Target 0 carrying 60000 means the monitor's user cancelled.
    OxCtrlSelfCalibrationTargetV3 t = target(0);
    t.id = procedure::kTargetAccepted;
    ASSERT_EQ(OxCtrlSetSelfCalibrationTargetV3(s(), p(), t), 0u);
    ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&code, &error, &outCode), 0u);
    EXPECT_EQ(code, hg::fleetlink::ResultCodeCancelled);
    EXPECT_EQ(outCode, procedure::kOutCancelled);
    EXPECT_EQ(error, 0u);
}

TEST_F(G5PlusFlat, ExistsTargetWithIndex) {
    for (unsigned int i = 0; i < kTargets; ++i) {
        OxCtrlSelfCalibrationTargetV3 t = target(i);
        t.id = i == 2 ? 60000 : 61000;
        ASSERT_EQ(OxCtrlSetSelfCalibrationTargetV3(s(), p(), t), 0u);
    }
    EXPECT_TRUE(mc->existsTargetWithIndex(60000, false));
    EXPECT_FALSE(mc->existsTargetWithIndex(60000, true));
    EXPECT_FALSE(mc->existsTargetWithIndex(62000, false));
    m->inject(oxsim::Injection{kTargetIndex, oxsim::Outcome::Refused, -1});
    EXPECT_FALSE(mc->existsTargetWithIndex(61000, true)) << "a failing selection";
}

// A calibration mode whose target was replaced, or that the server hides, is not taken over:
// no result goes into the mode, its self-calibration is off, and the mode results leave it out.
TEST_F(G5PlusFlat, TargetsNotTakenOver) {
    RemoteCommand::Response request = Request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    calibrate();
    OxCtrlSelfCalibrationTargetV3 t = target(2);
    t.id = 1234;  // the monitor replaced it
    ASSERT_EQ(OxCtrlSetSelfCalibrationTargetV3(s(), p(), t), 0u);
    m->clearTranscript();
    ASSERT_EQ(mc->executePostProcess(&request), 0u);
    EXPECT_EQ(target(2).id, 1234);
    EXPECT_EQ(target(2).enable, 0);
    // Only mode 1's result went in: the tone curves hold its L* curve.
    for (OxCtrlLUTKind kind = 1; kind <= 3; ++kind) {
        double lut[256] = {};
        ASSERT_EQ(OxCtrlGetLUT(s(), p(), kind, &lut, 0), 0u);
        for (int i = 0; i < 256; i += 17)
            EXPECT_NEAR(lut[i], LstarCurve(i, 120, 0.2), 2e-3) << i;
    }
    signed char flags[16] = {};
    ASSERT_EQ(OxCtrlGetEnableSelfCalibrationMode(s(), p(), flags, 16), 0u);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[1], 1);
    hg::CalibrationModeResult cmr;
    unsigned int cmrOut = 0;
    ASSERT_EQ(mc->getCalibrationModeResult(request.monitorConfiguration.value,
                                           hg::CorrelationInfo(), cmr, &cmrOut),
              0u);
    EXPECT_EQ(cmrOut, procedure::kOutNotAccepted);
    ASSERT_EQ(cmr.items.value.size(), 2u);
    EXPECT_EQ(cmr.items.value[1].index.value, 1u);
}

// A server index beyond the monitor's modes and targets: the run fails with the monitor's
// refusal and writes no flag outside the arrays.
TEST_F(G5PlusFlat, IndexBeyondTheSkipRow) {
    RemoteCommand::Response request = Request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    auto& entries = request.monitorConfiguration.value.colorModeSettings.value.items.value;
    entries.push_back(ModeEntry("Standard", 40, "Far", 0));
    EXPECT_NE(mc->executePostProcess(&request), 0u);
    const std::vector<std::vector<signed char>> offered(2, {0, 0, 0, 0});
    EXPECT_EQ(skipRows(), offered) << "the skip table is written last";
}

// Every monitor call of the procedures failing in turn: the monitor's code comes back, the
// procedure's error line is logged where it has one, the colour mode is restored and what was
// written before the failure stays.
TEST_F(G5PlusFlat, FailureSweep) {
    struct Case {
        const char* what;
        oxsim::ItemCode item;
        oxsim::Direction direction;
        int skip;  // transfers of the item that pass first
        const char* procedure;
        std::function<void(G5PlusFlat&)> stays;  // a write before the failure that must stay
    } cases[] = {
        {"pre: pairing", kPairing, oxsim::Direction::Set, 0, "pre", nullptr},
        {"pre: target write", kTargetItem, oxsim::Direction::Set, 1, "pre", nullptr},
        {"pre: result write", kResultItem, oxsim::Direction::Set, 2, "pre", nullptr},
        {"pre: enable flags", kEnableMask, oxsim::Direction::Set, 0, "pre", nullptr},
        {"pre: schedule", kSchedule, oxsim::Direction::Set, 0, "pre",
         [](G5PlusFlat& f) {
             EXPECT_EQ(f.targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetPrepared));
             EXPECT_EQ(f.m->value(kEnableMask), 0x8000u);
         }},
        {"post: enable flags", kEnableMask, oxsim::Direction::Get, 0, "post", nullptr},
        {"post: skip table", kSkipRead, oxsim::Direction::Get, 0, "post", nullptr},
        {"post: mode switch", kModeItem, oxsim::Direction::Set, 0, "post", nullptr},
        {"post: flavour", kFlavour, oxsim::Direction::Set, 0, "post", nullptr},
        {"post: target write", kTargetItem, oxsim::Direction::Set, 2, "post", nullptr},
        {"post: pairing", kPairing, oxsim::Direction::Set, 0, "post", nullptr},
        {"post: result", kResultItem, oxsim::Direction::Get, 0, "post", nullptr},
        {"post: skip write", kSkipWrite, oxsim::Direction::Set, 0, "post", nullptr},
        {"post: key lock", kKeyLock, oxsim::Direction::Set, 0, "post",
         [](G5PlusFlat& f) {
             // The preparation is put back; the run's other writes stay.
             EXPECT_EQ(f.targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetPrepared));
             const std::vector<std::vector<signed char>> hidden(2, {0, 0, 0, 1});
             EXPECT_EQ(f.skipRows(), hidden);
         }},
        {"cancel: target write", kTargetItem, oxsim::Direction::Set, 0, "cancel", nullptr},
        {"cancel: schedule", kSchedule, oxsim::Direction::Get, 0, "cancel",
         [](G5PlusFlat& f) {
             EXPECT_EQ(f.targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetCancelled));
         }},
        {"status: result", kResultItem, oxsim::Direction::Get, 0, "status", nullptr},
        {"data: result", kResultItem, oxsim::Direction::Get, 3, "data", nullptr},
        {"modes: target", kTargetItem, oxsim::Direction::Get, 0, "modes", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        RemoteCommand::Response request = Request();
        unsigned int out = 0;
        const std::string proc = c.procedure;
        if (proc != "pre") {
            ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
            calibrate();
        }
        if (proc == "modes") {
            ASSERT_EQ(mc->executePostProcess(&request), 0u);
        }
        m->setValue(kModeItem, 1);
        m->clearTranscript();
        const size_t logged = log.text().size();
        // The first transfers of the item pass, the next ones are refused.
        if (c.skip > 0)
            m->inject(oxsim::Injection{c.item, oxsim::Outcome::Done, c.skip, -1, c.direction});
        m->inject(oxsim::Injection{c.item, oxsim::Outcome::Refused, -1, -1, c.direction});
        OxError rc = 0;
        ResultCode code{};
        unsigned int error = 0;
        hg::fleetlink::data::SelfCalibrationResult data;
        hg::CalibrationModeResult cmr;
        if (proc == "pre")
            rc = mc->executePreProcess(&request, &out);
        if (proc == "post")
            rc = mc->executePostProcess(&request);
        if (proc == "cancel")
            rc = mc->executeCancelProcess(&request, &out);
        if (proc == "status")
            rc = mc->getStandardModeSelfCalibrationStatus(&code, &error, &out);
        if (proc == "data")
            rc = mc->getSelfCalibrationResultData(data);
        if (proc == "modes")
            rc = mc->getCalibrationModeResult(request.monitorConfiguration.value,
                                              hg::CorrelationInfo(), cmr, &out);
        m->clearInjections();
        EXPECT_TRUE(static_cast<int32_t>(rc) < 0) << std::hex << rc;
        if (c.stays)
            c.stays(*this);
        EXPECT_EQ(colourMode(), 1u);
        const std::string lines = log.text().substr(logged);
        EXPECT_NE(lines.find("[Debug]\tError at: "), std::string::npos);
        const std::map<std::string, std::string> errorLines = {
            {"pre", "Failed to execute pre process "},
            {"post", "Failed to execute post process "},
            {"data", "Cannot get SelfCalibration result "}};
        auto line = errorLines.find(proc);
        if (line != errorLines.end()) {
            EXPECT_TRUE(log.has(
                "Error", product + "(" + serial + ") " + line->second + std::to_string(rc) + "."))
                << lines;
        } else {
            EXPECT_EQ(lines.find("[Error]"), std::string::npos) << lines;
        }
    }
}

// A post-process that fails after it has taken targets over (at the third target, at the
// pairing, at a result it copies, at the key lock, its last write) puts every target it had
// marked back as it found it: the status reads the standard result instead of a cancel, a
// cancel withdraws the preparation, and a new post-process takes it over.
TEST_F(G5PlusFlat, AFailedPostProcessPutsThePreparationBack) {
    struct Case {
        const char* what;
        oxsim::ItemCode failing;
        oxsim::Direction direction;
        int passes;  // transfers of the item that pass first
    } cases[] = {
        {"third target", kTargetItem, oxsim::Direction::Set, 2},
        {"pairing", kPairing, oxsim::Direction::Set, 0},
        {"result of mode 1", kResultItem, oxsim::Direction::Get, 0},
        {"key lock", kKeyLock, oxsim::Direction::Set, 0},
    };
    const auto targets = [this] {
        std::vector<std::vector<double>> all;
        for (unsigned int i = 0; i < kTargets; ++i) {
            const OxCtrlSelfCalibrationTargetV3 t = target(i);
            all.push_back({double(t.id), double(t.enable), t.luminance});
        }
        return all;
    };
    for (const Case& c : cases) {
        for (const bool retry : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (retry ? ", retried" : ", cancelled"));
            load();
            RemoteCommand::Response request = Request();
            unsigned int out = 0;
            ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
            calibrate();
            const std::vector<std::vector<double>> found = targets();
            if (c.passes > 0)
                m->inject(
                    oxsim::Injection{c.failing, oxsim::Outcome::Done, c.passes, -1, c.direction});
            m->inject(oxsim::Injection{c.failing, oxsim::Outcome::Refused, 1, -1, c.direction});
            const OxError failed = mc->executePostProcess(&request);
            m->clearInjections();
            EXPECT_NE(failed, 0u);
            EXPECT_EQ(targets(), found);

            ResultCode status{};
            unsigned int error = 0;
            ASSERT_EQ(mc->getStandardModeSelfCalibrationStatus(&status, &error, &out), 0u);
            EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);
            EXPECT_EQ(out, 0u);
            if (!retry) {
                ASSERT_EQ(mc->executeCancelProcess(&request, &out), 0u);
                EXPECT_EQ(out, 0u);
                EXPECT_EQ(targetIds(),
                          std::vector<uint16_t>(kTargets, procedure::kTargetCancelled));
                continue;
            }
            ASSERT_EQ(mc->executePostProcess(&request), 0u);
            EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetAccepted));
            EXPECT_EQ(fleetlink_test::TakenOverModes(*mc, request.monitorConfiguration.value), 2u);
        }
    }
}

// A target that cannot be put back keeps its mark and is logged; the others are still put
// back. The last target marked is put back first.
TEST_F(G5PlusFlat, ATargetThatCannotBePutBackIsLogged) {
    RemoteCommand::Response request = Request();
    unsigned int out = 0;
    ASSERT_EQ(mc->executePreProcess(&request, &out), 0u);
    calibrate();
    m->inject(oxsim::Injection{kKeyLock, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
    // The run's own five target writes pass, the first one putting a target back is refused.
    m->inject(
        oxsim::Injection{kTargetItem, oxsim::Outcome::Done, kTargets, -1, oxsim::Direction::Set});
    m->inject(oxsim::Injection{kTargetItem, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
    EXPECT_NE(mc->executePostProcess(&request), 0u);
    m->clearInjections();
    EXPECT_EQ(targetIds(), (std::vector<uint16_t>{61000, 61000, 61000, 61000, 60000}));
    EXPECT_TRUE(log.has("Error", product + "(" + serial +
                                     ") Self-calibration target 4 keeps its taken-over mark "
                                     "(2147483648)"))
        << log.text();
}

// The remote commands on this monitor, through the factory: the pre-process command prepares
// the cycle from the server's configuration, the status command answers from the standard
// target's result.
TEST_F(G5PlusFlat, RemoteCommands) {
    const std::string configuration =
        Request().monitorConfiguration.value.toXMLString(false, false);
    auto reply = std::make_unique<hg::fleetlink::api::ClientReportResponse>();
    ASSERT_TRUE(reply->parseXMLString(
        "<?xml version=\"1.0\"?><Report Version=\"1\" Type=\"CommandSetB\"><Command>ClientReport"
        "</Command><Result>0</Result><Updated>2024-05-06 13:45:00</Updated><Value><RemoteCommand>"
        "<MonitorSerial>" +
        serial + "</MonitorSerial><MonitorProduct>" + product +
        "</MonitorProduct><Record><Command>5</Command><RemoteIDCode>pre</RemoteIDCode>" +
        configuration +
        "</Record><Record><Command>4</Command><RemoteIDCode>status</RemoteIDCode>"
        "</Record></RemoteCommand></Value></Report>"));
    ASSERT_EQ(reply->remoteCommand.commands.size(), 2u);
    // The agent runs the records in its own order; each is taken by its type.
    auto record = [&](uint32_t type) {
        for (auto& command : reply->remoteCommand.commands)
            if (command->commandType.value == type)
                return command.get();
        return static_cast<RemoteCommand::Response*>(nullptr);
    };

    hg::fleetlink::api::PreProcessCommand pre(reply.get(), record(5));
    ASSERT_TRUE(pre.execute());
    auto preResult = pre.takeResult();
    EXPECT_EQ(preResult->commandResult.value, 0u);
    EXPECT_TRUE(preResult->information.empty());
    EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetPrepared));
    EXPECT_EQ(target(1).gamma, 240u) << "the server's target reached the monitor";

    struct Case {
        uint16_t status;  // of the standard target's result; 0xFFFF: never ran
        uint32_t result;
        std::vector<std::string> items;
    } cases[] = {{0xFFFF, 0x40000002u, {}},
                 {0, 0u, {}},
                 {0x0123, 0x40000003u, {"SelfCalibrationError=291"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        OxCtrlSelfCalibrationResultV4 r = result(kStandard);
        r.error = c.status;
        ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), r), 0u);
        hg::fleetlink::api::SelfCalibrationStatusCommand status(reply.get(), record(4));
        ASSERT_TRUE(status.execute());
        auto statusResult = status.takeResult();
        EXPECT_EQ(statusResult->commandResult.value, c.result);
        std::vector<std::string> items;
        for (const auto& item : statusResult->information)
            items.push_back(item.type + "=" + item.value);
        EXPECT_EQ(items, c.items);
    }
    // The failed self-calibration was cancelled by the status command itself.
    EXPECT_EQ(targetIds(), std::vector<uint16_t>(kTargets, procedure::kTargetCancelled));
}

}  // namespace
