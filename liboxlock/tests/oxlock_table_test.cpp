// The library's records of its descriptors and of the forks under way, and its calls' scopes,
// driven from inside: the
// halves of a fork played by threads of the test (the prepare handler at once; later the parent's
// handler, or the thread's end without it, as when the program's own prepare handler never
// returns), and what a real child of fork does with a number at its start. A number the library
// closed is held again by the test at that number on the same file, as the table of a child
// copied before the close holds it: a child closes it exactly while the library still knows the
// file it had there.
#include <gtest/gtest.h>

#include <hg/testing/HangGuard.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CallScope.h"
#include "DescriptorRecords.h"
#include "DescriptorTable.h"
#include "ProcessNumber.h"

namespace {

// A thread's key refused, as the C library refuses pthread_setspecific for want of memory: for the
// calls of the thread that sets `keysRefused` (the library's own among them), and no other thread.
thread_local bool keysRefused = false;
// A signal's fork (both its handlers) in the instant after the thread's key was set: once, for the
// thread that sets it.
thread_local bool forkAfterTheKey = false;

// The C library's own, found as the program loads (the call may come in a signal's handler, where
// nothing may be looked up; or from a sanitizer's runtime as it starts the program or a thread,
// before it can follow what this code does: hence not instrumented).
using SetSpecific = int (*)(pthread_key_t, const void*);
SetSpecific setSpecific = nullptr;

__attribute__((no_sanitize("thread"))) SetSpecific TheLibrarysSetSpecific() {
    if (!setSpecific)
        setSpecific = reinterpret_cast<SetSpecific>(dlsym(RTLD_NEXT, "pthread_setspecific"));
    return setSpecific;
}
const SetSpecific foundAtLoad = TheLibrarysSetSpecific();

}  // namespace

extern "C" __attribute__((no_sanitize("thread"))) int pthread_setspecific(pthread_key_t key,
                                                                          const void* value) {
    if (keysRefused)
        return ENOMEM;
    const int result = TheLibrarysSetSpecific()(key, value);
    if (forkAfterTheKey) {
        forkAfterTheKey = false;
        oxlock::ForkPrepare();
        oxlock::ForkParent();
    }
    return result;
}

namespace {

namespace fs = std::filesystem;
using namespace oxlock;

// A fork's halves on a thread of its own: its prepare handler at once (`depth` of them, nested, as
// a handler's fork inside a fork's handlers); then the parent's handler of each, or the thread's
// end without them.
class ForkUnderWay {
public:
    explicit ForkUnderWay(int depth = 1)
        : thread_([this, depth] {
              for (int i = 0; i < depth; ++i)
                  ForkPrepare();
              std::unique_lock<std::mutex> lock(mutex_);
              prepared_ = true;
              changed_.notify_all();
              changed_.wait(lock, [this] { return how_ != How::UnderWay; });
              if (how_ == How::Returns)
                  for (int i = 0; i < depth; ++i)
                      ForkParent();
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return prepared_; });
    }
    ~ForkUnderWay() { End(How::Returns); }
    // The parent's handler runs: the fork returned.
    void Returns() { End(How::Returns); }
    // The thread ends inside the fork (cancelled, or ended by a handler of the program's).
    void ThreadEnds() { End(How::ThreadEnds); }

private:
    enum class How { UnderWay, Returns, ThreadEnds };
    void End(How how) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (how_ == How::UnderWay)
                how_ = how;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool prepared_ = false;
    How how_ = How::UnderWay;
    std::thread thread_;
};

// Whether a child of a real fork closes the number as it starts.
bool ChildCloses(int fd) {
    const pid_t child = fork();
    if (child == 0)
        _exit(fcntl(fd, F_GETFD) < 0 ? 1 : 0);
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 1;
}

FileId FileOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? FileId::Of(st) : FileId{};
}

FileId FileAt(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? FileId::Of(st) : FileId{};
}

class DescriptorTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("oxlock-table-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        scratch_ = NewFile("scratch");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string NewFile(const std::string& name) const {
        const std::string path = (folder_ / name).string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << path;
        close(fd);
        return path;
    }
    // The file opened by the library at the number the open gives (the lowest free, or one
    // chosen: a duplicate placed there), and kept.
    static Kept Open(const std::string& path, int at = -1) {
        const std::string p = path;
        StepFile file = OpenStep(Expected{p.c_str(), FileAt(p)}, [&] {
            const int fd = open(p.c_str(), O_RDWR | O_CLOEXEC);
            if (at < 0 || fd < 0)
                return fd;
            const int placed = fcntl(fd, F_DUPFD_CLOEXEC, at);
            close(fd);
            return placed;
        });
        return Keep(std::move(file));
    }
    // An open and a close of the library's: where it looks whether closed records may go.
    void Tidy() {
        Kept kept = Open(scratch_);
        EXPECT_GE(kept.fd, 0);
        CloseKept(kept);
    }
    // The number the library closed, held again by the program on the file: whether a child
    // closes it, that is whether the library still knows that file at that number.
    static bool StillKnown(int number, const std::string& path) {
        const int program = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(program, 0);
        EXPECT_EQ(dup2(program, number), number);
        if (program != number)
            close(program);
        const bool known = ChildCloses(number);
        close(number);
        return known;
    }
    // Another file put at the path (made while the first still stands: another identity).
    void Replace(const std::string& path) const {
        const std::string next = NewFile("replacing");
        ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
    }
    // A file the library opens and closes at once: its number.
    int OpenAndClose(const std::string& path, int at = -1) {
        Kept kept = Open(path, at);
        const int number = kept.fd;
        EXPECT_GE(number, 0);
        CloseKept(kept);
        return number;
    }
    // Drives the fork epoch to the parity: a fork under way across a close lets it move one step.
    void ToParity(unsigned parity) {
        for (int step = 0; step < 2 && (ForkEpoch() & 1u) != parity; ++step) {
            ForkUnderWay fork;
            Tidy();
        }
        ASSERT_EQ(ForkEpoch() & 1u, parity) << "the epoch did not move one step";
    }

    fs::path folder_;
    std::string scratch_;
};

// ---- the grace period ---------------------------------------------------------------------------

class GracePeriod : public DescriptorTableTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        DescriptorTableTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ToParity(GetParam()));
        file_ = NewFile("file");
    }
    std::string file_;
};

// A fork that began before the close keeps the file known until it returns, however often the
// library looks meanwhile; then it goes.
TEST_P(GracePeriod, AForkUnderWayAtTheCloseKeepsTheFileKnownUntilItReturns) {
    ForkUnderWay fork;
    const int number = OpenAndClose(file_);
    EXPECT_TRUE(StillKnown(number, file_));
    for (int look = 0; look < 4; ++look)
        Tidy();
    EXPECT_TRUE(StillKnown(number, file_));
    fork.Returns();
    Tidy();
    EXPECT_FALSE(StillKnown(number, file_));
}

// A stream of forks, each beginning before the last returned, never holds a file for good: the
// epoch moves on each time the forks of the epoch before it have returned, and the file goes
// while later forks are under way.
TEST_P(GracePeriod, AStreamOfOverlappingForksLetsTheFileGo) {
    auto current = std::make_unique<ForkUnderWay>();
    const int number = OpenAndClose(file_);
    for (int i = 0; i < 4; ++i) {
        auto next = std::make_unique<ForkUnderWay>();
        current->Returns();
        Tidy();
        current = std::move(next);
    }
    EXPECT_FALSE(StillKnown(number, file_));
}

// A fork that began in the epoch before the close (the epoch moved once past it) still holds it.
TEST_P(GracePeriod, AForkOfTheEpochBeforeTheCloseKeepsItKnown) {
    ForkUnderWay fork;
    const unsigned epoch = ForkEpoch();
    Tidy();
    ASSERT_NE(ForkEpoch(), epoch) << "the epoch did not move past the fork";
    const int number = OpenAndClose(file_);
    Tidy();
    EXPECT_TRUE(StillKnown(number, file_));
    fork.Returns();
    Tidy();
    EXPECT_FALSE(StillKnown(number, file_));
}

