/*
 * Turns the server's target and schedule settings into the forms the monitor library takes. A V5
 * target is written through setters on an object the caller supplies, and a refused property ends
 * the work with its code. The V3 target and both schedule forms are zeroed records filled and
 * returned by value, with no error reported: what has no match falls back to a default code or
 * stays zero. The small helpers at the top hold the code translations. The last two functions pack
 * the per-target enable flags into a mask and unpack them again.
 */
#include "device/SelfCalibrationTargets.h"

#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// Goes into the colour-temperature field of both target forms when the setting's temperature is 0.
// The white coordinates are passed alongside it either way.
constexpr uint32_t kUserWhite = 0x1000fffd;

// Gamma times 100 in steps of 10 from 140 to 300 gives the codes 1 to 17; 255 is no code.
OxCtrlGammaIndex GammaCodeOfFormula(uint32_t formula) {
    // 220 gives (220 - 140) / 10 + 1 = 9, while 225 is in range but off the step and gives 255.
    // The lower bound also keeps the unsigned subtraction from wrapping.
    if (formula >= 140 && formula <= 300 && formula % 10 == 0)
        return static_cast<OxCtrlGammaIndex>((formula - 140) / 10 + 1);
    return 255;
}

// Shared by both schedule forms. The match is on the exact text, and any other text gives 0.
uint32_t TimingOf(const hg::SelfCalibrationSchedule& s) {
    if (s.timing.value == "PowerSave") return 1;
    if (s.timing.value == "Immediate") return 2;
    return 0;
}

// Keeps the low byte without a range check: 300 becomes 44.
uint8_t Low8(const hg::property<uint32_t>& p) { return static_cast<uint8_t>(p.value & 0xff); }

// The gamma code of a V5 target from its red channel and the clipping text.
OxCtrlGammaIndex GammaCodeOfV5Target(const hg::TargetSetting::gamma_t& gamma) {
    const auto& red = gamma.red;
    if (red.type == "LStar") return 240;
    // A standard other than these two gives 0 here, whereas the V3 form then tries the formula
    // number.
    if (red.type == "Standard") return red.standard == "sRGB" ? 257 : red.standard == "EBU" ? 258 : 0;
    // PQ has no single code: the clipping text takes part in the lookup. HLG has one fixed code,
    // and its clipping is set as a property of its own.
    if (red.type == "PQ") return GammaIndexFromString("PQ", gamma.pqhlgClipping);
    if (red.type == "HLG") return 273;
    if (red.type == "Lut" || red.type == "Lut24") return 254;
    return 0;
}

// Carries over x and y only, so whatever else the source colour holds does not travel with it.
colour Chromaticity(const colour& c) {
    colour out{};
    out.x = c.x;
    out.y = c.y;
    return out;
}

}  // namespace

