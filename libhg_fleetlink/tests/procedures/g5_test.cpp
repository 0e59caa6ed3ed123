// The self-calibration procedures of single-index (G5) monitors through the real monitor
// control library over a simulated ZA124: one cycle of pre-process, self-calibration, status,
// result data, post-process, calibration-mode results and cancel; the factory's class table; a
// failure sweep over the monitor items the procedures touch.
#include <gtest/gtest.h>

#include <Poco/DateTime.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include <hg/MonitorConfiguration.h>
#include <hg/ProfilePolicy.h>
#include <lcms2.h>
#include <oxctrl.h>

#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControl.h"
#include "device/MonitorControlSelfCalibrationG5.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"
#include "tests/procedures/ProcedureSupport.h"

namespace {

using hg::fleetlink::device::MonitorControl;
using hg::fleetlink::device::MonitorControlSelfCalibrationG5;
namespace procedure = hg::fleetlink::device::procedure;

constexpr oxsim::ItemCode kLumaform = 0x04;
constexpr oxsim::ItemCode kAlertTime = 0x58;
constexpr oxsim::ItemCode kSelfIndex = 0xFF030084;
constexpr oxsim::ItemCode kTarget = 0xFF030026;
constexpr oxsim::ItemCode kResult = 0xFF03005E;
constexpr oxsim::ItemCode kResultTime = 0xFF030051;
constexpr oxsim::ItemCode kSchedule = 0xFF030022;
constexpr oxsim::ItemCode kKeyLock = 0x6E;

// Colour modes of the simulated monitor by index: 0 to 6 the codes 3, 32, 4, 19, 18, 20, 21,
// 7 to 9 the calibration modes 28 to 30. The request names modes 0 to 8: modes 1 to 6 hidden,
// calibration mode 28 enabled with a target, 29 listed but not enabled, 30 not listed.
const char kConfiguration[] =
    R"(<MonitorConfiguration Version="1"><Serial>PG500001</Serial>)"
    R"(<ColorModeSettings Version="2" MinorVersion="0">)"
    R"(<ColorMode Type="Standard"><Index>0</Index><Name>Office</Name><Availability>1</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>1</Index><Name>sRGB</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>2</Index><Name>M2</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>3</Index><Name>M3</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>4</Index><Name>M4</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>5</Index><Name>M5</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Standard"><Index>6</Index><Name>M6</Name><Availability>0</Availability></ColorMode>)"
    R"(<ColorMode Type="Calibration"><Index>7</Index><Name>Print</Name><Availability>1</Availability>)"
    R"(<Target Type="Huegate"><TargetSetting Version="3" MinorVersion="3">)"
    R"(<Brightness Type="Value"><Value>120</Value></Brightness>)"
    R"(<WhitePoint Type="Coordinate"><x>3127</x><y>3290</y></WhitePoint>)"
    R"(<Gamma><Red Type="Formula"><Formula>220</Formula></Red><Green Type="Formula"><Formula>220</Formula></Green>)"
    R"(<Blue Type="Formula"><Formula>220</Formula></Blue></Gamma>)"
    R"(<Gamut><Red Type="Coordinate"><x>6400</x><y>3300</y></Red><Green Type="Coordinate"><x>3000</x><y>6000</y></Green>)"
    R"(<Blue Type="Coordinate"><x>1500</x><y>600</y></Blue></Gamut>)"
    R"(</TargetSetting></Target></ColorMode>)"
    R"(<ColorMode Type="Calibration"><Index>8</Index><Name>Photo</Name><Availability>0</Availability></ColorMode>)"
    R"(</ColorModeSettings>)"
    R"(<SelfCalibrationSchedule Version="1"><Type Type="3"><IntervalHour>100</IntervalHour>)"
    R"(<Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>)"
    R"(<StandardModeCalibration>1</StandardModeCalibration><KeyLock>1</KeyLock>)"
    R"(</MonitorConfiguration>)";

class G5Procedures : public ::testing::Test {
protected:
    G5Procedures() {
        hg::fleetlink::task::SetSleeper(
            [this](std::chrono::microseconds d) { waits.push_back(d); });
    }
    ~G5Procedures() override {
        hg::fleetlink::task::SetSleeper(nullptr);
        OxCtrlRelease();
    }

