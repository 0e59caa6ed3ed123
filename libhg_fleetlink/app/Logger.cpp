#include "app/Logger.h"

#include <Poco/AsyncChannel.h>
#include <Poco/ConsoleChannel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Mutex.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

namespace hg {
namespace fleetlink {

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%i%Z\t[%p]\t%t";

constexpr int kArchivesKept = 5;

// The log file channel. Each file it starts (the first one, and the fresh one after each
// rotation) is narrowed to owner-only access: the log tells about the PC and its monitors
// and is no one else's to read or rewrite. It also keeps the archives itself, by number: the
// framework's own purge goes by modification time, which cannot tell apart archives made
// within one tick of the clock and may then delete the newest one.
//
// A file that cannot be opened or written must not silence the log: the framework's error
// would reach the stream of the thread that wrote the line, which then drops every later
// line, console included. The failure is reported once, on the console channel (or straight
// on the standard error stream when there is none), and the file is tried again with the
// next line.
class AgentLogFileChannel : public Poco::FileChannel {
public:
    AgentLogFileChannel(const std::string& path, Poco::Channel::Ptr console,
                        Poco::AutoPtr<Poco::Formatter> formatter)
        : Poco::FileChannel(path), console_(console), formatter_(formatter) {}

    void log(const Poco::Message& msg) override {
        try {
            Poco::FileChannel::log(msg);
        } catch (const Poco::Exception& e) {
            reportFailure(msg, e.displayText());
            return;
        } catch (const std::exception& e) {
            reportFailure(msg, e.what());
            return;
        }
        Poco::FastMutex::ScopedLock lock(mutex_);
        failing_ = false;
        struct stat st;
        if (::stat(path().c_str(), &st) != 0 || (st.st_ino == inode_ && st.st_dev == device_))
            return;
        inode_ = st.st_ino;
        device_ = st.st_dev;
        if ((st.st_mode & 077) != 0)
            ::chmod(path().c_str(), st.st_mode & 0700);
        // Archives are numbered from ".0", the newest; those past the kept ones go.
        for (int n = kArchivesKept; ::unlink((path() + "." + std::to_string(n)).c_str()) == 0;
             ++n) {
        }
    }

protected:
    ~AgentLogFileChannel() override = default;

private:
    void reportFailure(const Poco::Message& msg, const std::string& reason) {
        {
            Poco::FastMutex::ScopedLock lock(mutex_);
            if (failing_)
                return;
            failing_ = true;
        }
        try {
            Poco::Message report(msg.getSource(),
                                 "<Log> The log file " + path() + " cannot be written (" + reason +
                                     "); it is tried again with the next line.",
                                 Poco::Message::PRIO_ERROR);
            std::string text;
            formatter_->format(report, text);
            if (console_) {
                report.setText(text);
                console_->log(report);
            } else {
                std::cerr << text << std::endl;
            }
        } catch (...) {
            // Nothing is left to report a failing report on.
        }
    }

    Poco::Channel::Ptr console_;
    Poco::AutoPtr<Poco::Formatter> formatter_;
    bool failing_ = false;
    Poco::FastMutex mutex_;
    ino_t inode_ = 0;
    dev_t device_ = 0;
};

Poco::Channel::Ptr Queued(Poco::Channel::Ptr channel, bool async) {
    if (!async)
        return channel;
    Poco::AutoPtr<Poco::AsyncChannel> queue(new Poco::AsyncChannel(channel));
    queue->setProperty("priority", "normal");
    return queue;
}

}  // namespace

namespace detail {

void SetupLogger(const std::string& logFilePath, bool async, bool console,
                 const std::string& rotation) {
    Poco::AutoPtr<Poco::SplitterChannel> splitter(new Poco::SplitterChannel);
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(kPattern));
    formatter->setProperty("times", "local");
    Poco::Channel::Ptr consoleChannel;
    if (console) {
        consoleChannel = Queued(new Poco::ConsoleChannel, async);
        splitter->addChannel(consoleChannel);
    }
    if (!logFilePath.empty()) {
        Poco::AutoPtr<AgentLogFileChannel> file(
            new AgentLogFileChannel(logFilePath, consoleChannel, formatter));
        file->setProperty("rotation", rotation);
        file->setProperty("archive", "number");
        file->setProperty("times", "local");
        file->setProperty("compress", "false");
        splitter->addChannel(Queued(file, async));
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
    thread_local Poco::LogStream stream(Poco::Logger::root(), Poco::Message::PRIO_INFORMATION);
    return stream;
}

void SetLogLevel(const std::string& level) {
    Poco::Logger::root().setLevel(level);
}

void ReleaseLogger() {
    Poco::Logger::root().setChannel(nullptr);
}

bool IsLoggerSetUp() {
    return !Poco::Logger::root().getChannel().isNull();
}

std::string FormatLog(const std::string& text, bool removeLineBreaks) {
    std::string body = text;
    if (removeLineBreaks) {
        body.erase(
            std::remove_if(body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }),
            body.end());
    }
    return "[Thread_ID: " + std::to_string(pthread_self()) + "] " + body;
}

}  // namespace fleetlink
}  // namespace hg
