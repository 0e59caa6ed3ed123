// The agent's console: the standard error, as the log's console channel and the program's own
// lines (fleetlink/ConsoleLines.h) reach it. One lock for every line, so that lines of
// different threads never run into one another.
//
// Where standard error is the journal's stream (JOURNAL_STREAM names its device and inode, as
// systemd sets it for a service), a line goes to the journal through its native protocol: one
// datagram (or, for a large one, a sealed memory file) to the journal's socket with the fields
// MESSAGE, PRIORITY and SYSLOG_IDENTIFIER alone, so that no byte of a line can start an entry or
// choose a priority; the identifier is the program's name escaped as outside text. Should the
// journal's native socket not take the entry (a sandbox without AF_UNIX, a journal that is gone,
// or one that does not read now), the line goes to the stream as pieces of "<N>" and the text,
// each within the least line length journald can be set to (LineMax=79), cut only between
// characters and escapes and never after a blank (journald drops those): the journal then never
// cuts one, never reads a priority anywhere but at its start, and the pieces joined are the text.
//
// Nothing waits on the console's readers without bound, whatever standard error is: no write to
// it ever blocks (a descriptor of its file of the console's own, opened anew without blocking;
// sends that never wait on a socket). An entry the journal's socket does not take at once waits
// for room for a short while; a line on standard error that does not go out at once (a full
// pipe, a terminal that is not read or stopped with Ctrl-S) waits for room, a piece at a time,
// for a second at the most, then is either whole, ended with its line feed and a mark that it
// was cut, or left out. Once a wait ran out, no line waits on that way out again until it takes
// bytes. A line that is cut or left out is counted, and the count is told in the next line that
// goes out, or at the end (TellUntoldConsoleLines).
#pragma once

#include <Poco/Message.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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

// The lines for the journal's stream, each "<N>" and a piece of the text, within
// kJournalStreamLine bytes, in order: the pieces joined are the text. A piece ends only between
// two characters and never inside an escape of the log's rule (\\, \n, \r, \xNN, \uNNNN), nor
// after a blank (space or tab): the cut stands before the blanks, which begin the next piece. A
// piece that cannot end otherwise (blanks alone, or the text's own end) ends in its last blank
// written as its escape (\x20, \x09).
std::vector<std::string> JournalStreamLines(int level, const std::string& text);

// How long a line on standard error may wait for room, and an entry for the journal's socket.
constexpr std::chrono::milliseconds kStandardErrorWait{1000};
constexpr std::chrono::milliseconds kJournalWait{100};

// The journal's native socket.
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// Where the console's lines go, decided from JOURNAL_STREAM at the first line and again at
// every DecideConsole().
void DecideConsole();

// One line on the console: the whole line as standard error shows it anywhere but on the
// journal, whose entry is the line's text from byte `textAt` on (without time and level).
// Waits for the lines of other threads, and for room as above.
void WriteConsoleLine(int level, const std::string& line, std::size_t textAt);
// The same, never waiting: false, and nothing done, when another thread writes a line now.
// Otherwise the line went out, or it was left out (the journal and standard error took none
// at once) and counted.
bool TryWriteConsoleLine(int level, const std::string& line, std::size_t textAt);

// The lines cut or left out since the count was last told.
unsigned long long UntoldConsoleLines();
// Tells that count once more, where there is one, waiting as a line does: for the agent's end,
// after which no line may come that would tell it.
void TellUntoldConsoleLines();

// What sends an entry to the journal's native socket (level, text, whether it may wait for
// room; whether the journal took it). A test may put another in its place (null: the journal's
// own again).
using JournalSender = std::function<bool(int level, const std::string& text, bool mayWait)>;
void SetJournalSender(JournalSender sender);

// The datagram of the journal's native protocol for an entry: MESSAGE in the protocol's
// binary form (so that any byte may be in it), PRIORITY and SYSLOG_IDENTIFIER.
std::string JournalEntryBytes(int level, const std::string& text, const std::string& identifier);

}  // namespace detail
}  // namespace fleetlink
}  // namespace hg
