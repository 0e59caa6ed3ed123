// IEEE 754 values to and from bytes, judged by python3's struct on random normal values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "toolwell/ieee754.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace toolwell;

// Writes two lower-case digits per byte, high half first, so the text can be compared with
// python's bytes.hex(): 0x3F becomes "3f".
std::string hex(const unsigned char* b, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += d[b[i] >> 4];
        out += d[b[i] & 15];
    }
    return out;
}

// Reverses hex. Testing i + 1 against size() avoids the unsigned wrap that size() - 1 would give
// for an empty string; an odd last digit is dropped.
Bytes unhex(const std::string& s) {
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// A random normal value of the type: random sign, fraction bits and an exponent across the
// whole normal range.
template <typename T, typename Bits>
T randomNormal(std::mt19937_64& rng) {
    // digits counts the leading one that the format does not store: 24 gives 23 fraction bits for
    // float, 53 gives 52 for double.
    constexpr int fractionBits = std::numeric_limits<T>::digits - 1;
    // Exponent field 0 belongs to zeros and subnormals, and the top one (255 or 2047) to
    // infinities and NaNs, so stopping at 254 or 2046 keeps the value normal.
    constexpr int exponentMax = sizeof(T) == 4 ? 254 : 2046;
    std::uniform_int_distribution<int> exponent(1, exponentMax);
    Bits bits = static_cast<Bits>(rng()) & ((Bits(1) << fractionBits) - 1);
    bits |= static_cast<Bits>(exponent(rng)) << fractionBits;
    if (rng() & 1)
        bits |= Bits(1) << (sizeof(T) * 8 - 1);
    T value;
    // Copying the bytes avoids the aliasing violation of a pointer cast; Bits must be exactly as
    // wide as T.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(Ieee754, EqualsPythonStructOnRandomNormalValuesInBothByteOrders) {
    // The fixed seed gives the same values on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 rng(20261212);
    std::vector<float> floats;
    std::vector<double> doubles;
    for (int i = 0; i < 2000; ++i) {
        floats.push_back(randomNormal<float, uint32_t>(rng));
        doubles.push_back(randomNormal<double, uint64_t>(rng));
    }
    const std::string input = ::testing::TempDir() + "ieee754_values_" + std::to_string(getpid()) + ".txt";
    {
        // The stream closes at the end of this block, which puts the values in the file before
        // python opens it.
        std::ofstream out(input);
        char line[64];
        for (float f : floats) {
            // Nine significant digits identify a float and seventeen a double, so the decimal text
            // loses nothing on its way through python.
            std::snprintf(line, sizeof line, "f %.9g\n", static_cast<double>(f));
            out << line;
        }
        for (double d : doubles) {
            std::snprintf(line, sizeof line, "d %.17g\n", d);
            out << line;
        }
    }
    const std::string script =
        "import struct,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    k,v=line.split()\n"
        "    x=float(v)\n"
        "    print(struct.pack('<'+k,x).hex(), struct.pack('>'+k,x).hex())\n";
    const std::string scriptFile = ::testing::TempDir() + "ieee754_judge_" + std::to_string(getpid()) + ".py";
    std::ofstream(scriptFile) << script;
    FILE* pipe = popen(("python3 " + scriptFile + " " + input).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        all.append(buffer, n);
    // A non-zero status means that python did not start or that the script failed, so there is no
    // output worth judging.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(all);
    size_t i = 0;
    // Results come back in input order, floats first, so i = 2000 is doubles[0].
    for (std::string little, big; lines >> little >> big; ++i) {
        if (i < floats.size()) {
            const float f = floats[i];
            SCOPED_TRACE(f);
            const Bytes le = ieee754::float_to_bytes(f, endian::little);
            const Bytes be = ieee754::float_to_bytes(f, endian::big);
            ASSERT_EQ(hex(le.data(), 4), little);
            ASSERT_EQ(hex(be.data(), 4), big);
            EXPECT_EQ(ieee754::bytes_to_float(unhex(little).data(), endian::little), f);
            // The order is passed here as a plain number: 0 selects big-endian.
            EXPECT_EQ(ieee754::bytes_to_float(unhex(big).data(), 0), f);
        } else {
            const double d = doubles[i - floats.size()];
            SCOPED_TRACE(d);
            unsigned char le[8] = {}, be[8] = {};
            ieee754::double_to_bytes(d, le, endian::little);
            ieee754::double_to_bytes(d, be, endian::big);
            ASSERT_EQ(hex(le, 8), little);
            ASSERT_EQ(hex(be, 8), big);
            EXPECT_EQ(ieee754::bytes_to_double(unhex(little).data(), 5), d);  // not 0: little
            EXPECT_EQ(ieee754::bytes_to_double(unhex(big).data(), endian::big), d);
        }
    }
    // Short output would just end the loop early, so the count proves that all 4000 values were
    // compared.
    EXPECT_EQ(i, floats.size() + doubles.size());
}

TEST(Ieee754, ByteExamplesAndZeros) {
    struct Case {
        float value;
        endian::type order;
        Bytes bytes;
    };
    // -2.5 is -1.25 * 2^1: sign 1, exponent field 128 and fraction .25 give C0 20 00 00, stored
    // here in reverse. The -0.0f row expects the encoder to drop the sign.
    const Case cases[] = {
        {1.0f, endian::little, {0x00, 0x00, 0x80, 0x3F}},
        {1.0f, endian::big, {0x3F, 0x80, 0x00, 0x00}},
        {-2.5f, endian::little, {0x00, 0x00, 0x20, 0xC0}},
        {-0.0f, endian::little, {0, 0, 0, 0}},
        {0.0f, endian::big, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ieee754::float_to_bytes(c.value, c.order), c.bytes);
        const float back = ieee754::bytes_to_float(c.bytes.data(), c.order);
        // -0.0f equals 0.0f, so this comparison cannot see the sign of a zero; the next check
        // does.
        EXPECT_EQ(back, c.value);
        EXPECT_FALSE(std::signbit(back) && back == 0.0f);  // zero reads back as +0
    }
    const unsigned char zeros[8] = {};
    EXPECT_FALSE(std::signbit(ieee754::bytes_to_double(zeros, endian::big)));
    EXPECT_EQ(ieee754::bytes_to_double(zeros, endian::little), 0.0);
}

TEST(Ieee754, ValuesWithoutANormalEncodingEndTheEncoder) {
    const double specials[] = {std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::denorm_min()};
    // No result is compared: the test passes once each call has returned, and an encoder that
    // looped forever on such a value would show as a hang.
    for (double d : specials) {
        unsigned char b[8] = {};
        ieee754::double_to_bytes(d, b, endian::little);
        ieee754::float_to_bytes(static_cast<float>(d), endian::big);
    }
    SUCCEED();
}

}  // namespace
