// What this run knows of each journal file, and what it does with a file it is done with:
// the warnings told in a round, the rounds the monitor refused, files it could not remove or
// move aside.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "device/CalDataJournalFiles.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

constexpr char kUntrusted[] = "untrusted";
constexpr char kUnrestored[] = "unrestored";

struct JournalMemory {
    unsigned round = 0;
    std::set<std::string> toldThisRound;  // the warnings given in this round
    unsigned refusedRounds = 0;           // rounds running in which the monitor refused
    unsigned lastRefusedRound = 0;
    std::optional<FileId> retired;     // dealt with, but its file could not be removed
    std::optional<FileId> leftAlone;   // not used, and it could not be moved aside
    bool nonRegularTold = false;
    bool torn = false;  // its store could not be put back: no CAL data until a store completes
};

std::mutex& MemoryGuard();
std::map<std::string, JournalMemory>& Memories();
// A new journal (or none) at the path: what was known of the earlier one no longer holds.
void ForgetFile(JournalMemory& memory);
void WarnOncePerRound(JournalMemory& memory, const std::string& line);
// A file at the journal's name that no store of this agent wrote: never written to the
// monitor, moved aside with one warning.
void SetAside(const std::string& path, const JournalFile& file, JournalMemory& memory,
              const std::string& named);
// Removes a journal that has been dealt with. One that cannot be removed is not used again in
// this run, with one error naming it.
void Retire(const std::string& path, JournalMemory& memory, const std::string& named,
            bool quiet = false);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
