// What the monitor draws on its own screen: colour patches (two generations and fixed
// patterns), the IFS calibration window, the safe-area marker, the centre cross marker, the
// Dshot marker with its colour read back, the quick check and the pixel inspection.
#include <chrono>
#include <cmath>
#include <vector>

#include "core/Timing.h"
#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace std::chrono_literals;

namespace {

constexpr _OxID kPatch = 0x77;                 // first generation, 16 bytes, 8-bit levels
constexpr _OxID kPatch2 = 0xff010110;          // second generation, 15 bytes
constexpr _OxID kPatchSettle = 0xff020049;
constexpr _OxID kIFSWindow = 0xff0100a6;
constexpr _OxID kSafeArea = 0xff0100ce;
constexpr _OxID kCentreCross = 0x3B;           // 127 shown, 0 hidden
constexpr _OxID kDshot = 0xff01011b;
constexpr _OxID kQuickCheck = 0xff01011d;
constexpr _OxID kPixelInspection = 0xff01012e;
// The status word read by ExecutePixelInspection lies in bytes 22 and 23, so a shorter block could
// not hold it.
constexpr unsigned long kPixelInspectionMinimum = 24;
constexpr unsigned int kInspectionBusy = 0xFFFE;
constexpr auto kInspectionLimit = 15000ms;
constexpr OxError kTimedOut = 0x80000013u;

// Yields 1 to 4: 1 for neither flag, 2 for second only, 3 for first only, 4 for both. Zero is
// never produced, because a zero in byte 0 stands for no patch.
unsigned char patchKind(bool first, bool second) {
    return static_cast<unsigned char>((first ? 3 : 1) + (second ? 1 : 0));
}

// A patch level (0 to 1) times the depth's maximum, rounded; false when it is not a number or
// the field (8 or 16 bits) cannot hold it.
bool level(double value, unsigned int maximum, unsigned int field, unsigned int* out) {
    // The field, not the maximum, is the upper limit. A level of 0.25 in 8 bits is 63.75 and
    // becomes 64; 2.0 gives 510 and is refused there, whereas at 10 bits it gives 2046, which 16
    // bits can hold.
    return oxc::roundedIn<unsigned int>(value * maximum, 0u, field, out);
}

// The three levels of a patch into 16-bit words at b[1], b[3] and b[5].
bool putLevels(unsigned char* b, double red, double green, double blue, unsigned int maximum) {
    unsigned int r = 0, g = 0, bl = 0;
    // All three levels are checked before the first byte is written, so a refused colour leaves
    // the block as it was. The block needs at least seven bytes.
    if (!level(red, maximum, 0xFFFF, &r) || !level(green, maximum, 0xFFFF, &g) ||
        !level(blue, maximum, 0xFFFF, &bl)) {
        return false;
    }
    write_lebytes_uint16(&b[1], static_cast<unsigned short>(r));
    write_lebytes_uint16(&b[3], static_cast<unsigned short>(g));
    write_lebytes_uint16(&b[5], static_cast<unsigned short>(bl));
    return true;
}

// Stores the words one after another, low byte first, from the start of the block. Nothing checks
// the length, so the caller must provide two bytes per word: six words fill the 12-byte Dshot
// block, four words take the first 8 bytes of a pixel inspection block.
void putWords(std::vector<unsigned char>& block, std::initializer_list<unsigned int> words) {
    size_t at = 0;
    for (unsigned int w : words) {
        write_lebytes_uint16(&block[at], static_cast<unsigned short>(w));
        at += 2;
    }
}

}  // namespace

// Zero marks a depth that has no scale here; ShowColorPatch and ShowColorPatchFixed turn it into
// kFailed before building a block.
unsigned int GetColorPatchMaxValue(unsigned int depth) {
    switch (depth) {
        case 8: return 255;
        case 10: return 1023;
        case 12: return 4095;
        default: return 0;
    }
}

signed char QORAMonitorInterface::SupportedColorPatchGeneration() { return Supported(kPatch); }
// True for either generation, because ShowColorPatch can serve both. The fixed patterns below need
// the second one.
signed char QORAMonitorInterface::SupportedColorPatch() {
    return Supported(kPatch2) ? 1 : Supported(kPatch);
}
signed char QORAMonitorInterface::SupportedColorPatchFixed() { return Supported(kPatch2); }

