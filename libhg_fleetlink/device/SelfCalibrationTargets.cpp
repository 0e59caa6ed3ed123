#include "device/SelfCalibrationTargets.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

constexpr uint32_t kUserWhite = 0x1000fffd;

// Gamma times 100 in steps of 10 from 140 to 300 gives the codes 1 to 17; 255 is no code.
OxCtrlGammaIndex GammaCodeOfFormula(uint32_t formula) {
    if (formula >= 140 && formula <= 300 && formula % 10 == 0)
        return static_cast<OxCtrlGammaIndex>((formula - 140) / 10 + 1);
    return 255;
}

uint32_t TimingOf(const hg::SelfCalibrationSchedule& s) {
    if (s.timing.value == "PowerSave") return 1;
    if (s.timing.value == "Immediate") return 2;
    return 0;
}

uint8_t Low8(const hg::property<uint32_t>& p) { return static_cast<uint8_t>(p.value & 0xff); }

}  // namespace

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
    v.type = type < 17 ? static_cast<int32_t>(type) - 1 : static_cast<int32_t>(type);
    auto clock = [&] {
        v.hour = Low8(s.hour);
        v.minute = Low8(s.minute);
    };
    auto weekly = [&] {
        v.weekday = Low8(s.weekday);
        clock();
    };
    switch (v.type) {
    case 0:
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
        const auto& month = v.type == 51 ? s.monthOfQuarter : v.type == 52 ? s.monthOfBiannual : s.month;
        v.month = Low8(month);
        v.week = Low8(s.thWeek);
        weekly();
        break;
    }
    default:
        break;
    }
    return v;
}

uint16_t CreateSelfTargetEnableFlagsCombination(const std::vector<signed char>& flags) {
    uint16_t mask = 0;
    for (size_t i = 0; i < flags.size() && i <= 10; ++i) {
        if (flags[i] != 1) continue;
        mask |= static_cast<uint16_t>(i < 10 ? 1u << i : 0x8000u);
    }
    return mask;
}

void GetTargetEnablesSettingWithSelfTargetEnableFlagsCombination(unsigned short mask,
                                                                 signed char* flags) {
    for (int bit = 0; bit < 10; ++bit)
        if (mask & (1u << bit)) flags[bit] = 1;
    if (mask & 0x8000u) flags[10] = 1;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
