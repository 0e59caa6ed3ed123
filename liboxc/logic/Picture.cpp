// Picture adjustments: brightness, contrast, colour temperature, gamma, gain and the
// chromaticity of the primaries. Most members hand their item to the typed slot of the
// transport; the rest convert between the library's values and the monitor's codes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ColourPoints.h"
#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Item numbers name a setting on the monitor and go as first argument to the typed overloads and
// to GetValue, SetValue and GetFixedData. Gamma has two of them: the members that take a code try
// 0x70 and then 0x24, while the index members use 0x70 alone.
constexpr _OxID kColorTemperature = 0x00;
constexpr _OxID kColorTemperatureDirect = 0xff0100df;
constexpr _OxID kGammaOld = 0x24;
constexpr _OxID kGammaSelect = 0x70;
constexpr _OxID kBrightness = 0x88;
constexpr _OxID kContrast = 0x89;
// The position in these two lists is the channel number, so the order must stay as it is. A swap
// would still compile and would adjust the wrong colour.
constexpr _OxID kGain[] = {0x8A, 0x8B, 0x8C};
constexpr _OxID kChromaticity[] = {0x44, 0x45, 0x46, 0x47};  // red, green, blue, white

// Gamma codes from 208 up are special curves and travel unchanged; below, code = index - 1.
constexpr OxCtrlGammaIndex kFirstSpecialGamma = 208;  // compared as signed

// The item of entry `index` of a feature's list; false, with nothing sent, for an index the
// list does not have.
template <size_t N>
bool pick(const _OxID (&items)[N], int index, _OxID* item) {
    // N is deduced from the array, so a list that gains or loses an entry moves this limit with
    // it. With the three gain items, index 2 passes, while 3 and -1 give false and leave *item as
    // it was.
    if (index < 0 || static_cast<size_t>(index) >= N) return false;
    *item = items[index];
    return true;
}

// The two lookups differ in reach: gain takes channels 0 to 2, chromaticity 0 to 3, because white
// has coordinates but no gain item in these lists.
bool gainItem(OxCtrlRGBParameter channel, _OxID* item) { return pick(kGain, channel, item); }
bool chromaticityItem(OxCtrlRGBParameter channel, _OxID* item) { return pick(kChromaticity, channel, item); }

}  // namespace

// The short form only names the item; the overload with the item in front does the work and its
// result goes back unchanged. Brightness, contrast and colour temperature all follow this pattern.
OxError QORAMonitorInterface::GetBrightness(double* ratio, unsigned long* step) {
    return GetBrightness(kBrightness, ratio, step);
}
OxError QORAMonitorInterface::SetBrightness(double const& ratio, unsigned long const& step,
                                            signed char const& byStep) {
    return SetBrightness(kBrightness, ratio, step, byStep);
}
// Mind the argument order: the typed lookups take supported, max, min, but the general
// GetFixedData takes max, min, supported and then the size. The arguments change places wherever a
// member calls the general one directly.
OxError QORAMonitorInterface::GetFixedDataBrightness(signed char* supported, long* max, long* min) {
    return GetFixedDataBrightness(kBrightness, supported, max, min);
}
OxError QORAMonitorInterface::GetContrast(double* ratio, unsigned long* step) {
    return GetContrast(kContrast, ratio, step);
}
OxError QORAMonitorInterface::SetContrast(double const& ratio, unsigned long const& step,
                                          signed char const& byStep) {
    return SetContrast(kContrast, ratio, step, byStep);
}
OxError QORAMonitorInterface::GetFixedDataContrast(signed char* supported, long* max, long* min) {
    return GetFixedDataContrast(kContrast, supported, max, min);
}
OxError QORAMonitorInterface::GetColorTemperature(unsigned long* code) {
    return GetColorTemperature(kColorTemperature, code);
}
OxError QORAMonitorInterface::SetColorTemperature(unsigned long code) {
    return SetColorTemperature(kColorTemperature, code);
}
OxError QORAMonitorInterface::SupportedColorTemperature(signed char* supported) {
    return SupportedColorTemperature(kColorTemperature, supported);
}

