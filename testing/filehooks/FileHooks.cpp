/*
 * Replaces rename, fsync, fdatasync, open, openat and linkat in the running program, so that a
 * test can record file steps, make a call fail or run an action just before an open. Each
 * replacement looks at shared state set through FileStepRecord, BeforeNextOpen and the free
 * functions, and then, unless it is to fail, calls the real function found with dlsym. One mutex
 * guards the recorded steps, the pending rename failure and the pending open action; three atomic
 * flags are read without it. Since that state is global, tests that use it must not overlap within
 * a process.
 */
#include "hg/testing/FileHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <utility>

namespace hg {
namespace testing {
namespace {

// Built at first use, like the other function-local statics here, so a hook also works when a
// static object elsewhere touches files before main.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// Guarded by Lock().
bool recording = false;
std::vector<FileStep>& Steps() {
    static std::vector<FileStep> steps;
    return steps;
}
// An empty ending means that no failure is pending.
struct Failure {
    std::string ending;
    int error = 0;
};
Failure& NextFailure() {
    static Failure failure;
    return failure;
}

long Thread() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// Takes the lock itself, so a caller must not hold it: the mutex is not recursive.
void Record(FileStep::Kind kind, const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(Lock());
    if (recording)
        Steps().push_back({kind, Thread(), from, to});
}

// For "/a/state.json" and "state.json" it compares the 10 bytes from offset 3. An empty end
// matches any text, which is why FailureOf rules it out first.
bool EndsWith(const char* text, const std::string& end) {
    const size_t length = std::strlen(text);
    return length >= end.size() &&
           std::memcmp(text + length - end.size(), end.data(), end.size()) == 0;
}

// The error of the rename to `to` when it is the one to fail, else 0.
int FailureOf(const char* to) {
    std::lock_guard<std::mutex> guard(Lock());
    Failure& failure = NextFailure();
    if (failure.ending.empty() || to == nullptr || !EndsWith(to, failure.ending))
        return 0;
    // Uses the failure up: the next rename to the same name goes through and
    // RenameFailurePending() turns false.
    failure.ending.clear();
    return failure.error;
}

// The action of the live BeforeNextOpen, guarded by Lock(); `armed` spares every other open
// of the process the lock.
struct OpenAction {
    std::string ending;
    std::function<void()> action;
    // Set when the action is taken, just before it runs, and kept until this state is reset.
    bool ran = false;
};
OpenAction& NextOpenAction() {
    static OpenAction action;
    return action;
}
std::atomic<bool> armed{false};

// The action to run before the open of the path, taken once; empty for any other open.
std::function<void()> TakeOpenAction(const char* path) {
    if (!armed.load(std::memory_order_acquire) || path == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(Lock());
    OpenAction& next = NextOpenAction();
    // Checked again under the lock, because another thread may have taken the action since the
    // flag was read.
    if (!next.action || !EndsWith(path, next.ending))
        return {};
    // Disarmed before the action runs, so an open made by the action itself does not start it
    // again.
    armed.store(false, std::memory_order_release);
    next.ran = true;
    return std::exchange(next.action, nullptr);
}

// RTLD_NEXT searches the libraries after the object holding this code, so it finds the real
// function and not the hook, which would call itself forever.
template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void RecordFolderSync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    char folder[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t length = ::readlink(link.c_str(), folder, sizeof folder - 1);
    if (length < 0)
        return;
    Record(FileStep::FolderSync, std::string(folder, static_cast<size_t>(length)), "");
}

int Sync(const char* name, int fd) {
    using Call = int (*)(int);
    static const Call sync = Next<Call>("fsync");
    static const Call dataSync = Next<Call>("fdatasync");
    const int result = (std::strcmp(name, "fsync") == 0 ? sync : dataSync)(fd);
    // fstat and readlink in RecordFolderSync may change errno, so the caller's value is kept and
    // put back.
    const int error = errno;
    if (result == 0)
        RecordFolderSync(fd);
    errno = error;
    return result;
}

std::atomic<bool> refuseNamelessFiles{false};

// Whether the open is to be refused as one of a file without a name.
bool RefusedNameless(int flags) {
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared; testing for any
    // common bit would also refuse plain opens of folders.
    if ((flags & O_TMPFILE) != O_TMPFILE || !refuseNamelessFiles.load())
        return false;
    // The error open gives on a filesystem that does not support O_TMPFILE.
    errno = EOPNOTSUPP;
    return true;
}

// The action runs outside the lock: it may open, rename or mount as it likes.
int Open(const char* path, int flags, mode_t mode) {
    using Call = int (*)(const char*, int, ...);
    static const Call next = Next<Call>("open");
    if (const std::function<void()> action = TakeOpenAction(path))
        action();
    if (RefusedNameless(flags))
        return -1;
    // A mode of 0 stands for none given; open ignores it unless the flags create a file.
    return next(path, flags, mode);
}

// The mode of a call whose flags create a file; the caller passed none otherwise.
mode_t ModeArgument(int flags, va_list arguments) {
    // Reading an argument that was not passed is undefined behaviour, so the flags decide first.
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    return static_cast<mode_t>(va_arg(arguments, unsigned int));
}

}  // namespace

// One record at a time: a second would clear the steps of the first, and the end of either stops
// the recording.
FileStepRecord::FileStepRecord() {
    std::lock_guard<std::mutex> guard(Lock());
    Steps().clear();
    recording = true;
}

FileStepRecord::~FileStepRecord() {
    std::lock_guard<std::mutex> guard(Lock());
    recording = false;
    Steps().clear();
}

// Returns a copy made under the lock, so the caller can read it while other threads add steps.
std::vector<FileStep> FileStepRecord::steps() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Steps();
}

// Replaces a failure still pending; an empty ending cancels it. The error must not be 0, which
// FailureOf uses for "no failure".
void FailNextRenameTo(const std::string& ending, int error) {
    std::lock_guard<std::mutex> guard(Lock());
    NextFailure() = {ending, error};
}

bool RenameFailurePending() {
    std::lock_guard<std::mutex> guard(Lock());
    return !NextFailure().ending.empty();
}

BeforeNextOpen::BeforeNextOpen(const std::string& ending, std::function<void()> action) {
    std::lock_guard<std::mutex> guard(Lock());
    NextOpenAction() = {ending, std::move(action), false};
    // Set last, once the action is in place, so a thread that sees the flag also finds the action.
    armed.store(true, std::memory_order_release);
}

BeforeNextOpen::~BeforeNextOpen() {
    // Locals are destroyed in reverse order, so the guard releases the lock first and whatever the
    // action captured may then open or rename files without a deadlock.
    std::function<void()> dropped;  // destroyed outside the lock
    std::lock_guard<std::mutex> guard(Lock());
    armed.store(false, std::memory_order_release);
    dropped = std::exchange(NextOpenAction().action, nullptr);
    NextOpenAction() = {};
}

bool BeforeNextOpen::ran() const {
    std::lock_guard<std::mutex> guard(Lock());
    return NextOpenAction().ran;
}

namespace {
std::atomic<bool> refuseDescriptorLinks{false};
}  // namespace

void RefuseDescriptorLinks(bool on) {
    refuseDescriptorLinks.store(on);
}

void RefuseNamelessFiles(bool on) {
    refuseNamelessFiles.store(on);
}

}  // namespace testing
}  // namespace hg

