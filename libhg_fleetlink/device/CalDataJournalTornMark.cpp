// The torn mark of a monitor: read, written and removed.
#include "device/CalDataJournalTornMark.h"

#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "device/CalDataJournalFormat.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

TornState LookAtTornMark(const std::string& path, const JournalFolder& folder,
                         JournalMemory& memory, const std::string& serial,
                         const std::string& model) {
    const std::string named = Named(serial, model);
    TornState state;
    JournalFile file = OpenJournal(path, folder.distrust(), folder.unreadable());
    state.id = file.id;
    switch (file.kind) {
        case JournalFile::Absent:
            return state;
        case JournalFile::NotRegular:
            if (!memory.markNonRegularTold)
                GetLogStream().warning() << named << path << " is not a regular file: it is not "
                                         << "used as the monitor's torn CAL data mark."
                                         << std::endl;
            memory.markNonRegularTold = true;
            return state;
        case JournalFile::Untrusted:
            SetFileAside(path, "The torn CAL data mark", file, memory.markLeftAlone, named);
            return state;
        case JournalFile::Unreadable:
            if (!(memory.markEnded && *memory.markEnded == file.id)) {
                state.kind = TornState::Unreadable;
                state.reason = file.reason;
            }
            return state;
        case JournalFile::Read:
            break;
    }
    if (memory.markEnded && *memory.markEnded == file.id)
        return state;
    TornMarkContent content;
    if (!DecodeTornMark(file.bytes, content)) {
        file.reason = "its content is not a torn CAL data mark of this agent";
        SetFileAside(path, "The torn CAL data mark", file, memory.markLeftAlone, named);
        return state;
    }
    if (content.serial != serial || content.model != model) {
        file.reason = "it names the monitor " + content.model + "(" + content.serial + ")";
        SetFileAside(path, "The torn CAL data mark", file, memory.markLeftAlone, named);
        return state;
    }
    state.kind = TornState::Stands;
    state.journalDigest = content.journalDigest;
    return state;
}

void MarkTorn(const std::string& path, const std::string& serial, const std::string& model,
              const std::string& journalDigest) {
    config::WriteConfigurationFile(path, EncodeTornMark({serial, model, journalDigest}));
}

void EndTornMark(const std::string& path, JournalMemory& memory, const std::string& named) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (memory.markEnded && *memory.markEnded == IdOf(st))
        return;
    if (::unlink(path.c_str()) != 0) {
        memory.markEnded = IdOf(st);
        GetLogStream().error() << named << "The monitor's CAL data is torn no longer, but its "
                               << "torn mark " << path << " cannot be removed ("
                               << SystemReason(errno) << "); this run reads its CAL data, a "
                               << "restart counts it as none until the mark is removed."
                               << std::endl;
        return;
    }
    GetLogStream().information() << named << "The monitor's CAL data is torn no longer; its "
                                 << "torn mark " << path << " is removed." << std::endl;
    try {
        config::SyncFolder(config::FolderOf(path));
    } catch (const Poco::Exception& e) {
        // A power cut may bring the mark back: the CAL data then counts as none until the next
        // store, which is the safe side.
        GetLogStream().warning() << named << e.message() << std::endl;
    }
}

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
