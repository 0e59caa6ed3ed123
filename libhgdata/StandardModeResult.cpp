/*
 * Writes a standard mode result to XML and reads it back. The nested records write and parse
 * themselves under this root, while MaxWhite is a plain number child. Both directions must agree
 * on the child names.
 */
#include <hg/StandardModeResult.h>

namespace hg {

namespace {

const char* const kRoot = "StandardModeResult";

}  // namespace

StandardModeResult::StandardModeResult() : DataObject(3, 1) {}

StandardModeResult::~StandardModeResult() = default;

XMLElement StandardModeResult::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendVersionAttribute(appendRootXMLElement(kRoot, parent));
    if (!root.isValid()) {
        return root;
    }
    if (measurementData.isSet) {
        measurementData.value.appendXMLElement(root);
    }
    if (measurementDataSecondary.isSet) {
        measurementDataSecondary.value.appendXMLElement(root);
    }
    root.appendChildUInt("MaxWhite", maxWhite, false);
    if (basicData.isSet) {
        basicData.value.appendXMLElement(root);
    }
    return root;
}

bool StandardModeResult::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    // Each nested record's own parse result becomes its set flag, so one that is refused counts as
    // unset and this method still returns true.
    measurementData.isSet =
        measurementData.value.parseXMLElement(element.getElement("MeasurementData"));
    measurementDataSecondary.isSet = measurementDataSecondary.value.parseXMLElement(
        element.getElement("MeasurementDataSecondary"));
    element.getUIntValue("MaxWhite", maxWhite);
    basicData.isSet = basicData.value.parseXMLElement(element.getElement("BasicData"));
    return true;
}

}  // namespace hg