    void load(const std::string& model = "proc-g5") {
        if (m != nullptr) {
            control.reset();
            OxCtrlRelease();
            m->unplug();
        }
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
        control = MonitorControl::GetMonitorControl(serial, product);
        ASSERT_FALSE(control.isNull());
        ASSERT_EQ(control->monitorType(), "SelfCalibrationG5");
        ASSERT_TRUE(command.monitorConfiguration.value.parseXMLString(kConfiguration));
        command.monitorConfiguration.isSet = true;
        command.forceExecutionDate = Poco::DateTime(2026, 3, 4, 5, 6);
        waits.clear();
        m->clearTranscript();
    }

    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }

    OxCtrlSelfCalibrationTargetV3 target(OxCtrlLumaform code) {
        OxCtrlSelfCalibrationTargetV3 t{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), code, 0), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &t), 0u);
        return t;
    }
    OxCtrlSelfCalibrationResultV4 result(OxCtrlLumaform code) {
        OxCtrlSelfCalibrationResultV4 r{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), code, 0), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationResultV4(s(), p(), &r), 0u);
        return r;
    }
    OxCtrlSelfCalibrationClockTime resultTime(OxCtrlLumaform code) {
        OxCtrlSelfCalibrationClockTime t{};
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), code, 0), 0u);
        EXPECT_EQ(OxCtrlGetSelfCalibrationResultTime(s(), p(), &t), 0u);
        return t;
    }
    std::vector<signed char> flags() {
        std::vector<signed char> f(16, 0);
        EXPECT_EQ(OxCtrlGetEnableSelfCalibrationMode(s(), p(), f.data(), 16), 0u);
        return f;
    }
    // The monitor calibrates the self index as it would on its own: the clock at the given
    // time, a run started and polled until it ends.
    void selfCalibrate(OxCtrlLumaform code) {
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), code, 0), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationClockTime(s(), p(), {2026, 3, 5, 1, 30}), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationState(s(), p(), 1), 0u);
        OxCtrlSelfCalibrationState state = 1;
        for (int poll = 0; poll < 10 && state != 0; ++poll)
            ASSERT_EQ(OxCtrlGetSelfCalibrationState(s(), p(), &state), 0u);
        ASSERT_EQ(state, 0);
    }
    size_t halfSecondWaits() const {
        size_t n = 0;
        for (auto w : waits) {
            EXPECT_EQ(w, std::chrono::microseconds(procedure::kAfterModeSwitchMicros));
            ++n;
        }
        return n;
    }

    fleetlink_test::LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial, product;
    MonitorControl::Ptr control;
    hg::fleetlink::data::RemoteCommand::Response command;
    std::vector<std::chrono::microseconds> waits;
};

