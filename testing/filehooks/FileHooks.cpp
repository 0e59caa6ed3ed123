#include "hg/testing/FileHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace hg {
namespace testing {
namespace {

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

void Record(FileStep::Kind kind, const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> guard(Lock());
    if (recording)
        Steps().push_back({kind, Thread(), from, to});
}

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
    failure.ending.clear();
    return failure.error;
}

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
    const int error = errno;
    if (result == 0)
        RecordFolderSync(fd);
    errno = error;
    return result;
}

}  // namespace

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

std::vector<FileStep> FileStepRecord::steps() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Steps();
}

void FailNextRenameTo(const std::string& ending, int error) {
    std::lock_guard<std::mutex> guard(Lock());
    NextFailure() = {ending, error};
}

bool RenameFailurePending() {
    std::lock_guard<std::mutex> guard(Lock());
    return !NextFailure().ending.empty();
}

namespace {
std::atomic<bool> refuseDescriptorLinks{false};
}  // namespace

void RefuseDescriptorLinks(bool on) {
    refuseDescriptorLinks.store(on);
}

}  // namespace testing
}  // namespace hg

using hg::testing::FileStep;

extern "C" int rename(const char* from, const char* to) {
    using Call = int (*)(const char*, const char*);
    static const Call next = hg::testing::Next<Call>("rename");
    if (const int error = hg::testing::FailureOf(to)) {
        hg::testing::Record(FileStep::FailedRename, from, to);
        errno = error;
        return -1;
    }
    const int result = next(from, to);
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

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    using Call = int (*)(int, const char*, int, const char*, int);
    static const Call next = hg::testing::Next<Call>("linkat");
    if ((flags & AT_EMPTY_PATH) != 0 && hg::testing::refuseDescriptorLinks.load()) {
        errno = ENOENT;
        return -1;
    }
    return next(fromFolder, from, toFolder, to, flags);
}
