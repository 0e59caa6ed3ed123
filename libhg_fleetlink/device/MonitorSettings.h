// Conversions between the data model's setting texts and numbers and the setting codes of the
// monitor control interface, and the record forms of a self-calibration result.
#pragma once

#include <string>
#include <vector>

#include <colour_types.h>
#include <hg/MonitorParameter.h>
#include <oxctrl.h>

#include <oxctrl.h>

namespace hg {
namespace fleetlink {
namespace device {

// The sentinel of "no HLG system gamma": written as switching the HLG system gamma off.
constexpr OxCtrlHLGSystemGamma kNoHLGSystemGamma = static_cast<OxCtrlHLGSystemGamma>(0x80000000u);

// Names are compared exactly (letter case included); an unknown name gives 0.
OxCtrlColorTemperatureIndex ColorTemperatureIndexFromString(const std::string& name);
OxCtrlGammaIndex GammaIndexFromString(const std::string& fixed, const std::string& clipping);
OxCtrlGamutIndex GamutIndexFromString(const std::string& name);
// System gamma times 100 (100 to 150 in steps of 10) to its code, else kNoHLGSystemGamma.
OxCtrlHLGSystemGamma GetHLGSystemGammaEnum(const unsigned int& value);
// Code 0 to 5 to the system gamma times 100, else 0.
unsigned int GetHLGSystemGammaValue(const OxCtrlHLGSystemGamma& code);
OxCtrlKeyLockState KeyLockStateFromValue(const unsigned int& value);
// Gamma of a self-calibration gamma index (0 to 13: 1.4 to 2.7) and of an OxCtrlGammaIndex
// code (1 to 17: 1.4 to 3.0); 0.0 for any other.
double GammaFromSelfCalibrationGammaIndex(const unsigned int& index);
double GammaFromSelfCalibrationGammaEnum(const unsigned int& code);

OxCtrlSelfCalibrationResultSetting ResultSettingWithMonitorParameter(const hg::MonitorParameter& p);
hg::MonitorParameter MonitorParameterWithResultSetting(const OxCtrlSelfCalibrationResultSetting& s);
std::vector<double> GetNormalizedLut16(const std::vector<unsigned int>& values);
std::vector<double> GetNormalizedLut24(const std::vector<unsigned int>& values);
// A rising end point within full scale and a curve that is not flat; false for an empty list.
bool isValidLUTValueLut16(const std::vector<unsigned int>& values);
bool isValidLUTValueLut24(const std::vector<unsigned int>& values);
// The target primary's chromaticity at the reference colour's luminance Y.
colour GetClippingGamutColour(const colour& reference, const colour& target);
// The curve of count points resampled to length points by linear interpolation over the same
// input range 0 to 1 (a curve of one point stays flat).
std::vector<double> ResampleCurve(const double* values, unsigned int count, unsigned int length);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
