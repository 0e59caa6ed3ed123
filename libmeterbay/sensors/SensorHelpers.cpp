/*
 * Passes feature reads and writes on to the HID transport library and converts raw monitor bytes
 * and numbers. The wrappers look their function up on each call and hand its answer through, so no
 * state is kept here. The converters touch no library. Bytes meant as a factor go through
 * usableSingle before decodeSingle, which would turn an infinity into an ordinary large number.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "SensorRecords.h"

namespace sensorio {
using namespace md;

namespace {
DllLibpanelio& panelio() { return DllLibpanelio::Inst(); }
}  // namespace

// The transport has one call for all fixed data of an item. The outputs not wanted are passed as
// null: the length is the eighth argument, the unsupported flag the seventh.
OxError getItemLength(void* hid, int page, int usage, uint64_t* length) {
    auto f = panelio().fn<panelio_fn::GetFixedDataFn>(panelio_fn::GetFixedData);
    return f ? f(hid, page, usage, nullptr, nullptr, nullptr, nullptr, length) : kFailure;
}

OxError getItemUnsupported(void* hid, int page, int usage, uint8_t* unsupported) {
    auto f = panelio().fn<panelio_fn::GetFixedDataFn>(panelio_fn::GetFixedData);
    return f ? f(hid, page, usage, nullptr, nullptr, nullptr, unsupported, nullptr) : kFailure;
}

OxError getItem(void* hid, int page, int usage, void* buffer, uint64_t length) {
    auto f = panelio().fn<panelio_fn::GetFeatureArrayFn>(panelio_fn::GetFeatureArray);
    return f ? f(hid, page, usage, buffer, length) : kFailure;
}

OxError setItem(void* hid, int page, int usage, const void* buffer, uint64_t length) {
    using SetFn = OxError (*)(void*, int, int, const void*, uint64_t);
    auto f = panelio().fn<SetFn>(panelio_fn::SetFeatureArray);
    return f ? f(hid, page, usage, buffer, length) : kFailure;
}

uint64_t dataTableSelector(void* hid) {
    using GetValueFn = OxError (*)(void*, uint16_t, uint16_t, uint64_t*);
    uint64_t value = 0;
    if (auto f = panelio().fn<GetValueFn>(panelio_fn::GetFeatureValue))
        f(hid, 0xFF01, 105, &value);
    return value;
}

// With the block 01 01 AA 03 02 34 12, the first entry is skipped (at goes from 0 to 3) and the
// second gives 0x1234. Each skipped entry moves at by at least 2, so the walk ends. A tag 3 entry
// longer than 2 is skipped like the others.
void walkCapabilityBlock(const std::vector<uint8_t>& block, uint16_t* value) {
    std::size_t at = 0;
    while (at < block.size()) {
        const uint8_t tag = block[at];
        if (at + 1 >= block.size()) {
            *value = 0;  // an entry without its length byte
            return;
        }
        const std::size_t length = block[at + 1];
        const std::size_t start = at + 2;
        if (tag == 3 && length <= 2) {
            // The value may run past the block's end: only the bytes present are taken,
            // the low byte first, into the bytes of *value they stand for.
            const std::size_t present = start < block.size() ? block.size() - start : 0;
            const std::size_t n = std::min(length, present);
            uint16_t v = *value;
            if (n >= 1)
                v = static_cast<uint16_t>((v & 0xFF00) | block[start]);
            if (n >= 2)
                v = static_cast<uint16_t>((v & 0x00FF) | (block[start + 1] << 8));
            *value = v;
            return;
        }
        at = start + length;
    }
}

double decodeSingle(const uint8_t b[4]) {
    // Shifts make the result independent of the host's byte order. The bytes 00 00 C0 3F give
    // 0x3FC00000: exponent 127, mantissa 1.5, result 1.5.
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    if (bits == 0)
        return 0;
    const int sign = bits >> 31 ? -1 : 1;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const double mantissa = 1.0 + static_cast<double>(bits & 0x7FFFFF) / 8388608.0;
    return sign * std::ldexp(mantissa, exponent - 127);
}

bool usableSingle(const uint8_t b[4]) {
    const bool negative = (b[3] & 0x80) != 0;
    // The exponent straddles two bytes: 3F and 80 give 0x7E | 1 = 127. 255 marks infinity and NaN.
    const int exponent = ((b[3] & 0x7F) << 1) | (b[2] >> 7);
    return !negative && exponent != 0xFF;
}

uint16_t luminanceTenths(double luminance) {
    // The integer part of (luminance + 0.5), in tenths; clamped to the 16 bits of the report.
    double whole = std::floor(luminance + 0.5);
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(whole > 0))
        whole = 0;
    // 6553 gives 65530, which still fits; 6554 would give 65540 and wrap. As an ordinary case,
    // 123.4 becomes 123 and is returned as 1230.
    if (whole > 6553)
        whole = 6553;
    return static_cast<uint16_t>(whole * 10);
}

// The source needs no terminator, since the scan stops at fromSize or 32, whichever is smaller.
void copyName33(char (&to)[33], const char* from, std::size_t fromSize) {
    std::memset(to, 0, sizeof to);
    if (!from)
        return;
    std::memcpy(to, from, strnlen(from, std::min<std::size_t>(fromSize, 32)));
}

}  // namespace sensorio
