// Text to number conversions with the semantics of a classic-locale string stream extraction
// (leading white space skipped, optional sign, decimal digits up to the first other character,
// 0 when there is no number, saturation on overflow, unsigned values wrapping a minus sign),
// written out by hand because the records convert thousands of values per document and a
// stream per value costs more than the XML itself.
#include <cstdint>
#include <string>

#include <hg/XML.h>

namespace hg {
namespace {

bool isStreamSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits the text into sign and magnitude; the magnitude saturates at `limit` + 1 so that an
// overflow stays visible. Returns false when no digit follows the sign.
bool parseMagnitude(const std::string& text, uint64_t limit, bool& negative, uint64_t& magnitude) {
    size_t i = 0;
    while (i < text.size() && isStreamSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return false;
    }
    magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
        }
    }
    return true;
}

}  // namespace

template <>
int32_t lexical_cast<int32_t, std::string>(std::string value) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parseMagnitude(value, UINT32_MAX, negative, magnitude)) {
        return 0;
    }
    if (negative) {
        return magnitude >= 2147483648ULL ? INT32_MIN : -static_cast<int32_t>(magnitude);
    }
    return magnitude > 2147483647ULL ? INT32_MAX : static_cast<int32_t>(magnitude);
}

template <>
uint32_t lexical_cast<uint32_t, std::string>(std::string value) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parseMagnitude(value, UINT32_MAX, negative, magnitude)) {
        return 0;
    }
    if (magnitude > UINT32_MAX) {
        return UINT32_MAX;
    }
    const uint32_t v = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

template <>
std::string lexical_cast<std::string, int32_t>(int32_t value) {
    return std::to_string(value);
}

template <>
std::string lexical_cast<std::string, uint32_t>(uint32_t value) {
    return std::to_string(value);
}

}  // namespace hg
