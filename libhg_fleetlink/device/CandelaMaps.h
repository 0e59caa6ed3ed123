// Brightness maps: how the luminance a monitor reaches follows its brightness setting, for
// monitors that take brightness only as a percentage of their range. The agent converts a
// luminance the server asks for into that percentage through them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <oxerror.h>

namespace hg {
namespace fleetlink {

// One point of a brightness map: the setting as a fraction from 0 to 1 and the luminance in
// cd/m2 it gives.
struct PercentCandela {
    double ratio = 0;
    double candela = 0;
};
using PercentCandelaMap = std::vector<PercentCandela>;

// The map used while the monitor gives uniformity priority, and the one used while it gives
// brightness priority.
struct CandelaMaps {
    PercentCandelaMap uniformity;
    PercentCandelaMap brightness;
};

// The six points (0, c0), (0.2, c1), ... (1.0, c5).
PercentCandelaMap MakeCandelaMap(double c0, double c1, double c2, double c3, double c4, double c5);
// Whether the agent has built-in maps for the model.
bool IsPercentCandelaModel(const std::string& model);
// Whether the monitor takes a luminance directly, or the agent can convert one for it.
bool SupportsCandela(const std::string& serial, std::string model);
// The brightness percentage that gives candela cd/m2 on the monitor, through the monitor's
// maps (or the built-in ones) and its luminance decay rate; percent is untouched on failure.
OxError GetPercentFromCandela(const std::string& serial, const std::string& model, double candela,
                              const CandelaMaps& maps, double* percent);
// The reverse conversion.
OxError GetCandelaFromPercent(const std::string& serial, const std::string& model, double percent,
                              const CandelaMaps& maps, double* candela);

namespace detail {

// Throws the bare code when it does not count as done.
void ThrowOxError(OxError code);
// Piecewise-linear interpolation of ys over ascending xs, held at both ends.
double GetInterpolatedIndex(std::vector<double> ys, std::vector<double> xs, double x);
std::vector<double> GetCandelas(const PercentCandelaMap& map);
std::vector<double> GetRatios(const PercentCandelaMap& map);
double GetPercentFromCandela(const PercentCandelaMap& map, double candela);
double GetCandelaFromPercent(const PercentCandelaMap& map, double percent);
std::map<std::string, CandelaMaps> MakeDefaultCandelaMaps();
// The built-in maps of the model; std::out_of_range for a model without them.
CandelaMaps GetDefaultCandelaMaps(const std::string& model);
// The map of the monitor's present priority, sorted by ratio; empty for an unknown priority.
PercentCandelaMap GetCandelaMap(const std::string& serial, std::string model, const CandelaMaps& maps);
// The luminance that full white reaches through the monitor's colour matrix, relative to
// its primaries.
double GetLuminanceDecayRate(const std::string& serial, const std::string& model);

}  // namespace detail
}  // namespace fleetlink
}  // namespace hg
