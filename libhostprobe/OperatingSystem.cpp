/*
 * Finds out the system's name, kernel, word size, locale and time zone and stores them in
 * QSysInfo. The functions in qsys read a file, run a command or split a text, and the update
 * methods choose among these sources. updateOSNameShort builds on the result of updateOSName and
 * calls it when osName_ is still empty; osReleaseShortName_ carries a ready short name between the
 * two.
 */
#include "OperatingSystem.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <ctime>

#include "HostAccess.h"
#include "HostText.h"
#include "QSysInfo.h"

namespace qsys {
namespace {

// The first line of a command's output; nothing when the command cannot be started.
std::optional<std::string> firstLineOf(const char* command) {
    auto output = runCommand(command);
    if (!output) {
        return std::nullopt;
    }
    TextStream in(std::move(*output));
    std::string line;
    in.getline(line);
    return line;
}

// A shell-style os-release value: quotes removed, backslash escapes resolved in double quotes.
std::string osReleaseValue(std::string_view raw) {
    if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) {
        return std::string(raw);
    }
    const char quote = raw.front();
    std::string value;
    for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        // In double quotes a backslash is dropped and the character behind it kept, so \" does not
        // end the value; in single quotes a backslash is plain text.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
            ++i;
        }
        value.push_back(raw[i]);
    }
    return value;
}

}  // namespace

OsRelease parseOsRelease(const std::string& text) {
    std::string prettyName, name, versionId;
    TextStream in(text);
    std::string line;
    while (in.nextLine(line)) {
        std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = osReleaseValue(std::string_view(line).substr(equals + 1));
        if (key == "PRETTY_NAME") {
            prettyName = value;
        } else if (key == "NAME") {
            name = value;
        } else if (key == "VERSION_ID") {
            versionId = convertVersionShortString(value);
        }
    }
    // os-release(5) gives "Linux" for a missing PRETTY_NAME or NAME.
    OsRelease release{prettyName.empty() ? "Linux" : prettyName, name.empty() ? "Linux" : name};
    // NAME=Example with VERSION_ID="9.4.1" gives the short name "Example 9.4".
    if (!versionId.empty()) {
        release.shortName += " " + versionId;
    }
    return release;
}

bool getSystemInfo(std::string& nodeName, std::string& kernelVersion, std::string& buildNumber,
                   std::string& machine) {
    struct utsname names;
    if (::uname(&names) != 0) {
        return false;
    }
    nodeName = names.nodename;
    splitReleaseInfo(names.release, kernelVersion, buildNumber);
    machine = names.machine;
    return true;
}

// "5.14.0-70.el9" gives the version "5.14.0" and the build "70.el9"; only the first dash splits.
// Without a dash both get the whole text, and false tells the caller so.
bool splitReleaseInfo(const std::string& release, std::string& version, std::string& build) {
    std::size_t dash = release.find('-');
    if (dash == std::string::npos) {
        version = release;
        build = release;
        return false;
    }
    version = release.substr(0, dash);
    build = release.substr(dash + 1);
    return true;
}

// Keeps at most two parts: "8.6.2" gives "8.6", while "9" and "8.6" stay whole, the latter because
// the missing second dot makes find return npos.
std::string convertVersionShortString(const std::string& version) {
    std::size_t first = version.find('.');
    if (first == std::string::npos) {
        return version;
    }
    return version.substr(0, version.find('.', first + 1));
}

bool getLocaleInfo(std::string& name, std::string& language, std::string& country) {
    auto output = runCommand("locale");
    if (!output) {
        return false;
    }
    TextStream in(std::move(*output));
    std::string line;
    bool found = false;
    while (!found && in.nextLine(line)) {
        found = startsWith(line, "LANG=");
    }
    if (!found) {
        return false;
    }
    // 5 is the length of "LANG=". "LANG=de_DE.UTF-8" gives the name "de_DE", then the language
    // "de" and the country "DE"; "LANG=C" gives the language "C" and leaves country as it was.
    name = cutoffString(std::string_view(line).substr(5), ".@");
    if (name.empty()) {
        return false;
    }
    language = cutoffString(name, "_");
    std::size_t underscore = name.find('_');
    if (underscore != std::string::npos && underscore + 1 < name.size()) {
        country = name.substr(underscore + 1);
    }
    return true;
}

bool getSeparatorInfo(const char* keyword, std::string& value) {
    std::string command = std::string("locale ") + keyword + " 2>/dev/null";
    auto line = firstLineOf(command.c_str());
    // An empty answer is normal, as for thousands_sep in the C locale; value then keeps what it
    // had.
    if (!line || line->empty()) {
        return false;
    }
    value = *line;
    return true;
}

std::string retrieveTimeZoneFromLocaltime() {
    char target[4097] = {};
    // readlink adds no end mark, so one byte of the zero-filled buffer is held back. It fails when
    // the path is a plain file, and the empty result sends updateTimezoneName on to its next
    // source.
    if (::readlink(hostPath("/etc/localtime").c_str(), target, sizeof target - 1) < 0) {
        return {};
    }
    std::string_view link(target);
    std::size_t at = link.find("zoneinfo/");
    // 9 is the length of "zoneinfo/": a link to "/usr/share/zoneinfo/Europe/Berlin" gives
    // "Europe/Berlin".
    return at == std::string_view::npos ? std::string() : std::string(link.substr(at + 9));
}

