// The torn mark of a monitor: read, written and removed.
#include "device/CalDataJournalTornMark.h"

#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "device/CalDataJournalFolders.h"
#include "device/CalDataJournalFormat.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

// Keeps a file on disk that says a monitor's CAL data is torn, and turns whatever stands at that
// path into one of four states. MarkTorn writes the serial, model and journal digest that
// LookAtTornMark later decodes and compares with the monitor asked about. EndTornMark unlinks the
// file; if that fails, it leaves the file's identity in the shared JournalMemory, and
// LookAtTornMark then reports that same file as None.
TornState LookAtTornMark(const std::string& path, const Doubt& folderDistrust,
                         const std::string& folderUnreadable, JournalMemory& memory,
                         const std::string& serial, const std::string& model) {
    TornState state;
    JournalFile file = OpenJournal(path, folderDistrust, folderUnreadable);
    state.id = file.id;
    // Compared by file identity, not by path, so the exemption covers the very file that could not
    // be removed.
    const bool ended = memory.markEnded && *memory.markEnded == file.id;
    switch (file.kind) {
        case JournalFile::Absent:
            return state;
        case JournalFile::Untrusted:
            // An untrusted file stays Doubtful even when its identity matches the ended one.
            state.kind = TornState::Doubtful;
            state.doubt = file.doubt;
            return state;
        case JournalFile::Unreadable:
            if (!ended) {
                state.kind = TornState::Unreadable;
                state.reason = file.reason;
            }
            return state;
        case JournalFile::Read:
            break;
    }
    // One that ended in this run but could not be removed is not heeded again.
    if (ended)
        return state;
    // Comes after the ended check, so a mark no longer heeded is not reported here.
    TellTightened(Named(serial, model), "The torn CAL data mark", path, file);
    TornMarkContent content;
    std::string misfit;
    if (!DecodeTornMark(file.bytes, content))
        misfit = "its content is not a torn CAL data mark of this agent";
    else if (content.serial != serial || content.model != model)
        misfit = "it names the monitor " + content.model + "(" + content.serial + ")";
    // A mark for serial 12 found while asking about serial 34 ends here as Doubtful, not None, so
    // a misplaced file cannot pass for no mark.
    if (!misfit.empty()) {
        state.kind = TornState::Doubtful;
        state.doubt = {misfit, MoveAsideMend(path)};
        return state;
    }
    state.kind = TornState::Stands;
    state.journalDigest = content.journalDigest;
    return state;
}

void MarkTorn(const std::string& path, const std::string& serial, const std::string& model,
              const std::string& journalDigest) {
    RecordFolderInUse(config::FolderOf(path));
    config::WriteConfigurationFile(path, EncodeTornMark({serial, model, journalDigest}));
}

void EndTornMark(const std::string& path, JournalMemory& memory, const std::string& named) {
    struct stat st;
    // lstat looks at a symbolic link itself, as unlink does, so the identity noted belongs to the
    // entry being removed.
    if (::lstat(path.c_str(), &st) != 0)
        return;
    // The removal failed earlier in this run: no second attempt and no repeated error line.
    if (memory.markEnded && *memory.markEnded == FileId::Of(st))
        return;
    if (::unlink(path.c_str()) != 0) {
        memory.markEnded = FileId::Of(st);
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
        // The unlink changes the folder's entry, which must reach the disk for the removal to
        // outlast a power cut.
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
