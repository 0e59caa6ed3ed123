// What the codec tests share: blocks as hexadecimal text and the code a failure carries.
#ifndef OXC_TESTS_CODEC_CODECTESTSUPPORT_H
#define OXC_TESTS_CODEC_CODECTESTSUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "core/OxResult.h"

namespace codec_test {

// "01 02 ff"; only the first `count` bytes when given.
inline std::string hex(const std::vector<unsigned char>& bytes,
                       size_t count = static_cast<size_t>(-1)) {
    std::string out;
    char two[4];
    for (size_t n = 0; n < bytes.size() && n < count; ++n) {
        std::snprintf(two, sizeof two, "%02x", bytes[n]);
        out += (n ? " " : "") + std::string(two);
    }
    return out;
}

inline std::vector<unsigned char> bytes(const std::string& text) {
    std::vector<unsigned char> out;
    for (size_t n = 0; n < text.size(); n += 3)
        out.push_back(static_cast<unsigned char>(std::stoul(text.substr(n, 2), nullptr, 16)));
    return out;
}

// The code the call throws, 0 when it returns.
template <typename F>
OxError thrown(F f) {
    try {
        f();
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    }
    return 0;
}

}  // namespace codec_test

#endif
