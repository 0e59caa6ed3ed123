// The sensors' number encodings: fixed-width decimal texts, hundredths and tenths values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libSNX2.h"
#include "numtext.h"

namespace snx2 {

void putHundredths(uint8_t* out, double x) {
    const double whole = std::floor(x);
    const uint16_t integer = static_cast<uint16_t>(static_cast<int64_t>(whole));
    const uint16_t hundredths = static_cast<uint16_t>(static_cast<int64_t>((x - whole) / 0.01 + 0.5));
    out[0] = static_cast<uint8_t>(integer & 0xFF);
    out[1] = static_cast<uint8_t>(integer >> 8);
    out[2] = static_cast<uint8_t>(hundredths & 0xFF);
    out[3] = static_cast<uint8_t>(hundredths >> 8);
}

double getHundredths(const uint8_t* in) {
    return (in[0] | in[1] << 8) + (in[2] | in[3] << 8) * 0.01;
}

void putTenths(uint8_t* out, double x) {
    const uint16_t v = static_cast<uint16_t>(static_cast<int64_t>(x / 0.1 + 0.5));
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>(v >> 8);
}

double getTenths(const uint8_t* in) { return (in[0] | in[1] << 8) * 0.1; }

void putNumber(uint8_t* out, double x) {
    char text[12];
    doubleToStrN(11, text, x);
    std::memcpy(out, text, 11);
}

double getNumber(const uint8_t* in) {
    char text[12] = {};
    std::memcpy(text, in, 11);
    return std::strtod(text, nullptr);
}

void putNumberList(uint8_t* out, const double* values, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        putNumber(out + 12 * i, values[i]);
        if (i + 1 < n) out[12 * i + 11] = ',';
    }
}

}  // namespace snx2

extern "C" {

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
    const int len = std::snprintf(text, sizeof text, "%11d", value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[i] : '\0';
    destination[width] = '\0';
}

void doubleToIntStrN(int width, char* destination, double value) {
    if (!destination || width < 0) return;
    const int len = std::snprintf(nullptr, 0, "%-20.0f", value);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%-20.0f", value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[static_cast<size_t>(i)] : '\0';
    destination[width] = '\0';
}

void doubleToStrN(int width, char* destination, double value) {
    if (!destination || width < 0) return;
    // The integer part with its sign decides how many digits fit after the point.
    const double whole = std::trunc(value);
    const int m = std::fabs(whole) < 9e18
                      ? std::snprintf(nullptr, 0, "%lld", static_cast<long long>(whole))
                      : std::snprintf(nullptr, 0, "%.0f", whole);
    int digits = width - 1 - m;
    if (digits < 0) digits = 6;
    const int len = std::snprintf(nullptr, 0, "%#.*f", digits, value);
    std::string text(static_cast<size_t>(len) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%#.*f", digits, value);
    for (int i = 0; i < width; ++i) destination[i] = i < len ? text[static_cast<size_t>(i)] : '\0';
    destination[width] = '\0';
}

bool DoubleToString_TriValue(char* text, double a, double b, double c) {
    if (!text) return false;
    const double v[3] = {a, b, c};
    snx2::putNumberList(reinterpret_cast<uint8_t*>(text), v, 3);
    return true;
}

bool StringToDouble_TriValue(const char* text, double* a, double* b, double* c) {
    if (!text || !a || !b || !c) return false;
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    *a = snx2::getNumber(t);
    *b = snx2::getNumber(t + 12);
    *c = snx2::getNumber(t + 24);
    return true;
}

}  // extern "C"
