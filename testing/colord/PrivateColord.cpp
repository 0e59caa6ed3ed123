/*
 * Runs colord on a private system bus, with a temporary folder mounted over its state directory.
 * The constructor starts dbus-daemon, puts its address into DBUS_SYSTEM_BUS_ADDRESS, starts colord
 * and waits until its name is on the bus. The order matters, because child processes inherit that
 * variable when they are spawned, and gdbus and colormgr find the bus through it. Each child's
 * errors go to a log in the temporary folder, apart from those of the waiting gdbus, and the logs
 * are quoted in exceptions. stopAll undoes everything, for the destructor and for a constructor
 * that fails.
 */
#include "hg/testing/PrivateColord.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace hg::testing {

namespace {

const char* const ColordDaemon = "/usr/libexec/colord";
const char* const ColordBusName = "org.freedesktop.ColorManager";
const char* const ColordStateDir = "/var/lib/colord";
// Long enough for a slow sanitizer machine; gdbus returns as soon as the name appears.
const char* const WaitSeconds = "60";

std::filesystem::path makeTempFolder() {
    // mkdtemp writes the chosen name over the XXXXXX in place, so this must be a writable string,
    // and it is the result afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "hg-colord-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw ColordUnavailable(std::string("cannot make a temporary folder: ") +
                                std::strerror(errno));
    }
    return pattern;
}

// A file that cannot be opened gives an empty text, so composing an error message does not fail
// over a missing log.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs argv[0] (searched on PATH) with standard output to outFd and standard error to errFd
// (-1 leaves them as they are; an extra descriptor can be handed over as fd 3).
int spawn(const std::vector<std::string>& args, int outFd, int errFd, int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes and logs of this file are opened close-on-exec, but the copies made by dup2 are
    // not. The child therefore keeps just the target numbers, and no stray write end delays end of
    // file.
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    }
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    }
    if (fd3 >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        // The pointers lead into args, which outlives the spawn call.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number and does not report it through errno.
    if (rc != 0) {
        throw ColordUnavailable("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    return pid;
}

// A descriptor that becomes readable when the process ends; -1 where the kernel has none.
int pidfdOpen(int pid) {
    return int(syscall(SYS_pidfd_open, pid, 0));
}

// Blocks until the child ends and reaps it, so a pid may be passed here only once. Death by signal
// gives 128 plus its number, as in a shell: SIGTERM, 15, gives 143.
int waitExit(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Carries output from a child to this process. After the spawn the write end has to be closed here
// too, or read() would wait for ever: end of file comes only when the last writer is gone.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw ColordUnavailable(std::string("pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        closeWrite();
        close(fds[0]);
    }
    void closeWrite() {
        if (fds[1] >= 0) {
            close(fds[1]);
            // The destructor calls this again, and by then the old number may belong to another
            // file.
            fds[1] = -1;
        }
    }
    // Everything until end of file, or until the first line end when firstLine is set.
    std::string read(bool firstLine = false) const {
        std::string text;
        char c = 0;
        ssize_t n = 0;
        // Takes one byte at a time, so nothing after the line end is consumed. If the writer ends
        // without a line, whatever arrived is returned, possibly nothing.
        while ((n = ::read(fds[0], &c, 1)) != 0) {
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (firstLine && c == '\n') {
                break;
            }
            text += c;
        }
        return text;
    }
};

// The child has its own copy of the descriptor, so this object may go as soon as spawn returns.
// O_TRUNC drops the output of an earlier run, so a quoted log tells of the latest one.
struct LogFile {
    int fd;
    explicit LogFile(const std::filesystem::path& path)
        : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        if (fd < 0) {
            throw ColordUnavailable("cannot create " + path.string());
        }
    }
    ~LogFile() { close(fd); }
};

void writeBusConfig(const std::filesystem::path& path, const std::filesystem::path& socket) {
    std::ofstream out(path);
    // The bus denies what no rule allows: without the own rule colord could not take its name, and
    // without the send and receive rules callers could not reach it.
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path="
        << socket.string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    if (!out) {
        throw ColordUnavailable("cannot write " + path.string());
    }
}

}  // namespace

