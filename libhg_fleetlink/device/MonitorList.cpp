#include "device/MonitorList.h"

#include <mutex>
#include <set>
#include <utility>

#include <oxlock.h>

#include "app/Logger.h"
#include "device/MonitorControl.h"
#include "device/MonitorLockNames.h"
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

// The monitors whose locks the library was asked for since it started, and how many locks the
// agent holds now: the library keeps a file open for each lock it was asked for, until it is
// let go.
std::mutex askedLock;
std::set<std::pair<std::string, std::string>> asked;
int held = 0;

void Asked(const std::string& serial, const std::string& product) {
    std::lock_guard<std::mutex> guard(askedLock);
    asked.insert({serial, product});
}

bool IsBusy(OxError result) {
    return result == OXL_ERROR_LONG_BUSY || result == OXL_ERROR_SHORT_BUSY;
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

void CloseLocksOfGoneMonitors() {
    // A start that failed here is tried again between the next rounds.
    static bool restart = false;
    if (restart) {
        restart = !IsOxDone(OXLInit());
        return;
    }
    std::set<std::pair<std::string, std::string>> gone;
    {
        std::lock_guard<std::mutex> guard(askedLock);
        if (asked.empty() || held != 0)
            return;
        gone = asked;
    }
    for (const monitor_t& monitor : GetMonitors(false))
        gone.erase({monitor.serial, monitor.model});
    if (gone.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(askedLock);
        asked.clear();
    }
    // Released, the library has closed every lock's file; not started, it has nothing open.
    if (!IsOxDone(OXLRelease()))
        return;
    const OxError result = OXLInit();
    restart = !IsOxDone(result);
    if (restart)
        GetLogStream().error() << "<Application> Initialization error : " << result << std::endl;
}

OxShortProcLocker::OxShortProcLocker(const std::string& serial, const std::string& product,
                                     bool quiet)
    : serial_(serial), product_(product) {
    TellOfLockFiles(serial, product);
    NoteLockFileOwners(serial, product);
    const auto ask = [&] {
        Asked(serial, product);
        return OXLShortProcLock(kLockApplication, serial.c_str(), product.c_str(), 0);
    };
    OxError result = ask();
    // Refused for what stands at a lock's name: asked again once what the lock library does not
    // use is moved aside.
    LockNames names = LockNames::Fine;
    for (int mends = 0; !IsOxDone(result) && !IsBusy(result) && mends < 2; ++mends) {
        names = MendLockNames(serial, product);
        if (names != LockNames::Mended)
            break;
        result = ask();
    }
    locked_ = IsOxDone(result);
    if (locked_) {
        std::lock_guard<std::mutex> guard(askedLock);
        ++held;
        return;
    }
    heldElsewhere_ = IsBusy(result);
    if (heldElsewhere_)
        TellOfTakenSemaphore(serial, product, result == OXL_ERROR_LONG_BUSY ? "Long" : "Short");
    else if (names == LockNames::Refused)
        return;  // told, naming the file
    if (!quiet)
        GetLogStream().warning() << product_ << "(" << serial_ << ") Lock failed." << std::endl;
}

OxShortProcLocker::~OxShortProcLocker() {
    unlock();
}

void OxShortProcLocker::unlock() {
    if (!locked_)
        return;
    locked_ = false;
    {
        std::lock_guard<std::mutex> guard(askedLock);
        --held;
    }
    if (!IsOxDone(OXLShortProcUnlock(kLockApplication, serial_.c_str(), product_.c_str())))
        GetLogStream().warning() << product_ << "(" << serial_ << ") Unlock failed." << std::endl;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
