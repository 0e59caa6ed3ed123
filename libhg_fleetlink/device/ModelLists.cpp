#include "device/ModelLists.h"

#include <algorithm>
#include <array>

namespace hg {
namespace fleetlink {
namespace device {

bool SupportsHDR(const std::string& model) {
    static const std::array<const char*, 6> models = {"ZA132", "ZA131", "ZA134",
                                                      "ZA128", "ZA120", "ZA121"};
    return std::any_of(models.begin(), models.end(),
                       [&](const char* name) { return model == name; });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
