// Big-endian writing and checked reading of the ICC number encodings.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Error.h"

namespace profsmith {

// Collects output in a growing buffer. Values are appended in the order of the calls; put32At
// alone goes back to change earlier bytes.
class Writer {
public:
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    // s15Fixed16Number: values outside -32768 .. 32767.99998 are refused.
    void s15f16(double v) {
        // 1.0 becomes 0x00010000 and -0.5 becomes 0xFFFF8000.
        const double scaled = std::round(v * 65536.0);
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0))
            throw Error(ICCPROF_E_ARGUMENT);
        u32(static_cast<uint32_t>(static_cast<int32_t>(scaled)));
    }
    // A value from 0 to 1 as a 16-bit number, clamped.
    void unit16(double v) { u16(toUnit16(v)); }
    void padTo4() {
        while (bytes.size() % 4 != 0)
            u8(0);
    }
    // Overwrites four bytes that must already exist; it does not extend the buffer.
    void put32At(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }

    // 0.5 scales to 32767.5 and is rounded up to 32768.
    static uint16_t toUnit16(double v) { return clamp16(v * 65535.0); }
    static uint16_t clamp16(double v) {
        // The negated test sends NaN to 0 along with negative values.
        if (!(v > 0.0))
            return 0;
        if (v >= 65535.0)
            return 65535;
        return static_cast<uint16_t>(std::lround(v));
    }
};

// Reads within a byte range; any read past its end throws ICCPROF_E_FORMAT.
class Reader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the Reader.
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t size() const { return size_; }
    uint8_t u8(std::size_t at) const {
        check(at, 1);
        return data_[at];
    }
    uint16_t u16(std::size_t at) const {
        check(at, 2);
        return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t u32(std::size_t at) const {
        check(at, 4);
        return static_cast<uint32_t>(data_[at]) << 24 | static_cast<uint32_t>(data_[at + 1]) << 16 |
               static_cast<uint32_t>(data_[at + 2]) << 8 | data_[at + 3];
    }
    // The cast to a signed type comes before the division, so 0xFFFF8000 reads as -0.5.
    double s15f16(std::size_t at) const { return static_cast<int32_t>(u32(at)) / 65536.0; }
    void check(std::size_t at, std::size_t n) const {
        // Subtracting instead of adding at and n avoids overflow, and the first test keeps the
        // subtraction from wrapping. With size 10, reading 4 bytes at 8 fails because 4 > 2.
        if (at > size_ || n > size_ - at)
            throw Error(ICCPROF_E_FORMAT);
    }

private:
    const uint8_t* data_;
    std::size_t size_;
};

// UTF-8 to UTF-16 code units; malformed text is refused.
std::u16string utf8ToUtf16(const std::string& text);
// Each byte one character (ISO 8859-1).
std::u16string latin1ToUtf16(const std::string& text);

}  // namespace profsmith
