// A monitor's self-calibration results: one entry for the standard mode and one per colour mode
// that the self-calibration covers. The record is only ever written (into client reports and
// command results); it is never read back.
#pragma once

#include <cstdint>
#include <string>

#include <hg/DataObject.h>
#include <hg/MeasurementData.h>

namespace hg {
namespace fleetlink {
namespace data {

class SelfCalibrationResultObject {
public:
    bool standardMode = false;  // "StandardMode" when true, else one "ColorMode"
    uint32_t index = 0;         // colour-mode index (colour mode only)
    uint32_t availability = 0;
    uint32_t targetID = 0;  // colour mode only
    std::string date;       // "%Y-%m-%d %H:%M:%S", empty when the monitor holds no time
    uint32_t usageTime = 0;
    uint32_t resultCode = 0;              // the monitor's error code for the entry
    hg::MeasurementData measurementData;  // colour mode only

    void appendXMLElement(hg::XMLElement& parent) const;
};

class SelfCalibrationResult : public hg::DataArrayObject<SelfCalibrationResultObject> {
public:
    SelfCalibrationResult();
    ~SelfCalibrationResult() override;

    // Reads nothing: the record travels from the agent to the server only.
    bool parseXMLElement(hg::XMLElement element) override;
    hg::XMLElement appendXMLElement(hg::XMLNode& parent) const override;
};

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
