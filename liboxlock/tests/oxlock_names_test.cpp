// The names under which the library makes a lock file before it puts it in place: names of its
// own that no other user can take ahead of it, and what a maker that was killed leaves under one,
// which a later maker of the same user removes once nothing living holds it.
#include "OwnMounts.h"
#include "OxLockFixture.h"

#include <gtest/gtest.h>

#include <hgsys/LockFolder.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace oxlock_testing;

constexpr char kTemporaryPrefix[] = ".oxlock-new.";

// Runs the work in a process of the user: whether it ended well.
bool AsUser(uid_t user, const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(setgid(user) == 0 && setuid(user) == 0 && work() ? 0 : 1);
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The names in the folder that begin so.
std::vector<std::string> NamesIn(const fs::path& folder, const std::string& beginning) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(beginning, 0) == 0)
            names.push_back(name);
    }
    return names;
}

enum class Planted { File, NamedPipe, SymbolicLink, Folder };

std::string PlantedName(const ::testing::TestParamInfo<Planted>& info) {
    static const char* const names[] = {"File", "NamedPipe", "SymbolicLink", "Folder"};
    return names[static_cast<int>(info.param)];
}

void PrintTo(Planted p, std::ostream* out) {
    *out << PlantedName(::testing::TestParamInfo<Planted>(p, 0));
}

class NamesMadeAhead : public OxLock, public ::testing::WithParamInterface<Planted> {
protected:
    void TearDown() override {
        for (const std::string& path : planted_)
            fs::remove(path);
        OxLock::TearDown();
    }
    std::vector<std::string> planted_;
};

