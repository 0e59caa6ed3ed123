#include <hg/MonitorConfiguration.h>

namespace hg {

namespace {

const std::string kRoot = "MonitorConfiguration";
const std::string kName = "Name";
const std::string kModel = "Model";
const std::string kSerial = "Serial";
const std::string kColorModeSettings = "ColorModeSettings";
const std::string kSelfCalibrationSchedule = "SelfCalibrationSchedule";
const std::string kStandardModeCalibration = "StandardModeCalibration";
const std::string kKeyLock = "KeyLock";

}  // namespace

MonitorConfiguration::MonitorConfiguration() : DataObject(2, 0) {}

MonitorConfiguration::~MonitorConfiguration() = default;

bool MonitorConfiguration::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    element.getStringValue(kName, name);
    element.getStringValue(kModel, model);
    element.getStringValue(kSerial, serial);
    // A missing nested element leaves the nested record as it was, with its flag cleared.
    colorModeSettings.isSet =
        colorModeSettings.value.parseXMLElement(element.getElement(kColorModeSettings));
    selfCalibrationSchedule.isSet =
        selfCalibrationSchedule.value.parseXMLElement(element.getElement(kSelfCalibrationSchedule));
    element.getUIntValue(kStandardModeCalibration, standardModeCalibration);
    element.getUIntValue(kKeyLock, keyLock);
    return true;
}

XMLElement MonitorConfiguration::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRoot, parent);
    if (!root.isValid()) {
        return root;
    }
    appendVersionAttribute(root);
    root.appendChildString(kName, name, false);
    root.appendChildString(kModel, model, false);
    root.appendChildString(kSerial, serial, false);
    // The colour-mode settings write their HDR elements only with the flag, so the record
    // hands its own down before writing them; the nested record keeps it from then on.
    // Copying the settings instead would copy every colour mode on every write.
    colorModeSettings.value.hdrSupported = hdrSupported;
    colorModeSettings.value.appendXMLElement(root);
    selfCalibrationSchedule.value.appendXMLElement(root);
    root.appendChildUInt(kStandardModeCalibration, standardModeCalibration, false);
    root.appendChildUInt(kKeyLock, keyLock, false);
    return root;
}

}  // namespace hg
