// Profiles of colour modes, judged by Little CMS and argyll's iccdump.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <profsmith.h>

#include "Fixtures.h"
#include "IccJudge.h"
#include "Internal.h"

namespace fs = std::filesystem;
using fixtures::measured;

namespace {

// Turns a four-letter signature into the number that can be compared with the first four bytes of
// a tag or used to look one up.
uint32_t sig(const char* s) {
    return IccProfStrToSig(s);
}

double s15(const std::vector<uint8_t>& b, std::size_t at) {
    // ICC s15Fixed16 numbers are signed with 16 fraction bits, so the cast to int32_t must come
    // before the division: 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5, not 65535.5.
    return static_cast<int32_t>(icctest::be32(b, at)) / 65536.0;
}

// The Bradford matrix from the white to D50, as Little CMS adapts: column j adapts unit j.
void expectedChad(const colour& white, double out[9]) {
    // Dividing by Y leaves only the colour of the white, as the D50 white below also has Y = 1.
    // The fixture's 114.06 / 120 / 130.66 becomes about 0.9505 / 1 / 1.0888.
    const cmsCIEXYZ source{white.X / white.Y, 1.0, white.Z / white.Y};
    const cmsCIEXYZ d50{0.9642, 1.0, 0.8249};
    for (int j = 0; j < 3; ++j) {
        // The adaptation is linear, so sending the three unit vectors through it yields the matrix
        // one column at a time. The results are stored row by row: column j goes to out[j], out[3
        // + j] and out[6 + j].
        const cmsCIEXYZ unit{j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
        cmsCIEXYZ column;
        cmsAdaptToIlluminant(&column, &source, &d50, &unit);
        out[j] = column.X;
        out[3 + j] = column.Y;
        out[6 + j] = column.Z;
    }
}

// RGB through the profile to D50 XYZ (relative colorimetric).
cmsCIEXYZ toXYZ(cmsHPROFILE profile, double r, double g, double b) {
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Without these flags Little CMS may replace the curves and matrix with a precomputed
    // shortcut, and the result would then carry its rounding as well as the profile's.
    cmsHTRANSFORM t =
        cmsCreateTransform(profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    const double in[3] = {r, g, b};
    cmsCIEXYZ out{};
    // If no transform can be made, out stays all zero, so the caller's comparison with D50 fails
    // instead of the test crashing.
    if (t) {
        cmsDoTransform(t, in, &out, 1);
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(xyz);
    return out;
}

class Creation : public fixtures::TestFolder {};

}  // namespace

// Every version, tone curve form and black choice through both entries: a matrix/TRC display
// profile that any reader takes as the monitor's.
TEST_F(Creation, EveryPolicyGivesAValidDisplayProfile) {
    // The three fields drive both sides of the test: name and tenBit go into the request,
    // tableEntries says how the curve tag must be stored.
    struct Tone {
        const char* name;
        bool tenBit;
        int tableEntries;  // of a saved table, 1 for a gamma, 0 for a parametric curve
    } tones[] = {{"Gamma value", false, 1},
                 {"LUT", false, 256},
                 {"LUT", true, 1024},
                 {"Parametric", false, 0}};
    // The expectations below are worked out from the same fixture that profileData() writes by
    // default, so the two cannot drift apart.
    const PrimaryColours m = measured();
    const double g = 2.2;
    for (const char* version : {"2.2", "4.2"}) {
        for (const Tone& tone : tones) {
            for (bool reflect : {false, true}) {
                for (bool calibration : {false, true}) {
                    SCOPED_TRACE(std::string(version) + " " + tone.name + " " +
                                 (tone.tenBit ? "10-bit " : "") + (reflect ? "black " : "") +
                                 (calibration ? "CAL" : "STD"));
                    const std::string path = file("mode.icc");
                    // All combinations share one path. Removing the file first means that a run
                    // which reports success without writing cannot pass on the profile of the
                    // previous round.
                    fs::remove(path);
                    const std::string data = fixtures::profileData(fixtures::formula(g));
                    const std::string policy = fixtures::policy(version, tone.name, reflect);
                    // The two entries differ in their fourth argument: the CAL one takes a target
                    // setting, the STD one a parameter setting. With the fixtures' defaults both
                    // must lead to the same expectations below.
                    const int result = calibration
                                           ? hg::profile::CreateICCProfileForCAL(
                                                 path.c_str(), data.c_str(), policy.c_str(),
                                                 fixtures::targetSetting().c_str(), tone.tenBit)
                                           : hg::profile::CreateICCProfileForSTD(
                                                 path.c_str(), data.c_str(), policy.c_str(),
                                                 fixtures::parameterSetting().c_str(), tone.tenBit);
                    ASSERT_EQ(result, 0);
                    const bool v4 = std::string(version) == "4.2";
                    // With black reflected, k is 0.12 / 120 = 0.001; without it the curves have to
                    // start from zero.
                    const double k = reflect ? m.black.Y / m.white.Y : 0.0;

                    icctest::Lcms lcms(path);
                    ASSERT_NE(lcms.p, nullptr);
                    EXPECT_EQ(cmsGetEncodedICCversion(lcms.p), v4 ? 0x04200000u : 0x02200000u);
                    EXPECT_EQ(cmsGetDeviceClass(lcms.p), cmsSigDisplayClass);
                    EXPECT_EQ(cmsGetColorSpace(lcms.p), cmsSigRgbData);
                    EXPECT_EQ(cmsGetPCS(lcms.p), cmsSigXYZData);
                    EXPECT_TRUE(cmsIsMatrixShaper(lcms.p));

                    // Under the relative colorimetric intent the device white must land on the D50
                    // of the connection space, whatever the monitor's own white is.
                    const cmsCIEXYZ white = toXYZ(lcms.p, 1, 1, 1);
                    EXPECT_NEAR(white.X, 0.9642, 1e-4);
                    EXPECT_NEAR(white.Y, 1.0, 1e-4);
                    EXPECT_NEAR(white.Z, 0.8249, 1e-4);
                    // In a matrix profile white is the sum of the three colorants. The measured
                    // ones miss the monitor's white (113.8 against 114.06 in X), so this sum holds
                    // only if the builder has corrected them, not merely adapted them.
                    cmsCIEXYZ sum{0, 0, 0};
                    for (cmsTagSignature s :
                         {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
                        const auto* c = static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms.p, s));
                        ASSERT_NE(c, nullptr);
                        sum.X += c->X;
                        sum.Y += c->Y;
                        sum.Z += c->Z;
                    }
                    EXPECT_NEAR(sum.X, 0.9642, 1e-4);
                    EXPECT_NEAR(sum.Y, 1.0, 1e-4);
                    EXPECT_NEAR(sum.Z, 0.8249, 1e-4);

                    // The tag holds nine numbers row by row, so element i sits in row i / 3 and
                    // column i % 3, the layout expectedChad() fills.
                    const auto* chad = static_cast<const cmsMAT3*>(
                        cmsReadTag(lcms.p, cmsSigChromaticAdaptationTag));
                    ASSERT_NE(chad, nullptr);
                    double want[9];
                    expectedChad(m.white, want);
                    for (int i = 0; i < 9; ++i)
                        EXPECT_NEAR(chad->v[i / 3].n[i % 3], want[i], 2e-4) << i;

                    const auto* lumi =
                        static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms.p, cmsSigLuminanceTag));
                    ASSERT_NE(lumi, nullptr);
                    // Luminance is absolute, unlike the colorants: the white's Y in cd/m2,
                    // unscaled here because no PQ clipping is set.
                    EXPECT_NEAR(lumi->Y, 120.0, 1e-3);

                    // Little CMS hands out ready curves whatever their stored form, so the form
                    // itself has to be checked in the raw bytes.
                    const auto bytes = icctest::readBytes(path);
                    for (cmsTagSignature s :
                         {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
                        auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(lcms.p, s));
                        ASSERT_NE(curve, nullptr);
                        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 1.0f), 1.0, 1e-4);
                        // A lone exponent has no room for a black offset, so the gamma form
                        // expects the plain power even when black is reflected. The other forms
                        // squeeze the curve into the range k to 1: at 0.5 the power is 0.2176, and
                        // with k = 0.001 the result is 0.999 * 0.2176 + 0.001 = 0.2184.
                        const double expected = tone.tableEntries == 1
                                                    ? std::pow(0.5, g)
                                                    : (1 - k) * std::pow(0.5, g) + k;
                        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), expected, 1e-3);
                        const auto tag = icctest::tagBytes(bytes, s);
                        // The parametric type belongs to version 4, so a 2.2 profile asked for
                        // "Parametric" takes the other branch and must hold a table of 1024
                        // entries.
                        if (tone.tableEntries == 0 && v4) {
                            ASSERT_EQ(icctest::be32(tag, 0), sig("para"));
                            // The parameters start at byte 12, after the type, the reserved bytes
                            // and the function number. They are g, a, b and c of Y = (aX + b)^g +
                            // c.
                            EXPECT_NEAR(s15(tag, 12), g, 1e-4);
                            // Taking the root lets a move inside the power: a^g is 1 - k, so the
                            // curve ends at (1 - k) + k = 1. For k = 0.001 and g = 2.2, a is about
                            // 0.99955.
                            EXPECT_NEAR(s15(tag, 16), std::pow(1 - k, 1 / g), 1e-4);
                            EXPECT_NEAR(s15(tag, 20), 0.0, 1e-4);
                            EXPECT_NEAR(s15(tag, 24), k, 1e-4);
                        } else {
                            ASSERT_EQ(icctest::be32(tag, 0), sig("curv"));
                            // A curv tag keeps its entry count at byte 8, and a count of 1 means a
                            // single gamma value instead of a table. A tableEntries of 0 gets here
                            // only for version 2.2, hence the 1024.
                            EXPECT_EQ(icctest::be32(tag, 8),
                                      static_cast<uint32_t>(tone.tableEntries ? tone.tableEntries
                                                                              : 1024));
                        }
                    }
                    EXPECT_FALSE(icctest::tagBytes(bytes, sig("vcgt")).empty());