// Another user makes, in the semaphore folder and in the lock folder, every name that the
// library's makers took before for a process (".oxlock-new.<pid>.<n>", the count from 0, also
// written as the random part is now) ahead of a process of root's, as files, named pipes, symbolic
// links (to a file of that user's) or folders. Each of the process's requests on a new monitor
// answers, every name of the other user stands as it was (nothing followed, written or removed: the
// link's file keeps its bytes), and no file of the process's making is left under a temporary name.
TEST_P(NamesMadeAhead, KeepNoRequestOut) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const fs::path lockFolder = root_ / "var/lock/QORA";
    fs::create_directories(lockFolder);
    fs::permissions(lockFolder, fs::perms::all | fs::perms::sticky_bit);
    const fs::path target = root_ / "others-file";
    std::ofstream(target) << "kept";
    ASSERT_EQ(chown(target.c_str(), kOtherUser, kOtherUser), 0);
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    // The count in decimal, and in the 16 hexadecimal digits that the random part takes now.
    constexpr int kNames = 300;
    for (const fs::path& folder : {fs::path("/dev/shm"), lockFolder})
        for (int n = 0; n < kNames; ++n) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%016x", n);
            for (const std::string& count : {std::to_string(n), std::string(hex)})
                planted_.push_back(
                    (folder / (kTemporaryPrefix + std::to_string(process.pid()) + "." + count))
                        .string());
        }
    const Planted kind = GetParam();
    ASSERT_TRUE(AsUser(kOtherUser, [&] {
        for (const std::string& name : planted_) {
            const int made = kind == Planted::File        ? mknod(name.c_str(), S_IFREG | 0666, 0)
                             : kind == Planted::NamedPipe ? mkfifo(name.c_str(), 0666)
                             : kind == Planted::Folder    ? mkdir(name.c_str(), 0777)
                                                          : symlink(target.c_str(), name.c_str());
            if (made != 0)
                return false;
        }
        return true;
    }));
    for (int i = 0; i < 20; ++i) {
        const std::string monitor = " " + serial_ + "m" + std::to_string(i) + " EV2760";
        EXPECT_EQ(process.call("short" + monitor + " 0"), "0x0") << i;
        EXPECT_EQ(process.call("unshort" + monitor), "0x0") << i;
        EXPECT_EQ(process.call("order" + monitor), "0x0") << i;
        EXPECT_EQ(process.call("unorder" + monitor), "0x0") << i;
    }
    for (const std::string& name : planted_) {
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name << " was removed";
        EXPECT_EQ(st.st_uid, kOtherUser) << name;
    }
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    const std::string own = kTemporaryPrefix + std::to_string(process.pid()) + ".";
    for (const fs::path& folder : {fs::path("/dev/shm"), lockFolder})
        for (const std::string& name : NamesIn(folder, own)) {
            struct stat st {};
            EXPECT_FALSE(lstat((folder / name).c_str(), &st) == 0 && st.st_uid == 0)
                << name << " is left of the process's making";
        }
    EXPECT_EQ(process.call("release"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Planted, NamesMadeAhead,
                         ::testing::Values(Planted::File, Planted::NamedPipe, Planted::SymbolicLink,
                                           Planted::Folder),
                         PlantedName);

// Where a maker puts its file: the semaphore folder (a users' file) or the lock folder (a key
// file).
enum class MakersFolder { SemaphoreFolder, LockFolder };

class WhatAKilledMakerLeft : public OxLock, public ::testing::WithParamInterface<MakersFolder> {
protected:
    fs::path folder() const {
        return GetParam() == MakersFolder::SemaphoreFolder ? fs::path("/dev/shm")
                                                           : root_ / "var/lock/QORA";
    }
    // Whether the stepper stands at a call on a file of the library's making under a temporary
    // name in the folder: the exit of its making (mknod), or the entry of its rename into place.
    bool AtTemporary(const Stepper& s, long call, bool exit) const {
        if (!(exit ? s.atExitOf(call) && s.result() == 0 : s.atEntryOf(call)))
            return false;
        const fs::path path = s.text(s.argument(1));
        return path.parent_path() == folder() &&
               path.filename().string().rfind(kTemporaryPrefix, 0) == 0;
    }
    void TearDown() override {
        for (const fs::path& path : left_)
            fs::remove(path);
        OxLock::TearDown();
    }
    std::vector<fs::path> left_;
};

// A maker is killed right after it made its file under its temporary name: the file stays there.
// Another maker of the same user, which lives, is held right before it renames its own into place
// (it holds its file's maker's lock). A third process's requests remove what the killed one left
// (each looks at a bounded part of the folder), and nothing else: neither the living maker's file,
// nor a file of another user's of that name and form, nor a file of this user's under a name of
// another form. The living maker, let go, puts its file in place. The name the killed maker took
// carried 64 random bits beside its process id.
TEST_P(WhatAKilledMakerLeft, GoesWithALaterMakerAndNothingElse) {
    Probe killed, living, later;
    ASSERT_TRUE(AllInitialized({&killed, &living, &later}));
    fs::path left;
    {
        Stepper stepper(killed.pid());
        ASSERT_TRUE(stepper.attached());
        killed.send("order" + args("Killed"));
        ASSERT_TRUE(stepper.stepUntil([&] { return AtTemporary(stepper, SYS_mknodat, true); }))
            << "the maker made no file under a temporary name there";
        left = stepper.text(stepper.argument(1));
        left_.push_back(left);
        stepper.kill();
    }
    // (Another process of this user that makes a file there meanwhile, a test beside this one,
    // may remove it already: its maker is gone.)
    const std::string name = left.filename().string();
    const std::string own = kTemporaryPrefix + std::to_string(killed.pid()) + ".";
    ASSERT_EQ(name.rfind(own, 0), 0u) << name;
    EXPECT_EQ(name.size(), own.size() + 16) << name;
    killed.kill9();
    // Of a user no process of the tests runs as (whose own later maker would remove it).
    fs::path foreign;
    if (geteuid() == 0) {
        foreign = folder() / (std::string(kTemporaryPrefix) + "1.0123456789abcdef");
        left_.push_back(foreign);
        ASSERT_TRUE(
            AsUser(kOtherUser - 1, [&] { return mknod(foreign.c_str(), S_IFREG | 0600, 0) == 0; }));
    }
    // Files of this user under names of another form (an earlier build's maker, which takes no
    // maker's lock, named its files with a count): not of this library's making, left.
    std::vector<fs::path> otherForms;
    for (const char* count :
         {"7", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", "0123456789abcdeg"}) {
        otherForms.push_back(folder() / (std::string(kTemporaryPrefix) + "1." + count));
        left_.push_back(otherForms.back());
        ASSERT_EQ(mknod(otherForms.back().c_str(), S_IFREG | 0600, 0), 0);
    }
    Stepper stepper(living.pid());
    ASSERT_TRUE(stepper.attached());
    living.send("order" + args("Living"));
    ASSERT_TRUE(stepper.stepUntil([&] { return AtTemporary(stepper, SYS_renameat2, false); }))
        << "the living maker renamed no file into place there";
    const fs::path living_ = stepper.text(stepper.argument(1));
    left_.push_back(living_);
    // A request looks at 64 names of the folder at most, and the next goes on where it stopped:
    // the folder (which the cases beside this one fill too) is seen whole after as many requests
    // as it holds 64 names.
    EXPECT_EQ(later.call("order" + args("Later")), "0x0");
    EXPECT_EQ(later.call("unorder" + args("Later")), "0x0");
    std::error_code ec;
    const auto names = std::distance(fs::directory_iterator(folder(), ec), {}) + 2;
    for (long round = 0; fs::exists(left) && round <= names / 64 + 1; ++round) {
        ASSERT_EQ(later.call("order" + args("Later")), "0x0");
        ASSERT_EQ(later.call("unorder" + args("Later")), "0x0");
    }
    EXPECT_EQ(later.call("order" + args("Later")), "0x0");
    EXPECT_FALSE(fs::exists(left)) << "the killed maker's file stayed";
    EXPECT_TRUE(fs::exists(living_)) << "the living maker's file was removed";
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(foreign)) << "another user's file was removed";
    }
    for (const fs::path& other : otherForms)
        EXPECT_TRUE(fs::exists(other)) << other << " was removed";
    stepper.detach();
    EXPECT_EQ(living.answer(), "0x0");
    EXPECT_FALSE(fs::exists(living_));
    EXPECT_EQ(later.call("unorder" + args("Later")), "0x0");
    EXPECT_EQ(living.call("unorder" + args("Living")), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Folder, WhatAKilledMakerLeft,
                         ::testing::Values(MakersFolder::SemaphoreFolder, MakersFolder::LockFolder),
                         [](const ::testing::TestParamInfo<MakersFolder>& info) {
                             return info.param == MakersFolder::SemaphoreFolder ? "SemaphoreFolder"
                                                                                : "LockFolder";
                         });

// Names of the form a maker gives its files, of this user's, whose maker's lock is free, that the
// look cannot tell are a maker's leftover: a file with a second name (a maker's has one), and a
// name that another file was put at (renamed there by a program of the user's) in the instant the
// look took the maker's lock on the file it had opened through it. A process's first request looks
// at every name of its lock folder (it holds few) and leaves both: the name leads to the file it
// did before.
using ANameOfALeftoversForm = OxLock;

TEST_F(ANameOfALeftoversForm, StaysWhereTheLookCannotTellItIsALeftover) {
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const struct {
        const char* name;
        const char* bits;
        bool replacedAtTheLock;
    } cases[] = {
        {"a file with a second name", "00000000000000a1", false},
        {"a name another file was put at as the look took the maker's lock", "00000000000000a2",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path name = folder / (std::string(kTemporaryPrefix) + "1." + c.bits);
        ASSERT_EQ(mknod(name.c_str(), S_IFREG | 0600, 0), 0);
        if (!c.replacedAtTheLock) {
            ASSERT_EQ(link(name.c_str(), (folder / (std::string("second.") + c.bits)).c_str()), 0);
        }
        // The program's own file, which no look takes for a leftover (more bytes than any lock
        // file has).
        const fs::path own = folder / (std::string("own.") + c.bits);
        { std::ofstream(own) << "a file of the program's own, moved where it likes"; }
        struct stat expected {};
        ASSERT_EQ(stat((c.replacedAtTheLock ? own : name).c_str(), &expected), 0);
        Probe process;
        ASSERT_EQ(process.call("init"), "0x0");
        {
            Stepper stepper(process.pid());
            ASSERT_TRUE(stepper.attached());
            process.send("order" + args());
            if (c.replacedAtTheLock) {
                bool opened = false;
                ASSERT_TRUE(stepper.stepUntil([&] {
                    opened = opened || (stepper.atExitOf(SYS_openat) && stepper.result() >= 0 &&
                                        stepper.text(stepper.argument(1)) == name.string());
                    return opened && stepper.atEntryOf(SYS_fcntl) &&
                           stepper.argument(1) == F_OFD_SETLK;
                })) << "the look took no maker's lock on the leftover";
                ASSERT_EQ(rename(own.c_str(), name.c_str()), 0);
            }
        }
        EXPECT_EQ(process.answer(), "0x0");
        struct stat now {};
        EXPECT_EQ(lstat(name.c_str(), &now), 0) << "the name was removed";
        EXPECT_EQ(now.st_ino, expected.st_ino);
        EXPECT_EQ(process.call("unorder" + args()), "0x0");
        EXPECT_EQ(process.call("release"), "0x0");
    }
}

// Another user fills the lock folder with 100,000 empty files under names of the form a maker
// gives its own; two files killed makers of root's left (of a lock file's full size) lie before and
// after them. A process of root's first
// request looks at 64 names of the folder at most (it judges 62 of those files: the first two names
// are "." and ".."), before it takes anything: stopped while it judges one, another process asks
// the same monitor without waiting and takes its lock (the look holds no monitor's turn). Later
// requests go on where the last stopped, until root's leftovers are gone; every name of the other
// user stays.
using PlantedNames = OxLock;

TEST_F(PlantedNames, ALookIsBoundedAtEachRequestAndHoldsNoMonitor) {
    if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    constexpr long kPlanted = 100000;
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    // Killed after their bytes were written: leftovers of a lock file's full size, one made before
    // the other user's names and one after, so that one of them lies past those names in the
    // order the folder gives them (oldest or newest first).
    std::vector<fs::path> left;
    const auto leave = [&](const char* bits) {
        left.push_back(folder / (std::string(kTemporaryPrefix) + "1." + bits));
        return mknod(left.back().c_str(), S_IFREG | 0600, 0) == 0 &&
               truncate(left.back().c_str(), hgsys::kSemaphoreSize) == 0;
    };
    ASSERT_TRUE(leave("00000000000000fe"));
    ASSERT_TRUE(AsUser(kOtherUser, [&] {
        char name[64];
        for (long i = 0; i < kPlanted; ++i) {
            std::snprintf(name, sizeof name, "%s%ld.%016lx", kTemporaryPrefix, 100 + i % 50000,
                          static_cast<unsigned long>(i) * 0x9E3779B97F4A7C15ul);
            if (mknod((folder / name).c_str(), S_IFREG | 0600, 0) != 0)
                return false;
        }
        return true;
    }));
    ASSERT_TRUE(leave("00000000000000ff"));
    const std::string planted = (folder / kTemporaryPrefix).string();

    Probe process, other;
    ASSERT_TRUE(AllInitialized({&process, &other}));
    {
        Stepper stepper(process.pid());
        ASSERT_TRUE(stepper.attached());
        process.send("short" + args() + " 0");
        const auto judgesPlanted = [&] {
            return stepper.atEntryOf(SYS_newfstatat) &&
                   stepper.text(stepper.argument(1)).rfind(planted, 0) == 0;
        };
        ASSERT_TRUE(stepper.stepUntil(judgesPlanted)) << "the request judged no planted name";
        long judged = 1;
        EXPECT_EQ(other.call("short" + args() + " 0"), "0x0") << "the look held the monitor";
        EXPECT_EQ(other.call("unshort" + args()), "0x0");
        // Until the request opens a lock file (its users' file: the look is over by then).
        const std::string users = usersFile("Long").string();
        ASSERT_TRUE(stepper.stepUntil([&] {
            if (judgesPlanted())
                ++judged;
            return stepper.atEntryOf(SYS_openat) && stepper.text(stepper.argument(1)) == users;
        }));
        // Of the 64 names looked at: "." and "..", one of root's leftovers, 61 of the other user's.
        EXPECT_EQ(judged, 62) << "names of the folder judged at the first request";
        stepper.detach();
        EXPECT_EQ(process.answer(), "0x0");
    }
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    const auto anyLeft = [&] { return fs::exists(left[0]) || fs::exists(left[1]); };
    for (long round = 0; anyLeft() && round <= kPlanted / 64 + 1; ++round) {
        ASSERT_EQ(process.call("order" + args()), "0x0");
        ASSERT_EQ(process.call("unorder" + args()), "0x0");
    }
    EXPECT_FALSE(anyLeft()) << "a leftover of root's stayed";
    EXPECT_EQ(NamesIn(folder, kTemporaryPrefix).size(), static_cast<size_t>(kPlanted));
}

// A process made its first request (its look over the folders is over: they hold few names) and
// then forks. A killed maker's leftover of root's appears in the lock folder. The child's first
// request looks over the folders itself (a child's look is its own, never its parent's, which is
// not due for a minute) and removes it; the parent's next request does not look.
TEST_F(PlantedNames, AChildsLookIsItsOwn) {
    const fs::path folder = root_ / "var/lock/QORA";
    Probe parent;
    ASSERT_EQ(parent.call("init"), "0x0");
    ASSERT_EQ(parent.call("order" + args()), "0x0");
    ASSERT_EQ(parent.call("unorder" + args()), "0x0");
    const fs::path left = folder / (std::string(kTemporaryPrefix) + "1.00000000000000fe");
    ASSERT_EQ(mknod(left.c_str(), S_IFREG | 0600, 0), 0);
    ASSERT_EQ(parent.call("order" + args()), "0x0");
    ASSERT_EQ(parent.call("unorder" + args()), "0x0");
    ASSERT_TRUE(fs::exists(left)) << "the parent looked again within the minute";
    ChildProbe child(parent, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("init"), "0x0");
    EXPECT_EQ(child.call("order" + args("Child")), "0x0");
    EXPECT_FALSE(fs::exists(left)) << "the child took its parent's look for its own";
    EXPECT_EQ(child.call("unorder" + args("Child")), "0x0");
    EXPECT_EQ(child.call("release"), "0x0");
    EXPECT_TRUE(child.exitAndWait());
}

// A look reads the process's user once for a folder, never once for each name it judges: a
// process's first request, beside names of the form a maker gives its files (root's, of a mode no
// maker gives: judged and left), judges 62 of them and makes no call for its user meanwhile.
using ALook = OxLock;

TEST_F(ALook, ReadsTheUserOnceForAFolder) {
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    for (int i = 0; i < 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s1.%016x", kTemporaryPrefix, i);
        ASSERT_EQ(mknod((folder / name).c_str(), S_IFREG | 0644, 0), 0);
    }
    const std::string planted = (folder / kTemporaryPrefix).string();
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    Stepper stepper(process.pid());
    ASSERT_TRUE(stepper.attached());
    process.send("order" + args());
    const auto judgesPlanted = [&] {
        return stepper.atEntryOf(SYS_newfstatat) &&
               stepper.text(stepper.argument(1)).rfind(planted, 0) == 0;
    };
    ASSERT_TRUE(stepper.stepUntil(judgesPlanted)) << "the request judged no planted name";
    // Until the request opens its users' file: the look is over by then. The calls for the
    // user counted up to the last name judged.
    long judged = 1, userRead = 0, userReadWhileJudging = 0;
    const std::string users = usersFile("Order").string();
    ASSERT_TRUE(stepper.stepUntil([&] {
        userRead += stepper.atEntryOf(SYS_geteuid) ? 1 : 0;
        if (judgesPlanted()) {
            ++judged;
            userReadWhileJudging = userRead;
        }
        return stepper.atEntryOf(SYS_openat) && stepper.text(stepper.argument(1)) == users;
    }));
    EXPECT_EQ(judged, 62);
    EXPECT_EQ(userReadWhileJudging, 0)
        << "calls for the process's user while the look judged the names";
    stepper.detach();
    EXPECT_EQ(process.answer(), "0x0");
    EXPECT_EQ(process.call("unorder" + args()), "0x0");
}

// Who looks over a lock folder for what its own killed makers left.
enum class Looker {
    RootWithAnothersRealUser,  // a process of root's whose real user is another's (a program
                               // set-user-id root), in root's lock folder open to all
    OtherUserInItsOwnFolder,   // a process of the other user, in a lock folder of that user's
};

std::string LookerName(const ::testing::TestParamInfo<Looker>& info) {
    return info.param == Looker::RootWithAnothersRealUser ? "RootWithAnothersRealUser"
                                                          : "OtherUserInItsOwnFolder";
}

void PrintTo(Looker looker, std::ostream* out) {
    *out << LookerName(::testing::TestParamInfo<Looker>(looker, 0));
}

class ALookOf : public OxLock, public ::testing::WithParamInterface<Looker> {};

// A look judges the names for the process's effective user, whose files its makers make: the
// process's first request removes a leftover of that user's, in a lock folder it trusts (root's,
// or the user's own).
TEST_P(ALookOf, RemovesTheLeftoverOfItsEffectiveUser) {
    const bool other = GetParam() == Looker::OtherUserInItsOwnFolder;
    if (other) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const uid_t owner = other ? kOtherUser : 0;
    const fs::path folder = root_ / "var/lock/QORA";
    const fs::path left = folder / (std::string(kTemporaryPrefix) + "1.00000000000000fe");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), other ? 0755 : 01777), 0);
    ASSERT_EQ(mknod(left.c_str(), S_IFREG | 0600, 0), 0);
    for (const fs::path& path : {folder, left})
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    std::unique_ptr<Probe> process = other ? std::make_unique<Probe>(kOtherUser)
                                           : std::make_unique<Probe>(static_cast<uid_t>(-1), [] {
                                                 if (setresuid(kOtherUser, 0, 0) != 0)
                                                     _exit(126);
                                             });
    ASSERT_EQ(process->call("init"), "0x0");
    EXPECT_EQ(process->call("order" + args()), "0x0");
    EXPECT_FALSE(fs::exists(left)) << "the leftover of the process's user stayed";
    EXPECT_EQ(process->call("unorder" + args()), "0x0");
    EXPECT_EQ(process->call("release"), "0x0");
}

