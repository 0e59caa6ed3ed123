// Named local sockets over Unix-domain stream sockets in the abstract namespace.
#include "pipewell.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

// Handed to posix_spawn so that a child gets this process's environment.
extern char** environ;

namespace {

// The object behind the server and socket handles alike. fd stays -1 until a socket exists, and
// name is empty for an accepted connection.
struct Endpoint {
    int fd = -1;
    std::string name;
    bool connected = false;
};

struct Process {
    pid_t pid;
};

socklen_t address(const std::string& name, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string full = "pipewell." + name;
    // Leaves room for the leading zero byte; a longer name is cut to fit.
    const size_t n = std::min(full.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, full.data(), n);  // sun_path[0] = 0: abstract namespace
    // Abstract names are compared over their whole length, with no terminator, so the length must
    // count exactly the bytes used. For the name "a" that is the family field, the zero byte and
    // the 10 characters of "pipewell.a". Server and client both come through here and so agree.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// Waits for POLLIN; 1 with flag 0 when readable, 1 with flag set on time-out or hang-up
// without data, 0 on error.
int waitReadable(int fd, int timeoutMs, int* flag) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        // A signal can interrupt the wait, which is then resumed instead of being reported as an
        // error.
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return 0;
    if (flag)
        *flag = (r == 0 || !(p.revents & POLLIN)) ? 1 : 0;
    return 1;
}

}  // namespace

extern "C" {

void* IPC_LocalServerCreateWithName(const char* name) {
    if (!name)
        return nullptr;
    auto* server = new Endpoint;
    server->name = name;
    // Close-on-exec keeps the descriptor out of programs started by IPC_SubprocessCreate; the
    // client and accepted sockets do the same.
    server->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    const socklen_t len = address(name, addr);
    // The conditions run in order and stop at the first failure, so bind and listen see a valid
    // descriptor.
    if (server->fd < 0 || bind(server->fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(server->fd, 4) != 0) {
        if (server->fd >= 0)
            close(server->fd);
        delete server;
        return nullptr;
    }
    return server;
}

int IPC_LocalServerWaitForNewConnection(void* server, int timeoutMs, int* flag) {
    if (!server)
        return 0;
    // A listening socket becomes readable when a connection is waiting to be accepted.
    return waitReadable(static_cast<Endpoint*>(server)->fd, timeoutMs, flag);
}

void* IPC_LocalServerAccept(void* server) {
    if (!server)
        return nullptr;
    // Blocks when no connection is pending, so callers wait with
    // IPC_LocalServerWaitForNewConnection first. The result is a separate object that must be
    // released on its own.
    const int fd = accept4(static_cast<Endpoint*>(server)->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto* s = new Endpoint;
    s->fd = fd;
    s->connected = true;
    return s;
}

// Works because servers and sockets share the Endpoint type.
int IPC_LocalServerRelease(void* server) { return IPC_LocalSocketRelease(server); }

void* IPC_LocalSocketCreateWithName(const char* name) {
    if (!name)
        return nullptr;
    // No descriptor is opened yet; IPC_LocalSocketConnectToServer does that.
    auto* s = new Endpoint;
    s->name = name;
    return s;
}

int IPC_LocalSocketConnectToServer(void* socketHandle, int timeoutMs) {
    auto* s = static_cast<Endpoint*>(socketHandle);
    // Connecting twice is harmless: a connected socket reports success at once.
    if (!s || s->connected)
        return s ? 1 : 0;
    sockaddr_un addr;
    const socklen_t len = address(s->name, addr);
    // Retries every 10 ms, so a client may start before its server. waited counts the sleeps: a
    // time-out of 25 gives attempts at 0, 10, 20 and 30, and a time-out of 0 gives a single one.
    for (int waited = 0;; waited += 10) {
        // Each attempt uses a new socket, as the state of one whose connect failed is not portable
        // to rely on.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            s->fd = fd;
            s->connected = true;
            return 1;
        }
        close(fd);
        if (waited >= timeoutMs)
            return 0;
        usleep(10000);
    }
}

int IPC_LocalSocketIsConnected(void* s) { return s && static_cast<Endpoint*>(s)->connected; }

int IPC_LocalSocketRead(void* socketHandle, void* destination, uint32_t count) {
    auto* s = static_cast<Endpoint*>(socketHandle);
    if (!s || s->fd < 0 || (!destination && count))
        return 0;
    auto* out = static_cast<char*>(destination);
    uint32_t done = 0;
    // A stream may deliver fewer bytes than asked for, so the loop gathers until count is reached.
    // A count of 0 succeeds without touching the socket.
    while (done < count) {
        const ssize_t n = recv(s->fd, out + done, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed. Bytes received before that have already left the socket and lie
        // in destination.
        if (n <= 0)
            return 0;
        done += static_cast<uint32_t>(n);
    }
    return 1;
}

int IPC_LocalSocketWrite(void* socketHandle, const void* bytes, uint32_t count) {
    auto* s = static_cast<Endpoint*>(socketHandle);
    if (!s || s->fd < 0 || (!bytes && count))
        return 0;
    const auto* in = static_cast<const char*>(bytes);
    uint32_t done = 0;
    while (done < count) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = send(s->fd, in + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<uint32_t>(n);
    }
    return 1;
}

int IPC_LocalSocketWaitForReadableState(void* s, int timeoutMs, int* flag) {
    if (!s)
        return 0;
    const int fd = static_cast<Endpoint*>(s)->fd;
    if (fd < 0)
        return 0;
    const int r = waitReadable(fd, timeoutMs, flag);
    // Readable because the peer closed, with nothing left to read: not a readable state.
    if (r && flag && *flag == 0 && IPC_LocalSocketBytesAvailable(s) == 0)
        *flag = 1;
    return r;
}

int IPC_LocalSocketBytesAvailable(void* s) {
    if (!s || static_cast<Endpoint*>(s)->fd < 0)
        return 0;
    int n = 0;
    if (ioctl(static_cast<Endpoint*>(s)->fd, FIONREAD, &n) != 0)
        return 0;
    // The bytes that can be read now without blocking; 0 also stands for a bad handle or a failed
    // query.
    return n;
}

int IPC_LocalSocketRelease(void* s) {
    if (!s)
        return 0;
    auto* e = static_cast<Endpoint*>(s);
    if (e->fd >= 0)
        close(e->fd);
    delete e;
    return 1;
}

void* IPC_SubprocessCreate(const char* path, char* const* argv) {
    if (!path)
        return nullptr;
    pid_t pid = 0;
    // Without a list from the caller the child gets its path as its single argument.
    char* const fallback[] = {const_cast<char*>(path), nullptr};
    // posix_spawn returns an error number directly, so anything but 0 is a failure.
    if (posix_spawn(&pid, path, nullptr, nullptr, argv ? argv : fallback, environ) != 0)
        return nullptr;
    return new Process{pid};
}

int IPC_SubprocessKill(void* process) {
    // Sends a request to terminate and does not wait for the child; the handle stays valid until
    // it is released.
    return process && kill(static_cast<Process*>(process)->pid, SIGTERM) == 0;
}

int IPC_SubprocessRelease(void* process) {
    if (!process)
        return 0;
    auto* p = static_cast<Process*>(process);
    // WNOHANG collects the exit status of a child that has already ended and returns at once if it
    // is still running.
    waitpid(p->pid, nullptr, WNOHANG);
    delete p;
    return 1;
}

}  // extern "C"
