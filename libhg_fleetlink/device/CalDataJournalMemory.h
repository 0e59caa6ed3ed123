// What this run knows of each journal file, and what it does with a file it is done with:
// the warnings told in a round, the rounds the monitor refused, files it could not remove or
// move aside.
#pragma once

#include <cstdint>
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
    uint64_t round = 0;                   // the report round of the last look (0: none yet)
    std::set<std::string> toldThisRound;  // the warnings given in this round
    unsigned refusedRounds = 0;           // report rounds in a row in which the monitor refused
    uint64_t lastRefusedRound = 0;
    std::optional<FileId> retired;     // dealt with, but its file could not be removed
    std::optional<FileId> leftAlone;   // not used, and it could not be moved aside
    bool nonRegularTold = false;
    // The monitor's torn mark (CalDataTornMarkPath): one whose state ended but that could not be
    // removed, one not used that could not be moved aside, and whether a non-regular file at
    // its name was told.
    std::optional<FileId> markEnded;
    std::optional<FileId> markLeftAlone;
    bool markNonRegularTold = false;
};

std::mutex& MemoryGuard();
std::map<std::string, JournalMemory>& Memories();
// A new journal (or none) at the path: what was known of the earlier one no longer holds.
void ForgetFile(JournalMemory& memory);
void WarnOncePerRound(JournalMemory& memory, const std::string& line);
// A file that no store of this agent wrote at one of its names (`what` says which, "The CAL
// data journal" for one): moved aside to "<path>.untrusted", with one warning naming it and
// why. One that cannot be moved aside stays and is remembered in `leftAlone`, told once. True
// when it was moved.
bool SetFileAside(const std::string& path, const std::string& what, const JournalFile& file,
                  std::optional<FileId>& leftAlone, const std::string& named);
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
