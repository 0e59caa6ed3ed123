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
// own words; a control character or a byte of no UTF-8 character in it is written escaped, as
// in every line of the log, so that it stays one line, while its backslashes stay as written (a
// shell's quoting in it reads as the program wrote it). Returns once the line is written (with
// the lines before it), or after a second at the most while standard error does not take lines,
// at once while they are being left out: a line that could not go out whole is counted, and the
// count told in a later line.
FLEETLINK_API void WriteConsoleLine(ConsoleLevel level, const char* text);
// The same for a thread that must never wait (the thread that takes the signals): false, and
// nothing done, when another thread hands a line over now (the caller may try again). Otherwise
// true: the line is handed to the console's writer, or, where its queue is full (a full pipe, a
// terminal stopped with Ctrl-S, a journal that does not read), it was left out and counted.
FLEETLINK_API bool TryWriteConsoleLine(ConsoleLevel level, const char* text);

}  // namespace fleetlink
}  // namespace hg
