// What the ICC profile of a colour mode is built from: the measured primaries, white and
// black (and a second set for the Limited109 setting) and one target tone curve per channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <colour_types.h>
#include <hg/DataObject.h>

namespace hg {

class HGDATA_API ProfileData : public DataObject {
public:
    // X, Y, Z of each colour times 1000000; each vector is meant to hold exactly three.
    struct measured_xyz {
        std::vector<uint32_t> red;
        std::vector<uint32_t> green;
        std::vector<uint32_t> blue;
        std::vector<uint32_t> white;
        std::vector<uint32_t> black;
    };

    // The target tone curve of one channel: "Formula" (power law of exponent formula),
    // "LStar" (CIE L*) or "Lut" (the table lut).
    struct HGDATA_API target_curve {
        std::string type;
        uint32_t formula = 0;       // times 1000000
        std::vector<uint32_t> lut;  // times 1000000

        // Setters leave type and the property's set flag to the caller.
        double formula_x() const;
        void formula_x(double value);
        std::vector<double> lut_x() const;
        void lut_x(const std::vector<double>& values);
    };

    property<std::string> description;
    property<measured_xyz> measuredXYZ;
    property<measured_xyz> measuredXYZLimited109;  // black unused
    property<target_curve> redTargetCurve;
    property<target_curve> greenTargetCurve;
    property<target_curve> blueTargetCurve;

    ProfileData();
    ProfileData(const ProfileData&) = default;
    ProfileData& operator=(const ProfileData&) = default;
    ~ProfileData() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;

    XMLElement parseTargetCurve(const std::string& name, XMLElement& element,
                                property<target_curve>& curve);
    XMLElement appendTargetCurve(const std::string& name, XMLElement& element,
                                 const property<target_curve>& curve) const;

    // Only X, Y and Z of each colour are used; the getters ignore the set flags.
    PrimaryColours measuredXYZ_x() const;
    void measuredXYZ_x(const PrimaryColours& colours);
    PrimaryColours measuredXYZLimited109_x() const;
    void measuredXYZLimited109_x(const PrimaryColours& colours);
};

}  // namespace hg