INSTANTIATE_TEST_SUITE_P(Looker, ALookOf,
                         ::testing::Values(Looker::RootWithAnothersRealUser,
                                           Looker::OtherUserInItsOwnFolder),
                         LookerName);

// A semaphore folder of four pages, full: a lock file whose bytes cannot be written is never put in
// place. The request fails, nothing stands at the lock's names nor under a temporary name, and
// once there is room again the next request makes the files and takes the lock. (A tmpfs of its
// own at /dev/shm, in a mount namespace of this process and its children.)
using AFullSemaphoreFolder = OxLock;

TEST_F(AFullSemaphoreFolder, GetsNoLockFileOfAnotherForm) {
    if (!OwnMounts(0) || mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777,size=16k") != 0)
        GTEST_SKIP() << "no semaphore folder of its own: " << std::strerror(errno);
    struct AtEnd {
        ~AtEnd() { umount2("/dev/shm", MNT_DETACH); }
    } unmount;
    const fs::path filler = "/dev/shm/filler";
    {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const char page[512] = {};
        while (write(fd, page, sizeof page) == static_cast<ssize_t>(sizeof page)) {
        }
        close(fd);
    }
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    EXPECT_EQ(process.call("order" + args()), kFailed);
    EXPECT_FALSE(fs::exists(usersFile("Order")));
    EXPECT_FALSE(fs::exists(semaphoreFile("Order")));
    EXPECT_TRUE(NamesIn("/dev/shm", kTemporaryPrefix).empty());
    fs::remove(filler);
    EXPECT_EQ(process.call("order" + args()), "0x0");
    EXPECT_EQ(process.call("unorder" + args()), "0x0");
    EXPECT_EQ(process.call("release"), "0x0");
}

// Where the test holds a maker at a process's first short request (whose gate joins the long
// lock first: its users' file, then its key file).
enum class MakerHeld {
    AtItsMaking,  // the users' file's, at the entry of its mknod under a temporary name, which
                  // another user takes
    AtTheKeyFilesMaking,  // the key file's, the same
    AfterItsPlacing,  // the users' file's, right after the rename into place, its maker's lock not
                      // yet let go
};

std::string MakerHeldName(MakerHeld held) {
    static const char* const names[] = {"AtItsMaking", "AtTheKeyFilesMaking", "AfterItsPlacing"};
    return names[static_cast<int>(held)];
}

void PrintTo(MakerHeld held, std::ostream* out) {
    *out << MakerHeldName(held);
}

class AMakerHeld : public OxLock, public ::testing::WithParamInterface<MakerHeld> {};

// A name another user takes in the very instant before the maker makes it costs the maker another
// name, never its request nor its file: the users' file and the key file (counting the process,
// its System V set made) stand once the request answered. And the maker's own lock, which it
// holds until the file is in place and a little after, lies on a byte no lock of a lock file's
// uses: another process that asks for the lock meanwhile, without waiting, takes it.
TEST_P(AMakerHeld, KeepsNobodyOutAndFailsNothing) {
    const MakerHeld held = GetParam();
    const bool taken = held != MakerHeld::AfterItsPlacing;
    if (taken) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    Probe process, other;
    ASSERT_TRUE(AllInitialized({&process, &other}));
    const std::string users = usersFile("Long").string();
    const std::string temporary =
        (held == MakerHeld::AtTheKeyFilesMaking ? root_.string() + "/var/lock/QORA/"
                                                : std::string("/dev/shm/")) +
        kTemporaryPrefix;
    fs::path takenName;
    {
        Stepper stepper(process.pid());
        ASSERT_TRUE(stepper.attached());
        process.send("short" + args() + " 0");
        if (taken) {
            ASSERT_TRUE(stepper.stepUntil([&] {
                return stepper.atEntryOf(SYS_mknodat) &&
                       stepper.text(stepper.argument(1)).rfind(temporary, 0) == 0;
            }));
            takenName = stepper.text(stepper.argument(1));
            ASSERT_TRUE(AsUser(kOtherUser,
                               [&] { return mknod(takenName.c_str(), S_IFREG | 0600, 0) == 0; }));
        } else {
            ASSERT_TRUE(stepper.stepUntil([&] {
                return stepper.atExitOf(SYS_renameat2) && stepper.result() == 0 &&
                       stepper.text(stepper.argument(3)) == users;
            }));
            EXPECT_EQ(other.call("short" + args() + " 0"), "0x0") << "the maker's lock kept it out";
            EXPECT_EQ(other.call("unshort" + args()), "0x0");
        }
        stepper.detach();
        EXPECT_EQ(process.answer(), "0x0");
    }
    EXPECT_TRUE(fs::exists(users));
    EXPECT_GE(std::atoi(fileText(keyFile("Long")).c_str()), 1) << "the key file was not made";
    EXPECT_NE(semget(ftok(keyFile("Long").c_str(), 0), 1, 0), -1) << "no System V set was made";
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
    if (!takenName.empty()) {
        struct stat st {};
        EXPECT_EQ(lstat(takenName.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOtherUser) << "the other user's file at the name was touched";
        fs::remove(takenName);
    }
}

INSTANTIATE_TEST_SUITE_P(Maker, AMakerHeld,
                         ::testing::Values(MakerHeld::AtItsMaking, MakerHeld::AtTheKeyFilesMaking,
                                           MakerHeld::AfterItsPlacing),
                         [](const ::testing::TestParamInfo<MakerHeld>& info) {
                             return MakerHeldName(info.param);
                         });

// A leftover of a killed maker's form, of the process's user, in the folder the test gives.
bool Leftover(const fs::path& path, uid_t user) {
    return mknod(path.c_str(), S_IFREG | 0600, 0) == 0 && chmod(path.c_str(), 0600) == 0 &&
           chown(path.c_str(), user, user) == 0;
}

// A folder of root's with a leftover in it, and who looks at it.
enum class Trust {
    Trusted,       // sticky (1777), seen by the other user
    OpenToAll,     // open to all without the sticky bit (0777), seen by the other user
    OwnOpenToAll,  // the same, seen by root: a lock folder it makes sticky at its join
};

struct SweptFolder {
    MakersFolder folder;
    Trust trust;
};

std::string SweptFolderName(const ::testing::TestParamInfo<SweptFolder>& info) {
    static const char* const trusts[] = {"_Trusted", "_OpenToAll", "_OwnOpenToAll"};
    return std::string(info.param.folder == MakersFolder::SemaphoreFolder ? "SemaphoreFolder"
                                                                          : "LockFolder") +
           trusts[static_cast<int>(info.param.trust)];
}

void PrintTo(const SweptFolder& c, std::ostream* out) {
    *out << SweptFolderName(::testing::TestParamInfo<SweptFolder>(c, 0));
}

class AFolderWithALeftover : public OxLock, public ::testing::WithParamInterface<SweptFolder> {};

// A process sees a folder of root's holding what a killed maker of the process's user left: the
// semaphore folder (a file system of the process's own over /dev/shm, in a mount namespace of its
// own) or the lock folder. Where the folder is root's and sticky, the process trusts it and its
// first request removes the leftover; where anybody may add and remove names there (0777, no
// sticky bit), it does not trust the folder, and a folder it does not trust steers no removal:
// the leftover stays, whatever the request answers, also where the request then makes the folder
// sticky (root's process, in its own lock folder).
TEST_P(AFolderWithALeftover, GoesOnlyWhereTheFolderIsTrusted) {
    const SweptFolder& c = GetParam();
    const uid_t user = c.trust == Trust::OwnOpenToAll ? 0 : kOtherUser;
    if (user != 0) {
        if (const std::string whyNot = WhyNoOtherUser(root_); !whyNot.empty())
            GTEST_SKIP() << whyNot;
    }
    const bool trusted = c.trust == Trust::Trusted;
    const mode_t mode = trusted ? 01777 : 0777;
    const std::string name = std::string(kTemporaryPrefix) + "1.00000000000000fe";
    fs::path left;
    std::unique_ptr<Probe> process;
    if (c.folder == MakersFolder::SemaphoreFolder) {
        const std::string options = trusted ? "mode=1777" : "mode=0777";
        process = std::make_unique<Probe>(user, [options, name, user] {
            if (!OwnMounts(0) || mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0 ||
                !Leftover("/dev/shm/" + name, user))
                _exit(125);
        });
        left = "/proc/" + std::to_string(process->pid()) + "/root/dev/shm/" + name;
    } else {
        const fs::path folder = root_ / "var/lock/QORA";
        ASSERT_EQ(mkdir(folder.c_str(), mode), 0);
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        left = folder / name;
        ASSERT_TRUE(Leftover(left, user));
        process = std::make_unique<Probe>(user);
    }
    ASSERT_TRUE(fs::exists(left));
    ASSERT_EQ(process->call("init"), "0x0");
    process->call("order" + args());
    EXPECT_EQ(fs::exists(left), !trusted)
        << (trusted ? "the leftover stayed in a folder the process trusts"
                    : "a folder the process does not trust steered a removal");
    if (c.trust == Trust::OwnOpenToAll) {
        struct stat st {};
        ASSERT_EQ(lstat(left.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u) << "the request did not make its folder sticky";
    }
    process->call("unorder" + args());
    EXPECT_EQ(process->call("release"), "0x0");
    if (!trusted && c.folder == MakersFolder::LockFolder)
        fs::remove(left);
}

INSTANTIATE_TEST_SUITE_P(
    Folder, AFolderWithALeftover,
    ::testing::Values(SweptFolder{MakersFolder::SemaphoreFolder, Trust::Trusted},
                      SweptFolder{MakersFolder::SemaphoreFolder, Trust::OpenToAll},
                      SweptFolder{MakersFolder::LockFolder, Trust::Trusted},
                      SweptFolder{MakersFolder::LockFolder, Trust::OpenToAll},
                      SweptFolder{MakersFolder::LockFolder, Trust::OwnOpenToAll}),
    SweptFolderName);

using TheLook = OxLock;

// A process whose lock folder holds more names than a request looks at (200 files of the test's
// own, of another form than a maker's) makes its first request: its look over the folder is under
// way. Two leftovers of root's lie there, one made before those names and one after (one of them
// among the first 64 names in the order the folder gives them, whichever that is); a maker's lock,
// which the test holds on each meanwhile, keeps the first request from removing either. The
// process forks then. The child's first request begins a look of its own, from the folder's first
// name (never where its parent's stopped, past the first 64): it removes the leftover among them.
TEST_F(TheLook, OfAChildForkedWhileItsParentsIsUnderWayBeginsAtTheFirstName) {
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    std::vector<fs::path> left;
    std::vector<int> makers;
    const auto leave = [&](const char* bits) {
        left.push_back(folder / (std::string(kTemporaryPrefix) + "1." + bits));
        if (!Leftover(left.back(), 0))
            return false;
        makers.push_back(open(left.back().c_str(), O_RDWR | O_CLOEXEC));
        struct flock makersByte {};
        makersByte.l_type = F_WRLCK;
        makersByte.l_whence = SEEK_SET;
        makersByte.l_start = off_t{1} << 30;
        makersByte.l_len = 1;
        return makers.back() >= 0 && fcntl(makers.back(), F_OFD_SETLK, &makersByte) == 0;
    };
    ASSERT_TRUE(leave("00000000000000fe"));
    for (int i = 0; i < 200; ++i)
        std::ofstream(folder / ("name-" + std::to_string(i)));
    ASSERT_TRUE(leave("00000000000000ff"));
    Probe parent;
    ASSERT_EQ(parent.call("init"), "0x0");
    ASSERT_EQ(parent.call("order" + args()), "0x0");
    ASSERT_EQ(parent.call("unorder" + args()), "0x0");
    for (const int maker : makers)
        close(maker);
    ASSERT_TRUE(fs::exists(left[0]) && fs::exists(left[1])) << "a maker's lock was not kept";
    ChildProbe child(parent, "fork", root_ / "child");
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.call("init"), "0x0");
    EXPECT_EQ(child.call("order" + args("Child")), "0x0");
    EXPECT_FALSE(fs::exists(left[0]) && fs::exists(left[1]))
        << "the child went on with its parent's look";
    EXPECT_EQ(child.call("unorder" + args("Child")), "0x0");
    EXPECT_EQ(child.call("release"), "0x0");
    EXPECT_TRUE(child.exitAndWait());
}

// A process whose lock folder holds more names than a request looks at takes a lock: its look over
// the folder is under way. Its give-back opens nothing (the look goes on at requests alone: a
// give-back answers at once, whatever the folders hold), and its next request goes on looking.
TEST_F(TheLook, GoesOnAtRequestsAloneNeverAtAGiveBack) {
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    for (int i = 0; i < 200; ++i)
        std::ofstream(folder / ("name-" + std::to_string(i)));
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("order" + args()), "0x0");
    const auto opensOf = [&](const std::string& command) {
        std::vector<std::string> opened;
        EXPECT_EQ(StepThrough(process, command,
                              [&](const Stepper& s) {
                                  if (s.atEntryOf(SYS_openat))
                                      opened.push_back(s.text(s.argument(1)));
                              }),
                  "0x0");
        return opened;
    };
    EXPECT_EQ(opensOf("unorder" + args()), std::vector<std::string>{});
    const std::vector<std::string> opened = opensOf("order" + args());
    EXPECT_NE(std::find(opened.begin(), opened.end(), folder.string() + "/"), opened.end())
        << "the next request did not go on looking";
    EXPECT_EQ(process.call("unorder" + args()), "0x0");
}

// A process whose lock folder holds a few names makes its first request, which looks at every one
// of them: the look is over. Its next requests, within the minute, do not look at the folder again
// (they open no listing of it), whatever names come there meanwhile.
TEST_F(TheLook, IsOverOnceItSawEveryName) {
    const fs::path folder = root_ / "var/lock/QORA";
    ASSERT_EQ(mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    for (int i = 0; i < 10; ++i)
        std::ofstream(folder / ("name-" + std::to_string(i)));
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    ASSERT_EQ(process.call("order" + args()), "0x0");
    ASSERT_EQ(process.call("unorder" + args()), "0x0");
    std::ofstream(folder / "name-after");
    bool looked = false;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(StepThrough(process, "order" + args(),
                              [&](const Stepper& s) {
                                  looked =
                                      looked || (s.atEntryOf(SYS_openat) &&
                                                 s.text(s.argument(1)) == folder.string() + "/");
                              }),
                  "0x0");
        EXPECT_EQ(process.call("unorder" + args()), "0x0");
    }
    EXPECT_FALSE(looked) << "a request looked at the folder again within the minute";
}

// Every getrandom of a process's first request (the names of its own under which it makes the
// lock files: a users' file, a semaphore's file, a key file) asks the kernel not to wait: in an
// early boot, before the kernel's pool is ready, a request that waited there would keep a program
// from the lock. The bits then come from elsewhere, and the request answers all the same.
using NamesOfItsOwn = OxLock;

TEST_F(NamesOfItsOwn, TakeRandomBitsWithoutWaitingForTheKernel) {
    Probe process;
    ASSERT_EQ(process.call("init"), "0x0");
    std::vector<long> flags;
    EXPECT_EQ(StepThrough(process, "short" + args() + " 0",
                          [&](const Stepper& s) {
                              if (s.atEntryOf(SYS_getrandom))
                                  flags.push_back(s.argument(2));
                          }),
              "0x0");
    EXPECT_FALSE(flags.empty()) << "no getrandom seen";
    for (const long f : flags)
        EXPECT_NE(f & GRND_NONBLOCK, 0) << "flags " << f;
    EXPECT_EQ(process.call("unshort" + args()), "0x0");
}

}  // namespace
