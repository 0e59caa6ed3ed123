#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <hgsys/LockFolder.h>

#include "Sleeper.h"

using oxlock::Result;
using oxlock::Step;

Result CSemaphoreControl::TakeTurn(bool wait) {
    return oxlock::LockByte(own_.users.fd, F_WRLCK, hgsys::kTurnByte, wait);
}

// With the turn (L1): opens the semaphore's file for reading and writing (making it, when
// asked, as sem_open makes one), judges it and maps it. Busy when a lease on it keeps the open
// out this instant (somebody proves that nobody has it open), or when it is missing and not to
// be made; Failed when it may not be used, or cannot be opened for want of a descriptor or
// memory.
Result CSemaphoreControl::OpenSemaphore(bool create) {
    unsigned char fresh[hgsys::kSemaphoreSize];
    const bool makes = create && oxlock::SharedSemaphore::Fresh(1, fresh);
    struct stat st;
    oxlock::Kept sem =
        oxlock::OpenLockFile(semPath_, hgsys::LockFileKind::Semaphore, makes ? fresh : nullptr,
                             sizeof fresh, euid_, &st, own_.semFile);
    if (sem.fd < 0)
        return errno == EWOULDBLOCK || (errno == ENOENT && !create) ? Result::Busy : Result::Failed;
    // A file of another user could be moved away by that user while others hold it; made root's,
    // only root can. It is opened to every user as the library makes its own (sem_open under the
    // usual umask made it the maker's alone to write: root's now, it would shut out the very
    // program that made it). Where the system lets users link files they do not own, such a file
    // was refused: it may be anybody's.
    if (st.st_uid != 0 && euid_ == 0 &&
        (fchown(sem.fd, 0, -1) != 0 || fchmod(sem.fd, oxlock::kLockFileMode) != 0)) {
        oxlock::CloseKept(sem);
        return Result::Failed;
    }
    own_.sem = sem;
    own_.semFile = FileId::Of(st);
    own_.semOwner = euid_ == 0 ? 0 : st.st_uid;
    if (semaphore_.Map(own_.sem.fd, true))
        return Result::Done;
    CloseSemaphore();
    return Result::Failed;
}

void CSemaphoreControl::CloseSemaphore() {
    semaphore_.Unmap();
    oxlock::CloseKept(own_.sem);
}

void CSemaphoreControl::LetGo() {
    CloseSemaphore();
    oxlock::LockByte(own_.users.fd, F_UNLCK, hgsys::kTurnByte, false);
}

