// The System V set a key file names (ftok: 8 bits of the file's device and 16 of its inode) is the
// lock's only when it was made for that file. A set that stood under a key file's key before the
// file was born was made for another file (one removed since, whose inode the key file took) or
// by somebody who guessed the key: the library never joins it, and the lock rests on the POSIX
// semaphore. The kernel stamps a set's change time in whole seconds as its clock tick last set
// them, so the set that the maker of a key file made right after the file can read a second before
// the file's birth: that one is the lock's, and the library joins it. And two key files whose
// inodes lie a multiple of 65,536 apart have one key: the library never puts a key file of its
// making in place while a set stands under its key, so that no set is found through two monitors'
// key files of its making.
#include "OwnMounts.h"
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

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
// namespace of this process and its children, and System V sets of a namespace of their own:
// nobody else numbers files there or makes sets, and a tmpfs numbers its files one after the
// other (it hands a number out once), so the key of the next key file is known before the file is
// made.
class LockFolderOfItsOwn : public OxLock {
protected:
    void SetUp() override {
        OxLock::SetUp();
        hostSets_ = open("/proc/self/ns/ipc", O_RDONLY | O_CLOEXEC);
        if (hostSets_ < 0 || !OwnMounts(CLONE_NEWIPC) ||
            mount("tmpfs", root_.c_str(), "tmpfs", 0, "mode=0755") != 0)
            GTEST_SKIP() << "no file system of its own: " << std::strerror(errno);
        mounted_ = true;
        fs::create_directories(folder());
        ASSERT_EQ(chmod(folder().c_str(), 01777), 0);
    }
    void TearDown() override {
        // The sets its key files name go before the file system does.
        if (mounted_) {
            removeSets();
            umount2(root_.c_str(), MNT_DETACH);
        }
        if (hostSets_ >= 0) {
            // The cases after this one in the same process see the host's sets again.
            EXPECT_EQ(setns(hostSets_, CLONE_NEWIPC), 0);
            close(hostSets_);
        }
        OxLock::TearDown();
    }
    fs::path folder() const { return root_ / "var/lock/QORA"; }

    // The library's user holds the order lock of the product, whose key file's key names the set
    // (taken: the user's answer to its request). Joined, the set is the lock's: counted in the key
    // file, taken while the library holds the lock and removed with the key file by the last
    // leaver. Not joined, the key file counts nobody, the set keeps its value throughout and is
    // left standing. Either way the POSIX semaphore keeps another program out while the library
    // holds the lock.
    void expectJoined(bool joined, Probe& holder, const std::string& product,
                      const std::string& taken, int set) {
        const fs::path key = keyFile("Order", product);
        const std::string lock = args(product) + " Order";
        Peer other(static_cast<uid_t>(-1), true);
        ASSERT_EQ(other.call("init"), "0x0");
        EXPECT_EQ(taken, "0x0");
        EXPECT_EQ(fileText(key), joined ? "1" : "");
        EXPECT_EQ(semctl(set, 0, GETVAL), joined ? 0 : 1);
        // The other program answers busy so for every kind but the long lock.
        EXPECT_EQ(other.call("take" + lock + " 0"), kShortBusy);
        EXPECT_EQ(holder.call("unorder" + args(product)), "0x0");
        EXPECT_EQ(semctl(set, 0, GETVAL), 1);
        EXPECT_EQ(other.call("take" + lock + " 0"), "0x0");
        EXPECT_EQ(other.call("give" + lock), "0x0");
        EXPECT_EQ(other.call("release"), "0x0");
        EXPECT_EQ(holder.call("release"), "0x0");
        // The last leaver removes the lock's own set and its key file, and nothing it never joined.
        EXPECT_EQ(semctl(set, 0, GETVAL), joined ? -1 : 1);
        EXPECT_EQ(fs::exists(key), !joined);
        if (!joined) {
            semctl(set, 0, IPC_RMID);
            fs::remove(key);
        }
    }

    bool mounted_ = false;
    int hostSets_ = -1;
};

