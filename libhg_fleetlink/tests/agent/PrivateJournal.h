// Debian's own systemd-journald, run privately as a test's fixture: in mount, IPC and network
// namespaces of its own, on a tmpfs over /run (its sockets in /run/systemd/journal, as on any
// system), with a drop-in of the test's (LineMax, nothing forwarded: no wall message reaches a
// terminal, nothing goes to the system's syslog or console) and its journal files in a folder of
// the test's, read back with journalctl. A program joins it as systemd's services do: its
// standard error a stream connection to journald with the stream's header, JOURNAL_STREAM naming
// that connection, and the native socket at its usual path in the same mount namespace.
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <hg/testing/HangGuard.h>
#include <hg/testing/TemporaryFolder.h>


namespace agent_test {

// One entry of the journal: its fields, each as text (a field journalctl gives as bytes is
// joined to its bytes).
using JournalEntry = std::map<std::string, std::string>;

class PrivateJournal {
public:
    static constexpr const char* kJournald = "/lib/systemd/systemd-journald";
    static constexpr const char* kJournalctl = "/usr/bin/journalctl";

    // lineMax: journald's LineMax ("" for its default, 48K).
    explicit PrivateJournal(const std::string& lineMax = "")
        : folder_(hg::testing::MakeTemporaryFolder("journal-")) {
        unavailable_ = start(lineMax);
    }
    ~PrivateJournal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::kill(pid_, SIGCONT);
            int status = 0;
            if (!hg::testing::EndsBeforeHang(pid_, &status)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivateJournal(const PrivateJournal&) = delete;
    PrivateJournal& operator=(const PrivateJournal&) = delete;

    // Why journald does not run here (empty when it runs): the test skips with it.
    const std::string& unavailable() const { return unavailable_; }

    // A step for the new process of a program (StartProgram's beforeProgram): it joins journald's
    // mount namespace, where the native socket is at /run/systemd/journal/socket (with
    // nativeSocket false, a tmpfs of its own hides it), and makes its standard error a stream
    // connection to journald, as systemd connects a service's: the header (identifier, no unit,
    // priority information, "<N>" prefixes read, nothing forwarded), then JOURNAL_STREAM set to
    // the connection's device and inode.
    std::function<bool()> service(const std::string& identifier, bool nativeSocket = true) const {
        const std::string mountNamespace = "/proc/" + std::to_string(pid_) + "/ns/mnt";
        return [mountNamespace, identifier, nativeSocket] {
            // A thread of its own may join another mount namespace only with a table of
            // folders (root, working folder) of its own: ThreadSanitizer's runtime runs a
            // thread in a fork child too.
            const int ns = ::open(mountNamespace.c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || ::unshare(CLONE_FS) != 0 || ::setns(ns, CLONE_NEWNS) != 0)
                return false;
            ::close(ns);
            const int stream = Connect("/run/systemd/journal/stdout");
            if (stream < 0)
                return false;
            // The stream is connected: the folder of both sockets can go.
            if (!nativeSocket &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, "mode=0755") != 0))
                return false;
            const std::string header = identifier + "\n\n6\n1\n0\n0\n0\n";
            if (::write(stream, header.data(), header.size()) !=
                static_cast<ssize_t>(header.size()))
                return false;
            ::shutdown(stream, SHUT_RD);
            if (::dup2(stream, STDERR_FILENO) < 0)
                return false;
            ::close(stream);
            struct stat st {};
            if (::fstat(STDERR_FILENO, &st) != 0)
                return false;
            const std::string named = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
            return ::setenv("JOURNAL_STREAM", named.c_str(), 1) == 0;
        };
    }

    // journald stops reading (stopped, as a journald busy on its disk or being restarted
    // looks to its clients), and goes on.
    void pause() const { ::kill(pid_, SIGSTOP); }
    void resume() const { ::kill(pid_, SIGCONT); }

    // Every entry so far, in the journal's order.
    std::vector<JournalEntry> entries() const {
        std::vector<JournalEntry> all;
        const std::filesystem::path store = folder_ / "log/journal";
        std::error_code error;
        for (const auto& machine : std::filesystem::directory_iterator(store, error)) {
            const std::string command = std::string(kJournalctl) + " --directory='" +
                                        machine.path().string() +
                                        "' -o json --all --no-pager 2>/dev/null";
            FILE* pipe = ::popen(command.c_str(), "r");
            if (!pipe)
                continue;
            std::string text;
            char chunk[65536];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
                text.append(chunk, n);
            ::pclose(pipe);
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty())
                    all.push_back(Parsed(line));
            }
        }
        return all;
    }

    // The entries of one process.
    std::vector<JournalEntry> entriesOf(pid_t pid) const {
        std::vector<JournalEntry> of;
        for (JournalEntry& entry : entries()) {
            if (entry["_PID"] == std::to_string(pid))
                of.push_back(std::move(entry));
        }
        return of;
    }

