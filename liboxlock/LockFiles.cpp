#include "LockFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "CallScope.h"

namespace oxlock {
namespace {

// The lock folder, open to all as the lock files are (LockFiles.h: kLockFileMode), carries the
// sticky bit: everybody may add key files, nobody may remove or replace another user's.
constexpr mode_t kFolderMode = 01777;

// Never following a link, never waiting for a pipe's other end (or a lease's end), never taking
// a terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The calling thread's entry in /proc for its descriptor, which leads to the file itself, also
// once (or before) it has a name. Of the calling thread: /proc/self names the table of the
// process's main thread, which another thread may not share (unshare(CLONE_FILES)), and which
// is empty once the main thread has ended.
std::string ThreadFdPath(int fd) {
    return "/proc/thread-self/fd/" + std::to_string(fd);
}

// A name beside the lock files for a file that is made under it and then renamed into place:
// begins with a dot, and carries this process's number and a count, so that two makers never
// meet at it.
std::string TemporaryName() {
    static std::atomic<unsigned> made{0};
    return ".oxlock-new." + std::to_string(getpid()) + "." + std::to_string(made.fetch_add(1));
}

// The bytes of a new lock file in a file that nobody else can open yet.
bool Fill(int fd, const unsigned char* bytes, size_t size) {
    return fchmod(fd, kLockFileMode) == 0 &&
           (size == 0 || pwrite(fd, bytes, size, 0) == static_cast<ssize_t>(size));
}

// The file's identity, read from its descriptor (none when it cannot be read).
FileId IdentityOf(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? FileId::Of(st) : FileId{};
}

// Where a file without a name cannot be linked into place (no /proc to link it through): made
// under a temporary name and renamed into place only while the name is free. A process killed
// between the two leaves that temporary file behind (until /dev/shm is emptied at boot).
StepFile CreateUnderTemporaryName(int folder, const std::string& name, const unsigned char* bytes,
                                  size_t size) {
    const std::string temporary = TemporaryName();
    StepFile file = OpenStep(Making(folder, temporary), [&] {
        return openat(folder, temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | kOpenFlags, 0600);
    });
    const int fd = file.fd();
    if (fd < 0)
        return StepFile();
    // Known by itself from here on: its name changes.
    file.Is(IdentityOf(fd));
    if (Fill(fd, bytes, size) &&
        renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return file;
    const int error = errno;
    unlinkat(folder, temporary.c_str(), 0);
    file.Close();
    errno = error;
    return StepFile();
}

// Makes a lock file as sem_open makes a semaphore's: its bytes in a file of its own, open to
// all, put in place only while the name is free. The file is made without a name and linked
// into place whole, so that a process killed at any instant leaves nothing behind (no file, or
// one of its kind's form). The open file, or none (errno EEXIST when another process made it
// meanwhile).
StepFile CreateLockFile(int folder, const std::string& name, const unsigned char* bytes,
                        size_t size) {
    StepFile made = OpenStep(Making::Nameless(folder), [&] {
        return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    });
    const int fd = made.fd();
    if (fd < 0)
        return OutOfResources(errno) ? StepFile()
                                     : CreateUnderTemporaryName(folder, name, bytes, size);
    const FileId id = IdentityOf(fd);
    made.Is(id);
    bool linked = Fill(fd, bytes, size);
    if (linked && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
        // Linking a descriptor needs CAP_DAC_READ_SEARCH before Linux 6.10; without it the file
        // is linked through its name in /proc, and without /proc made under a temporary name.
        linked = errno != EEXIST && linkat(AT_FDCWD, ThreadFdPath(fd).c_str(), folder,
                                           name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST && !OutOfResources(errno)) {
            made.Close();
            return CreateUnderTemporaryName(folder, name, bytes, size);
        }
    }
    if (!linked) {
        made.Close();
        return StepFile();
    }
    // Opened again through its name, so that the descriptor kept shows that name (in /proc, to
    // lsof and fuser) rather than the nameless file it was made as.
    StepFile reopened =
        OpenStep(Making(id), [&] { return openat(folder, name.c_str(), O_RDWR | kOpenFlags); });
    if (reopened.fd() >= 0 && LeadsTo(reopened.fd(), "", id))
        return reopened;
    return made;
}

// A lock refused: Busy when somebody else holds it, Failed otherwise.
Result LockRefused() {
    return errno == EAGAIN || errno == EACCES ? Result::Busy : Result::Failed;
}

hgsys::LockFileVerdict JudgeKeyFile(const struct stat& st) {
    return hgsys::judgeLockFile(st, geteuid(), LinksProtected(), hgsys::LockFileKind::Key);
}

}  // namespace

bool LinksProtected() {
    // The setting's file is open for this read alone.
    StepFile setting = OpenStep(Making(std::string(hgsys::kProtectedHardlinksPath)), [] {
        return open(hgsys::kProtectedHardlinksPath, O_RDONLY | O_CLOEXEC);
    });
    if (setting.fd() >= 0)
        setting.Is(IdentityOf(setting.fd()));
    return hgsys::hardLinksProtectedIn(setting.fd());
}

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

bool LeadsTo(int folder, const std::string& name, FileId file) {
    struct stat st;
    return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH) == 0 &&
           FileId::Of(st) == file;
}

StepFile OpenAgain(int folder, const std::string& name, int flags, FileId file) {
    StepFile again =
        OpenStep(Making(file), [&] { return openat(folder, name.c_str(), flags | kOpenFlags); });
    if (again.fd() < 0)
        return StepFile();
    if (!LeadsTo(again.fd(), "", file)) {
        again.Close();
        errno = ESTALE;
        return StepFile();
    }
    again.Is(file);
    return again;
}

StepFile Reopen(int fd, FileId file, int flags) {
    StepFile reopened = OpenStep(Making(file), [&] {
        return open(ThreadFdPath(fd).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    reopened.Is(file);
    return reopened;
}

Kept OpenLockFile(int folder, const std::string& name, hgsys::LockFileKind kind,
                  const unsigned char* fresh, size_t size, uid_t euid, bool linksProtected,
                  struct stat* st, FileId expected) {
    for (int attempt = 0; folder >= 0 && attempt < kAttempts; ++attempt) {
        // The file found there last time, when known, saves a look at the name.
        StepFile file = OpenStep(Making(folder, name, attempt == 0 ? expected : FileId{}),
                                 [&] { return openat(folder, name.c_str(), O_RDWR | kOpenFlags); });
        if (file.fd() < 0 && errno == ENOENT && fresh)
            file = CreateLockFile(folder, name, fresh, size);
        if (file.fd() < 0 && errno == EEXIST)
            continue;  // made by another process meanwhile: open that one
        if (file.fd() < 0)
            return Kept{};
        if (fstat(file.fd(), st) != 0)
            break;
        file.Is(FileId::Of(*st));
        if (hgsys::judgeLockFile(*st, euid, linksProtected, kind) == hgsys::LockFileVerdict::Usable)
            return Keep(std::move(file), FileId::Of(*st));
        break;
    }
    errno = EPERM;
    return Kept{};
}

StepFile OpenLockFolder(bool* mayReplace) {
    *mayReplace = false;
    const std::string path = hgsys::lockFolderPath();
    const bool made = mkdir(path.c_str(), kFolderMode) == 0;
    StepFile folder = OpenStep(Making(path), [&] {
        return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    const int fd = folder.fd();
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return StepFile();
    folder.Is(FileId::Of(st));
    bool usable = false;
    // mkdir applied the umask: the folder made now gets its mode exactly.
    if (made && st.st_uid == geteuid() && fchmod(fd, kFolderMode) == 0)
        st.st_mode = (st.st_mode & ~07777) | kFolderMode;
    switch (hgsys::judgeLockFolder(st, geteuid())) {
        case hgsys::LockFolderTrust::Trusted:
            usable = true;
            break;
        case hgsys::LockFolderTrust::Repairable:
            // Left open to all without the sticky bit by an earlier release.
            usable = fchmod(fd, kFolderMode) == 0;
            break;
        default:
            break;
    }
    *mayReplace = usable && st.st_uid == geteuid();
    return usable ? std::move(folder) : StepFile();
}

// Anybody may lock a key file open to all, so the lock for the update of its count is never
// waited for: a request, a release or a leave that finds it locked leaves the count to a later
// call. Only a key file of its kind's form is read or written through. Where the process may
// replace what stands at its name (its own lock folder), what can go without following it or
// losing a file's data (a link, a pipe, a socket, an empty folder, one name of a file with
// others) is removed and the key file made anew; anything else is left as it stands. An
// existing file is opened without O_CREAT, which a sticky folder may forbid on other users'
// files.
StepFile OpenKeyFile(int folder, const std::string& name, bool create, bool mayReplace,
                     KeyFileState* state) {
    *state = KeyFileState{};
    struct stat st;
    if (create && mayReplace && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        JudgeKeyFile(st) != hgsys::LockFileVerdict::Usable && hgsys::isRemovableAtLockName(st))
        unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
    const auto openByName = [&] {
        return OpenStep(Making(folder, name),
                        [&] { return openat(folder, name.c_str(), O_RDWR | kOpenFlags); });
    };
    StepFile key = openByName();
    if (key.fd() < 0 && errno == ENOENT && create) {
        key = CreateLockFile(folder, name, nullptr, 0);
        if (key.fd() >= 0)
            state->created = true;
        else if (errno == EEXIST)
            key = openByName();
    }
    if (key.fd() < 0 || fstat(key.fd(), &st) != 0)
        return StepFile();
    key.Is(FileId::Of(st));
    if (JudgeKeyFile(st) != hgsys::LockFileVerdict::Usable)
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
    if (fcntl(fd, F_OFD_SETLKW, &range) == 0)
        return Result::Done;
    return LockRefused();
}

}  // namespace oxlock