std::string retrieveTimeZoneFromClock() {
    auto content = readHostFile("/etc/sysconfig/clock");
    if (!content) {
        return {};
    }
    TextStream in(std::move(*content));
    std::string line;
    while (in.nextLine(line)) {
        if (!startsWith(line, "ZONE=")) {
            continue;
        }
        std::size_t open = line.find('"');
        std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        // The first ZONE= line decides; without a pair of quotes the result is empty.
        return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
    }
    return {};
}

// awk takes the third word of "Time zone: Europe/Berlin (CET, +0100)"; without such a line the
// output, and so the name, is empty.
std::string retrieveTimeZoneFromTimedatectl() {
    return firstLineOf("timedatectl status 2>/dev/null | grep \"Time zone:\" | awk '{print $3}'")
        .value_or(std::string());
}

}  // namespace qsys

using namespace qsys;

bool QSysInfo::updateOSName() {
    if (auto release = readHostFile("/etc/redhat-release")) {
        TextStream in(std::move(*release));
        std::string line;
        in.getline(line);
        if (line.empty()) {
            return false;
        }
        osName_ = line;
        // An earlier os-release short name must go, or updateOSNameShort would prefer it to the
        // new osName_.
        osReleaseShortName_.clear();
        return true;
    }
    // Hosts outside the Red Hat family describe themselves in os-release(5).
    auto text = readHostFile("/etc/os-release");
    if (!text) {
        text = readHostFile("/usr/lib/os-release");
    }
    if (!text) {
        return false;
    }
    OsRelease release = parseOsRelease(*text);
    osName_ = release.prettyName;
    osReleaseShortName_ = release.shortName;
    return true;
}

bool QSysInfo::updateOSNameShort() {
    if (osName_.empty()) {
        updateOSName();
    }
    if (osName_.empty()) {
        return false;
    }
    if (!osReleaseShortName_.empty()) {
        osNameShort_ = osReleaseShortName_;
        return true;
    }
    const std::string marker = " release ";
    std::size_t at = osName_.find(marker);
    if (at == std::string::npos) {
        return false;
    }
    std::string shortName = osName_.substr(0, at);
    std::size_t versionStart = at + marker.size();
    std::size_t paren = osName_.find(" (");
    // The version runs to a " (" behind the marker, else to the end: "Example release 8.6.2
    // (Name)" gives "Example 8.6".
    std::size_t versionEnd = paren != std::string::npos && paren > at ? paren : osName_.size();
    // In "Example release (Name)" the blank before the bracket is also the marker's last one, so
    // versionEnd is one below versionStart; the test keeps the subtraction from wrapping.
    std::string version = convertVersionShortString(
        versionEnd > versionStart ? osName_.substr(versionStart, versionEnd - versionStart)
                                  : std::string());
    if (!version.empty()) {
        shortName += " " + version;
    }
    osNameShort_ = shortName;
    return !osNameShort_.empty();
}

bool QSysInfo::updateOSArchitecture() {
    auto line = firstLineOf("getconf LONG_BIT 2>/dev/null");
    if (!line) {
        return false;
    }
    if (*line == "32" || *line == "64") {
        osArchitecture_ = *line == "32" ? 32 : 64;
        return true;
    }
    return false;
}

bool QSysInfo::updateSystemInfo() {
    return getSystemInfo(pcName_, kernelVersion_, buildNumber_, cpuArchitectureName_);
}

bool QSysInfo::updateLocaleInfo() {
    return getLocaleInfo(localeName_, localeLanguage_, localeCountry_);
}

bool QSysInfo::updateLocaleLanguagesList() {
    localeLanguages_.clear();
    std::string name, language, country;
    if (getLocaleInfo(name, language, country)) {
        localeLanguages_.push_back(language);
    }
    return !localeLanguages_.empty();
}

bool QSysInfo::updateLocaleDecimalSeparator() {
    return getSeparatorInfo("decimal_point", localeDecimalSeparator_);
}

bool QSysInfo::updateLocaleThousandSeparator() {
    return getSeparatorInfo("thousands_sep", localeThousandSeparator_);
}

bool QSysInfo::updateTimezoneName() {
    // Each later source is asked only while the name is still empty; timezoneName_ changes only on
    // success.
    std::string name = retrieveTimeZoneFromLocaltime();
    if (name.empty()) {
        name = retrieveTimeZoneFromClock();
    }
    if (name.empty()) {
        name = retrieveTimeZoneFromTimedatectl();
    }
    if (name.empty()) {
        return false;
    }
    timezoneName_ = name;
    return true;
}

bool QSysInfo::updateTimezoneOffset() {
    ::tzset();
    // timezone holds seconds west of UTC and is set by tzset(), which must run first. Dividing by
    // -60 gives minutes east: -3600 becomes 60 and 18000 becomes -300. Summer time is not counted.
    timezoneOffset_ = ::timezone / -60;
    return true;
}