class SetsBeforeTheKeyFile : public LockFolderOfItsOwn {
protected:
    void SetUp() override {
        LockFolderOfItsOwn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (BirthTime(folder()) == -1)
            GTEST_SKIP() << "no birth times on tmpfs: no set shows that it stood before its file";
    }
};

// A set planted at value 1 (as a program of the documented protocol makes one) under the key of
// the next key file, which another program makes a second or two after the set's stamp. One
// stamped a second before the file may have been made right after it: it is the lock's, and
// joined. One stamped two seconds before is never joined.
TEST_F(SetsBeforeTheKeyFile, AreNeverJoinedUnlessStampedWithTheFile) {
    const struct {
        const char* name;
        int secondsBefore;  // the set's stamp, before the key file's birth
        bool joined;
    } cases[] = {
        {"a second before a key file of another program's", 1, true},
        {"two seconds before a key file of another program's", 2, false},
    };
    int attempt = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Probe holder;
        ASSERT_EQ(holder.call("init"), "0x0");
        std::string product;
        fs::path key;
        int set = -1;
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
                const int fd = open(key.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    fchmod(fd, 0666);
                    close(fd);
                }
            }
            struct stat made {};
            if (planted && stat(key.c_str(), &made) == 0 && made.st_ino == before.st_ino + 1 &&
                BirthTime(key) - ChangeTime(set) == c.secondsBefore)
                return true;
            semctl(set, 0, IPC_RMID);
            fs::remove(key);
            return false;
        };
        ASSERT_TRUE(hg::testing::TrueBeforeHang(plantedAtTheDistance));
        expectJoined(c.joined, holder, product, holder.call("order" + args(product)), set);
    }
}

constexpr char kTemporaryPrefix[] = ".oxlock-new.";

// What a process did under a temporary name in the lock folder while it served a command: the
// inode numbers of the files it made there, in order, and its answer.
struct Made {
    std::vector<ino_t> files;
    std::string answer;
};

class KeyFilesOfTheLibrary : public LockFolderOfItsOwn {
protected:
    void TearDown() override {
        for (const int set : planted_)
            semctl(set, 0, IPC_RMID);
        LockFolderOfItsOwn::TearDown();
    }
    // A set made at value 1 under the key, as a program of the documented protocol makes one:
    // its id, -1 when it could not be made. Removed at the case's end.
    int plant(key_t key) {
        const int set = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
        if (set != -1)
            planted_.push_back(set);
        return set != -1 && semctl(set, 0, SETVAL, 1) == 0 ? set : -1;
    }
    Made madeServing(Probe& process, const std::string& command) const {
        Made made;
        Stepper stepper(process.pid());
        if (!stepper.attached())
            return made;
        process.send(command);
        while (stepper.step() && !stepper.atAnswer()) {
            struct stat st {};
            if (stepper.atExitOf(SYS_mknodat) && stepper.result() == 0 &&
                isTemporary(stepper.text(stepper.argument(1))) &&
                lstat(stepper.text(stepper.argument(1)).c_str(), &st) == 0)
                made.files.push_back(st.st_ino);
        }
        stepper.detach();
        made.answer = process.answer();
        return made;
    }
    bool isTemporary(const fs::path& path) const {
        return path.parent_path() == folder() &&
               path.filename().string().rfind(kTemporaryPrefix, 0) == 0;
    }
    // How many names of the lock folder are temporary ones.
    long temporaryNames() const {
        std::error_code ec;
        long names = 0;
        for (const auto& entry : fs::directory_iterator(folder(), ec))
            names += isTemporary(entry.path()) ? 1 : 0;
        return names;
    }
    // The set under the file's key, -1 when there is none.
    static int SetOf(const fs::path& file) {
        const key_t key = ftok(file.c_str(), 0);
        return key == -1 ? -1 : semget(key, 0, 0);
    }