// A fork that began after the epoch moved past the close (which the close's own look moves once,
// where no fork of the next parity is under way) never had the file in its table: once the forks
// under way at the close returned, the file goes while that later fork is still under way, also
// where the forking thread forked before (its slot given up since).
TEST_P(GracePeriod, AForkBegunAfterTheEpochMovedPastTheCloseLetsItGo) {
    ForkPrepare();
    ForkParent();
    // No closed record left to move the epoch before the close (none is kept without a fork).
    Tidy();
    auto underWay = std::make_unique<ForkUnderWay>();
    const uint32_t epoch = ForkEpoch();
    const int number = OpenAndClose(file_);
    ASSERT_NE(ForkEpoch(), epoch) << "the close's look did not move the epoch";
    ForkPrepare();
    EXPECT_TRUE(StillKnown(number, file_));
    underWay->Returns();
    Tidy();
    EXPECT_FALSE(StillKnown(number, file_)) << "the later fork holds it";
    ForkParent();
}

// A fork whose thread ended inside it (never to return) holds nothing from then on; nested ones
// alike.
TEST_P(GracePeriod, AForkWhoseThreadEndedHoldsNothing) {
    for (const int depth : {1, 3}) {
        SCOPED_TRACE(depth);
        ForkUnderWay fork(depth);
        const int number = OpenAndClose(file_);
        EXPECT_TRUE(StillKnown(number, file_));
        fork.ThreadEnds();
        Tidy();
        EXPECT_FALSE(StillKnown(number, file_));
    }
}

// More forks at once than there are slots, and forks nested deeper than a slot keeps: each one
// under way holds the file, and once all returned, none does.
TEST_P(GracePeriod, ForksBeyondTheSlotsHoldItToo) {
    std::vector<std::unique_ptr<ForkUnderWay>> forks;
    // The slots of a page, and one fork more.
    for (int i = 0; i < 161; ++i)
        forks.push_back(std::make_unique<ForkUnderWay>());
    const int number = OpenAndClose(file_);
    for (size_t i = 0; i + 1 < forks.size(); ++i)
        forks[i]->Returns();
    Tidy();
    EXPECT_TRUE(StillKnown(number, file_)) << "the fork without a slot held nothing";
    forks.back()->Returns();
    Tidy();
    EXPECT_FALSE(StillKnown(number, file_));
    // 64 nested forks fit a slot; the 65th is held as one without.
    for (const int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        auto nested = std::make_unique<ForkUnderWay>(depth);
        const int again = OpenAndClose(file_);
        Tidy();
        EXPECT_TRUE(StillKnown(again, file_));
        nested->Returns();
        Tidy();
        EXPECT_FALSE(StillKnown(again, file_));
    }
}

INSTANTIATE_TEST_SUITE_P(StartingAt, GracePeriod, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return info.param == 0 ? "AnEvenEpoch" : "AnOddEpoch";
                         });

// ---- the fork counts ------------------------------------------------------------------------

// Whether no fork is counted as under way (the test's own forks all ended).
::testing::AssertionResult NothingCounted() {
    const ForksNow now = SeeForks();
    if (now.count.underWay[0] == 0 && now.count.underWay[1] == 0 && now.unslotted == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "under way " << now.count.underWay[0] << " + " << now.count.underWay[1]
           << ", without a slot " << now.unslotted;
}

// A thread whose key the kernel refuses (its first fork's slot could not be found again, and is
// given up) counts its fork without a slot: a file closed while that fork is under way stays known,
// and once the fork returned nothing is counted and the file goes.
TEST_F(DescriptorTableTest, AForkOfAThreadWhoseKeyIsRefusedIsCountedUntilItReturns) {
    const std::string file = NewFile("file");
    std::mutex mutex;
    std::condition_variable changed;
    bool prepared = false, returns = false;
    std::thread forking([&] {
        keysRefused = true;
        ForkPrepare();
        std::unique_lock<std::mutex> lock(mutex);
        prepared = true;
        changed.notify_all();
        changed.wait(lock, [&] { return returns; });
        ForkParent();
        keysRefused = false;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return prepared; });
    }
    const int number = OpenAndClose(file);
    EXPECT_TRUE(StillKnown(number, file)) << "the fork without a slot held nothing";
    {
        std::lock_guard<std::mutex> lock(mutex);
        returns = true;
        changed.notify_all();
    }
    forking.join();
    EXPECT_TRUE(NothingCounted());
    Tidy();
    EXPECT_FALSE(StillKnown(number, file));
}

