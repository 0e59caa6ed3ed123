#include <hg/CandelaMap.h>

namespace hg {

namespace {

const std::string kRoot = "CandelaMap";
const std::string kUniformity = "Uniformity";
const std::string kBrightness = "Brightness";
const std::string kValues = "Values";
const std::string kUpdatedAt = "UpdatedAt";
const std::string kSeparator = "|";

// The map's element is written whether the map is set or not; only a set map fills it.
void appendMap(XMLElement& root, const std::string& name, const property<CandelaMap::map_t>& map) {
    XMLElement element = root.appendChild(name);
    if (!map.isSet) {
        return;
    }
    element.appendChildUIntArray(kValues, map.value.values, kSeparator);
    element.appendChildString(kUpdatedAt, map.value.updatedAt);
}

// Missing or empty texts keep what the map held; the map counts as set when it has values.
void parseMap(const XMLElement& root, const std::string& name, property<CandelaMap::map_t>& map) {
    XMLElement element = root.getElement(name);
    element.getUIntArray(kValues, map.value.values, kSeparator);
    element.getStringValue(kUpdatedAt, map.value.updatedAt);
    map.isSet = !map.value.values.empty();
}

}  // namespace

CandelaMap::CandelaMap() : DataObject(1, 0) {}

CandelaMap::~CandelaMap() = default;

bool CandelaMap::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    parseMap(element, kUniformity, uniformity);
    parseMap(element, kBrightness, brightness);
    return true;
}

XMLElement CandelaMap::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRoot, parent);
    if (!root.isValid()) {
        return root;
    }
    appendVersionAttribute(root);
    appendMap(root, kUniformity, uniformity);
    appendMap(root, kBrightness, brightness);
    return root;
}

}  // namespace hg
