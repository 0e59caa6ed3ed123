// A System V set that stood under a key file's key before the file was born was made for another
// file (one removed since, whose inode the key file took) or by somebody who guessed the key: the
// library never joins it, and the lock rests on the POSIX semaphore. The kernel stamps a set's
// change time in whole seconds as its clock tick last set them, so the set that the maker of a key
// file made right after the file can read a second before the file's birth: that one is the
// lock's, and the library joins it.
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>

#include <hg/testing/HangGuard.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace oxlock_testing;

// The System V key that ftok (project 0) gives a file of the device and inode.
key_t KeyOf(dev_t dev, ino_t ino) {
    return static_cast<key_t>((ino & 0xffff) | ((dev & 0xff) << 16));
}

// The seconds of the clock that stamps a set's change time: the one the tick sets.
long long TickSeconds() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec;
}

// The set's change time, -1 when it cannot be read.
long long ChangeTime(int set) {
    struct semid_ds info {};
    return hgsys::setStatus(set, &info) ? static_cast<long long>(info.sem_ctime) : -1;
}

// The file's birth time in whole seconds, -1 when the file system does not tell it.
long long BirthTime(const fs::path& file) {
    struct statx born {};
    if (statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &born) != 0 ||
        (born.stx_mask & STATX_BTIME) == 0)
        return -1;
    return born.stx_btime.tv_sec;
}

// Each test's lock folder on a tmpfs of its own, mounted at the test's folder in a mount
// namespace of this process and its children: nobody else numbers files there, and a tmpfs
// numbers its files one after the other, so the key of the next key file is known before the
// file is made.
class SetsBeforeTheKeyFile : public OxLock {
protected:
    void SetUp() override {
        OxLock::SetUp();
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", root_.c_str(), "tmpfs", 0, "mode=0755") != 0)
            GTEST_SKIP() << "no file system of its own: " << std::strerror(errno);
        mounted_ = true;
        fs::create_directories(root_ / "var/lock/QORA");
        ASSERT_EQ(chmod((root_ / "var/lock/QORA").c_str(), 01777), 0);
        if (BirthTime(root_ / "var/lock/QORA") == -1)
            GTEST_SKIP() << "no birth times on tmpfs: no set shows that it stood before its file";
    }
    void TearDown() override {
        // The sets its key files name go before the file system does.
        if (mounted_) {
            removeSets();
            umount2(root_.c_str(), MNT_DETACH);
        }
        OxLock::TearDown();
    }

    bool mounted_ = false;
};

// A set planted at value 1 (as a program of the documented protocol makes one) under the key of
// the next key file, the file born a second or two after the set's stamp: made by another program
// before the library's first request, or by that request itself. One stamped a second before a
// file that another program made may have been made right after it: it is the lock's, joined
// (counted in the key file, taken while the library holds the lock) and removed with the key file
// by the last leaver. One stamped two seconds before, or one that the library found when it made
// the key file, is never joined: the key file counts nobody, the set keeps its value throughout
// and is left standing. Either way the POSIX semaphore keeps another program out while the library
// holds the lock.
TEST_F(SetsBeforeTheKeyFile, AreNeverJoinedUnlessStampedWithTheFile) {
    const struct {
        const char* name;
        int secondsBefore;     // the set's stamp, before the key file's birth
        bool libraryMakesKey;  // the library's request makes the key file
        bool joined;
    } cases[] = {
        {"a second before a key file of another program's", 1, false, true},
        {"two seconds before a key file of another program's", 2, false, false},
        {"a second before the key file the library makes", 1, true, false},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe holder;
        Peer other(static_cast<uid_t>(-1), true);
        ASSERT_TRUE(AllInitialized({&holder, &other}));
        std::string product;
        fs::path key;
        int set = -1;
        std::string taken;
        // Planted and the key file made; again (under the next file's key) when the birth came
        // out at another distance from the stamp: this process was held up past a second's turn.
        const auto plantedAtTheDistance = [&] {
            product = "P" + std::to_string(attempt++);
            key = keyFile("Order", product);
            const fs::path scratch = key.parent_path() / "scratch";
            { std::ofstream(scratch) << ""; }
            struct stat before {};
            const bool numbered = stat(scratch.c_str(), &before) == 0;
            fs::remove(scratch);
            if (!numbered)
                return false;
            set = semget(KeyOf(before.st_dev, before.st_ino + 1), 1, IPC_CREAT | IPC_EXCL | 0666);
            // A set of somebody else's under that key: the next file's key then.
            if (set == -1)
                return false;
            const bool planted = semctl(set, 0, SETVAL, 1) == 0;
            const long long stamp = ChangeTime(set);
            if (planted && hg::testing::TrueBeforeHang(
                               [&] { return TickSeconds() >= stamp + c.secondsBefore; })) {
                if (c.libraryMakesKey) {
                    taken = holder.call("order" + args(product));
                } else {
                    const int fd = open(key.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (fd >= 0) {
                        fchmod(fd, 0666);
                        close(fd);
                    }
                }
            }
            struct stat made {};
            if (planted && stat(key.c_str(), &made) == 0 && made.st_ino == before.st_ino + 1 &&
                BirthTime(key) - ChangeTime(set) == c.secondsBefore)
                return true;
            if (c.libraryMakesKey)
                holder.call("unorder" + args(product));
            semctl(set, 0, IPC_RMID);
            fs::remove(key);
            return false;
        };
        ASSERT_TRUE(hg::testing::TrueBeforeHang(plantedAtTheDistance));
        if (!c.libraryMakesKey)
            taken = holder.call("order" + args(product));
        EXPECT_EQ(taken, "0x0");
        EXPECT_EQ(fileText(key), c.joined ? "1" : "");
        EXPECT_EQ(semctl(set, 0, GETVAL), c.joined ? 0 : 1);
        // The other program answers busy so for every kind but the long lock.
        EXPECT_EQ(other.call("take" + args(product) + " Order 0"), kShortBusy);
        EXPECT_EQ(holder.call("unorder" + args(product)), "0x0");
        EXPECT_EQ(semctl(set, 0, GETVAL), 1);
        EXPECT_EQ(other.call("take" + args(product) + " Order 0"), "0x0");
        EXPECT_EQ(other.call("give" + args(product) + " Order"), "0x0");
        EXPECT_EQ(other.call("release"), "0x0");
        EXPECT_EQ(holder.call("release"), "0x0");
        // The last leaver removes the lock's own set and its key file, and nothing it never
        // joined.
        EXPECT_EQ(semctl(set, 0, GETVAL), c.joined ? -1 : 1);
        EXPECT_EQ(fs::exists(key), !c.joined);
        if (!c.joined) {
            semctl(set, 0, IPC_RMID);
            fs::remove(key);
        }
    }
}

}  // namespace
