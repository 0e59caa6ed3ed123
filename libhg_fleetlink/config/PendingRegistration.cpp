/*
 * Keeps a small XML record on disk that outlives the process, so that a later run can see a
 * registration begun earlier. The read, write and remove functions take its path from one shared
 * function and hold nothing in memory between calls. A reader gets no record, a record with its
 * fields, or one that is present but unreadable.
 */
#include "config/PendingRegistration.h"

#include <errno.h>
#include <sys/stat.h>

#include <ctime>

#include <hg/XML.h>

#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {
namespace {

constexpr char kRecordName[] = "registration.pending";

std::string Now() {
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    char text[64];
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) == 0)
        return std::to_string(static_cast<long long>(now)) + " s after 1970";
    return text;
}

}  // namespace

std::string PendingRegistrationPath() {
    // The data folder as the start judged it: the folder its name leads to through root's
    // links, named without them.
    const std::string reached = ReachedDataFolder();
    return (reached.empty() ? DataFolderPath() : reached) + "/" + kRecordName;
}

PendingRegistration ReadPendingRegistration() {
    PendingRegistration record;
    const std::string path = PendingRegistrationPath();
    struct stat st;
    // Only these two errors show that there is no record. Any other failure, such as EACCES, goes
    // on to the parse, so that it is not silently taken for none.
    if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return record;
    record.present = true;
    try {
        hg::XMLDocument document;
        const hg::XMLElement root =
            ParseConfigurationFile(document, path, nullptr, SteeringFileWriter::Agent);
        root.getStringValue("Begun", record.begun);
        root.getStringValue("Server", record.server);
        root.getStringValue("ConfigFile", record.configFile);
        root.getStringValue("Lost", record.lost);
    } catch (const Poco::FileNotFoundException&) {
        // The file can vanish between the lstat and the parse.
        record.present = false;
    } catch (const Poco::Exception& e) {
        // Drops the fields read before the failure, so that no half record is returned.
        record = PendingRegistration();
        record.present = true;
        record.unreadable = ReadErrorText(e);
    }
    return record;
}

void WritePendingRegistration(PendingRegistration record) {
    if (record.begun.empty())
        record.begun = Now();
    hg::XMLDocument document;
    hg::XMLElement root = document.appendChild("Registration");
    root.setAttributeUInt("Version", 1);
    root.appendChildString("Begun", record.begun);
    root.appendChildString("Server", record.server);
    root.appendChildString("ConfigFile", record.configFile);
    if (!record.lost.empty())
        root.appendChildString("Lost", record.lost);
    WriteConfigurationFile(PendingRegistrationPath(), document.toXMLString(true, true));
}

void RemovePendingRegistration() {
    const std::string path = PendingRegistrationPath();
    try {
        RemoveFile(path);
    } catch (const Poco::FileNotFoundException&) {
        return;
    }
    // Makes the removal last through a power loss; otherwise the old name could come back.
    SyncFolder(FolderOf(path));
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
