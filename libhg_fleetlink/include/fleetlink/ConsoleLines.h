// Lines of the program's own on the agent's console, beside the lines of the agent's log: the
// standard error, or the journal where standard error is the journal's stream (JOURNAL_STREAM
// names it, as systemd sets it for a service). Through the same path and lock as the log's
// console lines, so that no line runs into another, each written in one call.
#pragma once

#include <fleetlink/Export.h>

namespace hg {
namespace fleetlink {

// The journal's priorities (sd-daemon(3)) that a program's own line may carry.
enum ConsoleLevel {
    ConsoleError = 3,
    ConsoleWarning = 4,
    ConsoleNotice = 5,
    ConsoleInformation = 6,
};

// Writes the text as one line (the line feed is added): on the journal, an entry of that
// priority whose message is the text; elsewhere the text as it is. The text is the program's
// own words, one line without control characters (the log's rule for outside text is not
// applied: a shell's quoting in it stays as written). Waits for the lines of other threads and
// for standard error to take it.
FLEETLINK_API void WriteConsoleLine(ConsoleLevel level, const char* text);
// The same for a thread that must never wait on another's line nor on a standard error that
// does not take one now (a full pipe, a terminal stopped with Ctrl-S): false, and the line left
// out, then. An entry for the journal's native socket waits only as long as the journal takes
// to accept it.
FLEETLINK_API bool TryWriteConsoleLine(ConsoleLevel level, const char* text);

}  // namespace fleetlink
}  // namespace hg
