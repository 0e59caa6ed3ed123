#include "app/Console.h"

#include <fleetlink/ConsoleLines.h>

#include "api/LogMask.h"

#include <hgsys/Utf8.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace hg {
namespace fleetlink {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

enum Where { Undecided, Plain, Journal };

// Held while a line goes out, whoever writes it; guards everything below it.
std::mutex gLine;
std::atomic<int> gWhere{Undecided};  // written under gLine

JournalSender gSender;
// The last wait for the journal's socket, or for standard error, ran out and nothing went that
// way since: no line waits there until it takes one again.
bool gJournalStalled = false;
bool gErrorStalled = false;
// What ends a line on standard error that was cut after part of it went out, still to be
// written before any other line.
std::string gPendingEnd;
// Lines cut or left out, not yet told; read without the lock by UntoldConsoleLines.
std::atomic<unsigned long long> gUntold{0};

// What standard error is, as the console writes to it: looked at when where the lines go is
// decided.
enum class Kind { Regular, Socket, Other };
Kind gErrorKind = Kind::Other;

Kind KindOfStandardError() {
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0)
        return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::Regular : S_ISSOCK(st.st_mode) ? Kind::Socket : Kind::Other;
}

// With the line's lock held.
Where Decided() {
    if (gWhere == Undecided) {
        gErrorKind = KindOfStandardError();
        gWhere = StandardErrorIsTheJournal() ? Journal : Plain;
    }
    return static_cast<Where>(gWhere.load());
}

Clock::time_point Deadline(bool mayWait, std::chrono::milliseconds wait) {
    return Clock::now() + (mayWait ? Clock::duration(wait) : Clock::duration::zero());
}

// Waits until the descriptor takes bytes (or tells an error, which the write then meets), at
// the latest until the deadline: whether it does. A signal's interruption waits on.
bool WaitForRoom(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        const int ms =
            left <= Clock::duration::zero()
                ? 0
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        pollfd ready{fd, POLLOUT, 0};
        const int n = ::poll(&ready, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// ---- The journal's native protocol ----

// The socket, connected to the journal's, so that a wait for room sees the journal's queue;
// -1 while there is none.
int gJournalFd = -1;

void CloseJournalSocket() {
    if (gJournalFd >= 0)
        ::close(gJournalFd);
    gJournalFd = -1;
}

bool OpenJournalSocket() {
    if (gJournalFd >= 0)
        return true;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        // Never at a standard descriptor's number, should one be closed: its lines would go
        // there.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        fd = moved;
    }
    if (fd < 0)
        return false;
    // Large entries go as one datagram as far as the system lets them; beyond, as a file.
    const int size = 8 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, kJournalSocket, sizeof kJournalSocket);
    // Only a datagram socket there takes the connection: nothing else at the path (a file, a
    // folder, another kind of socket) is taken for the journal's.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    gJournalFd = fd;
    return true;
}

