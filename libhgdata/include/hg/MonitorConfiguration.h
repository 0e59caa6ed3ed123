// How one monitor is set up: identity, the settings of all its colour modes, its
// self-calibration schedule, and the standard-mode calibration and key-lock values.
#pragma once

#include <cstdint>
#include <string>

#include <hg/ColorModeSettings.h>
#include <hg/DataObject.h>
#include <hg/SelfCalibrationSchedule.h>

namespace hg {

class HGDATA_API MonitorConfiguration : public DataObject {
public:
    property<std::string> name;
    property<std::string> model;
    property<std::string> serial;
    property<ColorModeSettings> colorModeSettings;
    property<SelfCalibrationSchedule> selfCalibrationSchedule;
    property<uint32_t> standardModeCalibration;
    property<uint32_t> keyLock;

    MonitorConfiguration();
    ~MonitorConfiguration() override;

    bool parseXMLElement(XMLElement element) override;
    // Hands hdrSupported down to the colour-mode settings, which are written with it.
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
