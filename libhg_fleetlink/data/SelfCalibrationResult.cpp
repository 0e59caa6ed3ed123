/*
 * Writes self-calibration results as XML: the list's appendXMLElement creates the root element and
 * hands it to each entry in list order, and the entry appends one child element with its own
 * values.
 */
#include "data/SelfCalibrationResult.h"

namespace hg {
namespace fleetlink {
namespace data {

void SelfCalibrationResultObject::appendXMLElement(hg::XMLElement& parent) const {
    hg::XMLElement entry = parent.appendChild(standardMode ? "StandardMode" : "ColorMode");
    // A standard-mode entry carries only Availability, Date, UsageTime and ResultCode; Index,
    // TargetID and the measurement data are left out, whatever those fields hold.
    if (!standardMode)
        entry.appendChildUInt("Index", index);
    entry.appendChildUInt("Availability", availability);
    if (!standardMode)
        entry.appendChildUInt("TargetID", targetID);
    entry.appendChildString("Date", date);
    entry.appendChildUInt("UsageTime", usageTime);
    entry.appendChildUInt("ResultCode", resultCode);
    if (!standardMode)
        measurementData.appendXMLElement(entry);
}

SelfCalibrationResult::SelfCalibrationResult() : DataArrayObject(1, 0) {}
SelfCalibrationResult::~SelfCalibrationResult() = default;

bool SelfCalibrationResult::parseXMLElement(hg::XMLElement) {
    return false;
}

hg::XMLElement SelfCalibrationResult::appendXMLElement(hg::XMLNode& parent) const {
    hg::XMLElement root = appendRootXMLElement("SelfCalibrationResult", parent);
    for (const auto& entry : items.value)
        entry.appendXMLElement(root);
    return root;
}

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
