#include "LockFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

#include "CallScope.h"

namespace oxlock {
namespace {

// The lock folder, open to all as the lock files are (kLockFileMode), carries the sticky bit:
// everybody may add key files, nobody may remove or replace another user's.
constexpr mode_t kFolderMode = 01777;

// Never following a link, never waiting for a pipe's other end (or a lease's end), never taking
// a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

constexpr char kThreadStatus[] = "/proc/thread-self/status";

// The file at the path opened, known to a child made meanwhile by the file the path led to an
// instant before (when not given).
StepFile OpenByName(const char* path, int flags, FileId expected = {}) {
    struct stat st;
    if (expected == FileId{} && lstat(path, &st) == 0)
        expected = FileId::Of(st);
    return OpenStep(Expected{path, expected}, [&] { return open(path, flags); });
}

// A name beside the lock files for a file that is made under it and then renamed into place:
// begins with a dot, and carries this process's number and a count, so that two makers never
// meet at it.
std::string TemporaryPath(const std::string& path) {
    static std::atomic<unsigned> made{0};
    return path.substr(0, path.rfind('/') + 1) + ".oxlock-new." + std::to_string(getpid()) + "." +
           std::to_string(made.fetch_add(1));
}

// The bytes of a new lock file in a file that nobody else can open yet.
bool Fill(int fd, const unsigned char* bytes, size_t size) {
    return fchmod(fd, kLockFileMode) == 0 &&
           (size == 0 || pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size));
}

// Puts the file made under its temporary name in place, only while the name is free.
bool Place(const std::string& temporary, const std::string& path) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot rename without replacing: linked into place, which fails where
    // the name is taken.
    if ((errno != EINVAL && errno != ENOSYS) || link(temporary.c_str(), path.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}

// Makes a lock file as sem_open makes a semaphore's: its bytes in a file of its own, open to
// all, put in place whole and only while the name is free. The file is made without opening it
// (mknod) under a name of the library's own, so that its identity is known before it has a
// descriptor: a child made in any instant of the open finds it by that alone. The open file, or
// none (errno EEXIST when another process made it meanwhile). A process killed before the file is
// in place leaves it under its temporary name (until /dev/shm is emptied at boot).
StepFile CreateLockFile(const std::string& path, const unsigned char* bytes, size_t size) {
    std::string temporary;
    int made = -1;
    for (int attempt = 0; attempt < kAttempts && made != 0; ++attempt) {
        temporary = TemporaryPath(path);
        made = mknod(temporary.c_str(), S_IFREG | 0600, 0);
        if (made != 0 && errno != EEXIST)
            return StepFile();
    }
    struct stat st;
    if (made != 0 || lstat(temporary.c_str(), &st) != 0 ||
        ((st.st_mode & 0600) != 0600 && chmod(temporary.c_str(), 0600) != 0))
        return StepFile();
    const FileId id = FileId::Of(st);
    StepFile file = OpenByName(temporary.c_str(), O_RDWR | kOpenFlags, id);
    if (file.fd() >= 0 && file.file() == id && Fill(file.fd(), bytes, size) &&
        Place(temporary, path) && file.Restat())
        return file;
    const int error = file.fd() < 0 || file.file() == id ? errno : ESTALE;
    if (LeadsTo(temporary, id))
        unlink(temporary.c_str());
    file.Close();
    errno = error;
    return StepFile();
}

// The open file when it is the file given; else none (errno ESTALE).
StepFile TheFile(StepFile opened, FileId file) {
    if (opened.fd() >= 0 && opened.file() != file) {
        opened.Close();
        errno = ESTALE;
    }
    return opened;
}

// A lock refused: Busy when somebody else holds it, Failed otherwise.
Result LockRefused() {
    return errno == EAGAIN || errno == EACCES ? Result::Busy : Result::Failed;
}

hgsys::LockFileVerdict JudgeKeyFile(const struct stat& st) {
    return hgsys::judgeLockFile(st, geteuid(), LinksProtected(), hgsys::LockFileKind::Key);
}

}  // namespace

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool LeadsTo(const std::string& path, FileId file) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && FileId::Of(st) == file;
}

StepFile OpenAgain(const std::string& path, int flags, FileId file) {
    return TheFile(OpenByName(path.c_str(), flags | kOpenFlags, file), file);
}

StepFile Reopen(int fd, FileId file, int flags) {
    const std::string path = "/proc/thread-self/fd/" + std::to_string(fd);
    return TheFile(
        OpenStep(Expected{nullptr, file},
                 [&] { return open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }),
        file);
}

