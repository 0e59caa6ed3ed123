// Tone settings around HDR signals: clipping, the HLG system gamma block, the black level lift,
// the Limited109 setting and the gamma and JRV temperature-compensation values.
#include <cstdint>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kClipping = 0xff010064;
constexpr _OxID kHLGSystemGamma = 0xff010114;
constexpr _OxID kBlackLevelLift = 0xff010119;
constexpr _OxID kLimited109 = 0xff01011a;
constexpr _OxID kGammaTCStatus = 0xff020047;
constexpr _OxID kGammaTCParameter = 0xff020048;
constexpr _OxID kJRVTCStatus = 0xff020049;

constexpr unsigned long kGammaTCBlock = 128;
// Byte offsets of the two words inside the 128-byte block; each word takes two bytes, so the used
// ranges are 104-105 and 116-117.
constexpr unsigned int kGammaTCFirst = 104;
constexpr unsigned int kGammaTCSecond = 116;
constexpr int32_t kKeep = -1;

// HLG block fields: the block must reach the field's byte.
constexpr unsigned int kHLGSwitch = 0;
constexpr unsigned int kHLGGamma = 1;
constexpr unsigned int kHLGClipping = 2;

// Refuses a null out before the monitor is asked.
template <typename T>
OxError getValue(QORAMonitorInterface& o, _OxID item, T* out) {
    if (out == nullptr) return oxc::kBadArgument;
    return o.GetValueAs(item, out);
}

// Reads the whole block, sets one byte and writes the whole block back.
OxError setHLGField(QORAMonitorInterface& o, unsigned int field, unsigned char value) {
    std::vector<unsigned char> block;
    // Asking for field + 1 bytes makes block[field] a valid index: the clipping field, 2, needs a
    // block of 3 bytes. If the read fails, nothing is written.
    const OxError rc = o.GetHLGSystemGammaDirect(&block, field + 1);
    if (!done(rc)) return rc;
    block[field] = value;
    return o.SetData(kHLGSystemGamma, block.data(), block.size(), 0);
}

// value must not be null, so the callers pass a local byte and do their own null check on the
// caller's pointer. It stays unchanged when the read fails.
OxError getHLGField(QORAMonitorInterface& o, unsigned int field, unsigned char* value) {
    std::vector<unsigned char> block;
    const OxError rc = o.GetHLGSystemGammaDirect(&block, field + 1);
    if (done(rc)) *value = block[field];
    return rc;
}

OxError getHLGFlag(QORAMonitorInterface& o, unsigned int field, signed char* on) {
    unsigned char byte = 0;
    const OxError rc = getHLGField(o, field, &byte);
    // Only the byte 1 counts as on; 0 and other values read as off. A null pointer still yields
    // the result code of the read.
    if (done(rc) && on != nullptr) *on = byte == 1 ? 1 : 0;
    return rc;
}

// A gamma TC parameter travels as a signed 16-bit word; -1 keeps the monitor's.
bool fitsWord(int32_t v) { return v == kKeep || (v >= INT16_MIN && v <= INT16_MAX); }

}  // namespace

signed char QORAMonitorInterface::SupportedClipping() { return Supported(kClipping); }

OxError QORAMonitorInterface::GetClipping(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kClipping, &raw);
    // As with the HLG flags, raw values other than 1 read as off.
    if (done(rc) && on != nullptr) *on = raw == 1 ? 1 : 0;
    return rc;
}

