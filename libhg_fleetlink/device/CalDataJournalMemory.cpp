// The run's memory of journals, and the store's side of the journal: saving it, making sure
// it can be saved, removing it once the store is over.
#include "device/CalDataJournalMemory.h"

#include <Poco/Exception.h>

#include <unistd.h>

#include "app/Logger.h"
#include "config/FileAccess.h"
#include "device/CalDataJournal.h"
#include "device/CalDataJournalFolders.h"
#include "device/CalDataJournalTornMark.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

std::mutex& MemoryGuard() {
    static std::mutex guard;
    return guard;
}

std::map<std::string, JournalMemory>& Memories() {
    static std::map<std::string, JournalMemory> memories;
    return memories;
}

unsigned RoundRun::count(uint64_t round) {
    if (round == 0 || (rounds > 0 && last == round))
        return rounds;
    rounds = rounds > 0 && last + 1 == round ? rounds + 1 : 1;
    last = round;
    return rounds;
}

void ForgetFile(JournalMemory& memory) {
    memory.toldThisRound.clear();
    memory.refused = RoundRun();
    memory.keyLockRefused = RoundRun();
    memory.retired.reset();
}

void WarnOncePerRound(JournalMemory& memory, const std::string& line) {
    if (memory.toldThisRound.insert(line).second)
        GetLogStream().warning() << line << std::endl;
}

void ErrorOncePerRound(JournalMemory& memory, const std::string& line) {
    if (memory.toldThisRound.insert(line).second)
        GetLogStream().error() << line << std::endl;
}

void HoldBack(JournalMemory& memory, const std::string& named, const std::string& what,
              const std::string& path, const Doubt& doubt) {
    ErrorOncePerRound(memory, named + what + " " + path + " cannot be used: " + doubt.why +
                                  ". The monitor's CAL data counts as none and nothing writes "
                                  "to it until that is mended; to mend: " +
                                  doubt.mend + ".");
}

void Retire(const std::string& path, JournalMemory& memory, const std::string& named,
            bool quiet) {
    struct stat st;
    const bool there = ::lstat(path.c_str(), &st) == 0;
    if (!there || ::unlink(path.c_str()) == 0) {
        ForgetFile(memory);
        // A removal that a power cut could undo brings back a journal over a store whose fate
        // is known; it is then judged again and dropped without a write, so a sync that fails
        // costs nothing but the line.
        try {
            if (there)
                config::SyncFolder(config::FolderOf(path));
        } catch (const Poco::Exception& e) {
            GetLogStream().warning() << named << e.message() << std::endl;
        }
        return;
    }
    const std::string reason = SystemReason(errno);
    const bool told = memory.retired && *memory.retired == FileId::Of(st);
    memory.retired = FileId::Of(st);
    if (!told && !quiet)
        GetLogStream().error() << named << "The CAL data journal " << path << " has been dealt "
                               << "with but cannot be removed (" << reason
                               << "); it is not used again." << std::endl;
}

}  // namespace journal

using namespace journal;

void SaveCalDataJournal(const CalDataJournal& journal) {
    const std::string path = CalDataJournalPath(journal.serial, journal.model);
    const std::string text = EncodeCalDataJournal(journal);
    CheckStoreFolder(config::FolderOf(path), Named(journal.serial, journal.model));
    std::lock_guard<std::mutex> guard(MemoryGuard());
    RecordFolderInUse(config::FolderOf(path));
    // Written whole and its folder synced: the journal is the only copy of what the store
    // overwrites.
    config::WriteConfigurationFile(path, text);
    ForgetFile(Memories()[path]);
}

void CheckCalDataStoreCanBegin(const std::string& serial, const std::string& model,
                               size_t journalSize) {
    const std::string path = CalDataJournalPath(serial, model);
    CheckStoreFolder(config::FolderOf(path), Named(serial, model));
    std::lock_guard<std::mutex> guard(MemoryGuard());
    // A later AdjustmentDataPath must not hide the journal: its folder is on the record first.
    RecordFolderInUse(config::FolderOf(path));
    // A file of the journal's size in the journal's place, removed again: room in the folder
    // and the rights to write it there. Left by a kill, it is the store's placeholder
    // (IsStorePlaceholder), which the next look removes.
    config::WriteConfigurationFile(path, std::string(journalSize, '\0'));
    config::RemoveFile(path);
    config::SyncFolder(config::FolderOf(path));
    ForgetFile(Memories()[path]);
}

void FinishCalDataStore(const std::string& serial, const std::string& model, bool completed) {
    std::string path;
    try {
        path = CalDataJournalPath(serial, model);
    } catch (const Poco::Exception&) {
        return;
    }
    std::lock_guard<std::mutex> guard(MemoryGuard());
    JournalMemory& memory = Memories()[path];
    Retire(path, memory, Named(serial, model));
    if (completed)
        EndTornMark(CalDataTornMarkPath(serial, model), memory, Named(serial, model));
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
