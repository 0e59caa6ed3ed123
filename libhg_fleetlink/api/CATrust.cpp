#include "api/CATrust.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <hgsys/PathJudge.h>

#include "config/FileAccess.h"
#include "config/PathTrust.h"

namespace hg {
namespace fleetlink {
namespace api {

namespace {

using hgsys::FolderOf;

// More than any bundle of authorities holds; the rest of a longer file is not looked at.
constexpr std::size_t kMaxCAFileBytes = 16u * 1024u * 1024u;

// Why a CA file cannot be used, after "The CertificateFile <path> cannot be used: ".
class CARefusal {
public:
    explicit CARefusal(std::string cause) : cause_(std::move(cause)) {}
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

constexpr int kMaxCALinks = 40;  // as the kernel's own resolution (ELOOP)
// More than any folder of authorities holds (a system's holds a few hundred).
constexpr std::size_t kMaxCAFolderFiles = 10000;
const char kTrustRule[] =
    "the agent trusts only authorities in files of root or of its own user that group and "
    "others cannot write, in folders nobody else can change";

// The end of a refusal: what the administrator does, the command last.
std::string Mend(const std::string& step, const std::string& command) {
    return "; to mend: " + step + ", then: " + command;
}

std::string RemoveCommand(const std::string& path) {
    return "sudo rm " + config::ShellQuoted(path);
}

std::string ErrorCause(int error) {
    if (error == ENOENT || error == ENOTDIR)
        return "not found";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    return std::strerror(error);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        throw CARefusal(std::string("the working folder cannot be looked at (") +
                        std::strerror(errno) + ")");
    return std::string(cwd) + "/" + path;
}

// The name of a file in a folder of hashed certificates, as "openssl rehash" (or c_rehash) makes
// them and as the TLS library looks them up: eight lower-case hexadecimal digits, ".", then a
// number for a certificate or "r" and a number for a revocation list. The library reads no
// other name there, so neither does the agent.
bool IsHashedName(const char* name) {
    size_t i = 0;
    for (; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    if (name[i++] != '.')
        return false;
    if (name[i] == 'r')
        ++i;
    const size_t digits = i;
    while (name[i] >= '0' && name[i] <= '9')
        ++i;
    return i > digits && name[i] == '\0';
}

// The hashed names of the folder open at fd (which stays open), sorted; empty when it cannot
// be listed.
std::vector<std::string> HashedNames(int fd) {
    std::vector<std::string> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (IsHashedName(entry->d_name))
            names.emplace_back(entry->d_name);
        if (names.size() > kMaxCAFolderFiles)
            break;
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Opens what the path leads to for reading, judging on the way what could change it: every
// folder from "/" down to the one that holds the name (config::JudgePath), and every symbolic
// link, which must be root's or the agent's user's (a link in a sticky folder such as /tmp may
// be anybody's), with the folders of its target judged the same way. The last name is opened
// without following a link and without blocking, and judged on that descriptor before any open
// that could wait: a named pipe of another user (put there in a folder open to all, say) is
// refused at once, so nothing waits for a writer that never comes. A pipe of root's or of the
// agent's user is kept, still without blocking, only when pipes are allowed (the
// CertificateFile itself; a file of a folder must be a regular file): nobody else can put
// another file at its name. `reached` tells the path of what was opened.
int OpenJudged(const std::string& path, bool pipeAllowed, std::string& reached) {
    const std::string named = Absolute(path);
    std::string current = named;
    for (int links = 0;; ++links) {
        if (const config::PathDoubt doubt = config::JudgePath(FolderOf(current)))
            throw CARefusal(doubt.text());
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0)
            throw CARefusal(ErrorCause(errno));
        if (!S_ISLNK(st.st_mode))
            break;
        if (st.st_uid != 0 && st.st_uid != ::geteuid())
            throw CARefusal((current == named ? std::string("it") : current) +
                            " is a symbolic link of user " + std::to_string(st.st_uid) +
                            ", who could point it anywhere" +
                            Mend("check where it leads", RemoveCommand(current)));
        if (links >= kMaxCALinks)
            throw CARefusal("it leads through more than 40 symbolic links");
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (n < 0)
            throw CARefusal(ErrorCause(errno));
        const std::string to(target.data(), static_cast<size_t>(n));
        current = !to.empty() && to[0] == '/' ? to : FolderOf(current) + "/" + to;
    }
    reached = current;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = ::open(current.c_str(), flags | O_NONBLOCK);
    if (fd < 0)
        throw CARefusal(errno == ELOOP ? "it became a symbolic link while it was read"
                                       : ErrorCause(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return fd;  // the caller judges it, or why it cannot be looked at
    const std::string it = current == named ? std::string("it") : current;
    std::string refusal;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        refusal = it + " is a named pipe of user " + std::to_string(st.st_uid) + " (mode " +
                  config::OctalMode(st.st_mode) + "), who could send any authority through it" +
                  Mend("check what it is", RemoveCommand(current));
    else if (!pipeAllowed)
        refusal = it + " is a named pipe, not a regular file" +
                  Mend("check what it is", RemoveCommand(current));
    if (!refusal.empty()) {
        ::close(fd);
        throw CARefusal(refusal);
    }
    // Kept without blocking: its writer may never come, and its reader waits for the writer
    // or a stop (ReadWhole).
    return fd;
}

// Waits until the pipe has something to read (bytes, or its writer gone) or the stop is
// raised; the stop raises ConnectionAbortedException. A descriptor of a file never waits.
void AwaitReadable(int fd, int stop) {
    struct pollfd waits[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        waits[0].revents = waits[1].revents = 0;
        const int n = ::poll(waits, stop >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;  // the read tells why
        if (waits[1].revents != 0) {
            ::close(fd);
            throw Poco::Net::ConnectionAbortedException("The session was aborted.");
        }
        if (waits[0].revents != 0)
            return;
    }
}

// Reads the rest of the file (at most `room` bytes more) and closes it. A pipe is read as its
// writer sends, until it closes its end; a stop (the stop descriptor readable) ends the wait.
void ReadWhole(int fd, std::size_t room, std::string& text, int stop) {
    struct stat st {};
    const bool pipe = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    char buffer[8192];
    ssize_t n = 0;
    const std::size_t limit = text.size() + room;
    while (text.size() < limit) {
        if (pipe)
            AwaitReadable(fd, stop);
        n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && (errno == EINTR || (pipe && errno == EAGAIN)))
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    const int error = errno;
    ::close(fd);
    if (n < 0)
        throw CARefusal(ErrorCause(error));
}

bool HoldsCertificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> first(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    ERR_clear_error();
    return first != nullptr;
}

// The hashed files of a CA folder (fd, judged already), each judged as a CertificateFile is
// (what its link leads to as well) and read from the descriptor it was judged on: the TLS
// library, given the folder, would read them by name whenever it looks an authority up,
// following links, and judge nothing. Any file at fault refuses the whole folder.
void ReadCAFolder(const std::string& folder, int fd, CAFile& ca) {
    struct stat info {};
    const bool looked = ::fstat(fd, &info) == 0;
    const int error = errno;
    const std::vector<std::string> names = looked ? HashedNames(fd) : std::vector<std::string>();
    ::close(fd);
    if (!looked)
        throw CARefusal(ErrorCause(error));
    // A sticky folder keeps others from replacing a file, not from adding one of their own.
    if (!config::OtherWriters(info).empty())
        throw CARefusal("the folder " + folder + " could be changed by other users (owner " +
                        std::to_string(info.st_uid) + ", mode " + config::OctalMode(info.st_mode) +
                        "), who could add an authority of their own; " + kTrustRule +
                        Mend("check what it holds", config::OtherWritersCommand(folder, info)));
    if (names.size() > kMaxCAFolderFiles)
        throw CARefusal("the folder holds more than " + std::to_string(kMaxCAFolderFiles) +
                        " hashed files");
    std::size_t bytes = 0;
    bool certificate = false;
    for (const std::string& name : names) {
        const std::string entry = folder + "/" + name;
        std::string reached;
        int file = -1;
        try {
            file = OpenJudged(entry, false, reached);
        } catch (const CARefusal& refusal) {
            throw CARefusal("its file " + entry + ": " + refusal.cause());
        }
        const std::string shown = reached == entry ? entry : entry + " (a link to " + reached + ")";
        struct stat st {};
        if (::fstat(file, &st) != 0) {
            const int error = errno;
            ::close(file);
            throw CARefusal("its file " + shown + ": " + ErrorCause(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(file);
            throw CARefusal("its file " + shown + " is not a regular file");
        }
        if (const std::string distrust = config::OtherWriters(st); !distrust.empty()) {
            ::close(file);
            throw CARefusal("its file " + shown + ": " + distrust + "; " + kTrustRule +
                            Mend("check what it holds", config::OtherWritersCommand(reached, st)));
        }
        std::string pem;
        try {
            ReadWhole(file, kMaxCAFileBytes - bytes, pem, -1);
        } catch (const CARefusal& refusal) {
            throw CARefusal("its file " + shown + ": " + refusal.cause());
        }
        bytes += pem.size();
        if (bytes >= kMaxCAFileBytes)
            throw CARefusal("its files hold more than " + std::to_string(kMaxCAFileBytes) +
                            " bytes");
        certificate = certificate || HoldsCertificate(pem);
        ca.pems.push_back(std::move(pem));
    }
    if (!certificate)
        throw CARefusal(
            "the folder holds no certificate under a hashed name (such as "
            "1a2b3c4d.0, as \"openssl rehash\" makes them)");
}

}  // namespace

CAFile ReadCAFile(const std::string& path, int stop) {
    CAFile ca;
    if (path.empty())
        return ca;
    try {
        std::string reached;
        const int fd = OpenJudged(path, true, reached);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            throw CARefusal(ErrorCause(error));
        }
        if (S_ISDIR(info.st_mode)) {
            ReadCAFolder(reached, fd, ca);
            return ca;
        }
        if (const std::string distrust = config::OtherWriters(info); !distrust.empty()) {
            ::close(fd);
            throw CARefusal(
                distrust +
                "; the agent trusts only authorities in a file of root or of its "
                "own user that group and others cannot write" +
                Mend("check what it holds", config::OtherWritersCommand(reached, info)));
        }
        std::string pem;
        ReadWhole(fd, kMaxCAFileBytes, pem, stop);
        if (!HoldsCertificate(pem))
            throw CARefusal("not a certificate");
        ca.pems.push_back(std::move(pem));
        return ca;
    } catch (const CARefusal& refusal) {
        throw Poco::FileException("The CertificateFile " + path +
                                  " cannot be used: " + refusal.cause() + ".");
    }
}

std::vector<long long> CAStamp(const std::string& path) {
    std::vector<long long> stamp;
    if (path.empty())
        return stamp;
    enum class Look { Name, Target, Folder };
    const auto add = [&stamp](const std::string& name, Look look) {
        struct stat st {};
        if ((look == Look::Target ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0) {
            stamp.insert(stamp.end(), {-1, errno});
            return st;
        }
        const auto nanoseconds = [](const struct timespec& t) {
            return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
        };
        if (look == Look::Folder)
            stamp.insert(stamp.end(),
                         {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_uid),
                          static_cast<long long>(st.st_ino), static_cast<long long>(st.st_dev)});
        else
            stamp.insert(stamp.end(), {static_cast<long long>(st.st_size), nanoseconds(st.st_mtim),
                                       nanoseconds(st.st_ctim), static_cast<long long>(st.st_ino),
                                       static_cast<long long>(st.st_dev)});
        return st;
    };
    std::string absolute;
    try {
        absolute = Absolute(path);
    } catch (const CARefusal&) {
        absolute = path;
    }
    for (size_t slash = absolute.find('/'); slash != std::string::npos;
         slash = absolute.find('/', slash + 1))
        add(slash == 0 ? "/" : absolute.substr(0, slash), Look::Folder);
    add(absolute, Look::Name);
    if (S_ISDIR(add(absolute, Look::Target).st_mode)) {
        const int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        for (const std::string& name : fd >= 0 ? HashedNames(fd) : std::vector<std::string>()) {
            add(absolute + "/" + name, Look::Name);
            add(absolute + "/" + name, Look::Target);
        }
        if (fd >= 0)
            ::close(fd);
    }
    return stamp;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
