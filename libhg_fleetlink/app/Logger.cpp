#include "app/Logger.h"

#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "app/Console.h"
#include "config/FileAccess.h"
#include "config/PathTrust.h"

#include <Poco/AsyncChannel.h>
#include <Poco/Exception.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace hg {
namespace fleetlink {

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%i%Z\t[%p]\t%t";
// The fields that kPattern puts before the text, each ended by a tab: the time and the level.
constexpr int kFieldsBeforeText = 2;

constexpr int kArchivesKept = 5;

// Where the text of a line as the pattern formatted it begins, after the time and level before
// it: the journal keeps its own time of every entry, and the level is the entry's priority.
std::size_t TextOfLine(const std::string& line) {
    std::size_t text = 0;
    for (int field = 0; field < kFieldsBeforeText && text != std::string::npos; ++field) {
        text = line.find('\t', text);
        if (text != std::string::npos)
            ++text;
    }
    return text == std::string::npos ? 0 : text;
}

// A formatted line on the console (app/Console.h), by the path and lock of every console line:
// to the journal, where it is the agent's stream, as the line's text at its level; elsewhere
// on standard error as formatted.
void ToConsole(const Poco::Message& msg, const std::string& line) {
    detail::WriteConsoleLine(detail::JournalLevel(msg.getPriority()), line, TextOfLine(line));
}

// The console channel: each line, as formatted, through ToConsole.
class AgentConsoleChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override { ToConsole(msg, msg.getText()); }
};

// The log file with its numbered archives: ".0" the newest, five kept.
//
// The file is created readable and writable by its owner only (it tells about the PC and its
// monitors), and a file an earlier release left more open is narrowed when it is opened;
// archives are the live file renamed, so they keep that mode.
//
// Only a log the agent keeps to itself is written: the path to its folder is one that nobody
// but root and the agent's user could change (a folder of the agent's own that others may
// write is closed to them first), and what stands at the file's name is a regular file of the
// agent's user with one link, or nothing (then the file is made). It is opened in that folder
// without following a link and without blocking (a named pipe there neither stalls the agent
// nor gets its lines) and judged on its descriptor. Anything else is not used for the rest of
// the run: one line on the console (or the standard error) says why and how to mend it.
//
// A file system that is full or failing must not cost the history: while lines cannot be
// written, the file is neither turned over nor are archives removed, so no archive is pushed
// out by files that stayed empty. A line is written whole or not at all. The failure is
// reported once on the console channel (or straight on the standard error stream when there
// is none), and once more when lines reach the file again; lines in between are dropped.
// While the file system has no free block left, no write is even tried: a line that happens
// to fit into the last block of the file would otherwise count as a recovery.
//
// A turning over that fails (a rename refused) is reported once, and the file grows on until
// the next try: a minute later, or at once when lines reach the file again after a failure to
// write it. Trying with every line would hammer a failing disk. A try that was cut short
// leaves a free number among the archives; the next one fills that gap instead of moving every
// archive up again, so no archive is lost to the retries. Once it works, that is reported.
class AgentLogFileChannel : public Poco::Channel {
public:
    AgentLogFileChannel(const std::string& path, uint64_t rotationSize, Poco::Channel::Ptr console,
                        Poco::AutoPtr<Poco::Formatter> formatter, detail::LogClock clock)
        : path_(path),
          rotationSize_(rotationSize),
          console_(console),
          formatter_(formatter),
          clock_(clock ? std::move(clock) : detail::LogClock(&std::chrono::steady_clock::now)) {}

    void open() override {
        Poco::FastMutex::ScopedLock lock(mutex_);
        std::string reason;
        if (fd_ < 0 && !refused_)
            openFile(Poco::Message(), reason);
    }

    void close() override {
        Poco::FastMutex::ScopedLock lock(mutex_);
        closeFile();
    }

    void log(const Poco::Message& msg) override {
        const std::string line = msg.getText() + "\n";
        Poco::FastMutex::ScopedLock lock(mutex_);
        if (refused_ || (failing_ && !hasFreeSpace()))
            return;
        std::string reason;
        if (fd_ < 0 && !openFile(msg, reason)) {
            if (!refused_)
                reportFailure(msg, reason);
            return;
        }
        if (!failing_ && size_ >= rotationSize_ && (!rotationPaused_ || clock_() >= retryAt_)) {
            if (!rotate(msg, reason)) {
                reportFailure(msg, reason);
                return;
            }
        }
        if (!writeLine(line, reason)) {
            reportFailure(msg, reason);
            return;
        }
        if (failing_) {
            failing_ = false;
            report(msg, "<Log> The log file " + path_ + " is written again.",
                   Poco::Message::PRIO_NOTICE);
            // What kept the file from being written may have kept it from turning over.
            retryAt_ = clock_();
        }
    }

protected:
    ~AgentLogFileChannel() override { closeFile(); }

private:
    std::string archive(int n) const { return path_ + "." + std::to_string(n); }

