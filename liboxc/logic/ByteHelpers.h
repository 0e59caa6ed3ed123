// Little-endian fields of monitor items and files, whatever the host's byte order.
#ifndef OXC_LOGIC_BYTEHELPERS_H
#define OXC_LOGIC_BYTEHELPERS_H

#include <cstdint>
#include <cstring>

// Builds and splits 16- and 32-bit values one byte at a time, lowest byte first, so a pointer into
// a block needs no alignment. Nothing checks the length: the caller must provide 2 or 4 bytes at
// the address.
inline int16_t lebytes_to_int16(unsigned char const* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
inline uint16_t lebytes_to_uint16(unsigned char const* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more moved up
// by 24 would not fit a signed int.
inline uint32_t lebytes_to_uint32(unsigned char const* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t lebytes_to_int32(unsigned char const* p) {
    return static_cast<int32_t>(lebytes_to_uint32(p));
}
inline void write_lebytes_uint16(void* out, unsigned short v) {
    auto* p = static_cast<unsigned char*>(out);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void write_lebytes_int16(void* out, short v) {
    write_lebytes_uint16(out, static_cast<unsigned short>(v));
}
inline void write_lebytes_uint32(void* out, unsigned int v) {
    auto* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}
inline void write_lebytes_int32(void* out, int v) {
    write_lebytes_uint32(out, static_cast<unsigned int>(v));
}
inline void memcpy_ushort(void* out, unsigned short v) {
    write_lebytes_uint16(out, v);
}
inline void memcpy_uint(void* out, unsigned int v) {
    write_lebytes_uint32(out, v);
}
inline void memcpy_float(void* out, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    // The mask drops the sign bit, so both zeros match. Other values keep their exact bits: 1.0 is
    // 0x3F800000 and is stored as 00 00 80 3F.
    if ((bits & 0x7FFFFFFFu) == 0) {
        bits = 0;  // -0.0 stores as 0.0
    }
    write_lebytes_uint32(out, bits);
}

#endif