                    if (v4) {
                        auto* mlu =
                            static_cast<cmsMLU*>(cmsReadTag(lcms.p, cmsSigProfileDescriptionTag));
                        ASSERT_NE(mlu, nullptr);
                        wchar_t text[64];
                        for (const char* lc : {"enUS", "jaJP"}) {
                            // Splits "enUS" into "en" and "US", each closed by a zero, as Little
                            // CMS takes language and country separately.
                            const char language[3] = {lc[0], lc[1], 0};
                            const char country[3] = {lc[2], lc[3], 0};
                            char found[3] = {};
                            char foundCountry[3] = {};
                            // The size is given in bytes, not characters. When the wanted language
                            // is missing this call falls back to another translation, so a
                            // matching text alone does not prove that the entry exists; the loop
                            // below looks for the exact pair of codes.
                            cmsMLUgetWide(mlu, language, country, text, sizeof text);
                            EXPECT_EQ(std::wstring(text), L"ZA124(12345678)_HG_sRGB") << lc;
                            bool present = false;
                            for (cmsUInt32Number i = 0; i < cmsMLUtranslationsCount(mlu); ++i) {
                                cmsMLUtranslationsCodes(mlu, i, found, foundCountry);
                                present = present || (std::string(found) == language &&
                                                      std::string(foundCountry) == country);
                            }
                            EXPECT_TRUE(present) << lc;
                        }
                    } else {
                        std::string dump;
                        // iccdump serves as the second reader for the 2.2 files only; its output
                        // goes into the failure message.
                        EXPECT_TRUE(icctest::iccdumpReadsCleanly(path, &dump)) << dump;
                    }
                }
            }
        }
    }
}

