/*
 * Walks a tag block entry by entry into a map keyed by tag number, which both getters then search,
 * so they answer from the latest parse.
 */
#include "CMProfTagParser.h"

#include <cstring>

namespace proftag {

bool CMProfTagParser::parse(const uint8_t* data, size_t totalLength) {
    releaseData();
    if (totalLength == 0) {
        return true;
    }
    if (data == nullptr) {
        return false;
    }
    size_t pos = 0;
    for (;;) {
        // pos is below totalLength here: an empty block has already returned, and the loop ends
        // once pos reaches the end.
        const uint16_t tag = data[pos];
        if (tag == kEndTag) {
            tags_[tag] = CTagInfo();
            return true;
        }
        const size_t lengthPos = pos + 1;
        if (lengthPos >= totalLength) {
            return false;
        }
        const uint16_t length = data[lengthPos];
        const size_t dataPos = lengthPos + 1;
        // For the bytes 05 02 AA, dataPos 2 plus length 2 exceeds 3, so tag 5 is not stored.
        if (dataPos + length > totalLength) {
            return false;
        }
        tags_[tag] = CTagInfo(data + dataPos, length);
        pos = dataPos + length;
        if (pos >= totalLength) {
            return true;
        }
    }
}

bool CMProfTagParser::getTagDataSize(uint16_t tag, uint16_t* size) const {
    if (size == nullptr) {
        return false;
    }
    const auto it = tags_.find(tag);
    if (it == tags_.end()) {
        return false;
    }
    *size = it->second.size();
    return true;
}

bool CMProfTagParser::getTagData(uint16_t tag, uint8_t* buffer) const {
    const auto it = tags_.find(tag);
    if (it == tags_.end()) {
        return false;
    }
    // An empty tag may come with a null buffer, which memcpy must not be given even for zero
    // bytes.
    if (it->second.size() > 0) {
        std::memcpy(buffer, it->second.data(), it->second.size());
    }
    return true;
}

}  // namespace proftag
