/*
 * Fills the CPU name, memory, login and firmware fields of QSysInfo. The CPU name and memory
 * figures are read from files under /proc, the firmware texts from the dmidecode command and the
 * login name from getlogin_r. Memory lines go through parseLineMeminfo into retrieveMeminfo, which
 * serves both updateMemorySize and getMemoryInformation.
 */
#include "MachineIdentity.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "HostAccess.h"
#include "HostText.h"
#include "QSysInfo.h"

namespace qsys {

// "MemTotal:  16384256 kB" gives the key "MemTotal" and the number 16384256. A blank must follow
// the number, so a line without a unit is refused. key may already be overwritten when the result
// is false.
bool parseLineMeminfo(const std::string& line, std::string& key, uint64_t& number) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    key = line.substr(0, colon);
    std::size_t start = line.find_first_not_of(' ', colon + 1);
    if (start == std::string::npos) {
        return false;
    }
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) {
        return false;
    }
    std::string digits = line.substr(start, end - start);
    char* stop = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(digits.c_str(), &stop, 10);
    // A figure too large for 64 bits is as unreadable as no figure at all.
    if (stop == digits.c_str() || errno == ERANGE) {
        return false;
    }
    number = value;
    return true;
}

// *total is written only when a MemTotal line is found, so callers set it to 0 first. available
// may be null; total may not.
bool retrieveMeminfo(uint64_t* total, uint64_t* available) {
    auto content = readHostFile("/proc/meminfo");
    if (!content) {
        return false;
    }
    uint64_t memFree = 0, activeFile = 0, inactiveFile = 0;
    TextStream in(std::move(*content));
    std::string line, key;
    uint64_t number = 0;
    while (in.nextLine(line)) {
        if (!parseLineMeminfo(line, key, number)) {
            continue;
        }
        if (key == "MemTotal") {
            *total = number;
        } else if (key == "MemFree") {
            memFree = number;
        } else if (key == "Active(file)") {
            activeFile = number;
        } else if (key == "Inactive(file)") {
            inactiveFile = number;
        }
    }
    // Free memory and file cache together count as available: 1000 free, 300 active and 200
    // inactive give 1500.
    if (available != nullptr) {
        *available = memFree + activeFile + inactiveFile;
    }
    return true;
}

uint64_t sysconfMemorySize() {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string dmidecode(const char* keyword) {
    std::string command = std::string("dmidecode -s ") + keyword + " 2>/dev/null";
    auto output = runCommand(command.c_str());
    if (!output) {
        return {};
    }
    TextStream in(std::move(*output));
    std::string line;
    in.getline(line);
    return line.find("Permission denied") == std::string::npos ? line : std::string();
}

}  // namespace qsys

bool QSysInfo::updateCPUName() {
    auto content = qsys::readHostFile("/proc/cpuinfo");
    if (!content) {
        return false;
    }
    qsys::TextStream in(std::move(*content));
    std::string line;
    bool found = false;
    while (!found && in.nextLine(line)) {
        found = qsys::startsWith(line, "model name");
    }
    std::size_t colon = found ? line.find(':') : std::string::npos;
    if (colon == std::string::npos) {
        return false;
    }
    // The value starts two characters behind the colon, after ": "; the size check keeps substr in
    // range on a line that ends at the colon.
    cpuName_ = qsys::deleteRepeatedSpaceString(colon + 2 < line.size() ? line.substr(colon + 2)
                                                                       : std::string());
    return !cpuName_.empty();
}

bool QSysInfo::updateMemorySize() {
    uint64_t total = 0;
    qsys::retrieveMeminfo(&total, nullptr);
    // /proc/meminfo counts in kB, so the shift gives bytes: 16384256 becomes 16777478144. total is
    // still 0 when the file could not be read, which leads to the sysconf figure.
    memorySize_ = total != 0 ? total << 10 : qsys::sysconfMemorySize();
    return true;
}

bool QSysInfo::getMemoryInformation(QSysMemoryInformation* information) {
    uint64_t total = 0, available = 0;
    if (!qsys::retrieveMeminfo(&total, &available)) {
        return false;
    }
    information->totalMemory = static_cast<uint32_t>(total);
    information->availableMemory = static_cast<uint32_t>(available);
    // The load is a share of 1: 16000 in total with 4000 available give 0.75. Subtracting as
    // double avoids an unsigned wrap should available exceed total.
    information->memoryLoad = total == 0
                                  ? 0.0
                                  : (static_cast<double>(total) - static_cast<double>(available)) /
                                        static_cast<double>(total);
    return true;
}

bool QSysInfo::updateUserName() {
    char name[256] = {};
    if (::getlogin_r(name, sizeof name - 1) != 0) {
        return false;
    }
    userName_ = name;
    return true;
}

// The result is true even without a value; an empty text then tells that dmidecode gave none. The
// vendor name and serial number work alike.
bool QSysInfo::updatePCModelName() {
    pcModelName_ = qsys::dmidecode("system-product-name");
    return true;
}

bool QSysInfo::updatePCVendorName() {
    pcVendorName_ = qsys::dmidecode("system-manufacturer");
    return true;
}

bool QSysInfo::updatePCSerialNumber() {
    pcSerialNumber_ = qsys::dmidecode("system-serial-number");
    return true;
}
