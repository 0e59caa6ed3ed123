// Single settings written to a monitor and the name-to-code tables they use.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device/MonitorControl.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// One row of a name table. No row may carry code 0, because Lookup returns 0 for a name it does
// not find.
struct NamedCode {
    const char* name;
    int32_t code;
};

// Scans for an exact, case-sensitive match and returns the first one, so row order does not
// matter. An unknown or empty name gives 0, which setParameterSetting takes as "write nothing".
int32_t Lookup(const NamedCode* table, size_t n, const std::string& name) {
    for (size_t i = 0; i < n; ++i)
        if (name == table[i].name) return table[i].code;
    return 0;
}

constexpr NamedCode kTemperatures[] = {
    {"Adobe RGB", 0x1000ffd0}, {"sRGB", 0x1000ffd1},   {"EBU", 0x1000ffd2},
    {"REC709", 0x1000ffd3},    {"SMPTE-C", 0x1000ffd5}, {"DCI", 0x1000ffd6},
    {"REC1886", 0x1000ffd4},   {"Native", 0x10000000},  {"User", 0x1000fffd},
    {"Standard", 0x1000fffe},  {"REC2020", 0x1000ffd7}, {"D50", 0x1000ffd8},
    {"D65", 0x1000ffd9},       {"D65_CRT", 0x1000ffda},
};

constexpr NamedCode kCurves[] = {
    {"Adobe RGB", 256}, {"sRGB", 257},     {"EBU", 258},   {"REC709", 259},
    {"SMPTE-C", 261},   {"DCI", 262},      {"REC1886", 260}, {"User", 254},
    {"Standard", 253},  {"Paper", 263},    {"REC2020", 264}, {"HLG", 273},
};

// Searched only when the curve name is "PQ", which has no row in kCurves itself.
constexpr NamedCode kPQClipping[] = {
    {"PQ_300", 268}, {"PQ_500", 269}, {"PQ_1000", 270}, {"PQ_4000", 271}, {"PQ_10000", 272},
};

constexpr NamedCode kGamuts[] = {
    {"Native", 1}, {"Adobe RGB", 2}, {"sRGB", 3},    {"EBU", 4},     {"REC709", 5},
    {"REC1886", 6}, {"SMPTE-C", 7},  {"DCI", 8},     {"REC2020", 9},
};

// These three must stay equal to the "Standard" and "HLG" rows above, since setParameterSetting
// compares looked-up codes with them.
constexpr OxCtrlColorTemperatureIndex kStandardWhite = 0x1000fffe;
constexpr OxCtrlGammaIndex kStandardCurve = 253;
constexpr OxCtrlGammaIndex kHLGCurve = 273;

}  // namespace

OxCtrlColorTemperatureIndex ColorTemperatureIndexFromString(const std::string& name) {
    return Lookup(kTemperatures, std::size(kTemperatures), name);
}

// For "PQ" the clipping name picks the code: "PQ" with "PQ_1000" gives 270, and with an unlisted
// clipping 0. Other curves ignore the clipping here, so "sRGB" is 257 with any.
OxCtrlGammaIndex GammaIndexFromString(const std::string& fixed, const std::string& clipping) {
    if (fixed == "PQ") return Lookup(kPQClipping, std::size(kPQClipping), clipping);
    return Lookup(kCurves, std::size(kCurves), fixed);
}

OxCtrlGamutIndex GamutIndexFromString(const std::string& name) {
    return Lookup(kGamuts, std::size(kGamuts), name);
}

// Takes the gamma times 100 in steps of 10: 120 gives (120 - 100) / 10 = 2. Values such as 125 or
// 160 give kNoHLGSystemGamma, which makes setHLGSystemGamma switch the function off.
OxCtrlHLGSystemGamma GetHLGSystemGammaEnum(const unsigned int& value) {
    if (value >= 100 && value <= 150 && value % 10 == 0)
        return static_cast<OxCtrlHLGSystemGamma>((value - 100) / 10);
    return kNoHLGSystemGamma;
}

// Inverse of GetHLGSystemGammaEnum: code 2 gives 120, and a code outside 0 to 5 gives 0.
unsigned int GetHLGSystemGammaValue(const OxCtrlHLGSystemGamma& code) {
    return code >= 0 && code <= 5 ? 100 + 10 * static_cast<unsigned int>(code) : 0;
}

