// Gamma LUTs, channel gains and the emulation matrix on simulated monitors through the
// monitor control library; the L* curve is judged by the CIE L* definition.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SimMonitorControl.h"
#include "tests/procedures/ProcedureSupport.h"

using fleetlink_test::SimMonitorControlTest;

using fleetlink_test::LstarCurve;

namespace {

// Two of the hardware's matrix steps of 1/8192.
constexpr double kMatrixStep = 2.0 / 8192;

// Reads one slot straight from the library, past the control object under test, so a test sees
// what each slot really holds. The nine values come row by row. A failed read is reported with
// EXPECT because ASSERT cannot be used in a function that returns a value, so the caller still
// gets nine numbers.
std::vector<double> Matrix(const char* serial, const char* product, unsigned short slot) {
    double m[9] = {};
    EXPECT_EQ(OxCtrlGetColorMatrix(serial, product, slot, &m), 0u) << slot;
    return std::vector<double>(m, m + 9);
}

// The size check stops this helper before the loop could index past the shorter vector, but it
// does not end the calling test. A tolerance of 0 asks for exact equality.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " " << i;
}

// Row by row, as in the matrices below. Its entries are compared with tolerance 0.
const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Three colour-matrix slots: the middle one carries the matrix, the others the identity.
TEST_F(SimMonitorControlTest, MiddleMatrixSlot) {
    load("agent-settings-matrix");
    const char* s = mc->serial.value.c_str();
    const char* p = mc->model.value.c_str();
    // Slot 0 is spoiled on purpose: finding the identity there afterwards proves that setMatrix
    // resets the outer slot and does not merely leave it alone.
    const double stray[9] = {0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5};
    ASSERT_EQ(OxCtrlSetColorMatrix(s, p, 0, &stray), 0u);
    const double wanted[9] = {0.9, 0.05, 0.05, 0, 0.8, 0, 0.1, 0.1, 0.5};
    EXPECT_EQ(mc->setMatrix(&wanted), 0u);
    ExpectNear(Matrix(s, p, 0), kIdentity, 0, "slot 0");
    // The stored value is rounded to steps of 1/8192, so it cannot be exact: 0.05 x 8192 is 409.6.
    // The outer slots hold 1 and 0 and are compared without tolerance.
    ExpectNear(Matrix(s, p, 1), std::vector<double>(wanted, wanted + 9), kMatrixStep, "slot 1");
    ExpectNear(Matrix(s, p, 2), kIdentity, 0, "slot 2");
    double read[9] = {};
    EXPECT_EQ(mc->getMatrix(&read), 0u);
    ExpectNear(std::vector<double>(read, read + 9), std::vector<double>(wanted, wanted + 9),
               kMatrixStep, "read");
}

// Splits the stored matrix into gains and emulation. A gain is the sum of its row, and the
// emulation row is the matrix row divided by that gain: 0.1, 0.1, 0.5 sums to 0.7 and gives 1/7,
// 1/7, 5/7. If one gain is 0, the rows are multiplied instead, so the 2 in the last row becomes 2
// x 2 = 4.
TEST_F(SimMonitorControlTest, GainsAndEmulationMatrixAsTable) {
    struct Case {
        const char* what;
        std::vector<double> middle;
        double gains[3];
        std::vector<double> emulation;
    } cases[] = {
        {"published example", {0.9, 0.05, 0.05, 0, 0.8, 0, 0.1, 0.1, 0.5}, {1.0, 0.8, 0.7},
         {0.9, 0.05, 0.05, 0, 1, 0, 1.0 / 7, 1.0 / 7, 5.0 / 7}},
        // A row summing to 0 leaves the gains without inverse: E = diag(gains) x M.
        {"a zero gain", {0.5, 0.5, 0, 0, 0, 0, 0, 0, 2}, {1.0, 0, 2.0},
         {0.5, 0.5, 0, 0, 0, 0, 0, 0, 4}},
    };
    for (const Case& c : cases) {
        load("agent-settings-matrix");
        // The setter takes a pointer to an array of nine, and the cast passes the vector's storage
        // as one. Each table row must therefore give exactly nine values.
        ASSERT_EQ(mc->setMatrix(reinterpret_cast<const double(*)[9]>(c.middle.data())), 0u);
        // Starts at -1 because the second case expects a gain of 0, which an output left untouched
        // would otherwise satisfy.
        double gains[3] = {-1, -1, -1};
        double e[9] = {};
        EXPECT_EQ(mc->getGainAndEmulationMatrix(&gains[0], &gains[1], &gains[2], &e), 0u) << c.what;
        // A gain adds up three stored entries, so it is allowed three times the error of one
        // entry.
        ExpectNear(std::vector<double>(gains, gains + 3), std::vector<double>(c.gains, c.gains + 3),
                   3 * kMatrixStep, c.what);
        // Wider again, since dividing by a gain below 1, such as 0.7, enlarges the rounding error
        // of the entries.
        ExpectNear(std::vector<double>(e, e + 9), c.emulation, 4 * kMatrixStep, c.what);
        // Null outputs are skipped.
        EXPECT_EQ(mc->getGainAndEmulationMatrix(nullptr, nullptr, nullptr, nullptr), 0u);
    }
}

