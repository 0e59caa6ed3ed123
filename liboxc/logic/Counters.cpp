// Usage counters, power timers and the identification texts kept in the monitor: backlight
// lighting time and dimmer outputs, the backlight replacement record, the second power-off and
// power-save timers, the power-emergency state, the asset tag and the unique device identifier.
#include <algorithm>
#include <cstring>

#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kBackLightLightingTime = 0x7A;
constexpr _OxID kDimmerOut = 0x5C;
constexpr _OxID kAccumulatedDimmerOut = 0xff010126;
constexpr _OxID kGreenGlanceDimmerOut = 0xff01012d;
constexpr _OxID kBacklightReplace = 0xff02003f;     // 19 bytes, 32-bit counters
constexpr _OxID kBacklightReplaceOld = 0xff02002e;  // 13 bytes, 16-bit counters
constexpr _OxID k2ndPowerOffTime = 0xff01006d;
constexpr _OxID kPowerSaveTime = 0xff01006e;
constexpr _OxID kPowerEmergency = 0xff0000c5;
constexpr _OxID kAssetTag = 0x12;                   // enabled byte, then 16 characters
constexpr _OxID kUDI = 0xff0000e5;
constexpr unsigned long kAssetTagSize = 17;
constexpr unsigned long kUDISize = 64;
constexpr uint32_t kTimerFirstMax = 0xFFFFFF;
constexpr uint32_t kTimerSecondMax = 59;

// Hours fill bytes 0 to 3, low byte first, and minutes byte 4, so 100 hours 30 minutes arrive as
// 64 00 00 00 1E. With a null `out` the item is still read and the result code returned.
template <typename Timer>
OxError getTimer(QORAMonitorInterface& o, _OxID item, Timer* out) {
    unsigned char block[5] = {};
    const OxError rc = o.GetData(item, block, sizeof block);
    if (done(rc) && out != nullptr) {
        out->hours = lebytes_to_uint32(block);
        out->minutes = block[4];
    }
    return rc;
}

template <typename Timer>
OxError setTimer(QORAMonitorInterface& o, _OxID item, Timer const& value) {
    // Out-of-range values are refused before anything is sent. The limit of 59 also means that the
    // cast of the minutes to one byte below loses nothing.
    if (value.hours > kTimerFirstMax || value.minutes > kTimerSecondMax) {
        return oxc::kBadArgument;
    }
    unsigned char block[5] = {};
    write_lebytes_uint32(block, value.hours);
    block[4] = static_cast<unsigned char>(value.minutes);
    return o.SetData(item, block, sizeof block, 0);
}

// A NUL-padded text of `size` bytes at `text` copied into the caller's buffer of `length`
// bytes: zeroed first, then at most length - 1 characters, so the result is always terminated.
void copyText(char* out, unsigned int length, const unsigned char* text, unsigned long size) {
    std::memset(out, 0, length);
    // `length` must be at least 1: with 0 the subtraction would wrap to a huge value and the copy
    // would run past the buffer. Both callers turn a zero length away first.
    std::memcpy(out, text, std::min<unsigned long>(length - 1, size));
}

}  // namespace

// Sizes the block from the monitor's own answer and then reads the item into it. Callers index the
// block up to the `minimum` they pass without checking again, so that figure must cover the last
// byte they touch. `block` must not be null.
OxError QORAMonitorInterface::GetSizedData(_OxID item, unsigned long minimum,
                                           std::vector<unsigned char>* block) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(item, &size, minimum);
    if (!done(rc)) {
        return rc;
    }
    block->assign(size, 0);
    return GetData(item, block->data(), size);
}

signed char QORAMonitorInterface::SupportedBackLightLightingTime() {
    return Supported(kBackLightLightingTime);
}

OxError QORAMonitorInterface::GetBackLightLightingTime(unsigned int* value) {
    return GetValueAs(kBackLightLightingTime, value);
}

signed char QORAMonitorInterface::SupportedDimmerOut() {
    return Supported(kDimmerOut);
}

OxError QORAMonitorInterface::GetDimmerOut(unsigned short* value) {
    return GetValueAs(kDimmerOut, value);
}

signed char QORAMonitorInterface::SupportedAccumulatedDimmerOut() {
    return Supported(kAccumulatedDimmerOut);
}

