// The sensors' number encodings: fixed-width decimal texts, hundredths and tenths values.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libSNX2.h"
#include "numtext.h"
#include "toolwell/ieee754.hpp"

namespace snx2 {

// A whole number kept to its low 16 bits, as the encodings ask; the conversion to an integer
// is checked first.
bool lowWord(double v, uint16_t* out) {
    // Narrowing wraps modulo 65536: 70000 becomes 4464 and -1 becomes 65535. On a refusal the
    // output is left alone.
    int64_t whole = 0;
    if (!ToInteger(v, &whole)) return false;
    *out = static_cast<uint16_t>(whole);
    return true;
}

bool putHundredths(uint8_t* out, double x) {
    // floor keeps the fraction from being negative, so -1.25 splits into -2 and 0.75. Both parts
    // are converted before the first byte is written; a refused value leaves out untouched.
    const double whole = std::floor(x);
    uint16_t integer = 0, hundredths = 0;
    if (!lowWord(whole, &integer) || !lowWord((x - whole) / 0.01 + 0.5, &hundredths)) return false;
    out[0] = static_cast<uint8_t>(integer & 0xFF);
    out[1] = static_cast<uint8_t>(integer >> 8);
    out[2] = static_cast<uint8_t>(hundredths & 0xFF);
    out[3] = static_cast<uint8_t>(hundredths >> 8);
    return true;
}

// Two unsigned little-endian words: bytes 12, 0, 34, 0 read as 12 + 34 * 0.01 = 12.34.
double getHundredths(const uint8_t* in) {
    return (in[0] | in[1] << 8) + (in[2] | in[3] << 8) * 0.01;
}

bool putTenths(uint8_t* out, double x) {
    uint16_t v = 0;
    if (!lowWord(x / 0.1 + 0.5, &v)) return false;
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>(v >> 8);
    return true;
}

double getTenths(const uint8_t* in) { return (in[0] | in[1] << 8) * 0.1; }

bool putNumber(uint8_t* out, double x) {
    if (!std::isfinite(x)) return false;
    char text[12];
    // doubleToStrN ends the text with a NUL in the twelfth byte; only the 11 characters are
    // copied, so the field itself has no terminator.
    doubleToStrN(11, text, x);
    std::memcpy(out, text, 11);
    return true;
}

bool getNumber(const uint8_t* in, double* out) {
    char text[12] = {};
    std::memcpy(text, in, 11);
    return ReadDecimal(text, out);
}

bool putNumberList(uint8_t* out, const double* values, size_t n) {
    // All values are checked before any is written, so a refusal leaves out unchanged. Each number
    // takes 12 bytes, 11 of text and a comma, except the last: three fill 35 bytes, with no NUL
    // after them.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    for (size_t i = 0; i < n; ++i) {
        putNumber(out + 12 * i, values[i]);
        if (i + 1 < n) out[12 * i + 11] = ',';
    }
    return true;
}

bool getNumberList(const uint8_t* in, double* out, size_t n) {
    // Numbers gather here first, so out changes only if all of them can be read. The separators
    // are skipped unread.
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        if (!getNumber(in + 12 * i, &v[i])) return false;
    std::copy(v.begin(), v.end(), out);
    return true;
}

bool putSingle(uint8_t* out, double x) {
    // Beyond the range of a single the narrowing is undefined; such a value is refused.
    if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) return false;
    std::memset(out, 0, 4);
    toolwell::ieee754::float_to_bytes(static_cast<float>(x), out, toolwell::endian::little);
    return true;
}

bool getSingle(const uint8_t* in, double* out) {
    const float v = toolwell::ieee754::bytes_to_float(in, toolwell::endian::little);
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace snx2

extern "C" {

// first and last are both included: 2 to 4 copies three bytes. No NUL is added.
void strcpy_r(const char* source, int first, int last, char* destination) {
    if (!source || !destination || last < first || first < 0) return;
    std::memcpy(destination, source + first, static_cast<size_t>(last - first + 1));
}

void strcpy_f(const char* text, int offset, char* destination) {
    if (!text || !destination || offset < 0) return;
    std::memcpy(destination + offset, text, std::strlen(text));
}

void strTrim(char* text, char character) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == character) text[--n] = '\0';
}

void intToStrN(int value, int width, char* destination) {
    if (!destination || width < 0) return;
    char text[32];
    // The number is right-aligned in 11 characters, so a width below 11 keeps just the leading
    // ones and a larger one pads with NULs. destination needs width + 1 bytes.
    const int len = std::snprintf(text, sizeof text, "%11d", value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[i] : '\0';
    destination[width] = '\0';
}

void doubleToIntStrN(int width, char* destination, double value) {
    if (!destination || width < 0) return;
    // Measured first, because a large double can have over 300 digits. The text is left-aligned
    // and padded with spaces to 20.
    const int len = std::snprintf(nullptr, 0, "%-20.0f", value);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%-20.0f", value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[static_cast<size_t>(i)] : '\0';
    destination[width] = '\0';
}

void doubleToStrN(int width, char* destination, double value) {
    if (!destination || width < 0) return;
    const hgsys::CLocaleScope cLocale;  // the sensor reads a point, whatever the program's locale
    // The integer part with its sign decides how many digits fit after the point.
    const double whole = std::trunc(value);
    // Beyond the range of long long the cast would be undefined, so such values are measured as a
    // double.
    const int m = std::fabs(whole) < 9e18
                      ? std::snprintf(nullptr, 0, "%lld", static_cast<long long>(whole))
                      : std::snprintf(nullptr, 0, "%.0f", whole);
    // One place goes to the point: 12.5 in width 11 has m = 2, so eight digits follow and give
    // 12.50000000.
    int digits = width - 1 - m;
    if (digits < 0) digits = 6;
    // The # keeps the point even with no digits after it: 1234567890 in width 11 gets the point as
    // its eleventh character.
    const int len = std::snprintf(nullptr, 0, "%#.*f", digits, value);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%#.*f", digits, value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[static_cast<size_t>(i)] : '\0';
    destination[width] = '\0';
}

// A value that is not a number makes either helper answer false without writing.
bool DoubleToString_TriValue(char* text, double a, double b, double c) {
    if (!text) return false;
    const double v[3] = {a, b, c};
    return snx2::putNumberList(reinterpret_cast<uint8_t*>(text), v, 3);
}

bool StringToDouble_TriValue(const char* text, double* a, double* b, double* c) {
    if (!text || !a || !b || !c) return false;
    // The outputs are set together, once all three numbers have been read.
    double v[3];
    if (!snx2::getNumberList(reinterpret_cast<const uint8_t*>(text), v, 3)) return false;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    return true;
}

}  // extern "C"
