// Luminance in cd/m2: the luminance target with its status in the 4- and 8-byte block forms,
// its adjustable range and the maximum luminance.
#include <climits>
#include <vector>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Exchanges luminance values with the monitor as little-endian words in byte blocks, or as plain
// numbers, and hands them out as doubles. The luminance target block comes in two sizes, and the
// methods ask for the size first to decide where the status and the range are found. The booster
// methods share one helper that reads their block; the setter edits that copy and writes it back,
// so fields outside the chosen mode survive. Conversions to narrow integers are range-checked
// before anything is sent.
constexpr _OxID kCandela = 0xff010065;        // target, then status (4 bytes) or range (8 bytes)
constexpr _OxID kCandelaParam = 0xff010066;   // minimum, maximum, step
constexpr _OxID kMaxCandela = 0xff010067;
constexpr _OxID kCandelaState = 0xff01010c;   // status of the 8-byte form
constexpr _OxID kMaxCandelaDefault = 0xff02001f;
// Reported when the monitor gives a status that is neither success nor failure.
constexpr OxCtrlStatus kStatusUnknown = 0x80000009u;

}  // namespace

signed char QORAMonitorInterface::SupportedCandela() { return Supported(kCandela); }
signed char QORAMonitorInterface::SupportedCandelaState() { return Supported(kCandelaState); }
signed char QORAMonitorInterface::SupportedCandelaParam() { return Supported(kCandelaParam); }
signed char QORAMonitorInterface::SupportedMaxCandela() { return Supported(kMaxCandela); }

// Reads the 4-byte form: the target in the first word, its status in the second.
// GetCandelaValueAndStatus picks this path when the block has that size.
OxError QORAMonitorInterface::GetCandela(double* value, OxCtrlStatus* status) {
    unsigned char block[4] = {};
    const OxError rc = GetData(kCandela, block, sizeof block);
    if (!done(rc)) return rc;
    if (value != nullptr) *value = lebytes_to_uint16(block);
    if (status != nullptr) {
        switch (lebytes_to_uint16(block + 2)) {
        case 0: *status = oxc::kOk; break;
        case 1: *status = oxc::kFailed; break;
        case 0xFFFF: *status = kStatusUnknown; break;
        default: break;  // a word the library does not know leaves the status as it was
        }
    }
    return rc;
}

// Serves both block forms. In the 8-byte form the second half holds the range, so the status comes
// from an item of its own.
OxError QORAMonitorInterface::GetCandelaValueAndStatus(double* value, OxCtrlStatus* status) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kCandela, &size, 4);
    if (!done(rc)) return rc;
    if (size == 4) return GetCandela(value, status);
    // Sizes other than 4 and 8 have no known layout and are refused rather than guessed at.
    if (size != 8) return oxc::kNotSupported;
    if (value != nullptr) {
        unsigned char block[8] = {};
        rc = GetData(kCandela, block, sizeof block);
        if (done(rc)) *value = lebytes_to_uint16(block);
    }
    // On a monitor without the status item the caller's status stays untouched and the result so
    // far is returned.
    if (status == nullptr || !SupportedCandelaState()) return rc;
    long state = 0;
    const OxError read = GetValue(kCandelaState, &state);
    if (!done(read)) return read;
    *status = state == 0 ? oxc::kOk : state == 1 ? oxc::kFailed : kStatusUnknown;
    return read;
}

// Rounds and checks the value before asking the monitor anything, so a refused value causes no
// transfer.
OxError QORAMonitorInterface::SetCandela(double value) {
    // The target travels as a signed 16-bit word: anything it cannot hold is refused.
    short target = 0;
    if (!oxc::roundedIn<short>(value, -32768, 32767, &target)) return oxc::kBadArgument;
    unsigned long size = 0;
    // The write must match the monitor's block size, so the size is queried; both forms begin with
    // the target word.
    const OxError rc = GetFixedSize(kCandela, &size, 4);
    if (!done(rc)) return rc;
    // Bytes after the target go out as zero: 250 in the 4-byte form is FA 00 00 00.
    std::vector<unsigned char> block(size, 0);
    write_lebytes_int16(block.data(), target);
    return SetData(kCandela, block.data(), size, 0);
}

