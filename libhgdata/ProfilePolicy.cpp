/*
 * Writes a profile policy record to XML and reads it back. The writer and the reader use the same
 * root name and child names, so a change to one needs the same change in the other. Each field is
 * a property with its own set flag: unset fields are left out on writing, and reading sets or
 * clears each flag by what it finds.
 */
#include <hg/ProfilePolicy.h>

namespace hg {

namespace {
const char kRootName[] = "ProfilePolicy";
}

ProfilePolicy::ProfilePolicy() : DataObject(2, 0) {}

ProfilePolicy::~ProfilePolicy() = default;

XMLElement ProfilePolicy::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRootName, parent);
    appendVersionAttribute(root);
    // The three texts go out only beneath a set updateRule; set on their own they are not written.
    if (updateRule.isSet) {
        XMLElement rule = root.appendChild("UpdateRule");
        rule.setAttributeString("Type", updateRule.value);
        rule.appendChildString("ProfileDescription", profileDescription, false);
        rule.appendChildString("ProfileName", profileName, false);
        rule.appendChildString("Content", content, false);
    }
    root.appendChildString("ProfileVersion", profileVersion, false);
    root.appendChildString("ToneCurve", toneCurve, false);
    root.appendChildBool("ReflectBlackLevels", reflectBlackLevels, false);
    root.appendChildBool("Create3DLut", create3DLut, false);
    root.appendChildBool("CreateLuminanceTag", createLuminanceTag, false);
    return root;
}

bool ProfilePolicy::parseXMLElement(XMLElement element) {
    // A missing element has an empty name and is refused here too, before any member changes.
    if (element.elementName() != kRootName) {
        return false;
    }
    parseVersionAttribute(element);
    // The texts inside "UpdateRule" are read whenever the element exists, with or without
    // its "Type" attribute.
    XMLElement rule = element.getElement("UpdateRule");
    rule.getAttributeString("Type", updateRule);
    rule.getStringValue("ProfileDescription", profileDescription);
    rule.getStringValue("ProfileName", profileName);
    rule.getStringValue("Content", content);
    element.getStringValue("ProfileVersion", profileVersion);
    element.getStringValue("ToneCurve", toneCurve);
    element.getBoolValue("ReflectBlackLevels", reflectBlackLevels);
    element.getBoolValue("Create3DLut", create3DLut);
    element.getBoolValue("CreateLuminanceTag", createLuminanceTag);
    return true;
}

}  // namespace hg
