#include "app/Console.h"

#include <fleetlink/ConsoleLines.h>

#include "api/LogMask.h"

#include <hgsys/LockFolder.h>
#include <hgsys/Utf8.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
// line in or take one out, never while anything is written.
struct Queue {
    std::mutex lock;
    std::condition_variable room;  // a line was taken out, or a stall began
    std::condition_variable work;  // a line was put in
    std::condition_variable idle;  // the writer has nothing in hand
    std::deque<Entry> lines;
    std::size_t bytes = 0;
    bool writerRunning = false;
    bool inHand = false;  // the writer took a line out and writes it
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

// A line waits for room in the queue only this long, and only while no stall is under way.
bool Fits(const Queue& q, std::size_t size) {
    return q.lines.empty() ||
           (q.lines.size() < kConsoleQueueLines && q.bytes + size <= kConsoleQueueBytes);
}

// ---- The writer's own state: touched by the writer thread alone ----

enum Where { Undecided, Plain, Journal };
Where gWhere = Undecided;
// The last wait for the journal's socket ran out and nothing went that way since: no entry
// waits there until one is taken again.
bool gJournalStalled = false;
// What ends a line on standard error that was cut after part of it went out, still to be
// written before any other line. Never destroyed, as the queue.
std::string& gPendingEnd = *new std::string;
// Lines left out before the line the writer writes now (in the queue, or by the writer), not
// yet told: their count goes out before it.
unsigned long long gDue = 0;

// Which file standard error is, as the way was decided: looked at again only where it may
// have changed (a failed or short write, a new decision), never at every line.
struct FileIdentity {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0;
};
FileIdentity gDecidedFile;
// A write that took less than it was given, or failed: standard error may be another file.
bool gLookAgain = false;

FileIdentity IdentityOfStandardError() {
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT)};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.open == b.open && a.device == b.device && a.inode == b.inode && a.type == b.type;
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
// another terminal). A socket gets sends that raise no SIGPIPE; anything else, writes. The
// writer alone writes, so a write may block for as long as the reader does not read: it holds
// the writer, never a thread that logs. Where standard error was left non-blocking, a write it
// does not take now waits for room in poll.
bool gSocket = false;

// One write of the bytes: how many went out, or -1 with errno.
ssize_t WriteOnce(const char* data, std::size_t size) {
    if (gSocket)
        return ::send(STDERR_FILENO, data, size, MSG_NOSIGNAL);
    return ::write(STDERR_FILENO, data, size);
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
            WaitForRoom(STDERR_FILENO, Clock::time_point::max()))
            continue;
        gLookAgain = true;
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

// Where the lines go is forgotten, to be decided at the next line.
void Forget() {
    gWhere = Undecided;
    CloseJournalSocket();
    gJournalStalled = false;
    gPendingEnd.clear();
    gLookAgain = false;
}

// Where the lines go: decided where it is not, and anew where a write gave cause to look and
// standard error is another file now.
Where Decided() {
    if (gLookAgain) {
        gLookAgain = false;
        if (gWhere != Undecided && !SameFile(IdentityOfStandardError(), gDecidedFile))
            Forget();
    }
    if (gWhere == Undecided) {
        gDecidedFile = IdentityOfStandardError();
        gSocket = gDecidedFile.open && gDecidedFile.type == S_IFSOCK;
        gWhere = StandardErrorIsTheJournal() ? Journal : Plain;
    }
    return gWhere;
}

enum class Outcome { Whole, Cut, LeftOut };

// The bytes of a line on standard error, each piece of it (its ends, the last the bytes' end;
// none for a line of one piece) ending in its line feed: each whole, in order, or the line cut
// after the last piece that went out (a piece cut short is ended with `cutEnd`, a whole one
// needs no end) or left out. A line that went out in part ends with `cutEnd` before any other.
// Pieces go in groups that fit a pipe's atomic write.
Outcome PutOnStandardError(const std::string& bytes, const std::vector<std::size_t>& ends,
                           const char* cutEnd) {
    if (!gPendingEnd.empty()) {
        gPendingEnd.erase(0, WriteAll(gPendingEnd.data(), gPendingEnd.size()));
        if (!gPendingEnd.empty())
            return Outcome::LeftOut;
    }
    std::size_t start = 0, piece = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.size();
        if (!ends.empty()) {
            end = ends[piece++];
            while (piece < ends.size() && ends[piece] - start <= PIPE_BUF)
                end = ends[piece++];
        }
        const std::size_t out = start + WriteAll(bytes.data() + start, end - start);
        if (out == end) {
            start = end;
            continue;
        }
        if (out == 0)
            return Outcome::LeftOut;
        if (bytes[out - 1] != '\n') {
            gPendingEnd = cutEnd;
            gPendingEnd.erase(0, WriteAll(gPendingEnd.data(), gPendingEnd.size()));
        }
        return Outcome::Cut;
    }
    return Outcome::Whole;
}

