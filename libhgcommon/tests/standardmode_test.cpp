// Profile data of standard modes on a simulated monitor, through the real monitor control
// library: the white, the colorants and the tone curve a mode's parameters ask for, judged by
// the published sRGB, Adobe RGB and D65 values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>
#include <oxctrl.h>

#include "hgcommon.h"
#include "oxsim/oxsim.h"

namespace {

struct Params {
    const char* brightnessType = "Candela";
    uint32_t brightness = 120;
    const char* whiteType = "Fixed";
    const char* white = "D65";
    uint32_t temperature = 0;
    const char* gammaType = "Fixed";
    const char* gamma = "sRGB";
    uint32_t gammaValue = 0;
    const char* gamut = "sRGB";
    uint32_t clipping = 1;
};

std::string settingsXml(const Params& p, uint32_t index) {
    hg::ColorModeSettingsObject m;
    m.type = "Standard";
    m.index = index;
    m.name = "Mode";
    m.availability = 1u;
    hg::ParameterSetting s;
    s.brightness = hg::ParameterSetting::brightness_t{p.brightnessType, p.brightness};
    s.whitePoint = hg::ParameterSetting::white_point_t{p.whiteType, p.temperature, p.white};
    hg::ParameterSetting::gamma_t g;
    g.type = p.gammaType;
    g.fixed = p.gamma;
    g.value = p.gammaValue;
    s.gamma = g;
    s.gamut = hg::ParameterSetting::gamut_t{"Fixed", p.gamut, p.clipping};
    m.parameterSetting = s;
    hg::ColorModeSettings settings;
    settings.items = std::vector<hg::ColorModeSettingsObject>{m};
    return settings.toXMLString(true, true);
}

// The published sRGB decoding (IEC 61966-2-1).
double srgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

class StandardMode : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    void load(const std::string& model) {
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        m = model[0] == '{' ? &bus.loadText(model) : &bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
    }
    // 0 and the record, or the failure.
    int create(const Params& p, unsigned int modeIndex, hg::ProfileData& data) {
        const std::string xml = settingsXml(p, modeIndex);
        unsigned long size = 0;
        int rc = hg::profile::CreateProfileDataForStandardMode(serial.c_str(), product.c_str(), xml.c_str(),
                                                              modeIndex, nullptr, &size);
        if (rc != 0)
            return rc;
        std::string buffer(size, '#');
        rc = hg::profile::CreateProfileDataForStandardMode(serial.c_str(), product.c_str(), xml.c_str(), modeIndex,
                                                          buffer.data(), &size);
        EXPECT_TRUE(data.parseXMLString(buffer.c_str()));
        return rc;
    }
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial, product;
};

const char* kWithModes = R"({"extends": "profile-standard", "items": [{"code": "0xff0000f3", "bits": 8, "min": 0, "max": 2, "value": 0}]})";

void expectXY(const colour& c, double x, double y, const char* what) {
    const double sum = c.X + c.Y + c.Z;
    EXPECT_NEAR(c.X / sum, x, 1e-4) << what;
    EXPECT_NEAR(c.Y / sum, y, 1e-4) << what;
}

TEST_F(StandardMode, SrgbOnA12BitMonitor) {
    load(kWithModes);
    hg::ProfileData data;
    ASSERT_EQ(create(Params{}, 0, data), 0);
    EXPECT_EQ(data.description.value, "ZA113(ZA113007)_HG_Mode");
    const PrimaryColours c = data.measuredXYZ_x();
    EXPECT_NEAR(c.white.Y, 120, 1e-3);
    expectXY(c.white, 0.3127, 0.3290, "white");
    expectXY(c.red, 0.64, 0.33, "red");
    expectXY(c.green, 0.30, 0.60, "green");
    expectXY(c.blue, 0.15, 0.06, "blue");
    EXPECT_NEAR(c.red.X + c.green.X + c.blue.X, c.white.X, 1e-3);
    EXPECT_NEAR(c.red.Y + c.green.Y + c.blue.Y, c.white.Y, 1e-3);
    EXPECT_NEAR(c.red.Z + c.green.Z + c.blue.Z, c.white.Z, 1e-3);
    EXPECT_EQ(c.black.Y, 0);
    // The 4096-entry front LUT of the 12-bit monitor takes the 1024-entry standard curve.
    const std::vector<double> lut = data.greenTargetCurve.value.lut_x();
    EXPECT_EQ(data.greenTargetCurve.value.type, "Lut");
    ASSERT_EQ(lut.size(), 1024u);
    for (int i : {0, 10, 300, 512, 1023})
        EXPECT_NEAR(lut[i], srgb(i / 1023.0), 2e-3) << i;
    EXPECT_EQ(data.redTargetCurve.value.lut, data.blueTargetCurve.value.lut);
}

