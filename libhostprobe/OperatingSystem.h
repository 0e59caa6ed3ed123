// Readers of the operating system's name and version, uname facts, locale and time zone.
#pragma once

#include <string>
#include <string_view>

namespace qsys {

// Names of a host described by os-release(5).
struct OsRelease {
    std::string prettyName;  // PRETTY_NAME
    std::string shortName;   // NAME and the shortened VERSION_ID
};
OsRelease parseOsRelease(const std::string& text);

bool getSystemInfo(std::string& nodeName, std::string& kernelVersion, std::string& buildNumber,
                   std::string& machine);
bool splitReleaseInfo(const std::string& release, std::string& version, std::string& build);
std::string convertVersionShortString(const std::string& version);
bool getLocaleInfo(std::string& name, std::string& language, std::string& country);
bool getSeparatorInfo(const char* keyword, std::string& value);
std::string retrieveTimeZoneFromLocaltime();
std::string retrieveTimeZoneFromClock();
std::string retrieveTimeZoneFromTimedatectl();

}  // namespace qsys