// Bad policies and curves: result 5 and no file.
TEST_F(Creation, BadInputGivesFiveAndNoFile) {
    // The first six rows each change one thing in an otherwise usable request: a version or tone
    // curve name that is refused, a table length that does not fit, or a table where a formula is
    // needed. 1024 values are refused only because tenBit is off; the table curve test takes the
    // same count with it on.
    struct Case {
        const char* name;
        std::string data;
        std::string policy;
        bool tenBit;
    } cases[] = {
        {"version 4.0", fixtures::profileData(fixtures::formula(2.2)),
         fixtures::policy("4.0", "LUT", false), false},
        {"tone curve name", fixtures::profileData(fixtures::formula(2.2)),
         fixtures::policy("2.2", "Curve", false), false},
        {"512 LUT values", fixtures::profileData(fixtures::lut(512, 2.2)),
         fixtures::policy("2.2", "LUT", false), true},
        {"1024 LUT values without 10-bit", fixtures::profileData(fixtures::lut(1024, 2.2)),
         fixtures::policy("2.2", "LUT", false), false},
        {"gamma from a table", fixtures::profileData(fixtures::lut(256, 2.2)),
         fixtures::policy("4.2", "Gamma value", false), false},
        {"parametric from a table", fixtures::profileData(fixtures::lut(256, 2.2)),
         fixtures::policy("4.2", "Parametric", false), false},
        {"no XML at all", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hg::profile::CreateICCProfileForSTD(
                      file("bad.icc").c_str(), c.data.c_str(), c.policy.c_str(),
                      fixtures::parameterSetting().c_str(), c.tenBit),
                  5);
        // All rows use the same name, so a file written by one row would also make the following
        // rows fail.
        EXPECT_FALSE(fs::exists(file("bad.icc")));
    }
    // A zero white: the builder refuses it and nothing is saved.
    PrimaryColours dark = measured();
    // Data and policy are well formed here, so the request gets past the checks that give 5. The
    // failure comes from the builder and is reported as 1.
    dark.white = fixtures::xyz(0, 0, 0);
    EXPECT_EQ(
        hg::profile::CreateICCProfileForSTD(
            file("bad.icc").c_str(), fixtures::profileData(fixtures::formula(2.2), dark).c_str(),
            fixtures::policy("2.2", "Gamma value", false).c_str(),
            fixtures::parameterSetting().c_str(), 0),
        1);
    EXPECT_FALSE(fs::exists(file("bad.icc")));
}