void PrivateColord::Child::stop() {
    // The pid doubles as the running flag, so a second stop() does nothing. Waiting after the
    // signal leaves no zombie and means the child is really gone on return.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitExit(pid);
        pid = -1;
    }
}

PrivateColord::PrivateColord() {
    // Tested before anything has been created or changed, so there is nothing to undo here.
    if (access(ColordDaemon, X_OK) != 0) {
        throw ColordUnavailable(std::string(ColordDaemon) + " is not installed");
    }
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        // Tells a variable that was not set from one set to an empty text; stopAll removes the
        // first and restores the second.
        hadAddress_ = true;
        oldAddress_ = old;
    }
    folder_ = makeTempFolder();
    // The destructor does not run when a constructor throws, so the clean-up is called by hand.
    try {
        const auto state = folder_ / "state";
        std::filesystem::create_directories(machineProfiles());
        writeBusConfig(folder_ / "bus.conf", folder_ / "system_bus_socket");

        {
            Pipe address;
            LogFile busLog(folder_ / "dbus-daemon.log");
            // The daemon prints its address to descriptor 3, the pipe, once it listens. Reading
            // that line therefore also waits for the bus; if the daemon dies first, the pipe
            // closes and the address stays empty.
            bus_.pid = spawn({"dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(),
                              "--nofork", "--print-address=3"},
                             busLog.fd, busLog.fd, address.fds[1]);
            address.closeWrite();
            address_ = address.read(true);
        }
        if (address_.empty()) {
            throw ColordUnavailable("the private dbus-daemon did not start: " +
                                    readFile(folder_ / "dbus-daemon.log"));
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

        {
            LogFile colordLog(folder_ / "colord.log");
            // The shell gets a mount namespace of its own, and private propagation keeps the bind
            // mount from appearing outside it. The argument after the script becomes $0, so the
            // state path needs no escaping inside the script. unshare and exec both replace the
            // running program, so the pid ends up being colord's own.
            colord_.pid = spawn(
                {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                 std::string("mount --bind \"$0\" ") + ColordStateDir + " && exec " + ColordDaemon,
                 state.string()},
                colordLog.fd, colordLog.fd);
        }
        waitForColord();
    } catch (...) {
        stopAll();
        throw;
    }
}

PrivateColord::~PrivateColord() {
    stopAll();
}