// The rows of the emulation matrix each sum to 1. Gains are read back as row sums, so only then do
// the gains written return unchanged: 0.6 x (0.25, 0.25, 0.5) is 0.15, 0.15, 0.3, which sums to
// 0.6.
TEST_F(SimMonitorControlTest, GainsAreWrittenOnlyWhenAllArePositive) {
    oxsim::Monitor& monitor = load("agent-settings-matrix");
    const double e[9] = {0.9, 0.05, 0.05, 0, 1, 0, 0.25, 0.25, 0.5};
    // A refused gain still returns 0, so the caller learns of it only from the warning. One zero
    // gain is enough to hold back the whole matrix.
    EXPECT_EQ(mc->setGainAndEmulationMatrix(1.0, 0.0, 1.0, &e), 0u);
    EXPECT_EQ(monitor.transcriptText(), "") << "no monitor traffic";
    EXPECT_TRUE(log.has("Warning", "ZA112(AS000004) Try to set gain, but parameter is invalid "
                                   "(1.000000, 0.000000, 1.000000)."));
    EXPECT_EQ(mc->setGainAndEmulationMatrix(1.0, 0.8, 0.6, &e), 0u);
    double gains[3] = {};
    double back[9] = {};
    EXPECT_EQ(mc->getGainAndEmulationMatrix(&gains[0], &gains[1], &gains[2], &back), 0u);
    ExpectNear(std::vector<double>(gains, gains + 3), {1.0, 0.8, 0.6}, 3 * kMatrixStep, "gains");
    ExpectNear(std::vector<double>(back, back + 9), std::vector<double>(e, e + 9), 4 * kMatrixStep,
               "emulation");
}

// Reads one kind's 256 entries back from the monitor as fractions from 0 to 1. The kind is printed
// when the read fails, as the callers loop over 1 to 3.
std::vector<double> Lut(const char* s, const char* p, OxCtrlLUTKind kind) {
    double lut[256] = {};
    EXPECT_EQ(OxCtrlGetLUT(s, p, kind, &lut, 0), 0u) << kind;
    return std::vector<double>(lut, lut + 256);
}

TEST_F(SimMonitorControlTest, GammaLutsIntoTheThreeKindsThenSaved) {
    oxsim::Monitor& monitor = load("agent-settings");
    const char* s = mc->serial.value.c_str();
    const char* p = mc->model.value.c_str();
    // Gamma at or outside 1.5 and 3.0 writes nothing.
    for (double gamma : {1.5, 3.0, 0.0, -2.2}) {
        // The result is 0 here as well, so the missing writes are the sole sign that the gamma was
        // turned down.
        EXPECT_EQ(mc->setGammaWithLUT(gamma), 0u) << gamma;
        EXPECT_EQ(writes(), "") << gamma;
    }
    EXPECT_EQ(mc->setGammaWithLUT(2.2), 0u);
    // The count runs from the load, and the rejected gammas above wrote nothing, so this one save
    // belongs to the 2.2 call.
    EXPECT_EQ(monitor.sets(0x52), 1u) << "saved once, after the curves";
    EXPECT_EQ(monitor.value(0x52), 11u);
    for (OxCtrlLUTKind kind = 1; kind <= 3; ++kind) {
        std::vector<double> lut = Lut(s, p, kind);
        EXPECT_NEAR(lut[0], 0.0, 2e-3) << kind;
        // Entry i is (i / 255) to the power of gamma, which makes entry 255 exactly 1. Entry 128
        // comes to about 0.22.
        EXPECT_NEAR(lut[128], std::pow(128 / 255.0, 2.2), 2e-3) << kind;
        EXPECT_NEAR(lut[255], 1.0, 2e-3) << kind;
    }

    const double white = 120, black = 0.25;
    EXPECT_EQ(mc->setGammaWithLUTLstar(white, black), 0u);
    for (OxCtrlLUTKind kind = 1; kind <= 3; ++kind) {
        std::vector<double> lut = Lut(s, p, kind);
        // Steps of 17 give 16 sample points and hit both ends, since 15 x 17 = 255.
        for (int i = 0; i < 256; i += 17) EXPECT_NEAR(lut[i], LstarCurve(i, white, black), 2e-3) << i;
    }
    // Equal luminances give no curve: the library's refusal is the answer and nothing is sent.
    m->clearTranscript();
    // The transcript has to be emptied first, because the successful L* call above has already
    // written its curves.
    EXPECT_NE(mc->setGammaWithLUTLstar(100, 100), 0u);
    EXPECT_EQ(writes(), "");
    EXPECT_TRUE(loggedErrorAt());
}

