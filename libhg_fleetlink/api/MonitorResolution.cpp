/*
 * Holds one process-wide, replaceable function that finds a monitor's resolution, and passes
 * queries on to it.
 */
#include "api/MonitorResolution.h"

#include <mutex>

namespace hg {
namespace fleetlink {
namespace api {
namespace {

std::mutex lookupLock;

// Callers hold lookupLock while they use the reference.
MonitorResolutionLookup& CurrentLookup() {
    static MonitorResolutionLookup lookup;
    return lookup;
}

}  // namespace

void SetMonitorResolutionLookup(MonitorResolutionLookup lookup) {
    std::lock_guard<std::mutex> guard(lookupLock);
    CurrentLookup() = std::move(lookup);
}

bool GetMonitorResolution(const std::string& serial, const std::string& model, unsigned int* width,
                          unsigned int* height) {
    // The copy is called after the lock is released, so a lookup may itself set another without
    // deadlock.
    MonitorResolutionLookup lookup;
    {
        std::lock_guard<std::mutex> guard(lookupLock);
        lookup = CurrentLookup();
    }
    // An empty lookup gives false and leaves width and height untouched.
    return lookup && lookup(serial, model, width, height);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