// What ends a plain line cut short, and a piece of the journal's stream (which must stay
// within its length).
constexpr char kPlainCut[] = " ...[cut]\n";
constexpr char kStreamCut[] = "\n";

// The line (its text from `textAt` on, for the journal) through the journal's socket or on
// standard error.
Outcome Put(Where where, int level, const std::string& line, std::size_t textAt,
            const JournalSender* sender) {
    if (where == Journal) {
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
    static const std::vector<std::size_t>& kOnePiece = *new std::vector<std::size_t>;
    std::string plain;
    plain.reserve(line.size() + 1);
    plain += line;
    plain += '\n';
    return PutOnStandardError(plain, kOnePiece, kPlainCut);
}

// The count of lines cut or left out, told as a line of its own where there is one to tell;
// whether it went out.
bool TellCount(Where where, const JournalSender* sender) {
    const unsigned long long untold = gDue;
    if (untold == 0)
        return false;
    const std::string count = ProgramName() + ": " + std::to_string(untold) +
                              (untold == 1 ? " console line was" : " console lines were") +
                              " cut or left out while " +
                              (where == Journal ? "the journal" : "the standard error") +
                              " took no lines; the log file has every line of the log.";
    if (Put(where, ConsoleWarning, count, 0, sender) != Outcome::Whole)
        return false;
    gUntold -= untold;
    gDue = 0;
    return true;
}

// The count of lines cut or left out, told before the next line while there is one; then the
// line. Whether any bytes went out: the reader took some since the last stall.
bool WriteEntry(const Entry& entry, const JournalSender* sender) {
    const Where where = Decided();
    gDue += entry.lostBefore;
    const bool told = TellCount(where, sender);
    if (entry.countOnly)
        return told;
    const Outcome outcome = Put(where, entry.level, entry.line, entry.textAt, sender);
    if (outcome != Outcome::Whole) {
        ++gUntold;
        ++gDue;
    }
    return told || outcome != Outcome::LeftOut;
}

// ---- The writer ----

// The writer lingers this long for more lines once it has none, then ends: nothing of the
// console's runs in a process that logs nothing.
constexpr std::chrono::milliseconds kLinger{200};

void* WriterMain(void*) {
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    for (;;) {
        if (q.lines.empty()) {
            q.inHand = false;
            q.idle.notify_all();
            if (!q.work.wait_for(guard, kLinger, [&] { return !q.lines.empty(); })) {
                q.writerRunning = false;
                return nullptr;
            }
        }
        Entry entry = std::move(q.lines.front());
        q.lines.pop_front();
        q.bytes -= entry.line.size();
        q.inHand = true;
        const bool decide = std::exchange(q.decide, false);
        const std::shared_ptr<const JournalSender> sender = q.sender;
        q.room.notify_all();
        guard.unlock();
        if (decide)
            Forget();
        const bool tookBytes = WriteEntry(entry, sender.get());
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
    q.bytes += entry.line.size();
    q.lines.push_back(std::move(entry));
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
// way, or the wait has passed: whether it has nothing left.
bool AwaitIdle(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds most) {
    Queue& q = *gQueue;
    const auto done = [&] { return (q.lines.empty() && !q.inHand) || q.stalled; };
    q.idle.wait_for(guard, most, done);
    return q.lines.empty() && !q.inHand;
}

// A fork child has no writer, and the lines queued are its parent's to write: it starts with
// a queue of its own. The handlers are the library's from its load, so that no fork finds the
// queue's lock held by a thread the child does not have.
void ForkPrepare() {
    gQueue->lock.lock();
}
void ForkParent() {
    gQueue->lock.unlock();
}
void ForkChild() {
    // The parent's queue, its lock held, is left as it is: the child's lines go through a new one.
    gQueue = new Queue;
    gQueue->decide = true;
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
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    // Every line queued before goes by the sender that was there when it was written.
    AwaitIdle(guard, kStandardErrorWait);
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
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    return AwaitIdle(guard, most);
}

void TellUntoldConsoleLines() {
    Queue& q = *gQueue;
    std::unique_lock<std::mutex> guard(q.lock);
    AwaitIdle(guard, kStandardErrorWait);
    if (gUntold.load() == 0 || q.stalled)
        return;
    if (!WriterRuns(q))
        return;
    Entry count;
    count.countOnly = true;
    Push(q, std::move(count));
    AwaitIdle(guard, kStandardErrorWait);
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
