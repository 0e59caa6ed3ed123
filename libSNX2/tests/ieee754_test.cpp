// The toolkit's float and byte conversions that the sensor payloads use, judged by python3's
// struct module in both byte orders; values without an encoding must not hang the encoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "toolwell/ieee754.hpp"

namespace {

// Writes two lowercase digits per byte with a leading zero, so 10 becomes "0a", the form that
// Python's bytes.hex() prints. The buffer holds the two digits and the terminator.
std::string hex(const unsigned char* b, size_t n) {
    std::string s;
    char t[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02x", b[i]);
        s += t;
    }
    return s;
}

TEST(ByteConversions, EqualPythonStructOnRandomNormalValues) {
    // The fixed seed yields the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261212);
    std::normal_distribution<double> mantissa(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-60, 60);
    std::vector<double> values;
    // Exponents within 60 either way stay well inside the range of float, so packing as a float
    // does not overflow in Python.
    for (int i = 0; i < 300; ++i) values.push_back(std::ldexp(mantissa(rng), exponent(rng)));

    // The process id keeps test processes running at the same time from sharing a file.
    const std::string file = ::testing::TempDir() + "ieee754_values_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream out(file);
        // Seventeen significant digits are enough to bring a double back exactly from text.
        out.precision(17);
        for (double v : values) out << v << "\n";
    }
    // Each output line holds float little-endian, float big-endian, then the same two for double.
    // The extraction in the loop below relies on this order.
    const std::string script =
        "import struct,sys\n"
        "for line in open(sys.argv[1]):\n"
        "    v=float(line)\n"
        "    print(struct.pack('<f',v).hex(),struct.pack('>f',v).hex(),struct.pack('<d',v).hex(),struct.pack('>d',v).hex())\n";
    const std::string scriptFile = file + ".py";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptFile) << script;
    FILE* p = popen(("/usr/bin/python3 " + scriptFile + " " + file).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // The output has been read to its end before the pipe is closed. A status other than zero
    // means that Python did not run or the script failed.
    ASSERT_EQ(pclose(p), 0);
    std::remove(file.c_str());
    std::remove(scriptFile.c_str());

    using namespace toolwell;
    std::istringstream in(text);
    for (double v : values) {
        std::string le32, be32, le64, be64;
        ASSERT_TRUE(in >> le32 >> be32 >> le64 >> be64);
        const float f = static_cast<float>(v);
        unsigned char b4[4] = {}, b8[8] = {};
        ieee754::float_to_bytes(f, b4, endian::little);
        EXPECT_EQ(hex(b4, 4), le32) << v;
        EXPECT_EQ(ieee754::bytes_to_float(b4, endian::little), f);
        // Clearing the buffer keeps bytes of the first byte order from passing for a result of the
        // second.
        std::fill(b4, b4 + 4, 0);
        ieee754::float_to_bytes(f, b4, endian::big);
        EXPECT_EQ(hex(b4, 4), be32) << v;
        EXPECT_EQ(ieee754::bytes_to_float(b4, endian::big), f);
        ieee754::double_to_bytes(v, b8, endian::little);
        EXPECT_EQ(hex(b8, 8), le64) << v;
        EXPECT_EQ(ieee754::bytes_to_double(b8, endian::little), v);
        std::fill(b8, b8 + 8, 0);
        ieee754::double_to_bytes(v, b8, endian::big);
        EXPECT_EQ(hex(b8, 8), be64) << v;
    }
}

TEST(ByteConversions, ValuesWithoutAnEncodingEnd) {
    using namespace toolwell;
    // Infinities, NaN and the smallest denormal cannot be brought to a normal mantissa by repeated
    // scaling: an infinity stays infinite however often it is halved.
    const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
    for (float f : specials) {
        unsigned char b[4] = {};
        ieee754::float_to_bytes(f, b, endian::little);  // must return
        const float back = ieee754::bytes_to_float(b, endian::little);
        // NaN is unequal to itself, so it needs its own test.
        if (std::isnan(f))
            EXPECT_TRUE(std::isnan(back));
        else
            EXPECT_EQ(back, f);
    }
    unsigned char b[8] = {};
    ieee754::double_to_bytes(std::numeric_limits<double>::infinity(), b, endian::big);
    // Infinity is sign 0, eleven exponent bits set and a zero mantissa, which gives 7ff0 followed
    // by zeros.
    EXPECT_EQ(hex(b, 8), "7ff0000000000000");
}

}  // namespace
