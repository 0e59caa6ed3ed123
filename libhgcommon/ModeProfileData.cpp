// Profile data of the colour modes that come without measurements: a standard mode gets the
// colorants and tone curve of its target, computed from its parameters and what the monitor
// reports; a sync-signal mode gets a record that names the mode and nothing else.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>
#include <libcolour.h>
#include <oxctrl.h>

#include "Internal.h"

namespace hg {
namespace {

// The first mode whose Index equals index; IccProfError 1 when there is none.
ColorModeSettingsObject modeAt(const ColorModeSettings& settings, uint32_t index) {
    for (const ColorModeSettingsObject& mode : settings.items.value)
        if (mode.index.value == index)
            return mode;
    throw IccProfError{1};
}

// The caller's buffer protocol of the profile-data texts: the size first (length plus one),
// then the text, never more than the size the caller gives.
int handOver(const std::string& text, char* buffer, unsigned long* size) {
    if (!size)
        return 1;
    const unsigned long needed = text.empty() ? 0 : text.size() + 1;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return 1;
    std::memset(buffer, 0, *size);
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

// A monitor result counts as done when it is not negative or is a warning.
bool monitorDone(OxError rc) { return static_cast<int32_t>(rc) >= 0 || rc == 0x80000006u; }

// The standard indexes of the colour library by the names a mode's parameters use, and by the
// colour-mode codes of monitors without mode support.
struct StandardName {
    const char* name;
    int index;
    bool white, gamut, curve;
};
constexpr StandardName kStandards[] = {
    {"Adobe RGB", 0, true, true, true}, {"sRGB", 1, true, true, true},    {"EBU", 2, true, true, true},
    {"REC709", 3, true, true, true},    {"REC1886", 4, true, true, true}, {"REC2020", 5, true, true, true},
    {"SMPTE-C", 6, true, true, true},   {"DCI", 7, true, true, true},     {"D50", 8, true, false, false},
    {"D65", 9, true, false, false},     {"PQ", 10, false, false, true},   {"HLG", 11, false, false, true},
};
enum class Column { White, Gamut, Curve };

int indexOfName(const std::string& name, Column column) {
    for (const StandardName& s : kStandards)
        if (name == s.name && (column == Column::White ? s.white : column == Column::Gamut ? s.gamut : s.curve))
            return s.index;
    return -1;
}

int indexOfCode(OxCtrlLumaform code) {
    switch (code) {
    case 32: return 0;
    case 4: return 1;
    case 19: return 2;
    case 18: return 3;
    case 20: return 6;
    case 21: return 7;
    default: return -1;
    }
}
constexpr OxCtrlLumaform kPaperCode = 34;
constexpr int kPaper = -2;

// The paper-white curve: a 2.2 power curve lifted to the paper's black level k.
std::vector<double> paperCurve() {
    const double k = 0.0105655973094584;
    std::vector<double> t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = i < 2 ? k : k + (1 - k) * std::pow(i / 255.0, 2.2);
    t[64] = 0.0578343596910177;
    t[128] = 0.227774621066695;
    t[192] = 0.540550086766897;
    t[255] = 1.0;
    return t;
}

// The colour-mode code of the monitor's list at the mode index; beyond the list: failure.
OxCtrlLumaform codeAtMode(const char* serial, const char* model, unsigned int modeIndex) {
    std::vector<OxCtrlLumaform> codes;
    for (unsigned long i = 0;; ++i) {
        OxCtrlLumaform code = 0;
        if (!monitorDone(OxCtrlEnumLumaform(serial, model, i, &code)) || i > 4096)
            break;
        codes.push_back(code);
    }
    if (modeIndex >= codes.size())
        throw IccProfError{1};
    return codes[modeIndex];
}

colour xyOf(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

}  // namespace

namespace profile {

int CreateProfileDataForStandardMode(const char* serial, const char* model, const char* colorModeSettingsXml,
                                     unsigned int modeIndex, char* buffer, unsigned long* size) {
    if (!size || !colorModeSettingsXml)
        return 1;
    try {
        ColorModeSettings settings;
        settings.parseXMLString(colorModeSettingsXml);
        const ColorModeSettingsObject mode = modeAt(settings, modeIndex);
        const ParameterSetting& p = mode.parameterSetting.value;
        const bool candela = p.brightness.value.type == "Candela";

        // The monitor's own colorants: with brightness sets, the low-brightness set below 650.
        PrimaryColours own{};
        const unsigned int sets = OxCtrlGetSystemChromaticityAllCount(serial, model);
        if (!OxCtrlSupportedJRVPriority(serial, model) && candela && sets > 1) {
            std::vector<PrimaryColours> all(sets);
            if (!monitorDone(OxCtrlGetSystemChromaticityAll(serial, model, all.data(), sets)))
                return 1;
            own = all[p.brightness.value.value < 650 ? 1 : 0];
        } else if (!monitorDone(OxCtrlGetSystemChromaticity(serial, model, &own))) {
            return 1;
        }

        ProfileData data;
        data.description = CreateProfileDescriptionStr(serial, model, mode);
        const double Y = candela ? static_cast<double>(p.brightness.value.value) : 100.0;
        const bool byMode = OxCtrlSupportedMode(serial, model) != 0;
        auto codeIndex = [&]() { return indexOfCode(codeAtMode(serial, model, modeIndex)); };

        // The white.
        colour white = xyOf(own.white.x, own.white.y);
        if (p.whitePoint.value.type == "Temperature") {
            colour t{};
            t.T = p.whitePoint.value.temperature;
            // A temperature the colour library cannot place has no white to build on.
            if (Colour_tmp2xy(&white, t) != 0)
                return 1;
        } else if (p.whitePoint.value.fixed == "D65_CRT") {
            colour crt{};
            if (!monitorDone(OxCtrlGetD65CRTColor(serial, model, &crt)))
                return 1;
            white = xyOf(crt.x, crt.y);
        } else {
            const int index = byMode ? indexOfName(p.whitePoint.value.fixed, Column::White) : codeIndex();
            if (index >= 0) {
                colour standard{};
                Colour_getStandardWhitePointValue(&standard, static_cast<unsigned int>(index));
                white = xyOf(standard.x, standard.y);
            }
        }
        white.Y = Y;
        Colour_Yxy2XYZ_UsingOneStruct(&white);

        // The target primaries.
        colour rgb[3] = {xyOf(own.red.x, own.red.y), xyOf(own.green.x, own.green.y), xyOf(own.blue.x, own.blue.y)};
        const int gamut = byMode ? indexOfName(p.gamut.value.fixed, Column::Gamut) : codeIndex();
        if (gamut >= 0) {
            PrimaryColours standard{};
            Colour_getStandardRGBWgamutValue(&standard, static_cast<unsigned int>(gamut));
            const colour* target[3] = {&standard.red, &standard.green, &standard.blue};
            for (int c = 0; c < 3; ++c) {
                rgb[c] = xyOf(target[c]->x, target[c]->y);
                if (p.gamut.value.clipping != 1)
                    rgb[c] = Colour_RecalcTargetxy(rgb[c], own.red, own.green, own.blue);
            }
        }

        // Colorants that add up to the white.
        matrixtmp<double> M(3, 3);
        for (int c = 0; c < 3; ++c) {
            M(0, c) = rgb[c].x;
            M(1, c) = rgb[c].y;
            M(2, c) = 1 - rgb[c].x - rgb[c].y;
        }
        matrixtmp<double> w(3, 1);
        w(0, 0) = white.X;
        w(1, 0) = white.Y;
        w(2, 0) = white.Z;
        const matrixtmp<double> S = (~M) * w;
        PrimaryColours measured{};
        colour* out[3] = {&measured.red, &measured.green, &measured.blue};
        for (int c = 0; c < 3; ++c) {
            out[c]->X = S(c, 0) * M(0, c);
            out[c]->Y = S(c, 0) * M(1, c);
            out[c]->Z = S(c, 0) * M(2, c);
        }
        measured.white.X = white.X;
        measured.white.Y = white.Y;
        measured.white.Z = white.Z;
        data.measuredXYZ_x(measured);

        // The tone curve.
        ProfileData::target_curve curve;
        const ParameterSetting::gamma_t& g = p.gamma.value;
        if (g.type == "Value") {
            curve.type = "Formula";
            curve.formula_x(g.value_x());
        } else if (g.type == "Fixed") {
            int index = -1;
            if (byMode) {
                index = g.fixed == "Paper" ? kPaper : indexOfName(g.fixed, Column::Curve);
            } else {
                const OxCtrlLumaform code = codeAtMode(serial, model, modeIndex);
                index = code == kPaperCode ? kPaper : indexOfCode(code);
            }
            if (index == -1)
                return 1;
            curve.type = "Lut";
            if (index == kPaper) {
                curve.lut_x(paperCurve());
            } else {
                int entries = 256;
                OxCtrlBitDepth depth = -1;
                if (monitorDone(OxCtrlGetNativeLUTBitDepth(serial, model, &depth))) {
                    const unsigned int front = OxCtrlGetFrontLUTSize(serial, model, depth);
                    if (front != 0)
                        entries = static_cast<int>(front);
                }
                // The colour library has curves of 256 and 1024 entries: a 12-bit monitor's
                // 4096-entry front LUT takes the 1024-entry curve.
                if (entries > 1024)
                    entries = 1024;
                std::vector<double> values(static_cast<std::size_t>(entries));
                if (Colour_getStandardLut(values.data(), entries, static_cast<unsigned int>(index)) == 0)
                    curve.lut_x(values);
            }
        }
        data.redTargetCurve = curve;
        data.greenTargetCurve = curve;
        data.blueTargetCurve = curve;
        return handOver(data.toXMLString(true, true), buffer, size);
    } catch (...) {
        return 1;
    }
}

bool GetColorModeSettingsObjectAtMode(const ColorModeSettings& settings, uint32_t index,
                                      ColorModeSettingsObject& mode) {
    try {
        mode = modeAt(settings, index);
        return true;
    } catch (...) {
        return false;
    }
}

int CreateProfileDataForSyncSignalMode(const char* serial, const char* model,
                                       const char* colorModeSettingsXml, unsigned int modeIndex,
                                       char* buffer, unsigned long* size) {
    if (!size || !colorModeSettingsXml)
        return 1;
    try {
        ColorModeSettings settings;
        if (!settings.parseXMLString(colorModeSettingsXml))
            return 1;
        const ColorModeSettingsObject mode = modeAt(settings, modeIndex);
        ProfileData data;
        data.description = CreateProfileDescriptionStr(serial, model, mode);
        return handOver(data.toXMLString(true, true), buffer, size);
    } catch (...) {
        return 1;
    }
}

}  // namespace profile
}  // namespace hg