using hg::testing::FileStep;

extern "C" int rename(const char* from, const char* to) {
    using Call = int (*)(const char*, const char*);
    static const Call next = hg::testing::Next<Call>("rename");
    // A planned failure does not reach the real rename, so both names stay as they were.
    if (const int error = hg::testing::FailureOf(to)) {
        hg::testing::Record(FileStep::FailedRename, from, to);
        errno = error;
        return -1;
    }
    const int result = next(from, to);
    // Recording takes a lock and may allocate, either of which could change the errno of the real
    // call.
    const int error = errno;
    hg::testing::Record(result == 0 ? FileStep::Rename : FileStep::FailedRename, from, to);
    errno = error;
    return result;
}

extern "C" int fsync(int fd) {
    return hg::testing::Sync("fsync", fd);
}

extern "C" int fdatasync(int fd) {
    return hg::testing::Sync("fdatasync", fd);
}

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = hg::testing::ModeArgument(flags, arguments);
    va_end(arguments);
    return hg::testing::Open(path, flags, mode);
}

// The same call under its large-file name, which code built with _FILE_OFFSET_BITS=64 calls: on
// x86-64 the C library's open64 is open itself.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = hg::testing::ModeArgument(flags, arguments);
    va_end(arguments);
    using Call = int (*)(int, const char*, int, ...);
    static const Call next = hg::testing::Next<Call>("openat");
    // The path is matched as passed, without its folder: an ending of "a/b" does not match an
    // openat of "b" relative to "a".
    if (const std::function<void()> action = hg::testing::TakeOpenAction(path))
        action();
    if (hg::testing::RefusedNameless(flags))
        return -1;
    return next(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
    __attribute__((alias("openat")));

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    using Call = int (*)(int, const char*, int, const char*, int);
    static const Call next = hg::testing::Next<Call>("linkat");
    // With AT_EMPTY_PATH an empty source path links the open descriptor itself, and Linux answers
    // ENOENT when the caller lacks the privilege for it. Links made without that flag, such as
    // through /proc/self/fd, still go to the real call.
    if ((flags & AT_EMPTY_PATH) != 0 && hg::testing::refuseDescriptorLinks.load()) {
        errno = ENOENT;
        return -1;
    }
    return next(fromFolder, from, toFolder, to, flags);
}
