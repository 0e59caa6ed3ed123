// The parsed EDID of a monitor and its parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paneldex2.h"

class MiEdid {
public:
    explicit MiEdid(std::vector<uint8_t> bytes);
    virtual ~MiEdid() = default;

    // Null when the bytes are not a valid EDID (short, wrong header or checksum).
    static std::unique_ptr<MiEdid> NewEdidFromBytes(const std::vector<uint8_t>& bytes);
    std::unique_ptr<MiEdid> clone() const { return std::make_unique<MiEdid>(*this); }

    // The manufacturer text is one of the maker's own EDID codes.
    bool isQoraMonitor() const;

    uint16_t manufacturerId() const { return manufacturerId_; }
    uint16_t productId() const { return productId_; }
    uint32_t serialId() const { return serialId_; }
    const std::string& manufacturer() const { return manufacturer_; }
    const std::string& product() const { return product_; }
    const std::string& serial() const { return serial_; }
    const MiSize& preferredResolution() const { return preferredResolution_; }
    const PrimaryColours& chromaticity() const { return chromaticity_; }
    const MiScreenSize& screenSize() const { return screenSize_; }
    const MiManufactureYear& manufactureYear() const { return manufactureYear_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    friend class MiEdidParser;

    uint16_t manufacturerId_ = 0;
    uint16_t productId_ = 0;
    uint32_t serialId_ = 0;
    std::string manufacturer_;
    std::string product_;
    std::string serial_;
    MiSize preferredResolution_{};
    PrimaryColours chromaticity_{};
    MiScreenSize screenSize_{};
    MiManufactureYear manufactureYear_{};
    std::vector<uint8_t> data_;
};

// Reads the EDID 1.3/1.4 base block and, for the preferred resolution, a DisplayID extension
// (type I detailed timings). Every offset is checked against the bytes before it is read.
class MiEdidParser {
public:
    struct Resolution {
        int width = 0;
        int height = 0;
        bool preferred = false;
    };

    static std::unique_ptr<MiEdid> parseEdidData(const std::vector<uint8_t>& bytes);

    static bool validate_header(const std::vector<uint8_t>& bytes);
    static std::string GetManufacturerName(uint16_t id);
    static std::string parse_serial(const std::vector<uint8_t>& bytes, uint32_t serialId);
    static std::string parse_18byte_descriptor_string(const std::vector<uint8_t>& bytes,
                                                      uint8_t tag);
    static std::string parse_product_name(const std::vector<uint8_t>& bytes) {
        return parse_18byte_descriptor_string(bytes, 0xFC);
    }
    static MiSize parse_resolution(const std::vector<uint8_t>& bytes);
    static std::vector<Resolution> parse_detailed_timing_resolution(
        const std::vector<uint8_t>& bytes);
    static std::vector<Resolution> parse_display_id_extension_block_resolution(
        const std::vector<uint8_t>& bytes);
    // Offset of the first valid DisplayID extension block, or 0 when there is none.
    static size_t get_display_id_extension_block_ptr(const std::vector<uint8_t>& bytes);
    static PrimaryColours parse_chromaticity_coordinates(const std::vector<uint8_t>& bytes);
    static double parse_chromaticity_component(uint8_t high, uint8_t lowBits);
    static MiScreenSize parse_screen_size(const std::vector<uint8_t>& bytes);
    static MiManufactureYear parse_manufacture_year(const std::vector<uint8_t>& bytes);
};
