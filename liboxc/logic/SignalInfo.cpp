// What the monitor receives: signal information per port, the colour description of the signal
// shown (info-frame record of at least 108 bytes), native and signal resolutions, the screen
// areas the signal occupies, and the automatic adjustment of an analogue signal.
#include <algorithm>
#include <chrono>
#include <vector>

#include "core/QORAMonitorProfile.h"
#include "core/Timing.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/InfoFrame.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace oxc::InfoFrame;

namespace {

// Reads what the monitor knows about its input signal and, for analogue input, starts and watches
// the automatic adjustment. Most readers here follow one path: ask the item for its size, allocate
// a zeroed block, read it, then unpack records at fixed offsets. Sizes come from the monitor, so
// indexes and counts are checked against them before a record is touched. The adjustment uses a
// single item for both command and state: writing starts it, reading tells how far it is.
constexpr _OxID kAutoAdjust = 0x03;
constexpr _OxID kClock = 0x3C;
constexpr _OxID kClockPhase = 0x3D;
constexpr _OxID kHPosition = 0x8D;
constexpr _OxID kVPosition = 0x8E;
constexpr _OxID kNativeWidthOld = 0x3E;
constexpr _OxID kNativeHeightOld = 0x3F;
constexpr _OxID kResolutionH = 0xFF0000CA;
constexpr _OxID kResolutionV = 0xFF0000CB;
constexpr _OxID kSignalInformation = 0xFF010060;
constexpr _OxID kTargetSelection = 0xFF010100;
constexpr _OxID kInfoFrame = 0xFF01010A;
constexpr _OxID kDisplayArea = 0xFF010134;

constexpr size_t kSignalRecord = 8;
// The mastering part is the last one parsed and ends at 79 + 29 = 108, so a block of this size
// covers every offset that GetSignalInfoFrame uses.
constexpr unsigned long kInfoFrameMinSize = 108;
constexpr size_t kAVIOffset = 34;
constexpr size_t kAVILength = 17;
constexpr size_t kMasteringOffset = 79;
constexpr size_t kMasteringLength = 29;

constexpr OxError kAdjustTimedOut = 0x80000013u;
// 20 polls of 500 ms give the adjustment about 10 seconds, plus the time the reads take.
constexpr int kAdjustPolls = 20;
constexpr std::chrono::milliseconds kAdjustPoll{500};
// A state that is only read: SetAutoAdjust never writes 6, and GetAutoAdjust reports it as kind 0.
constexpr long kAdjustFinished = 6;

}  // namespace

signed char QORAMonitorInterface::SupportedSignalInformation() {
    return Supported(kSignalInformation);
}

