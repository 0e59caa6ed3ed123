// The guarded call of every per-monitor export: the release protocol, the map lock, the monitor
// lookup and the monitor's own lock around one QORAMonitor member.
#ifndef OXC_API_DISPATCH_H
#define OXC_API_DISPATCH_H

#include <mutex>
#include <new>
#include <optional>

#include "api/MonitorManager.h"
#include "core/OxResult.h"
#include "core/QORAMonitor.h"
#include "core/QORAMonitorLock.h"
#include "oxctrl.h"

namespace oxc::api {

using qora_oxc::CallAdmission;

// Looks the monitor up and calls `call(monitor)` under the map lock (when used) and the
// monitor's lock; `fail` for an unknown monitor.
template <typename R, typename Call>
R CallMethod(R fail, const char* serial, const char* product, Call&& call) {
    MapLock map;
    if (serial == nullptr || product == nullptr) {
        return fail;
    }
    QORAMonitor* monitor = GetMonitor(serial, product);
    if (monitor == nullptr) {
        return fail;
    }
    std::lock_guard<QORAMonitor> hold(*monitor);
    return call(*monitor);
}

template <typename R, typename Call>
R CallMethod_MonitorSafe(R fail, const char* serial, const char* product, Call&& call) {
    CallAdmission admission;
    if (!admission.admitted()) {
        return fail;
    }
    return CallMethod<R>(fail, serial, product, std::forward<Call>(call));
}

// The body of a generated export: the guarded call; nothing is thrown across the interface.
template <typename R, typename Call>
R Dispatch(R fail, const char* serial, const char* product, Call&& call) noexcept {
    try {
        return CallMethod_MonitorSafe<R>(fail, serial, product, std::forward<Call>(call));
    } catch (const OxErrorException& e) {
        if constexpr (std::is_same_v<R, OxError>) {
            return e.code;
        }
        return fail;
    } catch (...) {
        return fail;
    }
}

}  // namespace oxc::api

#endif