OxCtrlKeyLockState KeyLockStateFromValue(const unsigned int& value) {
    return value == 1 || value == 2 ? static_cast<OxCtrlKeyLockState>(value) : 0;
}

// Zero-based: index 0 is 1.4, index 8 is 2.2 and index 13 is 2.7. A higher index gives 0.0, which
// is no gamma.
double GammaFromSelfCalibrationGammaIndex(const unsigned int& index) {
    return index <= 13 ? (index + 14) / 10.0 : 0.0;
}

// One-based, unlike the index above: code 1 is 1.4, code 9 is 2.2 and code 17 is 3.0. Code 0 and
// codes above 17 give 0.0.
double GammaFromSelfCalibrationGammaEnum(const unsigned int& code) {
    // Exact decimal values, not 1.4 + 0.1 x n accumulated in binary.
    static const double kGammas[17] = {1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1, 2.2,
                                       2.3, 2.4, 2.5, 2.6, 2.7, 2.8, 2.9, 3.0};
    return code >= 1 && code <= 17 ? kGammas[code - 1] : 0.0;
}

// Writes white point, gamma, gamut, clipping, limited-109 and brightness in that order. A part
// whose type or name is not recognised is skipped without an error. The first failed check ends
// the run through the catch below, which returns its code; settings written before it stay on the
// monitor, as nothing is rolled back.
OxError MonitorControl::setParameterSetting(hg::ParameterSetting& setting, bool withHLGSystemGamma) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    try {
        const auto& white = setting.whitePoint.value;
        if (white.type == "Temperature") {
            HG_OX_CHECK(OxCtrlSetColorTemperature(s, m, white.temperature));
        } else if (white.type == "Fixed") {
            OxCtrlColorTemperatureIndex code = ColorTemperatureIndexFromString(white.fixed);
            // Monitors with colour modes keep their standard white in the mode itself.
            bool write = code != 0 && (code != kStandardWhite || !OxCtrlSupportedMode(s, m));
            if (write)
                HG_OX_CHECK(OxCtrlSetColorTemperatureIndex(s, m, code));
        }

        const auto& gamma = setting.gamma.value;
        if (gamma.type == "Value") {
            HG_OX_CHECK(OxCtrlSetGamma(s, m, gamma.value_x()));
        } else if (gamma.type == "Fixed") {
            OxCtrlGammaIndex code = GammaIndexFromString(gamma.fixed, gamma.pqhlgClipping);
            if (code != 0) {
                // Without colour modes the curve is written only after the monitor reports its
                // lumaform. The variable starts at -1, so a call that leaves it unset also leads
                // to no write.
                if (!OxCtrlSupportedMode(s, m)) {
                    OxCtrlLumaform lumaform = -1;
                    HG_OX_CHECK(OxCtrlGetLumaform(s, m, &lumaform));
                    if (lumaform != 34 && lumaform != -1)
                        HG_OX_CHECK(OxCtrlSetGammaIndex(s, m, code));
                } else if (code != kStandardCurve) {
                    HG_OX_CHECK(OxCtrlSetGammaIndex(s, m, code));
                    if (OxCtrlSupportedHLGSystemGammaClipping(s, m)) {
                        // 1 only for the HLG curve with "HLG_On". Any other curve written here
                        // sends 0, so clipping from an earlier HLG setting does not stay on.
                        signed char clip = code == kHLGCurve && gamma.pqhlgClipping == "HLG_On";
                        HG_OX_CHECK(OxCtrlSetHLGSystemGammaClipping(s, m, clip));
                    }
                }
            }
        }

        // Runs whatever the gamma type is, so a setting without a valid HLG value switches the
        // system gamma off.
        if (withHLGSystemGamma)
            HG_OX_CHECK(setHLGSystemGamma(s, m, GetHLGSystemGammaEnum(gamma.hlgSystemGamma)));

        const auto& gamut = setting.gamut.value;
        if (gamut.type == "Fixed") {
            OxCtrlGamutIndex code = GamutIndexFromString(gamut.fixed);
            if (code != 0 && OxCtrlSupportedGamutIndex(s, m))
                HG_OX_CHECK(OxCtrlSetGamutIndex(s, m, code));
        }

        // Clipping is best effort: its result is not checked.
        if (OxCtrlSupportedClipping(s, m))
            OxCtrlSetClipping(s, m, static_cast<signed char>(gamut.clipping != 0));

        if (gamma.type != "SyncSignal" && OxCtrlSupportedLimited109Setting(s, m)) {
            // A setting that leaves this out writes 0 rather than keeping the monitor's present
            // value.
            OxCtrlLimited109Setting value =
                setting.limited109Setting.isSet
                    ? static_cast<OxCtrlLimited109Setting>(setting.limited109Setting.value)
                    : 0;
            HG_OX_CHECK(OxCtrlSetLimited109Setting(s, m, value));
        }

        const auto& brightness = setting.brightness.value;
        if (brightness.type == "Candela") {
            if (!OxCtrlSupportedCandela(s, m)) {
                // A monitor that takes its brightness only as a percentage of its range gets
                // the percentage that reaches the luminance through its candela maps; other
                // monitors keep their brightness.
                if (!IsPercentCandelaModel(model.value))
                    return 0;
                double percent = 0;
                HG_OX_CHECK(GetPercentFromCandela(serial.value, model.value, brightness.value,
                                                  getCandelaMaps(), &percent));
                // The library takes a fraction here: 45 percent is passed as 0.45.
                HG_OX_CHECK(OxCtrlSetBrightnessForPercentage(s, m, percent / 100.0));
                return 0;
            }
            double maximum = 0, minimum = 0, third = 0;
            HG_OX_CHECK(OxCtrlGetCandelaParam(s, m, &maximum, &minimum, &third));
            unsigned int n = OxCtrlGetCandelaOSDRangeHDRCount(s, m);
            if (n > 0) {
                // The HDR range may reach beyond the monitor's standard candela range.
                std::vector<double> values(n, 0.0);
                HG_OX_CHECK(OxCtrlGetCandelaOSDRangeHDR(s, m, values.data(), n));
                for (double v : values) {
                    // Widens the range at either end: 50 to 500 with HDR values 30 and 1000
                    // becomes 30 to 1000.
                    if (v > maximum)
                        maximum = v;
                    else if (v < minimum)
                        minimum = v;
                }
            }
            // The negated comparisons also catch NaN. An unusable range leaves the brightness as
            // it is and still counts as success.
            if (!(maximum - minimum > 0) || !(minimum > 0) || !(maximum > 0)) return 0;
            // A request outside the range is moved to its nearest end: 600 in a range of 50 to 500
            // is written as 500.
            double target = std::min(std::max(static_cast<double>(brightness.value), minimum), maximum);
            HG_OX_CHECK(OxCtrlSetCandela(s, m, target));
            return 0;
        }
        if (brightness.type == "Percent") {
            HG_OX_CHECK(setBrightnessWithPercentage(brightness.value));
            return 0;
        }
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

// Looks for the step whose percentage, cut to a whole number, equals the one asked for. With 255
// steps, 50 percent starts at step 127, which shows 49, and moves on to 128, which shows 50.
OxError MonitorControl::setBrightnessWithPercentage(unsigned int percent) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    long maximum = 0, minimum = 0;
    OxError r = OxCtrlGetRangeBrightnessForStep(s, m, &maximum, &minimum);
    if (!IsOxDone(r)) return r;
    // Without a positive range no step can be placed.
    if (maximum <= 0) return OXC_ERR_FAILED;
    percent = std::min(percent, 100u);

    const int64_t top = maximum;
    // Cuts the fraction off instead of rounding, so 127 of 255 (49.8) shows 49. The search
    // compares these whole numbers.
    auto shown = [top](int64_t step) {
        return static_cast<int64_t>(static_cast<double>(step) / static_cast<double>(top) * 100.0);
    };
    const int64_t wanted = percent;
    int64_t step = static_cast<int64_t>(percent / 100.0 * static_cast<double>(top));
    step = std::min(std::max<int64_t>(step, 0), top);
    // The shown percentage rises with the step, so the search walks one way only; when no
    // step shows the percentage it stops at the crossing and keeps the nearer step.
    const int64_t direction = shown(step) < wanted ? 1 : -1;
    while (shown(step) != wanted) {
        int64_t next = step + direction;
        // At an end of the range the search keeps the last valid step.
        if (next < 0 || next > top) break;
        bool crossed = direction > 0 ? shown(next) > wanted : shown(next) < wanted;
        if (crossed) {
            // With 30 steps and 52 percent, step 15 shows 50 and step 16 shows 53, so 16 is taken
            // as the nearer. On a tie the step before the crossing stays.
            if (std::llabs(shown(next) - wanted) < std::llabs(shown(step) - wanted)) step = next;
            break;
        }
        step = next;
    }
    return OxCtrlSetBrightnessForStep(s, m, static_cast<unsigned long>(step));
}