// A signal's fork that comes as a thread's first fork has just claimed its slot (the slot the
// thread's, no fork of it counted there yet) counts itself without the slot and leaves it to the
// fork it interrupted: once both returned, nothing is counted.
TEST_F(DescriptorTableTest, ASignalsForkAsAThreadClaimsItsSlotLeavesNothingCounted) {
    std::thread([] {
        forkAfterTheKey = true;
        ForkPrepare();
        ForkParent();
    }).join();
    EXPECT_TRUE(NothingCounted());
}

// Threads that end inside their forks, one more than there are slots (that one's fork has none),
// and a thread nested past what a slot keeps: once they ended, no fork is counted.
TEST_F(DescriptorTableTest, ForksOfThreadsThatEndedInsideThemAreCountedNoMore) {
    ASSERT_TRUE(NothingCounted());
    for (const int threads : {160, 161}) {
        SCOPED_TRACE(threads);
        std::vector<std::unique_ptr<ForkUnderWay>> forks;
        // The last thread's forks nest: two of them, the thread's end takes both off.
        for (int i = 0; i < threads; ++i)
            forks.push_back(std::make_unique<ForkUnderWay>(i == threads - 1 ? 2 : 1));
        for (auto& fork : forks)
            fork->ThreadEnds();
        EXPECT_TRUE(NothingCounted());
    }
    for (const int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        ForkUnderWay(depth).ThreadEnds();
        EXPECT_TRUE(NothingCounted());
    }
}

// A fork made inside a fork's prepare handler, after the library's prepare counted the outer fork
// (a handler of the program's registered before the library was loaded runs after the library's):
// the child of the inner fork goes on with the outer one, and its parent's handler runs in that
// child, which counted nothing. It takes nothing off there, whether the outer fork had a slot or
// not (every slot held by other threads' forks), nor does the end of that thread there
// (pthread_exit), which ends; and the parent's own handler takes the fork off.
bool innerChildCountsNothing = false;

TEST_F(DescriptorTableTest, AForkInsideAForksPrepareHandlerIsTakenOffOnlyWhereItWasCounted) {
    for (const bool slotsTaken : {false, true}) {
        SCOPED_TRACE(slotsTaken);
        std::vector<std::unique_ptr<ForkUnderWay>> others;
        for (int i = 0; slotsTaken && i < 160; ++i)
            others.push_back(std::make_unique<ForkUnderWay>());
        const ForksNow before = SeeForks();
        pid_t child = -1;
        // The forking thread: the inner child's only one.
        std::thread([&] {
            ForkPrepare();  // the outer fork's, in this process
            child = fork();
            if (child == 0) {
                // The outer fork's parent handler in the inner child, beside its own (2, 3, 4)
                // forks.
                ForkPrepare();
                ForkParent();
                ForkParent();
                const ForksNow now = SeeForks();
                innerChildCountsNothing =
                    now.count.underWay[0] == 0 && now.count.underWay[1] == 0 && now.unslotted == 0;
                // The thread ends; another reports once it has.
                std::thread([forking = pthread_self()] {
                    pthread_join(forking, nullptr);
                    _exit(innerChildCountsNothing ? 0 : 1);
                }).detach();
                return;
            }
            ForkParent();
        }).join();
        int status = -1;
        ASSERT_TRUE(hg::testing::EndsBeforeHang(child, &status)) << "the inner child's thread end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the inner child counts a fork";
        EXPECT_TRUE(SeeForks() == before);
        others.clear();
        EXPECT_TRUE(NothingCounted());
    }
}

