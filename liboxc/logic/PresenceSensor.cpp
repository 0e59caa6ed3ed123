// The presence and ambient sensor: switched through item 0xAA (byte 2; bytes 2-3 the setting
// word), with its status (0xAB), level or sensitivity (0xAC) and control (0xAD) as the word at
// bytes 2-3 of 4-byte blocks, its timing words in 0xFF100044 and its power state 0xFF100045.
// The sensor type (which of 0xAC, 0xFF0200C9 and 0xFF0200CD the monitor has) decides which
// questions apply.
#include "logic/BlockTransfer.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kSense = 0xAA;
constexpr _OxID kStatus = 0xAB;
constexpr _OxID kLevel = 0xAC;
constexpr _OxID kControl = 0xAD;
// This item and the next are only probed for support here, to work out the sensor type; they are
// not read or written.
constexpr _OxID kOffset = 0xFF0200C9;
constexpr _OxID kSmoothing = 0xFF0200CD;
constexpr _OxID kTiming = 0xFF100044;
constexpr _OxID kPowerState = 0xFF100045;

constexpr size_t kWordBlock = 4;
// Holds a word at bytes 2-3, 4-5 and 6-7. GetGreenGlanceSenseTime indexes up to byte 7, so the
// block must not be made shorter.
constexpr size_t kTimingBlock = 8;

// Level 0 to 3 against the raw word.
constexpr unsigned short kLevelRaw[] = {2, 3, 0, 1};

// A failed read leaves *value untouched. With a null `value` the transfer still runs and its
// result is returned.
OxError readWord(QORAMonitorInterface& o, _OxID item, unsigned int* value) {
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(o, item, block, kWordBlock);
    if (done(rc) && value != nullptr) *value = lebytes_to_uint16(&block[2]);
    return rc;
}

// Bytes 0 and 1 go out as zero and only the low 16 bits of `value` are kept: 0x12345 is sent as
// 0x2345.
OxError writeWord(QORAMonitorInterface& o, _OxID item, unsigned int value) {
    std::vector<unsigned char> block(kWordBlock, 0);
    write_lebytes_uint16(&block[2], static_cast<unsigned short>(value));
    return oxc::block::write(o, item, std::move(block));
}

}  // namespace

OxError QORAMonitorInterface::SupportedGreenGlanceSense(signed char* supported) {
    return SupportedGreenGlanceSense(kSense, supported);
}
OxError QORAMonitorInterface::GetGreenGlanceSense(signed char* on) {
    return GetGreenGlanceSense(kSense, on);
}
OxError QORAMonitorInterface::SetGreenGlanceSense(signed char on) {
    return SetGreenGlanceSense(kSense, on);
}

// Asks the monitor again on each call; nothing is cached. The result is 0 when item 0xAA is
// missing or when the question itself fails, so the two cases look alike to the caller.
int QORAMonitorInterface::GetGreenGlanceSenseSensorType() {
    signed char present = 0;
    if (!done(SupportedGreenGlanceSense(kSense, &present)) || !present) {
        return 0;
    }
    const bool level = Supported(kLevel);
    const bool offset = Supported(kOffset);
    const bool smoothing = Supported(kSmoothing);
    // With 0xAC present, 0xFF0200C9 separates type 1 from type 4; without it, 0xFF0200CD separates
    // type 2 from type 3. A monitor with 0xAC and 0xFF0200CD but no 0xFF0200C9 is therefore type
    // 4.
    if (level) return offset ? 1 : 4;
    return smoothing ? 2 : 3;
}

signed char QORAMonitorInterface::SupportedGreenGlanceSenseV2() {
    return Supported(kSense) && GetGreenGlanceSenseSensorType() == 2 ? 1 : 0;
}
// Reads the whole setting word of the item that also serves the on/off form. Neither this nor the
// setter checks the sensor type, so callers ask SupportedGreenGlanceSenseV2 first.
OxError QORAMonitorInterface::GetGreenGlanceSenseV2(OxCtrlGreenGlanceSenseV2Type* value) {
    return readWord(*this, kSense, value);
}
OxError QORAMonitorInterface::SetGreenGlanceSenseV2(OxCtrlGreenGlanceSenseV2Type value) {
    return writeWord(*this, kSense, value);
}

signed char QORAMonitorInterface::SupportedGreenGlanceSenseStatus() {
    return Supported(kStatus);
}
OxError QORAMonitorInterface::GetGreenGlanceSenseStatus(OxCtrlGreenGlanceSenseStatus* status) {
    unsigned int word = 0;
    const OxError rc = readWord(*this, kStatus, &word);
    // Folds the word into three answers: 0 stays 0, 0xFFFF stays 0xFFFF, and anything between,
    // such as 5, becomes 1.
    if (done(rc) && status != nullptr) *status = word == 0 ? 0 : word == 0xFFFF ? 0xFFFF : 1;
    return rc;
}

