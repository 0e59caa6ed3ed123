// Wire encodings of numbers inside the library (the exported text helpers are in libSNX2.h).
#ifndef SNX2_NUMTEXT_H
#define SNX2_NUMTEXT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include <hgsys/Numbers.h>

namespace snx2 {

// Numbers cross to and from the devices only when they are numbers: every reader answers false
// for a field that holds no number (no digits, "nan", "inf", beyond a double, a single-precision
// value that is not finite) and leaves its output alone, and every writer answers false, writing
// nothing, for a value that is not finite or does not fit its field. A command that meets such a
// value fails as a whole: a getter with 0x80000000 before it writes any output, a setter with
// 0x80000001 before it sends anything.

// The checked conversion to an integer and the reader of decimal numbers (a sign, digits with
// an optional point, an optional exponent; no "nan", "inf" or hexadecimal form, and nothing but
// blanks or a line ending after the number).
using hgsys::ReadDecimal;
using hgsys::ReadInteger;
using hgsys::ToInteger;

// A whole number kept to its low 16 bits, from a conversion to a 64-bit integer that is checked.
bool lowWord(double v, uint16_t* out);

// u16 integer part and u16 hundredths, little-endian (4 bytes).
bool putHundredths(uint8_t* out, double x);
double getHundredths(const uint8_t* in);
// u16 tenths (2 bytes).
bool putTenths(uint8_t* out, double x);
double getTenths(const uint8_t* in);
// One 11-character number text; read back from 11 bytes.
bool putNumber(uint8_t* out, double x);
bool getNumber(const uint8_t* in, double* out);
// n numbers of 12 bytes each (text and ","), without the last comma: 12n - 1 bytes.
bool putNumberList(uint8_t* out, const double* values, size_t n);
// n numbers of 12 bytes each; all or nothing.
bool getNumberList(const uint8_t* in, double* out, size_t n);
// IEEE-754 single precision, little-endian (4 bytes).
bool putSingle(uint8_t* out, double x);
bool getSingle(const uint8_t* in, double* out);

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace snx2

#endif  // SNX2_NUMTEXT_H
