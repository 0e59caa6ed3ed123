// The agent's one log: the root logger of the logging framework with a console channel and a
// rotating log file, one line pattern, and a level chosen by the settings.
//
// Components write a line by choosing the level on the stream, writing the text (tag first,
// such as "<Proxy> ") and ending it with std::endl (a "\n" alone ends no line: it is part of the
// line's text, and written escaped):
//     GetLogStream().warning() << "<Proxy> " << text << std::endl;
#pragma once

#include <Poco/LogStream.h>

#include <chrono>
#include <functional>
#include <string>

namespace hg {
namespace fleetlink {

// Builds the channels (console when asked, the log file when a path is given; each behind a
// background queue when async), replacing any earlier ones, and sets the level "information".
// The console is the standard error, each line written whole under the lock of every console
// line (app/Console.h, fleetlink/ConsoleLines.h), never waiting on it without bound (a line it
// does not take in time is cut or left out, and counted). Where standard error is the journal's
// stream (JOURNAL_STREAM names its device and inode, as systemd sets it), each line is one entry
// of the journal through its native protocol: the text, without time and level (the journal
// keeps its own time), at the journal's priority (3 for error and graver, 4 warning, 5 notice,
// 6 information, 7 debug and trace), whatever its length; where the native socket does not take
// it, "<N>" and the text on the stream in pieces that fit journald's least LineMax.
// The file rotates at 10 MiB and keeps five numbered archives; it is kept readable and
// writable by its owner only. While the file cannot be written it neither rotates nor loses
// archives; the console (or the standard error stream) tells once when writing fails (an error)
// and once when it works again (a notice). A rotation that fails is tried again a minute later
// (or as soon as the file is written again after a failure), and is told about in the same way.
void SetupLogger(const std::string& logFilePath, bool async, bool console);

// The log of a look at the configuration that changes nothing (fleetlinkd --check): no file,
// no console; each line of notice, warning or error level goes to the descriptor as the log's
// sink writes every line (api::LogLineText), its level before its text ("[Warning]\t
// <DetailConfig> ..."), whatever level the settings give the log. The level of the root logger is
// "information" (config::LookOnly keeps the settings from changing it).
void SetupCheckLogger(int fd);
// What the check's lines told so far: lines of error level (or graver), and warnings of the
// settings' reader (a setting not taken as written: "<DetailConfig> ...").
struct CheckedLines {
    unsigned errors;
    unsigned settingWarnings;
};
CheckedLines CheckedLineCounts();
// A line of the check's own (the settings' table, its verdict) on the descriptor, escaped as
// the log's lines are; whether the descriptor took it whole.
bool WriteCheckLine(int fd, const std::string& text);

// The calling thread's stream on the root logger; each thread has its own, so lines of
// different threads never mix. A line is what is written up to std::endl: a line feed or
// carriage return written before that belongs to the line's text. Every line, whatever its
// call site, is written as one line of UTF-8 text (api::LogLineText): control characters (a line
// feed as \n, ESC as \x1B, NEL as \u0085, U+2028 as \u2028), the bidirectional controls
// (U+202E as \u202E), the backslash (as \\) and bytes that are part of no UTF-8 character (as
// \xNN) escaped, valid text as it is. A channel that throws loses its line only:
// the stream, also one a caller keeps across lines, writes the next ones.
Poco::LogStream& GetLogStream();

// The root logger's level by its framework name (none, fatal, critical, error, warning,
// notice, information, debug, trace). An unknown name raises Poco::InvalidArgumentException
// and leaves the level as it was.
void SetLogLevel(const std::string& level);

// Detaches the channels: lines are dropped until SetupLogger runs again. The console's channel
// comes off first; its queued lines are waited for, and a count of console lines cut or left out
// that no line told yet is told on the console, within one second for both together. The lines
// that did not reach the console and that no console line told, those still queued included,
// are then counted in the log file (a warning there alone).
void ReleaseLogger();

// Whether lines reach a channel now (SetupLogger ran and ReleaseLogger did not follow).
bool IsLoggerSetUp();

// "[Thread_ID: <id of the calling thread>] " + text, without CR and LF when asked (kept, they
// are written escaped in the text's one line).
std::string FormatLog(const std::string& text, bool removeLineBreaks);

namespace detail {
// The clock that times the retries of a failed rotation.
using LogClock = std::function<std::chrono::steady_clock::time_point()>;
// SetupLogger with the rotation size given in the framework's form ("10 M", "64 K", ...), and
// a clock of the caller's (null: the steady clock).
void SetupLogger(const std::string& logFilePath, bool async, bool console,
                 const std::string& rotation, LogClock clock = nullptr);
}  // namespace detail

}  // namespace fleetlink
}  // namespace hg
