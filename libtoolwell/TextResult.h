// Hands a text to a caller's buffer and size in the toolkit's one way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "toolwell.h"

namespace toolwell {

inline uint32_t deliverText(const std::string& text, char* buffer, uint32_t* size) {
    if (!size)
        return TOOLWELL_MISSING_ARGUMENT;
    if (text.empty())
        return TOOLWELL_FAILED;
    if (!buffer) {
        *size = static_cast<uint32_t>(text.size() + 1);
        return TOOLWELL_OK;
    }
    if (*size <= text.size())
        return TOOLWELL_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TOOLWELL_OK;
}

}  // namespace toolwell
