/*
 * Runs a private X server for a test and points DISPLAY at it for as long as the object lives. The
 * constructor starts the server with a pipe on its descriptor 3, waits there for the display
 * number and only then changes DISPLAY; the other methods reach the server through that number.
 * `stop` ends the server but keeps its number occupied, and the destructor frees the number,
 * restores DISPLAY and removes the temporary folder. DISPLAY belongs to the whole process, so
 * objects whose lives overlap must be destroyed in reverse order of creation.
 */
#include "hg/testing/XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace hg::testing {

namespace {

// The virtual screen of 8192 by 4096 at 4 bytes a pixel needs 131072 KiB, which fits in the 256000
// of VideoRam; a larger one may need both raised.
const char* const DummyConfig = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
)";

// A file that cannot be opened gives an empty text, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    // An empty entry between two colons yields the bare program name, which is looked up in the
    // current folder, as a shell does.
    while (std::getline(dirs, dir, ':')) {
        if (access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// A negative descriptor leaves the child with the parent's own. The copies made by dup2 stay open
// in the program while the close-on-exec originals vanish, so the child holds no stray pipe ends.
int spawn(const std::vector<std::string>& args, int outFd, int errFd, int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not `errno`, hence `strerror(rc)` below.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw XServerUnavailable("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

// A child ended by a signal gives 128 plus its number, as in a shell: SIGTERM (15) gives 143.
int waitExit(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Closes its descriptor at the end of the scope, or earlier through `reset`, after which the
// destructor finds -1 and does nothing.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

// Reads until end of file or the first line end.
std::string readLine(int fd) {
    std::string text;
    char c = 0;
    ssize_t n = 0;
    // One byte at a time, so nothing beyond the line end is taken from the pipe. A writer that
    // closes without writing gives an empty text, which the constructor takes as a failed start.
    while ((n = read(fd, &c, 1)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (c == '\n')
            break;
        text += c;
    }
    return text;
}

// Ends only when every write end is closed, so the caller must close its own copy first.
std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// A socket bound at the abstract name of the display's number, not listening: no X server can
// take the number while it is open, and a client is refused there. -1 when the name is taken.
int holdDisplayNumber(const std::string& number) {
    const int held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (held < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + number;
    // Byte 0 of the path stays zero, which marks an abstract name on Linux. Such a name has no
    // terminator and its length is part of it, so the length is exact: for display 99, 2 + 1 + 18
    // = 21 bytes.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(held, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return held;
    close(held);
    return -1;
}

}  // namespace

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

XServer::XServer(Kind kind) {
    const char* program = kind == Kind::Dummy ? "Xorg" : "Xvfb";
    if (!onPath(program))
        throw XServerUnavailable(std::string(program) + " is not installed");
    // Copied, because a later `setenv` may invalidate the pointer; the flag keeps an unset
    // variable apart from an empty one.
    if (const char* old = std::getenv("DISPLAY")) {
        hadDisplay_ = true;
        oldDisplay_ = old;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "hg-xserver-XXXXXX").string();
    // `mkdtemp` replaces the X letters in place, so `pattern` holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw XServerUnavailable("cannot make a temporary folder");
    folder_ = pattern;

    // With -displayfd the server picks a free number itself and reports it on descriptor 3, which
    // `spawn` connects to the pipe. -noreset keeps changes such as an output's EDID when the last
    // client disconnects.
    std::vector<std::string> args;
    if (kind == Kind::Dummy) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the server starts.
        std::ofstream(folder_ / "xorg.conf") << DummyConfig;
        args = {"Xorg",
                "-config",
                (folder_ / "xorg.conf").string(),
                "-logfile",
                (folder_ / "Xorg.log").string(),
                "-noreset",
                "-nolisten",
                "tcp",
                "-displayfd",
                "3"};
    } else {
        args = {"Xvfb", "-screen",    "0", "1280x1024x24", "-noreset", "-nolisten",
                "tcp",  "-displayfd", "3"};
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw XServerUnavailable("pipe failed");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const Fd log(
        open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    pid_ = spawn(args, log.fd, log.fd, writeEnd.fd);
    // With this copy still open, the read below would never see the end of file if the server died
    // early.
    writeEnd.reset();
    const std::string number = readLine(readEnd.fd);  // written once the server accepts clients
    // The destructor does not run for a constructor that throws, so the server and folder are
    // disposed of here. The log is read before its folder goes, and `display_` is still empty, so
    // `stop` occupies no number.
    if (number.empty()) {
        const std::string why = readFile(folder_ / "server.log");
        stop();
        std::filesystem::remove_all(folder_);
        throw XServerUnavailable(std::string(program) + " did not start: " + why);
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
    // Comes before DISPLAY is restored, since `stop` may itself change the variable.
    stop();
    if (heldNumber_ >= 0)
        close(heldNumber_);
    if (hadDisplay_) {
        setenv("DISPLAY", oldDisplay_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void XServer::stop() {
    // Makes a second call harmless, and keeps `kill` from getting -1, which would signal every
    // process it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // The server must be gone before its socket name can be bound below.
    waitExit(pid_);
    pid_ = -1;
    if (display_.empty())
        return;
    // A server started with -displayfd takes the first display number whose sockets it can
    // make: a socket at the stopped server's abstract name (bound, not listening, so that a
    // client is refused there) keeps the number from the server of another test until the
    // destructor. That server may take the number in the instant between this one's end and the
    // bind: DISPLAY then names a number held so from the start, where nobody ever answered.
    heldNumber_ = holdDisplayNumber(display_.substr(1));
    // Entered only if the server's own number was already taken; the first free number from 4000
    // to 4999 is then held.
    for (int number = 4000; heldNumber_ < 0 && number < 5000; ++number) {
        heldNumber_ = holdDisplayNumber(std::to_string(number));
        if (heldNumber_ >= 0)
            setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
    }
}

std::string XServer::xrandr(const std::vector<std::string>& args) const {
    std::vector<std::string> command{"xrandr", "--display", display_};
    command.insert(command.end(), args.begin(), args.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    const int pid = spawn(command, writeEnd.fd, writeEnd.fd);
    writeEnd.reset();
    // Read to the end before waiting: a child that filled the pipe would otherwise block and never
    // exit. Its error output shares the pipe, so the exception carries it.
    const std::string text = readAll(readEnd.fd);
    if (waitExit(pid) != 0)
        throw std::runtime_error("xrandr failed: " + text);
    return text;
}

void XServer::setOutputEdid(const std::string& output, const std::vector<uint8_t>& bytes) const {
    Display* display = XOpenDisplay(display_.c_str());
    if (!display)
        throw std::runtime_error("cannot open " + display_);
    XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    bool done = false;
    // Stops at the first output with the given name; if the resources are null, the loop is
    // skipped and the call ends in the exception below.
    for (int i = 0; resources && i < resources->noutput && !done; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info && output == info->name) {
            const Atom edid = XInternAtom(display, "EDID", False);
            XRRChangeOutputProperty(display, resources->outputs[i], edid, XA_INTEGER, 8,
                                    PropModeReplace, bytes.data(), static_cast<int>(bytes.size()));
            done = true;
        }
        if (info)
            XRRFreeOutputInfo(info);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    // Waits until the server has handled the change, so that whoever reads the property next sees
    // the new bytes.
    XSync(display, False);
    XCloseDisplay(display);
    if (!done)
        throw std::runtime_error("no output " + output);
}

}  // namespace hg::testing
