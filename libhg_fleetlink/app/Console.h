// The agent's console: the standard error, as the log's console channel and the program's own
// lines (fleetlink/ConsoleLines.h) reach it. One writer for every line, so that lines of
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
// The lines go out on a writer of the console's own, a thread that the first line starts and
// that ends a while after the last: the threads that log only put a line in its queue, under a
// lock that is never held while anything is written. The writer takes as many lines at once as
// one write of a pipe's atomic size holds (a longer line alone) and writes them together, each
// whole. Standard error is written through its own open file, as the program was given it, never
// one opened anew: its access mode stands, the flags of the file it shares with others are never
// changed, and a device is never opened again (a terminal's master opened anew would be another
// terminal). The writer writes it through a duplicate of its own, taken when it decides where
// the lines go (and given up as the writer ends, a while after its last line, so that a reader
// that waits for standard error's end is not kept waiting), and looks at number 2 before every
// batch: a standard error moved there by dup2 is followed; one that was closed is filled at once
// with /dev/null opened for reading, by an open that can only take the lowest free number; and a
// file that stands there is taken only where it can be a standard error (open for writing, not
// close-on-exec as the process's own opens are and as dup2 never leaves one, and a regular file,
// a pipe, a local socket, a terminal or /dev/null and its kin: never a network connection or
// another device). Whatever the process opened at number 2 after standard error was closed (a
// socket to the server, a file of its own) never gets a byte. Where number 2 holds no standard
// error the console takes, each line is counted. A socket gets sends that raise no SIGPIPE; the
// writer takes no signal at all.
//
// The waits that remain, and why:
// - The writer's write on standard error waits for as long as its reader does not read (a full
//   pipe, a terminal that is not read or is stopped with Ctrl-S) or its file system does not
//   answer (a hard network mount, a user-space file system that hangs); where standard error
//   was left non-blocking, it waits for room in poll. Only the writer waits: it is the one way
//   to write a file whose open file others share without changing it, and the kernel offers no
//   write that gives up on a file system. Meanwhile lines queue up, kConsoleQueueLines and
//   kConsoleQueueBytes at the most; what does not fit is left out and counted.
// - A line that finds the queue full waits for room for kStandardErrorWait at the most, and
//   only while no stall is under way: once a wait ran out, no line waits until a write of the
//   writer's took bytes again (its reader took some; a line that only fits into room the reader
//   left earlier never reaches the writer while its write waits). The signal thread's line
//   (TryWriteConsoleLine) never waits.
// - The queue's lock, held only while a line is put in or lines are taken out.
// - An entry the journal's socket does not take at once waits in the writer for kJournalWait,
//   once a stall as above; it then goes to the stream.
// - At the log's end the lines still queued, and then the count of those lost, are waited for
//   within one deadline the caller gives (the log's end: kStandardErrorWait for all its waits
//   together), none while a stall is under way. What is still queued then is counted with the
//   lines lost (UnwrittenConsoleLines).
// - The kernel's part: SIGTERM ends the agent whatever the writer waits on, and the process's
//   exit kills the writer's wait on a pipe, terminal or socket. A write that a file system took
//   and never answers is another matter: the kernel lets no signal end it (a user-space file
//   system's request once its server read it; a network mount's where the mount's waits are
//   not killable), so the process, its work done and its status set, stays until the file
//   system answers, or its connection is aborted (/sys/fs/fuse/connections/N/abort) or its
//   server ends; its files (standard error, what the writer holds) stay open with it.
// A line cut or left out is counted, and the count is told in the next line that goes out, or
// at the end (TellUntoldConsoleLines). A fork child starts with no count and no line of its
// parent's.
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

// How long a line may wait for room in the queue, and an entry for the journal's socket.
constexpr std::chrono::milliseconds kStandardErrorWait{1000};
constexpr std::chrono::milliseconds kJournalWait{100};

// The most lines, and bytes of lines, the writer's queue holds (it takes one line of any
// length when it is empty).
constexpr std::size_t kConsoleQueueLines = 4096;
constexpr std::size_t kConsoleQueueBytes = 1024 * 1024;

// The journal's native socket.
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// Where the console's lines go, decided from JOURNAL_STREAM and standard error's file at the
// first line, again before the next line after every DecideConsole() (a standard error opened
// anew), and wherever number 2 holds another file than the one decided on.
void DecideConsole();

// One line on the console: the whole line as standard error shows it anywhere but on the
// journal, whose entry is the line's text from byte `textAt` on (without time and level).
// Put in the writer's queue, waiting for room as above, or left out and counted.
void WriteConsoleLine(int level, const std::string& line, std::size_t textAt);
// The same, never waiting: false, and nothing done, when another thread puts a line in the
// queue now. Otherwise the line is queued, or it was left out (the queue was full) and counted.
bool TryWriteConsoleLine(int level, const std::string& line, std::size_t textAt);

// Waits until the writer has written every line queued, a stall is under way, or `most` has
// passed: whether every line was written.
bool AwaitConsole(std::chrono::milliseconds most = kStandardErrorWait);

// The lines in the writer's queue now, the one it writes left out.
std::size_t QueuedConsoleLines();

// The lines cut or left out since the count was last told.
unsigned long long UntoldConsoleLines();
// Tells that count once more, where there is one, after the lines queued, waiting for both
// until the deadline at the most (none while a stall is under way): for the agent's end, after
// which no line may come that would tell it.
void TellUntoldConsoleLines(std::chrono::steady_clock::time_point deadline);
// The lines that did not reach the console and that no line told: those cut or left out, and
// those still queued or in the writer's hand.
unsigned long long UnwrittenConsoleLines();

// What sends an entry to the journal's native socket (level, text, whether it may wait for
// room; whether the journal took it), called on the writer. A test may put another in its place
// (null: the journal's own again), for the lines queued after it.
using JournalSender = std::function<bool(int level, const std::string& text, bool mayWait)>;
void SetJournalSender(JournalSender sender);

// The datagram of the journal's native protocol for an entry: MESSAGE in the protocol's
// binary form (so that any byte may be in it), PRIORITY and SYSLOG_IDENTIFIER.
std::string JournalEntryBytes(int level, const std::string& text, const std::string& identifier);

}  // namespace detail
}  // namespace fleetlink
}  // namespace hg
