// Byte blocks written as hexadecimal text in the codec tests ("01 02 ff").
#ifndef OXC_TESTS_CODEC_HEX_BYTES_H
#define OXC_TESTS_CODEC_HEX_BYTES_H

#include <sstream>
#include <string>
#include <vector>

#include "core/OxResult.h"

namespace codec_test {

inline std::vector<unsigned char> Hex(const std::string& text, size_t size = 0) {
    std::vector<unsigned char> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
    if (size > out.size())
        out.resize(size, 0);
    return out;
}

inline std::string ToHex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The OxError a call throws, 0 when it returns.
template <typename F>
unsigned Thrown(F f) {
    try {
        f();
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    }
    return 0;
}

}  // namespace codec_test

#endif