// The fork of a signal's handler, which comes in any instant of the library's own fork handlers
// of the thread (a timer's signal, many times over a long run of fork halves): once it is all over,
// no fork is counted, and the thread's slot is free for another.
volatile sig_atomic_t handlerForks = 0;

void ForkHalvesInAHandler(int) {
    const int error = errno;
    ForkPrepare();
    ForkParent();
    ++handlerForks;
    errno = error;
}

TEST_F(DescriptorTableTest, ASignalsForkInsideTheLibrarysHandlersLeavesNothingCounted) {
    struct sigaction action {};
    action.sa_handler = ForkHalvesInAHandler;
    action.sa_flags = SA_RESTART;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
    const itimerval every{{0, 20}, {0, 20}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    for (long i = 0; i < 2000000 && handlerForks < 20000; ++i) {
        ForkPrepare();
        ForkPrepare();
        ForkParent();
        ForkParent();
    }
    const itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_GT(handlerForks, 0);
    EXPECT_TRUE(NothingCounted());
}

// ---- the records ----------------------------------------------------------------------------

// Descriptors at the numbers around the end of the records' own places (8192) and far past it:
// each is known while open, and known as closed while a fork under way needs it; once the fork
// returned, it goes. A number past the end has its record elsewhere, and its close finds it.
TEST_F(DescriptorTableTest, NumbersAroundTheEndOfTheRecordsPlaces) {
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 9001)
        GTEST_SKIP() << "the hard limit of open files is below 9001";
    limit.rlim_cur = 9001;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string file = NewFile("file");
    for (const int at : {kRecords - 1, kRecords, kRecords + 1, 9000}) {
        SCOPED_TRACE(at);
        Kept kept = Open(file, at);
        ASSERT_EQ(kept.fd, at);
        EXPECT_TRUE(ChildCloses(at));
        {
            ForkUnderWay fork;
            CloseKept(kept);
            Tidy();
            EXPECT_TRUE(StillKnown(at, file));
        }
        Tidy();
        EXPECT_FALSE(StillKnown(at, file)) << "the close did not find the record";
    }
}

// A number whose own place keeps another file closed (a fork under way needs it): the new file's
// record is one that names it (a child closes it), and its close finds it there.
TEST_F(DescriptorTableTest, ANumberWhoseOwnPlaceKeepsAnotherFile) {
    const std::string first = NewFile("first"), second = NewFile("second");
    ForkUnderWay fork;
    const int number = OpenAndClose(first);
    Kept kept = Open(second);
    ASSERT_EQ(kept.fd, number);
    EXPECT_TRUE(ChildCloses(number)) << "the second file's record names the first's";
    CloseKept(kept);
    EXPECT_TRUE(StillKnown(number, first));
    EXPECT_TRUE(StillKnown(number, second));
    fork.Returns();
    Tidy();
    EXPECT_FALSE(StillKnown(number, first));
    EXPECT_FALSE(StillKnown(number, second)) << "the second file's close did not find its record";
}

// The library keeps 4096 descriptors at most: the 4096th opens, the 4097th is refused as under a
// descriptor limit (EMFILE), and one opens again once one is closed.
TEST_F(DescriptorTableTest, TheLibraryKeeps4096DescriptorsAtMost) {
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 4200)
        GTEST_SKIP() << "the hard limit of open files is below 4200";
    limit.rlim_cur = 4200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<Kept> kept;
    for (int i = 0; i < kMostOpen; ++i) {
        kept.push_back(Open(scratch_));
        ASSERT_GE(kept.back().fd, 0) << i;
    }
    Kept refused = Open(scratch_);
    EXPECT_EQ(refused.fd, -1);
    EXPECT_EQ(errno, EMFILE);
    CloseKept(kept.back());
    kept.back() = Open(scratch_);
    EXPECT_GE(kept.back().fd, 0);
    for (Kept& k : kept)
        CloseKept(k);
}