// Any non-zero argument is sent as 1, the one value GetClipping reports as on.
OxError QORAMonitorInterface::SetClipping(signed char on) { return SetValue(kClipping, on != 0 ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedHLGSystemGamma() { return Supported(kHLGSystemGamma); }

// The item alone is not enough: a block of 2 bytes holds the switch and the gamma but no clipping
// byte. Support therefore also needs a fixed size of at least 3.
signed char QORAMonitorInterface::SupportedHLGSystemGammaClipping() {
    if (!Supported(kHLGSystemGamma)) return 0;
    unsigned long size = 0;
    return done(GetFixedSize(kHLGSystemGamma, &size, kHLGClipping + 1)) ? 1 : 0;
}

// Reads the complete block at the size the monitor reports, with minimum passed on to
// GetFixedSize. The field helpers rely on getting all of it, since setHLGField writes the same
// number of bytes back.
OxError QORAMonitorInterface::GetHLGSystemGammaDirect(std::vector<unsigned char>* bytes, unsigned int minimum) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kHLGSystemGamma, &size, minimum);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kHLGSystemGamma, block.data(), size);
    // The caller's vector is replaced only after a successful read, so on failure it keeps its
    // former contents.
    if (done(rc) && bytes != nullptr) *bytes = std::move(block);
    return rc;
}

OxError QORAMonitorInterface::GetHLGSystemGammaEnable(signed char* on) { return getHLGFlag(*this, kHLGSwitch, on); }

OxError QORAMonitorInterface::SetHLGSystemGammaEnable(signed char on) {
    return setHLGField(*this, kHLGSwitch, on != 0 ? 1 : 0);
}

// Reads into a local byte first, so gamma may be null and is assigned only on success.
OxError QORAMonitorInterface::GetHLGSystemGamma(OxCtrlHLGSystemGamma* gamma) {
    unsigned char byte = 0;
    const OxError rc = getHLGField(*this, kHLGGamma, &byte);
    if (done(rc) && gamma != nullptr) *gamma = byte;
    return rc;
}

OxError QORAMonitorInterface::SetHLGSystemGamma(OxCtrlHLGSystemGamma gamma) {
    return setHLGField(*this, kHLGGamma, static_cast<unsigned char>(gamma & 0xFF));
}

OxError QORAMonitorInterface::GetHLGSystemGammaClipping(signed char* on) {
    return getHLGFlag(*this, kHLGClipping, on);
}

OxError QORAMonitorInterface::SetHLGSystemGammaClipping(signed char on) {
    return setHLGField(*this, kHLGClipping, on != 0 ? 1 : 0);
}

signed char QORAMonitorInterface::SupportedBlackLevelLift() { return Supported(kBlackLevelLift); }

// Callers see the lift centred on zero: the raw value less half the item's range.
long QORAMonitorInterface::GetBlackLevelLiftRawValueOffset() {
    // For a raw range of 0 to 200 the offset is 100, so raw 130 is shown as 30. The division drops
    // a remainder: 0 to 255 gives 127.
    long maximum = 0, minimum = 0;
    GetFixedData(kBlackLevelLift, &maximum, &minimum, nullptr, nullptr);
    return (maximum - minimum) / 2;
}

OxError QORAMonitorInterface::GetRangeBlackLevelLift(long* maximum, long* minimum) {
    long max = 0, min = 0;
    signed char supported = 0;
    const OxError rc = GetFixedData(kBlackLevelLift, &max, &min, &supported, nullptr);
    // A failed query and an unsupported item give the same answer, and neither output is touched.
    if (oxc::negative(rc) || !supported) return oxc::kNotSupported;
    // Must stay the same formula as GetBlackLevelLiftRawValueOffset, or the limits would no longer
    // match the values read and set. It is worked out here from the limits just read, which saves
    // a second query. Raw 0 to 255 becomes -127 to 128.
    const long offset = (max - min) / 2;
    if (maximum != nullptr) *maximum = max - offset;
    if (minimum != nullptr) *minimum = min - offset;
    return oxc::kOk;
}

OxError QORAMonitorInterface::GetBlackLevelLift(long* value) {
    if (value == nullptr) return oxc::kBadArgument;
    long raw = 0;
    const OxError rc = GetValue(kBlackLevelLift, &raw);
    // Returning here keeps value unchanged on failure and skips the further query that the offset
    // needs.
    if (!done(rc)) return rc;
    *value = raw - GetBlackLevelLiftRawValueOffset();
    return rc;
}