OxError QORAMonitorInterface::GetAccumulatedDimmerOut(unsigned int* value) {
    if (value == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    // Four bytes are the least that the 32-bit read below needs; a longer item is read whole, but
    // just its first four bytes count.
    const OxError rc = GetSizedData(kAccumulatedDimmerOut, 4, &block);
    if (done(rc)) {
        *value = lebytes_to_uint32(block.data());
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedGreenGlanceDimmerOut() {
    return Supported(kGreenGlanceDimmerOut);
}

OxError QORAMonitorInterface::GetGreenGlanceDimmerOut(unsigned int index, unsigned int* value) {
    if (index >= 4 || value == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    // Four 16-bit counters lie side by side, so index 3 takes bytes 6 and 7 and the item needs at
    // least 8 bytes.
    const OxError rc = GetSizedData(kGreenGlanceDimmerOut, 8, &block);
    if (done(rc)) {
        *value = lebytes_to_uint16(&block[2 * index]);
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedBacklightReplaceInfo() {
    // The item with 32-bit counters is asked for first, and the 16-bit one answers only when the
    // first is absent.
    return Supported(kBacklightReplace) ? 1 : Supported(kBacklightReplaceOld);
}

OxError QORAMonitorInterface::GetBacklightReplaceInfo(OxCtrlBacklightReplaceInfo* info) {
    signed char supported = 0;
    // Asks just for the support flag. A failed query ends the call here, so the old layout is used
    // only when the monitor has answered that it lacks the new one.
    OxError rc = GetFixedData(kBacklightReplace, nullptr, nullptr, &supported, nullptr);
    if (!done(rc)) {
        return rc;
    }
    OxCtrlBacklightReplaceInfo r{};
    if (supported) {
        unsigned char b[19] = {};
        rc = GetData(kBacklightReplace, b, sizeof b);
        if (!done(rc)) {
            return rc;
        }
        // The values are positional and must follow the field order of the struct. Three groups of
        // a 32-bit counter and one byte take 15 bytes, then come two single bytes and a 16-bit
        // value: 15 + 2 + 2 = 19.
        r = {lebytes_to_uint32(&b[0]), b[4], lebytes_to_uint32(&b[5]), b[9],
             lebytes_to_uint32(&b[10]), b[14], b[15], b[16], lebytes_to_uint16(&b[17])};
    } else {
        unsigned char b[13] = {};
        rc = GetData(kBacklightReplaceOld, b, sizeof b);
        if (!done(rc)) {
            return rc;
        }
        // The same nine fields with 16-bit counters: three groups of 3 bytes, two single bytes and
        // a 16-bit value make 9 + 2 + 2 = 13.
        r = {lebytes_to_uint16(&b[0]), b[2], lebytes_to_uint16(&b[3]), b[5],
             lebytes_to_uint16(&b[6]), b[8], b[9], b[10], lebytes_to_uint16(&b[11])};
    }
    // The caller's record is written only after a complete read, so an error leaves it as it was.
    if (info != nullptr) {
        *info = r;
    }
    return rc;
}

signed char QORAMonitorInterface::Supported2ndPowerOffTime() {
    return Supported(k2ndPowerOffTime);
}

signed char QORAMonitorInterface::SupportedPowerSaveTime() {
    return Supported(kPowerSaveTime);
}

OxError QORAMonitorInterface::Get2ndPowerOffTime(OxCtrl2ndPowerOffTime* value) {
    return getTimer(*this, k2ndPowerOffTime, value);
}

OxError QORAMonitorInterface::Set2ndPowerOffTime(OxCtrl2ndPowerOffTime const& value) {
    return setTimer(*this, k2ndPowerOffTime, value);
}

OxError QORAMonitorInterface::GetPowerSaveTime(OxCtrlPowerSaveTime* value) {
    return getTimer(*this, kPowerSaveTime, value);
}

OxError QORAMonitorInterface::SetPowerSaveTime(OxCtrlPowerSaveTime const& value) {
    return setTimer(*this, kPowerSaveTime, value);
}

signed char QORAMonitorInterface::SupportedPowerEmergency() {
    return Supported(kPowerEmergency);
}

OxError QORAMonitorInterface::GetPowerEmergencyDirect(unsigned int* value) {
    std::vector<unsigned char> block;
    const OxError rc = GetSizedData(kPowerEmergency, 4, &block);
    if (done(rc) && value != nullptr) {
        *value = lebytes_to_uint32(block.data());
    }
    return rc;
}

OxError QORAMonitorInterface::GetPowerEmergencyDirectSize(unsigned int* size) {
    unsigned long itemSize = 0;
    const OxError rc = GetFixedData(kPowerEmergency, nullptr, nullptr, nullptr, &itemSize);
    // The size is stored whatever the result code is, and it starts from 0, so a caller has to
    // look at the code before using it.
    if (size != nullptr) {
        *size = static_cast<unsigned int>(itemSize);
    }
    return rc;
}

OxError QORAMonitorInterface::GetPowerEmergencyDirectData(unsigned char* data, unsigned int length) {
    std::vector<unsigned char> block;
    const OxError rc = GetSizedData(kPowerEmergency, 4, &block);
    if (done(rc) && data != nullptr) {
        // Copies the shorter of the item and the caller's buffer. Bytes of a buffer longer than
        // the item keep their old content, and the return code does not tell that an item was cut.
        std::memcpy(data, block.data(), std::min<size_t>(block.size(), length));
    }
    return rc;
}

// The whole state word is replaced: only the disable bit (bit 31) is ever sent set.
OxError QORAMonitorInterface::SetPowerEmergencyEnable(signed char on) {
    unsigned long size = 0;
    // The minimum of 4 is needed because byte 3 is written below.
    const OxError rc = GetFixedSize(kPowerEmergency, &size, 4);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    // Byte 3 is the top byte of the little-endian word, so 0x80 there is bit 31: off sends
    // 0x80000000, and any nonzero `on` sends 0.
    block[3] = on ? 0x00 : 0x80;
    return SetData(kPowerEmergency, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedAssetTag() {
    return Supported(kAssetTag);
}

OxError QORAMonitorInterface::GetAssetTagSize(unsigned int* size) {
    unsigned char block[kAssetTagSize + 1] = {};
    const OxError rc = GetData(kAssetTag, block, kAssetTagSize);
    if (done(rc) && size != nullptr) {
        // The text starts after the enabled byte and may fill all 16 characters without a NUL, so
        // the search is bounded.
        const size_t n = strnlen(reinterpret_cast<const char*>(&block[1]), kAssetTagSize - 1);
        *size = n == 0 ? 0 : static_cast<unsigned int>(n + 1);
    }
    return rc;
}

OxError QORAMonitorInterface::GetAssetTag(char* text, unsigned int length) {
    // copyText subtracts 1 from the length, so zero has to stop here, before the monitor is asked.
    if (length == 0) {
        return oxc::kWrongSize;
    }
    unsigned char block[kAssetTagSize] = {};
    const OxError rc = GetData(kAssetTag, block, kAssetTagSize);
    if (done(rc) && text != nullptr) {
        copyText(text, length, &block[1], kAssetTagSize - 1);
    }
    return rc;
}

OxError QORAMonitorInterface::SetAssetTag(char const* text) {
    if (text == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char block[kAssetTagSize] = {};
    // Text and enabled byte share one item and are written together, so the item is read first to
    // keep the enabled byte. If that read fails, nothing is written.
    const OxError rc = GetData(kAssetTag, block, kAssetTagSize);
    if (!done(rc)) {
        return rc;
    }
    // Clears the whole old text; otherwise a shorter new tag would be followed by the end of the
    // former one.
    std::memset(&block[1], 0, kAssetTagSize - 1);
    // Text beyond 16 characters is cut without an error, and a tag of exactly 16 is stored without
    // a NUL.
    std::memcpy(&block[1], text, strnlen(text, kAssetTagSize - 1));
    return SetData(kAssetTag, block, kAssetTagSize, 0);
}

OxError QORAMonitorInterface::GetEnableAssetTag(signed char* on) {
    unsigned char block[kAssetTagSize] = {};
    const OxError rc = GetData(kAssetTag, block, kAssetTagSize);
    // Only the value 1 counts as enabled; any other byte reads as off.
    if (done(rc) && on != nullptr) {
        *on = block[0] == 1 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetEnableAssetTag(signed char on) {
    unsigned char block[kAssetTagSize] = {};
    // Read first so that the tag text goes back unchanged with the new enabled byte.
    const OxError rc = GetData(kAssetTag, block, kAssetTagSize);
    if (!done(rc)) {
        return rc;
    }
    // Mirrors the reading side: only 1 enables, so another nonzero value such as 2 switches the
    // tag off.
    block[0] = on == 1 ? 1 : 0;
    return SetData(kAssetTag, block, kAssetTagSize, 0);
}

signed char QORAMonitorInterface::SupportedUDI() {
    return Supported(kUDI);
}

OxError QORAMonitorInterface::GetUDISize(unsigned int* size) {
    unsigned char block[kUDISize + 1] = {};
    const OxError rc = GetData(kUDI, block, kUDISize);
    // The terminator is counted here even for an empty text, which gives 1 where the asset tag
    // gives 0. A full 64-character identifier needs 65 bytes.
    if (done(rc) && size != nullptr) {
        *size = static_cast<unsigned int>(strnlen(reinterpret_cast<const char*>(block), kUDISize) + 1);
    }
    return rc;
}

OxError QORAMonitorInterface::GetUDI(char* text, unsigned int length) {
    if (length == 0) {
        return oxc::kWrongSize;
    }
    unsigned char block[kUDISize] = {};
    const OxError rc = GetData(kUDI, block, kUDISize);
    if (done(rc) && text != nullptr) {
        // A buffer shorter than the size from GetUDISize receives the front of the text, still
        // terminated, and the result code does not show the cut.
        copyText(text, length, block, kUDISize);
    }
    return rc;
}

OxError QORAMonitorInterface::SetUDI(char const* text) {
    if (text == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char block[kUDISize] = {};
    // The text is the entire item, so nothing has to be read and kept first. Shorter texts are
    // padded with zeros from the initialised block, and characters after the 64th are dropped.
    std::memcpy(block, text, strnlen(text, kUDISize));
    return SetData(kUDI, block, kUDISize, 0);
}