// First generation only. The block holds the kind in byte 0, three 8-bit levels in bytes 1 to 3
// and the rectangle as four words in bytes 4 to 11; the rest stays zero. With on at 0, or without
// data, the block is all zeros, which is how HideColorPatch removes a patch.
OxError QORAMonitorInterface::GenerateColorPatch(signed char on, OxCtrlColorPatchGenerationData const* data,
                                                 unsigned int wait) {
    unsigned long size = 0;
    GetFixedData(kPatch, nullptr, nullptr, nullptr, &size);
    // The block sent below has 16 bytes, so the item must take that many. The query's code is not
    // examined: size stays 0 if it is not filled in, and that ends here too.
    if (size <= 15) {
        return oxc::kNotSupported;
    }
    unsigned char block[16] = {};
    if (on && data != nullptr) {
        block[0] = patchKind(data->first != 0, data->second == 1);
        unsigned int r = 0, g = 0, b = 0;
        if (!level(data->level.R, 255, 255, &r) || !level(data->level.G, 255, 255, &g) ||
            !level(data->level.B, 255, 255, &b)) {
            return oxc::kBadArgument;
        }
        block[1] = static_cast<unsigned char>(r);
        block[2] = static_cast<unsigned char>(g);
        block[3] = static_cast<unsigned char>(b);
        write_lebytes_uint16(&block[4], data->rect.left);
        write_lebytes_uint16(&block[6], data->rect.top);
        write_lebytes_uint16(&block[8], data->rect.width);
        write_lebytes_uint16(&block[10], data->rect.height);
    }
    unsigned char current[16] = {};
    // Has to come before the write, as afterwards byte 0 would describe the new patch. If this
    // read leaves the buffer alone, its zeros count as no patch shown and the wait below still
    // takes place.
    GetData(kPatch, current, sizeof current);
    const OxError rc = SetData(kPatch, block, sizeof block, 0);
    if (!done(rc)) {
        return rc;
    }
    // A patch that appears from nothing needs the monitor's settle time.
    if (on && current[0] == 0 && wait != 0) {
        // The result is not checked because the patch itself has already been accepted; rc from
        // that write is what the caller gets.
        SetValue(kPatchSettle, 1, 0);
        oxc::timing::sleepFor(std::chrono::milliseconds(wait));
    }
    return rc;
}

// Prefers the second generation and falls back to GenerateColorPatch. The depth matters only on
// the first path, as the older item has fixed 8-bit levels; the wait matters only on the second.
OxError QORAMonitorInterface::ShowColorPatch(OxCtrlColorPatch const& patch, unsigned int depth,
                                             unsigned int wait) {
    if (Supported(kPatch2)) {
        const unsigned int maximum = GetColorPatchMaxValue(depth);
        if (maximum == 0) {
            return oxc::kFailed;
        }
        unsigned char b[15] = {};
        // The 15 bytes are the kind in byte 0, three level words in bytes 1 to 6, and left, top,
        // width and height as words in bytes 7 to 14.
        b[0] = patchKind(patch.first == 1, patch.second == 1);
        if (!putLevels(b, patch.red, patch.green, patch.blue, maximum)) return oxc::kBadArgument;
        write_lebytes_uint16(&b[7], static_cast<unsigned short>(patch.left));
        write_lebytes_uint16(&b[9], static_cast<unsigned short>(patch.top));
        write_lebytes_uint16(&b[11], static_cast<unsigned short>(patch.width));
        write_lebytes_uint16(&b[13], static_cast<unsigned short>(patch.height));
        return SetData(kPatch2, b, sizeof b, 0);
    }
    OxCtrlColorPatchGenerationData data{};
    data.first = patch.first == 1 ? 1 : 0;
    data.second = patch.second;
    data.level.R = patch.red;
    data.level.G = patch.green;
    data.level.B = patch.blue;
    data.rect = {static_cast<uint16_t>(patch.left), static_cast<uint16_t>(patch.top),
                 static_cast<uint16_t>(patch.width), static_cast<uint16_t>(patch.height)};
    return GenerateColorPatch(1, &data, wait);
}

OxError QORAMonitorInterface::ShowColorPatchFixed(OxCtrlColorPatchFixed const& patch, unsigned int depth) {
    if (!Supported(kPatch2)) {
        return oxc::kNotSupported;
    }
    const unsigned int maximum = GetColorPatchMaxValue(depth);
    if (maximum == 0) {
        return oxc::kFailed;
    }
    unsigned char b[15] = {};
    // Patterns 5 to 7 share byte 0 with the kinds 1 to 4 from patchKind, so the ranges must not
    // overlap. Any other pattern is sent as 0, the value for no patch. The rectangle bytes stay
    // zero.
    b[0] = patch.pattern >= 5 && patch.pattern <= 7 ? static_cast<unsigned char>(patch.pattern) : 0;
    if (!putLevels(b, patch.red, patch.green, patch.blue, maximum)) return oxc::kBadArgument;
    return SetData(kPatch2, b, sizeof b, 0);
}

