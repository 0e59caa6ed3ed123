/*
 * Puts together the profile data of one colour mode: a stored record is handed back as it is,
 * while a "SyncSignal" entry is computed from what the monitor reports at that moment. For the
 * computed case the monitor's own chromaticity is read first, the white is worked out from it, the
 * primaries from both, and last the front gamma curve is resampled and set as the curve of all
 * three channels. Failures on this path travel as OxErrorException and leave GetProfileDataAtMode
 * as std::runtime_error. The code tables are built at first use and not changed afterwards, so
 * calls share no changing state here.
 */
#include "device/MonitorProfileData.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <stdexcept>

#include <libcolour.h>
#include <oxctrl.h>

#include "app/Logger.h"
#include "device/CalibrationResults.h"
#include "device/MonitorControl.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace {

// Both the length the monitor's curve is resampled to and the number of values copied from a bare
// pointer, so the two uses must stay equal.
constexpr size_t kProfileLutLength = 1024;
constexpr size_t kLStarLutLength = 256;
// The three white codes below are not in the WhitePoints table, because their coordinates come
// from the monitor itself; kD65CRT lies just past the table's last code, 0x1000FFD9.
constexpr OxCtrlColorTemperatureIndex kNativeWhite = 0x10000000;
constexpr OxCtrlColorTemperatureIndex kUserWhite = 0x1000FFFD;
constexpr OxCtrlColorTemperatureIndex kD65CRT = 0x1000FFDA;
constexpr OxCtrlGamutIndex kNativeGamut = 1;

const device::MonitorControl& Require(const Poco::SharedPtr<device::MonitorControl>& control) {
    if (!control)
        throw Poco::NullPointerException("No monitor control");
    return *control;
}

colour Chromaticity(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

// The white stays all zero, so a caller has to fill it in before the set goes into a calculation
// that needs one.
PrimaryColours Gamut(double rx, double ry, double gx, double gy, double bx, double by) {
    PrimaryColours p{};
    p.red = Chromaticity(rx, ry);
    p.green = Chromaticity(gx, gy);
    p.blue = Chromaticity(bx, by);
    return p;
}

const std::map<OxCtrlColorTemperatureIndex, XYZColour>& WhitePoints() {
    static const std::map<OxCtrlColorTemperatureIndex, XYZColour> table = [] {
        // Only the last two values, x and y, are used by the white calculation; its luminance
        // comes from the monitor.
        const XYZColour d65{0, 0, 0, 0.3127, 0.3290};
        std::map<OxCtrlColorTemperatureIndex, XYZColour> t;
        for (OxCtrlColorTemperatureIndex code = 0x1000FFD0; code <= 0x1000FFD9; ++code)
            t[code] = d65;
        // These two replace entries that the loop has just filled, so they must come after it.
        t[0x1000FFD6] = XYZColour{0, 0, 0, 0.314, 0.351};    // DCI
        t[0x1000FFD8] = XYZColour{0, 0, 0, 0.3457, 0.3585};  // D50
        return t;
    }();
    return table;
}

// Code 1 is absent because the native gamut is read from the monitor. The white of each entry is
// zero.
const std::map<OxCtrlGamutIndex, PrimaryColours>& Gamuts() {
    static const std::map<OxCtrlGamutIndex, PrimaryColours> table = {
        {2, Gamut(0.64, 0.33, 0.21, 0.71, 0.15, 0.06)},       // Adobe RGB
        {3, Gamut(0.64, 0.33, 0.30, 0.60, 0.15, 0.06)},       // sRGB
        {4, Gamut(0.64, 0.33, 0.29, 0.60, 0.15, 0.06)},       // EBU
        {5, Gamut(0.64, 0.33, 0.30, 0.60, 0.15, 0.06)},       // REC709
        {6, Gamut(0.64, 0.33, 0.30, 0.60, 0.15, 0.06)},       // REC1886
        {7, Gamut(0.63, 0.34, 0.31, 0.595, 0.155, 0.07)},     // SMPTE-C
        {8, Gamut(0.68, 0.32, 0.265, 0.69, 0.15, 0.06)},      // DCI
        {9, Gamut(0.708, 0.292, 0.17, 0.797, 0.131, 0.046)},  // REC2020
    };
    return table;
}

// Releases a colour-library matrix on every way out.
class Matrix {
public:
    Matrix() = default;
    ~Matrix() { Colour_ReleaseMatrix(&handle); }
    // A copy would hold the same handle and release it a second time.
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    HMATRIX handle = nullptr;
};

// Copies count values, so lut must point to at least that many; with a null lut the count is
// ignored and the curve carries its type alone.
hg::ProfileData::target_curve CurveOf(const std::string& type, const double* lut, size_t count) {
    hg::ProfileData::target_curve curve;
    curve.type = type;
    if (lut)
        curve.lut_x(std::vector<double>(lut, lut + count));
    return curve;
}

void SetAllCurves(hg::ProfileData& data, const hg::ProfileData::target_curve& curve) {
    data.redTargetCurve = curve;
    data.greenTargetCurve = curve;
    data.blueTargetCurve = curve;
}

}  // namespace

