// A lock object's life among the library's users: its names, its join of the users' file and
// of the System V set, what a child or a handler's jump leaves of a request, and its leave.
#include "CSemaphoreControl.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include <hgsys/LockFolder.h>

#include "ProcessNumber.h"
#include "Sleeper.h"

namespace {

using oxlock::Result;
using oxlock::Step;

// Monitor texts become parts of file and semaphore names; one that could leave the lock
// folder (or name a different semaphore namespace) is refused.
bool isSafeNamePart(const char* text) {
    return text && std::strchr(text, '/') == nullptr;
}

}  // namespace

bool CSemaphoreControl::SetNames(const char* first, const char* second, const char* kind) {
    // The same object serves the same three texts every time: named on the first request.
    if (!usersPath_.empty())
        return true;
    if (!isSafeNamePart(first) || !isSafeNamePart(second) || !isSafeNamePart(kind))
        return false;
    first_ = first;
    second_ = second;
    kind_ = kind;
    semPath_ = hgsys::lockSemaphorePath(first_, second_, kind_);
    usersPath_ = hgsys::lockUsersPath(first_, second_, kind_);
    keyFilePath_ = hgsys::lockKeyFilePath(first_, second_, kind_);
    return true;
}

// The mark that this lock's users set beside the value while they hold the semaphore: made of
// the users' file they exclude each other on, so that a mark of users who exclude each other on
// another file (one that replaced it) is no mark of theirs.
uint32_t CSemaphoreControl::Mark() const {
    const uint64_t mixed = (static_cast<uint64_t>(own_.usersFile.ino) ^
                            (static_cast<uint64_t>(own_.usersFile.dev) << 40)) *
                           0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(mixed >> 32) | ((mixed >> 32) == 0 ? 1u : 0u);  // never 0
}

int CSemaphoreControl::JoinSystemV() {
    if (own_.semId != -1)
        return own_.semId;
    return own_.users.fd < 0 ? -1 : keyFile_.Join(keyFilePath_, own_.users.fd);
}

bool CSemaphoreControl::Inherited() {
    return own_.process != 0 && own_.process != oxlock::ServeThisProcess();
}

void CSemaphoreControl::ForgetIfInherited() {
    if (!Inherited())
        return;
    own_ = Own{};
    count_.Forget();
    semaphore_.Forget();
    keyFile_.Forget();
}

// A wait of the request's ended in a child: a handler of the program's forked while the request
// waited, and the child goes on with it. Its files and holds are the parent's (the child's start
// closed the descriptors, and the mappings were never inherited): the request forgets them
// (ForgetIfInherited), touches nothing, and fails.
Result CSemaphoreControl::Abandoned() {
    return ForgetIfInherited(), Result::Failed;
}

void CSemaphoreControl::EndRequest() {
    count_.Undo();
    oxlock::CloseKept(own_.joining);
    own_.inRequest = false;
}

void CSemaphoreControl::TakenAsGate() {
    own_.gate = own_.held;
    own_.gateCall = oxlock::CurrentCall();
}

void CSemaphoreControl::GiveBackAbandoned(const oxlock::AbandonedCalls& calls) {
    ForgetIfInherited();
    if (own_.inRequest && calls.contains(own_.requestCall))
        EndRequest();
    if (own_.gate && calls.contains(own_.gateCall))
        ReleaseSemaphore();
}