OxError QORAMonitorInterface::GetColorTemperatureDirect(unsigned long* kelvin) {
    long value = 0;
    const OxError rc = GetValue(kColorTemperatureDirect, &value);
    // Unlike the gamma and gamut readers, this stores a value whatever the result. A failed read
    // that delivers nothing gives 0, so the return code has to be checked before 0 is taken for a
    // temperature.
    if (kelvin != nullptr) *kelvin = static_cast<unsigned long>(value);
    return rc;
}
OxError QORAMonitorInterface::SetColorTemperatureDirect(unsigned long kelvin) {
    return SetValue(kColorTemperatureDirect, static_cast<long>(kelvin), 0);
}
// The caller's byte is written by the lookup itself; the answer is always 0.
OxError QORAMonitorInterface::SupportedColorTemperatureDirect(signed char* supported) {
    // The lookup's own result is dropped, so the return code tells a caller nothing about support
    // or failure; only the byte can.
    GetFixedData(kColorTemperatureDirect, nullptr, nullptr, supported, nullptr);
    return oxc::kOk;
}

OxError QORAMonitorInterface::GetGamma(unsigned long* code) {
    OxError rc = GetGamma(kGammaSelect, code);
    // Just these two answers lead to the second item; every other code, success included, goes
    // back at once. When the second item is tried, its result replaces the first one, so the
    // caller cannot tell which item answered.
    if (rc == oxc::kNotSupported || rc == oxc::kFailed) {
        rc = GetGamma(kGammaOld, code);
    }
    return rc;
}
OxError QORAMonitorInterface::SetGamma(unsigned long code) {
    OxError rc = SetGamma(kGammaSelect, code);
    // The test must stay the same as in GetGamma. If the two drifted apart, a code could be
    // written to one item and read back from the other.
    if (rc == oxc::kNotSupported || rc == oxc::kFailed) {
        rc = SetGamma(kGammaOld, code);
    }
    return rc;
}
// Asks about 0x70 only, because the index members have no fallback. A monitor with gamma on 0x24
// alone can answer no here and still serve GetGamma.
signed char QORAMonitorInterface::SupportedGammaIndex() {
    return Supported(kGammaSelect);
}
OxError QORAMonitorInterface::GetGammaIndex(OxCtrlGammaIndex* index) {
    long raw = 0;
    const OxError rc = GetValue(kGammaSelect, &raw);
    // The monitor counts ordinary curves from 0 and the library from 1: code 21 becomes index 22,
    // while code 210 stays 210. After a failed read *index keeps its old value.
    if (done(rc) && index != nullptr) {
        *index = raw < static_cast<long>(kFirstSpecialGamma) ? static_cast<OxCtrlGammaIndex>(raw + 1)
                                                             : static_cast<OxCtrlGammaIndex>(raw);
    }
    return rc;
}
OxError QORAMonitorInterface::SetGammaIndex(OxCtrlGammaIndex index) {
    // Refused before the subtraction below, which would otherwise send -1.
    if (index == 0) return oxc::kBadArgument;
    // The reverse of the step in GetGammaIndex: index 1 goes out as 0, index 207 as 206 and index
    // 208 as 208.
    const long raw = index < kFirstSpecialGamma ? static_cast<long>(index) - 1 : static_cast<long>(index);
    return SetValue(kGammaSelect, raw, 0);
}

OxError QORAMonitorInterface::GetFixedDataGain(signed char* supported, long* max, long* min,
                                               OxCtrlRGBParameter const& channel) {
    _OxID item = 0;
    // A channel without an item gives kFailed, not the kBadArgument that SetGammaIndex uses for
    // index 0. The chromaticity, hue and saturation members answer the same way. Gain also passes
    // the channel on beside the item, which those members do not.
    if (!gainItem(channel, &item)) return oxc::kFailed;
    return GetFixedDataGain(item, supported, max, min, channel);
}
OxError QORAMonitorInterface::GetGain(unsigned long* value, OxCtrlRGBParameter const& channel) {
    _OxID item = 0;
    if (!gainItem(channel, &item)) return oxc::kFailed;
    return GetGain(item, value, channel);
}
OxError QORAMonitorInterface::SetGain(unsigned long const& value, OxCtrlRGBParameter const& channel) {
    _OxID item = 0;
    if (!gainItem(channel, &item)) return oxc::kFailed;
    return SetGain(item, value, channel);
}