    // Opens the live file (made when missing); false with the system's reason when that fails
    // for now, or with refused_ set (and said) when the file or its folder is not the agent's.
    bool openFile(const Poco::Message& msg, std::string& reason) {
        const std::string folder = config::FolderOf(path_);
        const std::string name = config::NameOf(path_);
        const config::PathDoubt doubt =
            config::JudgeKeptFolder(folder, [&](const std::string& line) {
                notes_.push_back(report(msg, "<Log> " + line, Poco::Message::PRIO_INFORMATION));
            });
        if (doubt) {
            refuse(msg, doubt);
            return false;
        }
        // Nobody else can change what the folder's path leads to.
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        const int fd = ::openat(
            folderFd, name.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        int error = errno;
        struct stat st;
        // A link (ELOOP), a pipe without a reader or a socket (ENXIO) or a folder (EISDIR) is
        // looked at where it stands, without opening it.
        bool judged = false;
        if (fd >= 0) {
            judged = ::fstat(fd, &st) == 0;
            error = errno;
        } else if (error == ELOOP || error == ENXIO || error == EISDIR) {
            judged = ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        ::close(folderFd);
        if (judged && !IsAgentsFile(st)) {
            ::close(fd);
            refuse(msg, st);
            return false;
        }
        if (!judged || fd < 0) {
            ::close(fd);
            reason = std::strerror(error);
            return false;
        }
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, st.st_mode & 0700);
        fd_ = fd;
        size_ = static_cast<uint64_t>(st.st_size);
        // What was said on the way, in the file too.
        for (const std::string& note : notes_) {
            std::string ignored;
            writeLine(note + "\n", ignored);
        }
        notes_.clear();
        return true;
    }

    static bool IsAgentsFile(const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    }

    // What stands at the file's name, for the line that refuses it.
    static std::string Kind(const struct stat& st) {
        if (S_ISLNK(st.st_mode))
            return "a symbolic link";
        if (S_ISFIFO(st.st_mode))
            return "a named pipe";
        if (S_ISSOCK(st.st_mode))
            return "a socket";
        if (S_ISDIR(st.st_mode))
            return "a folder";
        if (!S_ISREG(st.st_mode))
            return "a device";
        if (st.st_nlink > 1)
            return "a file with " + std::to_string(st.st_nlink) + " links";
        return "a file";
    }

    std::string refusedLine() const {
        return "<Log> The log file " + path_ +
               " is not used, the agent's lines go to its standard error only: ";
    }

    // The path to the folder is not safe: said in full unless another of the agent's files
    // named the same fault already.
    void refuse(const Poco::Message& msg, const config::PathDoubt& doubt) {
        refused_ = true;
        if (config::TellOnce(doubt)) {
            report(msg, refusedLine() + doubt.text(), Poco::Message::PRIO_ERROR);
        } else {
            report(msg,
                   refusedLine() + doubt.component + " " + doubt.why + " (see the error above).",
                   Poco::Message::PRIO_WARNING);
        }
    }

    // What stands at the file's name is not the agent's own file.
    void refuse(const Poco::Message& msg, const struct stat& st) {
        refused_ = true;
        report(msg,
               refusedLine() + "it is " + Kind(st) + " of user " + std::to_string(st.st_uid) +
                   " (mode " + config::OctalMode(st.st_mode) +
                   "), not a file of the agent's own; to mend: check what it is, then: sudo "
                   "rm " +
                   (S_ISDIR(st.st_mode) ? "-r " : "") + config::ShellQuoted(path_),
               Poco::Message::PRIO_ERROR);
    }

    void closeFile() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Whether the file's file system has a block left for this process (root may use the
    // reserved ones). An unknown answer counts as room: the write then tells.
    bool hasFreeSpace() const {
        if (fd_ < 0)
            return true;
        struct statvfs fs;
        if (::fstatvfs(fd_, &fs) != 0)
            return true;
        return (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) > 0;
    }

    // Appends the line; a line cut short by the file system is taken back, so the file holds
    // whole lines only.
    bool writeLine(const std::string& line, std::string& reason) {
        size_t written = 0;
        while (written < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
            if (n > 0) {
                written += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            reason = n < 0 ? std::strerror(errno) : "nothing was written";
            if (written > 0) {
                const off_t end = ::lseek(fd_, 0, SEEK_CUR);
                if (end >= static_cast<off_t>(written) &&
                    ::ftruncate(fd_, end - static_cast<off_t>(written)) != 0) {
                    // What is left of the line stays; nothing better can be done.
                }
            }
            return false;
        }
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        size_ = end >= 0 ? static_cast<uint64_t>(end) : size_ + written;
        return true;
    }

    bool exists(const std::string& path) const {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
    }

    // The live file becomes ".0" and the archives below the first free number move one up;
    // with every number taken, the oldest is replaced (and any left beyond the kept ones go).
    // Then the live file is opened anew: false, with the open's reason, when that fails.
    bool rotate(const Poco::Message& msg, std::string& reason) {
        closeFile();
        for (int n = kArchivesKept; ::unlink(archive(n).c_str()) == 0; ++n) {
        }
        int top = 0;
        while (top < kArchivesKept - 1 && exists(archive(top)))
            ++top;
        bool turned = true;
        for (int n = top; n >= 0; --n) {
            const std::string from = n == 0 ? path_ : archive(n - 1);
            if (::rename(from.c_str(), archive(n).c_str()) != 0 && errno != ENOENT) {
                turned = false;
                rotationPaused_ = true;
                retryAt_ = clock_() + kRotationRetry;
                if (!rotationFailing_) {
                    rotationFailing_ = true;
                    report(msg, "<Log> The log file " + path_ + " cannot be turned over (" +
                                    std::strerror(errno) +
                                    "); it grows on and is turned over when that works again.");
                }
                break;
            }
        }
        if (turned) {
            rotationPaused_ = false;
            if (rotationFailing_) {
                rotationFailing_ = false;
                report(msg, "<Log> The log file " + path_ + " is turned over again.",
                       Poco::Message::PRIO_NOTICE);
            }
        }
        return openFile(msg, reason);
    }

    void reportFailure(const Poco::Message& msg, const std::string& reason) {
        if (failing_)
            return;
        failing_ = true;
        report(msg, "<Log> The log file " + path_ + " cannot be written (" + reason +
                        "); it is tried again with the next line.");
    }

    // Says the text on the console (or the standard error) at the priority; the line as
    // formatted, by the rule of every line (a path may hold any bytes, a line feed among them).
    std::string report(const Poco::Message& msg, const std::string& text,
                       Poco::Message::Priority priority = Poco::Message::PRIO_ERROR) {
        std::string formatted;
        try {
            Poco::Message note(msg.getSource(), text, priority);
            formatter_->format(note, formatted);
            if (console_) {
                note.setText(formatted);
                console_->log(note);
            } else {
                ToConsole(note, formatted);
            }
        } catch (...) {
            // Nothing is left to report a failing report on.
        }
        return formatted;
    }

    static constexpr std::chrono::minutes kRotationRetry{1};

    const std::string path_;
    const uint64_t rotationSize_;
    Poco::Channel::Ptr console_;
    Poco::AutoPtr<Poco::Formatter> formatter_;
    const detail::LogClock clock_;
    Poco::FastMutex mutex_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failing_ = false;
    bool rotationPaused_ = false;     // a turning over failed: the file grows on until retryAt_
    bool rotationFailing_ = false;    // that failure was reported
    bool refused_ = false;            // the file or its folder is not the agent's: not used
    std::vector<std::string> notes_;  // said before the file was open, for the file
    std::chrono::steady_clock::time_point retryAt_;
};

// A size in the logging framework's form: a number of bytes, or of KiB or MiB with "K" or
// "M" after it ("10 M", "64 K").
uint64_t RotationSize(const std::string& text) {
    std::istringstream in(text);
    uint64_t number = 0;
    std::string unit, rest;
    if (!(in >> number) || number == 0)
        throw Poco::InvalidArgumentException("rotation", text);
    in >> unit >> rest;
    if (!rest.empty() || (!unit.empty() && unit != "K" && unit != "M"))
        throw Poco::InvalidArgumentException("rotation", text);
    return number * (unit == "K" ? 1024u : unit == "M" ? 1024u * 1024u : 1u);
}

// The buffer of a thread's log stream, in place of the framework's own. That one hands a byte
// 0xFF back as its char widened with its sign, which is the stream's end-of-file: the stream
// takes it for a failed write and, failed, drops every later line of its thread without a
// word; and it ends a line at every line feed or carriage return, so that one in a text written
// into a line (a monitor's name, a reply's words) would start a line of its own. This one takes
// every byte, and sends the text as one message where the line is ended (std::endl: a line feed,
// then a flush); an empty line is none. A line break before that is part of the line's text,
// which the log's sink escapes. The message goes at the level and to the logger that the
// stream's level calls (warning(), error(), ...) set on the framework's buffer. A channel that
// throws loses its line, never the stream: a caller that keeps the stream across lines writes
// its later lines.
class LineBuffer : public std::streambuf {
public:
    explicit LineBuffer(Poco::LogStreamBuf& levels) : levels_(levels) {}

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            line_ += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        line_.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        if (line_.empty() || line_.back() != '\n')
            return 0;  // a flush within a line
        line_.pop_back();
        if (line_.empty())
            return 0;
        // Taken out before it is sent, so that a channel that throws leaves no half line behind.
        Poco::Message message(levels_.logger().name(), std::move(line_), levels_.getPriority());
        line_.clear();
        try {
            levels_.logger().log(message);
        } catch (...) {
            // Nothing is left to report a failing log on.
        }
        return 0;
    }

private:
    Poco::LogStreamBuf& levels_;
    std::string line_;
};

// A thread's log stream with its buffer: the framework's stream, whose level calls set the
// level on the framework's buffer, writing through a LineBuffer.
struct ThreadLog {
    ThreadLog()
        : stream(Poco::Logger::root(), Poco::Message::PRIO_INFORMATION), buffer(*stream.rdbuf()) {
        static_cast<std::ostream&>(stream).rdbuf(&buffer);
    }
    ~ThreadLog() { static_cast<std::ostream&>(stream).rdbuf(stream.rdbuf()); }
    ThreadLog(const ThreadLog&) = delete;
    ThreadLog& operator=(const ThreadLog&) = delete;

