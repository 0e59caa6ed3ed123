#include "app/Console.h"

#include <fleetlink/ConsoleLines.h>

#include "api/LogMask.h"

#include <hgsys/LockFolder.h>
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
// way since: no line waits there until it takes bytes again.
bool gJournalStalled = false;
bool gErrorStalled = false;
// What ends a line on standard error that was cut after part of it went out, still to be
// written before any other line.
std::string gPendingEnd;
// Lines cut or left out, not yet told; read without the lock by UntoldConsoleLines.
std::atomic<unsigned long long> gUntold{0};

Clock::time_point Deadline(bool mayWait, std::chrono::milliseconds wait) {
    return Clock::now() + (mayWait ? Clock::duration(wait) : Clock::duration::zero());
}

// Waits until the descriptor takes bytes (or tells an error, which the write then meets), at
// the latest until the deadline: whether it does. Once the deadline has passed it does not look
// at all: a write was tried just before. A signal's interruption waits on.
bool WaitForRoom(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        pollfd ready{fd, POLLOUT, 0};
        const int n = ::poll(&ready, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// ---- Standard error ----

// How the console writes on standard error, so that no write ever blocks, whatever it is: a
// regular file takes every write at once (and others may write it at its offset: it is
// written as it is); a socket gets sends that never wait; anything else (a terminal, whose
// driver reports room while it has a little and would then put a longer write to sleep for as
// long as its reader does not read; a pipe or FIFO; a device) is written through a descriptor
// of its file of the console's own, opened anew without blocking, so that nobody who shares
// standard error's open file (the program that started the agent, a shell) finds it changed.
// Where the system gives none (no /proc), standard error itself is made non-blocking for the
// moment of each write.
enum class Way { File, Socket, Own, Toggled };
Way gWay = Way::File;
int gOwnFd = -1;

// Which file standard error is: where it is another at a line than when the way was decided
// (the program moved standard error since), the way is decided again.
struct FileIdentity {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
};
FileIdentity gDecidedFile;

FileIdentity IdentityOfStandardError() {
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT)};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.open == b.open && a.device == b.device && a.inode == b.inode && a.type == b.type;
}

void CloseOwnDescriptor() {
    if (gOwnFd >= 0)
        ::close(gOwnFd);
    gOwnFd = -1;
}