OxError QORAMonitorInterface::GetFixedDataChromaticity(signed char* supported, double* max,
                                                       double* min, OxCtrlRGBParameter channel) {
    _OxID item = 0;
    if (!chromaticityItem(channel, &item)) return oxc::kFailed;
    return GetFixedDataChromaticity(item, supported, max, min);
}
// Both coordinates of a channel sit behind one item, so x and y come from a single call and there
// is no separate way to read one of them.
OxError QORAMonitorInterface::GetChromaticity(double* x, double* y, OxCtrlRGBParameter channel) {
    _OxID item = 0;
    if (!chromaticityItem(channel, &item)) return oxc::kFailed;
    return GetChromaticity(item, x, y);
}
OxError QORAMonitorInterface::SetChromaticity(double const& x, double const& y,
                                              OxCtrlRGBParameter channel) {
    _OxID item = 0;
    if (!chromaticityItem(channel, &item)) return oxc::kFailed;
    return SetChromaticity(item, x, y);
}

// With the chromaticity items every one of the four reads must pass: a half-read set of
// primaries reported as read would mix the caller's old values with the monitor's. The first
// failing read is returned.
OxError QORAMonitorInterface::GetRGBWChromaticities(PrimaryColours* colours) {
    if (colours == nullptr) return oxc::kBadArgument;
    signed char supported = 0;
    // Red stands for all four items: the answer for channel 0 decides between the two sources. The
    // result of the call is not looked at, because supported starts at 0 and a lookup that leaves
    // it alone leads to the EDID.
    GetFixedDataChromaticity(&supported, nullptr, nullptr, 0);
    if (supported) {
        // The order has to match kChromaticity, since c picks the target here and the item inside
        // GetChromaticity. A mismatch would store one primary under the name of another.
        colour* targets[] = {&colours->red, &colours->green, &colours->blue, &colours->white};
        for (OxCtrlRGBParameter c = 0; c < 4; ++c) {
            const OxError rc = GetChromaticity(&targets[c]->x, &targets[c]->y, c);
            // Targets filled before the failing read already hold new values, so after an error
            // the caller has to discard the whole set.
            if (!done(rc)) return rc;
        }
        return oxc::kOk;
    }
    // Without the items the coordinates come from the EDID, the display's description of itself.
    // The 256 bytes hold the 128-byte base block, where the standard keeps the chromaticities, and
    // one extension block.
    unsigned char edid[256] = {};
    // Any negative answer becomes plain kFailed, whereas the branch above passes the code on.
    // Nothing has been stored in colours yet at this point.
    if (oxc::negative(GetEDID(&edid))) return oxc::kFailed;
    colours->red = GetChromaticityFromEDID(edid, EDID_RED);
    colours->green = GetChromaticityFromEDID(edid, EDID_GREEN);
    colours->blue = GetChromaticityFromEDID(edid, EDID_BLUE);
    colours->white = GetChromaticityFromEDID(edid, EDID_WHITE);
    return oxc::kOk;
}

// The raw form is eight words, x before y, for red, green, blue and white, in steps of 1/10000. A
// white point of 0.3127 and 0.3290 is 3127 in raw[6] and 3290 in raw[7]. The caller must supply
// all eight words.
PrimaryColours QORAMonitorInterface::ConvertRawToPrimaryColours(unsigned short const* raw) {
    PrimaryColours out{};
    colour* targets[] = {&out.red, &out.green, &out.blue, &out.white};
    for (int c = 0; c < 4; ++c) {
        // The divisor is a double on purpose: with an integer 10000 the division would drop the
        // fraction and turn 3127 into 0.
        targets[c]->x = raw[2 * c] / 10000.0;
        targets[c]->y = raw[2 * c + 1] / 10000.0;
    }
    return out;
}