// A large entry as the journal takes one that no datagram holds: a sealed memory file, its
// descriptor the datagram's only content.
bool SendAsFile(const std::string& entry, Clock::time_point deadline) {
    const int file = ::memfd_create("journal-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file < 0)
        return false;
    bool sent = false;
    std::size_t written = 0;
    while (written < entry.size()) {
        const ssize_t n = ::write(file, entry.data() + written, entry.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    if (written == entry.size() &&
        ::fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &file, sizeof(int));
        for (;;) {
            if (::sendmsg(gJournalFd, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                sent = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN || !WaitForRoom(gJournalFd, deadline))
                break;
        }
    }
    ::close(file);
    return sent;
}

// The entry through the journal's native socket: whether the journal took it. The entry's
// identifier is the program's name, as systemd names a service's stream after it.
bool SendToJournal(int level, const std::string& text, bool mayWait) {
    static const std::string identifier = program_invocation_short_name;
    const std::string entry = JournalEntryBytes(level, text, identifier);
    const Clock::time_point deadline = Deadline(mayWait, kJournalWait);
    // A journal started anew since the last entry has a new socket: one more connection then.
    for (int connection = 0; connection < 2; ++connection) {
        if (!OpenJournalSocket())
            return false;
        for (;;) {
            if (::send(gJournalFd, entry.data(), entry.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (!WaitForRoom(gJournalFd, deadline))
                    return false;
                continue;
            }
            if (errno == EMSGSIZE || errno == ENOBUFS)
                return SendAsFile(entry, deadline);
            break;
        }
        CloseJournalSocket();
    }
    return false;
}

// ---- Standard error ----

enum class Outcome { Whole, Cut, LeftOut };

// Writes what it can of the bytes on standard error by the deadline: how many went out. A
// regular file takes everything at once; anything else is written when it has room, a pipe's
// worth at a time, so that a write never blocks; a socket without waiting. A signal's
// interruption and "not now" (a descriptor left non-blocking) wait on; only an error ends it.
std::size_t WriteWithin(const char* data, std::size_t size, Clock::time_point deadline) {
    const bool regular = gErrorKind == Kind::Regular;
    const bool socket = gErrorKind == Kind::Socket;
    std::size_t written = 0;
    while (written < size) {
        if (!regular && !WaitForRoom(STDERR_FILENO, deadline))
            break;
        const std::size_t left = size - written;
        const ssize_t n =
            socket ? ::send(STDERR_FILENO, data + written, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                   : ::write(STDERR_FILENO, data + written,
                             regular ? left : std::min<std::size_t>(left, PIPE_BUF));
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && (errno == EINTR || (errno == EAGAIN && !regular)))
            continue;
        else
            break;
    }
    return written;
}

// The bytes of a line on standard error, each piece of it (its ends, the last the bytes' end;
// none for a line of one piece) ending in its line feed: each whole, in order, or the line cut
// after the last piece that went out (a piece cut short is ended with `cutEnd`) or left out. A
// line that went out in part ends with `cutEnd` before any other. Pieces go in groups that fit
// a pipe's atomic write.
Outcome PutOnStandardError(const std::string& bytes, const std::vector<std::size_t>& ends,
                           bool mayWait, const char* cutEnd) {
    const bool waits = mayWait && !gErrorStalled;
    const Clock::time_point deadline = Deadline(waits, kStandardErrorWait);
    const auto stalled = [&] {
        if (waits)
            gErrorStalled = true;
    };
    if (!gPendingEnd.empty()) {
        gPendingEnd.erase(0, WriteWithin(gPendingEnd.data(), gPendingEnd.size(), deadline));
        if (!gPendingEnd.empty()) {
            stalled();
            return Outcome::LeftOut;
        }
    }
    std::size_t start = 0, piece = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.size();
        if (!ends.empty()) {
            end = ends[piece++];
            while (piece < ends.size() && ends[piece] - start <= PIPE_BUF)
                end = ends[piece++];
        }
        const std::size_t written = WriteWithin(bytes.data() + start, end - start, deadline);
        if (written == end - start) {
            start = end;
            continue;
        }
        stalled();
        if (written == 0 && start == 0)
            return Outcome::LeftOut;
        if (written > 0 && bytes[start + written - 1] != '\n') {
            gPendingEnd = cutEnd;
            gPendingEnd.erase(
                0, WriteWithin(gPendingEnd.data(), gPendingEnd.size(), Deadline(false, {})));
        }
        return Outcome::Cut;
    }
    gErrorStalled = false;
    return Outcome::Whole;
}

// What ends a plain line cut short, and a piece of the journal's stream (which must stay
// within its length).
constexpr char kPlainCut[] = " ...[cut]\n";
constexpr char kStreamCut[] = "\n";

// With the line's lock held: the line (its text from `textAt` on, for the journal) through
// the journal's socket or on standard error.
Outcome Put(Where where, int level, const std::string& line, std::size_t textAt, bool mayWait) {
    if (where == Journal) {
        const std::string text = line.substr(std::min(textAt, line.size()));
        const bool waits = mayWait && !gJournalStalled;
        if (gSender ? gSender(level, text, waits) : SendToJournal(level, text, waits)) {
            gJournalStalled = false;
            return Outcome::Whole;
        }
        if (waits)
            gJournalStalled = true;
        std::string pieces;
        std::vector<std::size_t> ends;
        for (const std::string& piece : JournalStreamLines(level, text)) {
            pieces += piece;
            pieces += '\n';
            ends.push_back(pieces.size());
        }
        return PutOnStandardError(pieces, ends, mayWait, kStreamCut);
    }
    static const std::vector<std::size_t> kOnePiece;
    std::string plain;
    plain.reserve(line.size() + 1);
    plain += line;
    plain += '\n';
    return PutOnStandardError(plain, kOnePiece, mayWait, kPlainCut);
}

// With the line's lock held: the count of lines cut or left out, told before the next line
// while there is one; then the line. Whether the line went out whole.
bool WriteLine(int level, const std::string& line, std::size_t textAt, bool mayWait) {
    const Where where = Decided();
    if (const unsigned long long untold = gUntold.load()) {
        const std::string count =
            std::string(program_invocation_short_name) + ": " + std::to_string(untold) +
            (untold == 1 ? " console line was" : " console lines were") +
            " cut or left out while " + (where == Journal ? "the journal" : "the standard error") +
            " took no lines; the log file has every line of the log.";
        if (Put(where, ConsoleWarning, count, 0, mayWait) == Outcome::Whole)
            gUntold -= untold;
    }
    if (Put(where, level, line, textAt, mayWait) == Outcome::Whole)
        return true;
    ++gUntold;
    return false;
}

// The length of what stands at `at` as one unit of a line: an escape of the log's rule whole,
// a UTF-8 character whole, any other byte alone.
std::size_t UnitLength(const std::string& text, std::size_t at) {
    if (text[at] == '\\' && at + 1 < text.size()) {
        const auto hex = [&](std::size_t from, std::size_t count) {
            if (from + count > text.size())
                return false;
            for (std::size_t i = from; i < from + count; ++i) {
                if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                    return false;
            }
            return true;
        };
        switch (text[at + 1]) {
            case '\\':
            case 'n':
            case 'r':
                return 2;
            case 'x':
                if (hex(at + 2, 2))
                    return 4;
                break;
            case 'u':
                if (hex(at + 2, 4))
                    return 6;
                break;
            default:
                break;
        }
    }
    const std::size_t length = hgsys::utf8CharLength(text, at);
    return length == 0 ? 1 : length;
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

std::vector<std::string> JournalStreamLines(int level, const std::string& text) {
    const std::string head = "<" + std::to_string(level) + ">";
    const std::size_t room = kJournalStreamLine - head.size();
    std::vector<std::string> lines;
    std::size_t begin = 0;
    do {
        std::size_t end = begin;
        while (end < text.size()) {
            const std::size_t length = UnitLength(text, end);
            if (end + length - begin > room)
                break;
            end += length;
        }
        lines.push_back(head + text.substr(begin, end - begin));
        begin = end;
    } while (begin < text.size());
    return lines;
}

std::string JournalEntryBytes(int level, const std::string& text, const std::string& identifier) {
    std::string entry = "MESSAGE\n";
    // The binary form: the length as 64 bits, little-endian, then the bytes.
    uint64_t length = text.size();
    for (int i = 0; i < 8; ++i, length >>= 8)
        entry += static_cast<char>(length & 0xFF);
    entry.reserve(entry.size() + text.size() + 64 + identifier.size());
    entry += text;
    entry += "\nPRIORITY=" + std::to_string(level) + "\nSYSLOG_IDENTIFIER=" + identifier + "\n";
    return entry;
}

void SetJournalSender(JournalSender sender) {
    std::lock_guard<std::mutex> guard(gLine);
    gSender = std::move(sender);
    gJournalStalled = false;
}

void DecideConsole() {
    std::lock_guard<std::mutex> guard(gLine);
    gWhere = Undecided;
    // Standard error may be another file now, and the journal another one.
    CloseJournalSocket();
    gErrorStalled = false;
    gJournalStalled = false;
    gPendingEnd.clear();
    Decided();
}

void WriteConsoleLine(int level, const std::string& line, std::size_t textAt) {
    std::lock_guard<std::mutex> guard(gLine);
    WriteLine(level, line, textAt, true);
}

bool TryWriteConsoleLine(int level, const std::string& line, std::size_t textAt) {
    std::unique_lock<std::mutex> guard(gLine, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    WriteLine(level, line, textAt, false);
    return true;
}

unsigned long long UntoldConsoleLines() {
    return gUntold.load();
}

}  // namespace detail

void WriteConsoleLine(ConsoleLevel level, const char* text) {
    detail::WriteConsoleLine(level, api::ProgramLineText(text ? text : ""), 0);
}

bool TryWriteConsoleLine(ConsoleLevel level, const char* text) {
    return detail::TryWriteConsoleLine(level, api::ProgramLineText(text ? text : ""), 0);
}

}  // namespace fleetlink
}  // namespace hg
