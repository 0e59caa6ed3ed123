// Per-model facts that the agent decides by the monitor's product name alone. Each answer
// compares the whole name exactly, letter case included: "za120", " ZA120" and "ZA120-BK" are
// other models.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace device {

// Whether the model keeps its CAL data as separate records (one per colour mode) that the
// agent also copies to encrypted files on the host, instead of one compressed blob.
bool SupportsMultiRecord(const std::string& model);
// Whether the model's records carry HDR settings.
bool SupportsHDR(const std::string& model);
// Whether the model is a high-brightness monitor (its built-in sensor has names of its own).
bool SupportsHighBrightness(const std::string& model);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
