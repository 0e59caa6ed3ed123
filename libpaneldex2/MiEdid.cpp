/*
 * Turns the raw bytes of a monitor's EDID into a filled MiEdid, or null when the base block is
 * unusable. parseEdidData checks length, header and checksum first; the field readers rely on
 * that, since they index the first 128 bytes without tests of their own. The numeric serial is
 * read before the serial text, which falls back on it. The resolution also draws on a DisplayID
 * extension, checked separately, so a damaged one only removes candidates.
 */
#include "MiEdid.h"

#include <cstdio>

namespace {

constexpr size_t BlockSize = 128;
constexpr size_t DescriptorOffsets[] = {54, 72, 90, 108};
constexpr size_t DescriptorSize = 18;
constexpr uint8_t Header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr uint8_t DisplayIdTag = 0x70;
constexpr uint8_t TypeOneTimingTag = 3;
constexpr size_t TypeOneTimingSize = 20;
// The maker's EDID manufacturer codes.
constexpr const char* QoraManufacturers[] = {"QZA", "QZB", "QZC", "QZD"};

// Both ends are included. The sum is taken modulo 256, so a region that contains its checksum byte
// is valid when this gives 0.
unsigned sumOf(const std::vector<uint8_t>& bytes, size_t first, size_t last) {
    unsigned sum = 0;
    for (size_t i = first; i <= last; ++i)
        sum += bytes[i];
    return sum & 0xFF;
}

uint16_t le16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

colour chromaticityColour(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

}  // namespace

MiEdid::MiEdid(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

std::unique_ptr<MiEdid> MiEdid::NewEdidFromBytes(const std::vector<uint8_t>& bytes) {
    return MiEdidParser::parseEdidData(bytes);
}

bool MiEdid::isQoraMonitor() const {
    for (const char* code : QoraManufacturers) {
        if (manufacturer_ == code)
            return true;
    }
    return false;
}

bool MiEdidParser::validate_header(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < BlockSize)
        return false;
    for (size_t i = 0; i < sizeof Header; ++i) {
        if (bytes[i] != Header[i])
            return false;
    }
    return true;
}

std::unique_ptr<MiEdid> MiEdidParser::parseEdidData(const std::vector<uint8_t>& bytes) {
    if (!validate_header(bytes) || sumOf(bytes, 0, BlockSize - 1) != 0)
        return nullptr;
    auto edid = std::make_unique<MiEdid>(bytes);
    edid->manufacturerId_ = le16(bytes, 8);
    edid->productId_ = le16(bytes, 10);
    const uint32_t serialId = static_cast<uint32_t>(bytes[12]) | (bytes[13] << 8) |
                              (bytes[14] << 16) | (static_cast<uint32_t>(bytes[15]) << 24);
    // Four 0x01 bytes count as no serial and become 0, which parse_serial prints as 00000000 if
    // there is no text descriptor.
    edid->serialId_ = serialId == 0x01010101u ? 0 : serialId;
    edid->manufacturer_ = GetManufacturerName(edid->manufacturerId_);
    edid->serial_ = parse_serial(bytes, edid->serialId_);
    edid->product_ = parse_product_name(bytes);
    edid->preferredResolution_ = parse_resolution(bytes);
    edid->chromaticity_ = parse_chromaticity_coordinates(bytes);
    edid->screenSize_ = parse_screen_size(bytes);
    edid->manufactureYear_ = parse_manufacture_year(bytes);
    return edid;
}

// The id holds byte 8 in its low half: the letters are packed big-endian across bytes 8, 9.
std::string MiEdidParser::GetManufacturerName(uint16_t id) {
    // For example, bytes 0x47 0x41 arrive as id 0x4147: 0x47 >> 2 is 17 (Q), its low two bits
    // joined with 0x41 >> 5 give 26 (Z), and 0x41 & 0x1F is 1 (A).
    const unsigned first = id & 0xFF;
    const unsigned second = id >> 8;
    std::string name(3, '\0');
    name[0] = static_cast<char>(0x40 + ((first >> 2) & 0x1F));
    name[1] = static_cast<char>(0x40 + (((first & 0x03) << 3) | (second >> 5)));
    name[2] = static_cast<char>(0x40 + (second & 0x1F));
    return name;
}

std::string MiEdidParser::parse_serial(const std::vector<uint8_t>& bytes, uint32_t serialId) {
    std::string serial = parse_18byte_descriptor_string(bytes, 0xFF);
    if (serial.empty()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08u", serialId);
        serial = digits;
    }
    return serial;
}

std::string MiEdidParser::parse_18byte_descriptor_string(const std::vector<uint8_t>& bytes,
                                                         uint8_t tag) {
    for (size_t offset : DescriptorOffsets) {
        const uint8_t* d = &bytes[offset];
        // A detailed timing starts with a non-zero pixel clock, so two zero bytes mark another
        // kind of descriptor, whose type is in byte 3.
        if (d[0] != 0 || d[1] != 0 || d[3] != tag)
            continue;
        std::string text;
        for (size_t i = 5; i < DescriptorSize && d[i] != 0x0A && d[i] != 0; ++i) {
            text += static_cast<char>(d[i]);
        }
        return text;
    }
    return {};
}

MiSize MiEdidParser::parse_resolution(const std::vector<uint8_t>& bytes) {
    std::vector<Resolution> candidates = parse_detailed_timing_resolution(bytes);
    const std::vector<Resolution> displayId = parse_display_id_extension_block_resolution(bytes);
    candidates.insert(candidates.end(), displayId.begin(), displayId.end());
    // Points into candidates, which must not grow from here on.
    const Resolution* best = nullptr;
    for (const Resolution& r : candidates) {
        // A preferred timing wins at once, whatever its area; only DisplayID entries can carry the
        // flag. Otherwise the largest area wins, and a tie keeps the earlier entry.
        if (r.preferred)
            return MiSizeMake(r.width, r.height);
        // Areas in 64 bits: DisplayID sizes reach 65536 x 65536.
        if (!best || static_cast<int64_t>(r.width) * r.height >
                         static_cast<int64_t>(best->width) * best->height) {
            best = &r;
        }
    }
    return best ? MiSizeMake(best->width, best->height) : MiSizeZero();
}

std::vector<MiEdidParser::Resolution> MiEdidParser::parse_detailed_timing_resolution(
    const std::vector<uint8_t>& bytes) {
    std::vector<Resolution> found;
    for (size_t offset : DescriptorOffsets) {
        const uint8_t* d = &bytes[offset];
        if (d[0] == 0 && d[1] == 0)
            continue;
        // The low eight and high four bits are stored apart: d[2] = 0x00 with d[4] = 0xF0 gives 0
        // + 15 * 256 = 3840.
        found.push_back({d[2] + (d[4] >> 4) * 256, d[5] + (d[7] >> 4) * 256, false});
    }
    return found;
}

std::vector<MiEdidParser::Resolution> MiEdidParser::parse_display_id_extension_block_resolution(
    const std::vector<uint8_t>& bytes) {
    std::vector<Resolution> found;
    const size_t block = get_display_id_extension_block_ptr(bytes);
    if (block == 0)
        return found;
    // The data block must lie inside the section, whose end the section length gives.
    const size_t sectionEnd = block + 5 + bytes[block + 2];
    // Only the section's first data block is looked at; if it has another tag, no DisplayID timing
    // is reported.
    if (bytes[block + 5] != TypeOneTimingTag)
        return found;
    const size_t payloadLength = bytes[block + 7];
    if (payloadLength < TypeOneTimingSize)
        return found;
    const size_t payload = block + 8;
    // An incomplete last record is dropped: a payload of 45 bytes yields two timings of 20.
    for (size_t at = payload;
         at + TypeOneTimingSize <= payload + payloadLength && at + TypeOneTimingSize <= sectionEnd;
         at += TypeOneTimingSize) {
        // Sizes are stored minus one, so 3839 means 3840; the top bit of byte 3 is the preferred
        // flag.
        found.push_back(
            {le16(bytes, at + 4) + 1, le16(bytes, at + 12) + 1, (bytes[at + 3] & 0x80) != 0});
    }
    return found;
}

size_t MiEdidParser::get_display_id_extension_block_ptr(const std::vector<uint8_t>& bytes) {
    for (size_t block = BlockSize; block + BlockSize <= bytes.size(); block += BlockSize) {
        if (sumOf(bytes, block, block + BlockSize - 1) != 0)
            continue;
        if (bytes[block] != DisplayIdTag)
            continue;
        // Four header bytes after the tag precede the payload, so a section length of 121 puts its
        // checksum at block + 126, just before the block's own at 127.
        const size_t checksumAt = block + bytes[block + 2] + 5;
        if (checksumAt >= bytes.size())
            continue;
        if (sumOf(bytes, block + 1, checksumAt) != 0)
            continue;
        return block;
    }
    return 0;
}

// Joins the upper eight bits with the lower two into a 10-bit fraction: 0xA3 and 3 give 655 /
// 1024, about 0.64. The mask lets callers pass lowBits with higher bits still set.
double MiEdidParser::parse_chromaticity_component(uint8_t high, uint8_t lowBits) {
    return static_cast<double>((high << 2) | (lowBits & 0x03)) / 1024.0;
}

PrimaryColours MiEdidParser::parse_chromaticity_coordinates(const std::vector<uint8_t>& bytes) {
    const uint8_t lowRG = bytes[25];
    const uint8_t lowBW = bytes[26];
    // One low byte serves two colours: with shift 4, x takes bits 7-6 and y bits 5-4; with shift
    // 0, x takes bits 3-2 and y bits 1-0.
    auto at = [&](size_t highX, uint8_t low, int shift) {
        return chromaticityColour(parse_chromaticity_component(bytes[highX], low >> (shift + 2)),
                                  parse_chromaticity_component(bytes[highX + 1], low >> shift));
    };
    PrimaryColours colours{};
    colours.red = at(27, lowRG, 4);
    colours.green = at(29, lowRG, 0);
    colours.blue = at(31, lowBW, 4);
    colours.white = at(33, lowBW, 0);
    return colours;
}

MiScreenSize MiEdidParser::parse_screen_size(const std::vector<uint8_t>& bytes) {
    // The bytes are centimetres, so 60 becomes 600.0 mm; 0 stays 0.
    return MiScreenSizeMake(bytes[21] * 10.0, bytes[22] * 10.0);
}

MiManufactureYear MiEdidParser::parse_manufacture_year(const std::vector<uint8_t>& bytes) {
    const uint32_t week = bytes[16];
    const uint32_t year = bytes[17] + 1990u;
    // Weeks 0 to 54 go with a year of manufacture, while 255 marks byte 17 as a model year and has
    // no week. Weeks 55 to 254 return all zeros, the year included.
    if (week <= 54)
        return {1, year, week};
    if (week == 255)
        return {2, year, 0};
    return {0, 0, 0};
}