    Poco::LogStream stream;
    LineBuffer buffer;
};

// The line's pattern, applied to the line's text as the log writes every line, whatever its
// call site: control characters and stray bytes escaped (api::LogLineText). Every channel's line
// is formatted here, the logger's own reports among them.
class LineFormatter : public Poco::PatternFormatter {
public:
    explicit LineFormatter(const char* pattern = kPattern) : Poco::PatternFormatter(pattern) {}

    void format(const Poco::Message& msg, std::string& text) override {
        Poco::Message line(msg);
        line.setText(api::LogLineText(msg.getText()));
        Poco::PatternFormatter::format(line, text);
    }
};

Poco::Channel::Ptr Queued(Poco::Channel::Ptr channel, bool async) {
    if (!async)
        return channel;
    Poco::AutoPtr<Poco::AsyncChannel> queue(new Poco::AsyncChannel(channel));
    queue->setProperty("priority", "normal");
    return queue;
}

// Writes the text whole (as far as the descriptor takes it); whether it took all of it.
bool WriteWhole(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The lines of a look at the configuration: each notice, warning and error, as formatted, on
// the descriptor; counted before (CheckCounter).
class CheckChannel : public Poco::Channel {
public:
    explicit CheckChannel(int fd) : fd_(fd) {}

    void log(const Poco::Message& msg) override {
        if (msg.getPriority() > Poco::Message::PRIO_NOTICE)
            return;
        Poco::FastMutex::ScopedLock lock(mutex_);
        WriteWhole(fd_, msg.getText() + "\n");
    }

private:
    int fd_;
    Poco::FastMutex mutex_;
};

// The log's channels as SetupLogger joined them, for ReleaseLogger to take the console's off
// first. Never destroyed: a log that was never released keeps its channels to the process's end.
struct LogChannels {
    std::mutex lock;
    Poco::AutoPtr<Poco::SplitterChannel> splitter;
    Poco::Channel::Ptr console;
};
LogChannels& Channels() {
    static LogChannels& channels = *new LogChannels;
    return channels;
}

std::atomic<unsigned> gCheckedErrors{0};
std::atomic<unsigned> gCheckedSettingWarnings{0};

// Counts what the check's lines tell before they are formatted: the tag is the text's start.
class CheckCounter : public Poco::Channel {
public:
    explicit CheckCounter(Poco::Channel::Ptr next) : next_(std::move(next)) {}

    void log(const Poco::Message& msg) override {
        if (msg.getPriority() <= Poco::Message::PRIO_ERROR)
            ++gCheckedErrors;
        else if (msg.getPriority() == Poco::Message::PRIO_WARNING &&
                 msg.getText().rfind("<DetailConfig> ", 0) == 0)
            ++gCheckedSettingWarnings;
        next_->log(msg);
    }

private:
    Poco::Channel::Ptr next_;
};

}  // namespace

void SetupCheckLogger(int fd) {
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new LineFormatter("[%p]\t%t"));
    Poco::Channel::Ptr formatting(new Poco::FormattingChannel(formatter, new CheckChannel(fd)));
    Poco::Logger& root = Poco::Logger::root();
    root.setChannel(new CheckCounter(formatting));
    root.setLevel(Poco::Message::PRIO_INFORMATION);
}

