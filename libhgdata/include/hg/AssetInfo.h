// Eight free asset texts that an administrator keeps for a monitor.
#pragma once

#include <string>

#include <hg/DataObject.h>

namespace hg {

class HGDATA_API AssetInfo : public DataObject {
public:
    property<std::string> asset1;
    property<std::string> asset2;
    property<std::string> asset3;
    property<std::string> asset4;
    property<std::string> asset5;
    property<std::string> asset6;
    property<std::string> asset7;
    property<std::string> asset8;

    AssetInfo();
    ~AssetInfo() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
