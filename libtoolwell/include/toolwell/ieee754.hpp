// IEEE 754 single and double values to and from their bytes in a chosen byte order.
//
// Header code shared by every library that puts floating-point values into device reports
// (the built-in sensors, the measurement library): each compiles its own copy, so nothing here
// crosses a library boundary.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace toolwell {

namespace endian {
// Byte order of a byte sequence: 0 = big-endian (most significant byte first); every other
// value is little-endian (least significant byte first).
using type = int;
constexpr type big = 0;
constexpr type little = 1;

inline bool is_big() { return false; }
inline bool is_little() { return true; }
}  // namespace endian

namespace ieee754 {
namespace impl__ {

// Bytes in `order` to the value's bits, byte 0 least significant.
template <typename Bits, std::size_t N>
inline Bits load(const unsigned char* bytes, endian::type order) {
    Bits bits = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const unsigned char b = order == endian::big ? bytes[N - 1 - i] : bytes[i];
        bits |= static_cast<Bits>(b) << (8 * i);
    }
    return bits;
}

// Adds the value's bits to the bytes (the caller passes zeros), in `order`.
template <typename Bits, std::size_t N>
inline void store(Bits bits, unsigned char* bytes, endian::type order) {
    for (std::size_t i = 0; i < N; ++i) {
        const auto b = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
        bytes[order == endian::big ? N - 1 - i : i] |= b;
    }
}

template <typename T>
struct traits;
template <>
struct traits<float> {
    using bits = std::uint32_t;
    static constexpr std::size_t size = 4;
    static constexpr int fraction_bits = 23;
    static constexpr int bias = 127;
    static constexpr int max_exponent = 0xFF;
};
template <>
struct traits<double> {
    using bits = std::uint64_t;
    static constexpr std::size_t size = 8;
    static constexpr int fraction_bits = 52;
    static constexpr int bias = 1023;
    static constexpr int max_exponent = 0x7FF;
};

// The encoder behind the four public forms. Zero (either sign) is all zero bytes. Normal
// values are written exactly. Values without a normal encoding (subnormal magnitudes,
// infinities, not-a-number) are written by bit copy of the value itself, so the loop below is
// never entered for them and the encoder always ends.
template <typename T>
inline void ftob(const T& value, unsigned char* bytes, endian::type order) {
    using tr = traits<T>;
    using B = typename tr::bits;
    if (value == T(0)) {
        std::memset(bytes, 0, tr::size);
        return;
    }
    B bits = 0;
    if (!std::isnormal(value)) {
        std::memcpy(&bits, &value, sizeof bits);
        store<B, tr::size>(bits, bytes, order);
        return;
    }
    T m = std::fabs(value);
    int e = 0;
    while (m < T(1)) {
        m *= 2;
        --e;
    }
    while (m >= T(2)) {
        m /= 2;
        ++e;
    }
    if (value < 0) bits |= B(1) << (tr::size * 8 - 1);
    bits |= static_cast<B>(e + tr::bias) << tr::fraction_bits;
    T r = m - T(1);
    for (int n = tr::fraction_bits - 1; n >= 0; --n) {
        r *= 2;
        if (r < T(1)) continue;
        bits |= B(1) << n;
        if (r == T(1)) break;
        r -= T(1);
    }
    store<B, tr::size>(bits, bytes, order);
}

template <typename T>
inline T btof(const unsigned char* bytes, endian::type order) {
    using tr = traits<T>;
    using B = typename tr::bits;
    const B bits = load<B, tr::size>(bytes, order);
    if (bits == 0) return T(0);
    T value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace impl__

inline float bytes_to_float(const unsigned char* bytes, endian::type order) {
    return impl__::btof<float>(bytes, order);
}
inline double bytes_to_double(const unsigned char* bytes, endian::type order) {
    return impl__::btof<double>(bytes, order);
}

inline void float_to_bytes(float value, unsigned char* bytes, endian::type order) {
    impl__::ftob(value, bytes, order);
}
inline std::vector<unsigned char> float_to_bytes(float value, endian::type order) {
    std::vector<unsigned char> bytes(4, 0);
    impl__::ftob(value, bytes.data(), order);
    return bytes;
}
inline void double_to_bytes(double value, unsigned char* bytes, endian::type order) {
    impl__::ftob(value, bytes, order);
}
inline std::vector<unsigned char> double_to_bytes(double value, endian::type order) {
    std::vector<unsigned char> bytes(8, 0);
    impl__::ftob(value, bytes.data(), order);
    return bytes;
}

}  // namespace ieee754
}  // namespace toolwell
