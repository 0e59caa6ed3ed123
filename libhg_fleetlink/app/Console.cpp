#include "app/Console.h"

#include <fleetlink/ConsoleLines.h>

#include "api/LogMask.h"

#include <hgsys/LockFolder.h>
#include <hgsys/Utf8.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/kcmp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace hg {
namespace fleetlink {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// ---- The queue between the threads that log and the console's writer ----

struct Entry {
    int level = 0;
    std::string line;
    std::size_t textAt = 0;
    bool countOnly = false;  // no line: the count of lines left out, told where there is one
    // Lines left out between the line queued before this one and this one: their count goes
    // out just before it.
    unsigned long long lostBefore = 0;
};

// What the threads that log share with the writer, under `lock`. The lock is held to put a
// line in or take lines out, never while anything is written.
struct Queue {
    std::mutex lock;
    std::condition_variable room;  // lines were taken out, or a stall began
    std::condition_variable work;  // a line was put in
    std::condition_variable idle;  // the writer has nothing in hand
    std::deque<Entry> lines;
    std::size_t bytes = 0;
    bool writerRunning = false;
    bool inHand = false;  // the writer took lines out and writes them
    // A wait for room ran out while the writer's write did not return: no line waits for room
    // until a write of the writer's takes bytes again (its reader took some).
    bool stalled = false;
    bool decide = false;  // where the lines go, decided anew before the next one
    unsigned long long lostSinceLast = 0;  // lines left out since the last one queued
    std::shared_ptr<const JournalSender> sender;
};

// Never destroyed: the writer may still write while the process's destructors run (it ends
// with the process). A fork child starts with a queue of its own (ForkChild).
Queue* gQueue = new Queue;

// Lines cut or left out, not yet told; read without the lock by UntoldConsoleLines.
std::atomic<unsigned long long> gUntold{0};
// Lines the writer took out of the queue and has neither written nor counted yet.
std::atomic<std::size_t> gInHand{0};

// A line waits for room in the queue only this long, and only while no stall is under way.
bool Fits(const Queue& q, std::size_t size) {
    return q.lines.empty() ||
           (q.lines.size() < kConsoleQueueLines && q.bytes + size <= kConsoleQueueBytes);
}

// ---- The writer's own state: touched by the writer thread alone ----

// Where the lines go: nowhere while number 2 holds no standard error the console writes (it was
// closed, or holds a file that is not one: see CanBeStandardError).
enum Where { Undecided, Plain, Journal, Nowhere };
Where gWhere = Undecided;
// The last wait for the journal's socket ran out and nothing went that way since: no entry
// waits there until one is taken again.
bool gJournalStalled = false;
// What ends a line on standard error that was cut after part of it went out, still to be
// written before any other line. Never destroyed, as the queue; never longer than a short
// string holds in itself, so that a fork child that meets it half assigned can empty it.
std::string& gPendingEnd = *new std::string;
// Lines left out before the line the writer writes now (in the queue, or by the writer), not
// yet told: their count goes out before it.
unsigned long long gDue = 0;

// A file as the system shows an open one: which file, its kind, and its access mode.
struct FileIdentity {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
    int access = -1;
};

FileIdentity IdentityOf(int fd) {
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fstat(fd, &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT),
            flags & O_ACCMODE};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.open == b.open && a.device == b.device && a.inode == b.inode && a.type == b.type &&
           a.access == b.access;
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

// Standard error is written through its own open file, as the program was given it: its access
// mode stands (a standard error opened read-only takes no line), nobody who shares it finds its
// flags changed, and a device is never opened anew (a terminal's master, opened anew, would be
// another terminal). The writer writes it through a descriptor of its own (gOwn): a duplicate of
// number 2 taken when the way was decided, close-on-exec and above the standard numbers. Number
// 2 itself is only looked at, before every batch of lines: a file that another thread opens
// there meanwhile (standard error closed, then a socket or a file of the program's own that took
// the lowest free number) never gets a byte. A socket gets sends that raise no SIGPIPE;
// anything else, writes. The writer alone writes, so a write may block for as long as the
// reader does not read: it holds the writer, never a thread that logs. Where standard error was
// left non-blocking, a write it does not take now waits for room in poll.
int gOwn = -1;
// The process gOwn was taken in, for comparing it with number 2.
pid_t gOwnProcess = 0;
// The file decided on: gOwn's, or, while the lines go nowhere, what number 2 held then (none
// where it was closed), so that it is judged again only once it is another.
FileIdentity gDecidedFile;
bool gSocket = false;
// The kernel does not compare open files for the process (kcmp, which a container's filter may
// refuse): number 2 is compared by its file and access mode instead.
bool gNoFileComparison = false;

enum class AtNumberTwo { Decided, Closed, Another };

// What number 2 holds beside the file the way was decided for.
AtNumberTwo LookAtNumberTwo() {
    if (gOwn >= 0 && !gNoFileComparison) {
        const long compared =
            ::syscall(SYS_kcmp, gOwnProcess, gOwnProcess, KCMP_FILE, STDERR_FILENO, gOwn);
        if (compared == 0)
            return AtNumberTwo::Decided;
        if (compared > 0)
            return AtNumberTwo::Another;
        if (errno == EBADF)
            return AtNumberTwo::Closed;
        gNoFileComparison = true;
    }
    const FileIdentity now = IdentityOf(STDERR_FILENO);
    if (!now.open)
        return AtNumberTwo::Closed;
    return SameFile(now, gDecidedFile) ? AtNumberTwo::Decided : AtNumberTwo::Another;
}

// Number 2 closed: /dev/null opened for reading at once, by an open that takes the lowest free
// number (0 and 1 first, where they are closed too), so that no later open of the program's
// takes it, and never over a file that another thread opened there meanwhile. It is not
// close-on-exec: the program's standard error from then on, as the C library fills one for a
// set-id program, and every write there fails as on the closed one (the console counts its
// lines).
void FillWhereClosed() {
    while (::fcntl(STDERR_FILENO, F_GETFD) < 0 && errno == EBADF) {
        const int fd = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (fd < 0)
            return;
        if (fd > STDERR_FILENO) {
            ::close(fd);
            return;
        }
    }
}

// Whether the open file at number 2 (`fd` its duplicate, `numberFlags` number 2's own
// descriptor flags) is one the console writes as standard error: open for writing; inherited by
// the programs the process runs (dup2 never leaves a descriptor close-on-exec, the process's own
// opens ask for it); and of a kind a standard error is: a regular file, a pipe, a local socket
// (the journal's stream), a terminal, or /dev/null, /dev/zero, /dev/full or /dev/kmsg. A network
// connection or any other device is a file of the process's own work.
bool CanBeStandardError(int fd, int numberFlags) {
    if (numberFlags < 0 || (numberFlags & FD_CLOEXEC) != 0)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat st;
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &st) != 0)
        return false;
    switch (st.st_mode & S_IFMT) {
        case S_IFREG:
        case S_IFIFO:
            return true;
        case S_IFSOCK: {
            int domain = 0;
            socklen_t length = sizeof domain;
            return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
                   domain == AF_UNIX;
        }
        case S_IFCHR: {
            // The memory devices' major number, and the minor numbers of null, zero, full and
            // kmsg (the kernel's devices.txt).
            constexpr unsigned kMemory = 1;
            const unsigned minor = ::minor(st.st_rdev);
            if (::major(st.st_rdev) == kMemory)
                return minor == 3 || minor == 5 || minor == 7 || minor == 11;
            return ::isatty(fd) == 1;
        }
        default:
            return false;
    }
}