bool WriteCheckLine(int fd, const std::string& text) {
    return WriteWhole(fd, api::LogLineText(text) + "\n");
}

CheckedLines CheckedLineCounts() {
    return {gCheckedErrors.load(), gCheckedSettingWarnings.load()};
}

namespace detail {

void SetupLogger(const std::string& logFilePath, bool async, bool console,
                 const std::string& rotation, LogClock clock) {
    Poco::AutoPtr<Poco::SplitterChannel> splitter(new Poco::SplitterChannel);
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new LineFormatter);
    formatter->setProperty("times", "local");
    Poco::Channel::Ptr consoleChannel;
    if (console) {
        // Where the console's lines go is decided now, when the agent sets its log up.
        detail::DecideConsole();
        consoleChannel = Queued(new AgentConsoleChannel, async);
        splitter->addChannel(consoleChannel);
    }
    if (!logFilePath.empty()) {
        Poco::AutoPtr<AgentLogFileChannel> file(new AgentLogFileChannel(
            logFilePath, RotationSize(rotation), consoleChannel, formatter, std::move(clock)));
        splitter->addChannel(Queued(file, async));
    }
    {
        std::lock_guard<std::mutex> guard(Channels().lock);
        Channels().splitter = splitter;
        Channels().console = consoleChannel;
    }
    Poco::Logger& root = Poco::Logger::root();
    root.setChannel(new Poco::FormattingChannel(formatter, splitter));
    root.setLevel(Poco::Message::PRIO_INFORMATION);
}

}  // namespace detail

