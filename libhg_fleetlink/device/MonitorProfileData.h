// What the ICC profile of a colour mode is made of: the mode's settings entry and its profile
// data, stored in the monitor's CAL data, or for a sync-signal mode computed from the
// monitor's present settings (white from luminance and colour temperature, primaries from the
// gamut setting and clipping, tone curve from the front gamma table).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <Poco/SharedPtr.h>
#include <colour_types.h>
#include <hg/CalibrationModeResult.h>
#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>
#include <oxctrl_types.h>

namespace hg {
namespace fleetlink {
namespace device {
class MonitorControl;
}

// The settings entry of the colour mode with that Index (the first in list order); an empty
// entry when the list is empty. Throws std::out_of_range when no entry has that Index.
hg::ColorModeSettingsObject FindColorModeSettingAtMode(unsigned int index,
                                                       const hg::ColorModeSettings& settings);
// The profile data of the colour mode with that Index: the stored record, or for a
// "SyncSignal" entry one computed from the monitor's present settings with the stored
// description. Throws std::out_of_range when no result holds profile data for the mode, and
// std::runtime_error when a sync-signal mode's values cannot be read from the monitor.
hg::ProfileData GetProfileDataAtMode(const Poco::SharedPtr<device::MonitorControl>& control,
                                     unsigned int index,
                                     const hg::CalibrationModeResult& results);

namespace detail {

// The white of the present colour-temperature setting at the monitor's luminance (Y in
// cd/m2). Raises OxErrorException.
colour GetWhiteColourFromMonitor(const Poco::SharedPtr<device::MonitorControl>& control,
                                 const PrimaryColours& chromaticity);
// The primaries of the present gamut setting, relative to white Y = 1. Raises
// OxErrorException.
PrimaryColours GetRGBColourFromMonitor(const Poco::SharedPtr<device::MonitorControl>& control,
                                       const PrimaryColours& chromaticity, const colour& white);
// The red curve of the monitor's front gamma table at its native size (0 to 1). Raises
// OxErrorException.
std::vector<double> GetFrontGammaLUT(const Poco::SharedPtr<device::MonitorControl>& control);

bool GetWhitePointCoordinate(OxCtrlColorTemperatureIndex code, XYZColour& out);
std::map<OxCtrlGamutIndex, PrimaryColours> GetGamutStandardValues();
bool GetGamutCoordinate(OxCtrlGamutIndex code, PrimaryColours& out);

// A curve of any length (at least one value) resampled to `count` values spread over the same
// input range by linear interpolation.
std::vector<double> ResampleCurve(const std::vector<double>& curve, size_t count);

}  // namespace detail

namespace device {

// Set all three target curves of data at once, each marked set.
void SetAllCurveWithFormulaToProfileData(double gamma, hg::ProfileData& data);
// Reads exactly 1024 values from lut.
void SetAllCurveWith10bitLutToProfileData(const double* lut, hg::ProfileData& data,
                                          std::string type);
// Reads exactly 256 values from lut; the curves are of type "LStar".
void SetAllCurveWithLutToProfileData(const double* lut, hg::ProfileData& data);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