// The item holds 8-byte records. Whether they are picked by port depends on the monitor: without
// kTargetSelection the port is an index into the block, with it the first record is used and the
// port is not looked at.
OxError QORAMonitorInterface::GetSignalInformation(unsigned int port, OxCtrlSignalInformation* info) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kSignalInformation, &size, kSignalRecord);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kSignalInformation, block.data(), size);
    if (!done(rc)) return rc;
    size_t at = 0;
    if (!Supported(kTargetSelection)) {
        // A block of 32 bytes has records 0 to 3; port 2 starts at byte 16. A trailing part
        // shorter than a record is not counted.
        if (port >= size / kSignalRecord) return oxc::kBadArgument;
        at = kSignalRecord * port;
    }
    if (info != nullptr) {
        const unsigned char* r = &block[at];
        // Byte 0 packs six more flags around a two-bit kind: 0x09 gives flag1 = 1, flag2 = 0 and
        // kind = 2, with the rest 0.
        info->flag1 = r[0] & 1u;
        info->flag2 = (r[0] >> 1) & 1u;
        info->kind = (r[0] >> 2) & 3u;
        info->flag4 = (r[0] >> 4) & 1u;
        info->flag5 = (r[0] >> 5) & 1u;
        info->flag6 = (r[0] >> 6) & 1u;
        info->flag7 = (r[0] >> 7) & 1u;
        info->flag8 = r[1] & 1u;
        // Rates come in hundredths, so a raw 5994 becomes 59.94. Bytes 2 and 3 of the record are
        // not used.
        info->rate1 = lebytes_to_uint16(r + 4) * 0.01;
        info->rate2 = lebytes_to_uint16(r + 6) * 0.01;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedSignalInfoFrame() {
    return Supported(kInfoFrame);
}

// Builds the colour description from several packets in one block: first the part that belongs to
// the kind of port, then the AVI and mastering frames, which are parsed for every port.
OxError QORAMonitorInterface::GetSignalInfoFrame(OxCtrlSignalInfoFrame* frame, bool secondForm) {
    unsigned long size = 0;
    // The result code is not needed: size starts at 0, so an item that reports no size ends as
    // kNotSupported on the next line.
    GetFixedData(kInfoFrame, nullptr, nullptr, nullptr, &size);
    if (size < kInfoFrameMinSize) return oxc::kNotSupported;
    std::vector<unsigned char> block(size, 0);
    const OxError rc = GetData(kInfoFrame, block.data(), size);
    if (!done(rc) || frame == nullptr) return rc;
    // Filled locally and copied at the end, so the caller's frame changes only after a good read.
    OxCtrlSignalInfoFrame f{};
    f.port = ConvertPortValueToOxcIP(lebytes_to_uint16(&block[0]), false);
    // -1 means "not told"; the parsers below overwrite the fields they can determine.
    f.inputRange = f.bitDepth = f.colorFormat = f.colorimetry = f.transferFunction = -1;
    // The port decides which packet is valid. A port outside 30, 31, 40 and 41 skips this step and
    // keeps the -1 values for the frames that follow.
    if (f.port == 30 || f.port == 31) {
        // This bit says that the colour description is in the VSC packet, so bytes 4 and 5 are
        // used in place of the main stream attributes in 2 and 3.
        if (block[3] & 0x40) {
            ParseVSCSDPPacket(block[4], block[5], &f);
        } else {
            ParseMainStramAttribute(block[2], block[3], &f, secondForm);
        }
    } else if (f.port == 40 || f.port == 41) {
        ParseGeneralControlPacket(block[18], &f);
    }
    ParseAVIInfoFrame(&block[kAVIOffset], kAVILength, &f, secondForm);
    ParseDynamicRangeAndMasteringInfoFrame(&block[kMasteringOffset], kMasteringLength, &f);
    *frame = f;
    return rc;
}

// The native size is taken as the maximum of the resolution items, not as their current value,
// which would describe the signal. Monitors without them are asked through the older pair. If
// neither pair is there, the result is kFailed and the outputs stay untouched.
OxError QORAMonitorInterface::GetNativeResolution(unsigned int* width, unsigned int* height) {
    long max = 0;
    signed char supported = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    OxError rc = GetFixedData(kResolutionH, &max, nullptr, &supported, nullptr);
    if (!oxc::negative(rc) && supported) {
        w = static_cast<unsigned int>(max);
        long vmax = 0;
        GetFixedData(kResolutionV, &vmax, nullptr, nullptr, nullptr);
        h = static_cast<unsigned int>(vmax);
    } else {
        // Cleared again so that nothing left by the first query can pass for an answer to the
        // second.
        supported = 0;
        max = 0;
        rc = GetFixedData(kNativeWidthOld, &max, nullptr, &supported, nullptr);
        if (oxc::negative(rc) || !supported) return oxc::kFailed;
        w = static_cast<unsigned int>(max);
        long vmax = 0;
        GetFixedData(kNativeHeightOld, &vmax, nullptr, nullptr, nullptr);
        h = static_cast<unsigned int>(vmax);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

signed char QORAMonitorInterface::SupportedSignalResolution() {
    return Supported(kResolutionH) && Supported(kResolutionV) ? 1 : 0;
}

// The item is a list of 16-bit words, one per index. The index is checked against the reported
// size before the read, so a bad one costs no data transfer: 8 bytes allow 0 to 3.
OxError QORAMonitorInterface::GetSignalResolutionElement(_OxID item, unsigned int index,
                                                         unsigned int* value) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(item, &size, 2);
    if (!done(rc)) return rc;
    if (index >= size / 2) return oxc::kBadArgument;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(item, block.data(), size);
    if (done(rc) && value != nullptr) *value = lebytes_to_uint16(&block[2 * index]);
    return rc;
}

// Two separate reads: if the height fails, *width has already been written, so use both only after
// a good result.
OxError QORAMonitorInterface::GetSignalResolution(unsigned int index, unsigned int* width,
                                                  unsigned int* height) {
    const OxError rc = GetSignalResolutionElement(kResolutionH, index, width);
    if (!done(rc)) return rc;
    return GetSignalResolutionElement(kResolutionV, index, height);
}

signed char QORAMonitorInterface::SupportedInputSignalDisplayArea() {
    return Supported(kDisplayArea);
}

// Copies as many rectangles as both sides have room for. The number copied is not returned, and
// entries beyond it keep their old contents, so clear the array beforehand.
OxError QORAMonitorInterface::GetInputSignalDisplayArea(OxCtrlColorPatchRect* rects,
                                                        unsigned int count) {
    if (rects == nullptr || count == 0) return oxc::kBadArgument;
    unsigned long size = 0;
    OxError rc = GetFixedSize(kDisplayArea, &size, 8);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kDisplayArea, block.data(), size);
    if (!done(rc)) return rc;
    // With 24 bytes from the monitor and room for 2, two are copied; with room for 5, three.
    const size_t n = std::min<size_t>(size / 8, count);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* r = &block[8 * i];
        rects[i] = {lebytes_to_uint16(r), lebytes_to_uint16(r + 2), lebytes_to_uint16(r + 4),
                    lebytes_to_uint16(r + 6)};
    }
    return rc;
}