// One write of the bytes: how many went out, or -1 with errno.
ssize_t WriteOnce(const char* data, std::size_t size) {
    if (gSocket)
        return ::send(gOwn, data, size, MSG_NOSIGNAL);
    return ::write(gOwn, data, size);
}

// Writes what standard error takes of the bytes: how many went out. "Not now" (a standard
// error left non-blocking) waits for room; any other failure ends it.
std::size_t WriteAll(const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = WriteOnce(data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitForRoom(gOwn, Clock::time_point::max()))
            continue;
        break;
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
    static const std::string& name = *new std::string(api::LogLineText(program_invocation_short_name));
    return name;
}

// The entry through the journal's native socket: whether the journal took it. The entry's
// identifier is the program's name, as systemd names a service's stream after it.
bool SendToJournal(int level, const std::string& text, bool mayWait) {
    const std::string entry = JournalEntryBytes(level, text, ProgramName());
    const Clock::time_point deadline =
        Clock::now() + (mayWait ? Clock::duration(kJournalWait) : Clock::duration::zero());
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

// ---- Where the lines go (the writer's) ----

// The console's own descriptor let go while the writer has no lines, so that a reader that
// waits for standard error's end (the program closed it) does not wait for the console; the way
// is decided anew from number 2 at the next line. The end of a line cut short stays for the
// same file.
void LetGo() {
    if (gOwn >= 0)
        ::close(gOwn);
    gOwn = -1;
    gWhere = Undecided;
}

// Where the lines go is forgotten, to be decided at the next line.
void Forget() {
    LetGo();
    gDecidedFile = {};
    CloseJournalSocket();
    gJournalStalled = false;
    gPendingEnd.clear();
}

// Whether the file is the journal's stream: JOURNAL_STREAM is "<device>:<inode>" in decimal,
// and names that file.
bool IsTheJournalsStream(const FileIdentity& file) {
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
    return file.open && file.device == device && file.inode == inode;
}

// Number 2 as the console finds it now: filled where it was closed, duplicated, and judged.
void Decide() {
    const FileIdentity before = gDecidedFile;
    FillWhereClosed();
    gWhere = Nowhere;
    gOwn = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    gOwnProcess = ::getpid();
    gDecidedFile = gOwn >= 0 ? IdentityOf(gOwn) : FileIdentity{};
    // Number 2's flags are those of the file duplicated only where it still holds that file.
    const int numberFlags = ::fcntl(STDERR_FILENO, F_GETFD);
    if (gOwn >= 0 && LookAtNumberTwo() == AtNumberTwo::Decided &&
        CanBeStandardError(gOwn, numberFlags)) {
        gSocket = gDecidedFile.type == S_IFSOCK;
        gWhere = IsTheJournalsStream(gDecidedFile) ? Journal : Plain;
    } else if (gOwn >= 0) {
        ::close(gOwn);
        gOwn = -1;
    }
    // The end of a line cut short stays for the same file alone.
    if (gWhere == Nowhere || !SameFile(before, gDecidedFile))
        gPendingEnd.clear();
}

// Where the lines go: decided where it is not, and anew where number 2 holds another file now
// (a standard error moved there by dup2 is followed; one that was closed is filled) or where
// the last decision found it closed again or no number left.
Where Decided() {
    if (gWhere != Undecided && LookAtNumberTwo() != AtNumberTwo::Decided)
        Forget();
    if (gWhere == Undecided)
        Decide();
    return gWhere;
}

enum class Outcome { Whole, Cut, LeftOut };

// What ends a plain line cut short, and a piece of the journal's stream (which must stay
// within its length).
constexpr char kPlainCut[] = " ...[cut]\n";
constexpr char kStreamCut[] = "\n";

// The end of a line cut short, still to go out before any other line: whether none is left.
bool EndOfCutLineWritten() {
    if (!gPendingEnd.empty())
        gPendingEnd.erase(0, WriteAll(gPendingEnd.data(), gPendingEnd.size()));
    return gPendingEnd.empty();
}

// A line that went out in part is ended with `cutEnd`, now or before the next line.
void EndCutLine(const char* cutEnd) {
    gPendingEnd = cutEnd;
    EndOfCutLineWritten();
}

// The bytes of a line on standard error, each piece of it (its ends, the last the bytes' end)
// ending in its line feed: each whole, in order, or the line cut after the last piece that went
// out (a piece cut short is ended with `cutEnd`, a whole one needs no end) or left out. Pieces
// go in groups that fit a pipe's atomic write.
Outcome PutOnStandardError(const std::string& bytes, const std::vector<std::size_t>& ends,
                           const char* cutEnd) {
    if (!EndOfCutLineWritten())
        return Outcome::LeftOut;
    std::size_t start = 0, piece = 0;
    while (start < bytes.size()) {
        std::size_t end = ends[piece++];
        while (piece < ends.size() && ends[piece] - start <= PIPE_BUF)
            end = ends[piece++];
        const std::size_t out = start + WriteAll(bytes.data() + start, end - start);
        if (out == end) {
            start = end;
            continue;
        }
        if (out == 0)
            return Outcome::LeftOut;
        if (bytes[out - 1] != '\n')
            EndCutLine(cutEnd);
        return Outcome::Cut;
    }
    return Outcome::Whole;
}

// The line's text (from `textAt` on) through the journal's socket, or on its stream.
Outcome PutOnTheJournal(int level, const std::string& line, std::size_t textAt,
                        const JournalSender* sender) {
    const std::string text = line.substr(std::min(textAt, line.size()));
    const bool waits = !gJournalStalled;
    if (sender ? (*sender)(level, text, waits) : SendToJournal(level, text, waits)) {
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
    return PutOnStandardError(pieces, ends, kStreamCut);
}

// The line that tells a count of lines cut or left out.
std::string CountLine(Where where, unsigned long long count) {
    return ProgramName() + ": " + std::to_string(count) +
           (count == 1 ? " console line was" : " console lines were") + " cut or left out while " +
           (where == Journal ? "the journal" : "the standard error") +
           " took no lines; the log file has every line of the log.";
}

// The count that is due told.
void Told() {
    gUntold -= gDue;
    gDue = 0;
}

// A line that did not go out whole: counted, and due to be told.
void Lost() {
    ++gUntold;
    ++gDue;
}

// A line written, or counted lost.
void Finished(const Entry& entry) {
    if (!entry.countOnly)
        --gInHand;
}

// The journal's lines, one by one: the count that is due first (a line of its own), then the
// line. Whether any bytes went out: the reader took some since the last stall.
bool WriteToTheJournal(std::vector<Entry>& batch, const JournalSender* sender) {
    bool took = false;
    for (const Entry& entry : batch) {
        gDue += entry.lostBefore;
        if (gDue > 0 &&
            PutOnTheJournal(ConsoleWarning, CountLine(Journal, gDue), 0, sender) == Outcome::Whole) {
            Told();
            took = true;
        }
        if (!entry.countOnly) {
            const Outcome outcome = PutOnTheJournal(entry.level, entry.line, entry.textAt, sender);
            if (outcome != Outcome::Whole)
                Lost();
            took = took || outcome != Outcome::LeftOut;
        }
        Finished(entry);
    }
    return took;
}

// Plain lines on standard error, as many together as one write of a pipe's atomic size holds
// (a longer line alone), so that no other writer of the pipe puts bytes inside one, each line
// whole, in order, the count that is due before the line it stands before. Where a write takes
// less than the group, the lines it took whole are written, the one it stopped in is cut (ended
// with " ...[cut]") or left out, and the next lines go in the next write; a count that did not
// go out leaves the line after it to a write of its own, and is told again before the next one.
// Whether any bytes went out.
bool WritePlain(std::vector<Entry>& batch) {
    struct Part {
        std::size_t end;    // in the group's bytes
        std::size_t entry;  // in the batch
        bool count;
    };
    std::string group;
    std::vector<Part> parts;
    bool took = false, countLeftOut = false;
    for (std::size_t first = 0; first < batch.size();) {
        group.clear();
        parts.clear();
        gDue += std::exchange(batch[first].lostBefore, 0);
        if (gDue > 0 && !std::exchange(countLeftOut, false)) {
            group = CountLine(Plain, gDue);
            group += '\n';
            parts.push_back({group.size(), first, true});
        }
        std::size_t next = first + 1;
        if (!batch[first].countOnly) {
            for (next = first; next < batch.size(); ++next) {
                const Entry& entry = batch[next];
                if (next > first && (entry.lostBefore > 0 || entry.countOnly))
                    break;
                if (!parts.empty() && group.size() + entry.line.size() + 1 > PIPE_BUF)
                    break;
                group += entry.line;
                group += '\n';
                parts.push_back({group.size(), next, false});
            }
        }
        const std::size_t out = EndOfCutLineWritten() ? WriteAll(group.data(), group.size()) : 0;
        took = took || out > 0;
        std::size_t start = 0;
        for (const Part& part : parts) {
            if (part.end <= out) {
                if (part.count)
                    Told();
                else
                    Finished(batch[part.entry]);
                start = part.end;
                continue;
            }
            if (out > start)
                EndCutLine(kPlainCut);
            if (part.count) {
                countLeftOut = true;
                next = parts.size() > 1 ? parts[1].entry : next;
            } else {
                Lost();
                Finished(batch[part.entry]);
                next = part.entry + 1;
            }
            break;
        }
        first = next;
    }
    return took;
}

// The batch where the lines go now. Whether any bytes went out.
bool WriteBatch(std::vector<Entry>& batch, const JournalSender* sender) {
    switch (Decided()) {
        case Plain:
            return WritePlain(batch);
        case Journal:
            return WriteToTheJournal(batch, sender);
        default:
            for (const Entry& entry : batch) {
                gDue += entry.lostBefore;
                if (!entry.countOnly)
                    Lost();
                Finished(entry);
            }
            return false;
    }
}

// ---- The writer ----

// The writer lingers this long for more lines once it has none, then ends: nothing of the
// console's runs in a process that logs nothing.
constexpr std::chrono::milliseconds kLinger{200};

// A writer woken for every line would cost the threads that log a wake-up of another thread per
// line: while lines come one after another (the writer wrote its last ones less than
// kOneAfterAnother ago), they are gathered for kGather, or until they fill one write, before the
// writer takes them. A line that comes alone is taken at once.
constexpr std::chrono::microseconds kGather{500};
constexpr std::chrono::milliseconds kOneAfterAnother{10};

// With the queue's lock held: whether the lines queued fill one write of a pipe's atomic size.
bool AWritesWorth(const Queue& q) {
    return q.bytes + q.lines.size() >= PIPE_BUF;
}

void* WriterMain(void*) {
    Queue& q = *gQueue;
    std::vector<Entry> batch;
    Clock::time_point lastWritten;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        if (q.lines.empty()) {
            q.inHand = false;
            q.idle.notify_all();
            if (!q.work.wait_for(guard, kLinger, [&] { return !q.lines.empty(); })) {
                // Off the lock: a close may wait for a file system. A line that comes meanwhile
                // finds this writer still running, and it goes on.
                guard.unlock();
                LetGo();
                guard.lock();
                if (q.lines.empty()) {
                    q.writerRunning = false;
                    return nullptr;
                }
            }
            if (!AWritesWorth(q) && Clock::now() - lastWritten < kOneAfterAnother)
                q.work.wait_for(guard, kGather, [&] { return AWritesWorth(q); });
        }
        // As many lines as one write of a pipe's atomic size holds, or one of any length.
        std::size_t bytes = 0;
        do {
            Entry& entry = q.lines.front();
            bytes += entry.line.size() + 1;
            q.bytes -= entry.line.size();
            if (!entry.countOnly)
                ++gInHand;
            batch.push_back(std::move(entry));
            q.lines.pop_front();
        } while (!q.lines.empty() && bytes + q.lines.front().line.size() + 1 <= PIPE_BUF);
        q.inHand = true;
        const bool decide = std::exchange(q.decide, false);
        const std::shared_ptr<const JournalSender> sender = q.sender;
        q.room.notify_all();
        guard.unlock();
        if (decide)
            Forget();
        const bool tookBytes = WriteBatch(batch, sender.get());
        batch.clear();
        lastWritten = Clock::now();
        guard.lock();
        if (tookBytes)
            q.stalled = false;
    }
}

// The library stays loaded once a writer ran: a writer may outlive any call (it lingers, or
// its write blocks), and its code must outlive it.
void KeepLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&WriterMain), &info) != 0 && info.dli_fname)
            ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

