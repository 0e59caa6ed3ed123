// Records of a measured monitor, as the agent hands them over in XML.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <hg/ParameterSetting.h>
#include <hg/ProfileData.h>
#include <hg/ProfilePolicy.h>
#include <hg/TargetSetting.h>

namespace fixtures {

// Only the tristimulus part is filled; the chromaticities x and y stay zero from the value
// initialisation, so code that reads them must work them out first.
inline colour xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// A monitor near sRGB at 120 cd/m2 whose colorants do not quite add up to its white.
inline PrimaryColours measured() {
    PrimaryColours p{};
    // The colorants sum to X 113.8, Y 119.8 and Z 130.0 against a white of 114.06, 120 and 130.66.
    // The profile tests lean on this gap, so keep it when changing a number.
    p.red = xyz(49.7, 25.6, 2.4);
    p.green = xyz(42.6, 85.4, 14.1);
    p.blue = xyz(21.5, 8.8, 113.5);
    p.white = xyz(114.06, 120.0, 130.66);
    // Black Y over white Y is 0.12 / 120 = 0.001, the black ratio the tone curve tests expect.
    p.black = xyz(0.11, 0.12, 0.13);
    return p;
}

inline hg::ProfileData::target_curve formula(double gamma) {
    hg::ProfileData::target_curve c;
    c.type = "Formula";
    c.formula_x(gamma);
    return c;
}

inline hg::ProfileData::target_curve lut(std::size_t count, double gamma) {
    hg::ProfileData::target_curve c;
    c.type = "Lut";
    std::vector<double> values(count);
    // Dividing by count - 1 puts the last value at exactly 1, so count must be at least 2; with 1
    // the division would be 0 / 0.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::pow(static_cast<double>(i) / (count - 1), gamma);
    c.lut_x(values);
    return c;
}

inline std::string profileData(const hg::ProfileData::target_curve& curve,
                               const PrimaryColours& colours = measured(),
                               const std::string& description = "ZA124(12345678)_HG_sRGB") {
    hg::ProfileData d;
    d.description = description;
    d.measuredXYZ_x(colours);
    // One curve serves all three channels, so a test can hold red, green and blue to the same
    // expected value.
    d.redTargetCurve = curve;
    d.greenTargetCurve = curve;
    d.blueTargetCurve = curve;
    return d.toXMLString(true, true);
}

inline std::string policy(const std::string& version, const std::string& tone, bool reflect,
                          bool luminance = true) {
    hg::ProfilePolicy p;
    p.profileVersion = version;
    p.toneCurve = tone;
    p.reflectBlackLevels = reflect;
    p.create3DLut = false;
    p.createLuminanceTag = luminance;
    return p.toXMLString(true, true);
}

inline std::string parameterSetting(const std::string& gammaType = "Value",
                                    const std::string& fixed = "",
                                    const std::string& clipping = "") {
    hg::ParameterSetting s;
    hg::ParameterSetting::gamma_t g;
    g.type = gammaType;
    g.value_x(2.2);
    g.fixed = fixed;
    // Both texts stay empty by default; the PQ clipping test fills them together with the type
    // "Fixed".
    g.pqhlgClipping = clipping;
    g.hlgSystemGamma_x(1.2);
    s.gamma = g;
    s.hdrSupported = true;
    return s.toXMLString(true, true);
}

inline std::string targetSetting(const std::string& redType = "Formula", uint32_t clipping = 0,
                                 bool customGamut = false, const std::string& limited109 = "") {
    hg::TargetSetting t;
    hg::TargetSetting::gamma_t g;
    g.red.type = redType;
    g.red.formula_x(2.2);
    g.green.type = "Formula";
    g.blue.type = "Formula";
    g.hlgSystemGamma_x(1.2);
    t.gamma = g;
    hg::TargetSetting::gamut_t m;
    if (customGamut) {
        // Chromaticities are whole numbers in ten-thousandths: 6800 and 3200 come back from the
        // profile as 0.68 and 0.32. Without customGamut the three points keep their defaults,
        // while clipping is still written.
        m.red = {6800, 3200};
        m.green = {2650, 6900};
        m.blue = {1500, 600};
    }
    m.clipping = clipping;
    t.gamut = m;
    // An empty argument leaves the field as constructed, which differs from writing "false" into
    // it.
    if (!limited109.empty())
        t.optimizeForLimited109 = limited109;
    t.hdrSupported = true;
    return t.toXMLString(true, true);
}

// A fresh folder per test case.
class TestFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs apart and the test name keeps the cases of one run
        // apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("hgcommon-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name can survive from an earlier process, for example when its
        // files were kept, so it is emptied before use.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Only the presence of the variable counts: even an empty value keeps the files.
        if (!std::getenv("HG_KEEP_TEST_FILES"))
            std::filesystem::remove_all(folder_);
    }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

}  // namespace fixtures
