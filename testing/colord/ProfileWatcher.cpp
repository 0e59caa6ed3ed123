// hg_colord_profile_watcher FOLDER: tells colord about the profile files written into FOLDER,
// as a desktop session does for its user's imported-profile folder (see PrivateColord.h).
//
// Each .icc or .icm file that is written or moved into the folder becomes a colord profile of
// scope "normal" whose "Filename" is the file's path. Nothing is ever removed: that is left to
// whoever replaces a profile, so that a test sees exactly what the code under test removed.
// It talks to the bus of DBUS_SYSTEM_BUS_ADDRESS through gdbus, writes a line to descriptor 3
// once it watches the folder, logs each step on standard error and runs until it is stopped.
#include <limits.h>
#include <spawn.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The GVariant text form of a string argument.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

bool isProfileName(const char* name) {
    const std::size_t length = std::strlen(name);
    return length > 4 && (strcasecmp(name + length - 4, ".icc") == 0 ||
                          strcasecmp(name + length - 4, ".icm") == 0);
}

// Registers the file with colord under a profile ID of its own; gdbus reports the outcome on
// standard output and standard error, which are this program's log.
void announce(const std::string& path, unsigned serial) {
    const std::string id = "hg-user-" + std::to_string(getpid()) + "-" + std::to_string(serial);
    const std::string properties = "{'Filename': " + quoted(path) + "}";
    const char* argv[] = {"gdbus",
                          "call",
                          "--system",
                          "--dest",
                          "org.freedesktop.ColorManager",
                          "--object-path",
                          "/org/freedesktop/ColorManager",
                          "--method",
                          "org.freedesktop.ColorManager.CreateProfile",
                          id.c_str(),
                          "normal",
                          properties.c_str(),
                          nullptr};
    std::fprintf(stderr, "adding %s as %s\n", path.c_str(), id.c_str());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start gdbus: %s\n", std::strerror(rc));
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const int events = inotify_init1(IN_CLOEXEC);
    if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        std::fprintf(stderr, "cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    if (write(3, "ready\n", 6) == 6) {
        close(3);
    }
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    unsigned serial = 0;
    for (;;) {
        const ssize_t n = read(events, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "cannot read events: %s\n", std::strerror(errno));
            return 1;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len > 0 && isProfileName(event->name)) {
                announce(folder + "/" + event->name, ++serial);
            }
        }
    }
}