TEST_F(G5Procedures, AFullCycleFromPreProcessToCancel) {
    load();
    const unsigned startMode = static_cast<unsigned>(m->value(kLumaform));

    // Pre-process: targets marked 61000, results reset, flags and schedule written.
    unsigned int out = 99;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(halfSecondWaits(), 1u);  // only the enabled calibration mode is switched to
    EXPECT_EQ(m->value(kLumaform), startMode);
    EXPECT_EQ(m->value(kAlertTime), 0u);
    EXPECT_EQ(target(28).id, procedure::kTargetPrepared);
    EXPECT_NEAR(target(28).luminance, 120.0, 1e-9);
    EXPECT_EQ(target(29).id, procedure::kTargetPrepared);  // listed, not enabled: marked only
    EXPECT_EQ(target(30).id, 0u);                          // not listed: untouched
    for (OxCtrlLumaform code : {28, 29, -1})
        EXPECT_EQ(result(code).error, procedure::kResultNotRun) << code;
    const OxCtrlSelfCalibrationClockTime forced = resultTime(-1);
    EXPECT_EQ(forced.year, 2026);
    EXPECT_EQ(forced.month, 3);
    EXPECT_EQ(forced.day, 4);
    EXPECT_EQ(forced.hour, 5);
    EXPECT_EQ(forced.minute, 6);
    EXPECT_EQ(resultTime(28).day, 4);
    EXPECT_EQ(resultTime(29).year, 0);  // a mode that is not enabled gets no time
    const std::vector<signed char> prepared = flags();
    EXPECT_EQ(prepared[0], 1);
    EXPECT_EQ(prepared[1], 0);
    EXPECT_EQ(prepared[15], 1);
    OxCtrlSelfCalibrationSchedule schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationSchedule(s(), p(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 1u);  // "PowerSave"

    // Status before the monitor ran: not executed.
    hg::fleetlink::ResultCode status{};
    unsigned int error = 9, outCode = 9;
    ASSERT_EQ(control->getStandardModeSelfCalibrationStatus(&status, &error, &outCode), 0u);
    EXPECT_EQ(status, hg::fleetlink::ResultCodeNotExecuted);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(outCode, 0u);

    selfCalibrate(28);
    selfCalibrate(-1);
    ASSERT_EQ(control->getStandardModeSelfCalibrationStatus(&status, &error, &outCode), 0u);
    EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);

    // Result data: three calibration modes, then the standard mode; a mode that never ran
    // (all-zero time) has an empty date instead of failing the report.
    hg::fleetlink::data::SelfCalibrationResult data;
    ASSERT_EQ(control->getSelfCalibrationResultData(data), 0u);
    const auto& entries = data.items.value;
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_FALSE(entries[0].standardMode);
    EXPECT_EQ(entries[0].index, 7u);
    EXPECT_EQ(entries[0].targetID, procedure::kTargetPrepared);
    EXPECT_EQ(entries[0].availability, 1u);
    EXPECT_EQ(entries[0].resultCode, 0u);
    EXPECT_EQ(entries[0].date, "2026-03-05 01:30:00");
    ASSERT_EQ(entries[0].measurementData.items.value.size(), 4u);
    EXPECT_EQ(entries[1].resultCode, procedure::kResultNotRun);
    EXPECT_TRUE(entries[1].measurementData.items.value.empty());
    EXPECT_EQ(entries[1].availability, 0u);
    EXPECT_EQ(entries[2].index, 9u);
    EXPECT_EQ(entries[2].date, "");
    EXPECT_TRUE(entries[3].standardMode);
    EXPECT_EQ(entries[3].availability, 1u);
    EXPECT_EQ(entries[3].resultCode, 0u);

    // Post-process: the prepared targets are accepted, names, skip flags, schedule, standard
    // flag and key lock written; the starting mode is visible and restored.
    waits.clear();
    ASSERT_EQ(control->executePostProcess(&command), 0u);
    EXPECT_EQ(halfSecondWaits(), 2u);
    EXPECT_EQ(target(28).id, procedure::kTargetAccepted);
    EXPECT_EQ(target(29).id, procedure::kTargetAccepted);
    EXPECT_EQ(target(30).id, 0u);
    EXPECT_EQ(m->value(kLumaform), startMode);
    EXPECT_EQ(m->value(kKeyLock), 1u);
    std::string name;
    ASSERT_EQ(control->getModeNameAtIndex(name, 7), 0u);
    EXPECT_EQ(name, "Print");
    {
        std::vector<std::vector<signed char>> table =
            hg::fleetlink::device::procedure::ReadModeSkipTable(serial, product);
        ASSERT_FALSE(table.empty());
        for (const auto& row : table) {
            ASSERT_EQ(row.size(), 10u);
            EXPECT_EQ(row[0], 0);
            EXPECT_NE(row[1], 0);
            EXPECT_EQ(row[7], 0);
            EXPECT_NE(row[8], 0);
        }
    }

    // Calibration-mode results: the accepted, available mode 28 and the visible standard mode.
    hg::CalibrationModeResult modes;
    unsigned int resultOut = 0;
    waits.clear();
    ASSERT_EQ(control->getCalibrationModeResult(command.monitorConfiguration.value,
                                                hg::CorrelationInfo(), modes, &resultOut),
              0u);
    EXPECT_EQ(resultOut, 0u);
    EXPECT_EQ(halfSecondWaits(), 1u);
    EXPECT_EQ(m->value(kLumaform), startMode);
    ASSERT_EQ(modes.items.value.size(), 2u);
    const hg::CalibrationModeResultObject& calibrated = modes.items.value[0];
    EXPECT_EQ(calibrated.type.value, "Calibration");
    EXPECT_EQ(calibrated.index.value, 7u);
    EXPECT_EQ(calibrated.name.value, "Print");
    EXPECT_EQ(calibrated.calibratedTime.value, "2026-03-05 01:30:00");
    ASSERT_EQ(calibrated.measurementData.value.items.value.size(), 5u);
    const auto& measured = calibrated.measurementData.value.items.value;
    EXPECT_EQ(measured[0].RGB, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(measured[0].XYZ, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(measured[4].RGB, (std::vector<uint32_t>{255, 255, 255}));
    EXPECT_GT(measured[4].XYZ.at(1), 0);
    EXPECT_TRUE(calibrated.hasValidMeasuredBlackValue.isSet);
    EXPECT_FALSE(calibrated.hasValidMeasuredBlackValue.value);
    EXPECT_EQ(calibrated.profileData.value.description.value, "ZA124(PG500001)_HG_Print");
    EXPECT_EQ(modes.items.value[1].type.value, "Standard");
    EXPECT_EQ(modes.items.value[1].index.value, 0u);
    EXPECT_EQ(modes.items.value[1].name.value, "Office");

    // Cancel after the take-over: a target carries 60000, nothing is written.
    m->clearTranscript();
    out = 0;
    ASSERT_EQ(control->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, procedure::kOutCancelled);
    EXPECT_EQ(m->sets(kTarget), 0);
    EXPECT_EQ(m->sets(kResult), 0);

    // A second post-process finds all of 28 and 29 accepted but 30 not: it re-applies the
    // settings without accepting anything new.
    ASSERT_EQ(control->executePostProcess(&command), 0u);
    EXPECT_EQ(target(30).id, 0u);
}

// The records of a take-over make profiles of the calibrated and the standard mode that Little
// CMS opens as RGB display profiles.
TEST_F(G5Procedures, TheTakenOverModesGiveProfilesThatLittleCMSOpens) {
    load();
    unsigned int out = 0;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    selfCalibrate(28);
    ASSERT_EQ(control->executePostProcess(&command), 0u);
    // The standard mode's parameters (gamma 2.2) and the profile policy the server gives.
    hg::ColorModeSettings& settings = command.monitorConfiguration.value.colorModeSettings.value;
    hg::ParameterSetting parameter;
    hg::ParameterSetting::gamma_t gamma;
    gamma.type = "Value";
    gamma.value_x(2.2);
    parameter.gamma = gamma;
    settings.items.value[0].parameterSetting = parameter;
    hg::CalibrationModeResult modes;
    ASSERT_EQ(control->getCalibrationModeResult(command.monitorConfiguration.value,
                                                hg::CorrelationInfo(), modes, &out),
              0u);
    ASSERT_EQ(modes.items.value.size(), 2u);
    EXPECT_TRUE(modes.items.value[1].profileData.isSet);  // the standard mode's
    for (hg::ColorModeSettingsObject& mode : settings.items.value) {
        hg::ProfilePolicy policy;
        policy.profileVersion = std::string("4.2");
        policy.toneCurve = std::string("Gamma value");
        policy.reflectBlackLevels = false;
        policy.create3DLut = false;
        policy.createLuminanceTag = true;
        mode.profilePolicy = policy;
    }
    fleetlink_test::TempFolder folder;
    auto* config = hg::fleetlink::config::DetailConfig::Inst();
    config->ProfileDirectory = folder.path();
    const OxError created = control->createProfilesWithMonitorInfo(settings, modes);
    config->ProfileDirectory = std::string();
    ASSERT_EQ(created, 0u);
    for (const char* mode : {"Print", "Office"}) {
        const std::string path = folder.path() + "/ZA124(PG500001)_HG_" + mode + ".icc";
        cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(profile, nullptr) << path << log.text();
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass) << mode;
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData) << mode;
        cmsCloseProfile(profile);
    }
}