// Table curves: a 256-value LUT stays 256 entries with 10-bit tables; a formula and L* fill
// 1024, ending at 1.
TEST_F(Creation, TableCurvesFollowTheirSource) {
    // entries is the length expected for the filled table; the checks below use it both for the
    // large flag and to find the last value.
    struct Case {
        hg::ProfileData::target_curve curve;
        bool tenBit;
        std::size_t entries;
    } cases[] = {{fixtures::lut(256, 2.2), true, 256},
                 {fixtures::lut(1024, 2.2), true, 1024},
                 {fixtures::formula(2.4), true, 1024},
                 {fixtures::formula(2.4), false, 256}};
    for (const Case& c : cases) {
        auto trc = std::make_unique<hg::IccProfTRC>();
        *trc = {};
        // White 100 and black 0.1 with reflection on give k = 0.1 / 100 = 0.001.
        ASSERT_EQ(hg::profile::GetIccProfTRCFromTargetCurve(c.curve, 100, 0.1, true,
                                                            hg::ProfileTRCLut, c.tenBit, *trc),
                  0);
        EXPECT_EQ(trc->kind, 1);
        EXPECT_EQ(trc->large, c.entries == 1024);
        // Every source curve starts at 0, so the first entry is (1 - k) * 0 + k = 0.001, while the
        // last one stays at 1 because the offset is scaled in, not added on top.
        EXPECT_NEAR(trc->values[0], 0.001, 1e-12);
        EXPECT_NEAR(trc->values[c.entries - 1], 1.0, 1e-12);
    }
    hg::ProfileData::target_curve lstar;
    lstar.type = "LStar";
    auto trc = std::make_unique<hg::IccProfTRC>();
    *trc = {};
    // Without reflection the L* table must start at exactly 0 although the black level of 0.12 is
    // passed in; that level still shapes the steps between.
    ASSERT_EQ(hg::profile::GetIccProfTRCFromTargetCurve(lstar, 120, 0.12, false, hg::ProfileTRCLut,
                                                        false, *trc),
              0);
    // L* is no single exponent, so it cannot be given as a gamma value. The call gets the table
    // filled above, and the checks that follow also need the refusal to leave those entries as
    // they were.
    EXPECT_EQ(hg::profile::GetIccProfTRCFromTargetCurve(lstar, 120, 0.12, false,
                                                        hg::ProfileTRCGammaValue, false, *trc),
              5);
    EXPECT_EQ(trc->values[0], 0.0);
    EXPECT_NEAR(trc->values[255], 1.0, 1e-12);
    // The middle step, judged by Little CMS's L* to Y.
    cmsCIEXYZ d50w{0.9642 * 120, 120, 0.8249 * 120}, black{};
    cmsCIELab lab;
    // The black point has the same proportions as the white, so it is neutral and only its
    // lightness matters: Y / Yn = 0.001 gives an L* of about 0.903.
    const cmsCIEXYZ k{0.9642 * 0.12, 0.12, 0.8249 * 0.12};
    cmsXYZ2Lab(&d50w, &lab, &k);
    // The table walks evenly in L* from the black's lightness to 100. Entry 128 of 255 is
    // therefore (127 * 0.903 + 128 * 100) / 255, about 50.65.
    cmsCIELab mid{(127 * lab.L + 128 * 100.0) / 255, 0, 0};
    // The variable black receives the XYZ of the middle step here, not a black point. Its Y of
    // about 22.76 is then rescaled so that 0.12 maps to 0 and 120 to 1, which gives about 0.1888.
    cmsLab2XYZ(&d50w, &black, &mid);
    EXPECT_NEAR(trc->values[128], (black.Y - 0.12) / (120 - 0.12), 1e-6);
}