// With the queue's lock held: a writer runs. It takes no signal (a program's handler never
// runs on it, a write is never interrupted, and a write to a pipe or socket whose reader went
// away raises a SIGPIPE that stays its own and ends with it). Where none can be made (a limit
// of tasks), false.
bool WriterRuns(Queue& q) {
    if (q.writerRunning)
        return true;
    KeepLoaded();
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t writer;
    const int made = pthread_create(&writer, nullptr, &WriterMain, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (made != 0)
        return false;
    pthread_detach(writer);
    q.writerRunning = true;
    return true;
}

// With the queue's lock held and a writer running: the entry at the queue's end, carrying the
// count of the lines left out since the last one.
void Push(Queue& q, Entry entry) {
    entry.lostBefore = std::exchange(q.lostSinceLast, 0);
    const bool worthBefore = AWritesWorth(q);
    q.bytes += entry.line.size();
    q.lines.push_back(std::move(entry));
    // The writer waits for a first line, or gathers lines until they fill a write.
    if (q.lines.size() == 1 || (!worthBefore && AWritesWorth(q)))
        q.work.notify_one();
}

// With the queue's lock held: the line into the queue, waiting for room where it may (only
// while no stall is under way, for kStandardErrorWait at the most); or left out and counted.
void Enqueue(std::unique_lock<std::mutex>& guard, Entry entry, bool mayWait) {
    Queue& q = *gQueue;
    const std::size_t size = entry.line.size();
    if (!Fits(q, size) && mayWait && !q.stalled) {
        const auto deadline = Clock::now() + kStandardErrorWait;
        if (!q.room.wait_until(guard, deadline, [&] { return Fits(q, size) || q.stalled; })) {
            q.stalled = true;
            q.room.notify_all();
        }
    }
    if (!Fits(q, size) || !WriterRuns(q)) {
        ++gUntold;
        ++q.lostSinceLast;
        return;
    }
    Push(q, std::move(entry));
}

// With the queue's lock held: until the writer has nothing left to write, a stall is under
// way, or the deadline has passed: whether it has nothing left.
bool AwaitIdle(std::unique_lock<std::mutex>& guard, Clock::time_point deadline) {
    Queue& q = *gQueue;
    const auto done = [&] { return (q.lines.empty() && !q.inHand) || q.stalled; };
    q.idle.wait_until(guard, deadline, done);
    return q.lines.empty() && !q.inHand;
}

// A fork child has no writer, and the lines queued are its parent's to write, the count its
// parent's to tell: it starts with a queue of its own, no count, and where the lines go decided
// anew, with none of its parent's files. The handlers are the library's from its load, so that
// no fork finds the queue's lock held by a thread the child does not have.
void ForkPrepare() {
    gQueue->lock.lock();
}
void ForkParent() {
    gQueue->lock.unlock();
}
void ForkChild() {
    // The parent's queue, its lock held, is left as it is: the child's lines go through a new one.
    gQueue = new Queue;
    gUntold = 0;
    gInHand = 0;
    gDue = 0;
    // The writer's state as the parent's writer left it, whatever it was doing: no writer of the
    // child's runs yet.
    Forget();
}
[[maybe_unused]] const int kForkHandlers = ::pthread_atfork(&ForkPrepare, &ForkParent, &ForkChild);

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
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    // Every line queued before goes by the sender that was there when it was written.
    AwaitIdle(guard, Clock::now() + kStandardErrorWait);
    q.sender = sender ? std::make_shared<const JournalSender>(std::move(sender)) : nullptr;
    q.decide = true;
}

