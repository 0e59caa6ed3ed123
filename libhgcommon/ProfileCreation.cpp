// An ICC profile file from a colour mode's profile data, policy and settings.
#include <cmath>
#include <memory>
#include <vector>

#include <hg/ParameterSetting.h>
#include <hg/ProfilePolicy.h>
#include <hg/TargetSetting.h>
#include <libcolour.h>
#include <profsmith.h>

#include "Internal.h"

namespace hg::profile {

namespace {

// Builds an ICC profile file from XML texts. The entry points for standard and calibration modes
// reduce their setting to a few plain values (HLG system gamma, PQ clipping level, table size,
// limited measurement) and hand them to CreateICCProfile. That parses profile data and policy,
// turns the three target curves into tone curves with black mixed in where the kind allows it,
// creates the profile through the profile library, adds HLG tags if asked, and saves. Inner code
// reports bad input by throwing IccProfError; each public function catches everything and returns
// an int code.
unsigned int pqClippingLevel(const std::string& name) {
    if (name == "PQ_300")
        return 300;
    if (name == "PQ_500")
        return 500;
    if (name == "PQ_1000")
        return 1000;
    if (name == "PQ_4000")
        return 4000;
    if (name == "PQ_10000")
        return 10000;
    return 0;
}

// The factor handed to profile creation for a clipping level. Level 0, which stands for both no PQ
// and an unknown clipping name, shares the default 1.0 with level 10000.
double luminanceScale(unsigned int pqClipping) {
    switch (pqClipping) {
        case 300:
            return 33.078478544461305;
        case 500:
            return 19.845896448873894;
        case 1000:
            return 9.921321198668146;
        case 4000:
            return 2.4848815951910734;
        default:
            return 1.0;
    }
}

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

}  // namespace

namespace {

// Fills out for one channel or throws code 5 when the curve type does not fit the kind. The kind
// is written last, so after a throw out may be half filled and must not be used.
void trcFromTargetCurve(const ProfileData::target_curve& curve, double W, double K,
                        signed char reflectBlack, ProfileTRCType kind, bool large,
                        IccProfTRC& out) {
    // A negative or unusable black ratio counts as no black, as for the colorants.
    double k = 0.0;
    // A white near zero skips the division. 0.0 comes first in std::max because the first argument
    // is returned when the comparison fails, so a ratio that is not a number also becomes 0. White
    // 1000 and black 0.05 give k = 0.00005.
    if (reflectBlack && std::fabs(W) >= kTiny)
        k = std::max(0.0, K / W);
    out.large = false;
    // A plain gamma has no place for an offset, so k is left out here even when black is to be
    // reflected.
    if (kind == ProfileTRCGammaValue) {
        if (curve.type != "Formula")
            throw IccProfError{5};
        out.values[0] = curve.formula_x();
        out.kind = 0;
        return;
    }
    if (kind == ProfileTRCParametric) {
        if (curve.type != "Formula")
            throw IccProfError{5};
        const double g = curve.formula_x();
        // Written as a negation so that a gamma that is not a number is refused along with zero
        // and negative ones; 1 / g below relies on it.
        if (!(g > 0.0))
            throw IccProfError{5};
        // a = (1 - k)^(1/g) so that ((a X)^g + k) reaches 1 at full signal, the same curve as
        // the table form (1 - k) X^g + k.
        out.values[0] = 2;
        out.values[1] = g;
        // With g = 2 and k = 0.19 this is 0.9, and full signal gives 0.81 + 0.19 = 1.
        out.values[2] = std::pow(1.0 - k, 1.0 / g);
        out.values[3] = 0.0;
        out.values[4] = k;
        out.kind = 2;
        return;
    }
    if (kind != ProfileTRCLut)
        throw IccProfError{5};
    std::vector<double> lut;
    if (curve.type == "Lut") {
        lut = curve.lut_x();
        // A 256-entry table is accepted in either mode, a 1024-entry one only when large tables
        // are asked for. The loop below indexes the table without a further check.
        if (!(lut.size() == 256 || (large && lut.size() == 1024)))
            throw IccProfError{5};
    } else if (curve.type != "Formula" && curve.type != "LStar") {
        throw IccProfError{5};
    }
    // The L* curve needs a white above black; the negated test also refuses values that are not
    // numbers.
    if (curve.type == "LStar" && !(W > K))
        throw IccProfError{5};
    // A 256-entry source is not stretched: it stays a small table even when large is set. Formula
    // and L* curves are computed at whichever size is asked for.
    const bool big = large && !(curve.type == "Lut" && lut.size() == 256);
    // n is the last index, not the count, so i / n reaches exactly 1 at the final entry.
    const int n = big ? 1023 : 255;
    for (int i = 0; i <= n; ++i) {
        double m;
        if (curve.type == "Formula")
            m = std::pow(static_cast<double>(i) / n, curve.formula_x());
        else if (curve.type == "Lut")
            m = lut[static_cast<std::size_t>(i)];
        else
            m = GetLStarGrayLevel(W, K, i, n);
        // Squeezes the curve into k..1: with k = 0.1, m = 0 gives 0.1 and m = 1 still gives 1.
        out.values[i] = (1.0 - k) * m + k;
    }
    out.large = big;
    out.kind = 1;
}

}  // namespace

// Turns the throws above into result codes: an IccProfError keeps its own, anything else, such as
// a failed table allocation, becomes 1.
int GetIccProfTRCFromTargetCurve(const ProfileData::target_curve& curve, double whiteY,
                                 double blackY, signed char reflectBlack, ProfileTRCType kind,
                                 bool large, IccProfTRC& out) {
    try {
        trcFromTargetCurve(curve, whiteY, blackY, reflectBlack, kind, large, out);
        return 0;
    } catch (const IccProfError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}

// A system gamma of 0 means the mode is not HLG. Policy texts are matched exactly, and an unlisted
// version or tone curve gives 5.
int CreateICCProfile(const char* profileDataXml, const char* profilePolicyXml, const char* path,
                     double hlgSystemGamma, bool tenBitLut, bool limited109,
                     unsigned int pqClipping) {
    try {
        ProfileData data;
        ProfilePolicy policy;
        data.parseXMLString(profileDataXml ? profileDataXml : "");
        policy.parseXMLString(profilePolicyXml ? profilePolicyXml : "");
        if (!path || !*path)
            throw IccProfError{5};

        IccProfCreateOptionType options{};
        const std::string& version = policy.profileVersion.value;
        if (version == "2.2")
            options.version = 0x02200000;
        else if (version == "4.2")
            options.version = 0x04200000;
        else
            throw IccProfError{5};
        // A policy flag that is not set counts as off, here and for the two options below.
        options.reflectBlackLevels =
            policy.reflectBlackLevels.isSet && policy.reflectBlackLevels.value;
        options.create3DLut = policy.create3DLut.isSet && policy.create3DLut.value;
        options.createLuminanceTag =
            policy.createLuminanceTag.isSet && policy.createLuminanceTag.value;

        ProfileTRCType kind;
        const std::string& tone = policy.toneCurve.value;
        if (tone == "Gamma value")
            kind = ProfileTRCGammaValue;
        else if (tone == "LUT")
            kind = ProfileTRCLut;
        else if (tone == "Parametric")
            kind = ProfileTRCParametric;
        else
            throw IccProfError{5};

        // The limited measurement is used only if the data holds one; otherwise the normal
        // measurement serves. White, black and primaries come from the same set.
        const PrimaryColours c = limited109 && data.measuredXYZLimited109.isSet
                                     ? data.measuredXYZLimited109_x()
                                     : data.measuredXYZ_x();
        const colour black = c.black;

        // Each curve holds 1024 doubles, about 8 KB, so the three live on the heap. They start
        // zeroed, which leaves the tail of a 256-entry table at 0.
        auto trcs = std::make_unique<IccProfTRC[]>(3);
        const ProfileData::target_curve* curves[3] = {
            &data.redTargetCurve.value, &data.greenTargetCurve.value, &data.blueTargetCurve.value};
        for (int i = 0; i < 3; ++i)
            throw_proferror(GetIccProfTRCFromTargetCurve(*curves[i], c.white.Y, black.Y,
                                                         options.reflectBlackLevels, kind,
                                                         tenBitLut, trcs[i]));

        OpenProfile profile;
        profile.handle = IccProf_CreateHGProfile(c.red, c.green, c.blue, c.white, black, trcs[0],
                                                 trcs[1], trcs[2], data.description.value.c_str(),
                                                 options, luminanceScale(pqClipping));
        if (profile.handle == 0)
            return 1;
        // The HLG tags go in before the curves are set again; in the reverse order the tag
        // writer's curves would be the ones left.
        if (hlgSystemGamma > 0.0) {
            IccProf_AddHLGTags(profile.handle, c, hlgSystemGamma, options.reflectBlackLevels);
            // Large tables: the creation's own curves, not the tag writer's 256-entry ones.
            if (tenBitLut)
                throw_proferror(IccProf_SetTRC_RGB(profile.handle, trcs[0], trcs[1], trcs[2]));
        }
        // The library's save result is returned as it is, so a file error reaches the caller with
        // its own code.
        return IccProfSave(profile.handle, path);
    } catch (const IccProfError& e) {
        return e.code;
    } catch (...) {
        return 1;
    }
}

int CreateICCProfileForSTD(const char* path, const char* profileDataXml,
                           const char* profilePolicyXml, const char* parameterSettingXml,
                           signed char tenBitLut) {
    try {
        ParameterSetting setting;
        setting.parseXMLString(parameterSettingXml ? parameterSettingXml : "");
        const ParameterSetting::gamma_t& gamma = setting.gamma.value;
        const bool fixed = gamma.type == "Fixed";
        // HLG and PQ count only under a "Fixed" gamma, and at most one of hlg and pq is non-zero.
        const double hlg = fixed && gamma.fixed == "HLG" ? gamma.hlgSystemGamma_x() : 0.0;
        const unsigned int pq =
            fixed && gamma.fixed == "PQ" ? pqClippingLevel(gamma.pqhlgClipping) : 0;
        return CreateICCProfile(profileDataXml, profilePolicyXml, path, hlg, tenBitLut != 0, false,
                                pq);
    } catch (...) {
        return 1;
    }
}

int CreateICCProfileForCAL(const char* path, const char* profileDataXml,
                           const char* profilePolicyXml, const char* targetSettingXml,
                           signed char tenBitLut) {
    try {
        TargetSetting target;
        target.parseXMLString(targetSettingXml ? targetSettingXml : "");
        const TargetSetting::gamma_t& gamma = target.gamma.value;
        // The red channel's type alone decides between HLG and PQ for the whole mode.
        const double hlg = gamma.red.type == "HLG" ? gamma.hlgSystemGamma_x() : 0.0;
        const unsigned int pq = gamma.red.type == "PQ" ? pqClippingLevel(gamma.pqhlgClipping) : 0;
        const bool limited109 = target.optimizeForLimited109.value == "true";

        std::string dataXml = profileDataXml ? profileDataXml : "";
        const TargetSetting::gamut_t& gamut = target.gamut.value;
        // For a non-native gamut with clipping 1, the target's primaries replace the measured
        // ones; measured white and black stay.
        if (!gamut.isNative() && gamut.clipping == 1) {
            ProfileData data;
            data.parseXMLString(dataXml);
            PrimaryColours measured = data.measuredXYZ_x();
            const TargetSetting::gamut_t::coordinate* xy[3] = {&gamut.red, &gamut.green,
                                                               &gamut.blue};
            colour* primaries[3] = {&measured.red, &measured.green, &measured.blue};
            for (int i = 0; i < 3; ++i) {
                colour c{};
                c.Y = 100.0;
                // Target coordinates are stored in ten-thousandths: 6400 becomes 0.64.
                c.x = xy[i]->x / 10000.0;
                c.y = xy[i]->y / 10000.0;
                // Derives X, Y, Z from Y = 100 and the chromaticity: x 0.64, y 0.33 give X of
                // about 193.9 and Z of about 9.1.
                Colour_Yxy2XYZ_UsingOneStruct(&c);
                *primaries[i] = c;
            }
            data.measuredXYZ_x(measured);
            // CreateICCProfile takes text, so the changed data is written back to XML and parsed
            // again there.
            dataXml = data.toXMLString(true, true);
        }
        return CreateICCProfile(dataXml.c_str(), profilePolicyXml, path, hlg, tenBitLut != 0,
                                limited109, pq);
    } catch (...) {
        return 1;
    }
}

}  // namespace hg::profile