TEST_F(G5Procedures, CancelOfAPreparedCalibrationAndTheRepeatedCancel) {
    load();
    unsigned int out = 0;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    waits.clear();
    const unsigned mode = static_cast<unsigned>(m->value(kLumaform));
    ASSERT_EQ(control->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(m->value(kLumaform), mode);
    for (OxCtrlLumaform code : {28, 29, 30})
        EXPECT_EQ(target(code).id, procedure::kTargetCancelled) << code;
    EXPECT_NEAR(target(28).luminance, 120.0, 1e-9);  // the rest of the target as it was
    EXPECT_EQ(result(-1).error, 0u);
    for (signed char f : flags())
        EXPECT_EQ(f, 0);
    OxCtrlSelfCalibrationSchedule schedule{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationSchedule(s(), p(), &schedule), 0u);
    EXPECT_EQ(schedule.timing, 0u);

    // The status reads the cancelled standard result as run without error.
    hg::fleetlink::ResultCode status{};
    unsigned int error = 0, outCode = 0;
    ASSERT_EQ(control->getStandardModeSelfCalibrationStatus(&status, &error, &outCode), 0u);
    EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);

    m->clearTranscript();
    ASSERT_EQ(control->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, procedure::kOutNothingPending);
    EXPECT_EQ(m->sets(kTarget), 0);
}