// Item 0xAC holds a coded level on type 1 and a plain sensitivity word otherwise, so the type
// decides which pair of accessors may touch it.
signed char QORAMonitorInterface::SupportedGreenGlanceSenseLevel() {
    return Supported(kLevel) && GetGreenGlanceSenseSensorType() == 1 ? 1 : 0;
}
OxError QORAMonitorInterface::GetGreenGlanceSenseLevel(OxCtrlGreenGlanceSenseLevel* level) {
    if (!SupportedGreenGlanceSenseLevel()) return oxc::kNotSupported;
    unsigned int word = 0;
    const OxError rc = readWord(*this, kLevel, &word);
    if (!done(rc)) return rc;
    // Searches the table backwards from raw word to level: raw 3 gives level 1, raw 0 gives level
    // 2. A word outside the table, such as 7, ends in kNotSupported with *level unchanged,
    // although the read itself passed.
    for (unsigned int l = 0; l < 4; ++l) {
        if (kLevelRaw[l] == word) {
            if (level != nullptr) *level = l;
            return rc;
        }
    }
    return oxc::kNotSupported;
}
OxError QORAMonitorInterface::SetGreenGlanceSenseLevel(OxCtrlGreenGlanceSenseLevel level) {
    // The range test also protects the table index below; level 2 passes and is written as raw 0.
    if (!SupportedGreenGlanceSenseLevel() || level > 3) return oxc::kNotSupported;
    return writeWord(*this, kLevel, kLevelRaw[level]);
}

signed char QORAMonitorInterface::SupportedGreenGlanceSenseSensitivity() {
    return Supported(kLevel) && GetGreenGlanceSenseSensorType() != 1 ? 1 : 0;
}
OxError QORAMonitorInterface::GetGreenGlanceSenseSensitivity(OxCtrlGreenGlanceSenseSensitivity* value) {
    if (!SupportedGreenGlanceSenseSensitivity()) return oxc::kNotSupported;
    return readWord(*this, kLevel, value);
}
// Unlike the level, the value goes out without a table or an upper limit, cut to 16 bits by
// writeWord.
OxError QORAMonitorInterface::SetGreenGlanceSenseSensitivity(OxCtrlGreenGlanceSenseSensitivity value) {
    if (!SupportedGreenGlanceSenseSensitivity()) return oxc::kNotSupported;
    return writeWord(*this, kLevel, value);
}

signed char QORAMonitorInterface::SupportedGreenGlanceSenseControl() {
    return Supported(kControl);
}
OxError QORAMonitorInterface::GetGreenGlanceSenseControl(OxCtrlGreenGlanceSenseControlType* value) {
    return readWord(*this, kControl, value);
}
OxError QORAMonitorInterface::SetGreenGlanceSenseControl(OxCtrlGreenGlanceSenseControlType value) {
    return writeWord(*this, kControl, value);
}

// The timing block has two readings: type 4 keeps a single index in it, the other types three
// separate words.
signed char QORAMonitorInterface::SupportedGreenGlanceSenseTimeIndex() {
    return Supported(kTiming) && GetGreenGlanceSenseSensorType() == 4 ? 1 : 0;
}
OxError QORAMonitorInterface::GetGreenGlanceSenseTimeIndex(OxCtrlGreenGlanceSenseTimeIndex* value) {
    if (!SupportedGreenGlanceSenseTimeIndex()) return oxc::kNotSupported;
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kTiming, block, kTimingBlock);
    if (done(rc) && value != nullptr) *value = lebytes_to_uint16(&block[2]);
    return rc;
}
OxError QORAMonitorInterface::SetGreenGlanceSenseTimeIndex(OxCtrlGreenGlanceSenseTimeIndex value) {
    if (!SupportedGreenGlanceSenseTimeIndex()) return oxc::kNotSupported;
    // The block is built from zeros rather than read first, so bytes 4 to 7 are written as zero
    // along with the index.
    std::vector<unsigned char> block(kTimingBlock, 0);
    write_lebytes_uint16(&block[2], static_cast<unsigned short>(value));
    return oxc::block::write(*this, kTiming, std::move(block));
}

signed char QORAMonitorInterface::SupportedGreenGlanceSenseTime() {
    return Supported(kTiming) && GetGreenGlanceSenseSensorType() != 4 ? 1 : 0;
}
OxError QORAMonitorInterface::GetGreenGlanceSenseTime(OxCtrlGreenGlanceSenseTime* time) {
    if (!SupportedGreenGlanceSenseTime()) return oxc::kNotSupported;
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kTiming, block, kTimingBlock);
    // Three little-endian words fill the structure in member order: bytes 2 to 7 of 0A 00 05 00 01
    // 00 give 10, 5 and 1. This form can be read but has no setter.
    if (done(rc) && time != nullptr) {
        *time = {lebytes_to_uint16(&block[2]), lebytes_to_uint16(&block[4]),
                 lebytes_to_uint16(&block[6])};
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedGreenGlanceSensePowerState() {
    return Supported(kPowerState);
}
// A plain value item, not a block, so it goes through GetValueAs, which leaves `state` alone on
// failure or when it is null.
OxError QORAMonitorInterface::GetGreenGlanceSensePowerState(OxCtrlGreenGlanceSensePowerState* state) {
    return GetValueAs(kPowerState, state);
}
