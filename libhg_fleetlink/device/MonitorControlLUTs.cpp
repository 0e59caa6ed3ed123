// Gamma LUTs, channel gains and the emulation matrix of a monitor, and the record forms of a
// self-calibration result.
#include <algorithm>
#include <cmath>
#include <vector>

#include <MatrixTmp.h>
#include <libcolour.h>

#include "app/Logger.h"
#include "device/MonitorControl.h"
#include "device/MonitorSettings.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// Row by row, 3x3. Besides the unused matrix slots it fills in for an emulation matrix of the
// wrong size.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The middle slot of the colour-matrix list; the agent keeps every other slot the identity.
unsigned short MiddleSlot(unsigned short count) {
    // Three slots give slot 1 and five give slot 2; an even count takes the lower of the two
    // middle slots, so four also give 1.
    return count == 0 ? 0 : static_cast<unsigned short>((count - 1) / 2);
}

// Runs from exactly 0 at entry 0 to exactly 1 at entry 255 for a positive gamma. With gamma 2.2,
// entry 128 is (128/255)^2.2, about 0.22.
std::vector<double> PowerCurve(double gamma) {
    std::vector<double> lut(256);
    for (int i = 0; i < 256; ++i) lut[i] = std::pow(i / 255.0, gamma);
    return lut;
}

// Accepts a curve whose last entry is its peak, which is not flat and stays within full scale. {0,
// 300, 65535} passes for 16 bits, while {5, 5, 5} and {0, 300, 200} fail. Dips before the end are
// not looked at.
bool IsValidLut(const std::vector<unsigned int>& values, unsigned int fullScale) {
    // Must come first, since the iterators found below are dereferenced.
    if (values.empty()) return false;
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (*high > fullScale) return false;
    return values.back() == *high && *low < *high;
}

std::vector<double> Normalized(const std::vector<unsigned int>& values, double fullScale) {
    std::vector<double> out;
    out.reserve(values.size());
    // The divisor is a double, so this is no integer division: 32768 of 65535 gives about 0.5, not
    // 0.
    for (unsigned int v : values) out.push_back(v / fullScale);
    return out;
}

}  // namespace

// Reads the same slot that setMatrix() fills with the caller's matrix. When the count cannot be
// read, that error is returned and the matrix is left alone.
OxError MonitorControl::getMatrix(double (*matrix)[9]) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    unsigned short count = 0;
    OxError r = OxCtrlGetColorMatrixCount(s, m, &count);
    if (!IsOxDone(r)) return r;
    return OxCtrlGetColorMatrix(s, m, MiddleSlot(count), matrix);
}

// With three slots this writes identity, matrix, identity. It stops at the first slot that fails,
// and slots written before it keep their new content. With a count of 0 nothing is written and the
// result of the count query is returned.
OxError MonitorControl::setMatrix(const double (*matrix)[9]) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    unsigned short count = 0;
    OxError r = OxCtrlGetColorMatrixCount(s, m, &count);
    if (!IsOxDone(r)) return r;
    const unsigned short middle = MiddleSlot(count);
    for (unsigned short i = 0; i < count; ++i) {
        r = OxCtrlSetColorMatrix(s, m, i, i == middle ? matrix : &kIdentity);
        if (!IsOxDone(r)) break;
    }
    return r;
}

// Splits the stored matrix into one gain per row and a matrix whose rows each sum to 1. It undoes
// setGainAndEmulationMatrix() only if the emulation rows summed to 1 when written: a row sum of
// 1.1 with gain 0.8 reads back as gain 0.88. On a failed read no output is touched.
OxError MonitorControl::getGainAndEmulationMatrix(double* red, double* green, double* blue,
                                                  double (*emulation)[9]) {
    double whole[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    OxError rc = getMatrix(&whole);
    if (!IsOxDone(rc)) return rc;
    double gains[3];
    matrixtmp<double> diagonal(3, 3);
    matrixtmp<double> matrix(3, 3);
    for (int i = 0; i < 3; ++i) {
        // The gain is the row sum. A row of 0.6, 0.2, 0 has gain 0.8, and the product below turns
        // it into 0.75, 0.25, 0.
        gains[i] = whole[3 * i] + whole[3 * i + 1] + whole[3 * i + 2];
        for (int j = 0; j < 3; ++j) {
            diagonal(i, j) = i == j ? gains[i] : 0.0;
            matrix(i, j) = whole[3 * i + j];
        }
    }
    // A gain of 0 leaves the diagonal without inverse; the template then hands the matrix back
    // unchanged and the emulation matrix comes out as diag(gains) x M.
    matrixtmp<double> e = ~diagonal * matrix;
    // Each output is optional; a null pointer skips it.
    if (red) *red = gains[0];
    if (green) *green = gains[1];
    if (blue) *blue = gains[2];
    if (emulation)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) (*emulation)[3 * i + j] = e(i, j);
    return rc;
}