TEST_F(G5Procedures, APreProcessOverARunThatWasNeverTakenOverSaysSo) {
    struct Case {
        bool run;
        unsigned int out;
    } cases[] = {{true, procedure::kOutNotPostProcessed}, {false, 0u}};
    for (const Case& c : cases) {
        load();
        unsigned int out = 0;
        ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
        if (c.run)
            selfCalibrate(-1);
        out = 99;
        ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
        EXPECT_EQ(out, c.out) << c.run;
    }
}

TEST_F(G5Procedures, StatusCodesOfTheStandardResult) {
    struct Case {
        uint16_t status;
        hg::fleetlink::ResultCode code;
        unsigned int error;
    } cases[] = {
        {0xFFFF, hg::fleetlink::ResultCodeNotExecuted, 0},
        {0x0105, hg::fleetlink::ResultCodeSelfCalibrationError, 0x0105},
        {0, hg::fleetlink::ResultCodeSuccess, 0},
    };
    load();
    for (const Case& c : cases) {
        OxCtrlSelfCalibrationResultV4 r{};
        r.error = c.status;
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), 28, 0), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), r), 0u);  // another index selected
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), -1, 0), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), r), 0u);
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), 29, 0), 0u);
        hg::fleetlink::ResultCode status{};
        unsigned int error = 7, out = 7;
        ASSERT_EQ(control->getStandardModeSelfCalibrationStatus(&status, &error, &out), 0u);
        EXPECT_EQ(status, c.code) << c.status;
        EXPECT_EQ(error, c.error) << c.status;
        OxCtrlLumaform selected = 0;
        int sub = 5;
        ASSERT_EQ(OxCtrlGetSelfIndex(s(), p(), &selected, &sub), 0u);
        EXPECT_EQ(selected, -1);  // the standard mode stays selected
    }
}

// The primaries' luminances of a result follow from their chromaticities and the white: for
// BT.709 primaries and a D65 white of 100 cd/m2 they are the published Y row of BT.709 (times
// 100).
TEST(G5ResultXYZ, PrimaryLuminancesOfBT709AreThePublishedYRow) {
    OxCtrlSelfCalibrationResultV4 r{};
    r.luminance = 100.0;
    r.white.x = 0.3127;
    r.white.y = 0.3290;
    r.red.x = 0.64;
    r.red.y = 0.33;
    r.green.x = 0.30;
    r.green.y = 0.60;
    r.blue.x = 0.15;
    r.blue.y = 0.06;
    MonitorControlSelfCalibrationG5::calclateSelfCalibrationResultXYZ(r);
    EXPECT_NEAR(r.red.Y, 21.26, 0.01);
    EXPECT_NEAR(r.green.Y, 71.52, 0.01);
    EXPECT_NEAR(r.blue.Y, 7.22, 0.01);
    EXPECT_NEAR(r.red.Y + r.green.Y + r.blue.Y, 100.0, 1e-9);
    EXPECT_NEAR(r.white.X, 95.05, 0.01);
    EXPECT_NEAR(r.white.Z, 108.9, 0.1);
    EXPECT_NEAR(r.red.X, 0.64 / 0.33 * r.red.Y, 1e-9);
    // A result the monitor never filled has no chromaticities: nothing is divided by zero.
    OxCtrlSelfCalibrationResultV4 empty{};
    MonitorControlSelfCalibrationG5::calclateSelfCalibrationResultXYZ(empty);
    EXPECT_EQ(empty.red.Y, 0.0);
}

// The standard modes are the list's indexes but the last three: all of them, the last one
// included, when available; none for a count of three or fewer modes, or a failed count (0).
TEST_F(G5Procedures, StandardModesAreEveryIndexButTheLastThree) {
    const struct Case {
        const char* model;
        std::vector<uint32_t> standardIndexes;
    } cases[] = {
        {"proc-g5", {0, 1, 2, 3, 4, 5, 6}},
        {R"({"extends": "proc-g5", "capability": [{"tag": 5, "bytes": "00 00 00 70 00 00"}],
            "items": [{"code": "0x04", "bits": 8, "min": 0, "max": 63, "value": 28}]})", {}},
        {R"({"extends": "proc-g5", "capability": [{"tag": 5, "bytes": "00 00 00 00 00 00"}],
            "items": [{"code": "0x04", "bits": 8, "min": 0, "max": 63, "value": 28}]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        load(c.model);
        for (hg::ColorModeSettingsObject& mode :
             command.monitorConfiguration.value.colorModeSettings.value.items.value)
            mode.availability = 1u;
        hg::CalibrationModeResult modes;
        unsigned int out = 0;
        EXPECT_EQ(control->getCalibrationModeResult(command.monitorConfiguration.value,
                                                    hg::CorrelationInfo(), modes, &out),
                  0u);
        std::vector<uint32_t> standard;
        for (const auto& entry : modes.items.value)
            if (entry.type.value == "Standard")
                standard.push_back(entry.index.value);
        EXPECT_EQ(standard, c.standardIndexes);
    }
}

