// Whether anybody but root and the agent's user could change what a path leads to, judged from
// "/" down as OpenSSH's StrictModes judges a user's files: a folder the agent reads steering
// from or writes to is only as safe as every folder above it, since whoever may rename an
// entry of one of them can put a folder of their own (or a link to one) in its place.
// Header-only, so that the agent's program judges its data folder before the agent library
// starts, by the same rule as the library.
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <hgsys/ShellQuoted.h>

namespace hgsys {

// A mode's permission bits as four octal digits ("0644").
inline std::string OctalMode(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

// The folder part of a path: "/" for a name in the root folder, and "." for a name without
// '/', which names a file of the working folder.
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last name of a path: the whole path for a name without '/'.
inline std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The commands of the mends: the file or folder given to the agent's user ("sudo chown root:
// '<path>'" for an agent that runs as root), and closed to group and others ("sudo chmod go-w
// '<path>'").
inline std::string GiveToAgentCommand(const std::string& path) {
    // By name where the user has one (root, as the agent runs), else by number.
    std::string user = std::to_string(::geteuid());
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        user = found->pw_name;
    return "sudo chown " + user + ": " + ShellQuoted(path);
}

inline std::string CloseToOthersCommand(const std::string& path) {
    return "sudo chmod go-w " + ShellQuoted(path);
}

// The first component of a path that somebody else could change; empty (false) when there is
// none.
struct PathDoubt {
    std::string component;  // the folder, link or other thing at fault, as an absolute path
    std::string why;        // "belongs to user 65534 (mode 0755), who could ...", ...
    // What the administrator does, the shell command last: "check what it holds, then: sudo
    // chown root: '/var/opt/QORA'". Nothing follows the command, so that it can be copied as it
    // stands.
    std::string mend;

    explicit operator bool() const { return !component.empty(); }
    // "/var/opt/QORA can be written by other users (owner 0, mode 0777), who could put a
    // folder of their own in the place of what it holds; to mend: check what it holds, then:
    // sudo chmod go-w '/var/opt/QORA'".
    std::string text() const { return component + " " + why + "; to mend: " + mend; }
};

// A file descriptor closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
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

namespace path_judge {

constexpr int kMaxLinks = 40;  // as the kernel's own resolution (ELOOP)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;


inline PathDoubt Doubt(const std::string& component, std::string why, std::string mend) {
    return PathDoubt{component, std::move(why), std::move(mend)};
}

}  // namespace path_judge

// Folders to be judged as closed to group and others whatever their mode says: the agent's own
// folders that a start would close before it goes on, where a look at the configuration
// (fleetlinkd --check) closes none. Null, or false for a folder: its mode as it is.
using TakenAsClosed = std::function<bool(const std::string& folder)>;

namespace path_judge {

// A folder judged on its descriptor.
inline PathDoubt JudgeFolder(const std::string& path, const struct stat& st,
                             const TakenAsClosed* closed = nullptr) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return Doubt(path,
                     "belongs to user " + std::to_string(st.st_uid) + " (mode " +
                         OctalMode(st.st_mode) + "), who could put a folder of their own in "
                                                 "the place of what it holds",
                     "check what it holds, then: " + GiveToAgentCommand(path));
    const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                                !(closed != nullptr && *closed && (*closed)(path));
    if (othersMayWrite && (st.st_mode & S_ISVTX) == 0)
        return Doubt(path,
                     "can be written by other users (owner " + std::to_string(st.st_uid) +
                         ", mode " + OctalMode(st.st_mode) +
                         "), who could put a folder of their own in the place of what it holds",
                     "check what it holds, then: " + CloseToOthersCommand(path));
    return PathDoubt();
}

inline std::vector<std::string> Components(const std::string& path) {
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

inline std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

inline std::string Reason(int error) {
    return std::string("cannot be looked at (") + std::strerror(error) + ")";
}

}  // namespace path_judge

// Judges every component of the absolute path, from "/" down to the path itself:
// - a folder belongs to root or the agent's user, and neither its group nor others may write
//   it unless it has the sticky bit (then nobody renames or removes another's entries);
// - a symbolic link belongs to root; it is followed (at most 40 of them) and what it leads to
//   is judged the same way;
// The walk stops without fault at the first component that does not exist, or that is no
// folder (a file, a pipe): whatever the agent makes there, it makes in a folder judged already,
// and nothing can be reached through a file. A relative path is judged from the
// working folder. A component that cannot be looked at (no permission, an I/O error) is at
// fault: doubt holds the agent back. When reached is given, it is told the path, without a
// symbolic link, that the whole path leads to (from a missing component or a file on, as it is
// written) when the walk got there, also when the doubt is about the folder it leads to
// itself; empty when a doubt on the way stopped the walk. The folders that closed names are
// judged as closed to group and others.
inline PathDoubt JudgePath(const std::string& path, std::string* reached = nullptr,
                           const TakenAsClosed* closed = nullptr) {
    using namespace path_judge;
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

    if (reached)
        *reached = rest.empty() ? "/" : "";
    OwnedFd folder(::open("/", kFolderFlags));
    struct stat st;
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0)
        return Doubt("/", Reason(errno), "check the root folder");
    if (PathDoubt doubt = JudgeFolder("/", st))
        return doubt;
    std::string current = "/";
    const auto reach = [&](const std::string& at) {
        if (reached)
            *reached = at;
    };
    const auto faulty = [&](PathDoubt doubt) {
        reach(std::string());
        return doubt;
    };
    // The path from the component on, as it is written.
    const auto whole = [&](std::string at) {
        for (const std::string& part : rest)
            at = Joined(at, part);
        return at;
    };
    int links = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == ".")
            continue;
        const std::string next = name == ".." ? FolderOf(current) : Joined(current, name);
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                reach(whole(next));
                return PathDoubt();  // made later, in a folder judged already
            }
            return faulty(Doubt(next, Reason(errno), "check the folders above it"));
        }
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != 0)
                return faulty(Doubt(next,
                             "is a symbolic link of user " + std::to_string(st.st_uid) +
                                 ", who could point it anywhere",
                             "check where it leads, then replace it by a folder of root's: "
                             "sudo rm " +
                                 ShellQuoted(next)));
            if (++links > kMaxLinks)
                return faulty(Doubt(next, "leads through more than 40 symbolic links",
                                    "give the path without the loop"));
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), PATH_MAX);
            if (n < 0)
                return faulty(Doubt(next, Reason(errno), "check the link"));
            const std::string to(target.data(), static_cast<size_t>(n));
            const std::vector<std::string> parts = Components(to);
            rest.insert(rest.begin(), parts.begin(), parts.end());
            if (!to.empty() && to[0] == '/') {
                folder.reset(::open("/", kFolderFlags));
                if (folder.get() < 0)
                    return faulty(Doubt("/", Reason(errno), "check the root folder"));
                current = "/";
            }
            continue;
        }
        // Nothing lies beyond a file or pipe where a folder should be: what the agent opens
        // through it fails there, and only whoever may change the folder judged above could
        // put a folder in its place.
        if (!S_ISDIR(st.st_mode)) {
            reach(whole(next));
            return PathDoubt();
        }
        OwnedFd opened(::openat(folder.get(), name.c_str(), kFolderFlags));
        const int openError = errno;
        if (opened.get() >= 0 && ::fstat(opened.get(), &st) != 0)
            return faulty(Doubt(next, Reason(errno), "check the folders above it"));
        if (PathDoubt doubt = JudgeFolder(next, st, closed)) {
            // A fault of the last folder itself: the walk got there.
            reach(rest.empty() ? next : std::string());
            return doubt;
        }
        if (opened.get() < 0)
            return faulty(Doubt(next, Reason(openError), "check the folders above it"));
        folder.reset(opened.release());
        current = next;
    }
    reach(current);
    return PathDoubt();
}

}  // namespace hgsys
