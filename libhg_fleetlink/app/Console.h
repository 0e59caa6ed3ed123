// The agent's console: the standard error, as the log's console channel and the program's own
// lines (fleetlink/ConsoleLines.h) reach it. One lock for every line, so that lines of
// different threads never run into one another, and each line goes out in one call.
//
// Where standard error is the journal's stream (JOURNAL_STREAM names its device and inode, as
// systemd sets it for a service), a line goes to the journal through its native protocol
// (sd_journal_sendv): the text is the entry's MESSAGE, whatever its length, and its level the
// entry's PRIORITY, so no byte of a line can start an entry or choose a priority. Should the
// journal's native socket not take the entry (a sandbox without AF_UNIX, a journal that is
// gone), the line goes to the stream as "<N>" and the text, cut so that the line and its line
// feed fit within the least line length journald can be set to (LineMax=79): the journal then
// never cuts it and never reads a priority anywhere but at its start.
#pragma once

#include <Poco/Message.h>

#include <cstddef>
#include <functional>
#include <string>

namespace hg {
namespace fleetlink {
namespace detail {

// The level of a log priority as the journal's priority (sd-daemon(3)): 3 for an error and
// what is graver, 4 a warning, 5 a notice, 6 information, 7 debug and trace.
int JournalLevel(Poco::Message::Priority priority);

// Whether standard error is the journal's stream: JOURNAL_STREAM is "<device>:<inode>" in
// decimal, and standard error is that file.
bool StandardErrorIsTheJournal();

// The most bytes a line on the journal's stream holds, its line feed left out: journald's least
// LineMax less one.
constexpr std::size_t kJournalStreamLine = 78;

// The line for the journal's stream: "<N>" and the text, which is cut to fit within
// kJournalStreamLine bytes where it is longer (its last characters whole, then "...").
std::string JournalStreamLine(int level, const std::string& text);

// Where the console's lines go, decided from JOURNAL_STREAM at the first line and again at
// every DecideConsole().
void DecideConsole();

// One line on the console. `text` is the line's text without time or level, for the journal;
// `plain` the whole line as standard error shows it anywhere else. Waits for the lines of
// other threads and for standard error to take it.
void WriteConsoleLine(int level, const std::string& text, const std::string& plain);
// The same, never waiting on another thread's line nor on standard error: false, and the line
// left out, when another thread writes a line now or standard error would not take it at once.
// An entry for the journal's native socket waits only as long as the journal takes to accept
// it.
bool TryWriteConsoleLine(int level, const std::string& text, const std::string& plain);

// What sends an entry to the journal's native socket (level, text; whether the journal took
// it): sd_journal_sendv with the fields MESSAGE, PRIORITY and SYSLOG_IDENTIFIER (the program's
// name). A test may put another in its place (null: the journal's own again).
using JournalSender = std::function<bool(int level, const std::string& text)>;
void SetJournalSender(JournalSender sender);

}  // namespace detail
}  // namespace fleetlink
}  // namespace hg
