/*
 * Answers questions about the host from member variables, running an update method when a value is
 * missing or may be out of date. Lasting facts go through kept, which stops updating once the
 * member is filled, and changeable ones through fetched, which updates at each call. Lists are
 * refilled when index 0 is asked for, so enumeration has to begin there; the adapter list is
 * instead filled once and then retained. Results are references or pointers into the object, so
 * they depend on its lifetime and on later updates.
 */
#include "QSysInfo.h"

#include "DisplayAdapters.h"

namespace {
// Returned by reference for failures and for indexes past the end, so it needs static storage.
const std::string kEmpty;

const std::string& entryOrEmpty(const std::vector<std::string>& list, uint32_t index) {
    return index < list.size() ? list[index] : kEmpty;
}
}  // namespace

QSysInfo::QSysInfo() = default;

QSysInfo::~QSysInfo() {
    release();
}

void QSysInfo::release() {
    // Destroys the adapter records, which invalidates pointers given out by enumVGA; the next
    // enumVGA call probes again.
    vgas_.clear();
}

// A value that, once found, never changes while the process runs: fetched until not empty.
const std::string& QSysInfo::kept(std::string& member, Update update) {
    if (!member.empty()) {
        return member;
    }
    // Reports kEmpty after a failed update. As long as the member is empty, each call tries again.
    return (this->*update)() ? member : kEmpty;
}

// A value that may change at any time: fetched at every call.
const std::string& QSysInfo::fetched(std::string& member, Update update) {
    // The update may rewrite the member, so a text obtained earlier for the same value should be
    // copied before asking again.
    return (this->*update)() ? member : kEmpty;
}

const std::string& QSysInfo::osName() {
    return kept(osName_, &QSysInfo::updateOSName);
}
const std::string& QSysInfo::osNameShort() {
    return kept(osNameShort_, &QSysInfo::updateOSNameShort);
}
const std::string& QSysInfo::osEdition() {
    return kept(osEdition_, &QSysInfo::updateOSEdition);
}
const std::string& QSysInfo::osSPVersion() {
    return kept(osSPVersion_, &QSysInfo::updateOSSPVersion);
}
const std::string& QSysInfo::osReleaseID() {
    return kept(osReleaseID_, &QSysInfo::updateOSReleaseID);
}

int32_t QSysInfo::osArchitecture() {
    if (osArchitecture_ != 0) {
        return osArchitecture_;
    }
    // Zero means not yet known and is not given out as a failure; -1 is.
    return updateOSArchitecture() ? osArchitecture_ : -1;
}

const std::string& QSysInfo::cpuArchitectureName() {
    return kept(cpuArchitectureName_, &QSysInfo::updateCPUArchitectureName);
}
const std::string& QSysInfo::kernelVersion() {
    return kept(kernelVersion_, &QSysInfo::updateKernelVersion);
}
const std::string& QSysInfo::buildNumber() {
    return kept(buildNumber_, &QSysInfo::updateBuildNumber);
}

const std::string& QSysInfo::localeName() {
    return fetched(localeName_, &QSysInfo::updateLocaleName);
}
const std::string& QSysInfo::localeLanguage() {
    return fetched(localeLanguage_, &QSysInfo::updateLocaleLanguage);
}
const std::string& QSysInfo::localeCountry() {
    return fetched(localeCountry_, &QSysInfo::updateLocaleCountry);
}
const std::string& QSysInfo::localeDecimalSeparator() {
    return fetched(localeDecimalSeparator_, &QSysInfo::updateLocaleDecimalSeparator);
}
const std::string& QSysInfo::localeThousandSeparator() {
    return fetched(localeThousandSeparator_, &QSysInfo::updateLocaleThousandSeparator);
}

const std::string& QSysInfo::enumLocaleLanguage(uint32_t index) {
    if (index == 0) {
        updateLocaleLanguagesList();
    }
    return entryOrEmpty(localeLanguages_, index);
}

const std::string& QSysInfo::timezoneName() {
    return fetched(timezoneName_, &QSysInfo::updateTimezoneName);
}

int64_t QSysInfo::timezoneOffset() {
    updateTimezoneOffset();
    // Wraps by whole days of 1440 minutes into the range -720 to 720: 780 becomes -660 and -750
    // becomes 690, while 720 itself stays.
    while (timezoneOffset_ > 720) {
        timezoneOffset_ -= 1440;
    }
    while (timezoneOffset_ < -720) {
        timezoneOffset_ += 1440;
    }
    return timezoneOffset_;
}

const std::string& QSysInfo::userName() {
    if (!updateUserName()) {
        // Drops the name of an earlier call, since the member itself is returned here and not
        // kEmpty.
        userName_.clear();
    }
    return userName_;
}

const std::string& QSysInfo::pcName() {
    return fetched(pcName_, &QSysInfo::updatePCName);
}
const std::string& QSysInfo::domainName() {
    return fetched(domainName_, &QSysInfo::updateDomainName);
}
const std::string& QSysInfo::cpuName() {
    return kept(cpuName_, &QSysInfo::updateCPUName);
}
const std::string& QSysInfo::pcModelName() {
    return kept(pcModelName_, &QSysInfo::updatePCModelName);
}
const std::string& QSysInfo::pcVendorName() {
    return kept(pcVendorName_, &QSysInfo::updatePCVendorName);
}
const std::string& QSysInfo::pcSerialNumber() {
    return kept(pcSerialNumber_, &QSysInfo::updatePCSerialNumber);
}

uint64_t QSysInfo::memorySize() {
    if (memorySize_ == 0) {
        updateMemorySize();
    }
    // Divides by 1024 on the way out, leaving the member unscaled: 8589934592 gives 8388608.
    return memorySize_ >> 10;
}

bool QSysInfo::memoryInformation(QSysMemoryInformation* information) {
    return information != nullptr && getMemoryInformation(information);
}

const std::string& QSysInfo::enumIPAddress(uint32_t flags, uint32_t index) {
    if (index == 0) {
        updateIPAddresses(flags);
    }
    return entryOrEmpty(ipAddresses_, index);
}

QSysVGA* QSysInfo::enumVGA(uint32_t index) {
    // A host without adapters is probed again at each call, because an empty list also stands for
    // not yet read.
    if (vgas_.empty()) {
        updateVGA();
    }
    return index < vgas_.size() ? vgas_[index].get() : nullptr;
}

QSysVGA* QSysInfo::getVGAOfScreen(const char*) {
    return nullptr;
}
