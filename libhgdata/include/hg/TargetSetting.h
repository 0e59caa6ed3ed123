// The calibration target of a calibration colour mode: what the monitor's self-calibration is
// to reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <colour_types.h>
#include <hg/DataObject.h>
#include <hg/export.h>
#include <hg/property.h>

namespace hg {

class HGDATA_API TargetSetting : public DataObject {
public:
    // Group fields have no flags of their own: one flag covers a whole group.
    struct HGDATA_API brightness_t {
        std::string type;  // "Value" writes the value
        uint32_t value = 0;
    };
    using black_level_t = brightness_t;  // black level in 0.1 cd/m2

    struct HGDATA_API gamut_t {
        // A CIE 1931 chromaticity, each coordinate times 10000.
        struct HGDATA_API coordinate {
            uint32_t x = 0;
            uint32_t y = 0;
        };

        coordinate red;
        coordinate green;
        coordinate blue;
        std::string profileName;
        uint32_t clipping = 0;

        colour red_x() const;
        colour green_x() const;
        colour blue_x() const;
        void red_x(const colour& c);
        void green_x(const colour& c);
        void blue_x(const colour& c);
        // The monitor's own primaries: any of the six coordinates is 0.
        bool isNative() const;
    };

    struct HGDATA_API white_point_t {
        std::string type;          // "Temperature" or "Coordinate"
        uint32_t temperature = 0;  // kelvin
        gamut_t::coordinate coordinate;

        colour coordinate_x() const;
        void coordinate_x(const colour& c);
    };

    // The V7 groups name a standard white point, tone curve or gamut.
    struct HGDATA_API white_point_v7_t {
        std::string type;  // "Standard" writes the name
        std::string standard;
    };
    using gamma_v7_t = white_point_v7_t;
    using gamut_v7_t = white_point_v7_t;

    struct HGDATA_API gamma_t {
        // The tone curve of one channel.
        struct HGDATA_API gamma_color {
            // "Formula", "Standard", "Lut", "Lut24"; "PQ" and "HLG" on the red channel decide
            // about the clipping; any other text is kept and written as the type alone.
            std::string type;
            uint32_t formula = 0;  // gamma times 100
            std::string standard;
            std::vector<uint32_t> lut;    // entries times 65535
            std::vector<uint32_t> lut24;  // entries times 16777215

            double formula_x() const;
            void formula_x(double x);
            std::vector<double> lut_x() const;
            void lut_x(const std::vector<double>& values);
            std::vector<double> lut24_x() const;
            void lut24_x(const std::vector<double>& values);
        };

        struct HGDATA_API imported_lut_file {
            std::string fileName;

            std::string fileName_x() const;
            void fileName_x(const std::string& text);
        };

        gamma_color red;
        gamma_color green;
        gamma_color blue;
        std::string pqhlgClipping;
        uint32_t hlgSystemGamma = 0;  // times 100
        imported_lut_file importedLutFile;

        double hlgSystemGamma_x() const;
        void hlgSystemGamma_x(double x);
    };

    // Fine colour adjustments, signed and unscaled.
    struct HGDATA_API advanced_settings_t {
        struct HGDATA_API advanced_settings_black_level_t {
            int32_t red = 0;
            int32_t green = 0;
            int32_t blue = 0;
        };
        struct HGDATA_API advanced_settings_six_colors_t {
            int32_t red = 0;
            int32_t green = 0;
            int32_t blue = 0;
            int32_t cyan = 0;
            int32_t magenta = 0;
            int32_t yellow = 0;
        };

        property<int32_t> hue;
        property<int32_t> saturation;
        property<advanced_settings_black_level_t> blackLevel;
        property<advanced_settings_six_colors_t> sixColorsHue;
        property<advanced_settings_six_colors_t> sixColorsSaturation;
        property<advanced_settings_six_colors_t> sixColorsLightness;
    };

    property<std::string> huegateVersion;
    property<std::string> lumaform;
    property<brightness_t> brightness;
    property<black_level_t> blackLevel;
    property<white_point_t> whitePoint;
    property<white_point_v7_t> whitePointV7;
    property<gamma_t> gamma;
    property<gamma_v7_t> gammaV7;
    property<gamut_t> gamut;
    property<gamut_v7_t> gamutV7;
    property<uint32_t> grayBalance;
    property<std::string> creationType;
    property<advanced_settings_t> advancedSettings;
    property<std::string> optimizeForLimited109;  // "true" when the optimisation is on

    TargetSetting();
    ~TargetSetting() override;

    bool parseXMLElement(XMLElement element) override;
    // Only set groups are written; "HLGSystemGamma" only with hdrSupported.
    XMLElement appendXMLElement(XMLNode& parent) const override;

private:
    // Parts of the element tree; each returns the child element it read or wrote.
    // When given, `*unreadable` is set if a number of the part was there but held no number
    // (and left as it was otherwise).
    XMLElement parseGammaElement(XMLElement& parent, const std::string& name,
                                 gamma_t::gamma_color& color, bool* unreadable = nullptr) const;
    XMLElement parseGamutCoordinateElement(XMLElement& parent, const std::string& name,
                                           gamut_t::coordinate& coordinate,
                                           bool* unreadable = nullptr) const;
    XMLElement appendGammaElement(XMLElement& parent, const std::string& name,
                                  const gamma_t::gamma_color& color) const;
    XMLElement appendGamutCoordinateElement(XMLElement& parent, const std::string& name,
                                            const gamut_t::coordinate& coordinate) const;

    XMLElement parseAdvancedSettingsElement(XMLElement& parent,
                                            advanced_settings_t& settings) const;
    XMLElement parseAdvancedSettingsSixColorsElement(
        XMLElement& parent, const std::string& name,
        property<advanced_settings_t::advanced_settings_six_colors_t>& group) const;
    XMLElement appendAdvancedSettingElement(XMLElement& parent,
                                            const advanced_settings_t& settings) const;
    XMLElement appendAdvancedSettingSixColorElement(
        XMLElement& parent, const std::string& name,
        const advanced_settings_t::advanced_settings_six_colors_t& group) const;
};

}  // namespace hg