bool QORAMonitorInterface::ConvertPrimaryColoursToRaw(PrimaryColours const& colours,
                                                      unsigned short* raw) {
    const colour* sources[] = {&colours.red, &colours.green, &colours.blue, &colours.white};
    for (int c = 0; c < 4; ++c) {
        // The bound is that of a 16-bit word, which allows coordinates up to 6.5535, not that of a
        // real colour. The first coordinate turned down ends the work; the words before it may
        // already be written, so raw is usable only after true.
        if (!oxc::roundedIn<unsigned short>(sources[c]->x * 10000, 0, 65535, &raw[2 * c]) ||
            !oxc::roundedIn<unsigned short>(sources[c]->y * 10000, 0, 65535, &raw[2 * c + 1])) {
            return false;
        }
    }
    return true;
}

// ---- Colour gamut ----------------------------------------------------------------------------

namespace {
constexpr _OxID kGamut = 0xff01004f;
}  // namespace

signed char QORAMonitorInterface::SupportedGamutIndex() {
    return Supported(kGamut);
}
OxError QORAMonitorInterface::GetGamutIndex(OxCtrlGamutIndex* index) {
    long raw = 0;
    const OxError rc = GetValue(kGamut, &raw);
    // Gamuts count from 0 on the monitor and from 1 in the library, without the unchanged upper
    // range that gamma has: raw 0 is index 1 and raw 4 is index 5.
    if (done(rc) && index != nullptr) *index = static_cast<OxCtrlGamutIndex>(raw + 1);
    return rc;
}
OxError QORAMonitorInterface::SetGamutIndex(OxCtrlGamutIndex index) {
    // Index 1 is the lowest that can be sent; 0 would go out as -1.
    if (index == 0) return oxc::kBadArgument;
    return SetValue(kGamut, static_cast<long>(index) - 1, 0);
}

// ---- Contrast enhancer, switches, sharpness, brightness table ----------------------------------

namespace {
constexpr _OxID kContrastEnhancer = 0x82;
constexpr _OxID kSharpness = 0x6A;  // raw 0 to 6 for -3 to +3
constexpr _OxID kSubPixelDrive = 0xff010056;
constexpr _OxID kHybridGamma = 0xff010077;
constexpr _OxID kMonochromeConversion = 0xff0100fd;
constexpr _OxID kBrightnessTable = 0xff01012c;

// Shared reader for the on/off items. Raw 1 alone counts as on, so a raw 2 or 255 reads as off,
// and a failed read leaves the caller's byte alone.
OxError getSwitch(QORAMonitorInterface& o, _OxID item, signed char* on) {
    long raw = 0;
    const OxError rc = o.GetValue(item, &raw);
    if (done(rc) && on != nullptr) *on = raw == 1 ? 1 : 0;
    return rc;
}
}  // namespace

OxError QORAMonitorInterface::SupportedContrastEnhancer(signed char* supported) {
    return SupportedContrastEnhancer(kContrastEnhancer, supported);
}
OxError QORAMonitorInterface::GetContrastEnhancer(OxCtrlContrastEnhancer* value) {
    return GetContrastEnhancer(kContrastEnhancer, value);
}
OxError QORAMonitorInterface::SetContrastEnhancer(OxCtrlContrastEnhancer const& value) {
    return SetContrastEnhancer(kContrastEnhancer, value);
}

