// Per colour mode, the results of a monitor's calibration: identity and time, the run's basic
// data, measurements, resulting monitor parameters, profile data and the emulation LUT.
#pragma once

#include <cstdint>
#include <string>

#include <hg/BasicData.h>
#include <hg/DataObject.h>
#include <hg/MeasurementData.h>
#include <hg/MonitorParameter.h>
#include <hg/ProfileData.h>

namespace hg {

class HGDATA_API CalibrationModeResultObject {
public:
    // One set flag covers the three fields together.
    struct emulation_lut_t {
        uint32_t availability = 0;
        uint32_t index = 0;
        std::string name;
    };

    property<std::string> type;  // written as an attribute, also when unset
    property<uint32_t> index;
    property<std::string> name;
    property<std::string> calibratedTime;
    property<BasicData> basicData;
    property<MeasurementData> measurementData;
    property<bool> hasValidMeasuredBlackValue;
    property<MonitorParameter> monitorParameter;
    property<ProfileData> profileData;  // written also when unset
    property<emulation_lut_t> emulationLUT;

    CalibrationModeResultObject();
    CalibrationModeResultObject(const CalibrationModeResultObject& other);
    CalibrationModeResultObject& operator=(const CalibrationModeResultObject& other);
    ~CalibrationModeResultObject();
};

extern template class HGDATA_API DataArrayObject<CalibrationModeResultObject>;

class HGDATA_API CalibrationModeResult : public DataArrayObject<CalibrationModeResultObject> {
public:
    CalibrationModeResult();
    ~CalibrationModeResult() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
