#include "config/PathTrust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <vector>

#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own resolution (ELOOP)

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string OwnerAndMode(const struct stat& st) {
    return "owner " + std::to_string(st.st_uid) + ", mode " + OctalMode(st.st_mode);
}

PathDoubt Doubt(const std::string& component, std::string why, std::string mend) {
    return PathDoubt{component, std::move(why), std::move(mend)};
}

// A folder judged on its descriptor.
PathDoubt JudgeFolder(const std::string& path, const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return Doubt(path,
                     "belongs to user " + std::to_string(st.st_uid) + " (mode " +
                         OctalMode(st.st_mode) + "), who could put a folder of their own in "
                                                 "the place of what it holds",
                     "check what it holds, then: " + GiveToAgentCommand(path));
    const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersMayWrite && (st.st_mode & S_ISVTX) == 0)
        return Doubt(path,
                     "can be written by other users (" + OwnerAndMode(st) +
                         "), who could put a folder of their own in the place of what it holds",
                     "check what it holds, then: " + CloseToOthersCommand(path));
    return PathDoubt();
}

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string Reason(int error) {
    return std::string("cannot be looked at (") + std::strerror(error) + ")";
}

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::string PathDoubt::text() const {
    return component + " " + why + "; to mend: " + mend;
}

std::string ShellQuoted(const std::string& path) {
    std::string text = "'";
    for (const char c : path) {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

std::string GiveToAgentCommand(const std::string& path) {
    // By name where the user has one (root, as the agent runs), else by number.
    std::string user = std::to_string(::geteuid());
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        user = found->pw_name;
    return "sudo chown " + user + ": " + ShellQuoted(path);
}

std::string CloseToOthersCommand(const std::string& path) {
    return "sudo chmod go-w " + ShellQuoted(path);
}

bool TellOnce(const PathDoubt& doubt) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    return told.insert(doubt.component + "\n" + doubt.why).second;
}

PathDoubt JudgePath(const std::string& path) {
    std::string start = path;
    if (start.empty() || start[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr)
            return Doubt(".", Reason(errno), "start the agent from a folder it may look at");
        start = std::string(cwd) + "/" + start;
    }
    std::deque<std::string> rest;
    for (std::string& part : Components(start))
        rest.push_back(std::move(part));

    Fd folder(::open("/", kFolderFlags));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0)
        return Doubt("/", Reason(errno), "check the root folder");
    if (PathDoubt doubt = JudgeFolder("/", st))
        return doubt;
    std::string current = "/";
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == ".")
            continue;
        const std::string next = name == ".." ? Parent(current) : Joined(current, name);
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return PathDoubt();  // made later, in a folder judged already
            return Doubt(next, Reason(errno), "check the folders above it");
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0)
                return Doubt(next,
                             "is a symbolic link of user " + std::to_string(st.st_uid) +
                                 ", who could point it anywhere",
                             "check where it leads, then replace it by a folder of root's: "
                             "sudo rm " +
                                 ShellQuoted(next));
            if (++links > kMaxLinks)
                return Doubt(next, "leads through more than 40 symbolic links",
                             "give the path without the loop");
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), PATH_MAX);
            if (n < 0)
                return Doubt(next, Reason(errno), "check the link");
            const std::string to(target.data(), static_cast<size_t>(n));
            const std::vector<std::string> parts = Components(to);
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (!to.empty() && to[0] == '/') {
                folder.reset(::open("/", kFolderFlags));
                if (folder.get() < 0)
                    return Doubt("/", Reason(errno), "check the root folder");
                current = "/";
            }
            continue;
        }
        // Nothing lies beyond a file or pipe where a folder should be: what the agent opens
        // through it fails there, and only whoever may change the folder judged above could
        // put a folder in its place.
        if (!S_ISDIR(st.st_mode))
            return PathDoubt();
        Fd opened(::openat(folder.get(), name.c_str(), kFolderFlags));
        const int openError = errno;
        if (opened.get() >= 0 && ::fstat(opened.get(), &st) != 0)
            return Doubt(next, Reason(errno), "check the folders above it");
        if (PathDoubt doubt = JudgeFolder(next, st))
            return doubt;
        if (opened.get() < 0)
            return Doubt(next, Reason(openError), "check the folders above it");
        folder.reset(opened.release());
        current = next;
    }
    return PathDoubt();
}

PathDoubt JudgeFolderPath(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed) {
    // Each turn closes one folder of the path, so the path's length bounds the turns.
    for (size_t turn = 0;; ++turn) {
        PathDoubt doubt = JudgePath(folder);
        if (!doubt || turn > folder.size())
            return doubt;
        // Every folder above the one at fault was judged safe: what its name leads to stays.
        Fd fd(::open(doubt.component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
            !CloseOwnFolderToOthers(doubt.component, fd.get(), st))
            return doubt;
        if (closed)
            closed(FolderClosedLine(doubt.component));
    }
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
