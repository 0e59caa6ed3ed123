// Finding, adding, removing and releasing monitors, and enumerating them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/Dispatch.h"
#include "core/Utility.h"

using namespace oxc::api;

namespace {

constexpr std::size_t kSerialChars = 8;
constexpr std::size_t kProductChars = 16;

// Copies at most `chars` characters and the terminating zero: the caller's field has room for
// that much and no more, whatever length the device chose.
void copyField(char* out, const std::string& text, std::size_t chars) {
    const std::size_t n = std::min(text.size(), chars);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A change of the monitor set: it waits for the calls in flight and keeps new ones out, holds
// the map lock when the thread-safe option asks for it and the registry lock in every state.
struct RegistryChange {
    qora_oxc::ReleaseProcessing release{MonitorCountForRelease};
    MapLock map;
    std::lock_guard<std::recursive_mutex> registry{mapAllQORAMonitor().registryLock};
};

void parseProfiles(QORAMonitor& monitor) {
    monitor.OxParseMonitorProfile();
    monitor.OxParseModeProfile();
}

}  // namespace

uint32_t OxCtrlVersion(void) {
    return OXC_VERSION;
}

unsigned long OxCtrlFind(const OxCtrlCommunicationPass* passes, unsigned long count) {
    if (ThisThreadHoldsMonitor()) {
        return 0;  // the monitors stay as they are
    }
    try {
        RegistryChange change;
        std::vector<OxCtrlCommunicationPass> list;
        if (passes != nullptr) {
            for (unsigned long i = 0; i < count; ++i) {
                if (std::find(list.begin(), list.end(), passes[i]) == list.end()) {
                    list.push_back(passes[i]);
                }
            }
        }
        if (list.empty()) {
            list.push_back(OXC_COMMUNICATION_PASS_USB_HID);
        }
        MonitorManager& mm = mapAllQORAMonitor();
        mm.monitorMap.clear();
        QORAMonitor::ReleaseAllMonitor();
        const unsigned long found = QORAMonitor::FindAllMonitor(list);
        CopyRegistry();
        for (auto& entry : mm.monitorMap) {
            parseProfiles(*entry.second);
        }
        return found;
    } catch (...) {
        return 0;
    }
}

unsigned long OxCtrlFindWithFile(const char* path) {
    std::vector<OxCtrlCommunicationPass> passes;
    try {
        if (GetCommunicationPathFromFile(path, passes)) {
            return OxCtrlFind(passes.data(), passes.size());
        }
    } catch (...) {
    }
    return OxCtrlFind(nullptr, 0);
}

OxError OxCtrlRelease(void) {
    if (ThisThreadHoldsMonitor()) {
        return oxc::kFailed;
    }
    try {
        qora_oxc::ReleaseProcessing release(MonitorCountForRelease);
        MapLock map;
        MonitorManager& mm = mapAllQORAMonitor();
        std::vector<QORAMonitor*> monitors;
        {
            std::lock_guard<std::recursive_mutex> registry(mm.registryLock);
            for (auto& entry : mm.monitorMap) monitors.push_back(entry.second);
        }
        // No thread may still be inside a monitor; the registry lock is not held meanwhile, so
        // a monitor's holder that looks a monitor up does not block on it.
        for (QORAMonitor* monitor : monitors) {
            monitor->lock();
            monitor->unlock();
        }
        std::lock_guard<std::recursive_mutex> registry(mm.registryLock);
        mm.monitorMap.clear();
        return QORAMonitor::ReleaseAllMonitor();
    } catch (...) {
        return oxc::kFailed;
    }
}

OxError OxCtrlAddMonitorInstance(void* handle, char* serial, char* product) {
    if (handle == nullptr) {
        return oxc::kBadArgument;
    }
    if (ThisThreadHoldsMonitor()) {
        return oxc::kFailed;
    }
    try {
        // The new object may join a monitor that a call is using: the addition waits for the
        // calls in flight like a release does.
        RegistryChange change;
        MonitorManager& mm = mapAllQORAMonitor();
        std::string s;
        std::string p;
        OxError rc = QORAMonitor::AddMonitorInstance(handle, &s, &p);
        if (rc != 0) {
            return rc;
        }
        CopyRegistry();
        const auto found = mm.monitorMap.find({s, p});
        if (found != mm.monitorMap.end()) {
            rc = found->second->OxParseMonitorProfile();
            found->second->OxParseModeProfile();
        }
        if (serial) copyField(serial, s, kSerialChars);
        if (product) copyField(product, p, kProductChars);
        return rc;
    } catch (...) {
        return oxc::kFailed;
    }
}

OxError OxCtrlRemoveMonitorInstance(const char* serial, const char* product) {
    if (serial == nullptr || product == nullptr) {
        return oxc::kBadArgument;
    }
    if (ThisThreadHoldsMonitor()) {
        return oxc::kFailed;
    }
    try {
        RegistryChange change;
        const OxError rc = QORAMonitor::RemoveMonitorInstance(serial, product);
        if (!oxc::negative(rc)) {
            CopyRegistry();
        }
        return rc;
    } catch (...) {
        return oxc::kFailed;
    }
}

unsigned long OxCtrlGetNumMonitors(void) {
    try {
        CallAdmission admission;
        if (!admission.admitted()) {
            return 0;
        }
        return MonitorCountForRelease();
    } catch (...) {
        return 0;
    }
}

OxError OxCtrlGetSerialProduct(unsigned long index, char* serial, char* product) {
    try {
        MapLock map;
        MonitorManager& mm = mapAllQORAMonitor();
        std::lock_guard<std::recursive_mutex> registry(mm.registryLock);
        if (serial == nullptr || product == nullptr || index >= mm.monitorMap.size()) {
            return oxc::kFailed;
        }
        const auto& entry = *std::next(mm.monitorMap.begin(), static_cast<long>(index));
        copyField(serial, entry.first.first, kSerialChars);
        copyField(product, entry.first.second, kProductChars);
        return 0;
    } catch (...) {
        return oxc::kFailed;
    }
}

OxError OxCtrlGetCommunicationPath(const char* serial, const char* product,
                                   OxCtrlCommunicationPass* pass) {
    if (pass == nullptr) {
        return oxc::kFailed;
    }
    try {
        CallAdmission admission;
        OxCtrlCommunicationPass value = OXC_COMMUNICATION_PASS_NONE;
        if (admission.admitted()) {
            value = CallMethod<OxCtrlCommunicationPass>(
                OXC_COMMUNICATION_PASS_NONE, serial, product,
                [](QORAMonitor& m) { return m.OxGetComPath(); });
        }
        *pass = value;
        return value != OXC_COMMUNICATION_PASS_NONE ? 0 : oxc::kFailed;
    } catch (...) {
        *pass = OXC_COMMUNICATION_PASS_NONE;
        return oxc::kFailed;
    }
}
