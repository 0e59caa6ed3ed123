// The flat interface's copy of the monitor registry and its locks.
#ifndef OXC_API_MONITORMANAGER_H
#define OXC_API_MONITORMANAGER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class QORAMonitor;

namespace oxc::api {

struct MonitorManager {
    std::map<std::pair<std::string, std::string>, QORAMonitor*> monitorMap;
    // While set (the state at load) nobody takes the map lock and calls on different monitors
    // run side by side.
    std::atomic<bool> threadUnsafe{true};
    // Serialises every call, search and removal when the thread-safe option is chosen.
    std::recursive_mutex mapLock;
    // Guards the map itself in every state: a lookup, an enumeration, an addition and a
    // search never see it half changed, whatever the thread-safe option says.
    std::recursive_mutex registryLock;
};

MonitorManager& mapAllQORAMonitor();

// The monitor of exactly that serial and product, or null; takes the registry lock briefly.
QORAMonitor* GetMonitor(const char* serial, const char* product);

// Replaces the map with a copy of the registry; the caller holds the registry lock.
void CopyRegistry();

// Holds the map lock for its lifetime when the thread-safe option is chosen.
class MapLock {
public:
    MapLock();
    ~MapLock();
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

private:
    bool taken_;
};

// True while the calling thread holds a monitor through OxCtrlLockMonitor. A search, a release,
// an addition or a removal on that thread is refused: it would wait for the thread's own hold
// for ever (or delete the monitor under it).
bool ThisThreadHoldsMonitor();

// Size of the monitor list for the report-on counter at the end of a release.
uint64_t MonitorCountForRelease();

}  // namespace oxc::api

#endif
