#include <hg/ColorModeSettings.h>

#include <string>
#include <utility>
#include <vector>

namespace hg {

namespace {

const char kRootName[] = "ColorModeSettings";

// Writes a nested settings record with the list's hdrSupported, which decides about its
// "HLGSystemGamma". The entry's record keeps its own flag: it is lent the list's for this
// write only (rather than copied, which would copy its tables on every write).
template <typename Record>
void appendWithHdr(const Record& record, bool hdrSupported, XMLElement& parent) {
    struct Lend {
        const Record& record;
        const bool own;
        ~Lend() { record.hdrSupported = own; }
    } lend{record, record.hdrSupported};
    record.hdrSupported = hdrSupported;
    record.appendXMLElement(parent);
}

// Whether a profile policy read from an element holds any of its members.
bool SaysAnything(const ProfilePolicy& policy) {
    return policy.updateRule.isSet || policy.profileDescription.isSet ||
           policy.profileName.isSet || policy.content.isSet || policy.profileVersion.isSet ||
           policy.toneCurve.isSet || policy.reflectBlackLevels.isSet ||
           policy.create3DLut.isSet || policy.createLuminanceTag.isSet;
}

// A nested record's flag is whether it could be read from its element.
template <typename Record>
void parseNested(XMLElement element, property<Record>& target) {
    target.isSet = target.value.parseXMLElement(element);
}

}  // namespace

ColorModeSettings::ColorModeSettings() : DataArrayObject<ColorModeSettingsObject>(2, 0) {}

ColorModeSettings::~ColorModeSettings() = default;

XMLElement ColorModeSettings::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRootName, parent);
    appendVersionAttribute(root);
    for (const ColorModeSettingsObject& entry : items.value) {
        XMLElement mode = root.appendChild("ColorMode");
        mode.setAttributeString("Type", entry.type.value);
        mode.appendChildUInt("Index", entry.index, false);
        mode.appendChildString("Name", entry.name, false);
        mode.appendChildUInt("Availability", entry.availability, false);
        const std::string& type = entry.type.value;
        if (type == "Standard" || type == "SyncSignal") {
            appendWithHdr(entry.parameterSetting.value, hdrSupported, mode);
        } else if (type == "Calibration") {
            XMLElement target = mode.appendChild("Target").setAttributeString("Type", "Huegate");
            appendWithHdr(entry.targetSetting.value, hdrSupported, target);
        }
        entry.profilePolicy.value.appendXMLElement(mode);
    }
    return root;
}

bool ColorModeSettings::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRootName) {
        return false;
    }
    parseVersionAttribute(element);
    // A read replaces the whole list; entries are never merged with those held before.
    items = std::vector<ColorModeSettingsObject>();
    for (const XMLElement& mode : element.getElements("ColorMode")) {
        ColorModeSettingsObject entry;
        mode.getAttributeString("Type", entry.type);
        mode.getUIntValue("Index", entry.index);
        mode.getStringValue("Name", entry.name);
        mode.getUIntValue("Availability", entry.availability);
        // All three records are read whatever the type says.
        parseNested(mode.getElement("ParameterSetting"), entry.parameterSetting);
        parseNested(mode.getElement("Target").getElement("TargetSetting"), entry.targetSetting);
        parseNested(mode.getElement("ProfilePolicy"), entry.profilePolicy);
        // Every entry is written with a policy element, an empty one when it has none: an
        // element that says nothing is no policy (no profile is made for the mode).
        if (!SaysAnything(entry.profilePolicy.value))
            entry.profilePolicy.isSet = false;
        items.value.push_back(std::move(entry));
    }
    return true;
}

}  // namespace hg