// Stores diag(gains) x emulation as a single matrix. The emulation pointer is dereferenced, so it
// must not be null once the gains are valid.
OxError MonitorControl::setGainAndEmulationMatrix(double red, double green, double blue,
                                                  const double (*emulation)[9]) {
    // Written as a negated test so that NaN is rejected along with zero and negative gains. Such
    // input leaves the monitor's matrix unchanged and returns 0, so a caller's result check
    // carries on with its next step.
    if (!(red > 0 && green > 0 && blue > 0)) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s(%s) Try to set gain, but parameter is invalid (%f, %f, %f).",
                      model.value.c_str(), serial.value.c_str(), red, green, blue);
        GetLogStream().warning() << line << std::endl;
        return 0;
    }
    const double gains[3] = {red, green, blue};
    double whole[9];
    // Row i is scaled by gain i, which is why getGainAndEmulationMatrix() can find the gains again
    // as row sums.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) whole[3 * i + j] = (*emulation)[3 * i + j] * gains[i];
    return setMatrix(&whole);
}

namespace {

// Writes one curve to LUT kinds 1 to 3 and saves once after the last. Failures leave by exception,
// so callers need the catch that turns them back into a result.
OxError WriteCurves(const char* s, const char* m, const std::vector<double>& lut) {
    // The cast treats the vector as an array of 256 values, so the vector must hold at least that
    // many.
    const double(*curve)[256] = reinterpret_cast<const double(*)[256]>(lut.data());
    for (OxCtrlLUTKind kind = 1; kind <= 3; ++kind)
        HG_OX_CHECK(OxCtrlSetLUT(s, m, kind, curve, 0));
    HG_OX_CHECK(OxCtrlSave(s, m, 0));
    return 0;
}

}  // namespace