// The luminance tag follows the PQ clipping level.
TEST_F(Creation, LuminanceFollowsThePqClipping) {
    // lumi is the expected tag value. 400 * 33.078 is about 13231 and is stored as it is; 1000 *
    // 33.078 would be about 33078, above the cap of 32767. PQ_10000 and an empty clipping leave
    // the white's own Y.
    struct Case {
        const char* clipping;
        double whiteY;
        double lumi;
    } cases[] = {{"PQ_1000", 120, 120 * 9.921321198668146},
                 {"PQ_300", 400, 400 * 33.078478544461305},
                 {"PQ_300", 1000, 32767},
                 {"PQ_10000", 120, 120},
                 {"", 120, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clipping) + " " + std::to_string(c.whiteY));
        PrimaryColours p = measured();
        // Scaling all five colours by the same factor changes the level but neither the
        // chromaticities nor the ratio of black to white, so only the luminance tag is put to the
        // test.
        const double f = c.whiteY / 120.0;
        for (colour* col : {&p.red, &p.green, &p.blue, &p.white, &p.black}) {
            col->X *= f;
            col->Y *= f;
            col->Z *= f;
        }
        ASSERT_EQ(
            hg::profile::CreateICCProfileForSTD(
                file("pq.icc").c_str(), fixtures::profileData(fixtures::formula(2.2), p).c_str(),
                fixtures::policy("4.2", "LUT", false).c_str(),
                fixtures::parameterSetting("Fixed", "PQ", c.clipping).c_str(), 1),
            0);
        icctest::Lcms lcms(file("pq.icc"));
        ASSERT_NE(lcms.p, nullptr);
        const auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms.p, cmsSigLuminanceTag));
        ASSERT_NE(lumi, nullptr);
        EXPECT_NEAR(lumi->Y, c.lumi, 1e-3);
    }
}