// A failing HG_OX_CHECK leaves the lambda at once, and CatchOxError hands its code back as the
// return value, so the setters below run strictly in the order written.
OxError TargetV5WithTargetSetting(const hg::TargetSetting& t, OxCtrlSelfCalTargetV5* target) {
    return CatchOxError([&]() -> OxError {
        const auto& brightness = t.brightness.value;
        // The type text outranks the number: "Min" sends 0 and "Max" 65535 whatever the value
        // holds, and any other type sends the value itself.
        const double luminance = brightness.type == "Min"   ? 0.0
                                 : brightness.type == "Max" ? 65535.0
                                                            : static_cast<double>(brightness.value);
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetLuminance(target, luminance));
        // The setting counts in tenths, so a value of 5 goes in as 0.5.
        const auto& black = t.blackLevel.value;
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetBlackLuminance(
            target, black.type == "Min" ? 0.0 : black.value / 10.0));

        const auto& white = t.whitePoint.value;
        // This white is named by a code alone; its coordinates are not sent, and the object keeps
        // the white it had.
        if (white.type == "D65_CRT") {
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetColorTemperature(target, 0x1000ffda));
        } else {
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetWhite(target, Chromaticity(white.coordinate_x())));
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetColorTemperature(
                target, white.temperature != 0 ? static_cast<int>(white.temperature)
                                               : static_cast<int>(kUserWhite)));
        }

        const auto& gamut = t.gamut.value;
        // The primaries below are sent for a native gamut as well, not just for code 255.
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetColorGamut(target, gamut.isNative() ? 1 : 255));
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetRed(target, Chromaticity(gamut.red_x())));
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetGreen(target, Chromaticity(gamut.green_x())));
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetBlue(target, Chromaticity(gamut.blue_x())));
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetGamutClipping(target, gamut.clipping != 0 ? 1 : 0));

        const auto& gamma = t.gamma.value;
        const auto& red = gamma.red;
        if (red.type == "Formula") {
            // The setting holds gamma times 100, so 220 goes in as 2.2. No code is needed here, so
            // values off the 140 to 300 steps pass too.
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetGammaValue(target, red.formula / 100.0));
        } else if (red.type == "Lut" || red.type == "Lut24") {
            // The index is set before the list is checked, so a rejected LUT leaves the object at
            // index 254 without new values.
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetGammaIndex(target, 254));
            // The list that holds values is used, whatever the type text says.
            const bool wide = red.lut.empty();
            const std::vector<uint32_t>& values = wide ? red.lut24 : red.lut;
            // When both lists are empty, the wide one is picked with length 0, which fails here; a
            // LUT type without values therefore ends as an argument error.
            const bool lengthOk = values.size() == 256 || values.size() == 1024;
            const bool valid = wide ? isValidLUTValueLut24(values) : isValidLUTValueLut16(values);
            if (!lengthOk || !valid)
                HG_OX_CHECK(OXC_ERR_ARGUMENT);
            const std::vector<double> curve = wide ? GetNormalizedLut24(values) : GetNormalizedLut16(values);
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetLUTValue(target, curve.data(),
                                                         static_cast<unsigned int>(curve.size())));
        } else {
            // Takes LStar, Standard, PQ, HLG and unknown types; an unknown type goes in as index
            // 0.
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetGammaIndex(
                target, static_cast<int>(GammaCodeOfV5Target(gamma))));
        }
        // A value outside 100 to 150 goes in as the "no HLG system gamma" sentinel.
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetHLGSystemGamma(
            target, static_cast<int>(GetHLGSystemGammaEnum(gamma.hlgSystemGamma))));
        HG_OX_CHECK(
            OxCtrlSelfCalTargetV5SetHLGClipping(target, gamma.pqhlgClipping == "HLG_On" ? 1 : 0));
        const uint32_t balance = t.grayBalance.value;
        // Only 1 and 2 are passed on; every other gray balance becomes 0.
        HG_OX_CHECK(OxCtrlSelfCalTargetV5SetCalPriority(
            target, balance == 1 || balance == 2 ? static_cast<int>(balance) : 0));
        // A probe: no output buffer is given and only the return code counts. A monitor without
        // this property skips it instead of failing the whole target. Any other code, even an
        // error, still leads to the setter, whose own result is checked.
        if (OxCtrlSelfCalTargetV5GetLimited109Optimization(target, static_cast<char*>(nullptr)) !=
            OXC_ERR_NOT_SUPPORTED)
            HG_OX_CHECK(OxCtrlSelfCalTargetV5SetLimited109Optimization(
                target, t.optimizeForLimited109.value == "true" ? 1 : 0));
        return 0;
    });
}

// Unlike V5, gamma must fit a code here. Types other than Formula, LStar and Standard have no
// branch and leave the gamma field at 0.
OxCtrlSelfCalibrationTargetV3 TargetV3WithTargetSetting(const hg::TargetSetting& t) {
    OxCtrlSelfCalibrationTargetV3 v{};
    v.luminance = static_cast<double>(t.brightness.value.value);
    colour white = t.whitePoint.value.coordinate_x();
    v.white.x = white.x;
    v.white.y = white.y;
    v.colorTemperature = t.whitePoint.value.temperature != 0 ? t.whitePoint.value.temperature
                                                              : kUserWhite;
    const auto& gamut = t.gamut.value;
    v.colorGamut = gamut.isNative() ? 1 : 255;
    colour red = gamut.red_x(), green = gamut.green_x(), blue = gamut.blue_x();
    v.red.x = red.x;
    v.red.y = red.y;
    v.green.x = green.x;
    v.green.y = green.y;
    v.blue.x = blue.x;
    v.blue.y = blue.y;
    const auto& curve = t.gamma.value.red;
    if (curve.type == "Formula") {
        v.gamma = GammaCodeOfFormula(curve.formula);
    } else if (curve.type == "LStar") {
        v.gamma = 240;
    } else if (curve.type == "Standard") {
        // Other standards fall back to the formula number: 240 gives code 11, and a number off the
        // steps gives 255.
        if (curve.standard == "sRGB")
            v.gamma = 257;
        else if (curve.standard == "EBU")
            v.gamma = 258;
        else
            v.gamma = GammaCodeOfFormula(curve.formula);
    }
    v.gamutClipping = gamut.clipping != 0;
    return v;
}

