// Splits one capability tag block into its tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace proftag {

// One parsed tag: its data, owned and copied with the tag.
class CTagInfo {
public:
    CTagInfo() = default;
    CTagInfo(const uint8_t* data, uint16_t size) : data_(data, data + size) {}

    uint16_t size() const { return static_cast<uint16_t>(data_.size()); }
    const uint8_t* data() const { return data_.data(); }

private:
    std::vector<uint8_t> data_;
};

// Tags are one byte wide and so are their lengths; nothing the monitors send uses wider ones.
class CMProfTagParser {
public:
    static constexpr uint16_t kEndTag = 0xFF;

    // Replaces the tags of the previous block. A malformed block returns false and keeps the
    // tags that came before the fault.
    bool parse(const uint8_t* data, size_t totalLength);
    bool getTagDataSize(uint16_t tag, uint16_t* size) const;
    // Copies the tag's data into buffer, which the caller has checked is large enough.
    bool getTagData(uint16_t tag, uint8_t* buffer) const;
    void releaseData() { tags_.clear(); }

private:
    std::map<uint16_t, CTagInfo> tags_;
};

}  // namespace proftag
