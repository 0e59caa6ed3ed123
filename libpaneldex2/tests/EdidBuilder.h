// Builds EDID base blocks (and extension blocks) for tests, with valid checksums unless a
// test breaks them on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class EdidBuilder {
public:
    EdidBuilder() : bytes_(128, 0) {
        const uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::memcpy(bytes_.data(), header, sizeof header);
        bytes_[18] = 1;
        bytes_[19] = 4;
    }
    EdidBuilder& set(size_t offset, uint8_t value) {
        bytes_[offset] = value;
        return *this;
    }
    // A text descriptor (serial 0xFF, product name 0xFC) in slot 0..3.
    EdidBuilder& text(int slot, uint8_t tag, const std::string& content) {
        uint8_t* d = descriptor(slot);
        std::memset(d, 0, 18);
        d[3] = tag;
        std::memset(d + 5, ' ', 13);
        std::memcpy(d + 5, content.data(), content.size() < 13 ? content.size() : 13);
        if (content.size() < 13)
            d[5 + content.size()] = 0x0A;
        return *this;
    }
    // A detailed timing descriptor in slot 0..3 (pixel clock non-zero).
    EdidBuilder& timing(int slot, int width, int height, bool interlaced = false) {
        uint8_t* d = descriptor(slot);
        std::memset(d, 0, 18);
        d[0] = 0x01;
        d[1] = 0x1D;
        d[2] = width & 0xFF;
        d[4] = static_cast<uint8_t>((width >> 8) << 4);
        d[5] = height & 0xFF;
        d[7] = static_cast<uint8_t>((height >> 8) << 4);
        d[17] = interlaced ? 0x80 : 0x00;
        return *this;
    }
    // A DisplayID extension block holding type I timings (width, height, preferred).
    struct DisplayIdTiming {
        int width;
        int height;
        bool preferred;
    };
    EdidBuilder& displayId(const std::vector<DisplayIdTiming>& timings, bool breakSection = false) {
        std::vector<uint8_t> block(128, 0);
        block[0] = 0x70;
        block[1] = 0x12;
        const size_t payload = 20 * timings.size();
        block[2] = static_cast<uint8_t>(3 + payload);  // one data block header plus payload
        block[5] = 3;
        block[7] = static_cast<uint8_t>(payload);
        for (size_t i = 0; i < timings.size(); ++i) {
            uint8_t* t = &block[8 + 20 * i];
            t[3] = timings[i].preferred ? 0x80 : 0;
            t[4] = (timings[i].width - 1) & 0xFF;
            t[5] = static_cast<uint8_t>((timings[i].width - 1) >> 8);
            t[12] = (timings[i].height - 1) & 0xFF;
            t[13] = static_cast<uint8_t>((timings[i].height - 1) >> 8);
        }
        const size_t sectionSum = 5 + block[2];
        unsigned sum = 0;
        for (size_t i = 1; i < sectionSum; ++i)
            sum += block[i];
        block[sectionSum] = static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
        if (breakSection)
            block[sectionSum] ^= 1;
        fixSum(block);
        extensions_.push_back(block);
        return *this;
    }
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out = bytes_;
        out[126] = static_cast<uint8_t>(extensions_.size());
        fixSum(out);
        for (const auto& e : extensions_)
            out.insert(out.end(), e.begin(), e.end());
        return out;
    }

    // Makes the last byte of the 128-byte block at offset right for its checksum.
    static void fixSum(std::vector<uint8_t>& bytes, size_t block = 0) {
        unsigned sum = 0;
        for (size_t i = block; i < block + 127; ++i)
            sum += bytes[i];
        bytes[block + 127] = static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF);
    }

private:
    uint8_t* descriptor(int slot) { return &bytes_[54 + 18 * slot]; }

    std::vector<uint8_t> bytes_;
    std::vector<std::vector<uint8_t>> extensions_;
};
