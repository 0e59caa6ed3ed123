// Two luminance maps of the screen, uniformity and brightness, each with its update time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hg/DataObject.h>

namespace hg {

class HGDATA_API CandelaMap : public DataObject {
public:
    struct map_t {
        std::vector<uint32_t> values;  // in the monitor's order
        std::string updatedAt;
    };

    property<map_t> uniformity;
    property<map_t> brightness;

    CandelaMap();
    ~CandelaMap() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