hg::ColorModeSettingsObject FindColorModeSettingAtMode(unsigned int index,
                                                       const hg::ColorModeSettings& settings) {
    const std::vector<hg::ColorModeSettingsObject>& items = settings.items.value;
    if (items.empty())
        return hg::ColorModeSettingsObject();
    for (const hg::ColorModeSettingsObject& item : items) {
        if (item.index.value == index)
            return item;
    }
    throw std::out_of_range("Not found ColorModeSettingObject at specified mode.");
}

hg::ProfileData GetProfileDataAtMode(const Poco::SharedPtr<device::MonitorControl>& control,
                                     unsigned int index,
                                     const hg::CalibrationModeResult& results) {
    const std::vector<hg::CalibrationModeResultObject>& items = results.items.value;
    hg::CalibrationModeResultObject entry;
    // With no results at all the search is skipped and entry keeps its defaults, so the throw
    // below concerns only a list that has entries.
    if (!items.empty()) {
        // An entry with the right index but no profile data is passed over, so a later one with
        // the same index can still match.
        const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) {
            return item.index.value == index && item.profileData.isSet;
        });
        if (found == items.end())
            throw std::out_of_range("Not found ProfileData at specified mode.");
        entry = *found;
    }
    // A stored record is returned before the control is looked at, so a null control matters only
    // for a sync-signal mode.
    if (entry.type.value != "SyncSignal")
        return entry.profileData.value;

    // Stands outside the try block: a missing control leaves as Poco::NullPointerException, not as
    // the std::runtime_error for failed readings.
    const device::MonitorControl& monitor = Require(control);
    try {
        PrimaryColours chromaticity{};
        HG_OX_CHECK(OxCtrlGetSystemChromaticity(monitor.serial.value.c_str(),
                                                monitor.model.value.c_str(), &chromaticity));
        const colour white = detail::GetWhiteColourFromMonitor(control, chromaticity);
        const PrimaryColours rgb = detail::GetRGBColourFromMonitor(control, chromaticity, white);
        PrimaryColours measured{};
        measured.red = rgb.red;
        measured.green = rgb.green;
        measured.blue = rgb.blue;
        // Taken from white and not from rgb.white, which is still the table's zero when clipping
        // is on.
        measured.white = white;
        hg::ProfileData data;
        data.measuredXYZ_x(measured);
        // The profile reads a curve of 1024 values; the table has the monitor's native size
        // (256 at 8 bits, 4096 at 12 bits) and is resampled over its whole range.
        const std::vector<double> lut =
            detail::ResampleCurve(detail::GetFrontGammaLUT(control), kProfileLutLength);
        device::SetAllCurveWith10bitLutToProfileData(lut.data(), data, "Lut");
        data.description = entry.profileData.value.description.value;
        return data;
    } catch (const OxErrorException&) {
        GetLogStream().warning() << "<Profile> Skips crating ICC Profile at Sync Signal mode "
                                    "because failed to get the parameters from monitor."
                                 << std::endl;
        throw std::runtime_error("Failed to get profile data from monitor.");
    }
}