TEST_F(StandardMode, TargetsFromTheParameters) {
    load(kWithModes);
    hg::ProfileData data;
    // Brightness in percent: Y = 100; the single chromaticity record is the monitor's own, and
    // its green lies inside sRGB's: without clipping the target green moves onto its gamut.
    Params p;
    p.brightnessType = "Percent";
    p.brightness = 700;
    p.clipping = 0;
    ASSERT_EQ(create(p, 0, data), 0);
    PrimaryColours c = data.measuredXYZ_x();
    EXPECT_NEAR(c.white.Y, 100, 1e-3);
    const double gs = c.green.X + c.green.Y + c.green.Z;
    const double gx = c.green.X / gs, gy = c.green.Y / gs;
    EXPECT_GT(std::hypot(gx - 0.30, gy - 0.60), 0.01);
    // Inside or on the monitor's triangle (0.64, 0.33), (0.31, 0.57), (0.15, 0.06).
    auto side = [](double ax, double ay, double bx, double by, double px, double py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    EXPECT_GE(side(0.64, 0.33, 0.31, 0.57, gx, gy), -1e-6);
    EXPECT_GE(side(0.31, 0.57, 0.15, 0.06, gx, gy), -1e-6);
    expectXY(c.red, 0.64, 0.33, "red inside both");
    // Candela 700 on a monitor with brightness sets: set 0 (wide); Adobe RGB's green is inside it.
    p = Params{};
    p.brightness = 700;
    p.gamut = "Adobe RGB";
    p.clipping = 0;
    p.white = "D65_CRT";
    p.gammaType = "Value";
    p.gammaValue = 220;
    ASSERT_EQ(create(p, 0, data), 0);
    c = data.measuredXYZ_x();
    expectXY(c.green, 0.21, 0.71, "Adobe RGB green within the wide set");
    expectXY(c.white, 0.3127, 0.3290, "D65 CRT white of the monitor");
    EXPECT_EQ(data.redTargetCurve.value.type, "Formula");
    EXPECT_DOUBLE_EQ(data.redTargetCurve.value.formula_x(), 2.2);
    // A colour temperature, and the paper curve.
    p = Params{};
    p.whiteType = "Temperature";
    p.temperature = 5000;
    p.gamma = "Paper";
    ASSERT_EQ(create(p, 0, data), 0);
    c = data.measuredXYZ_x();
    // The CIE daylight locus at 5000 K.
    const double T = 5000, x = -4.6070e9 / (T * T * T) + 2.9678e6 / (T * T) + 0.09911e3 / T + 0.244063;
    expectXY(c.white, x, -3 * x * x + 2.870 * x - 0.275, "5000 K daylight");
    const std::vector<double> paper = data.blueTargetCurve.value.lut_x();
    ASSERT_EQ(paper.size(), 256u);
    EXPECT_NEAR(paper[0], 0.0105655973094584, 1e-6);
    EXPECT_NEAR(paper[128], 0.227774621066695, 1e-6);
    EXPECT_NEAR(paper[255], 1.0, 1e-6);
    // A tone curve no standard names, and a mode that is not in the list.
    p = Params{};
    p.gamma = "Gamma 1.8";
    EXPECT_EQ(create(p, 0, data), 1);
    std::string xml = settingsXml(Params{}, 3);
    unsigned long size = 0;
    EXPECT_EQ(hg::profile::CreateProfileDataForStandardMode(serial.c_str(), product.c_str(), xml.c_str(), 4, nullptr,
                                                           &size),
              1);
    EXPECT_EQ(hg::profile::CreateProfileDataForStandardMode(serial.c_str(), product.c_str(), xml.c_str(), 3, nullptr,
                                                           nullptr),
              1);
}

// Without mode support the monitor's colour-mode code at the mode index names the standard.
TEST_F(StandardMode, ColourModeCodesWithoutModeSupport) {
    load("profile-standard");
    std::vector<OxCtrlLumaform> codes;
    OxCtrlLumaform code = 0;
    for (unsigned long i = 0; OxCtrlEnumLumaform(serial.c_str(), product.c_str(), i, &code) == 0; ++i)
        codes.push_back(code);
    ASSERT_FALSE(codes.empty());
    for (unsigned int i = 0; i < codes.size(); ++i) {
        hg::ProfileData data;
        Params p;
        p.white = p.gamut = p.gamma = "ignored without mode support";
        const int rc = create(p, i, data);
        if (codes[i] != 4 && codes[i] != 32 && codes[i] != 18 && codes[i] != 19 && codes[i] != 20 &&
            codes[i] != 21 && codes[i] != 34) {
            EXPECT_EQ(rc, 1) << codes[i];  // no curve for the code
            continue;
        }
        ASSERT_EQ(rc, 0) << codes[i];
        if (codes[i] == 4) {
            const PrimaryColours c = data.measuredXYZ_x();
            expectXY(c.red, 0.64, 0.33, "sRGB red by code");
            expectXY(c.white, 0.3127, 0.3290, "sRGB white by code");
            EXPECT_EQ(data.redTargetCurve.value.lut.size(), 1024u);
        }
    }
    hg::ProfileData data;
    EXPECT_EQ(create(Params{}, static_cast<unsigned int>(codes.size()), data), 1);  // beyond the list
}

// The standard curve has the entries of the monitor's front LUT: 256 for an 8-bit LUT, 1024 for
// a 10-bit one.
TEST_F(StandardMode, CurveSizeFollowsTheNativeDepth) {
    struct Case {
        const char* level;
        std::size_t entries;
    } cases[] = {{"255", 256}, {"1023", 1024}, {"4095", 1024}};
    for (const Case& c : cases) {
        load(std::string(R"({"extends": "profile-standard", "capability": [{"tag": 2, "u16": )") + c.level +
             R"(}], "items": [{"code": "0xff0000f3", "bits": 8, "min": 0, "max": 2, "value": 0}]})");
        hg::ProfileData data;
        ASSERT_EQ(create(Params{}, 0, data), 0) << c.level;
        EXPECT_EQ(data.redTargetCurve.value.lut.size(), c.entries) << c.level;
    }
}

}  // namespace