// Opens the users' file (making it when it is missing) and counts this object among the users
// with its read lock on byte 1. A write lock on byte 1 keeps the count out: a leaver's clean-up
// (some system calls), or any program that holds it (the file is open to all). A request that
// waits looks again after a while, as every wait does (the name may lead to another file by
// then), and ends as sem_wait's wait ends; one that does not wait is Busy, as it is while a lease
// on the file keeps the open out.
Result CSemaphoreControl::JoinUsers(bool wait) {
    if (own_.users.fd >= 0)
        return Result::Done;
    euid_ = geteuid();
    own_.process = oxlock::ServeThisProcess();
    if (!oxlock::SemaphoreFolderTrusted())
        return Result::Failed;
    for (int attempt = 0; attempt < oxlock::kAttempts;) {
        const unsigned char none[hgsys::kUsersFileSize] = {};
        struct stat st;
        // Kept by the object until it is counted: closed on every other way out (a failure, a
        // busy answer, a wait unwound, or jumped out of by the program's handler: EndRequest).
        oxlock::CloseKept(own_.joining);
        own_.joining = oxlock::OpenLockFile(usersPath_, hgsys::LockFileKind::Users, none,
                                            sizeof none, euid_, &st);
        if (own_.joining.fd < 0 && errno == EWOULDBLOCK) {
            if (!wait)
                return Result::Busy;
            if (oxlock::SleepUntilLookAgain() == Result::Failed)
                return Result::Failed;
            if (Inherited())
                return Abandoned();
            continue;
        }
        // A link, a folder, a file this user may not open: not this lock's, and not ours to
        // remove. No descriptor left: a failure, not a wait.
        if (own_.joining.fd < 0)
            return Result::Failed;
        Result counted;
        bool current;
        for (;;) {
            counted = oxlock::LockByte(own_.joining.fd, F_RDLCK, hgsys::kUsersByte, false);
            current = oxlock::LeadsTo(usersPath_, FileId::Of(st));
            if (counted != Result::Busy || !wait || !current)
                break;
            if (oxlock::SleepUntilLookAgain() == Result::Failed) {
                counted = Result::Failed;
                break;
            }
            if (Inherited())
                return Abandoned();
        }
        if (counted == Result::Done && current) {
            own_.users = std::exchange(own_.joining, oxlock::Kept{});
            own_.usersFile = FileId::Of(st);
            return Result::Done;
        }
        if (counted == Result::Failed || (counted == Result::Busy && !wait))
            return counted;
        // Removed or replaced before this object was counted: the others find another file.
        ++attempt;
    }
    return Result::Failed;
}

// The last user of the library to leave, alone with the users' file (no other lock object
// anywhere has it open, and none can start to while this one holds the write lock on byte 1):
// nobody of the library holds the lock. A semaphore that a user of the library left taken when
// it died is given back; then the System V set and the key file go when nobody else is
// counted, and the users' file when this user may remove it (root, or the file's owner: others
// may not remove a file of another user's from the sticky folder, and leave it). The
// semaphore's name stays, whoever has its file open or not: a program may have looked the name
// up in any instant before a removal and open the file after it, while a newcomer makes a new
// file at the name; the two would then hold two semaphores.
void CSemaphoreControl::LeaveAsLastUser() {
    if (TakeTurn(false) != Result::Done) {
        keyFile_.CountOut(keyFilePath_, own_.users.fd, own_.semId);
        return;
    }
    if (OpenSemaphore(false) == Result::Done)
        semaphore_.GiveBackLeftover(Mark(), nullptr);
    // Closed before the key file is opened: a leave needs no descriptor more than it had.
    CloseSemaphore();
    if (keyFile_.CountOut(keyFilePath_, own_.users.fd, own_.semId) &&
        oxlock::LeadsTo(usersPath_, own_.usersFile))
        unlink(usersPath_.c_str());
    LetGo();
}

CSemaphoreControl::~CSemaphoreControl() {
    ForgetIfInherited();
    // Leaving the lock gives back what is still held.
    ReleaseSemaphore();
    if (own_.users.fd >= 0) {
        // Counted out first, then alone when a write lock on byte 1 is granted: of users that
        // leave at the same moment, the last to try is alone, and it counts them all out.
        // Nothing here waits: a lock another user holds on the file leaves the clean-up to a
        // later leaver.
        oxlock::LockByte(own_.users.fd, F_UNLCK, hgsys::kUsersByte, false);
        if (oxlock::LockByte(own_.users.fd, F_WRLCK, hgsys::kUsersByte, false) == Result::Done &&
            oxlock::LeadsTo(usersPath_, own_.usersFile))
            LeaveAsLastUser();
        // Let go in so many words, not by the close: a child forked an instant ago shares the
        // file's description until its start closes its copy, and would hold the lock meanwhile.
        oxlock::LockByte(own_.users.fd, F_UNLCK, hgsys::kUsersByte, false);
        oxlock::CloseKept(own_.users);
    }
}