// Standard error's file opened anew, without blocking and without becoming the controlling
// terminal; -1 where that cannot be had (no /proc, a named pipe that has no reader now). Like
// every descriptor of the console's own, it is never at a standard number, should one be closed:
// what the program writes there would go into it.
int OpenOwnDescriptor(const FileIdentity& file) {
    const int fd = hgsys::aboveStandardStreams(
        ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void DecideStandardError() {
    CloseOwnDescriptor();
    gDecidedFile = IdentityOfStandardError();
    if (!gDecidedFile.open || gDecidedFile.type == S_IFREG) {
        gWay = Way::File;
    } else if (gDecidedFile.type == S_IFSOCK) {
        gWay = Way::Socket;
    } else {
        gOwnFd = OpenOwnDescriptor(gDecidedFile);
        gWay = gOwnFd >= 0 ? Way::Own : Way::Toggled;
    }
}

// One write of the bytes that never blocks: how many went out, or -1 with errno.
ssize_t WriteOnce(const char* data, std::size_t size) {
    switch (gWay) {
        case Way::Socket:
            return ::send(STDERR_FILENO, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        case Way::Own:
            return ::write(gOwnFd, data, size);
        case Way::Toggled: {
            const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
            const bool toggled = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                                 ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK) == 0;
            const ssize_t n = ::write(STDERR_FILENO, data, size);
            const int error = errno;
            if (toggled)
                ::fcntl(STDERR_FILENO, F_SETFL, flags);
            errno = error;
            return n;
        }
        case Way::File:
            break;
    }
    return ::write(STDERR_FILENO, data, size);
}

// Writes what it can of the bytes by the deadline: how many went out. A write that meets a full
// standard error ("not now") waits for room until the deadline, a signal's interruption writes
// on, any other failure ends it. A write that takes bytes ends a stall: the reader reads again.
std::size_t WriteWithin(const char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = WriteOnce(data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            gErrorStalled = false;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (!(n < 0 && errno == EAGAIN &&
                     WaitForRoom(gWay == Way::Own ? gOwnFd : STDERR_FILENO, deadline))) {
            break;
        }
    }
    return written;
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
    const int fd = hgsys::aboveStandardStreams(
        ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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

// The program's name as the console's own lines and the journal's identifier give it: outside
// text (whoever started the program chose it), escaped as every line is, so that no name can
// end a line or add a field to an entry.
const std::string& ProgramName() {
    static const std::string name = api::LogLineText(program_invocation_short_name);
    return name;
}

// The entry through the journal's native socket: whether the journal took it. The entry's
// identifier is the program's name, as systemd names a service's stream after it.
bool SendToJournal(int level, const std::string& text, bool mayWait) {
    const std::string entry = JournalEntryBytes(level, text, ProgramName());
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

// ---- Where the lines go ----

// With the line's lock held: where the lines go is forgotten, to be decided at the next line.
void Forget() {
    gWhere = Undecided;
    CloseJournalSocket();
    CloseOwnDescriptor();
    gErrorStalled = false;
    gJournalStalled = false;
    gPendingEnd.clear();
}

// With the line's lock held: where the lines go, decided anew where standard error is another
// file now.
Where Decided() {
    if (gWhere != Undecided && !SameFile(IdentityOfStandardError(), gDecidedFile))
        Forget();
    if (gWhere == Undecided) {
        DecideStandardError();
        gWhere = StandardErrorIsTheJournal() ? Journal : Plain;
    }
    return static_cast<Where>(gWhere.load());
}

enum class Outcome { Whole, Cut, LeftOut };

// The bytes of a line on standard error, each piece of it (its ends, the last the bytes' end;
// none for a line of one piece) ending in its line feed: each whole, in order, or the line cut
// after the last piece that went out (a piece cut short is ended with `cutEnd`, a whole one
// needs no end) or left out. A line that went out in part ends with `cutEnd` before any other.
// Pieces go in groups that fit a pipe's atomic write.
Outcome PutOnStandardError(const std::string& bytes, const std::vector<std::size_t>& ends,
                           bool mayWait, const char* cutEnd) {
    const bool waits = mayWait && !gErrorStalled;
    const Clock::time_point deadline = Deadline(waits, kStandardErrorWait);
    if (!gPendingEnd.empty()) {
        gPendingEnd.erase(0, WriteWithin(gPendingEnd.data(), gPendingEnd.size(), deadline));
        if (!gPendingEnd.empty()) {
            if (waits)
                gErrorStalled = true;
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
        const std::size_t out = start + WriteWithin(bytes.data() + start, end - start, deadline);
        if (out == end) {
            start = end;
            continue;
        }
        if (waits)
            gErrorStalled = true;
        if (out == 0)
            return Outcome::LeftOut;
        if (bytes[out - 1] != '\n') {
            gPendingEnd = cutEnd;
            gPendingEnd.erase(0, WriteWithin(gPendingEnd.data(), gPendingEnd.size(), Clock::now()));
        }
        return Outcome::Cut;
    }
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

// With the line's lock held: the count of lines cut or left out, told as a line of its own
// where there is one to tell; whether none is left untold.
bool TellCount(Where where, bool mayWait) {
    const unsigned long long untold = gUntold.load();
    if (untold == 0)
        return true;
    const std::string count = ProgramName() + ": " + std::to_string(untold) +
                              (untold == 1 ? " console line was" : " console lines were") +
                              " cut or left out while " +
                              (where == Journal ? "the journal" : "the standard error") +
                              " took no lines; the log file has every line of the log.";
    if (Put(where, ConsoleWarning, count, 0, mayWait) != Outcome::Whole)
        return false;
    gUntold -= untold;
    return true;
}

// With the line's lock held: the count of lines cut or left out, told before the next line
// while there is one; then the line. Whether the line went out whole.
bool WriteLine(int level, const std::string& line, std::size_t textAt, bool mayWait) {
    const Where where = Decided();
    TellCount(where, mayWait);
    if (Put(where, level, line, textAt, mayWait) == Outcome::Whole)
        return true;
    ++gUntold;
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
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
    // The escape of a blank, by the log's rule: one letter more than "\x" and two digits.
    constexpr std::size_t kEscapeGrowth = 3;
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
        // journald drops the blanks that end a line of its stream (those after "<N>" at its
        // start it keeps), so a piece never ends in one: the cut moves back before the blanks,
        // which then begin the next piece. A piece of blanks alone, or the text's end where
        // there is no room for the escape, ends in its last blank written as its escape (\x20,
        // \x09), which journald keeps and the log's rule reads as the blank.
        bool escaped = false;
        if (end > begin && IsBlank(text[end - 1])) {
            std::size_t blanks = end;
            while (blanks > begin && IsBlank(text[blanks - 1]))
                --blanks;
            const bool last = end == text.size();
            if (blanks > begin && (!last || end - begin + kEscapeGrowth > room)) {
                end = blanks;
            } else {
                end = std::min(end, begin + room - kEscapeGrowth);
                escaped = true;
            }
        }
        std::string line = head + text.substr(begin, end - begin - (escaped ? 1 : 0));
        if (escaped)
            line += text[end - 1] == '\t' ? "\\x09" : "\\x20";
        lines.push_back(std::move(line));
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
    // Standard error may be another file now, and the journal another one.
    Forget();
    Decided();
}

void TellUntoldConsoleLines() {
    std::lock_guard<std::mutex> guard(gLine);
    TellCount(Decided(), true);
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
