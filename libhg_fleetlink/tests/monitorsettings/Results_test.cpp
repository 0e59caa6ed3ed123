// Standard-mode results and BasicData records from a simulated self-calibration monitor, with
// the correlation identifiers of the correction library's catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "SimMonitorControl.h"
#include "device/CalibrationResults.h"

using fleetlink_test::SimMonitorControlTest;

namespace {

// Loads simulated monitors and checks the standard-mode results and BasicData records that mc
// builds from them. The fixture writes a small correlation catalogue and points
// READINGFIX_CATALOGUE at it before a test body runs, so expected identifiers come from known
// rows. Each test then goes through loadResults, which has to select the target before it stores
// the result time, because the time is filed under that selection. After that the tests compare
// the returned records, and in places the monitor's own state, with fixed numbers.
constexpr const char* kResults = "agent-settings-results";
// The self-calibration result time 2025-11-30 23:59.
const oxsim::Bytes kResultTime = {23, 59, 30, 11, 0xe9, 0x07};

// Varies only the reference id. The serial and date stay fixed, so a case can tell fields copied
// from the correlation apart from numbers looked up in the catalogue.
hg::CorrelationInfo Correlated(const std::string& reference) {
    hg::CorrelationInfo info;
    info.referenceSensorId = reference;
    info.referenceSensorSerial = std::string("REF123");
    info.correlationDate = std::string("2024-05-06 07:08:00");
    return info;
}

class Results : public SimMonitorControlTest {
protected:
    void SetUp() override {
        // Rows are matched by reference id and serial. Reference 11 with REF123 leads to
        // correlation 77 with matrix 5, and reference 12 to correlation 78 with matrix 0, which
        // stands for having no matrix.
        fleetlink_test::WriteFile(catalogue_ / "catalogue",
                                  "# sensor reference serial model id matrix\n"
                                  "correlationid 0 11 REF123 ZS300 77 5\n"
                                  "correlationid 0 12 REF123 ZS300 78 0\n");
        ::setenv("READINGFIX_CATALOGUE", (catalogue_ / "catalogue").c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable is removed here; otherwise
    // later tests would still see a path into this fixture's temporary folder.
    void TearDown() override {
        ::unsetenv("READINGFIX_CATALOGUE");
        SimMonitorControlTest::TearDown();
    }
    oxsim::Monitor& loadResults(const std::string& model = kResults,
                                const std::string& type = "SelfCalibrationG5Plus") {
        oxsim::Monitor& monitor = load(model, type);
        // The result time of the standard target's selection (self index and target index
        // as the monitor keeps them once the standard target is chosen).
        EXPECT_EQ(OxCtrlSetSelfIndex(monitor.serial().c_str(), monitor.product().c_str(), -1, 0), 0u);
        // Packs the two kept indexes into the slot number: the low 16 bits of the first go to bits
        // 8 to 23, the low 7 bits of the second to bits 24 to 30. A second index of 0xff thus
        // becomes 0x7f in the top byte, and the mask keeps the value inside a positive int.
        const int selection = static_cast<int>(monitor.value(0xff030084) & 0xffff) << 8 |
                              static_cast<int>(monitor.value(0xff030085) & 0x7f) << 24;
        // The bytes are hour, minute, day, month, then the year with its low byte first: 0xe9,
        // 0x07 is 0x07e9, or 2025. Filed under another selection, the time would not be the one
        // the tests expect in executedDate.
        monitor.setSlot(0xff030051, selection, kResultTime);
        // Drops the traffic of this preparation, so that a test can require an empty transcript of
        // the call it checks.
        monitor.clearTranscript();
        return monitor;
    }

private:
    fleetlink_test::TempFolder catalogue_;
};

TEST_F(Results, StandardModeResultFromTheChromaticitySets) {
    struct Case {
        const char* what;
        std::string model;
        bool secondary;
        // Expected jrvPriority: 1 while the model has item 0xff010069, 0 once it is removed. The
        // same removal makes the secondary measurement set appear.
        uint32_t jrv;
    } cases[] = {
        {"uniformity priority support reads one set", kResults, false, 1},
        {"three sets without it", R"({"extends": "agent-settings-results",
            "items": [{"code": "0xff010069", "remove": true}]})", true, 0},
    };
    for (const Case& c : cases) {
        loadResults(c.model);
        hg::StandardModeResult previous, out;
        // Deliberately far from the 35000 expected below, so a result that merely kept the
        // previous value would fail.
        previous.maxWhite = 1u;
        EXPECT_EQ(mc->getStandardModeResult(previous, hg::CorrelationInfo(), out), 0u) << c.what;
        ASSERT_TRUE(out.measurementData.isSet) << c.what;
        const auto& entries = out.measurementData.value.items.value;
        // Fatal, because the indexes below rely on the order white, black, red, green, blue.
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].RGB, (std::vector<uint32_t>{255, 255, 255}));
        // XYZ values are integers in millionths, so 1.0 is stored as 1000000 and the tolerance of
        // 100 below means 0.0001.
        EXPECT_EQ(entries[0].XYZ[1], 1000000) << "white Y is 1";
        EXPECT_EQ(entries[1].XYZ, (std::vector<int32_t>{0, 0, 0})) << "black as the monitor leaves it";
        EXPECT_EQ(entries[2].RGB, (std::vector<uint32_t>{255, 0, 0}));
        // BT.709 primaries and D65: the published Y row 0.2126, 0.7152, 0.0722.
        EXPECT_NEAR(entries[2].XYZ[1], 212600, 100);
        EXPECT_NEAR(entries[3].XYZ[1], 715200, 100);
        EXPECT_NEAR(entries[4].XYZ[1], 72200, 100);
        EXPECT_EQ(out.measurementDataSecondary.isSet, c.secondary) << c.what;
        if (c.secondary) {
            const auto& second = out.measurementDataSecondary.value.items.value;
            ASSERT_EQ(second.size(), 5u);
            EXPECT_NE(second[2].XYZ, entries[2].XYZ) << "the second set's own red";
        }
        EXPECT_EQ(out.maxWhite.value, 35000u);
        ASSERT_TRUE(out.basicData.isSet);
        const hg::BasicData& d = out.basicData.value;
        EXPECT_EQ(d.usageHours.value, 1234u);
        EXPECT_EQ(d.executedDate.value, "2025-11-30 23:59:00");
        EXPECT_EQ(d.jrvPriority.value, c.jrv) << c.what;
        EXPECT_EQ(d.correlationTargetWhite.value, d.justCalibratedWhite.value);
        EXPECT_EQ(d.correlationTargetWhite.value[1], 1000000u);
        EXPECT_EQ(d.colorSensorSerial.value, "AS000005");
        EXPECT_EQ(d.software.value, "1.1.13.5");
        EXPECT_EQ(d.executorType.value, "HG");
        EXPECT_EQ(d.backLightLightingTime.value, 60u);
        EXPECT_EQ(d.referenceColorSensorId.value, 0u);
        EXPECT_FALSE(d.colorSensorCorrelationDate.isSet);
        EXPECT_EQ(m->value(0xff030085), 0xffu) << "the standard target stays selected";
    }
}

