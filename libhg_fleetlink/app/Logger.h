// The agent's one log: the root logger of the logging framework with a console channel and a
// rotating log file, one line pattern, and a level chosen by the settings.
//
// Components write a line by choosing the level on the stream, writing the text (tag first,
// such as "<Proxy> ") and ending it with a line end:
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
// The console is the standard error; where that is the journal's stream (JOURNAL_STREAM names
// its device and inode, as systemd sets it), each line there is the journal's priority prefix
// ("<3>" for error and graver, "<4>" warning, "<5>" notice, "<6>" information, "<7>" debug and
// trace) and the text, without time and level: the journal keeps those itself.
// The file rotates at 10 MiB and keeps five numbered archives; it is kept readable and
// writable by its owner only. While the file cannot be written it neither rotates nor loses
// archives; the console (or the standard error stream) tells once when writing fails and once
// when it works again. A rotation that fails is tried again a minute later (or as soon as the
// file is written again after a failure), and is told about in the same way.
void SetupLogger(const std::string& logFilePath, bool async, bool console);

// The calling thread's stream on the root logger; each thread has its own, so lines of
// different threads never mix. Every line is written whatever bytes it holds, as UTF-8 text: a
// byte that is part of no UTF-8 character as \xNN (valid UTF-8 as it is). A stream that a
// failing channel left failed is cleared before it is handed out again, so no thread's log
// falls silent.
Poco::LogStream& GetLogStream();

// The root logger's level by its framework name (none, fatal, critical, error, warning,
// notice, information, debug, trace). An unknown name raises Poco::InvalidArgumentException
// and leaves the level as it was.
void SetLogLevel(const std::string& level);

// Detaches the channels: lines are dropped until SetupLogger runs again.
void ReleaseLogger();

// Whether lines reach a channel now (SetupLogger ran and ReleaseLogger did not follow).
bool IsLoggerSetUp();

// "[Thread_ID: <id of the calling thread>] " + text, without CR and LF when asked, so that a
// multi-line text stays one log line.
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