// One record carries brightness, contrast, gains and emulation. A contrast of 0 is passed over
// with a warning while the other values are still applied and the call returns 0. With the
// identity as emulation, the matrix in the middle slot is simply the diagonal of gains.
TEST_F(SimMonitorControlTest, ResultSettingRecordApplied) {
    oxsim::Monitor& monitor = load("agent-settings-matrix");
    OxCtrlSelfCalibrationResultSetting rs{};
    rs.brightness = 40;
    rs.contrast = 0;
    rs.gainMatrix[0] = 0.9;
    rs.gainMatrix[4] = 1.0;
    rs.gainMatrix[8] = 0.8;
    const double e[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(e, e + 9, rs.emulationMatrix);
    EXPECT_EQ(mc->setMonitorParameter(rs), 0u);
    EXPECT_EQ(monitor.value(0x88), 40u);
    EXPECT_EQ(monitor.sets(0x89), 0u) << "contrast 0 is not written";
    EXPECT_TRUE(log.has("Warning", "ZA112(AS000004) Try to set contrast, but parameter is invalid (0)."));
    ExpectNear(Matrix(mc->serial.value.c_str(), mc->model.value.c_str(), 1),
               {0.9, 0, 0, 0, 1.0, 0, 0, 0, 0.8}, kMatrixStep, "gains");
    rs.contrast = 60;
    EXPECT_EQ(mc->setMonitorParameter(rs), 0u);
    EXPECT_EQ(monitor.value(0x89), 60u);

    // Library failures have the top bit set, so a code read as a signed number is negative. Unlike
    // the skipped contrast, a failed brightness transfer is returned and logged.
    monitor.inject({0x88, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Set});
    EXPECT_TRUE(static_cast<int32_t>(mc->setMonitorParameter(rs)) < 0);
    EXPECT_TRUE(loggedErrorAt());
}

// The gamma code picks the curve: 9 gives gamma 2.2 and 240 gives L*, both with 256 entries, while
// 0 and 241 give an empty table. The monitor type picks the gains. For SelfCalibrationG5 the
// largest gain is moved into the contrast: 50 x 1.2 = 60, and 1.2, 1.0, 0.9 become 1, 1/1.2, 0.75.
// SelfCalibrationG5Plus keeps contrast and gains as they are.
TEST_F(SimMonitorControlTest, MonitorParameterFromAGammaCode) {
    struct Case {
        const char* type;
        unsigned int gammaCode;
        size_t lutSize;
        uint32_t contrast;
        double gains[3];
    } cases[] = {
        {"SelfCalibrationG5", 0, 0, 60, {1.0, 1.0 / 1.2, 0.75}},
        {"SelfCalibrationG5", 9, 256, 60, {1.0, 1.0 / 1.2, 0.75}},
        {"SelfCalibrationG5Plus", 240, 256, 50, {1.2, 1.0, 0.9}},
        {"SelfCalibrationG5Plus", 241, 0, 50, {1.2, 1.0, 0.9}},
    };
    for (const Case& c : cases) {
        oxsim::Monitor& monitor = load("agent-settings-matrix", c.type);
        const double middle[9] = {1.2, 0, 0, 0, 1.0, 0, 0, 0, 0.9};
        ASSERT_EQ(mc->setMatrix(&middle), 0u);
        monitor.setValue(0x89, 50);
        hg::MonitorParameter p;
        // The last two arguments are the white and black luminance, used for the L* curve of code
        // 240.
        EXPECT_EQ(mc->getMonitorParameterWithResultGamma(p, c.gammaCode, 120, 0.2), 0u) << c.gammaCode;
        EXPECT_EQ(p.brightness.value, 50u);
        EXPECT_EQ(p.contrast.value, c.contrast) << c.type;
        EXPECT_EQ(p.isHDRLUT.value, 0u);
        EXPECT_EQ(p.redLUT.value.size(), c.lutSize) << c.gammaCode;
        EXPECT_EQ(p.blueLUT.value, p.redLUT.value);
        EXPECT_NEAR(p.redGain_x(), c.gains[0], 1e-3) << c.type;
        EXPECT_NEAR(p.greenGain_x(), c.gains[1], 1e-3) << c.type;
        EXPECT_NEAR(p.blueGain_x(), c.gains[2], 1e-3) << c.type;
        EXPECT_EQ(p.emulationMatrix.value.size(), 9u);
        EXPECT_EQ(p.limited109Setting.value, 0u);
        // The value 0 above could also be a default, so the flags are checked to show that these
        // fields were filled in.
        EXPECT_TRUE(p.limited109Setting.isSet && p.hue.isSet && p.hlgClipping.isSet);
        if (c.gammaCode == 9) {
            // The tolerance is much tighter than the 2e-3 allowed for curves read back from a
            // monitor.
            EXPECT_NEAR(p.redLUT_x()[128], std::pow(128 / 255.0, 2.2), 1e-6);
        }
        if (c.gammaCode == 240) {
            EXPECT_NEAR(p.redLUT_x()[100], LstarCurve(100, 120, 0.2), 1e-6);
        }
    }
}

// System gamma code 3 becomes 130 and 0 becomes 100, but 9 gives 0. Clipping is on for 1 alone, so
// 2 counts as off. For Limited109 both 1 and -1 become 2, and 0 stays 0.
TEST_F(SimMonitorControlTest, MonitorParameterFromResultSettingValues) {
    load("agent-settings-matrix");
    // The inner entries differ between the channels, so a mixed-up channel would show in the green
    // comparison.
    double red[4] = {0, 0.25, 0.5, 1}, green[4] = {0, 0.2, 0.6, 1}, blue[4] = {0, 0.3, 0.4, 1};
    struct Case {
        OxCtrlHLGSystemGamma hlg;
        signed char clipping, limited109;
        uint32_t hlgValue, clippingValue, limitedValue;
    } cases[] = {{3, 1, 1, 130, 1, 2}, {0, 2, 0, 100, 0, 0}, {9, 0, -1, 0, 0, 2}};
    for (const Case& c : cases) {
        hg::MonitorParameter p;
        EXPECT_EQ(mc->getMonitorParameterWithResultSettingV5Gamma(p, red, green, blue, 4, c.hlg,
                                                                  c.clipping, c.limited109),
                  0u);
        EXPECT_EQ(p.hlgSystemGamma.value, c.hlgValue) << c.hlg;
        EXPECT_EQ(p.hlgClipping.value, c.clippingValue) << int(c.clipping);
        EXPECT_EQ(p.limited109Setting.value, c.limitedValue) << int(c.limited109);
        EXPECT_EQ(p.isHDRLUT.value, 0u);
        ExpectNear(p.greenLUT_x(), {0, 0.2, 0.6, 1}, 1e-6, "green");
    }
    // The curves come from the caller, yet the call also reads the monitor: a failed read of item
    // 0x7b makes it fail.
    m->inject({0x7b, oxsim::Outcome::TransferFailure, -1, -1, oxsim::Direction::Get});
    hg::MonitorParameter p;
    EXPECT_TRUE(static_cast<int32_t>(mc->getMonitorParameterWithResultSettingV5Gamma(
                    p, red, green, blue, 4, 0, 0, 0)) < 0);
    EXPECT_TRUE(loggedErrorAt());
}

}  // namespace