// A custom target gamut with clipping replaces the colorants; the Limited109 set replaces
// them when asked for. The colorants are read back in the monitor's own white (inverse chad).
TEST_F(Creation, CalibrationGamutChoosesTheColorants) {
    PrimaryColours limited = measured();
    // Only red differs from the measured set, at xy 0.625, 0.344 instead of 0.640, 0.329. Red thus
    // shows which set was taken, while green must stay the same either way.
    limited.red = fixtures::xyz(40.0, 22.0, 2.0);
    hg::ProfileData withLimited;
    // profileData() has no argument for the Limited109 set, so its XML is read back, extended and
    // written out again.
    withLimited.parseXMLString(fixtures::profileData(fixtures::formula(2.2)));
    withLimited.measuredXYZLimited109_x(limited);
    const std::string limitedXml = withLimited.toXMLString(true, true);
    // Works on ratios only, so the scale of a colour drops out: a colorant that was scaled to add
    // up to the white still shows the chromaticity it started from.
    auto xyOf = [](const colour& c) {
        return std::make_pair(c.X / (c.X + c.Y + c.Z), c.Y / (c.X + c.Y + c.Z));
    };
    struct Case {
        const char* name;
        std::string target;
        std::string data;
        std::pair<double, double> red;
        std::pair<double, double> green;
    } cases[] = {
        {"custom gamut clipped",
         fixtures::targetSetting("Formula", 1, true),
         fixtures::profileData(fixtures::formula(2.2)),
         {0.68, 0.32},
         {0.265, 0.69}},
        {"custom gamut not clipped", fixtures::targetSetting("Formula", 0, true),
         fixtures::profileData(fixtures::formula(2.2)), xyOf(measured().red),
         xyOf(measured().green)},
        {"Limited109", fixtures::targetSetting("Formula", 0, false, "true"), limitedXml,
         xyOf(limited.red), xyOf(measured().green)},
        {"Limited109 off", fixtures::targetSetting("Formula", 0, false, "false"), limitedXml,
         xyOf(measured().red), xyOf(measured().green)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(hg::profile::CreateICCProfileForCAL(
                      file("cal.icc").c_str(), c.data.c_str(),
                      fixtures::policy("4.2", "Gamma value", false).c_str(), c.target.c_str(), 0),
                  0);
        icctest::Lcms lcms(file("cal.icc"));
        ASSERT_NE(lcms.p, nullptr);
        const auto* chad =
            static_cast<const cmsMAT3*>(cmsReadTag(lcms.p, cmsSigChromaticAdaptationTag));
        ASSERT_NE(chad, nullptr);
        // The stored colorants have been carried from the monitor's white to D50 by chad, so its
        // inverse takes them back to where they can be compared with the xy of the request.
        cmsMAT3 inverse;
        ASSERT_TRUE(_cmsMAT3inverse(chad, &inverse));
        auto own = [&](cmsTagSignature s) {
            const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms.p, s));
            cmsVEC3 in, out;
            _cmsVEC3init(&in, a->X, a->Y, a->Z);
            _cmsMAT3eval(&out, &inverse, &in);
            return xyOf(fixtures::xyz(out.n[0], out.n[1], out.n[2]));
        };
        const auto red = own(cmsSigRedColorantTag);
        const auto green = own(cmsSigGreenColorantTag);
        EXPECT_NEAR(red.first, c.red.first, 1e-3);
        EXPECT_NEAR(red.second, c.red.second, 1e-3);
        EXPECT_NEAR(green.first, c.green.first, 1e-3);
        EXPECT_NEAR(green.second, c.green.second, 1e-3);
    }
}

// With the clock fixed, two runs write the same file; its date and rights year are the clock's.
TEST_F(Creation, FixedClockGivesTheSameFileTwice) {
    // The variable has to stay set over both runs; otherwise the creation date could differ
    // between the two files.
    setenv("SOURCE_DATE_EPOCH", "1781870400", 1);  // 2026-06-19 12:00:00 UTC
    const std::string data = fixtures::profileData(fixtures::formula(2.2));
    const std::string policy = fixtures::policy("2.2", "LUT", true);
    for (const char* name : {"one.icc", "two.icc"})
        ASSERT_EQ(
            hg::profile::CreateICCProfileForSTD(file(name).c_str(), data.c_str(), policy.c_str(),
                                                fixtures::parameterSetting().c_str(), 1),
            0);
    unsetenv("SOURCE_DATE_EPOCH");
    const auto one = icctest::readBytes(file("one.icc"));
    EXPECT_EQ(one, icctest::readBytes(file("two.icc")));
    // The ICC header keeps its date from byte 24 as 16-bit numbers, so one 32-bit read covers two
    // of them: first year and month, then day and hour.
    EXPECT_EQ(icctest::be32(one, 24), (2026u << 16) | 6u);
    EXPECT_EQ(icctest::be32(one, 28), (19u << 16) | 12u);
    const auto cprt = icctest::tagBytes(one, sig("cprt"));
    // The text starts after eight bytes of type and reserved space and ends with a zero, which
    // end() - 1 drops. The year range must close with the year of the fixed clock.
    EXPECT_EQ(std::string(cprt.begin() + 8, cprt.end() - 1), "(C) 2003-2026 Qora Corporation");
}

