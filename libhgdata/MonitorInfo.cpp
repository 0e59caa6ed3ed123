#include <hg/MonitorInfo.h>

namespace hg {

namespace {

const std::string kRoot = "MonitorInfo";
const std::string kUUID = "UUID";
const std::string kMonitorConfiguration = "MonitorConfiguration";
const std::string kCalibrationModeResult = "CalibrationModeResult";
const std::string kStandardModeResult = "StandardModeResult";
const std::string kAssetInfo = "AssetInfo";
const std::string kCorrelationInfo = "CorrelationInfo";
const std::string kCandelaMap = "CandelaMap";

// A nested record is read from the first child of its name; a missing one leaves the
// record's content as it was and its flag cleared.
template <typename Record>
void parseNested(const XMLElement& element, const std::string& name, property<Record>& member) {
    member.isSet = member.value.parseXMLElement(element.getElement(name));
}

}  // namespace

MonitorInfo::MonitorInfo() : DataObject(2, 2) {}

MonitorInfo::~MonitorInfo() = default;

bool MonitorInfo::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    element.getStringValue(kUUID, uuid);
    parseNested(element, kMonitorConfiguration, monitorConfiguration);
    parseNested(element, kCalibrationModeResult, calibrationModeResult);
    parseNested(element, kStandardModeResult, standardModeResult);
    parseNested(element, kAssetInfo, assetInfo);
    parseNested(element, kCorrelationInfo, correlationInfo);
    parseNested(element, kCandelaMap, candelaMap);
    return true;
}

XMLElement MonitorInfo::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRoot, parent);
    if (!root.isValid()) {
        return root;
    }
    appendVersionAttribute(root);
    root.appendChildString(kUUID, uuid, false);
    // Only the configuration record receives the HDR flag; it keeps it from then on.
    // Copying the configuration instead would copy every colour mode on every write.
    monitorConfiguration.value.hdrSupported = hdrSupported;
    monitorConfiguration.value.appendXMLElement(root);
    calibrationModeResult.value.appendXMLElement(root);
    standardModeResult.value.appendXMLElement(root);
    assetInfo.value.appendXMLElement(root);
    correlationInfo.value.appendXMLElement(root);
    if (candelaMap.isSet) {
        candelaMap.value.appendXMLElement(root);
    }
    return root;
}

}  // namespace hg