// The block's order is minimum, maximum, step, while the parameters begin with the maximum; mind
// this when editing the offsets.
OxError QORAMonitorInterface::GetCandelaParam(double* max, double* min, double* step) {
    unsigned char block[6] = {};
    const OxError rc = GetData(kCandelaParam, block, sizeof block);
    if (done(rc)) {
        if (max) *max = lebytes_to_uint16(block + 2);
        if (min) *min = lebytes_to_uint16(block);
        if (step) *step = lebytes_to_uint16(block + 4);
    }
    return rc;
}

// Prefers the range inside the 8-byte target block and falls back to the separate parameter item
// when the size query for 8 bytes does not succeed.
OxError QORAMonitorInterface::GetRangeCandela(double* max, double* min, double* step) {
    unsigned long size = 0;
    const OxError sized = GetFixedSize(kCandela, &size, 8);
    if (done(sized)) {
        std::vector<unsigned char> block(size, 0);
        const OxError rc = GetData(kCandela, block.data(), size);
        if (done(rc)) {
            // Minimum and maximum are the third and fourth words: a block ending in 32 00 90 01
            // gives 50 to 400. This form carries no step, so 1 is reported.
            if (max) *max = lebytes_to_uint16(block.data() + 6);
            if (min) *min = lebytes_to_uint16(block.data() + 4);
            if (step) *step = 1.0;
        }
        return rc;
    }
    // With neither source available, the result of the first size query is what the caller sees.
    if (!SupportedCandelaParam()) return sized;
    double a = 0, b = 0, c = 0;
    // The arguments are maximum, minimum, step, so a, b and c hold them in that order.
    const OxError rc = GetCandelaParam(&a, &b, &c);
    if (done(rc)) {
        if (max) *max = a;
        if (min) *min = b;
        if (step) *step = c;
    }
    return rc;
}

OxError QORAMonitorInterface::GetMaxCandela(double* value) {
    long raw = 0;
    const OxError rc = GetValue(kMaxCandela, &raw);
    if (done(rc) && value != nullptr) *value = static_cast<double>(raw);
    return rc;
}

OxError QORAMonitorInterface::SetMaxCandela(double value) {
    long raw = 0;
    // The value is sent as a whole number; one that does not fit a long is refused before the
    // call.
    if (!oxc::roundedIn<long>(value, LONG_MIN, LONG_MAX, &raw)) return oxc::kBadArgument;
    return SetValue(kMaxCandela, raw, 0);
}

// Copies the value of the default item into the maximum luminance. If the default cannot be read,
// the current maximum stays as it is.
OxError QORAMonitorInterface::RollbackMaxCandela() {
    long value = 0;
    const OxError rc = GetValue(kMaxCandelaDefault, &value);
    if (!done(rc)) return rc;
    return SetValue(kMaxCandela, value, 0);
}

// ---- HDR luminance values of the menu, backlight, luminance type ----------------------------

namespace {
constexpr _OxID kCandelaOSDRangeHDR = 0xff01010b;
constexpr _OxID kBackLight = 0x22;
constexpr _OxID kLuminanceType = 0xff010109;
}  // namespace

signed char QORAMonitorInterface::SupportedCandelaOSDRangeHDR() { return Supported(kCandelaOSDRangeHDR); }

OxError QORAMonitorInterface::GetCandelaOSDRangeHDRCount(unsigned int* count) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kCandelaOSDRangeHDR, &size, 2);
    // Each value takes two bytes, so a 12-byte block holds 6. The result tells how large an array
    // GetCandelaOSDRangeHDR can fill.
    if (done(rc) && count != nullptr) *count = static_cast<unsigned int>(size / 2);
    return rc;
}