namespace {

// A profile from the builder itself, saved with the clock fixed.
std::vector<uint8_t> built(const std::string& path, uint32_t version, bool reflect, double blackY,
                           double scale) {
    PrimaryColours m = measured();
    m.black.Y = blackY;
    auto trc = std::make_unique<hg::IccProfTRC>();
    *trc = {};
    // Kind 0 is a plain gamma with its exponent in the first value; the table curves checked
    // earlier have kind 1.
    trc->kind = 0;
    trc->values[0] = 2.2;
    hg::IccProfCreateOptionType options{version, reflect, false, true};
    setenv("SOURCE_DATE_EPOCH", "1781870400", 1);
    const int h = hg::IccProf_CreateHGProfile(m.red, m.green, m.blue, m.white, m.black, *trc, *trc,
                                              *trc, "built", options, scale);
    // The clock is released once the profile exists and before it is saved, so the date in the
    // file has to come from the creation step.
    unsetenv("SOURCE_DATE_EPOCH");
    // Fatal ASSERT macros can only be used in functions returning void, so failures here are
    // recorded and the function carries on to its return.
    EXPECT_NE(h, 0);
    EXPECT_EQ(IccProfSave(h, path.c_str()), 0);
    IccProfClose(h);
    return icctest::readBytes(path);
}

}  // namespace

TEST_F(Creation, BuilderOptions) {
    // Any version value but 2.2 builds version 4.2 with two descriptions.
    const auto odd = built(file("odd.icc"), 0x12345678, false, 0.12, 1.0);
    EXPECT_EQ(icctest::be32(odd, 8), 0x04200000u);
    const auto desc = icctest::tagBytes(odd, sig("desc"));
    EXPECT_EQ(icctest::be32(desc, 0), sig("mluc"));
    // An mluc tag keeps its number of translations at byte 8.
    EXPECT_EQ(icctest::be32(desc, 8), 2u);
    // A negative black reflected is no black: the same file as without reflection.
    EXPECT_EQ(built(file("a.icc"), 0x02200000, true, -0.5, 1.0),
              built(file("b.icc"), 0x02200000, false, -0.5, 1.0));
    // Luminance: the white's Y times the scale, 32767 at most, a zero scale ignored.
    for (const auto& [scale, lumi] : {std::pair{2.0, 240.0}, {0.0, 120.0}, {300.0, 32767.0}}) {
        const auto bytes = built(file("l.icc"), 0x04200000, false, 0.12, scale);
        // An XYZ tag has eight leading bytes, then X at 8 and Y at 12. The rows work out as 120 *
        // 2 = 240, 120 for the ignored zero, and 120 * 300 = 36000 cut to 32767.
        EXPECT_NEAR(s15(icctest::tagBytes(bytes, sig("lumi")), 12), lumi, 1e-4) << scale;
    }
    // Black reflected: the stored colorants, seen in the monitor's white, plus k of each
    // other one give the measured colorants' directions; all three add up to D50.
    const auto reflected = built(file("k.icc"), 0x04200000, true, 0.12, 1.0);
    // Only the Y values are added up, and the Y of D50 is 1. The tolerance leaves room for the
    // rounding of three s15Fixed16 numbers, each off by at most about 0.000008.
    double sum = 0;
    for (const char* s : {"rXYZ", "gXYZ", "bXYZ"})
        sum += s15(icctest::tagBytes(reflected, sig(s)), 12);
    EXPECT_NEAR(sum, 1.0, 5e-5);
    // No usable white: no profile.
    PrimaryColours m = measured();
    auto trc = std::make_unique<hg::IccProfTRC>();
    *trc = {};
    hg::IccProfCreateOptionType options{0x02200000, false, false, false};
    // A handle of 0 is how the builder refuses; no file is involved at this level.
    EXPECT_EQ(hg::IccProf_CreateHGProfile(m.red, m.green, m.blue, fixtures::xyz(0, 0, 0), m.black,
                                          *trc, *trc, *trc, "x", options, 1.0),
              0);
    // Here the white is usable, but three zero colorants cannot be made to add up to it.
    EXPECT_EQ(hg::IccProf_CreateHGProfile(fixtures::xyz(0, 0, 0), fixtures::xyz(0, 0, 0),
                                          fixtures::xyz(0, 0, 0), m.white, m.black, *trc, *trc,
                                          *trc, "x", options, 1.0),
              0);
}