private:
    static int Connect(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static JournalEntry Parsed(const std::string& line) {
        JournalEntry entry;
        Poco::JSON::Parser parser;
        const Poco::JSON::Object::Ptr object =
            parser.parse(line).extract<Poco::JSON::Object::Ptr>();
        for (const auto& [name, value] : *object) {
            if (value.isArray()) {
                // Bytes that are not UTF-8 text, or a field given more than once.
                std::string bytes;
                const Poco::JSON::Array::Ptr array = value.extract<Poco::JSON::Array::Ptr>();
                for (size_t i = 0; i < array->size(); ++i) {
                    const Poco::Dynamic::Var item = array->get(i);
                    bytes += item.isString()
                                 ? item.toString() + "\n"
                                 : std::string(1, static_cast<char>(item.convert<int>()));
                }
                entry[name] = bytes;
            } else if (!value.isEmpty()) {
                entry[name] = value.toString();
            }
        }
        return entry;
    }

    // Starts journald; why it cannot run, or "".
    std::string start(const std::string& lineMax) {
        for (const char* program : {kJournald, kJournalctl}) {
            if (::access(program, X_OK) != 0)
                return std::string(program) + " is not installed (Debian's package systemd)";
        }
        if (::access("/etc/machine-id", R_OK) != 0)
            return "/etc/machine-id cannot be read: journald names its journal after it";
        std::filesystem::create_directories(folder_ / "log");
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        const std::string settings =
            "[Journal]\nStorage=volatile\nReadKMsg=no\n"
            "ForwardToSyslog=no\nForwardToKMsg=no\n"
            "ForwardToConsole=no\nForwardToWall=no\n"
            "RateLimitIntervalSec=0\nRateLimitBurst=0\n" +
            (lineMax.empty() ? "" : "LineMax=" + lineMax + "\n");
        const std::string log = (folder_ / "log").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Every step names what failed, on the pipe; the exec closes it.
            const auto fail = [&](const char* step) {
                const std::string why = std::string(step) + ": " + std::strerror(errno);
                if (::write(report[1], why.data(), why.size()) < 0) {
                }
                _exit(1);
            };
            ::close(report[0]);
            if (::unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET) != 0)
                fail("unshare of the mount, IPC and network namespaces");
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail("mount --make-rprivate /");
            if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
                fail("a tmpfs on /run");
            for (const char* folder : {"/run/systemd", "/run/systemd/journal",
                                       "/run/systemd/journald.conf.d", "/run/log"}) {
                if (::mkdir(folder, 0755) != 0)
                    fail(folder);
            }
            if (::mount(log.c_str(), "/run/log", nullptr, MS_BIND, nullptr) != 0)
                fail("the test's folder on /run/log");
            // Read after every other drop-in: its name sorts last.
            const int conf = ::open("/run/systemd/journald.conf.d/zz-fleetlink-test.conf",
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (conf < 0 || ::write(conf, settings.data(), settings.size()) !=
                                static_cast<ssize_t>(settings.size()))
                fail("the drop-in");
            ::close(conf);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execl(kJournald, kJournald, static_cast<char*>(nullptr));
            fail("exec");
        }
        ::close(report[1]);
        if (pid_ < 0) {
            ::close(report[0]);
            return std::string("fork: ") + std::strerror(errno);
        }
        char why[512];
        const ssize_t n = ::read(report[0], why, sizeof why);
        ::close(report[0]);
        if (n > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return "journald cannot run privately here (" + std::string(why, n) + ")";
        }
        // Its sockets are there once it takes entries.
        const std::string sockets = "/proc/" + std::to_string(pid_) + "/root/run/systemd/journal/";
        const bool ready = hg::testing::TrueBeforeHang(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    return true;
                }
                struct stat st {};
                return ::stat((sockets + "stdout").c_str(), &st) == 0 &&
                       ::stat((sockets + "socket").c_str(), &st) == 0;
            },
            hg::testing::kHangLimit);
        if (pid_ < 0)
            return "journald ended as it started";
        if (!ready)
            return "journald made no sockets";
        return "";
    }

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::string unavailable_;
};

}  // namespace agent_test