void SetupLogger(const std::string& logFilePath, bool async, bool console) {
    detail::SetupLogger(logFilePath, async, console, "10 M");
}

Poco::LogStream& GetLogStream() {
    thread_local ThreadLog log;
    // A stream that a write of a caller's own left failed (a null text, say) is cleared: its
    // next lines are written.
    if (!log.stream.good())
        log.stream.clear();
    return log.stream;
}

void SetLogLevel(const std::string& level) {
    Poco::Logger::root().setLevel(level);
}

void ReleaseLogger() {
    // The console's waits at the log's end are one budget together: a standard error that does
    // not take lines holds the end no longer than that.
    const auto deadline = std::chrono::steady_clock::now() + detail::kStandardErrorWait;
    // The console's channel comes off first: what the log says from here on is for its file.
    // Lines that it still queues of its own (the asynchronous form) are handed to the console.
    Poco::AutoPtr<Poco::SplitterChannel> splitter;
    Poco::Channel::Ptr console;
    {
        std::lock_guard<std::mutex> guard(Channels().lock);
        std::swap(splitter, Channels().splitter);
        std::swap(console, Channels().console);
    }
    if (splitter && console) {
        splitter->removeChannel(console);
        console->close();
    }
    // The lines queued go out as far as the budget lets them, then the count of the lines lost
    // where no later line told it: the log's end is the last chance.
    detail::TellUntoldConsoleLines(deadline);
    // Every console line that reached neither standard error nor the journal and that no console
    // line told, those still queued included, is told in the log file too, while it is there:
    // it may be the one place that keeps the count.
    if (const unsigned long long unwritten = detail::UnwrittenConsoleLines())
        GetLogStream().warning() << "<Log> " << unwritten
                                 << (unwritten == 1 ? " console line was" : " console lines were")
                                 << " cut or left out: the console took no lines." << std::endl;
    Poco::Logger::root().setChannel(nullptr);
}

bool IsLoggerSetUp() {
    return !Poco::Logger::root().getChannel().isNull();
}

std::string FormatLog(const std::string& text, bool removeLineBreaks) {
    // Lines joined after their secrets are hidden: one that spans a line break would not match
    // once joined.
    std::string body = removeLineBreaks ? api::MaskSecrets(text) : text;
    if (removeLineBreaks) {
        body.erase(
            std::remove_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }),
            body.end());
    }
    return "[Thread_ID: " + std::to_string(pthread_self()) + "] " + body;
}

}  // namespace fleetlink
}  // namespace hg
