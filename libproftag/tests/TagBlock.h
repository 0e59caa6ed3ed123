// Helpers shared by the tag parser tests: building blocks and reading tags back through the
// exported functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "libproftag.h"

namespace proftag_test {

using Bytes = std::vector<uint8_t>;

struct Tag {
    uint8_t number;
    Bytes data;
};

// Serialises tags in the block format, optionally closed by the end tag.
inline Bytes makeBlock(const std::vector<Tag>& tags, bool endTag) {
    Bytes block;
    for (const Tag& tag : tags) {
        block.push_back(tag.number);
        block.push_back(static_cast<uint8_t>(tag.data.size()));
        block.insert(block.end(), tag.data.begin(), tag.data.end());
    }
    if (endTag) {
        block.push_back(0xFF);
    }
    return block;
}

inline OxError parse(const Bytes& block) {
    const uint16_t length = static_cast<uint16_t>(block.size());
    return OxpTagParse(block.data(), &length);
}

// The tag's data as the parser hands it out, or nothing when OxpGetTagData refuses it.
inline std::optional<Bytes> readTag(OXP_TAG number) {
    uint16_t size = 0;
    if (OxpGetTagDataSize(&number, &size) != 0) {
        return std::nullopt;
    }
    Bytes data(size);
    if (OxpGetTagData(&number, data.data(), &size) != 0) {
        return std::nullopt;
    }
    return data;
}

}  // namespace proftag_test