// The file was cut short (under the mapping, or before) while this object has the turn: it gets
// a whole process-shared sem_t again before anything else writes it (its first words as far as
// they are whole; otherwise taken, value 0, until a proof or its holder gives it back), so that
// the C library's waits and wakes meet across processes again; and it is mapped anew. A count of
// sleepers that the cut erased (a cut below 8 bytes) is unknown: it is put back far above any
// real one, never below. A count too high costs a post a wake that finds nobody; one too low
// would be lowered below 0 by the sleepers' own takes, after which a post would wake nobody.
bool CSemaphoreControl::PutBackWhole(bool* countErased) {
    struct stat st;
    if (countErased)
        *countErased = false;
    if (fstat(own_.sem.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size < hgsys::kSemaphoreSize) {
        unsigned char fresh[hgsys::kSemaphoreSize];
        if (!oxlock::SharedSemaphore::Fresh(0, fresh))
            return false;
        constexpr uint32_t kCountUnknown = 1u << 30;
        std::memcpy(fresh + offsetof(oxlock::Head, waiters), &kCountUnknown, sizeof kCountUnknown);
        const off_t from = st.st_size < 8 ? 0 : 8;
        const size_t length = static_cast<size_t>(hgsys::kSemaphoreSize - from);
        if (pwrite(own_.sem.fd, fresh + from, length, from) != static_cast<ssize_t>(length))
            return false;
        if (countErased)
            *countErased = from == 0;
    }
    return semaphore_.Map(own_.sem.fd, true);
}

// A step met a cut: the file put back whole; a count of the request's that the cut erased is
// not the request's to take off any more.
bool CSemaphoreControl::PutBackAfterCut(oxlock::WaiterCount& count) {
    bool erased = false;
    if (!PutBackWhole(&erased))
        return false;
    if (erased && count.on(own_.semFile))
        count.UsedUp();
    return true;
}

// The System V semaphore, for the programs that take it before the POSIX one: taken when it is
// free, never waited for. Held elsewhere, it decides nothing: a program of the documented
// protocol that holds it either holds the POSIX semaphore too or is about to ask for it (and
// may keep the set after it was told busy), and a value somebody planted proves nothing. The
// POSIX semaphore decides.
bool CSemaphoreControl::TakeSystemV() {
    for (int attempt = 0; attempt < 2 && own_.semId != -1; ++attempt) {
        if (oxlock::TakeSet(own_.semId))
            return true;
        if (errno != EIDRM && errno != EINVAL)
            return false;
        // Another program removed the set meanwhile: made or joined anew, once.
        own_.semId = -1;
        own_.semId = JoinSystemV();
    }
    return false;
}

void CSemaphoreControl::GiveBackSystemV() {
    if (own_.heldSystemV)
        oxlock::GiveSetBack(own_.semId);
    own_.heldSystemV = false;
}

// The steps of a request that has the turn, on the semaphore as it finds it: taken when free;
// left by a dead user of the library (its mark, L2): given back and looked at again; otherwise
// a waiting request counts itself among the waiters and looks once more, then the proof (also
// for a waiting request that could not be counted: it then sleeps uncounted). Done when taken,
// Busy when held elsewhere (or not proven), Failed when the file may not be used.
Result CSemaphoreControl::StepWithTurn(bool wait) {
    oxlock::WaiterCount& count = count_;
    const Result opened = OpenSemaphore(true);
    if (opened != Result::Done)
        return opened;
    // The name leads to another file than the one the request counted itself in (a program
    // removed the name, and this request made it anew): off that file's count, and a wake it
    // was given there passed on.
    if (count.counted() && !count.on(own_.semFile))
        count.Undo();
    own_.heldSystemV = TakeSystemV();
    const uint32_t mark = Mark();
    bool countable = wait;
    for (int look = 0; look < oxlock::kAttempts; ++look) {
        oxlock::Head seen{};
        const Step taken = semaphore_.Take(mark, count.counted(), &seen);
        if (taken == Step::Written) {
            count.UsedUp();
            return Result::Done;
        }
        if (taken == Step::Cut) {
            if (!PutBackAfterCut(count))
                return Result::Failed;
            continue;
        }
        // Value 0 with this lock's mark: left by a user of the library that died holding it.
        if (seen.mark == mark) {
            if (semaphore_.GiveBackLeftover(mark, nullptr) == Step::Cut && !PutBackAfterCut(count))
                return Result::Failed;
            continue;
        }
        // Counted before it sleeps, as sem_wait counts itself, so that a program's post wakes
        // it; then it looks once more.
        if (countable && !count.counted()) {
            const auto joined = count.Join(semaphore_, semPath_, own_.semFile);
            if (joined == oxlock::WaiterCount::Joined::Cut && !PutBackAfterCut(count))
                return Result::Failed;
            if (joined != oxlock::WaiterCount::Joined::NotKept)
                continue;
            countable = false;
        }
        return ProveAndTakeOver(count);
    }
    return Result::Busy;
}

// The proof that no living program holds the semaphore found taken without this lock's mark,
// and the step taken on what it showed (L2, L3). A program that may hold the semaphore has its
// file mapped for writing (sem_open opens it for reading and writing and keeps the mapping
// until sem_close, the end of the program or the replacement of its image; a mapping keeps its
// description of the file), and the kernel grants a read lease only while no description of
// the file open for writing exists, in any process of any user; the library's waiters sleep on
// the file opened for reading alone, and this request closes its own writing description for
// the look. While the lease stands nobody can open the file for writing: the bytes read then are
// the semaphore as it stands. A value 0 was left by a holder that is gone, and after the lease
// only a post can raise it: it is taken over only while its bytes are still exactly those, so
// that a program that took it since (after a post) is never overwritten, and only on the file
// proven, to which the name must still lead. A value above 0 is taken as any take takes it.
// Only the file's owner, or root, may take a lease: for others nothing is proven, and the
// request waits as the documented programs wait. Done when taken, Busy when not (the file may
// then be closed: a busy answer and a sleep need it no more), Failed when a file cannot be
// opened for want of a descriptor or memory.
Result CSemaphoreControl::ProveAndTakeOver(oxlock::WaiterCount& count) {
    if (euid_ != 0 && euid_ != own_.semOwner)
        return Result::Busy;
    const FileId proven = own_.semFile;
    // Closed first: the look needs a descriptor of its own, and none besides.
    CloseSemaphore();
    oxlock::Head seen{};
    bool shown;
    {
        // The look is open for the proof alone.
        oxlock::StepFile look = oxlock::OpenAgain(semPath_, O_RDONLY, proven);
        if (look.fd() < 0)
            return oxlock::OutOfResources(errno) ? Result::Failed : Result::Busy;
        const hgsys::Lease lease(look.fd(), F_RDLCK, &oxlock::ReadThreadStatus);
        shown = lease.granted() &&
                pread(look.fd(), &seen, sizeof seen, 0) == static_cast<ssize_t>(sizeof seen);
    }
    if (!shown)
        return Result::Busy;
    const Result reopened = OpenSemaphore(false);
    if (reopened != Result::Done)
        return reopened;
    if (own_.semFile != proven)
        return Result::Busy;
    const Step taken = seen.value == 0 ? semaphore_.TakeOver(seen, Mark(), count.counted())
                                       : semaphore_.Take(Mark(), count.counted(), nullptr);
    if (taken != Step::Written)
        return Result::Busy;
    count.UsedUp();
    return Result::Done;
}

// A waiting request sleeps without the turn and without the file open for writing (L1), so
// that meanwhile another user of the library (root) may come in and prove a holder gone: on the
// file it counted itself in, mapped for reading alone (a program's post, or a give-back of the
// library, wakes it; it looks again after a while all the same), or on nothing while it is not
// counted (it could not be).
Result CSemaphoreControl::SleepWithoutTurn() {
    LetGo();
    return count_.counted() ? count_.Sleep() : oxlock::SleepUntilLookAgain();
}

int CSemaphoreControl::WaitSemaphore(const char* first, const char* second, const char* kind,
                                     signed char wait, bool waitOutLeavers) {
    const bool waiting = wait != 0;
    ForgetIfInherited();
    if (!SetNames(first, second, kind))
        return static_cast<int>(Result::Failed);
    // Held by this object already, or asked by a handler's call while this object's request
    // waits (in an outer call of the thread): asking again, waiting or not, cannot succeed.
    if (own_.held || own_.inRequest)
        return static_cast<int>(Result::Busy);
    // What the request holds on its way (its count among the sleepers, a file it joins) is given
    // back at its end, also when it is unwound; after a handler's jump, at the next call.
    struct Ending {
        CSemaphoreControl& c;
        ~Ending() {
            if (c.own_.inRequest)
                c.EndRequest();
        }
    } const ending{*this};
    own_.inRequest = true;
    own_.requestCall = oxlock::CurrentCall();
    Result result = JoinUsers(waiting || waitOutLeavers);
    if (result != Result::Done)
        return static_cast<int>(result);
    // The System V semaphore, for the programs that take it: made or joined, and this user
    // counted in the key file, once.
    own_.semId = JoinSystemV();
    for (;;) {
        // First among the library's users: the kernel proves a holder alive.
        result = TakeTurn(waiting);
        if (waiting && Inherited())
            return static_cast<int>(Abandoned());
        if (result != Result::Done)
            break;
        result = StepWithTurn(waiting);
        if (result == Result::Done)
            break;
        GiveBackSystemV();
        if (result == Result::Failed || !waiting) {
            LetGo();
            break;
        }
        result = SleepWithoutTurn();
        if (Inherited())
            return static_cast<int>(Abandoned());
        if (result == Result::Failed)
            break;
    }
    own_.held = result == Result::Done;
    return static_cast<int>(result);
}

bool CSemaphoreControl::ReleaseSemaphore() {
    ForgetIfInherited();
    if (!own_.held)
        return false;
    own_.held = own_.gate = false;
    GiveBackSystemV();
    // A file cut since it was opened is put back whole first; the put-back erased the waiter
    // count, so every sleeper is woken to look again.
    struct stat st;
    const bool putBack =
        fstat(own_.sem.fd, &st) == 0 && st.st_size < hgsys::kSemaphoreSize && PutBackWhole(nullptr);
    if (semaphore_.GiveBack(putBack) == Step::Cut && PutBackWhole(nullptr))
        semaphore_.GiveBack(true);
    LetGo();
    return true;
}

void CSemaphoreControl::MendLeftover(const char* first, const char* second, const char* kind) {
    ForgetIfInherited();
    if (own_.held || !SetNames(first, second, kind) || JoinUsers(false) != Result::Done ||
        TakeTurn(false) != Result::Done)
        return;
    if (OpenSemaphore(false) == Result::Done) {
        oxlock::Head seen{};
        oxlock::WaiterCount none;
        if (semaphore_.GiveBackLeftover(Mark(), &seen) == Step::Declined && seen.value == 0 &&
            ProveAndTakeOver(none) == Result::Done)
            semaphore_.GiveBack(false);
    }
    LetGo();
}