OxError MonitorControl::setGammaWithLUT(double gamma) {
    // Both limits are exclusive. 1.5, 3.0, NaN and anything outside return 0 without touching the
    // monitor.
    if (!(gamma > 1.5 && gamma < 3.0)) return 0;
    try {
        return WriteCurves(serial.value.c_str(), model.value.c_str(), PowerCurve(gamma));
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError MonitorControl::setGammaWithLUTLstar(double white, double black) {
    try {
        std::vector<double> lut(256, 0.0);
        // A failure here throws before any curve is written.
        HG_OX_CHECK(Colour_getLSTARLutValue(lut.data(), white, black));
        return WriteCurves(serial.value.c_str(), model.value.c_str(), lut);
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

// Applies brightness, contrast and gains in this order. A failing step ends the method with its
// error, and the steps before it stay applied.
OxError MonitorControl::setMonitorParameter(const OxCtrlSelfCalibrationResultSetting& rs) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    try {
        HG_OX_CHECK(OxCtrlSetBrightnessForStep(s, m, rs.brightness));
        // A contrast of 0 is logged and skipped, so the gains below are still set.
        if (rs.contrast != 0) {
            HG_OX_CHECK(OxCtrlSetContrastForStep(s, m, rs.contrast));
        } else {
            GetLogStream().warning() << model.value << "(" << serial.value
                                     << ") Try to set contrast, but parameter is invalid ("
                                     << rs.contrast << ")." << std::endl;
        }
        // Only the diagonal of the 3x3 gain matrix, elements 0, 4 and 8, is used.
        HG_OX_CHECK(setGainAndEmulationMatrix(rs.gainMatrix[0], rs.gainMatrix[4], rs.gainMatrix[8],
                                              &rs.emulationMatrix));
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

namespace {

// Releases the result setting object however the operation ends.
struct ResultSettingV5 {
    // Owned by this struct while not null; set it to null before releasing the object by hand.
    OxCtrlSelfCalResultSettingV5* handle;
    ~ResultSettingV5() {
        if (handle)
            OxCtrlReleaseSelfCalResultSettingV5(handle);
    }
};

}  // namespace

// Reads everything from the result setting first and writes to the monitor only afterwards, so a
// failed read leaves the monitor unchanged. A failed write ends the method with the earlier writes
// in place.
OxError MonitorControl::setMonitorParameterWithResultSettingV5() {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    try {
        ResultSettingV5 setting{OxCtrlGetCurrentSelfCalResultSettingV5(s, m)};
        if (setting.handle == nullptr) {
            GetLogStream().debug() << "Error at: " << __LINE__ << std::endl;
            // Caught at the end of this method, so the caller sees it as a result code.
            throw OxErrorException("Error: self calibration settings.", OXC_ERR_FAILED);
        }
        OxCtrlSelfCalResultSettingV5* h = setting.handle;
        int brightness = 0, contrast = 0, hlg = -1, limited109 = -1;
        char hlgClipping = 0;
        double gain[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        double emulation[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetBrightness(h, &brightness));
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetContrast(h, &contrast));
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetGainMatrix(h, gain));
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetEmulationMatrix(h, emulation));
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetHLGSystemGamma(h, &hlg));
        HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetHLGClipping(h, &hlgClipping));
        // Probes with a null pointer. Only the answer "not supported" skips the setting; any other
        // answer, even another error, leads to the real read, whose own result is checked.
        if (OxCtrlSelfCalResultSettingV5GetLimited109Setting(h, static_cast<int*>(nullptr)) !=
            OXC_ERR_NOT_SUPPORTED)
            HG_OX_CHECK(OxCtrlSelfCalResultSettingV5GetLimited109Setting(h, &limited109));

        // The result's curves have the self-calibration LUT's length (256 or 1024 entries); the
        // 10-bit front LUT takes its own length, so shorter curves are spread over it rather
        // than followed by zeros.
        const unsigned int n = OxCtrlGetSelfCalLUTSize(s, m);
        // Holds at least one entry even for a size of 0, so that data() points to real storage.
        std::vector<double> red(std::max(n, 1u), 0.0), green(red), blue(red);
        HG_OX_CHECK(
            OxCtrlSelfCalResultSettingV5GetLUT(h, red.data(), green.data(), blue.data(), n));
        unsigned int length = OxCtrlGetFrontLUTSize(s, m, 10);
        // 1024 is the number of values in 10 bits, used when the monitor gives no length.
        if (length == 0) length = 1024;
        red = ResampleCurve(red.data(), n, length);
        green = ResampleCurve(green.data(), n, length);
        blue = ResampleCurve(blue.data(), n, length);

        // First write to the monitor; all values have been read and the curves resampled by now.
        HG_OX_CHECK(OxCtrlSetBrightnessForStep(s, m, static_cast<unsigned long>(brightness)));
        if (contrast != 0) {
            HG_OX_CHECK(OxCtrlSetContrastForStep(s, m, static_cast<unsigned long>(contrast)));
        } else {
            GetLogStream().warning() << model.value << "(" << serial.value
                                     << ") Try to set contrast with result setting V5, but "
                                        "parameter is invalid ("
                                     << contrast << ")." << std::endl;
        }
        const double(*matrix)[9] = &emulation;
        HG_OX_CHECK(setGainAndEmulationMatrix(gain[0], gain[4], gain[8], matrix));
        HG_OX_CHECK(setHLGSystemGamma(s, m, static_cast<OxCtrlHLGSystemGamma>(hlg)));
        // Clipping is optional per monitor, so it is asked for first; an unconditional set could
        // fail and end the method before the front LUT is written.
        if (OxCtrlSupportedHLGSystemGammaClipping(s, m))
            HG_OX_CHECK(
                OxCtrlSetHLGSystemGammaClipping(s, m, static_cast<signed char>(hlgClipping)));
        HG_OX_CHECK(OxCtrlSetFrontLUT(s, m, 10, red.data(), green.data(), blue.data(), length));
        if (OxCtrlSupportedLimited109Setting(s, m))
            HG_OX_CHECK(
                OxCtrlSetLimited109Setting(s, m, static_cast<OxCtrlLimited109Setting>(limited109)));
        // The handle is detached before the release. If the check throws, the destructor then
        // finds null and does not release the object a second time.
        OxCtrlSelfCalResultSettingV5* released = setting.handle;
        setting.handle = nullptr;
        HG_OX_CHECK(OxCtrlReleaseSelfCalResultSettingV5(released));
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

namespace {

// Failures leave by exception rather than by the return value, so both callers may ignore the
// value but must call this inside their try block.
OxError ReadSteps(const char* s, const char* m, hg::MonitorParameter& p) {
    unsigned long value = 0;
    HG_OX_CHECK(OxCtrlGetBrightnessForStep(s, m, &value));
    p.brightness = static_cast<uint32_t>(value);
    value = 0;
    HG_OX_CHECK(OxCtrlGetContrastForStep(s, m, &value));
    p.contrast = static_cast<uint32_t>(value);
    return 0;
}

// Replaces whatever six-colour values the record held, since neither caller reads these from the
// monitor.
void ZeroSixColours(hg::MonitorParameter& p) {
    p.hue = hg::MonitorParameter::six_colors_t{};
    p.saturation = hg::MonitorParameter::six_colors_t{};
    p.lightness = hg::MonitorParameter::six_colors_t{};
}

}  // namespace

// Combines curves and HLG values handed in by the caller with steps, gains and emulation matrix
// read back from the monitor. Each curve pointer must give count values or be null. An error can
// leave the record partly filled.
OxError MonitorControl::getMonitorParameterWithResultSettingV5Gamma(
    hg::MonitorParameter& p, double* red, double* green, double* blue, unsigned int count,
    OxCtrlHLGSystemGamma hlg, signed char hlgClipping, signed char limited109) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    try {
        ReadSteps(s, m, p);
        // The preset stands if the call leaves the precision untouched, and the LUT then counts as
        // not HDR, because only 24 sets that flag.
        OxCtrlBitDepth precision = 16;
        OxCtrlGetFrontLUTPrecision(s, m, &precision);
        p.isHDRLUT = precision == 24 ? 1u : 0u;
        // A null curve becomes count zeros, so the three channels keep the same length.
        auto first = [count](const double* v) {
            return v ? std::vector<double>(v, v + count) : std::vector<double>(count, 0.0);
        };
        p.redLUT_x(first(red));
        p.greenLUT_x(first(green));
        p.blueLUT_x(first(blue));
        p.hlgSystemGamma = GetHLGSystemGammaValue(hlg);
        p.hlgClipping = hlgClipping == 1 ? 1u : 0u;
        ZeroSixColours(p);
        double gains[3] = {0, 0, 0};
        double e[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        HG_OX_CHECK(getGainAndEmulationMatrix(&gains[0], &gains[1], &gains[2], &e));
        p.redGain_x(gains[0]);
        p.greenGain_x(gains[1]);
        p.blueGain_x(gains[2]);
        p.emulationMatrix_x(std::vector<double>(e, e + 9));
        // Any non-zero input, negative ones included, is recorded as 2.
        p.limited109Setting = limited109 != 0 ? 2u : 0u;
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

// Computes one curve from the gamma code and uses it for all three channels; the steps and gains
// come from the monitor.
OxError MonitorControl::getMonitorParameterWithResultGamma(hg::MonitorParameter& p,
                                                           unsigned int gammaCode, double white,
                                                           double black) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    try {
        ReadSteps(s, m, p);
        p.isHDRLUT = 0u;
        std::vector<double> lut;
        // Codes 1 to 17 select a power curve and 240 the L* curve between white and black. Any
        // other code leaves the LUT empty, and the channels are stored that way without an error.
        if (gammaCode >= 1 && gammaCode <= 17) {
            lut = PowerCurve(GammaFromSelfCalibrationGammaEnum(gammaCode));
        } else if (gammaCode == 240) {
            lut.assign(256, 0.0);
            HG_OX_CHECK(Colour_getLSTARLutValue(lut.data(), white, black));
        }
        p.redLUT_x(lut);
        p.greenLUT_x(lut);
        p.blueLUT_x(lut);
        p.hlgSystemGamma = 0u;
        p.hlgClipping = 0u;
        ZeroSixColours(p);
        double gains[3] = {0, 0, 0};
        double e[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        HG_OX_CHECK(getGainAndEmulationMatrix(&gains[0], &gains[1], &gains[2], &e));
        if (monitorType() == "SelfCalibrationG5") {
            // This generation reports the largest gain as 1 and carries the scale in contrast.
            double top = std::max({gains[0], gains[1], gains[2]});
            // The tolerance leaves contrast alone when the top gain is 1 apart from rounding, and
            // the test for a positive value prevents a division by zero.
            if (std::fabs(top - 1.0) >= 1e-6 && top > 0) {
                // Moves the scale so that contrast times gain stays the same apart from rounding
                // to the nearest step. Contrast 100 with gains 0.8, 0.4, 0.6 becomes contrast 80
                // with gains 1, 0.5, 0.75.
                p.contrast = static_cast<uint32_t>(p.contrast.value * top + 0.5);
                for (double& g : gains) g /= top;
            }
        }
        p.redGain_x(gains[0]);
        p.greenGain_x(gains[1]);
        p.blueGain_x(gains[2]);
        p.emulationMatrix_x(std::vector<double>(e, e + 9));
        p.limited109Setting = 0u;
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxCtrlSelfCalibrationResultSetting ResultSettingWithMonitorParameter(const hg::MonitorParameter& p) {
    // Zeroed at the start, so the off-diagonal gains, which are not assigned below, are 0.
    OxCtrlSelfCalibrationResultSetting rs{};
    rs.brightness = p.brightness.value;
    rs.contrast = p.contrast.value;
    rs.gainMatrix[0] = p.redGain_x();
    rs.gainMatrix[4] = p.greenGain_x();
    rs.gainMatrix[8] = p.blueGain_x();
    std::vector<double> e = p.emulationMatrix_x();
    // The target holds exactly nine values, so a list of any other size is replaced by the
    // identity instead of being copied.
    if (e.size() == 9)
        std::copy(e.begin(), e.end(), rs.emulationMatrix);
    else
        std::copy(kIdentity, kIdentity + 9, rs.emulationMatrix);
    return rs;
}

// Reverse of ResultSettingWithMonitorParameter(). Off-diagonal gains are dropped, and fields such
// as the LUTs keep the defaults of a new record.
hg::MonitorParameter MonitorParameterWithResultSetting(const OxCtrlSelfCalibrationResultSetting& rs) {
    hg::MonitorParameter p;
    p.brightness = static_cast<uint32_t>(rs.brightness);
    p.contrast = static_cast<uint32_t>(rs.contrast);
    p.redGain_x(rs.gainMatrix[0]);
    p.greenGain_x(rs.gainMatrix[4]);
    p.blueGain_x(rs.gainMatrix[8]);
    p.emulationMatrix_x(std::vector<double>(rs.emulationMatrix, rs.emulationMatrix + 9));
    return p;
}

// The divisor is 2^16 - 1, so the highest 16-bit value becomes exactly 1.
std::vector<double> GetNormalizedLut16(const std::vector<unsigned int>& values) {
    return Normalized(values, 65535.0);
}

// The divisor is 2^24 - 1. Values from a 16-bit LUT would come out near 0 here, at most about
// 0.004.
std::vector<double> GetNormalizedLut24(const std::vector<unsigned int>& values) {
    return Normalized(values, 16777215.0);
}

bool isValidLUTValueLut16(const std::vector<unsigned int>& values) {
    return IsValidLut(values, 65535u);
}

// Checks only the upper limit for 24 bits, so a 16-bit curve passes as well; the caller has to
// know the precision.
bool isValidLUTValueLut24(const std::vector<unsigned int>& values) {
    return IsValidLut(values, 16777215u);
}

// Gives the XYZ colour with the chromaticity of target and the luminance of reference. For Y =
// 100, x = 0.3 and y = 0.6 the scale is 166.7, which gives X = 50, Y = 100 and Z = 16.7.
colour GetClippingGamutColour(const colour& reference, const colour& target) {
    // A y of 0 would divide by zero; the scale is then 1 and the reference luminance has no part
    // in the result.
    const double scale = target.y == 0 ? 1.0 : reference.Y / target.y;
    colour c{};
    c.X = scale * target.x;
    c.Y = scale * target.y;
    c.Z = scale * (1.0 - target.x - target.y);
    return c;
}

// Stretches or shrinks a curve by linear interpolation, keeping both end points. {0, 10, 20}
// resampled to five entries gives 0, 5, 10, 15, 20. An empty input gives zeros of the wanted
// length.
std::vector<double> ResampleCurve(const double* values, unsigned int count, unsigned int length) {
    std::vector<double> out(length, 0.0);
    if (count == 0 || length == 0) return out;
    // Handled apart because length - 1 is a divisor below. A single input value fills the whole
    // output; a single output entry takes the last input value, the curve's top end.
    if (count == 1 || length == 1) {
        std::fill(out.begin(), out.end(), values[0]);
        if (length == 1) out[0] = values[count - 1];
        return out;
    }
    for (unsigned int i = 0; i < length; ++i) {
        double position = static_cast<double>(i) * (count - 1) / (length - 1);
        unsigned int low = static_cast<unsigned int>(position);
        // At the end of the curve there is no values[low + 1] to read, so the last value is taken
        // directly.
        if (low >= count - 1) {
            out[i] = values[count - 1];
            continue;
        }
        double f = position - low;
        out[i] = values[low] + (values[low + 1] - values[low]) * f;
    }
    return out;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
