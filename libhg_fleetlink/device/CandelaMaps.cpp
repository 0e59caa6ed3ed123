/*
 * Converts between a luminance in cd/m2 and a brightness percentage by interpolating over a
 * brightness map. Both public conversions run through Convert, which fetches the map for the
 * monitor's priority, then the decay rate, and runs the conversion step only when both are usable.
 * The maps hold luminances before decay, so a luminance is divided by the rate on the way in and
 * multiplied by it on the way out. The detail functions report failure by throwing, and Convert
 * turns that into a returned code.
 */
#include "device/CandelaMaps.h"

#include <libcolour.h>
#include <oxctrl.h>

#include <algorithm>
#include <stdexcept>

#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace {

constexpr size_t kMapPoints = 6;
constexpr double kMicro = 1e6;  // the CAL data keeps luminances in millionths of cd/m2

// An empty map, or a decay rate that is not positive, cannot convert: the result would be
// a brightness of 0 % (or a division by zero) written as if it were right.
void CheckConvertible(const PercentCandelaMap& map) {
    if (map.empty())
        throw OxError{kOxFailed};
}

void CheckConvertible(double rate) {
    // The negated comparison also refuses a NaN rate, which rate <= 0 would let through.
    if (!(rate > 0))
        throw OxError{kOxFailed};
}

// Runs one conversion with the monitor's map and decay rate; out is written only on success.
template <typename Step>
OxError Convert(const std::string& serial, const std::string& model, const CandelaMaps& maps,
                double* out, Step step) {
    try {
        const PercentCandelaMap map = detail::GetCandelaMap(serial, model, maps);
        CheckConvertible(map);
        const double rate = detail::GetLuminanceDecayRate(serial, model);
        CheckConvertible(rate);
        const double result = step(map, rate);
        // A null out still runs the whole conversion, so the returned code tells whether it would
        // succeed.
        if (out != nullptr)
            *out = result;
        return 0;
    } catch (OxError code) {
        return code;
    } catch (...) {
        return kOxFailed;  // a model without maps
    }
}

}  // namespace

PercentCandelaMap MakeCandelaMap(double c0, double c1, double c2, double c3, double c4,
                                 double c5) {
    return {{0.0, c0}, {0.2, c1}, {0.4, c2}, {0.6, c3}, {0.8, c4}, {1.0, c5}};
}

bool IsPercentCandelaModel(const std::string& model) {
    try {
        // The lookup throws for a model outside the built-in table, and that exception is the
        // answer.
        detail::GetDefaultCandelaMaps(model);
        return true;
    } catch (...) {
        return false;
    }
}

bool SupportsCandela(const std::string& serial, std::string model) {
    return OxCtrlSupportedCandela(serial.c_str(), model.c_str()) || IsPercentCandelaModel(model);
}

OxError GetPercentFromCandela(const std::string& serial, const std::string& model, double candela,
                              const CandelaMaps& maps, double* percent) {
    return Convert(serial, model, maps, percent, [&](const PercentCandelaMap& map, double rate) {
        // With a rate of 0.9, 133.02 cd/m2 becomes 147.8 on the map's scale, which the ZB106
        // uniformity map places at ratio 0.4, so 40 %.
        return detail::GetPercentFromCandela(map, candela / rate);
    });
}

OxError GetCandelaFromPercent(const std::string& serial, const std::string& model, double percent,
                              const CandelaMaps& maps, double* candela) {
    return Convert(serial, model, maps, candela, [&](const PercentCandelaMap& map, double rate) {
        return detail::GetCandelaFromPercent(map, percent) * rate;
    });
}

namespace detail {

void ThrowOxError(OxError code) {
    if (!IsOxDone(code))
        throw code;
}

double GetInterpolatedIndex(std::vector<double> ys, std::vector<double> xs, double x) {
    if (xs.empty() || ys.size() < xs.size())
        return 0;
    if (x <= xs[0])
        return ys[0];
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        // For x = 117.66 between 87.52 and 147.8 the fraction is 0.5, so ratios 0.2 and 0.4 give
        // 0.3. With ascending xs the first segment that matches starts strictly below x, so
        // repeated points cannot cause a division by zero.
        if (xs[i] <= x && x <= xs[i + 1])
            return (ys[i + 1] - ys[i]) * ((x - xs[i]) / (xs[i + 1] - xs[i])) + ys[i];
    }
    return ys[xs.size() - 1];
}

std::vector<double> GetCandelas(const PercentCandelaMap& map) {
    std::vector<double> out;
    for (const PercentCandela& point : map)
        out.push_back(point.candela);
    return out;
}

std::vector<double> GetRatios(const PercentCandelaMap& map) {
    std::vector<double> out;
    for (const PercentCandela& point : map)
        out.push_back(point.ratio);
    return out;
}