namespace detail {

colour GetWhiteColourFromMonitor(const Poco::SharedPtr<device::MonitorControl>& control,
                                 const PrimaryColours& chromaticity) {
    const device::MonitorControl& monitor = Require(control);
    const char* s = monitor.serial.value.c_str();
    const char* m = monitor.model.value.c_str();
    colour result{};
    double candela = 0;
    OxCtrlStatus status = 0x80000000u;
    OxCtrlGetCandela(s, m, &candela, &status);
    result.Y = candela;
    OxCtrlColorTemperatureIndex code = 0;
    HG_OX_CHECK(OxCtrlGetColorTemperatureIndex(s, m, &code));
    // In this range the code is itself the temperature, so 6500 is passed on as 6500; the special
    // codes start far above, at 0x10000000.
    if (code >= 4000 && code <= 15000) {
        const colour xy = device::ChromaticityOfTemperature(static_cast<uint64_t>(code));
        result.x = xy.x;
        result.y = xy.y;
    } else if (code == kNativeWhite) {
        result.x = chromaticity.white.x;
        result.y = chromaticity.white.y;
    } else if (code == kUserWhite) {
        long upper = 0, lower = 0;
        HG_OX_CHECK(OxCtrlGetRangeGain(s, m, &upper, &lower));
        const double range = static_cast<double>(upper - lower);
        // The gains are divided by this range, so zero is turned into a failure status here and
        // ends like a failed reading.
        if (range == 0)
            HG_OX_CHECK(0x80000000u);
        double gains[3] = {};
        for (OxCtrlRGBParameter channel = 0; channel < 3; ++channel) {
            unsigned long gain = 0;
            HG_OX_CHECK(OxCtrlGetGain(s, m, &gain, channel));
            // With upper 200 and lower 0, a gain of 150 becomes 0.75.
            gains[channel] = static_cast<double>(gain) / range;
        }
        // The gains are applied as an RGB colour to the monitor's own primaries and white; the
        // chromaticity of the resulting XYZ is the user's white.
        Matrix matrix;
        HG_OX_CHECK(Colour_GetMatrix(&matrix.handle, COLOUR_RGB_TO_XYZ, chromaticity.red,
                                     chromaticity.green, chromaticity.blue, chromaticity.white));
        // A success status that comes with no handle counts as a failure too.
        if (!matrix.handle)
            HG_OX_CHECK(0x80000000u);
        // A separate structure, because the conversions write a Y of their own; only x and y are
        // taken over, so the luminance in result.Y survives.
        colour scratch{};
        HG_OX_CHECK(Colour_ConvUsingMatrix(&scratch.X, &scratch.Y, &scratch.Z, matrix.handle,
                                           gains[0], gains[1], gains[2]));
        HG_OX_CHECK(Colour_XYZ2Yxy_UsingOneStruct(&scratch));
        result.x = scratch.x;
        result.y = scratch.y;
    } else if (code == kD65CRT) {
        colour scratch{};
        HG_OX_CHECK(OxCtrlGetD65CRTColor(s, m, &scratch));
        result.x = scratch.x;
        result.y = scratch.y;
    } else {
        XYZColour xyz{};
        if (!GetWhitePointCoordinate(code, xyz))
            throw OxErrorException("Invalid color temperature index.", 0);
        result.x = xyz.x;
        result.y = xyz.y;
    }
    // Needs Y, x and y all in place. For Y = 100, x = 0.3127, y = 0.3290 it gives X = 95.05 and Z
    // = 108.91.
    HG_OX_CHECK(Colour_Yxy2XYZ_UsingOneStruct(&result));
    result.R = result.G = result.B = 1.0;
    return result;
}

PrimaryColours GetRGBColourFromMonitor(const Poco::SharedPtr<device::MonitorControl>& control,
                                       const PrimaryColours& chromaticity, const colour& white) {
    const device::MonitorControl& monitor = Require(control);
    const char* s = monitor.serial.value.c_str();
    const char* m = monitor.model.value.c_str();
    PrimaryColours result{};
    OxCtrlGamutIndex code = 0;
    HG_OX_CHECK(OxCtrlGetGamutIndex(s, m, &code));
    if (code == kNativeGamut) {
        result.red = chromaticity.red;
        result.green = chromaticity.green;
        result.blue = chromaticity.blue;
        // The present white is used here, not the one in chromaticity, so the primaries are scaled
        // to the white that the profile will state.
        result.white = white;
        result = device::CalculateChromaticityXYZ(result);
    } else {
        // Overwrites the whole of result, including its white, which becomes zero.
        if (!GetGamutCoordinate(code, result))
            throw OxErrorException("Invalid gamut index.", 0);
        signed char clipping = 0;
        HG_OX_CHECK(OxCtrlGetClipping(s, m, &clipping));
        // Without clipping the standard's primaries are scaled to the present white. With clipping
        // each is instead worked out against the monitor's native primary of the same channel,
        // which is scaled to the native white.
        if (clipping == 0) {
            result.white = white;
            result = device::CalculateChromaticityXYZ(result);
        } else {
            const PrimaryColours native = device::CalculateChromaticityXYZ(chromaticity);
            result.red = device::GetClippingGamutColour(native.red, result.red);
            result.green = device::GetClippingGamutColour(native.green, result.green);
            result.blue = device::GetClippingGamutColour(native.blue, result.blue);
        }
    }
    // Comes last because the assignments above replace whole colours and would wipe these values.
    result.red.R = 1, result.red.G = 0, result.red.B = 0;
    result.green.R = 0, result.green.G = 1, result.green.B = 0;
    result.blue.R = 0, result.blue.G = 0, result.blue.B = 1;
    return result;
}

std::vector<double> GetFrontGammaLUT(const Poco::SharedPtr<device::MonitorControl>& control) {
    const device::MonitorControl& monitor = Require(control);
    const char* s = monitor.serial.value.c_str();
    const char* m = monitor.model.value.c_str();
    OxCtrlBitDepth depth = -1;
    HG_OX_CHECK(OxCtrlGetNativeLUTBitDepth(s, m, &depth));
    // The size depends on the depth just read, and all three buffers must have it. The library
    // fills three channels, though only red is returned. A size of zero is refused, so the
    // resampling that follows has at least one value to work on.
    const unsigned size = OxCtrlGetFrontLUTSize(s, m, depth);
    if (size == 0)
        throw OxErrorException("Invalid lut size.", 0);
    std::vector<double> red(size, 0.0), green(size, 0.0), blue(size, 0.0);
    HG_OX_CHECK(OxCtrlGetFrontLUT(s, m, depth, red.data(), green.data(), blue.data(), size));
    return red;
}

// An unknown code leaves out untouched.
bool GetWhitePointCoordinate(OxCtrlColorTemperatureIndex code, XYZColour& out) {
    const auto found = WhitePoints().find(code);
    if (found == WhitePoints().end())
        return false;
    out = found->second;
    return true;
}

std::map<OxCtrlGamutIndex, PrimaryColours> GetGamutStandardValues() {
    return Gamuts();
}

bool GetGamutCoordinate(OxCtrlGamutIndex code, PrimaryColours& out) {
    const auto found = Gamuts().find(code);
    if (found == Gamuts().end())
        return false;
    out = found->second;
    return true;
}

// Going from 256 to 1024 values, output 341 lies at input position 341 * 255 / 1023 = 85.
std::vector<double> ResampleCurve(const std::vector<double>& curve, size_t count) {
    return device::ResampleCurve(curve.data(), static_cast<unsigned int>(curve.size()),
                                 static_cast<unsigned int>(count));
}

}  // namespace detail

namespace device {

void SetAllCurveWithFormulaToProfileData(double gamma, hg::ProfileData& data) {
    // The null lut leaves the table out: this curve is described by its gamma alone.
    hg::ProfileData::target_curve curve = CurveOf("Formula", nullptr, 0);
    curve.formula_x(gamma);
    SetAllCurves(data, curve);
}

void SetAllCurveWith10bitLutToProfileData(const double* lut, hg::ProfileData& data,
                                          std::string type) {
    // The length is not passed in, so a shorter array would be read past its end.
    SetAllCurves(data, CurveOf(type, lut, kProfileLutLength));
}

void SetAllCurveWithLutToProfileData(const double* lut, hg::ProfileData& data) {
    SetAllCurves(data, CurveOf("LStar", lut, kLStarLutLength));
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