// Unlike most getters here, this one treats a null array or a zero count as a bad argument.
OxError QORAMonitorInterface::GetCandelaOSDRangeHDR(double* values, unsigned int count) {
    if (values == nullptr || count == 0) return oxc::kBadArgument;
    unsigned long size = 0;
    const OxError sized = GetFixedSize(kCandelaOSDRangeHDR, &size, 2);
    if (!done(sized)) return sized;
    std::vector<unsigned char> block(size, 0);
    const OxError rc = GetData(kCandelaOSDRangeHDR, block.data(), size);
    if (done(rc)) {
        // Stops at the shorter of the array and the block: with count 5 and a 6-byte block, three
        // values are written and the last two keep their contents.
        for (size_t i = 0; i < count && i < size / 2; ++i) values[i] = lebytes_to_uint16(block.data() + 2 * i);
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedBackLight() { return Supported(kBackLight); }

OxError QORAMonitorInterface::GetBackLightState(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kBackLight, &value);
    // Passes on the low byte as it is, so the result is not reduced to 0 or 1.
    if (done(rc) && on != nullptr) *on = static_cast<signed char>(value & 0xFF);
    return rc;
}

OxError QORAMonitorInterface::SetBackLightState(signed char on) {
    return SetValue(kBackLight, on, 0);
}

signed char QORAMonitorInterface::SupportedLuminanceType() { return Supported(kLuminanceType); }

OxError QORAMonitorInterface::GetLuminanceType(OxCtrlLuminanceType* type) {
    return GetValueAs(kLuminanceType, type);
}

// ---- Factory panel luminance, luminance warning, instant backlight booster ----------------

namespace {
constexpr _OxID kFactoryPanelLuminance = 0xff020055;
constexpr _OxID kLuminanceWarning = 0xff010113;
constexpr _OxID kBooster = 0xff010121;
constexpr double kLevelScale = 100000.0;
constexpr uint32_t kLargestLevel = 0xFFFFFFFFu;
}  // namespace

signed char QORAMonitorInterface::SupportedFactoryPanelLuminance() { return Supported(kFactoryPanelLuminance); }

// Words 1, 2, 3 are the first three values, word 0 the fourth; all in tenths.
OxError QORAMonitorInterface::GetFactoryPanelLuminance(OxCtrlFactoryPanelLuminance* out) {
    unsigned char block[8] = {};
    const OxError rc = GetData(kFactoryPanelLuminance, block, sizeof block);
    if (done(rc) && out != nullptr) {
        // The loop starts at the second word, byte 2, because the first word belongs to the last
        // value.
        for (int i = 0; i < 3; ++i) out->value[i] = lebytes_to_uint16(block + 2 * (i + 1)) / 10.0;
        out->value[3] = lebytes_to_uint16(block) / 10.0;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedLuminanceWarning() { return Supported(kLuminanceWarning); }
OxError QORAMonitorInterface::GetLuminanceWarning(OxCtrlLuminanceWarningSetting* setting) {
    return GetValueAs(kLuminanceWarning, setting);
}
OxError QORAMonitorInterface::SetLuminanceWarning(OxCtrlLuminanceWarningSetting setting) {
    return SetValue(kLuminanceWarning, setting, 0);
}

signed char QORAMonitorInterface::SupportedInstantBacklightBooster() { return Supported(kBooster); }

namespace {

// Reads the booster block at the size the monitor reports. The minimum is the number of bytes the
// caller is going to index: 16 for the settings, 24 when the usage counters behind them are
// needed.
OxError readBooster(QORAMonitorInterface& o, unsigned long minimum, std::vector<unsigned char>* block) {
    unsigned long size = 0;
    const OxError rc = o.GetFixedSize(kBooster, &size, minimum);
    if (!done(rc)) return rc;
    block->assign(size, 0);
    return o.GetData(kBooster, block->data(), size);
}

}  // namespace

// Fills the mode and just the fields that mode uses; the others keep what the caller had in them.
// For modes other than 1 and 2 only the mode is set.
OxError QORAMonitorInterface::GetInstantBacklightBooster(OxCtrlInstantBacklightBooster* out) {
    std::vector<unsigned char> block;
    const OxError rc = readBooster(*this, 16, &block);
    if (!done(rc) || out == nullptr) return rc;
    const unsigned char* b = block.data();
    out->mode = lebytes_to_uint16(b);
    if (out->mode == 1) {
        const uint32_t first = lebytes_to_uint32(b + 2);
        // The largest count is a marker rather than a measured level and is reported as 1000000.
        // Other counts are scaled: 25000000 gives 250.
        out->first.level = first == kLargestLevel ? 1000000.0 : first / kLevelScale;
        out->secondLevel = lebytes_to_uint32(b + 6) / kLevelScale;
        // Colour temperature and gamma are stored in the monitor's own coding and converted to
        // indexes; the setter applies the opposite conversions.
        out->colorTemperature = ConvertFormatSelfQCDataToColorTempIndex(lebytes_to_uint16(b + 10));
        out->gamma = ConvertFormatSelfQCDataToGammaIndex(b[12]);
        out->further = b[13];
    } else if (out->mode == 2) {
        // Mode 2 has its parameter at byte 14, behind the mode 1 fields, so the two sets do not
        // overlap in the block.
        out->first.parameter = lebytes_to_uint16(b + 14);
    }
    return rc;
}

// Read, change the fields of the mode, write the whole block back (usage counters as read).
OxError QORAMonitorInterface::SetInstantBacklightBooster(OxCtrlInstantBacklightBooster in) {
    // The levels travel as 32-bit counts of 1/100000; a first level past the largest count is
    // the largest level, anything else the field cannot hold is refused.
    uint32_t first = kLargestLevel, second = 0;
    // The levels matter in mode 1 alone, so other modes are not refused because of them.
    if (in.mode == 1) {
        // Written as a negated comparison so that NaN is refused along with negative levels. The
        // limit 42949.67294 is one step below the largest count: above it the rounding is skipped
        // and first keeps kLargestLevel. The 1000000 from the getter therefore returns to the same
        // marker. The second level has no such marker and is refused when it does not fit.
        if (!(in.first.level >= 0.0) ||
            (in.first.level <= 42949.67294 &&
             !oxc::roundedIn<uint32_t>(in.first.level * kLevelScale, 0u, UINT32_MAX, &first)) ||
            !oxc::roundedIn<uint32_t>(in.secondLevel * kLevelScale, 0u, UINT32_MAX, &second)) {
            return oxc::kBadArgument;
        }
    }
    std::vector<unsigned char> block;
    // Reading first keeps the bytes this call does not set, among them the fields of the other
    // mode.
    const OxError rc = readBooster(*this, 16, &block);
    if (!done(rc)) return rc;
    unsigned char* b = block.data();
    write_lebytes_uint16(b, static_cast<unsigned short>(in.mode & 0xFFFF));
    if (in.mode == 1) {
        // A level of 250 is stored as 25000000 in four bytes, at the same offsets the getter
        // reads.
        write_lebytes_uint32(b + 2, first);
        write_lebytes_uint32(b + 6, second);
        write_lebytes_uint16(b + 10, static_cast<unsigned short>(ConvertFormatColorTempIndexToSelfQCData(in.colorTemperature)));
        b[12] = ConvertFormatGammaIndexToSelfQCData(in.gamma);
        b[13] = static_cast<unsigned char>(in.further & 0xFF);
    } else if (in.mode == 2) {
        write_lebytes_uint16(b + 14, static_cast<unsigned short>(in.first.parameter & 0xFFFF));
    }
    // The write uses the size that was read, so a longer block goes back complete.
    return SetData(kBooster, b, block.size(), 0);
}

// The counters lie behind the settings, at bytes 16 to 23: one 32-bit word and two 16-bit words.
// Asking for 24 bytes keeps these reads inside the block; a monitor with a 16-byte block can still
// offer the settings.
OxError QORAMonitorInterface::GetInstantBacklightBoosterUsageTime(OxCtrlInstantBacklightBoosterUsageTime* out) {
    std::vector<unsigned char> block;
    const OxError rc = readBooster(*this, 24, &block);
    if (done(rc) && out != nullptr) {
        out->first = lebytes_to_uint32(block.data() + 16);
        out->second = lebytes_to_uint16(block.data() + 20);
        out->third = lebytes_to_uint16(block.data() + 22);
    }
    return rc;
}