// A fork that stays under way while the library opens and closes more distinct files than it has
// records: no open fails, and the files closed last are still known (a fork in flight needs
// them), where those closed longest ago are forgotten, wherever their records lie (the first
// closed here lies past the others).
TEST_F(DescriptorTableTest, WhereTheRecordsRunOutTheOldestCloseIsForgotten) {
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 5001)
        GTEST_SKIP() << "the hard limit of open files is below 5001";
    limit.rlim_cur = 5001;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<std::string> files;
    for (int i = 0; i < kRecords + 64; ++i)
        files.push_back(NewFile("f" + std::to_string(i)));
    ForkUnderWay fork;
    ASSERT_EQ(OpenAndClose(files[0], 5000), 5000);
    int number = -1;
    for (size_t i = 1; i < files.size(); ++i) {
        const int at = OpenAndClose(files[i]);
        ASSERT_GE(at, 0) << i;
        ASSERT_TRUE(number < 0 || at == number);
        number = at;
        // Some opens past the first that found every record taken: the 64 closed longest ago went
        // at once (not one at a time), and none closed after them: the 64th oldest is forgotten,
        // the 65th is known.
        if (i == static_cast<size_t>(kRecords) + 8) {
            EXPECT_FALSE(StillKnown(number, files[32])) << "forgotten one at a time";
            EXPECT_FALSE(StillKnown(number, files[63])) << "fewer than 64 forgotten";
            EXPECT_TRUE(StillKnown(number, files[64])) << "more than 64 forgotten";
            EXPECT_TRUE(StillKnown(number, files[100])) << "forgotten beyond the oldest";
        }
    }
    EXPECT_FALSE(StillKnown(5000, files[0])) << "the file closed first";
    for (size_t i = 1; i < 8; ++i)
        EXPECT_FALSE(StillKnown(number, files[i])) << i;
    for (size_t i = files.size() - 64; i < files.size(); ++i)
        EXPECT_TRUE(StillKnown(number, files[i])) << i;
}

// The forks seen by a look over the closed records, which must be those it began with: a fork
// that ends in the middle of a look lets the records after that instant go, while those looked at
// before stay; the library's next open looks again (the forks changed since the look began), and
// they go too. The fork ends where the look reaches a page of the records that the test made
// unreadable: its handler of the fault ends the fork and gives the page back.
void* unreadable = nullptr;
size_t pageSize = 0;

void EndTheForkAtTheFault(int) {
    ForkParent();
    mprotect(unreadable, pageSize, PROT_READ | PROT_WRITE);
}

TEST_F(DescriptorTableTest, AForkThatEndsDuringALookLetsEveryRecordGoAtTheNext) {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Files closed while the fork (this thread's) and another are under way, their records over
    // more than three pages.
    const int files = static_cast<int>(4 * pageSize / sizeof(Record));
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i)
        paths.push_back(NewFile("f" + std::to_string(i)));
    auto other = std::make_unique<ForkUnderWay>();
    ForkPrepare();
    int number = -1;
    for (const std::string& path : paths)
        number = OpenAndClose(path);
    ASSERT_TRUE(StillKnown(number, paths.front()));
    ASSERT_TRUE(StillKnown(number, paths.back()));
    // The page of records past the first file's by a page: the look reaches it in its middle.
    const auto first = reinterpret_cast<uintptr_t>(&records[0]);
    const uintptr_t last = reinterpret_cast<uintptr_t>(&records[table.used.load()]);
    const uintptr_t page = (first + 2 * pageSize - 1) & ~(pageSize - 1);
    ASSERT_LT(page + pageSize, last);
    unreadable = reinterpret_cast<void*>(page);
    struct sigaction action {};
    action.sa_handler = EndTheForkAtTheFault;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGSEGV, &action, &before), 0);
    // The other fork returns: the forks changed, and the next open looks over the records. The
    // library's opens keep their files far above the number the closed records name, and no close
    // comes before the look after: a close moves the epoch on, which the look would see anyway.
    other->Returns();
    ASSERT_EQ(mprotect(unreadable, pageSize, PROT_NONE), 0);
    Kept looked = Open(scratch_, 900);
    sigaction(SIGSEGV, &before, nullptr);
    mprotect(unreadable, pageSize, PROT_READ | PROT_WRITE);
    ASSERT_GE(looked.fd, 900);
    EXPECT_FALSE(StillKnown(number, paths.back())) << "the look did not go on past the fork's end";
    EXPECT_TRUE(StillKnown(number, paths.front())) << "the fork ended before the look";
    Kept next = Open(scratch_, 900);
    ASSERT_GE(next.fd, 900);
    EXPECT_FALSE(StillKnown(number, paths.front())) << "known after every fork ended";
    CloseKept(next);
    CloseKept(looked);
}