double GetPercentFromCandela(const PercentCandelaMap& map, double candela) {
    // Here the luminances are the axis searched, so they must rise along with the ratios; the map
    // is sorted by ratio alone.
    return 100 * GetInterpolatedIndex(GetRatios(map), GetCandelas(map), candela);
}

double GetCandelaFromPercent(const PercentCandelaMap& map, double percent) {
    return GetInterpolatedIndex(GetCandelas(map), GetRatios(map), percent / 100);
}

std::map<std::string, CandelaMaps> MakeDefaultCandelaMaps() {
    return {
        {"ZB106",
         {MakeCandelaMap(26.99, 87.52, 147.8, 207.9, 266.8, 326.2),
          MakeCandelaMap(31.1, 101, 170.9, 240.3, 309.2, 377.2)}},
        {"ZB108",
         {MakeCandelaMap(32.16, 88.21, 143.1, 197.9, 251.6, 304.2),
          MakeCandelaMap(39.79, 109.2, 177.6, 246, 312.5, 377.4)}},
        {"ZB105",
         {MakeCandelaMap(31.75, 88.9, 143.5, 196.3, 246.9, 296.1),
          MakeCandelaMap(37.03, 103.6, 167.3, 229, 288, 345.2)}},
    };
}

CandelaMaps GetDefaultCandelaMaps(const std::string& model) {
    static const std::map<std::string, CandelaMaps> table = MakeDefaultCandelaMaps();
    return table.at(model);
}

PercentCandelaMap GetCandelaMap(const std::string& serial, std::string model,
                                const CandelaMaps& maps) {
    // Uniformity priority is the preset, and it stays in force if the call writes nothing.
    OxCtrlJRVPriority priority = 1;
    OxCtrlGetJRVPriority(serial.c_str(), model.c_str(), &priority);
    PercentCandelaMap map;
    // A map passed in wins, and the built-in table is consulted only when that map is empty, so a
    // model outside the table can still convert with its own map. Any other priority leaves the
    // map empty, which Convert refuses.
    if (priority == 1)
        map = !maps.uniformity.empty() ? maps.uniformity : GetDefaultCandelaMaps(model).uniformity;
    else if (priority == 2)
        map = !maps.brightness.empty() ? maps.brightness : GetDefaultCandelaMaps(model).brightness;
    std::sort(map.begin(), map.end(), [](const PercentCandela& a, const PercentCandela& b) {
        return a.ratio < b.ratio;
    });
    return map;
}

double GetLuminanceDecayRate(const std::string& serial, const std::string& model) {
    double asic[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ThrowOxError(OxCtrlGetAsicMatrix32(serial.c_str(), model.c_str(), &asic));
    PrimaryColours primaries{};
    ThrowOxError(OxCtrlGetSystemChromaticity(serial.c_str(), model.c_str(), &primaries));
    HMATRIX handle = nullptr;
    ThrowOxError(Colour_GetMatrix(&handle, COLOUR_RGB_TO_XYZ, primaries.red, primaries.green,
                                  primaries.blue, primaries.white));
    double toXYZ[3][3] = {};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            Colour_GetMatrixValue(&toXYZ[row][col], handle, row, col);
    }
    Colour_ReleaseMatrix(&handle);
    // Row Y of toXYZ x asic, summed over the columns: the Y of full white.
    double rate = 0;
    // With a Y row of 0.2, 0.7, 0.1 and a matrix of 0.9 on the diagonal, the sum is 0.18 + 0.63 +
    // 0.09 = 0.9.
    for (int col = 0; col < 3; ++col) {
        for (int k = 0; k < 3; ++k)
            rate += toXYZ[1][k] * asic[k * 3 + col];
    }
    return rate;
}

}  // namespace detail

namespace device {

CandelaMaps MonitorControl::getCandelaMaps() const {
    return candelaMaps_;
}

OxError MonitorControl::setCandelaMaps(hg::CandelaMap& record) {
    const auto take = [](const hg::property<hg::CandelaMap::map_t>& list, PercentCandelaMap& map) {
        // An absent list or one with fewer than six values keeps the map already held; values past
        // the sixth are ignored.
        if (!list.isSet || list.value.values.size() < kMapPoints)
            return;
        const std::vector<uint32_t>& v = list.value.values;
        // The divisor is a double, so fractions survive: 147800000 becomes 147.8.
        map = MakeCandelaMap(v[0] / kMicro, v[1] / kMicro, v[2] / kMicro, v[3] / kMicro,
                             v[4] / kMicro, v[5] / kMicro);
    };
    take(record.uniformity, candelaMaps_.uniformity);
    take(record.brightness, candelaMaps_.brightness);
    return 0;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
