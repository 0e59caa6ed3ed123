#include "device/MonitorList.h"

#include <mutex>

#include <oxlock.h>

#include "app/Logger.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

constexpr char kLockApplication[] = "Huegate";

std::mutex sourceLock;

MonitorSource& CurrentSource() {
    static MonitorSource source;
    return source;
}

MonitorSource Source() {
    std::lock_guard<std::mutex> guard(sourceLock);
    return CurrentSource();
}

}  // namespace

void SetMonitorSource(MonitorSource source) {
    std::lock_guard<std::mutex> guard(sourceLock);
    CurrentSource() = std::move(source);
}

std::vector<monitor_t> GetMonitors(bool find) {
    const MonitorSource source = Source();
    return source ? source(find) : MonitorControl::GetMonitors(find);
}

void ReleaseMonitors() {
    // An installed source holds its monitors itself.
    if (!Source())
        MonitorControl::ReleaseMonitors();
}

size_t FindMonitors() {
    const MonitorSource source = Source();
    return source ? source(true).size() : OxCtrlFind(nullptr, 0);
}

size_t CountMonitors() {
    const MonitorSource source = Source();
    return source ? source(false).size() : OxCtrlGetNumMonitors();
}

bool HasMonitorSource() {
    return static_cast<bool>(Source());
}

OxShortProcLocker::OxShortProcLocker(const std::string& serial, const std::string& product)
    : serial_(serial), product_(product) {
    locked_ = IsOxDone(OXLShortProcLock(kLockApplication, serial.c_str(), product.c_str(), 0));
    if (!locked_)
        GetLogStream().warning() << product_ << "(" << serial_ << ") Lock failed." << std::endl;
}

OxShortProcLocker::~OxShortProcLocker() {
    unlock();
}

void OxShortProcLocker::unlock() {
    if (!locked_)
        return;
    locked_ = false;
    if (!IsOxDone(OXLShortProcUnlock(kLockApplication, serial_.c_str(), product_.c_str())))
        GetLogStream().warning() << product_ << "(" << serial_ << ") Unlock failed." << std::endl;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