// ---- an open under way at the fork --------------------------------------------------------------

enum class InFlight {
    TheFileExpected,  // the open gave the file that the path led to an instant before
    // Another replaced the file before the open; the file the open gave is at the path again
    // after a move and a link, under another name too (its descriptor shows that one).
    TheFileThePathLeadsToNow,
    // Replaced before the open, and the file the open gave removed and replaced after it.
    AFileWhosePathIsTheRecords,
};

class AnOpenUnderWay : public DescriptorTableTest,
                       public ::testing::WithParamInterface<InFlight> {};

// The library's open returned (its descriptor is in the table) but its number is not noted yet:
// a child made then finds it by its file (the file expected, the file the path leads to now, or a
// file whose path is the record's: the same folder and name), closes it, and keeps the program's
// own files that look like it: a file of that name in another folder, another file of the same
// folder. Once the open is over and its file closed, a child closes nothing of the program's own
// of that very file.
TEST_P(AnOpenUnderWay, IsFoundByItsFileAndNoLikeness) {
    const std::string path = NewFile("lock");
    fs::create_directories(folder_ / "other");
    const std::string sameName = NewFile("other/lock");
    const std::string sameFolder = NewFile("beside");
    const FileId expected = FileAt(path);
    if (GetParam() != InFlight::TheFileExpected)
        Replace(path);
    ASSERT_TRUE(BeginOpen(Expected{path.c_str(), expected}));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (GetParam() == InFlight::TheFileThePathLeadsToNow) {
        const std::string moved = (folder_ / "moved").string();
        ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
        ASSERT_EQ(link(moved.c_str(), path.c_str()), 0);
    }
    if (GetParam() == InFlight::AFileWhosePathIsTheRecords) {
        const FileId opened = FileAt(path);
        Replace(path);
        ASSERT_NE(FileAt(path), opened);
    }
    ASSERT_NE(FileOf(fd) == expected, GetParam() != InFlight::TheFileExpected);
    const int programs[] = {open(sameName.c_str(), O_RDONLY | O_CLOEXEC),
                            open(sameFolder.c_str(), O_RDONLY | O_CLOEXEC),
                            open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    EXPECT_TRUE(ChildCloses(fd));
    for (const int own : programs)
        EXPECT_FALSE(ChildCloses(own)) << "a file of the program's own that looks like it";
    Kept kept = Keep(FinishOpen(fd));
    ASSERT_EQ(kept.fd, fd);
    CloseKept(kept);
    const int own = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(ChildCloses(own)) << "the open stayed under way";
    close(own);
    for (const int p : programs)
        close(p);
}

// An open under way of a file on a file system of its own: a file of the program's on another
// file system with the same inode number is another file, and the child keeps it.
TEST_F(DescriptorTableTest, AnOpenUnderWayIsNotAFileWithItsInodeNumberElsewhere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const fs::path lockFs = folder_ / "lock-fs", ownFs = folder_ / "own-fs";
    fs::create_directories(lockFs);
    fs::create_directories(ownFs);
    ASSERT_EQ(mount("tmpfs", lockFs.c_str(), "tmpfs", 0, "mode=0755"), 0);
    ASSERT_EQ(mount("tmpfs", ownFs.c_str(), "tmpfs", 0, "mode=0755"), 0);
    const std::string path = NewFile("lock-fs/lock"), own = NewFile("own-fs/lock");
    if (FileAt(path).ino != FileAt(own).ino)
        GTEST_SKIP() << "this kernel's tmpfs does not number each mount's files alike";
    ASSERT_TRUE(BeginOpen(Expected{path.c_str(), FileAt(path)}));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int program = open(own.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(program, 0);
    EXPECT_TRUE(ChildCloses(fd));
    EXPECT_FALSE(ChildCloses(program)) << "a file of another file system with its inode number";
    Kept kept = Keep(FinishOpen(fd));
    CloseKept(kept);
    close(program);
    umount2(lockFs.c_str(), MNT_DETACH);
    umount2(ownFs.c_str(), MNT_DETACH);
}

std::string InFlightName(const ::testing::TestParamInfo<InFlight>& info) {
    static const char* const names[] = {"TheFileExpected", "TheFileThePathLeadsToNow",
                                        "AFileWhosePathIsTheRecords"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Open, AnOpenUnderWay,
                         ::testing::Values(InFlight::TheFileExpected,
                                           InFlight::TheFileThePathLeadsToNow,
                                           InFlight::AFileWhosePathIsTheRecords),
                         InFlightName);

// ---- the calls' scopes ------------------------------------------------------------------------

// Calls nest (a handler's call inside a wait): each has a number of its own, and the thread's open
// call is the innermost until it ends, then the one around it again.
TEST(CallScopes, NestAndEndInnermostFirst) {
    EXPECT_EQ(CurrentCall(), 0u);
    CallScope outer;
    const uint64_t outerCall = CurrentCall();
    EXPECT_NE(outerCall, 0u);
    {
        CallScope inner;
        EXPECT_GT(CurrentCall(), outerCall);
        inner.End();
    }
    EXPECT_EQ(CurrentCall(), outerCall);
    outer.End();
    EXPECT_EQ(CurrentCall(), 0u);
    EXPECT_FALSE(TakeAbandoned().any());
}

// A handler's jump out of a wait of a call nested in another (as a handler's siglongjmp out of a
// request it made inside the outer call's wait) leaves the outer call open, and the calls left
// are told once: the inner one, not the outer one.
sigjmp_buf jumpBack;

// A call's wait in a frame of its own, deeper than where the jump lands, left by the jump.
__attribute__((noinline)) void AWaitThatAHandlerJumpsOutOf() {
    CallScope inner;
    WaitScope wait;
    siglongjmp(jumpBack, 1);
}

TEST(CallScopes, AJumpOutOfANestedWaitLeavesTheOuterCallOpen) {
    CallScope outer;
    const uint64_t outerCall = CurrentCall();
    if (sigsetjmp(jumpBack, 1) == 0)
        AWaitThatAHandlerJumpsOutOf();
    EXPECT_EQ(CurrentCall(), outerCall);
    const AbandonedCalls left = TakeAbandoned();
    EXPECT_TRUE(left.contains(outerCall + 1));
    EXPECT_FALSE(left.contains(outerCall));
    EXPECT_FALSE(TakeAbandoned().any()) << "the calls left were told twice";
    outer.End();
    EXPECT_EQ(CurrentCall(), 0u);
}

uint64_t outerCallLeft = 0;

__attribute__((noinline)) void AnOuterWaitWithAHandlersCallInIt() {
    CallScope outer;
    outerCallLeft = CurrentCall();
    WaitScope wait;
    AWaitThatAHandlerJumpsOutOf();
}

// A jump that lands outside both calls leaves both: the outer one's requests are told too.
TEST(CallScopes, AJumpOutOfBothWaitsLeavesBothCalls) {
    if (sigsetjmp(jumpBack, 1) == 0)
        AnOuterWaitWithAHandlersCallInIt();
    EXPECT_EQ(CurrentCall(), 0u);
    const AbandonedCalls left = TakeAbandoned();
    EXPECT_TRUE(left.contains(outerCallLeft));
    EXPECT_TRUE(left.contains(outerCallLeft + 1));
}

}  // namespace
