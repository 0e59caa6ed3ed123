#include "device/MonitorList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include <hgsys/LockFolder.h>
#include <oxlock.h>

#include "app/Logger.h"
#include "config/FileAccess.h"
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

// What stands at a name, in words.
std::string KindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (S_ISFIFO(st.st_mode))
        return "a named pipe";
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISREG(st.st_mode))
        return "a file with " + std::to_string(st.st_nlink) + " links";
    return "a device";
}

// Why the lock folder gets no key files and what the administrator does about it.
std::string LockFolderFault(const std::string& folder, const struct stat& st,
                            hgsys::LockFolderTrust trust) {
    const std::string owner = std::to_string(st.st_uid), mode = config::OctalMode(st.st_mode);
    std::string why, mend;
    switch (trust) {
        case hgsys::LockFolderTrust::ForeignOwner:
            why = "belongs to user " + owner + " (mode " + mode +
                  "), who can replace the monitors' key files in it";
            mend = "remove it (the agent makes it anew) or give it to root with mode 1777";
            break;
        case hgsys::LockFolderTrust::OpenToOthers:
            why = "(owner " + owner + ", mode " + mode +
                  ") can be written by others without the sticky bit";
            mend = "give it mode 1777";
            break;
        default:
            why = "is " + KindOf(st) + " of user " + owner + " (mode " + mode + "), not a folder";
            mend = "remove it (the agent makes the folder)";
            break;
    }
    return "The lock folder " + folder + " " + why +
           ": the agent makes no key files there (the monitor locks do not depend on them, other "
           "programs may look for them); " +
           mend + ".";
}

// Whether the lock folder is there and used; the warning is told once while it is not.
bool LockFolderUsed(struct stat* st) {
    static std::atomic<bool> folderRefused{false};
    const std::string folder = hgsys::lockFolderPath();
    if (::lstat(folder.c_str(), st) != 0) {
        folderRefused = false;
        return false;  // made at the first lock
    }
    const hgsys::LockFolderTrust trust = hgsys::judgeLockFolder(*st, ::geteuid());
    if (!hgsys::isUsableLockFolder(trust)) {
        if (!folderRefused.exchange(true))
            GetLogStream().warning()
                << "<Application> " << LockFolderFault(folder, *st, trust) << std::endl;
        return false;
    }
    folderRefused = false;
    return true;
}

bool SafeNames(const std::string& serial, const std::string& product) {
    return serial.find('/') == std::string::npos && product.find('/') == std::string::npos;
}

// The lock library makes no key files in a lock folder that another user could have changed,
// and in the agent's own folder replaces what stands at a key file's name when it is no key
// file of its own; it says neither. The agent tells the administrator before it asks for a
// lock: once while the folder stays unused, once for each file that is replaced.
void TellOfLockFiles(const std::string& serial, const std::string& product) {
    struct stat st {};
    if (!LockFolderUsed(&st))
        return;
    if (st.st_uid != ::geteuid() || !SafeNames(serial, product))
        return;
    // The kinds that a short-procedure lock takes.
    for (const char* kind : {"Long", "Short"}) {
        const std::string key = hgsys::lockKeyFilePath(serial, product, kind);
        struct stat keySt {};
        if (::lstat(key.c_str(), &keySt) == 0 && !hgsys::isLockFile(keySt))
            GetLogStream().warning()
                << product << "(" << serial << ") The lock file " << key << " is " << KindOf(keySt)
                << ", not a lock file of its own (another user may have put "
                   "it there): it is removed and made again."
                << std::endl;
    }
}

// What at a lock semaphore's name keeps the lock library from using it ("" when nothing does):
// anything but a regular file with one link, or a file the agent may not open. Looked at
// without following a link and opened without waiting.
std::string SemaphoreFault(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "";
    const std::string owner = " of user " + std::to_string(st.st_uid);
    if (!hgsys::isLockFile(st))
        return KindOf(st) + owner + ", not a lock file of its own";
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    return "a file" + owner + " (mode " + config::OctalMode(st.st_mode) +
           ") that the agent may not open";
}

// After a lock that failed (not one held elsewhere): whether something at the name of one of
// the monitor's lock semaphores is why. Each such file is told once a run, as an error that
// names it, what it is and its owner.
bool TellOfLockSemaphores(const std::string& serial, const std::string& product) {
    static std::mutex toldLock;
    static std::set<std::string> told;
    if (!SafeNames(serial, product))
        return false;
    bool found = false;
    for (const char* kind : {"Long", "Short"}) {
        const std::string path = hgsys::lockSemaphorePath(serial, product, kind);
        const std::string fault = SemaphoreFault(path);
        if (fault.empty())
            continue;
        found = true;
        std::lock_guard<std::mutex> guard(toldLock);
        if (told.insert(path).second)
            GetLogStream().error()
                << product << "(" << serial << ") The monitor's lock " << path << " is " << fault
                << " (another user may have put it there): the agent cannot lock the monitor "
                   "and leaves it alone while it is there; remove it."
                << std::endl;
    }
    return found;
}

}  // namespace

void TellOfLockFolder() {
    struct stat st {};
    LockFolderUsed(&st);
}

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

OxShortProcLocker::OxShortProcLocker(const std::string& serial, const std::string& product,
                                     bool quiet)
    : serial_(serial), product_(product) {
    TellOfLockFiles(serial, product);
    const OxError result = OXLShortProcLock(kLockApplication, serial.c_str(), product.c_str(), 0);
    locked_ = IsOxDone(result);
    if (locked_)
        return;
    // Held elsewhere, or refused for what stands at a lock's name.
    heldElsewhere_ = result == OXL_ERROR_LONG_BUSY || result == OXL_ERROR_SHORT_BUSY;
    if (!heldElsewhere_ && TellOfLockSemaphores(serial, product))
        return;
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
    if (!IsOxDone(OXLShortProcUnlock(kLockApplication, serial_.c_str(), product_.c_str())))
        GetLogStream().warning() << product_ << "(" << serial_ << ") Unlock failed." << std::endl;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