OxError QORAMonitorInterface::HideColorPatch() {
    if (Supported(kPatch2)) {
        unsigned char b[15] = {};
        return SetData(kPatch2, b, sizeof b, 0);
    }
    // The zeroed data is not read when on is 0, and a wait of 0 skips the settle step, which only
    // matters for a patch that appears.
    const OxCtrlColorPatchGenerationData none{};
    return GenerateColorPatch(0, &none, 0);
}

signed char QORAMonitorInterface::SupportedIFSCalibrationWindow() { return Supported(kIFSWindow); }

// With single set, the item carries one value in byte 1, and it is copied to all three fields so
// callers can treat both forms alike.
OxError QORAMonitorInterface::GetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow* window, bool single) {
    unsigned char b[4] = {};
    const OxError rc = GetData(kIFSWindow, b, sizeof b);
    if (done(rc) && window != nullptr) {
        window->on = b[0];
        window->first = b[1];
        window->second = single ? b[1] : b[2];
        window->third = single ? b[1] : b[3];
    }
    return rc;
}

OxError QORAMonitorInterface::SetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow const& window, bool single) {
    // Switching off a window that is already off is skipped, so no needless write reaches the
    // monitor. If the state cannot be read, the write goes ahead.
    if (window.on == 0) {
        unsigned char current[4] = {};
        if (done(GetData(kIFSWindow, current, sizeof current)) && current[0] == 0) {
            return oxc::kOk;  // already off
        }
    }
    // In single form the last two bytes are sent as 0; GetIFSCalibrationWindow with single set
    // ignores them and repeats byte 1 instead.
    unsigned char b[4] = {static_cast<unsigned char>(window.on), window.first,
                          static_cast<unsigned char>(single ? 0 : window.second),
                          static_cast<unsigned char>(single ? 0 : window.third)};
    return SetData(kIFSWindow, b, sizeof b, 0);
}

signed char QORAMonitorInterface::SupportedSafeAreaMarker() { return Supported(kSafeArea); }

OxError QORAMonitorInterface::SetSafeAreaMarker(signed char on, OXC_SAFEAREAMARKER_PARAMS* params) {
    if (on && params == nullptr) {
        return oxc::kBadArgument;
    }
    // Size and kind travel as one byte each: what a byte cannot hold is refused.
    if (params != nullptr && (params->size > 0xFF || params->kind < 0 || params->kind > 0x100)) {
        return oxc::kBadArgument;
    }
    unsigned char b[3] = {static_cast<unsigned char>(on != 0 ? 1 : 0), 0, 0};
    if (params != nullptr) {
        b[1] = static_cast<unsigned char>(params->size);
        // Kinds count from 1 for callers and from 0 on the wire: 1 is sent as 0 and 256 as 255,
        // which is why 0x100 is still accepted above. Kind 0 is also sent as 0, so
        // GetSafeAreaMarker, which adds 1, reports it as 1.
        b[2] = static_cast<unsigned char>(params->kind > 0 ? params->kind - 1 : 0);
    }
    return SetData(kSafeArea, b, sizeof b, 0);
}

OxError QORAMonitorInterface::GetSafeAreaMarker(signed char* on, OXC_SAFEAREAMARKER_PARAMS* params) {
    unsigned char b[3] = {};
    const OxError rc = GetData(kSafeArea, b, sizeof b);
    if (done(rc)) {
        if (on != nullptr) *on = b[0] == 1 ? 1 : 0;
        if (params != nullptr) {
            params->size = b[1];
            params->kind = b[2] + 1;
        }
    }
    return rc;
}

// Waits 200 ms whether or not the write succeeded; the write's own code is returned.
OxError QORAMonitorInterface::ShowCenterCrossMarker() {
    const OxError rc = SetValue(kCentreCross, 127, 0);
    oxc::timing::sleepFor(200ms);
    return rc;
}

// The marker sometimes survives a write; up to three attempts, each checked by reading back.
OxError QORAMonitorInterface::HideCenterCrossMarker() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The write's result is ignored because only the read back decides. The value starts at
        // 127, the shown state, so a read that does not fill it in cannot pass for hidden.
        SetValue(kCentreCross, 0, 0);
        long value = 127;
        if (done(GetValue(kCentreCross, &value)) && value == 0) {
            return oxc::kOk;
        }
        oxc::timing::sleepFor(100ms);
    }
    return oxc::kFailed;
}

signed char QORAMonitorInterface::SupportedDshot() { return Supported(kDshot); }