OxError QORAMonitorInterface::SetBlackLevelLift(long value) {
    long raw = 0;
    // Reverses the shift of GetBlackLevelLift: with an offset of 100, 30 is sent as 130. A sum
    // that does not fit a long is refused, as signed overflow would be undefined; the item's own
    // limits are not compared here.
    if (__builtin_add_overflow(value, GetBlackLevelLiftRawValueOffset(), &raw)) return oxc::kBadArgument;
    return SetValue(kBlackLevelLift, raw, 0);
}

signed char QORAMonitorInterface::SupportedLimited109Setting() { return Supported(kLimited109); }

OxError QORAMonitorInterface::GetLimited109Setting(OxCtrlLimited109Setting* setting) {
    // Goes through getValue so that a null setting is answered with kBadArgument.
    return getValue(*this, kLimited109, setting);
}

OxError QORAMonitorInterface::SetLimited109Setting(OxCtrlLimited109Setting setting) {
    return SetValue(kLimited109, setting, 0);
}

signed char QORAMonitorInterface::SupportedGammaTCStatus() { return Supported(kGammaTCStatus); }

OxError QORAMonitorInterface::GetGammaTCStatus(OxCtrlGammaTCStatus* status) {
    return GetValueAs(kGammaTCStatus, status);
}

OxError QORAMonitorInterface::SetGammaTCStatus(OxCtrlGammaTCStatus status) {
    return SetValue(kGammaTCStatus, status, 0);
}

signed char QORAMonitorInterface::SupportedJRVTCStatus() { return Supported(kJRVTCStatus); }

OxError QORAMonitorInterface::GetJRVTCStatus(OxCtrlJRVTCStatus* status) { return GetValueAs(kJRVTCStatus, status); }

OxError QORAMonitorInterface::SetJRVTCStatus(OxCtrlJRVTCStatus status) { return SetValue(kJRVTCStatus, status, 0); }

signed char QORAMonitorInterface::SupportedGammaTCParameter() { return Supported(kGammaTCParameter); }

OxError QORAMonitorInterface::GetGammaTCParameter(OxCtrlGammaTCParameter* parameter) {
    unsigned char block[kGammaTCBlock] = {};
    const OxError rc = GetData(kGammaTCParameter, block, kGammaTCBlock);
    if (done(rc) && parameter != nullptr) {
        // The words are signed, so a stored word can itself read as -1. Handing that to
        // SetGammaTCParameter means "keep", which leaves the word as it is. On a failed read
        // parameter is not changed.
        parameter->first = lebytes_to_int16(&block[kGammaTCFirst]);
        parameter->second = lebytes_to_int16(&block[kGammaTCSecond]);
    }
    return rc;
}

// The other 124 bytes of the block go back as read. A value that a 16-bit word cannot carry is
// refused rather than written wrapped.
OxError QORAMonitorInterface::SetGammaTCParameter(OxCtrlGammaTCParameter const& parameter) {
    // Both values are checked before any traffic, so a bad second value cannot leave the first one
    // written. For example, 40000 exceeds 32767 and is refused.
    if (!fitsWord(parameter.first) || !fitsWord(parameter.second)) return oxc::kBadArgument;
    unsigned char block[kGammaTCBlock] = {};
    // The read has to come first: the buffer starts zeroed, and writing it without the monitor's
    // data would clear the rest of the block.
    const OxError rc = GetData(kGammaTCParameter, block, kGammaTCBlock);
    if (!done(rc)) return rc;
    // With first = -1 and second = 300, only bytes 116 and 117 change; bytes 104 and 105 return as
    // they were read.
    if (parameter.first != kKeep) write_lebytes_int16(&block[kGammaTCFirst], static_cast<short>(parameter.first));
    if (parameter.second != kKeep) {
        write_lebytes_int16(&block[kGammaTCSecond], static_cast<short>(parameter.second));
    }
    return SetData(kGammaTCParameter, block, kGammaTCBlock, 0);
}