signed char QORAMonitorInterface::SupportedHybridGammaTXM() { return Supported(kHybridGamma); }
OxError QORAMonitorInterface::GetHybridGammaTXM(signed char* on) { return getSwitch(*this, kHybridGamma, on); }
// Any nonzero byte switches this one on, while the sub-pixel and monochrome setters below accept 1
// alone. A caller passing 2 has 1 sent here and 0 sent there.
OxError QORAMonitorInterface::SetHybridGammaTXM(signed char on) {
    return SetValue(kHybridGamma, on != 0 ? 1 : 0, 0);
}
signed char QORAMonitorInterface::SupportedSubPixelDriveSetting() { return Supported(kSubPixelDrive); }
OxError QORAMonitorInterface::GetSubPixelDriveSetting(signed char* on) {
    return getSwitch(*this, kSubPixelDrive, on);
}
OxError QORAMonitorInterface::SetSubPixelDriveSetting(signed char on) {
    return SetValue(kSubPixelDrive, on == 1 ? 1 : 0, 0);
}
signed char QORAMonitorInterface::SupportedMonochromeConversion() { return Supported(kMonochromeConversion); }
OxError QORAMonitorInterface::GetMonochromeConversion(signed char* on) {
    return getSwitch(*this, kMonochromeConversion, on);
}
OxError QORAMonitorInterface::SetMonochromeConversion(signed char on) {
    return SetValue(kMonochromeConversion, on == 1 ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupportedSharpnessNC2() { return Supported(kSharpness); }
OxError QORAMonitorInterface::GetSharpnessNC2(int* value) {
    long raw = 0;
    const OxError rc = GetValue(kSharpness, &raw);
    // Raw 0 is the lowest step, so raw 5 gives 2.
    if (done(rc) && value != nullptr) *value = static_cast<int>(raw) - 3;
    return rc;
}
OxError QORAMonitorInterface::SetSharpnessNC2(int value) {
    // The check comes before the shift, because -4 would go out as -1 and 4 as 7, both outside the
    // raw range.
    if (value < -3 || value > 3) return oxc::kBadArgument;
    return SetValue(kSharpness, value + 3, 0);
}

signed char QORAMonitorInterface::SupportedBrightnessTable() { return Supported(kBrightnessTable); }

// `count` in: room of `values`; out: entries written (or the table's length when `values` is
// null).
OxError QORAMonitorInterface::GetBrightnessTable(unsigned int* values, unsigned int* count) {
    if (count == nullptr) return oxc::kBadArgument;
    unsigned long size = 0;
    // The length is asked of the monitor on each call, so the buffer below fits the table it
    // reports and not a length fixed in the code.
    const OxError rc = GetFixedSize(kBrightnessTable, &size, 0);
    if (!done(rc)) return rc;
    // An entry takes two bytes, so a 10-byte table has 5 entries. A first call with null values
    // tells the caller how much room to provide for the second.
    if (values == nullptr) {
        *count = static_cast<unsigned int>(size / 2);
        return oxc::kOk;
    }
    std::vector<unsigned char> block(size, 0);
    const OxError read = GetData(kBrightnessTable, block.data(), size);
    if (done(read)) {
        // The smaller of table and room wins: 5 entries with room for 3 give 3, with room for 8
        // give 5. The block is read whole in either case; only the copying is cut short.
        const unsigned int n = std::min(static_cast<unsigned int>(size / 2), *count);
        for (unsigned int i = 0; i < n; ++i) values[i] = lebytes_to_uint16(block.data() + 2 * i);
        *count = n;
    }
    // After a failed read neither values nor *count has been changed.
    return read;
}

// ---- Black level: red, green and blue in one block, the overall level as a value ------------

namespace {
constexpr _OxID kBlackLevel = 0xB5;
constexpr _OxID kBlackLevelRGB = 0xB7;        // three 16-bit words: red, green, blue
constexpr _OxID kBlackLevelRGBMax = 0xff0100cd;
}  // namespace

OxError QORAMonitorInterface::GetFixedDataBlackLevel(signed char* supported, long* max, long* min,
                                                     OxCtrlBlackLevelKind kind) {
    // Kinds 0 to 2 are red, green and blue and share the block item; kind 3 is the overall level,
    // which has an item of its own. The reader and the setter below split the kinds in the same
    // way.
    if (kind >= 0 && kind <= 2) return GetFixedDataBlackLevelRGB(supported, max, min, kind);
    if (kind == 3) return GetFixedDataBlackLevel(kBlackLevel, supported, max, min);
    return oxc::kFailed;
}

// The kind has no parameter name because it is not used: one set of limits covers all three
// colours of the block.
OxError QORAMonitorInterface::GetFixedDataBlackLevelRGB(signed char* supported, long* max, long* min,
                                                        OxCtrlBlackLevelKind) {
    signed char hasMax = 0;
    const OxError rc = GetFixedData(kBlackLevelRGBMax, nullptr, nullptr, &hasMax, nullptr);
    // The separate maximum is optional. If the question about it fails or is answered with no, the
    // block item supplies both limits, and the first error is not reported.
    if (!done(rc) || !hasMax) return GetFixedData(kBlackLevelRGB, max, min, supported, nullptr);
    if (max != nullptr) {
        // The maximum is the current value of this item, not the upper limit of its range, hence
        // GetValue. An error here returns before min and supported have been filled.
        const OxError read = GetValue(kBlackLevelRGBMax, max);
        if (!done(read)) return read;
    }
    // max goes in as null so that the block item's own limit cannot overwrite the value just read.
    return GetFixedData(kBlackLevelRGB, nullptr, min, supported, nullptr);
}

OxError QORAMonitorInterface::GetBlackLevel(long* value, OxCtrlBlackLevelKind kind) {
    // Settled before the range test, which would turn kind 3 down.
    if (kind == 3) return GetBlackLevel(kBlackLevel, value);
    if (kind < 0 || kind > 2) return oxc::kFailed;
    unsigned char block[6] = {};
    const OxError rc = GetData(kBlackLevelRGB, block, sizeof block);
    // A colour takes two bytes, low byte first, so blue, kind 2, starts at byte 4. The range test
    // above keeps this offset inside the six bytes.
    if (done(rc) && value != nullptr) *value = lebytes_to_uint16(block + 2 * kind);
    return rc;
}

OxError QORAMonitorInterface::SetBlackLevel(long const& value, OxCtrlBlackLevelKind kind) {
    if (kind == 3) return SetBlackLevel(kBlackLevel, value);
    if (kind < 0 || kind > 2) return oxc::kFailed;
    unsigned char block[6] = {};
    // Read, change, write back: the item holds all three colours, and a block built from one value
    // would set the other two to 0. If the read fails, nothing is written.
    const OxError rc = GetData(kBlackLevelRGB, block, sizeof block);
    if (!done(rc)) return rc;
    // Only 16 bits fit into a word, so the level has to lie between 0 and 65535.
    write_lebytes_uint16(block + 2 * kind, static_cast<unsigned short>(value & 0xFFFF));
    return SetData(kBlackLevelRGB, block, sizeof block, 0);
}

// ---- Six-colour lightness ------------------------------------------------------------------

namespace {
constexpr _OxID kLightness = 0xff00007f;
}  // namespace

OxError QORAMonitorInterface::GetFixedData6ColorsLightness(signed char* supported, long* max, long* min) {
    return GetFixedData(kLightness, max, min, supported, nullptr);
}

OxError QORAMonitorInterface::Get6ColorsLightness(OXC_6COLORS_VALUE* values) {
    unsigned char block[6] = {};
    const OxError rc = GetData(kLightness, block, sizeof block);
    if (done(rc) && values != nullptr) {
        // The block has one byte per colour, so the values read lie between 0 and 255.
        for (int i = 0; i < 6; ++i) values->value[i] = block[i];
    }
    return rc;
}

// Values already on the monitor are not sent again.
OxError QORAMonitorInterface::Set6ColorsLightness(OXC_6COLORS_VALUE values) {
    unsigned char block[6] = {};
    // The current values decide whether a write is needed, so a failed read stops the setter as
    // well.
    const OxError rc = GetData(kLightness, block, sizeof block);
    if (!done(rc)) return rc;
    bool same = true;
    for (int i = 0; i < 6; ++i) same = same && values.value[i] == block[i];
    // The code returned is the read's success. One differing colour is enough to send all six,
    // because the item is written as one block.
    if (same) return rc;
    // Just the low eight bits of a value are sent, so it has to fit into a byte.
    for (int i = 0; i < 6; ++i) block[i] = static_cast<unsigned char>(values.value[i] & 0xFF);
    return SetData(kLightness, block, sizeof block, 0);
}

// ---- Six-colour hue and saturation ---------------------------------------------------------

namespace {

// The items must be looked up, not computed: 0x25 + 6 would be 0x2B, which is the first saturation
// item and not the seventh hue.
constexpr _OxID kHue[] = {0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x49};         // colours 0-5, seventh
constexpr _OxID kSaturation[] = {0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x48};  // colours 0-5, seventh

bool hueItem(int colour, _OxID* item) { return pick(kHue, colour, item); }
bool saturationItem(int colour, _OxID* item) { return pick(kSaturation, colour, item); }

}  // namespace

OxError QORAMonitorInterface::GetFixedData6ColorsHue(signed char* supported, long* max, long* min,
                                                     OxCtrlSixColorsHue colour) {
    _OxID item = 0;
    // Colour 6 still passes, as the list has seven entries; 7 gives kFailed.
    if (!hueItem(colour, &item)) return oxc::kFailed;
    return GetFixedData6ColorsHue(item, supported, max, min);
}
OxError QORAMonitorInterface::Get6ColorsHue(unsigned long* value, OxCtrlSixColorsHue colour) {
    _OxID item = 0;
    if (!hueItem(colour, &item)) return oxc::kFailed;
    return Get6ColorsHue(item, value);
}
OxError QORAMonitorInterface::Set6ColorsHue(unsigned long const& value, OxCtrlSixColorsHue colour) {
    _OxID item = 0;
    if (!hueItem(colour, &item)) return oxc::kFailed;
    return Set6ColorsHue(item, value);
}
// Saturation repeats the hue members with the other list. Both lookups take a plain int, so mixing
// them up would compile and would change a hue in place of a saturation.
OxError QORAMonitorInterface::GetFixedData6ColorsSaturation(signed char* supported, long* max, long* min,
                                                            OxCtrlSixColorsSaturation colour) {
    _OxID item = 0;
    if (!saturationItem(colour, &item)) return oxc::kFailed;
    return GetFixedData6ColorsSaturation(item, supported, max, min);
}
OxError QORAMonitorInterface::Get6ColorsSaturation(unsigned long* value, OxCtrlSixColorsSaturation colour) {
    _OxID item = 0;
    if (!saturationItem(colour, &item)) return oxc::kFailed;
    return Get6ColorsSaturation(item, value);
}
OxError QORAMonitorInterface::Set6ColorsSaturation(unsigned long const& value,
                                                   OxCtrlSixColorsSaturation colour) {
    _OxID item = 0;
    if (!saturationItem(colour, &item)) return oxc::kFailed;
    return Set6ColorsSaturation(item, value);
}

// ---- Automatic brightness regulator ------------------------------------------------------------

namespace {
constexpr _OxID kGlowsteer = 0x4B;
constexpr _OxID kGlowstOperation = 0x59;
}  // namespace

OxError QORAMonitorInterface::SupportedGlowsteer(signed char* supported) {
    return SupportedGlowsteer(kGlowsteer, supported);
}
OxError QORAMonitorInterface::GetGlowsteer(signed char* on) { return GetGlowsteer(kGlowsteer, on); }
OxError QORAMonitorInterface::SetGlowsteer(signed char const& on) { return SetGlowsteer(kGlowsteer, on); }

// Monitors whose current flavour keeps the automatic brightness in files: byte 0 of record 0.
OxError QORAMonitorInterface::SetGlowsteerWithFile(char const* name, signed char const& on) {
    unsigned int size = 0, count = 0;
    const OxError rc = FSGetFileSize(name, &size, &count);
    if (!done(rc)) return rc;
    // A file without bytes or records has no place for the value, so it counts as not supported
    // and nothing is written.
    if (size == 0 || count == 0) return oxc::kNotSupported;
    const unsigned char byte = on != 0 ? 1 : 0;
    return FSSetFileData(name, 0, &byte, 1);
}

// The working file first; the second is written only when the first took the value.
OxError QORAMonitorInterface::SetGlowsteerUsingFileSystem(signed char const& on) {
    // A failure here leaves the second file untouched. A failure on the second leaves the first
    // with the new value, since nothing is rolled back.
    const OxError rc = SetGlowsteerWithFile("MON625", on);
    if (!done(rc)) return rc;
    return SetGlowsteerWithFile("MON340", on);
}
OxError QORAMonitorInterface::SupportedGlowstOperation(signed char* supported) {
    return SupportedGlowstOperation(kGlowstOperation, supported);
}
OxError QORAMonitorInterface::GetGlowstOperation(OxCtrlGlowstOperation* value) {
    return GetGlowstOperation(kGlowstOperation, value);
}
OxError QORAMonitorInterface::SetGlowstOperation(OxCtrlGlowstOperation const& value) {
    return SetGlowstOperation(kGlowstOperation, value);
}
