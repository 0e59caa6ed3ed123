// The colour modes of one monitor with the settings that define each mode.
#pragma once

#include <cstdint>
#include <string>

#include <hg/DataObject.h>
#include <hg/ParameterSetting.h>
#include <hg/ProfilePolicy.h>
#include <hg/TargetSetting.h>
#include <hg/export.h>
#include <hg/property.h>

namespace hg {

// One colour mode. Its type decides which settings record is written: "Standard" and
// "SyncSignal" write the parameter setting, "Calibration" the target setting; every type
// writes the profile policy.
class HGDATA_API ColorModeSettingsObject {
public:
    property<std::string> type;
    property<uint32_t> index;
    property<std::string> name;
    property<uint32_t> availability;
    property<ParameterSetting> parameterSetting;
    property<TargetSetting> targetSetting;
    property<ProfilePolicy> profilePolicy;
};

class HGDATA_API ColorModeSettings : public DataArrayObject<ColorModeSettingsObject> {
public:
    ColorModeSettings();
    ~ColorModeSettings() override;

    // Replaces the whole list with the entries read.
    bool parseXMLElement(XMLElement element) override;
    // Hands the list's hdrSupported down to each parameter and target setting it writes.
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
