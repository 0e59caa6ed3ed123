/*
 * Holds one process-wide table that maps a serial and product pair to its monitor pointer.
 * CopyRegistry fills it from the core registry, and GetMonitor and the size count read it under
 * the registry lock. MapLock takes the other mutex, and only when threadUnsafe is off.
 */
#include "api/MonitorManager.h"

#include "api/Dispatch.h"
#include "core/QORAMonitor.h"
#include "core/QORAMonitorLock.h"

namespace oxc::api {

MonitorManager& mapAllQORAMonitor() {
    static MonitorManager manager;
    return manager;
}

QORAMonitor* GetMonitor(const char* serial, const char* product) {
    if (serial == nullptr || product == nullptr) {
        return nullptr;
    }
    MonitorManager& mm = mapAllQORAMonitor();
    std::lock_guard<std::recursive_mutex> hold(mm.registryLock);
    const auto found = mm.monitorMap.find({serial, product});
    return found == mm.monitorMap.end() ? nullptr : found->second;
}

void CopyRegistry() {
    MonitorManager& mm = mapAllQORAMonitor();
    mm.monitorMap.clear();
    for (const auto& entry : QORAMonitor::GetAllMonitor()) {
        mm.monitorMap.emplace(entry.first, entry.second);
    }
}

// taken_ records the choice made here, so the destructor unlocks exactly what was locked even if
// threadUnsafe changes meanwhile.
MapLock::MapLock() : taken_(!mapAllQORAMonitor().threadUnsafe.load()) {
    if (taken_) {
        mapAllQORAMonitor().mapLock.lock();
    }
}

MapLock::~MapLock() {
    if (taken_) {
        mapAllQORAMonitor().mapLock.unlock();
    }
}

uint64_t MonitorCountForRelease() {
    MonitorManager& mm = mapAllQORAMonitor();
    std::lock_guard<std::recursive_mutex> hold(mm.registryLock);
    return mm.monitorMap.size();
}

}  // namespace oxc::api