OxCtrlSelfCalibrationSchedule ScheduleWithSelfCalibrationSchedule(
    const hg::SelfCalibrationSchedule& s) {
    OxCtrlSelfCalibrationSchedule v{};
    v.timing = TimingOf(s);
    // The server counts types from 1 and the record from 0, so 1, 2 and 3 become 0, 1 and 2. The
    // switch below goes by the server's number and fills just the matching part of byType.
    v.type = static_cast<uint8_t>(s.type.value - 1);
    switch (s.type.value) {
    case 1:
        v.byType.months.interval = Low8(s.intervalMonth);
        v.byType.months.week = Low8(s.thWeek);
        v.byType.months.weekday = Low8(s.weekday);
        v.byType.months.hour = Low8(s.hour);
        v.byType.months.minute = Low8(s.minute);
        break;
    case 2:
        v.byType.weeks.interval = Low8(s.intervalWeek);
        v.byType.weeks.weekday = Low8(s.weekday);
        v.byType.weeks.hour = Low8(s.hour);
        v.byType.weeks.minute = Low8(s.minute);
        break;
    case 3:
        v.byType.hours.interval = static_cast<uint16_t>(s.intervalHour.value & 0xffff);
        break;
    default:
        break;
    }
    return v;
}

OxCtrlSelfCalibrationScheduleV2 ScheduleWithSelfCalibrationScheduleV2(
    const hg::SelfCalibrationSchedule& s) {
    OxCtrlSelfCalibrationScheduleV2 v{};
    v.timing = TimingOf(s);
    const uint32_t type = s.type.value;
    // Types below 17 shift down by one and the rest keep their number: 3 becomes 2, 17 stays 17.
    // The switch below tests the shifted value, so its case 2 is the server's type 3.
    v.type = type < 17 ? static_cast<int32_t>(type) - 1 : static_cast<int32_t>(type);
    auto clock = [&] {
        v.hour = Low8(s.hour);
        v.minute = Low8(s.minute);
    };
    // Includes the clock, so a case that calls this must not need its own hour and minute.
    auto weekly = [&] {
        v.weekday = Low8(s.weekday);
        clock();
    };
    switch (v.type) {
    case 0:
        // The month field has two meanings: a count of months between runs here, a calendar month
        // for types 17 and 53. The week field likewise holds an interval in case 1 and thWeek
        // elsewhere.
        v.month = Low8(s.intervalMonth);
        v.week = Low8(s.thWeek);
        weekly();
        break;
    case 1:
        v.week = Low8(s.intervalWeek);
        weekly();
        break;
    case 2:
        v.interval = s.intervalHour.value & 0xffff;
        break;
    case 17:
        v.year = static_cast<uint16_t>(s.year.value & 0xffff);
        v.month = Low8(s.month);
        v.day = Low8(s.day);
        clock();
        break;
    case 31:
        // Takes the full 32 bits, while case 2 keeps 16: 70000 hours stays 70000 here but would
        // become 4464 there.
        v.interval = s.intervalHour.value;
        break;
    case 32:
        clock();
        break;
    case 33:
        weekly();
        break;
    case 50:
        v.week = Low8(s.thWeek);
        weekly();
        break;
    case 51:
    case 52:
    case 53: {
        // Three server fields feed the one month field; the type tells which of them applies.
        const auto& month = v.type == 51 ? s.monthOfQuarter : v.type == 52 ? s.monthOfBiannual : s.month;
        v.month = Low8(month);
        v.week = Low8(s.thWeek);
        weekly();
        break;
    }
    // An unlisted type goes out with its type and timing alone, the other fields zero.
    default:
        break;
    }
    return v;
}

uint16_t CreateSelfTargetEnableFlagsCombination(const std::vector<signed char>& flags) {
    uint16_t mask = 0;
    // A shorter list leaves the missing targets' bits clear, and entries past index 10 are
    // ignored. Flags 0, 2 and 10 set give 0x8005.
    for (size_t i = 0; i < flags.size() && i <= 10; ++i) {
        if (flags[i] != 1) continue;
        mask |= static_cast<uint16_t>(i < 10 ? 1u << i : 0x8000u);
    }
    return mask;
}

void GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(unsigned short mask,
                                                                 signed char* flags) {
    // Bits 10 to 14 belong to no target and are ignored. Since clear bits write nothing, a caller
    // that wants the exact state must zero the flags first.
    for (int bit = 0; bit < 10; ++bit)
        if (mask & (1u << bit)) flags[bit] = 1;
    if (mask & 0x8000u) flags[10] = 1;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