// The value is written before the function is switched on, so a failed write returns with the
// switch untouched.
OxError MonitorControl::setHLGSystemGamma(const char* s, const char* m, OxCtrlHLGSystemGamma code) {
    if (code == kNoHLGSystemGamma)
        return OxCtrlSetHLGSystemGammaEnable(s, m, static_cast<signed char>(0));
    OxError r = OxCtrlSetHLGSystemGamma(s, m, code);
    if (!IsOxDone(r)) return r;
    return OxCtrlSetHLGSystemGammaEnable(s, m, static_cast<signed char>(1));
}

OxError MonitorControl::executeSelfCalibrationImmediately() {
    return OxCtrlSetSelfCalibrationState(serial.value.c_str(), model.value.c_str(), 1);
}

// A monitor without this function counts as success, so callers need not ask first.
OxError MonitorControl::disableAutoGreenGlance() {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    if (!OxCtrlSupportedGlowsteer(s, m)) return 0;
    return OxCtrlSetGlowsteer(s, m, static_cast<signed char>(0));
}

// Acts only when the second selection is 128 or 129; other selections stay as they are.
OxError MonitorControl::switchOffGamutWarning(const std::string& serialText,
                                              const std::string& modelText) {
    const char* s = serialText.c_str();
    const char* m = modelText.c_str();
    try {
        if (!OxCtrlSupportedREC709GamutWarningForREC2020(s, m)) return 0;
        unsigned int first = 0, second = 0;
        HG_OX_CHECK(OxCtrlGetMediaEmuSelection(s, m, &first, &second));
        if (second == 128 || second == 129) {
            HG_OX_CHECK(OxCtrlSetMediaEmuSelection(s, m, static_cast<unsigned int>(-1),
                                                   static_cast<unsigned int>(-1)));
            // 9 is the code that kGamuts gives for "REC2020".
            if (OxCtrlSupportedGamutIndex(s, m))
                HG_OX_CHECK(OxCtrlSetGamutIndex(s, m, 9));
        }
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

// Selects the first target on the monitor, because the ID is read from the current one, and does
// not restore the earlier selection. When there is no current target it returns success without
// writing *id, so the caller must set a starting value.
OxError MonitorControl::getSelfCalTargetIdOfFirstTarget(unsigned short* id) const {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    OxError r = 0;
    if (OxCtrlGetSelfTargetCount(s, m) != 0) {
        unsigned int index = 0;
        r = OxCtrlGetSelfTargetIndex(s, m, &index);
        if (IsOxDone(r) && index != 0) r = OxCtrlSetSelfTargetIndex(s, m, 0);
    } else {
        OxCtrlLumaform mode = -1;
        int index = 0;
        r = OxCtrlGetSelfIndex(s, m, &mode, &index);
        // The selection is written only when it differs from the one wanted.
        if (IsOxDone(r) && (mode != 28 || index != 0)) r = OxCtrlSetSelfIndex(s, m, 28, 0);
    }
    if (!IsOxDone(r)) return r;
    // The target must be released once it is obtained, also when reading its ID fails.
    OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5(s, m);
    if (target == nullptr) return r;
    short value = 0;
    r = OxCtrlSelfCalTargetV5GetIDInt16(target, &value);
    // The ID comes as a signed 16-bit number: 60000 arrives as -5536, and the cast restores it.
    if (IsOxDone(r)) *id = static_cast<unsigned short>(value);
    OxCtrlReleaseSelfCalTargetV5(target);
    return r;
}

// Selects the monitor's first target as a side effect. A failed read counts as not cancelled.
bool MonitorControl::isMonitorCancel() const {
    // The monitor gives its first target this ID when a calibration is cancelled at the monitor;
    // the agent's own targets carry 61000.
    constexpr unsigned short kCancelledAtMonitor = 60000;
    // Stays 0 when the call succeeds without a target, which then reads as not cancelled.
    unsigned short value = 0;
    if (!IsOxDone(getSelfCalTargetIdOfFirstTarget(&value))) return false;
    return value == kCancelledAtMonitor;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
