#include "KeyFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <hgsys/LockFolder.h>

namespace oxlock {
namespace {

// The library's users that counted themselves in the key file, as the users' file keeps it.
// Anybody may write the file: the number only ever lowers the key file's count, and never below
// 0.
uint32_t CountedUsers(int usersFd) {
    uint32_t count = 0;
    if (pread(usersFd, &count, sizeof count, 0) != static_cast<ssize_t>(sizeof count))
        return 0;
    return count;
}

void SetCountedUsers(int usersFd, uint32_t count) {
    const ssize_t written = pwrite(usersFd, &count, sizeof count, 0);
    (void)written;
}

// A set whose maker was killed between making it and giving it its value holds 0 although
// nobody ever took it (no operation ever completed on it): it gets its value on the maker's
// behalf, else every program of the documented protocol would wait for it for ever. The value
// is read before the record, so that a take that completed after the read shows in the record.
void GiveNeverGivenValue(int set) {
    struct semid_ds info {};
    if (semctl(set, 0, GETVAL) == 0 && hgsys::setStatus(set, &info) && info.sem_otime == 0)
        semctl(set, 0, SETVAL, 1);
}

int SemOp(int set, const struct sembuf* ops, size_t count) {
    return semop(set, const_cast<struct sembuf*>(ops), count);
}

constexpr short kNoWaitUndo = static_cast<short>(SEM_UNDO | IPC_NOWAIT);

}  // namespace

int KeyFile::LoadNumber(int fd) {
    char text[hgsys::kKeyFileMaxSize + 2] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n < 0 || n > hgsys::kKeyFileMaxSize)
        return -1;
    if (n == 0)
        return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(std::max(value, 0L));
}

void KeyFile::WriteNumber(int fd, int number) {
    const std::string text = std::to_string(number);
    if (ftruncate(fd, 0) == 0) {
        const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
        (void)written;
    }
}

int KeyFile::Join(const std::string& path, int usersFd) {
    // A key file whose set was found not to be this lock's stays so for as long as it stands.
    if (foreign_ != FileId{}) {
        if (LeadsTo(path, foreign_))
            return -1;
        foreign_ = FileId{};
    }
    bool mayReplace = false;
    if (!LockFolderUsable(&mayReplace))
        return -1;
    // A key file that is refused (something another user put at its name), or locked this
    // instant, leaves this request without a System V semaphore, as a missing lock folder does.
    KeyFileState state;
    StepFile keyFile = OpenKeyFile(path, true, mayReplace, &state);
    if (keyFile.fd() < 0)
        return -1;
    const int fd = keyFile.fd();
    const key_t key = ftok(path.c_str(), 0);
    int count = LoadNumber(fd);
    int id = key == -1 ? -1 : semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    bool counted = false;
    if (id != -1) {
        if (semctl(id, 0, SETVAL, 1) == 0) {
            // A new set: whoever the file counted used another one.
            count = 1;
            SetCountedUsers(usersFd, 1);
            counted = true;
        } else {
            id = -1;
        }
    } else if (key != -1 && errno == EEXIST) {
        // A set that stood before its key file was made for another key file (one removed
        // since, whose inode the new one took, or one whose inode lies a multiple of 65,536
        // away) or by somebody who guessed the key: it is not this lock's, and is not joined
        // while this key file stands (the POSIX semaphore decides all the same; the agent names
        // the set). On a key file this request made, whose key named no set before it was put
        // in place, such a set was made in the instant since. An unreadable count leaves the
        // file as it is.
        const bool stoodBefore = state.created || (count >= 0 && (id = semget(key, 1, 0)) != -1 &&
                                                   hgsys::setStoodBeforeKeyFile(fd, id));
        if (stoodBefore)
            foreign_ = keyFile.file();
        if (stoodBefore || count < 0)
            id = -1;
        if (id != -1) {
            GiveNeverGivenValue(id);
            ++count;
            SetCountedUsers(usersFd, CountedUsers(usersFd) + 1);
            counted = true;
        }
    }
    if (counted)
        WriteNumber(fd, count);
    return id;
}

bool KeyFile::CountOut(const std::string& path, int usersFd, int set) const {
    KeyFileState state;
    StepFile key = path.empty() ? StepFile() : OpenKeyFile(path, false, false, &state);
    const int fd = key.fd();
    // Locked this instant, or not to be opened for want of a descriptor or memory: the key file
    // may count others still, and the count is left to a later leaver.
    if (fd < 0 && (state.locked || OutOfResources(errno)))
        return false;
    const uint32_t counted = CountedUsers(usersFd);
    int count = 0;
    if (fd >= 0) {
        count = LoadNumber(fd);
        if (count >= 0 && counted > 0) {
            count =
                std::max<int>(0, count - static_cast<int>(std::min<uint32_t>(counted, INT_MAX)));
            WriteNumber(fd, count);
        }
    }
    if (counted > 0)
        SetCountedUsers(usersFd, 0);
    if (set != -1 && count == 0 && semctl(set, 0, GETNCNT) == 0 && semctl(set, 0, GETVAL) == 1 &&
        semctl(set, 0, IPC_RMID) == 0 && fd >= 0)
        unlink(path.c_str());
    return true;
}

bool TakeSet(int set) {
    const struct sembuf take = {0, -1, kNoWaitUndo};
    return SemOp(set, &take, 1) == 0;
}

void GiveSetBack(int set) {
    // Raised from 0 to 1 in one operation. When it is above 0 already, somebody raised it while
    // this process held it: its maker, whose first value came after a joiner had given the set
    // one (SETVAL, which also cleared this process's undo), or a program that gave it back
    // without holding it. It is left as it is: a give-back on top would leave it at 2, and one
    // that only settled this process's undo would, after such a SETVAL, take the set down to 0
    // at the process's end, for good.
    const struct sembuf fromZero[] = {{0, 0, IPC_NOWAIT}, {0, 1, kNoWaitUndo}};
    SemOp(set, fromZero, 2);
}

}  // namespace oxlock
