// Numbers between the sensors and the host: a field the sensor sends that holds no number fails
// its getter before any output is written, and a value that is no number or does not fit its
// field fails its setter before anything is sent.
#include <cmath>
#include <cstring>
#include <utility>

#include "CommaLocale.h"
#include "fixture.h"

namespace {

using namespace snx2test;

constexpr uint16_t kCalib = 132;  // a framed calibration record of the simulated sensor

TEST_F(SensorTest, ANumberTextThatIsNoNumberFailsItsRecord) {
    const int index = registerMonitor("sensor-zf104");
    double coefficients[24];
    for (int k = 0; k < 24; ++k) coefficients[k] = 0.5 + k;
    ASSERT_EQ(SNX2P_SetColorSensorCalibData(index, kCalib, 120.5, 65, 0, coefficients), 0u);
    const oxsim::Bytes stored = monitor_->bytes(code(0xFF14, kCalib));
    const struct {
        const char* text;  // the 11 characters of coefficient 5
        OxError rc;
    } cases[] = {
        {"5.500000000", 0},
        {"nan        ", 0x80000000u},
        {"-inf       ", 0x80000000u},
        {"1e999      ", 0x80000000u},
        {"abc        ", 0x80000000u},
        {"           ", 0x80000000u},
        // The number is the whole text: nothing but blanks may follow it.
        {"5.5        ", 0},
        {"5.5x0000000", 0x80000000u},
        {"5.5 1234567", 0x80000000u},
        {"5.5\r1234567", 0x80000000u},
        {"0x1p3      ", 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        oxsim::Bytes b = stored;
        std::memcpy(&b[2 + 10 + 12 * 5], c.text, 11);
        monitor_->setBytes(code(0xFF14, kCalib), b);
        double brightness = -1, temperature = -1, read[24];
        for (double& v : read) v = -1;
        int kind = -1;
        EXPECT_EQ(SNX2P_GetColorSensorCalibData(index, kCalib, &brightness, &temperature, &kind, read), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(brightness, 120.5);
            EXPECT_EQ(read[4], 4.5);
            continue;
        }
        EXPECT_EQ(brightness, -1);
        EXPECT_EQ(kind, -1);
        for (double v : read) ASSERT_EQ(v, -1);
    }
}

TEST_F(SensorTest, ValuesThatAreNoNumbersAreNeverSent) {
    const int index = registerMonitor("sensor-zf104");
    double coefficients[24] = {};
    double matrix[8][3] = {};
    const struct {
        const char* name;
        double value;
    } cases[] = {{"NaN", std::nan("")}, {"infinite", INFINITY}, {"beyond a single", 1e39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coefficients[7] = c.value;
        matrix[2][1] = c.value;
        bus_.clearTranscript();
        EXPECT_EQ(SNX2P_SetColorSensorCalibData(index, kCalib, 120, 65, 0, coefficients),
                  std::isfinite(c.value) ? 0u : 0x80000001u);
        EXPECT_EQ(SNX2P_SetColorSensorCalibData(index, kCalib, c.value, 65, 0, coefficients), 0x80000001u);
        EXPECT_EQ(SNX2C_SetXYZCorrectionMatrix8DXT(index, matrix), 0x80000001u);
        if (!std::isfinite(c.value)) {
            EXPECT_EQ(bus_.takeTranscript(), "");
        }
    }
}

// A program that loads the library may have set a locale with a decimal comma: the numbers go to
// the sensor with a point and read back as they do in the C locale.
TEST_F(SensorTest, NumbersCrossTheSameUnderADecimalCommaLocale) {
    const int index = registerMonitor("sensor-zf104");
    const hg::testing::CommaLocale comma;
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    char tri[36] = {};
    ASSERT_TRUE(DoubleToString_TriValue(tri, 1.5, -0.5, 1234.56789));
    EXPECT_EQ(std::string(tri, 35), "1.500000000,-0.50000000,1234.567890");
    double a = 0, b = 0, c = 0;
    ASSERT_TRUE(StringToDouble_TriValue(tri, &a, &b, &c));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(c, 1234.56789);

    double coefficients[24];
    for (int k = 0; k < 24; ++k) coefficients[k] = 0.5 + k;
    ASSERT_EQ(SNX2P_SetColorSensorCalibData(index, kCalib, 120.5, 65, 0, coefficients), 0u);
    const oxsim::Bytes stored = monitor_->bytes(code(0xFF14, kCalib));
    EXPECT_EQ(std::string(stored.begin() + 2 + 10 + 12 * 5, stored.begin() + 2 + 10 + 12 * 5 + 11),
              "5.500000000");
    double brightness = -1, temperature = -1, read[24] = {};
    int kind = -1;
    ASSERT_EQ(SNX2P_GetColorSensorCalibData(index, kCalib, &brightness, &temperature, &kind, read), 0u);
    EXPECT_EQ(brightness, 120.5);
    EXPECT_EQ(read[5], 5.5);
}

TEST_F(SensorTest, ASingleThatIsNotFiniteFailsItsMatrix) {
    const int index = registerMonitor("sensor-zf104");
    double matrix[8][3] = {};
    matrix[1][0] = 1;
    ASSERT_EQ(SNX2C_SetXYZCorrectionMatrix8DXT(index, matrix), 0u);
    oxsim::Bytes b = monitor_->bytes(code(0xFF14, 17));
    // +inf, -inf and a NaN in value 5.
    for (const auto& top : {std::pair<uint8_t, uint8_t>{0x80, 0x7F}, {0x80, 0xFF}, {0xC0, 0x7F}}) {
        b[2 + 4 * 5 + 2] = top.first;
        b[2 + 4 * 5 + 3] = top.second;
        monitor_->setBytes(code(0xFF14, 17), b);
        double read[8][3];
        read[1][0] = -1;
        EXPECT_EQ(SNX2C_GetXYZCorrectionMatrix8DXT(index, read), 0x80000000u);
        EXPECT_EQ(read[1][0], -1);
    }
}

}  // namespace