    // A file made in the lock folder and let go at once, which takes a number of the file
    // system's: its status (st_ino 0 when none could be made).
    struct stat fileLetGo() const {
        struct stat st {};
        const int fd = open(folder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 && fstat(fd, &st) != 0)
            st.st_ino = 0;
        if (fd >= 0)
            close(fd);
        return st;
    }
    // Files let go, one or more, until the number the file system hands out next meets the number
    // given in its low 16 bits (all that ftok keeps of it): read from each file, never counted on.
    ::testing::AssertionResult filesLetGoUntilTheNextMeets(ino_t number) const {
        for (long made = 1;; ++made) {
            const struct stat st = fileLetGo();
            if (st.st_ino == 0)
                return ::testing::AssertionFailure() << "no file made: " << std::strerror(errno);
            if ((st.st_ino + 1) % 65536 == number % 65536)
                return ::testing::AssertionSuccess();
            if (made == 2 * 65536)
                return ::testing::AssertionFailure() << "the file system's numbers never met it";
        }
    }
    // How many sets stand in this case's namespace.
    static int SetsInThisNamespace() {
        struct seminfo info {};
        return semctl(0, 0, SEM_INFO, reinterpret_cast<struct semid_ds*>(&info)) == -1
                   ? -1
                   : info.semusz;
    }

    std::vector<int> planted_;
};

// Who holds the second monitor while a program of the documented protocol asks for the first.
enum class SecondsHolder { LibraryUser, AnotherProgram, TheAskingProgram };

std::string SecondsHolderName(const ::testing::TestParamInfo<SecondsHolder>& info) {
    static const char* const names[] = {"LibraryUser", "AnotherProgram", "TheAskingProgram"};
    return names[static_cast<int>(info.param)];
}

void PrintTo(SecondsHolder holder, std::ostream* out) {
    *out << SecondsHolderName(::testing::TestParamInfo<SecondsHolder>(holder, 0));
}

class AFirstMonitorsSet : public KeyFilesOfTheLibrary,
                          public ::testing::WithParamInterface<SecondsHolder> {};

// A program of the documented protocol made the first monitor's key file and set, and stays
// counted in. The lock folder's file system then numbers files until the number it hands out next
// meets the first key file's in its low 16 bits (ftok keeps no more): the library's first file for
// the second monitor's key file gets the first one's key. The library makes its key file anew, and
// the key of the file it puts in place names no set but the one it makes for it; the file it made
// first is gone. A program that locks as the documented protocol has it, asking for the first
// monitor with a wait, takes it at once while the second monitor is held: by a user of the
// library, by another program, or by the asking program itself (which would wait for itself for
// good on a set the two monitors shared).
TEST_P(AFirstMonitorsSet, IsNeverFoundThroughTheSecondMonitorsKeyFile) {
    Peer asker(static_cast<uid_t>(-1), false), another(static_cast<uid_t>(-1), false);
    Probe user;
    ASSERT_TRUE(AllInitialized({&asker, &another, &user}));
    ASSERT_EQ(asker.call("take" + args("First") + " Order 0"), "0x0");
    ASSERT_EQ(asker.call("give" + args("First") + " Order"), "0x0");
    const fs::path first = keyFile("Order", "First");
    struct stat firstFile {};
    ASSERT_EQ(stat(first.c_str(), &firstFile), 0);
    const int firstSet = SetOf(first);
    ASSERT_NE(firstSet, -1);

    ASSERT_TRUE(filesLetGoUntilTheNextMeets(firstFile.st_ino));
    const Made made = madeServing(user, "order" + args("Second"));
    EXPECT_EQ(made.answer, "0x0");
    ASSERT_FALSE(made.files.empty()) << "the library made no key file";
    ASSERT_EQ(made.files.front() % 65536, firstFile.st_ino % 65536)
        << "the library's first file took no number that meets the first key file's key";
    const fs::path second = keyFile("Order", "Second");
    const int secondSet = SetOf(second);
    EXPECT_NE(secondSet, -1) << "the second monitor's key file names no set";
    EXPECT_NE(secondSet, firstSet) << "the second monitor's key file names the first one's set";
    EXPECT_EQ(fileText(second), "1") << "the library did not join the set of its key file";
    EXPECT_EQ(temporaryNames(), 0) << "a file the library made is left under a temporary name";

    Probe* holder = &user;
    if (GetParam() != SecondsHolder::LibraryUser) {
        ASSERT_EQ(user.call("unorder" + args("Second")), "0x0");
        holder = GetParam() == SecondsHolder::AnotherProgram ? &another : &asker;
        ASSERT_EQ(holder->call("take" + args("Second") + " Order 0"), "0x0");
    }
    asker.send("take" + args("First") + " Order 1");
    const bool waited = asker.waitsForLock();
    EXPECT_FALSE(waited) << "the program waited for the second monitor's holder";
    if (!waited) {
        EXPECT_EQ(asker.answer(), "0x0");
        EXPECT_EQ(asker.call("give" + args("First") + " Order"), "0x0");
    }
    // (An asker that waits for itself answers nothing more.)
    const std::string giveBack =
        holder == &user ? "unorder" + args("Second") : "give" + args("Second") + " Order";
    if (!waited || holder != &asker) {
        EXPECT_EQ(holder->call(giveBack), "0x0");
    }
}