// Starts an adjustment; with `wait` it polls the state every half second until the monitor
// reports it finished, and gives up after 20 polls.
OxError QORAMonitorInterface::SetAutoAdjust(OxCtrlAutoAdjustKind kind, signed char wait) {
    long raw = 0;
    // Kinds and raw values are not in the same order, so kind 2 is sent as 4. Kind 0, which
    // GetAutoAdjust can return, cannot be started.
    switch (kind) {
    case 1: raw = 0; break;
    case 2: raw = 4; break;
    case 3: raw = 5; break;
    case 4: raw = 7; break;
    default: return oxc::kNotSupported;
    }
    const OxError rc = SetValue(kAutoAdjust, raw, 0);
    if (!done(rc) || wait == 0) return rc;
    for (int poll = 0; poll < kAdjustPolls; ++poll) {
        // Waiting comes before the first read, which gives the monitor half a second to leave an
        // earlier finished state.
        oxc::timing::sleepFor(kAdjustPoll);
        // Starts at 0 in each round, so a poll that delivers no value counts as "not finished" and
        // the loop goes on.
        long state = 0;
        GetValue(kAutoAdjust, &state);
        if (state == kAdjustFinished) return 0;
    }
    return kAdjustTimedOut;
}

// The reverse of the table in SetAutoAdjust, with the finished state 6 added as kind 0. The
// mapping runs whatever the read returned, so look at the result code before using *kind.
OxError QORAMonitorInterface::GetAutoAdjust(OxCtrlAutoAdjustKind* kind) {
    long raw = 0;
    const OxError rc = GetValue(kAutoAdjust, &raw);
    if (kind == nullptr) return rc;
    switch (raw) {
    case 0: *kind = 1; return rc;
    case 4: *kind = 2; return rc;
    case 5: *kind = 3; return rc;
    case 6: *kind = 0; return rc;
    case 7: *kind = 4; return rc;
    // A state outside the table leaves *kind alone and gives a warning.
    default: return oxc::kWarning;
    }
}

// This and the methods below only supply the item code to the overloads that take one.
OxError QORAMonitorInterface::GetFixedDataClock(signed char* supported, unsigned long* max,
                                                unsigned long* min) {
    return GetFixedDataClock(kClock, supported, max, min);
}
OxError QORAMonitorInterface::GetClock(unsigned long* value) {
    return GetClock(kClock, value);
}
OxError QORAMonitorInterface::GetFixedDataClockPhase(signed char* supported, unsigned long* max,
                                                     unsigned long* min) {
    return GetFixedDataClockPhase(kClockPhase, supported, max, min);
}
OxError QORAMonitorInterface::GetClockPhase(unsigned long* value) {
    return GetClockPhase(kClockPhase, value);
}
OxError QORAMonitorInterface::GetHPosition(unsigned long* value) {
    return GetHPosition(kHPosition, value);
}
OxError QORAMonitorInterface::GetVPosition(unsigned long* value) {
    return GetVPosition(kVPosition, value);
}