TEST_F(Results, OtherMonitorsKeepThePreviousResult) {
    loadResults(kResults, "SelfCorrectionG5Plus");
    hg::StandardModeResult previous, out;
    previous.maxWhite = 12345u;
    hg::MeasurementData data;
    data.items = std::vector<hg::MeasurementDataObject>{hg::fleetlink::device::MeasurementsWithXYZ(1, 2, 3, 4, 5, 6)};
    previous.measurementData = data;
    // Set on purpose: unlike the maximum white and the first measurement set, a previous secondary
    // set is not carried over.
    previous.measurementDataSecondary = hg::MeasurementDataSecondary();
    EXPECT_EQ(mc->getStandardModeResult(previous, hg::CorrelationInfo(), out), 0u);
    EXPECT_EQ(out.maxWhite.value, 12345u);
    EXPECT_EQ(out.measurementData.value.items.value.size(), 1u);
    EXPECT_FALSE(out.measurementDataSecondary.isSet);
    EXPECT_FALSE(out.basicData.isSet);
    // An empty transcript shows that the previous result was returned without any exchange with
    // the monitor.
    EXPECT_EQ(m->transcriptText(), "");
}

TEST_F(Results, CorrelationIdentifiersFromTheCatalogue) {
    struct Case {
        const char* what;
        hg::CorrelationInfo info;
        // Reference is the number parsed from the id and survives a catalogue miss, as with 13.
        // The odd ids would all turn into 11 under looser parsing: 0xB is 11 in hexadecimal, and
        // 4294967307 is 2^32 + 11, which wraps to 11 in 32 bits.
        uint32_t reference, correlation, matrix;
        const char* useMatrix;
        const char* serial;
    } cases[] = {
        {"with a matrix", Correlated("11"), 11, 77, 5, "true", "REF123"},
        {"without a matrix", Correlated("12"), 12, 78, 0, "false", "REF123"},
        {"unknown to the catalogue", Correlated("13"), 13, 0, 0, "false", "REF123"},
        // An id that is not one whole number names no instrument, not the one of its digits.
        {"id 11x", Correlated("11x"), 0, 0, 0, "false", "REF123"},
        {"id 11 12", Correlated("11 12"), 0, 0, 0, "false", "REF123"},
        {"id 0xB", Correlated("0xB"), 0, 0, 0, "false", "REF123"},
        {"id beyond 32 bits", Correlated("4294967307"), 0, 0, 0, "false", "REF123"},
        {"no correlation", hg::CorrelationInfo(), 0, 0, 0, "false", ""},
    };
    for (const Case& c : cases) {
        loadResults();
        hg::BasicData d;
        colour white{};
        // The negative Z probes the unsigned record fields: 95 and 100 become 95000000 and
        // 100000000, while -1 is stored as 0 instead of wrapping to a huge number.
        white.X = 95, white.Y = 100, white.Z = -1;
        EXPECT_EQ(mc->getBasicDataForCAL(2u, white, white, c.info, &d), 0u) << c.what;
        EXPECT_EQ(m->value(0xff030085), 2u) << c.what;
        EXPECT_EQ(d.referenceColorSensorId.value, c.reference) << c.what;
        EXPECT_EQ(d.colorSensorCorrelationId.value, c.correlation) << c.what;
        EXPECT_EQ(d.colorSensorCorrelationMatrixId.value, c.matrix) << c.what;
        EXPECT_EQ(d.useColorSensorCorrelationMatrix.value, c.useMatrix) << c.what;
        EXPECT_EQ(d.referenceColorSensorSerial.value, c.serial) << c.what;
        // The date depends only on whether an id was given, so it is present even for ids that do
        // not parse or are not in the catalogue.
        EXPECT_EQ(d.colorSensorCorrelationDate.isSet, c.info.referenceSensorId.isSet) << c.what;
        EXPECT_EQ(d.correlationTargetWhite.value, (std::vector<uint32_t>{95000000, 100000000, 0}));
    }
}

