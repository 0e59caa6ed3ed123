// How a standard or sync-signal colour mode is set: brightness, white point, gamma, gamut and
// the Limited109 setting.
#pragma once

#include <cstdint>
#include <string>

#include <hg/DataObject.h>
#include <hg/export.h>
#include <hg/property.h>

namespace hg {

class HGDATA_API ParameterSetting : public DataObject {
public:
    // Group fields have no flags of their own: one flag covers a whole group.
    struct HGDATA_API brightness_t {
        std::string type;  // "Candela", "Percent" or "SyncSignal" (no value)
        uint32_t value = 0;
    };

    struct HGDATA_API white_point_t {
        std::string type;          // "Temperature" or "Fixed"
        uint32_t temperature = 0;  // kelvin
        std::string fixed;
    };

    struct HGDATA_API gamma_t {
        std::string type;    // "Value", "Fixed" or "SyncSignal"
        uint32_t value = 0;  // gamma times 100
        std::string fixed;   // a named tone curve; "HLG" and "PQ" carry a clipping setting
        std::string pqhlgClipping;
        uint32_t hlgSystemGamma = 0;  // times 100

        // Real-valued views of the scaled fields; none of them touches a set flag.
        double value_x() const;
        void value_x(double x);
        double hlgSystemGamma_x() const;
        void hlgSystemGamma_x(double x);
    };

    struct HGDATA_API gamut_t {
        std::string type;  // "Fixed" or "SyncSignal"
        std::string fixed;
        uint32_t clipping = 0;
    };

    property<brightness_t> brightness;
    property<white_point_t> whitePoint;
    property<gamma_t> gamma;
    property<gamut_t> gamut;
    property<uint32_t> limited109Setting;

    ParameterSetting();
    ~ParameterSetting() override;

    bool parseXMLElement(XMLElement element) override;
    // The four groups are written whether set or not; "HLGSystemGamma" only with hdrSupported.
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
