// The process-wide cache of host facts behind the QSys functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QSys.h"

// Declared only, so the unique_ptr members below cannot be destroyed from this header alone. The
// constructor and destructor are therefore defined in the source file, where the full type is
// included.
class QSysVGA;

// Accessors are not const because they fill the members they return. Each pairs a member with an
// update method, and a bool from the update says whether the member may be used.
class QSysInfo {
public:
    QSysInfo();
    ~QSysInfo();
    // Copying is ruled out: callers hold references into this object, and the adapter records have
    // a single owner.
    QSysInfo(const QSysInfo&) = delete;
    QSysInfo& operator=(const QSysInfo&) = delete;

    const std::string& osName();
    const std::string& osNameShort();
    const std::string& osEdition();
    const std::string& osSPVersion();
    const std::string& osReleaseID();
    int32_t osArchitecture();
    const std::string& cpuArchitectureName();
    const std::string& kernelVersion();
    const std::string& buildNumber();

    const std::string& localeName();
    const std::string& localeLanguage();
    // Call with 0 first to load the list, then count up until an empty text comes back.
    const std::string& enumLocaleLanguage(uint32_t index);
    const std::string& localeCountry();
    const std::string& localeDecimalSeparator();
    const std::string& localeThousandSeparator();
    // Forwards to the user's locale, as do the three below, so these share members and need no
    // updates of their own.
    const std::string& systemLocaleName() { return localeName(); }
    const std::string& systemLocaleLanguage() { return localeLanguage(); }
    const std::string& systemLocaleDecimalSeparator() { return localeDecimalSeparator(); }
    const std::string& systemLocaleThousandSeparator() { return localeThousandSeparator(); }
    const std::string& timezoneName();
    // Minutes, brought into the range -720 to 720.
    int64_t timezoneOffset();

    const std::string& userName();
    const std::string& pcName();
    const std::string& domainName();
    const std::string& cpuName();
    const std::string& pcModelName();
    const std::string& pcVendorName();
    const std::string& pcSerialNumber();
    uint64_t memorySize();
    // Returns false for a null pointer; otherwise the result is that of getMemoryInformation.
    // Nothing is cached.
    bool memoryInformation(QSysMemoryInformation* information);
    const std::string& enumIPAddress(uint32_t flags, uint32_t index);

    // Gives a record owned by this object, or null past the end of the list.
    QSysVGA* enumVGA(uint32_t index);
    QSysVGA* getVGAOfScreen(const char* screenName);

    void release();

private:
    using Update = bool (QSysInfo::*)();
    // Both helpers take the member and its update separately, so the two must belong together: a
    // mismatched pair would return a member that the update did not fill.
    const std::string& kept(std::string& member, Update update);
    const std::string& fetched(std::string& member, Update update);

    // Operating system, locale and time zone.
    bool updateOSName();
    bool updateOSNameShort();
    // Returning false makes kept answer with the shared empty text, here and in the two below.
    bool updateOSEdition() { return false; }
    bool updateOSSPVersion() { return false; }
    bool updateOSReleaseID() { return false; }
    bool updateOSArchitecture();
    // Serves four values. The host name asks for it at each call, being fetched, while the other
    // three stop once their own member is filled.
    bool updateSystemInfo();
    bool updatePCName() { return updateSystemInfo(); }
    bool updateCPUArchitectureName() { return updateSystemInfo(); }
    bool updateKernelVersion() { return updateSystemInfo(); }
    bool updateBuildNumber() { return updateSystemInfo(); }
    bool updateLocaleInfo();
    bool updateLocaleName() { return updateLocaleInfo(); }
    bool updateLocaleLanguage() { return updateLocaleInfo(); }
    bool updateLocaleCountry() { return updateLocaleInfo(); }
    bool updateLocaleLanguagesList();
    bool updateLocaleDecimalSeparator();
    bool updateLocaleThousandSeparator();
    bool updateDomainName() { return true; }
    bool updateTimezoneName();
    bool updateTimezoneOffset();

    // Machine identity and memory.
    bool updateUserName();
    bool updateCPUName();
    bool updateMemorySize();
    bool updatePCModelName();
    bool updatePCVendorName();
    bool updatePCSerialNumber();
    bool getMemoryInformation(QSysMemoryInformation* information);

    bool updateIPAddresses(uint32_t flags);
    bool updateVGA();

    std::string osName_;
    std::string osNameShort_;
    std::string osEdition_;
    std::string osSPVersion_;
    std::string osReleaseID_;
    // Zero stands for not yet determined, and the same goes for memorySize_.
    int32_t osArchitecture_ = 0;
    std::string cpuArchitectureName_;
    std::string kernelVersion_;
    std::string buildNumber_;
    std::string localeName_;
    std::string localeLanguage_;
    std::vector<std::string> localeLanguages_;
    std::string localeCountry_;
    std::string localeDecimalSeparator_;
    std::string localeThousandSeparator_;
    std::string userName_;
    std::string pcName_;
    std::string domainName_;
    std::string timezoneName_;
    int64_t timezoneOffset_ = 0;
    uint64_t memorySize_ = 0;
    std::string cpuName_;
    std::string pcModelName_;
    std::string pcVendorName_;
    std::string pcSerialNumber_;
    std::vector<std::string> ipAddresses_;
    // Owns the adapters; since the elements are pointers, records keep their address even if the
    // vector grows.
    std::vector<std::unique_ptr<QSysVGA>> vgas_;
    // Short name that goes with an OS name taken from os-release (whose names carry no
    // " release " to cut at).
    std::string osReleaseShortName_;
};
