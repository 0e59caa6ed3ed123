/*
 * Reads and writes an AssetInfo record as XML. One table pairs each element name with its member,
 * and parsing and appending both use it, so a name changed there changes for both directions at
 * once.
 */
#include <hg/AssetInfo.h>

#include "TextFields.h"

namespace hg {

namespace {

const std::string kRoot = "AssetInfo";

const TextField<AssetInfo> kFields[] = {
    {"Asset1", &AssetInfo::asset1}, {"Asset2", &AssetInfo::asset2}, {"Asset3", &AssetInfo::asset3},
    {"Asset4", &AssetInfo::asset4}, {"Asset5", &AssetInfo::asset5}, {"Asset6", &AssetInfo::asset6},
    {"Asset7", &AssetInfo::asset7}, {"Asset8", &AssetInfo::asset8},
};

}  // namespace

AssetInfo::AssetInfo() : DataObject(1, 0) {}

AssetInfo::~AssetInfo() = default;

bool AssetInfo::parseXMLElement(XMLElement element) {
    return parseTextFields(*this, element, kRoot, kFields);
}

XMLElement AssetInfo::appendXMLElement(XMLNode& parent) const {
    return appendTextFields(*this, parent, kRoot, kFields);
}

}  // namespace hg
