/*
 * Answers what a monitor model supports by looking its exact product name up in fixed lists; an
 * empty or unlisted name gives false.
 */
#include "device/ModelLists.h"

#include <algorithm>
#include <initializer_list>

namespace hg {
namespace fleetlink {
namespace device {
namespace {

bool Listed(const std::string& model, std::initializer_list<const char*> models) {
    return std::any_of(models.begin(), models.end(),
                       [&](const char* name) { return model == name; });
}

}  // namespace

bool SupportsMultiRecord(const std::string& model) {
    return Listed(model, {"ZA132", "ZA131", "ZA134", "ZA128", "ZB109", "ZB110", "ZB111", "ZA120",
                          "ZA121", "ZB104", "ZB103"});
}

// These names are all in the multi-record list too, and the high-brightness names are in both.
bool SupportsHDR(const std::string& model) {
    return Listed(model, {"ZA132", "ZA131", "ZA134", "ZA128", "ZA120", "ZA121"});
}

bool SupportsHighBrightness(const std::string& model) {
    return Listed(model, {"ZA132", "ZA131"});
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