void PrivateColord::waitForColord() {
    Child waiter;
    // gdbus ends with 0 when the name has an owner and with another status when the time runs out.
    waiter.pid =
        spawn({"gdbus", "wait", "--system", "--timeout", WaitSeconds, ColordBusName}, -1, -1);
    // Whichever ends first: the waiter (colord is up, or the time is over) or colord itself
    // (it could not start), so that a machine where colord cannot run says so at once.
    const int waiterFd = pidfdOpen(waiter.pid);
    const int colordFd = pidfdOpen(colord_.pid);
    // Where there are no pid descriptors the poll is skipped, and a colord that dies a little
    // later is noticed only after the waiter's full 60 seconds.
    if (waiterFd >= 0 && colordFd >= 0) {
        pollfd ends[2] = {{waiterFd, POLLIN, 0}, {colordFd, POLLIN, 0}};
        while (poll(ends, 2, -1) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {waiterFd, colordFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    int status = 0;
    // WNOHANG only asks: 0 means that colord still runs. If it has ended, this call reaps it, and
    // the pid is cleared so that stopAll does not signal a number that may be in use again.
    if (waitpid(colord_.pid, &status, WNOHANG) == colord_.pid) {
        colord_.pid = -1;
        waiter.stop();
        throw ColordUnavailable("colord ended at start: " + readFile(folder_ / "colord.log"));
    }
    const int waited = waitExit(waiter.pid);
    waiter.pid = -1;
    if (waited != 0) {
        throw ColordUnavailable("colord did not appear on the private system bus: " +
                                readFile(folder_ / "colord.log"));
    }
}

void PrivateColord::watchUserProfiles(const std::filesystem::path& folder) {
    // A second start would overwrite the first watcher's pid, and stopAll could no longer end that
    // process.
    if (watcher_.pid > 0) {
        throw std::logic_error("the user's profiles are already watched");
    }
    const auto log = folder_ / "profile-watcher.log";
    Pipe ready;
    {
        LogFile watcherLog(log);
        watcher_.pid = spawn({HG_COLORD_PROFILE_WATCHER, folder.string()}, watcherLog.fd,
                             watcherLog.fd, ready.fds[1]);
    }
    ready.closeWrite();
    // Holds the caller back until the watcher reports on descriptor 3. If it ends without doing
    // so, the pipe closes and the text is not ready, so a failed start does not hang here.
    if (ready.read(true) != "ready") {
        watcher_.stop();
        throw std::runtime_error("the profile watcher did not start: " + readFile(log));
    }
}

std::string PrivateColord::addProfile(const std::filesystem::path& file) {
    // gdbus parses this argument as GVariant text, so the path becomes a quoted literal with
    // quotes and backslashes escaped: it's.icc turns into 'it\'s.icc'.
    std::string quoted = "'";
    for (char c : file.string()) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += "'";
    // Counts calls, not successes: the identifiers run hg-file-1, hg-file-2 and so on, and the
    // same file added twice gets two of them.
    const std::string id = "hg-file-" + std::to_string(++addedProfiles_);
    Pipe output;
    const auto errors = folder_ / "add-profile.log";
    int pid = -1;
    {
        LogFile log(errors);
        pid = spawn({"gdbus", "call", "--system", "--dest", ColordBusName, "--object-path",
                     "/org/freedesktop/ColorManager", "--method",
                     "org.freedesktop.ColorManager.CreateProfile", id, "normal",
                     "{'Filename': " + quoted + "}"},
                    output.fds[1], log.fd);
    }
    output.closeWrite();
    // Read to the end before waiting: a child that filled the pipe would block, and waiting for it
    // first would never return.
    const std::string text = output.read();
    if (waitExit(pid) != 0)
        throw std::runtime_error("colord did not take " + file.string() + ": " + readFile(errors));
    // gdbus prints the result as (objectpath '/org/freedesktop/ColorManager/profiles/...',)
    const auto start = text.find('\'');
    // In (objectpath '/a',) the quotes are at 12 and 15, so two characters from 13 on are taken:
    // /a. Without a pair of quotes the whole output is returned.
    const auto end = start == std::string::npos ? start : text.find('\'', start + 1);
    return end == std::string::npos ? text : text.substr(start + 1, end - start - 1);
}

void PrivateColord::stopAll() {
    // colord and the watcher go before the bus they use, and the folder goes last, as it holds the
    // socket, the logs and colord's state.
    watcher_.stop();
    colord_.stop();
    bus_.stop();
    if (hadAddress_) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_.c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    // With an error code remove_all reports failure without throwing, which matters because the
    // destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Returns the rest of the line after the first occurrence of label, without leading spaces: "Id:
// abc" with label "Id:" gives abc. A missing label and a label followed directly by the line end
// both give an empty text.
std::string PrivateColord::field(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos)
        return "";
    const auto start = text.find_first_not_of(' ', at + label.size());
    return text.substr(start, text.find('\n', start) - start);
}

std::string PrivateColord::colormgr(const std::vector<std::string>& args) const {
    // No shell is involved, so each argument reaches colormgr as one word, spaces included.
    std::vector<std::string> command{"colormgr"};
    command.insert(command.end(), args.begin(), args.end());
    Pipe output;
    const auto errors = folder_ / "colormgr.log";
    int pid = -1;
    {
        LogFile log(errors);
        pid = spawn(command, output.fds[1], log.fd);
    }
    output.closeWrite();
    std::string text = output.read();
    if (waitExit(pid) != 0) {
        // The message joins standard output and the error log, since the reason may stand in
        // either.
        throw std::runtime_error("colormgr failed: " + text + readFile(errors));
    }
    return text;
}

}  // namespace hg::testing
