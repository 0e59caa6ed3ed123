// Wire encodings of numbers inside the library (the exported text helpers are in libSNX2.h).
#ifndef SNX2_NUMTEXT_H
#define SNX2_NUMTEXT_H

#include <cstddef>
#include <cstdint>

namespace snx2 {

// u16 integer part and u16 hundredths, little-endian (4 bytes).
void putHundredths(uint8_t* out, double x);
double getHundredths(const uint8_t* in);
// u16 tenths (2 bytes).
void putTenths(uint8_t* out, double x);
double getTenths(const uint8_t* in);
// One 11-character number text; read back from 11 bytes.
void putNumber(uint8_t* out, double x);
double getNumber(const uint8_t* in);
// n numbers of 12 bytes each (text and ","), without the last comma: 12n - 1 bytes.
void putNumberList(uint8_t* out, const double* values, size_t n);

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace snx2

#endif  // SNX2_NUMTEXT_H
