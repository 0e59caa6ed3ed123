#include "app/Console.h"

#include <fleetlink/ConsoleLines.h>

#include <systemd/sd-journal.h>

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace hg {
namespace fleetlink {
namespace detail {
namespace {

enum Where { Undecided, Plain, Journal };

// Held while a line goes out, whoever writes it.
std::mutex gLine;
std::atomic<int> gWhere{Undecided};

Where Decided() {
    int where = gWhere.load();
    if (where == Undecided) {
        const int decided = StandardErrorIsTheJournal() ? Journal : Plain;
        // A DecideConsole() meanwhile has read the same variable.
        gWhere.compare_exchange_strong(where, decided);
        where = gWhere.load();
    }
    return static_cast<Where>(where);
}

// The whole line on standard error: write() again for what a signal or a full pipe left, so
// that a line is cut only where standard error itself fails.
void WriteAll(const std::string& line) {
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;  // nowhere to write it
    }
}

// Whether standard error takes a line now without waiting.
bool TakesALineNow() {
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

// The journal's native socket. sd_journal_sendv takes an entry for sent, without a word, where
// nothing is there (ENOENT); whether a socket is there is looked at first, so that a line then
// goes to the stream instead of nowhere.
constexpr char kNativeSocket[] = "/run/systemd/journal/socket";

// The entry through the journal's native socket: whether the journal took it. The entry's
// identifier is the program's name, as systemd names a service's stream after it.
bool SendToJournal(int level, const std::string& text) {
    struct stat st;
    if (::stat(kNativeSocket, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    static const std::string identifier =
        std::string("SYSLOG_IDENTIFIER=") + program_invocation_short_name;
    const std::string message = "MESSAGE=" + text;
    const std::string priority = "PRIORITY=" + std::to_string(level);
    const auto field = [](const std::string& text) {
        return iovec{const_cast<char*>(text.data()), text.size()};
    };
    const iovec fields[] = {field(message), field(priority), field(identifier)};
    return ::sd_journal_sendv(fields, static_cast<int>(std::size(fields))) >= 0;
}

// Guarded by gLine.
JournalSender gSender;

// With the line's lock held: whether the line went out (or was tried and standard error
// failed it). One that may not wait is left out when standard error would not take it now.
bool WriteLine(Where where, int level, const std::string& text, const std::string& plain,
               bool mayWait) {
    if (where == Journal && (gSender ? gSender(level, text) : SendToJournal(level, text)))
        return true;
    if (!mayWait && !TakesALineNow())
        return false;
    WriteAll((where == Journal ? JournalStreamLine(level, text) : plain) + "\n");
    return true;
}

}  // namespace

int JournalLevel(Poco::Message::Priority priority) {
    switch (priority) {
        case Poco::Message::PRIO_FATAL:
        case Poco::Message::PRIO_CRITICAL:
        case Poco::Message::PRIO_ERROR:
            return 3;
        case Poco::Message::PRIO_WARNING:
            return 4;
        case Poco::Message::PRIO_NOTICE:
            return 5;
        case Poco::Message::PRIO_INFORMATION:
            return 6;
        default:
            return 7;
    }
}

bool StandardErrorIsTheJournal() {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (!named)
        return false;
    const char* const end = named + std::strlen(named);
    unsigned long long device = 0, inode = 0;
    const auto first = std::from_chars(named, end, device);
    if (first.ec != std::errc() || first.ptr == named || first.ptr == end || *first.ptr != ':')
        return false;
    const auto second = std::from_chars(first.ptr + 1, end, inode);
    if (second.ec != std::errc() || second.ptr == first.ptr + 1 || second.ptr != end)
        return false;
    struct stat st;
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

std::string JournalStreamLine(int level, const std::string& text) {
    std::string line = "<" + std::to_string(level) + ">";
    if (line.size() + text.size() <= kJournalStreamLine)
        return line + text;
    static constexpr char kCut[] = "...";
    std::size_t keep = kJournalStreamLine - line.size() - (sizeof kCut - 1);
    // Not within a character: its lead byte goes with the rest of it.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    return line + text.substr(0, keep) + kCut;
}

void SetJournalSender(JournalSender sender) {
    std::lock_guard<std::mutex> guard(gLine);
    gSender = std::move(sender);
}

void DecideConsole() {
    gWhere = StandardErrorIsTheJournal() ? Journal : Plain;
}

void WriteConsoleLine(int level, const std::string& text, const std::string& plain) {
    const Where where = Decided();
    std::lock_guard<std::mutex> guard(gLine);
    WriteLine(where, level, text, plain, true);
}

bool TryWriteConsoleLine(int level, const std::string& text, const std::string& plain) {
    const Where where = Decided();
    std::unique_lock<std::mutex> guard(gLine, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    return WriteLine(where, level, text, plain, false);
}

}  // namespace detail

void WriteConsoleLine(ConsoleLevel level, const char* text) {
    const std::string line = text ? text : "";
    detail::WriteConsoleLine(level, line, line);
}

bool TryWriteConsoleLine(ConsoleLevel level, const char* text) {
    const std::string line = text ? text : "";
    return detail::TryWriteConsoleLine(level, line, line);
}

}  // namespace fleetlink
}  // namespace hg
