#include "app/Utilities.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/Timespan.h>
#include <Poco/Timezone.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <hgsys/SystemPath.h>

#include "config/FileAccess.h"
#include "config/PathTrust.h"

namespace hg {
namespace fleetlink {

Poco::DateTime MovedToLocalTime(const Poco::DateTime& dt) {
    Poco::DateTime local = dt;
    local += Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(Poco::Timezone::tzd()), 0);
    return local;
}

namespace {

// Exactly "dddd-dd-dd dd:dd:dd". The framework's parser alone takes an empty or foreign
// text for 0000-01-01 00:00:00, so the form is checked first.
bool HasSortableForm(const std::string& text) {
    static const char kForm[] = "0000-00-00 00:00:00";
    if (text.size() != sizeof kForm - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == '0' ? !digit : text[i] != kForm[i])
            return false;
    }
    return true;
}

bool ParseSortable(const std::string& text, Poco::DateTime& out) {
    if (!HasSortableForm(text))
        return false;
    try {
        int tzd = 0;
        Poco::DateTime parsed;
        Poco::DateTimeParser::parse(Poco::DateTimeFormat::SORTABLE_FORMAT, text, parsed, tzd);
        parsed.makeUTC(tzd);
        out = parsed;
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

template <typename Record>
std::string MinuteText(const Record& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:00", r.year, r.month, r.day, r.hour,
                  r.minute);
    return text;
}

}  // namespace

std::string GetDateTimeString(const Poco::DateTime& dt) {
    return Poco::DateTimeFormatter::format(dt, Poco::DateTimeFormat::SORTABLE_FORMAT);
}

std::string GetLocalDateTimeString(const Poco::DateTime& dt) {
    return GetDateTimeString(MovedToLocalTime(dt));
}

std::string GetCurrentLocalTimeString() {
    return GetLocalDateTimeString(Poco::DateTime());
}

bool GetDateTimeFromString(const std::string& text, Poco::DateTime& out) {
    return ParseSortable(text, out);
}

bool GetLocalDateTimeFromString(const std::string& text, Poco::DateTime& out) {
    Poco::DateTime parsed;
    if (!ParseSortable(text, parsed))
        return false;
    out = MovedToLocalTime(parsed);
    return true;
}

OxCtrlSelfCalibrationClockTime GetSelfCalClockTimeFromDateTime(const Poco::DateTime& dt) {
    OxCtrlSelfCalibrationClockTime t{};
    t.year = static_cast<uint16_t>(dt.year());
    t.month = static_cast<uint8_t>(dt.month());
    t.day = static_cast<uint8_t>(dt.day());
    t.hour = static_cast<uint8_t>(dt.hour());
    t.minute = static_cast<uint8_t>(dt.minute());
    return t;
}

std::string GetSelfCalibrationTimeString(const OxCtrlSelfCalibrationClockTime& t) {
    return MinuteText(t);
}

std::string ConvertSNX2DateToCorrelationDateString(const SNX2_Date& d) {
    return MinuteText(d);
}

SNX2_Date ConvertCorrelationDateStringToMDDate(const std::string& text) {
    SNX2_Date d{};
    Poco::DateTime parsed;
    if (!ParseSortable(text, parsed))
        return d;
    d.year = static_cast<uint16_t>(parsed.year());
    d.month = static_cast<uint8_t>(parsed.month());
    d.day = static_cast<uint8_t>(parsed.day());
    d.hour = static_cast<uint8_t>(parsed.hour());
    d.minute = static_cast<uint8_t>(parsed.minute());
    return d;
}

bool CheckExistDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

namespace {

// The agent's folders are readable by all and writable by the owner only, whatever the
// file-creation mask the agent was started with.
constexpr mode_t kFolderMode = 0755;

}  // namespace

bool MakeDirectory(const std::string& path) {
    // Not in a folder whose path somebody else could change: they could have put a folder (or
    // a link to one) of their choosing where the agent takes its own folder to be.
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    parent = hgsys::FolderOf(parent);
    if (config::JudgePath(parent))
        return false;
    // Looked at only: the folder counts as one a start makes, and nothing is made.
    if (config::LookOnly())
        return true;
    if (::mkdir(path.c_str(), kFolderMode) != 0)
        return false;
    // mkdir applied the mask; the folder just made is given its mode exactly.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fchmod(fd, kFolderMode);
        ::close(fd);
    }
    return true;
}

bool MakeDirectories(const std::string& path) {
    if (path.empty())
        return false;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        MakeDirectory(path.substr(0, slash));
    }
    MakeDirectory(path);
    return CheckExistDirectory(path);
}

bool SetReadWriteAttributeToFile(const std::string& path) {
    return ::chmod(path.c_str(), 0666) == 0;
}

std::string GetCommonApplicationDataDirectory() {
    const std::string common = hgsys::systemPath("/var/opt");
    if (CheckExistDirectory(common) || MakeDirectory(common))
        return common;
    return "";
}

std::string GetDefaultApplicationDataDirectory(bool create) {
    const std::string common = GetCommonApplicationDataDirectory();
    if (common.empty())
        return "";
    const std::string folder = common + "/QORA/Huegate Fleetlink";
    if (create && !CheckExistDirectory(folder))
        MakeDirectory(folder);
    return folder;
}

}  // namespace fleetlink
}  // namespace hg