INSTANTIATE_TEST_SUITE_P(SecondHeldBy, AFirstMonitorsSet,
                         ::testing::Values(SecondsHolder::LibraryUser,
                                           SecondsHolder::AnotherProgram,
                                           SecondsHolder::TheAskingProgram),
                         SecondsHolderName);

class SetsUnderTheNextKeys : public KeyFilesOfTheLibrary,
                             public ::testing::WithParamInterface<int> {};

// Sets planted at value 1 under the keys of the files the lock folder's file system numbers next.
// A request makes 64 files at most for a key file: past 63 sets its 64th file is the key file,
// with a set of its own; past 64 it makes none this time, and the lock rests on the POSIX
// semaphore (another program is told busy while it is held); the next request makes the key file
// past them. The planted sets are never joined, taken or removed, and nothing the library made is
// left under a temporary name.
TEST_P(SetsUnderTheNextKeys, AreNeverFoundThroughAKeyFileOfTheLibrarys) {
    const int planted = GetParam();
    Probe user;
    Peer other(static_cast<uid_t>(-1), true);
    ASSERT_TRUE(AllInitialized({&user, &other}));
    const struct stat numbered = fileLetGo();
    ASSERT_NE(numbered.st_ino, 0u) << std::strerror(errno);
    for (int n = 1; n <= planted; ++n)
        ASSERT_NE(plant(KeyOf(numbered.st_dev, numbered.st_ino + n)), -1) << std::strerror(errno);
    const fs::path key = keyFile("Order");
    Made made = madeServing(user, "order" + args());
    EXPECT_EQ(made.answer, "0x0");
    ASSERT_FALSE(made.files.empty());
    ASSERT_EQ(made.files.front(), numbered.st_ino + 1) << "the file system numbered other files";
    EXPECT_EQ(made.files.size(), 64u);
    EXPECT_EQ(fs::exists(key), planted < 64);
    EXPECT_EQ(other.call("take" + args() + " Order 0"), kShortBusy);
    if (planted >= 64) {
        ASSERT_EQ(user.call("unorder" + args()), "0x0");
        made = madeServing(user, "order" + args());
        EXPECT_EQ(made.answer, "0x0");
        ASSERT_EQ(made.files.size(), 1u);
    }
    struct stat placed {};
    ASSERT_EQ(stat(key.c_str(), &placed), 0);
    EXPECT_EQ(placed.st_ino, made.files.back());
    const int own = SetOf(key);
    EXPECT_NE(own, -1);
    EXPECT_EQ(std::count(planted_.begin(), planted_.end(), own), 0)
        << "a planted set is the key file's";
    EXPECT_EQ(fileText(key), "1");
    EXPECT_EQ(semctl(own, 0, GETVAL), 0);
    EXPECT_EQ(temporaryNames(), 0) << "a file the library made is left under a temporary name";
    EXPECT_EQ(user.call("unorder" + args()), "0x0");
    EXPECT_EQ(user.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(key));
    for (const int set : planted_)
        EXPECT_EQ(semctl(set, 0, GETVAL), 1) << "a planted set was taken or removed";
}

INSTANTIATE_TEST_SUITE_P(Planted, SetsUnderTheNextKeys, ::testing::Values(63, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Sets";
                         });

using TheKeyZero = KeyFilesOfTheLibrary;