// The cancel stamps the standard result with the local time: the clock moved east of UTC by
// the zone's offset (here nine hours), not west.
TEST_F(G5Procedures, TheCancelStampsTheLocalTime) {
    const char* before = std::getenv("TZ");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    load();
    unsigned int out = 0;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    const auto local = [] {
        const std::time_t now = std::time(nullptr) + 9 * 3600;
        std::tm t{};
        gmtime_r(&now, &t);
        return std::vector<int>{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
    };
    const std::vector<int> first = local();
    ASSERT_EQ(control->executeCancelProcess(&command, &out), 0u);
    const std::vector<int> last = local();
    const OxCtrlSelfCalibrationClockTime t = resultTime(-1);
    const std::vector<int> stamped{t.year, t.month, t.day, t.hour, t.minute};
    EXPECT_TRUE(stamped == first || stamped == last)
        << stamped[0] << "-" << stamped[1] << "-" << stamped[2] << " " << stamped[3] << ":"
        << stamped[4] << " against " << first[3] << ":" << first[4];
    if (before != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(G5Procedures, CalibrationModesThatWereNotAcceptedAreLeftOutWithOutCode70005) {
    load();
    unsigned int out = 0;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);  // 28 and 29 at 61000
    hg::CalibrationModeResult modes;
    ASSERT_EQ(control->getCalibrationModeResult(command.monitorConfiguration.value,
                                                hg::CorrelationInfo(), modes, &out),
              0u);
    EXPECT_EQ(out, procedure::kOutNotAccepted);
    ASSERT_EQ(modes.items.value.size(), 1u);  // the standard mode only
    EXPECT_EQ(modes.items.value[0].type.value, "Standard");
}

TEST_F(G5Procedures, APostProcessWithEveryTargetAcceptedTouchesNothing) {
    load();
    for (OxCtrlLumaform code : {28, 29, 30}) {
        OxCtrlSelfCalibrationTargetV3 t{};
        t.id = procedure::kTargetAccepted;
        ASSERT_EQ(OxCtrlSetSelfIndex(s(), p(), code, 0), 0u);
        ASSERT_EQ(OxCtrlSetSelfCalibrationTargetV3(s(), p(), t), 0u);
    }
    m->clearTranscript();
    ASSERT_EQ(control->executePostProcess(&command), 0u);
    for (oxsim::ItemCode code : {kLumaform, kKeyLock, kSchedule, kTarget})
        EXPECT_EQ(m->sets(code), 0) << std::hex << code;
}

// Every monitor item that the procedures write or read, failing: the procedure returns the
// failure, logs it, and the colour mode it started in is restored.
TEST_F(G5Procedures, FailuresOfMonitorCallsComeBackAndTheColourModeIsRestored) {
    struct Case {
        const char* what;
        oxsim::ItemCode code;
        oxsim::Direction direction;
        bool pre;  // pre-process, else post-process (after a prepared run)
    } cases[] = {
        {"alert time", kAlertTime, oxsim::Direction::Set, true},
        {"target read", kTarget, oxsim::Direction::Get, true},
        {"target write", kTarget, oxsim::Direction::Set, true},
        {"result write", kResult, oxsim::Direction::Set, true},
        {"result time", kResultTime, oxsim::Direction::Set, true},
        {"schedule", kSchedule, oxsim::Direction::Set, true},
        {"post target write", kTarget, oxsim::Direction::Set, false},
        {"post schedule", kSchedule, oxsim::Direction::Set, false},
        {"post key lock", kKeyLock, oxsim::Direction::Set, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        unsigned int out = 0;
        if (!c.pre) {
            ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
        }
        const uint64_t mode = m->value(kLumaform);
        oxsim::Injection fault;
        fault.code = c.code;
        fault.outcome = oxsim::Outcome::TransferFailure;
        fault.direction = c.direction;
        fault.times = -1;
        m->inject(fault);
        const OxError r = c.pre ? control->executePreProcess(&command, &out)
                                : control->executePostProcess(&command);
        m->clearInjections();
        EXPECT_NE(r, 0u);
        EXPECT_EQ(m->value(kLumaform), mode);
        const std::string line = std::string(c.pre ? "Failed to execute pre process "
                                                   : "Failed to execute post process ") +
                                 std::to_string(static_cast<int32_t>(r)) + ".";
        EXPECT_TRUE(log.has("Error", "ZA124(PG500001) " + line)) << log.text();
    }
}

// The reports and the cancel pass a failing call's code back; the result data logs it and keeps
// the entries made before, the status leaves its zeros, the colour mode is restored.
TEST_F(G5Procedures, FailuresOfTheReportsAndTheCancel) {
    const auto fail = [this](oxsim::ItemCode code, oxsim::Direction direction) {
        oxsim::Injection fault;
        fault.code = code;
        fault.outcome = oxsim::Outcome::TransferFailure;
        fault.direction = direction;
        fault.times = -1;
        m->inject(fault);
    };
    load();
    unsigned int out = 0;
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    selfCalibrate(28);
    const uint64_t mode = m->value(kLumaform);

    fail(kResultTime, oxsim::Direction::Get);
    hg::fleetlink::data::SelfCalibrationResult data;
    const OxError dataResult = control->getSelfCalibrationResultData(data);
    EXPECT_NE(dataResult, 0u);
    EXPECT_TRUE(data.items.value.empty());
    EXPECT_TRUE(log.has("Error", "ZA124(PG500001) Cannot get SelfCalibration result " +
                                     std::to_string(static_cast<int32_t>(dataResult)) + "."));
    m->clearInjections();

    fail(kResult, oxsim::Direction::Get);
    hg::fleetlink::ResultCode status = hg::fleetlink::ResultCodeOxError;
    unsigned int error = 7, outCode = 7;
    EXPECT_NE(control->getStandardModeSelfCalibrationStatus(&status, &error, &outCode), 0u);
    EXPECT_EQ(status, hg::fleetlink::ResultCodeSuccess);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(outCode, 0u);
    m->clearInjections();

    // The skip table cannot be read: nothing is named or accepted.
    fail(0xff0200c3, oxsim::Direction::Get);
    m->clearTranscript();
    EXPECT_EQ(control->executePostProcess(&command), 0x80000000u);
    EXPECT_EQ(m->sets(0xff0100db), 0);
    EXPECT_EQ(target(28).id, procedure::kTargetPrepared);
    m->clearInjections();

    ASSERT_EQ(control->executePostProcess(&command), 0u);
    fail(kResultTime, oxsim::Direction::Get);
    hg::CalibrationModeResult modes;
    EXPECT_NE(control->getCalibrationModeResult(command.monitorConfiguration.value,
                                                hg::CorrelationInfo(), modes, &out),
              0u);
    EXPECT_EQ(m->value(kLumaform), mode);
    m->clearInjections();

    // A cancel over prepared targets whose target write fails: the code, no log line.
    load();
    ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
    fail(kTarget, oxsim::Direction::Set);
    EXPECT_NE(control->executeCancelProcess(&command, &out), 0u);
    EXPECT_EQ(out, 0u);
    m->clearInjections();
    EXPECT_EQ(result(-1).error, procedure::kResultNotRun);  // not reached
}

// What came before a failure stays on the monitor: a pre-process whose schedule write fails
// has marked its targets already.
TEST_F(G5Procedures, WritesBeforeAFailureStay) {
    load();
    oxsim::Injection fault;
    fault.code = kSchedule;
    fault.outcome = oxsim::Outcome::TransferFailure;
    fault.direction = oxsim::Direction::Set;
    fault.times = -1;
    m->inject(fault);
    unsigned int out = 0;
    EXPECT_NE(control->executePreProcess(&command, &out), 0u);
    m->clearInjections();
    EXPECT_EQ(target(28).id, procedure::kTargetPrepared);
    EXPECT_EQ(flags()[15], 1);
}

// A post-process that fails after it has marked targets as taken over (at the second target,
// at the key lock, its last write) puts the preparation back: the status reads the standard
// result instead of a cancel, and the cancel answers as before the post-process, withdrawing a
// preparation whose standard mode has not run and finding nothing pending once it has, when a
// new post-process takes it over.
TEST_F(G5Procedures, AFailedPostProcessPutsThePreparationBack) {
    struct Case {
        const char* what;
        oxsim::ItemCode failing;
        int passes;  // writes of the item that pass first
        bool standardRan;
    } cases[] = {
        {"second target", kTarget, 1, true},
        {"key lock", kKeyLock, 0, true},
        {"key lock, standard mode not run", kKeyLock, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load();
        unsigned int out = 0;
        ASSERT_EQ(control->executePreProcess(&command, &out), 0u);
        selfCalibrate(28);
        if (c.standardRan)
            selfCalibrate(-1);
        if (c.passes > 0)
            m->inject({c.failing, oxsim::Outcome::Done, c.passes, -1, oxsim::Direction::Set});
        m->inject({c.failing, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set});
        const OxError failed = control->executePostProcess(&command);
        m->clearInjections();
        EXPECT_NE(failed, 0u);
        EXPECT_TRUE(log.has("Error", "ZA124(PG500001) Failed to execute post process " +
                                         std::to_string(static_cast<int32_t>(failed)) + "."));
        EXPECT_EQ(target(28).id, procedure::kTargetPrepared);
        EXPECT_NEAR(target(28).luminance, 120.0, 1e-9);
        EXPECT_EQ(target(29).id, procedure::kTargetPrepared);
        EXPECT_EQ(target(30).id, 0u);

        hg::fleetlink::ResultCode status{};
        unsigned int error = 0;
        ASSERT_EQ(control->getStandardModeSelfCalibrationStatus(&status, &error, &out), 0u);
        EXPECT_EQ(status, c.standardRan ? hg::fleetlink::ResultCodeSuccess
                                        : hg::fleetlink::ResultCodeNotExecuted);
        EXPECT_EQ(out, 0u);
        ASSERT_EQ(control->executeCancelProcess(&command, &out), 0u);
        if (!c.standardRan) {
            EXPECT_EQ(out, 0u);
            for (OxCtrlLumaform code : {28, 29, 30})
                EXPECT_EQ(target(code).id, procedure::kTargetCancelled) << code;
            continue;
        }
        EXPECT_EQ(out, procedure::kOutNothingPending);
        ASSERT_EQ(control->executePostProcess(&command), 0u);
        EXPECT_EQ(target(28).id, procedure::kTargetAccepted);
        EXPECT_EQ(target(29).id, procedure::kTargetAccepted);
        EXPECT_EQ(fleetlink_test::TakenOverModes(*control, command.monitorConfiguration.value), 1u);
    }
}

// The factory's class table: capabilities before product names, self-calibration before
// self-correction, names compared exactly.
TEST_F(G5Procedures, TheFactoryTestsCapabilitiesBeforeNames) {
    struct Case {
        const char* model;
        const char* product;
        const char* type;  // null: none
    } cases[] = {
        {"agent-selfcal-g5plus", "ZA131", "SelfCalibrationG5Plus"},
        {"agent-selfcal-g5plus", "ZB106", "SelfCalibrationG5Plus"},
        {"agent-selfcorr", "ZA131", "SelfCorrectionG5Plus"},
        {"agent-selfcorr-flat", "ZB103", "SelfCorrectionG5PlusFlat"},
        {"agent-report", "ZB106", "CSFlat"},
        {"agent-report", "ZB108", "CSFlat"},
        {"agent-report", "ZB105", "CSFlat"},
        {"agent-report", "ZB109", "CSFlat"},
        {"agent-report", "ZB111", "CSFlat"},
        {"agent-report", "ZB104", "CSFlat"},
        {"agent-report", "ZB107", nullptr},
        {"agent-report", "ZA131 ", nullptr},
        // The monitor control library keeps one self index for this product name.
        {"agent-selfcal-g5plus", "ZA114", "SelfCalibrationG5"},
        {"proc-g5", nullptr, "SelfCalibrationG5"},
    };
    for (const Case& c : cases) {
        oxsim::Overrides overrides;
        if (c.product != nullptr)
            overrides.product = c.product;
        OxCtrlRelease();
        if (m != nullptr)
            m->unplug();
        m = &bus.load(c.model, overrides);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        const MonitorControl::Ptr made =
            MonitorControl::GetMonitorControl(m->serial(), m->product());
        const std::string label = std::string(c.model) + "/" + (c.product ? c.product : "");
        if (c.type == nullptr) {
            EXPECT_TRUE(made.isNull()) << label;
            continue;
        }
        ASSERT_FALSE(made.isNull()) << label;
        EXPECT_EQ(made->monitorType(), c.type) << label;
        EXPECT_EQ(made->isSelfCalibration(),
                  std::string(c.type).find("SelfCalibration") != std::string::npos)
            << label;
    }
}

}  // namespace