OxError QORAMonitorInterface::SetDshotMarker(unsigned short x, unsigned short y, signed char on) {
    std::vector<unsigned char> b(12, 0);
    // The words are the on flag, x, y and three zeros. The zeros take bytes 6 to 11, the place
    // from which GetDshotRGBAsXBitValue reads the measured colour.
    putWords(b, {on != 0 ? 1u : 0u, x, y, 0, 0, 0});
    return SetData(kDshot, b.data(), b.size(), 0);
}

// Words on a 10-bit scale; a depth of 0 has no scale and is refused.
OxError QORAMonitorInterface::GetDshotRGBAsXBitValue(OxCtrlBitDepth depth, RGBColour* rgb) {
    // The upper limit also protects the shift by 10 - depth below, which must not be negative.
    if (depth <= 0 || depth > 10 || rgb == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char b[12] = {};
    const OxError rc = GetData(kDshot, b, sizeof b);
    if (done(rc)) {
        // The scale is the top level of the depth moved up to 10 bits, so that level reads as
        // exactly 1.0. For depth 8 it is 255 * 4 = 1020, and a word of 510 gives 0.5; for depth 10
        // it is 1023.
        const double scale = ((1u << depth) - 1.0) * (1u << (10 - depth));
        rgb->R = lebytes_to_uint16(&b[6]) / scale;
        rgb->G = lebytes_to_uint16(&b[8]) / scale;
        rgb->B = lebytes_to_uint16(&b[10]) / scale;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedQuickCheck() { return Supported(kQuickCheck); }
OxError QORAMonitorInterface::GetQuickCheck(unsigned int* value) {
    if (value == nullptr) {
        return oxc::kBadArgument;
    }
    return GetValueAs(kQuickCheck, value);
}
OxError QORAMonitorInterface::SetQuickCheck(unsigned int value) {
    return SetValue(kQuickCheck, static_cast<long>(value), 0);
}

signed char QORAMonitorInterface::SupportedPixelInspection() { return Supported(kPixelInspection); }

// The first word separates a marker (0) from a run (1), the second shows or hides the marker, and
// x and y follow. The block is as long as the monitor says, with the words after these left at
// zero.
OxError QORAMonitorInterface::ShowPixelInspectionMarker(unsigned int x, unsigned int y) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kPixelInspection, &size, kPixelInspectionMinimum);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> b(size, 0);
    putWords(b, {0, 1, x, y});
    return SetData(kPixelInspection, b.data(), size, 0);
}

OxError QORAMonitorInterface::HidePixelInspectionMarker() {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kPixelInspection, &size, kPixelInspectionMinimum);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> b(size, 0);
    // Two leading zeros mean neither a run nor a marker; the position is sent as 1, 1.
    putWords(b, {0, 0, 1, 1});
    return SetData(kPixelInspection, b.data(), size, 0);
}

// Starts the run, then polls every 100 ms: busy (0xFFFE) for at most 15 s.
OxError QORAMonitorInterface::ExecutePixelInspection(unsigned int x, unsigned int y, signed char option,
                                                     OxCtrlPixelInspectionResult* result) {
    if (result == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    const OxError sized = GetFixedSize(kPixelInspection, &size, kPixelInspectionMinimum);
    if (!done(sized)) {
        return sized;
    }
    std::vector<unsigned char> b(size, 0);
    // Here the first word is 1, which starts the run, and the second carries the option instead of
    // the marker switch.
    putWords(b, {1, option != 0 ? 1u : 0u, x, y});
    OxError rc = SetData(kPixelInspection, b.data(), size, 0);
    if (!done(rc)) {
        return rc;
    }
    const auto start = oxc::timing::now();
    for (;;) {
        // Sleeping before the first read gives the monitor 100 ms to take up the run before its
        // status is looked at.
        oxc::timing::sleepFor(100ms);
        // The buffer is reused for every poll, so it is cleared to keep words of the previous
        // answer out of this one.
        std::fill(b.begin(), b.end(), 0);
        rc = GetData(kPixelInspection, b.data(), size);
        if (!done(rc)) {
            return rc;
        }
        const unsigned int status = lebytes_to_uint16(&b[22]);
        // Zero means finished. The nine results are words in bytes 4 to 21, the last one at 4 + 2
        // * 8 = 20, directly before the status. The result is filled only here, so every error
        // return leaves it untouched.
        if (status == 0) {
            for (int k = 0; k < 9; ++k) {
                result->values[k] = lebytes_to_uint16(&b[4 + 2 * k]);
            }
            return sized;
        }
        if (status != kInspectionBusy) {
            return oxc::kFailed;
        }
        // Checked after a busy answer, so a run that finishes on the last poll still counts. The
        // clock starts once the run has been sent, and the total can exceed 15 s by about one
        // sleep and read.
        if (oxc::timing::now() - start > kInspectionLimit) {
            return kTimedOut;
        }
    }
}