bool LinksProtected() {
    const StepFile setting = OpenByName(hgsys::kProtectedHardlinksPath, O_RDONLY | O_CLOEXEC);
    return hgsys::hardLinksProtectedIn(setting.fd());
}

bool SemaphoreFolderTrusted() {
    struct stat st;
    return lstat(hgsys::semaphoreFolderPath().c_str(), &st) == 0 &&
           hgsys::isTrustedSemaphoreFolder(st);
}

Kept OpenLockFile(const std::string& path, hgsys::LockFileKind kind, const unsigned char* fresh,
                  size_t size, uid_t euid, bool linksProtected, struct stat* st, FileId expected) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        StepFile file =
            OpenByName(path.c_str(), O_RDWR | kOpenFlags, attempt == 0 ? expected : FileId{});
        if (file.fd() < 0 && errno == ENOENT && fresh)
            file = CreateLockFile(path, fresh, size);
        if (file.fd() < 0 && errno == EEXIST)
            continue;  // made by another process meanwhile: open that one
        if (file.fd() < 0)
            return Kept{};
        *st = file.status();
        if (hgsys::judgeLockFile(*st, euid, linksProtected, kind) == hgsys::LockFileVerdict::Usable)
            return Keep(std::move(file));
        break;
    }
    errno = EPERM;
    return Kept{};
}

bool LockFolderUsable(bool* mayReplace) {
    *mayReplace = false;
    const std::string path = hgsys::lockFolderPath();
    const bool made = mkdir(path.c_str(), kFolderMode) == 0;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    const bool own = S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    // mkdir applied the umask: the folder made now gets its mode exactly. (Only its owner, or
    // root, can put anything else at its name in the sticky folder above.)
    if (made && own && chmod(path.c_str(), kFolderMode) == 0)
        st.st_mode = (st.st_mode & ~07777) | kFolderMode;
    // Repairable: left open to all without the sticky bit by an earlier release.
    const hgsys::LockFolderTrust trust = hgsys::judgeLockFolder(st, geteuid());
    const bool usable =
        trust == hgsys::LockFolderTrust::Trusted ||
        (trust == hgsys::LockFolderTrust::Repairable && chmod(path.c_str(), kFolderMode) == 0);
    *mayReplace = usable && own;
    return usable;
}

// Anybody may lock a key file open to all, so the lock for the update of its count is never
// waited for: a request, a release or a leave that finds it locked leaves the count to a later
// call. Only a key file of its kind's form is read or written through. Where the process may
// replace what stands at its name (its own lock folder), what can go without following it or
// losing a file's data (a link, a pipe, a socket, an empty folder, one name of a file with
// others) is removed and the key file made anew; anything else is left as it stands. An
// existing file is opened without O_CREAT, which a sticky folder may forbid on other users'
// files.
StepFile OpenKeyFile(const std::string& path, bool create, bool mayReplace, KeyFileState* state) {
    *state = KeyFileState{};
    struct stat st;
    FileId before;
    if (lstat(path.c_str(), &st) == 0) {
        before = FileId::Of(st);
        if (create && mayReplace && JudgeKeyFile(st) != hgsys::LockFileVerdict::Usable &&
            hgsys::isRemovableAtLockName(st) &&
            (S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0)
            before = FileId{};
    }
    StepFile key = OpenByName(path.c_str(), O_RDWR | kOpenFlags, before);
    if (key.fd() < 0 && errno == ENOENT && create) {
        key = CreateLockFile(path, nullptr, 0);
        if (key.fd() >= 0)
            state->created = true;
        else if (errno == EEXIST)
            key = OpenByName(path.c_str(), O_RDWR | kOpenFlags);
    }
    if (key.fd() < 0 || JudgeKeyFile(key.status()) != hgsys::LockFileVerdict::Usable)
        return StepFile();
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(key.fd(), F_OFD_SETLK, &whole) != 0) {
        state->locked = true;
        return StepFile();
    }
    return key;
}

Result LockByte(int fd, short type, off_t byte, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    if (!wait)
        return fcntl(fd, F_OFD_SETLK, &range) == 0 ? Result::Done : LockRefused();
    // A cancellation point of the C library's: the program's handlers and cancellation reach the
    // request here.
    const WaitScope scope;
    return fcntl(fd, F_OFD_SETLKW, &range) == 0 ? Result::Done : LockRefused();
}

ssize_t ReadThreadStatus(char* text, size_t size) {
    const StepFile status = OpenByName(kThreadStatus, O_RDONLY | O_CLOEXEC);
    return status.fd() < 0 ? -1 : read(status.fd(), text, size);
}

}  // namespace oxlock
