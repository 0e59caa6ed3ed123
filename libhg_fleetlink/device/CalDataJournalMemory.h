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

constexpr char kUnrestored[] = "unrestored";
constexpr char kKeyLockRefused[] = "keylock";

// Report rounds in a row in which the monitor answers but refuses what a journal asks of it
// (its saved data, or its saved key lock alone), after which the journal is moved aside.
constexpr unsigned kRefusedRoundsBeforeAside = 3;

// A run of report rounds in a row (a look outside them counts nothing; a round that skips one
// starts the run anew).
struct RoundRun {
    unsigned rounds = 0;
    uint64_t last = 0;
    // Counts the report round (once, however often it looks); the run's length afterwards.
    unsigned count(uint64_t round);
};

struct JournalMemory {
    uint64_t round = 0;                   // the report round of the last look (0: none yet)
    std::set<std::string> toldThisRound;  // the lines told in this round
    RoundRun refused;                     // rounds in which the monitor refused the saved data
    RoundRun keyLockRefused;              // rounds in which it refused the saved key lock alone
    std::optional<FileId> retired;        // dealt with, but its file could not be removed
    // The monitor's torn mark (CalDataTornMarkPath): one whose state ended but that could not be
    // removed.
    std::optional<FileId> markEnded;
};

std::mutex& MemoryGuard();
std::map<std::string, JournalMemory>& Memories();
// A new journal (or none) at the path: what was known of the earlier one no longer holds.
void ForgetFile(JournalMemory& memory);
void WarnOncePerRound(JournalMemory& memory, const std::string& line);
void ErrorOncePerRound(JournalMemory& memory, const std::string& line);
// The line of a file at a journal's or a mark's name (`what` says which, "The CAL data journal"
// for one) that the agent cannot trust or use: it holds the monitor's CAL data back and keeps
// writes off it, never set aside. Told once a round.
void HoldBack(JournalMemory& memory, const std::string& named, const std::string& what,
              const std::string& path, const Doubt& doubt);
// Removes a journal that has been dealt with. One that cannot be removed is not used again in
// this run, with one error naming it.
void Retire(const std::string& path, JournalMemory& memory, const std::string& named,
            bool quiet = false);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