TEST_F(Results, CalibrationModeSelectedByColourMode) {
    loadResults();
    hg::BasicData d;
    colour white{};
    // The argument's type decides its meaning: the unsigned 2u in the test above selects target
    // index 2, while an OxCtrlLumaform selects a mode and leaves the index at 0.
    EXPECT_EQ(mc->getBasicDataForCAL(OxCtrlLumaform(28), white, white, hg::CorrelationInfo(), &d), 0u);
    // Both start at -1, so a call that succeeds without filling them cannot pass.
    OxCtrlLumaform mode = -1;
    int index = -1;
    EXPECT_EQ(OxCtrlGetSelfIndex(m->serial().c_str(), m->product().c_str(), &mode, &index), 0u);
    EXPECT_EQ(mode, 28);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(d.usageHours.value, 1234u);
}

TEST_F(Results, FailedReadsEndTheOperation) {
    struct Case {
        oxsim::ItemCode item;
    } cases[] = {{0xff010050}, {0xff010067}, {0xff030051}};
    for (const Case& c : cases) {
        oxsim::Monitor& monitor = loadResults();
        // The failure applies to reads of this one item only, so each pass shows that this
        // particular read is needed and its error is not swallowed.
        monitor.inject({c.item, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Get});
        hg::StandardModeResult out;
        // Status codes are unsigned with the top bit marking failure; read as a signed number,
        // 0x80000000 and above are negative.
        EXPECT_TRUE(static_cast<int32_t>(mc->getStandardModeResult(hg::StandardModeResult(),
                                                                   hg::CorrelationInfo(), out)) < 0)
            << std::hex << c.item;
        EXPECT_TRUE(loggedErrorAt());
    }
}

TEST_F(Results, TargetWhiteAndRecordFields) {
    loadResults();
    colour white{};
    white.x = 0.3457, white.y = 0.3585;
    struct Case {
        OxCtrlColorTemperatureIndex temperature;
        bool ownChromaticity;
    } cases[] = {{6500, false}, {0, true}, {0x10000000, true}, {0x1000fffd, true}};
    for (const Case& c : cases) {
        colour t = mc->getTargetWhiteForBasicData(white, 200, c.temperature);
        EXPECT_EQ(t.Y, 200);
        EXPECT_EQ(std::fabs(t.x - 0.3457) < 1e-9, c.ownChromaticity) << std::hex << c.temperature;
        // X follows from chromaticity and luminance: with the white's own values, 0.3457 / 0.3585
        // * 200 is about 192.86.
        EXPECT_NEAR(t.X, t.x / t.y * 200, 1e-9);
    }
    struct Priority {
        OxCtrlJRVPriority given;
        uint32_t stored;
    } priorities[] = {{1, 0}, {2, 1}, {0, 1}};
    for (const Priority& p : priorities) {
        // The two trailing 9s must not reach the correlation id, since the correlation passed with
        // them is empty.
        hg::BasicData d = mc->createBasicData(7, p.given, "date", white, white, hg::CorrelationInfo(), 9, 9);
        EXPECT_EQ(d.jrvPriority.value, p.stored);
        EXPECT_EQ(d.usageHours.value, 7u);
        EXPECT_EQ(d.usageMinutes.value, 0u);
        EXPECT_EQ(d.colorSensorCorrelationId.value, 0u) << "no correlation: no identifiers";
        EXPECT_EQ(d.version.value, 3u);
    }
}

}  // namespace