// ftok gives the key 0 (IPC_PRIVATE) to a file whose device's and inode's low bits that it keeps
// are all 0 (the 256th device number of a kind, the 65,536th file): every semget under that key
// makes a set of its own, so no two programs would ever lock on one set through such a key file.
// The library makes its key file anew, past it. (The lock folder's file system mounted again and
// again until one gets such a device number, each mount keeping its number meanwhile; then files
// made until the next number is a multiple of 65,536.)
TEST_F(TheKeyZero, IsTheKeyOfNoKeyFileOfTheLibrarys) {
    const fs::path lock = root_ / "var/lock";
    struct stat mounted {};
    for (int mounts = 0; stat(lock.c_str(), &mounted) == 0 && (mounted.st_dev & 0xff) != 0;
         ++mounts) {
        ASSERT_LT(mounts, 4096) << "no file system got a device number whose low bits are 0";
        ASSERT_EQ(mount("tmpfs", lock.c_str(), "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    }
    ASSERT_EQ(mkdir(folder().c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder().c_str(), 01777), 0);
    Probe user;
    Peer program(static_cast<uid_t>(-1), false);
    ASSERT_TRUE(AllInitialized({&user, &program}));
    ASSERT_TRUE(filesLetGoUntilTheNextMeets(0));
    const Made made = madeServing(user, "order" + args());
    EXPECT_EQ(made.answer, "0x0");
    ASSERT_FALSE(made.files.empty()) << "the library made no key file";
    ASSERT_EQ(KeyOf(mounted.st_dev, made.files.front()), IPC_PRIVATE)
        << "the library's first file did not get the key 0";
    const fs::path key = keyFile("Order");
    EXPECT_NE(ftok(key.c_str(), 0), IPC_PRIVATE);
    const int set = SetOf(key);
    EXPECT_NE(set, -1);
    EXPECT_EQ(fileText(key), "1");
    EXPECT_EQ(temporaryNames(), 0) << "a file the library made is left under a temporary name";
    EXPECT_EQ(SetsInThisNamespace(), 1) << "a set was made beside the key file's";
    // A program of the documented protocol finds the library's set through the key file.
    EXPECT_EQ(user.call("unorder" + args()), "0x0");
    EXPECT_EQ(program.call("take" + args() + " Order 0"), "0x0");
    EXPECT_EQ(semctl(set, 0, GETVAL), 0);
    EXPECT_EQ(program.call("give" + args() + " Order"), "0x0");
}

using FreedInodesHandedOutAgain = KeyFilesOfTheLibrary;

// A file system that hands the number of a file whose last name and descriptor went away out
// again (ext4 gives the lowest free one), with a set planted under the key of that number: the
// library keeps the file it turned down open, and its next file gets another number, whose key
// names no set. (ext4 on a loop device, mounted in this case's mount namespace.)
TEST_F(FreedInodesHandedOutAgain, GiveTheKeyFileAnotherAllTheSame) {
    const fs::path lock = root_ / "var/lock", image = root_ / "ext4.img";
    const std::string made = "truncate -s 8M " + image.string() + " && mkfs.ext4 -q -F " +
                             image.string() + " && mount -o loop " + image.string() + " " +
                             lock.string();
    if (std::system((made + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "no ext4 file system on a loop device here";
    struct AtEnd {
        fs::path mounted;
        ~AtEnd() { umount2(mounted.c_str(), MNT_DETACH); }
    } unmount{lock};
    ASSERT_EQ(mkdir(folder().c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder().c_str(), 01777), 0);
    // The number the next file gets: the same twice over.
    const struct stat numbered[2] = {fileLetGo(), fileLetGo()};
    ASSERT_NE(numbered[0].st_ino, 0u) << std::strerror(errno);
    ASSERT_EQ(numbered[0].st_ino, numbered[1].st_ino) << "the file system handed out another";
    const int set = plant(KeyOf(numbered[0].st_dev, numbered[0].st_ino));
    ASSERT_NE(set, -1) << std::strerror(errno);
    {
        Probe user;
        ASSERT_EQ(user.call("init"), "0x0");
        const Made files = madeServing(user, "order" + args());
        EXPECT_EQ(files.answer, "0x0");
        ASSERT_EQ(files.files.size(), 2u);
        EXPECT_EQ(files.files.front(), numbered[0].st_ino);
        EXPECT_NE(files.files.back(), numbered[0].st_ino);
        const fs::path key = keyFile("Order");
        struct stat placed {};
        ASSERT_EQ(stat(key.c_str(), &placed), 0);
        EXPECT_EQ(placed.st_ino, files.files.back());
        EXPECT_NE(SetOf(key), set);
        EXPECT_EQ(fileText(key), "1");
        EXPECT_EQ(temporaryNames(), 0) << "a file the library made is left under a temporary name";
        EXPECT_EQ(user.call("unorder" + args()), "0x0");
        EXPECT_EQ(user.call("release"), "0x0");
    }
    EXPECT_EQ(semctl(set, 0, GETVAL), 1);
}

using ASetMadeWhileTheKeyFileIsPlaced = KeyFilesOfTheLibrary;

// A set made under the key of the key file the library is making, in the instant between its look
// (no set there) and its own set's making: made for another key file of that key, or by somebody
// who guessed it. The library found it on a key file of its own making: never joined.
TEST_F(ASetMadeWhileTheKeyFileIsPlaced, IsNotJoined) {
    Probe holder;
    ASSERT_EQ(holder.call("init"), "0x0");
    const fs::path key = keyFile("Order");
    int set = -1;
    {
        Stepper stepper(holder.pid());
        ASSERT_TRUE(stepper.attached());
        holder.send("order" + args());
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_renameat2) &&
                   isTemporary(stepper.text(stepper.argument(1))) &&
                   stepper.text(stepper.argument(3)) == key.string();
        })) << "the library put no key file in place";
        struct stat made {};
        ASSERT_EQ(lstat(stepper.text(stepper.argument(1)).c_str(), &made), 0);
        set = plant(KeyOf(made.st_dev, made.st_ino));
        ASSERT_NE(set, -1) << "a set stood under the key the library made its file for";
    }
    expectJoined(false, holder, "EV2760", holder.answer(), set);
}

using ATemporaryNameGoneAsItsKeyIsRead = KeyFilesOfTheLibrary;

// The name of the file the library made for a key file is moved away (by a program of the same
// user) in the instant the library reads the file's key through it: a key that cannot be read is
// no key shown free, and the library makes another file. Its key file stands at the lock's name,
// with its own set, and the file moved away was never put in place.
TEST_F(ATemporaryNameGoneAsItsKeyIsRead, LeavesTheKeyFileMadeOfAnother) {
    Probe holder;
    ASSERT_EQ(holder.call("init"), "0x0");
    const fs::path away = folder() / "moved";
    struct stat moved {};
    {
        Stepper stepper(holder.pid());
        ASSERT_TRUE(stepper.attached());
        holder.send("order" + args());
        // ftok reads the file through its name, following a link (the maker's own looks at the
        // name do not).
        ASSERT_TRUE(stepper.stepUntil([&] {
            return stepper.atEntryOf(SYS_newfstatat) &&
                   isTemporary(stepper.text(stepper.argument(1))) &&
                   (stepper.argument(3) & AT_SYMLINK_NOFOLLOW) == 0;
        })) << "the library read no key of a file it made";
        ASSERT_EQ(rename(stepper.text(stepper.argument(1)).c_str(), away.c_str()), 0);
        ASSERT_EQ(stat(away.c_str(), &moved), 0);
    }
    EXPECT_EQ(holder.answer(), "0x0");
    const fs::path key = keyFile("Order");
    struct stat placed {};
    ASSERT_EQ(stat(key.c_str(), &placed), 0) << "no key file was put in place";
    EXPECT_NE(placed.st_ino, moved.st_ino);
    EXPECT_NE(SetOf(key), -1);
    EXPECT_EQ(fileText(key), "1");
    EXPECT_EQ(temporaryNames(), 0) << "a file the library made is left under a temporary name";
    EXPECT_EQ(holder.call("unorder" + args()), "0x0");
    EXPECT_EQ(holder.call("release"), "0x0");
    EXPECT_FALSE(fs::exists(key));
}

}  // namespace
