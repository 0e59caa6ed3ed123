// How the ICC profile of a colour mode is made and kept up to date.
#pragma once

#include <string>

#include <hg/DataObject.h>
#include <hg/export.h>
#include <hg/property.h>

namespace hg {

class HGDATA_API ProfilePolicy : public DataObject {
public:
    // Written inside "UpdateRule": the rule as its "Type" attribute, the three texts as its
    // children, and all of them only when the rule is set.
    property<std::string> updateRule;
    property<std::string> profileDescription;
    property<std::string> profileName;
    property<std::string> content;
    property<std::string> profileVersion;  // ICC version, "2.2" or "4.2"
    property<std::string> toneCurve;       // "Gamma value", "LUT" or "Parametric"
    property<bool> reflectBlackLevels;
    property<bool> create3DLut;
    property<bool> createLuminanceTag;

    ProfilePolicy();
    ~ProfilePolicy() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