void DecideConsole() {
    Queue& q = *gQueue;
    std::lock_guard<std::mutex> guard(q.lock);
    // Standard error may be another file now, and the journal another one.
    q.decide = true;
    q.stalled = false;
}

bool AwaitConsole(std::chrono::milliseconds most) {
    const Clock::time_point deadline = Clock::now() + most;
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    return AwaitIdle(guard, deadline);
}

void TellUntoldConsoleLines(std::chrono::steady_clock::time_point deadline) {
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    if (!AwaitIdle(guard, deadline) || gUntold.load() == 0 || !WriterRuns(q))
        return;
    Entry count;
    count.countOnly = true;
    Push(q, std::move(count));
    AwaitIdle(guard, deadline);
}

void WriteConsoleLine(int level, const std::string& line, std::size_t textAt) {
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    Enqueue(guard, Entry{level, line, textAt, false}, true);
}

bool TryWriteConsoleLine(int level, const std::string& line, std::size_t textAt) {
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    Enqueue(guard, Entry{level, line, textAt, false}, false);
    return true;
}

std::size_t QueuedConsoleLines() {
    Queue& q = *gQueue;
    std::lock_guard<std::mutex> guard(q.lock);
    return q.lines.size();
}

unsigned long long UntoldConsoleLines() {
    return gUntold.load();
}

unsigned long long UnwrittenConsoleLines() {
    Queue& q = *gQueue;
    std::lock_guard<std::mutex> guard(q.lock);
    unsigned long long unwritten = gUntold.load() + gInHand.load();
    for (const Entry& entry : q.lines)
        unwritten += entry.countOnly ? 0 : 1;
    return unwritten;
}

}  // namespace detail

void WriteConsoleLine(ConsoleLevel level, const char* text) {
    detail::WriteConsoleLine(level, api::ProgramLineText(text ? text : ""), 0);
    // A program's own line often comes just before its end (a usage line, a refusal to start):
    // it is written before the call returns, as far as the waits above let it.
    detail::AwaitConsole();
}

bool TryWriteConsoleLine(ConsoleLevel level, const char* text) {
    return detail::TryWriteConsoleLine(level, api::ProgramLineText(text ? text : ""), 0);
}

}  // namespace fleetlink
}  // namespace hg
