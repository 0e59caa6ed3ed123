// Scripted stand-in of FTDI's D2XX library: converters with a description each, behind which
// a pseudo-terminal path stands (a simulated instrument on its master side). Reads wait up to
// the read time-out like the real library; failing calls and the calls made are scriptable.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin.h"

namespace {

// Opens pseudo-terminals in place of converters and moves bytes through them. The standin_ftd2xx_
// functions fill one global state, and the FT_ functions work on it: FT_OpenEx finds a converter
// by description, opens its path and hands out a heap-allocated Handle, which the later calls cast
// back and FT_Close frees. The calls pass their name to called() first and take a non-zero answer
// as the status to return. The state has no lock, so calls must not overlap. Reset and add
// converters before the code under test lists or opens them.
struct Converter {
    std::string description;
    std::string path;
};

struct Handle {
    int fd = -1;
    uint32_t readTimeout = 300;
};

struct State {
    std::vector<Converter> converters;
    StandinCalls<uint32_t> log;
    // Raised by a successful FT_OpenEx and lowered by FT_Close, so two opens and one close leave
    // 1: a handle somebody still holds.
    int open = 0;
} state;

uint32_t called(const char* name) {
    return state.log.called(name);
}

}  // namespace

STANDIN_EXPORT void standin_ftd2xx_reset() {
    // The handle count goes back to 0 with the rest, while open descriptors stay open, so close
    // the handles before a reset.
    state = State();
}
STANDIN_EXPORT void standin_ftd2xx_add(const char* description, const char* path) {
    state.converters.push_back({description, path ? path : ""});
}
STANDIN_EXPORT void standin_ftd2xx_fail(const char* name, uint32_t status) {
    state.log.failing[name] = status;
}
STANDIN_EXPORT const char* standin_ftd2xx_calls() {
    return state.log.names.c_str();
}
STANDIN_EXPORT int standin_ftd2xx_open_handles() {
    return state.open;
}

// Flags: 0x80000000 the number of converters into *arg1; 0x20000002 every description into the
// null-ended pointer array arg1 and their number into *arg2.
STANDIN_EXPORT uint32_t FT_ListDevices(void* arg1, void* arg2, uint32_t flags) {
    const uint32_t rc = called("FT_ListDevices");
    if (rc)
        return rc;
    if (flags == 0x80000000u) {
        *static_cast<uint32_t*>(arg1) = static_cast<uint32_t>(state.converters.size());
        return 0;
    }
    if (flags != 0x20000002u)
        return 4;
    char** texts = static_cast<char**>(arg1);
    for (size_t i = 0; i < state.converters.size(); ++i) {
        // strncpy writes no terminator when it cuts, so byte 63 is set by hand: a description of
        // 70 characters arrives as its first 63. Each buffer must hold 64 bytes.
        strncpy(texts[i], state.converters[i].description.c_str(), 63);
        texts[i][63] = 0;
    }
    *static_cast<uint32_t*>(arg2) = static_cast<uint32_t>(state.converters.size());
    return 0;
}

STANDIN_EXPORT uint32_t FT_OpenEx(void* description, uint32_t flags, void** handle) {
    const uint32_t rc = called("FT_OpenEx");
    if (rc)
        return rc;
    if (flags != 2)
        return 4;
    for (const Converter& c : state.converters) {
        if (c.description != static_cast<const char*>(description))
            continue;
        // Without O_NOCTTY the terminal could become the controlling one of the test process. With
        // O_NONBLOCK a read never blocks, which leaves the waiting to the poll in FT_Read.
        const int fd = ::open(c.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return 3;  // device not opened
        termios t{};
        tcgetattr(fd, &t);
        // Raw mode keeps the terminal from echoing, translating line ends or holding bytes back
        // until a line is complete.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        auto* h = new Handle();
        h->fd = fd;
        *handle = h;
        ++state.open;
        return 0;
    }
    return 2;  // device not found
}

STANDIN_EXPORT uint32_t FT_Close(void* handle) {
    // A scripted failure is returned only at the end: the handle is freed and counted down all the
    // same, and must not be used again.
    const uint32_t rc = called("FT_Close");
    auto* h = static_cast<Handle*>(handle);
    if (!h)
        return 1;
    ::close(h->fd);
    delete h;
    --state.open;
    return rc;
}

STANDIN_EXPORT uint32_t FT_SetBaudRate(void*, uint32_t) {
    return called("FT_SetBaudRate");
}
STANDIN_EXPORT uint32_t FT_SetDataCharacteristics(void*, unsigned char, unsigned char,
                                                  unsigned char) {
    return called("FT_SetDataCharacteristics");
}
STANDIN_EXPORT uint32_t FT_SetTimeouts(void* handle, uint32_t readMs, uint32_t) {
    const uint32_t rc = called("FT_SetTimeouts");
    // Stored even when the call is scripted to fail.
    static_cast<Handle*>(handle)->readTimeout = readMs;
    return rc;
}
STANDIN_EXPORT uint32_t FT_SetFlowControl(void*, unsigned short, unsigned char, unsigned char) {
    return called("FT_SetFlowControl");
}
STANDIN_EXPORT uint32_t FT_Purge(void* handle, uint32_t) {
    const uint32_t rc = called("FT_Purge");
    if (rc == 0)
        tcflush(static_cast<Handle*>(handle)->fd, TCIOFLUSH);
    return rc;
}

STANDIN_EXPORT uint32_t FT_Write(void* handle, const void* bytes, uint32_t length,
                                 uint32_t* written) {
    const uint32_t rc = called("FT_Write");
    *written = 0;
    if (rc)
        return rc;
    // The descriptor does not block, so fewer bytes than asked may go out; that is still status 0,
    // with the smaller number in *written.
    const ssize_t n = ::write(static_cast<Handle*>(handle)->fd, bytes, length);
    *written = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n < 0 ? 4 : 0;
}

// Returns when `wanted` bytes came or the read time-out ran out, like the real library.
STANDIN_EXPORT uint32_t FT_Read(void* handle, void* bytes, uint32_t wanted, uint32_t* got) {
    const uint32_t rc = called("FT_Read");
    *got = 0;
    if (rc)
        return rc;
    auto* h = static_cast<Handle*>(handle);
    // One deadline covers the whole read: with 300 ms, bytes that come after 200 ms leave 100 ms
    // for the rest.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(h->readTimeout);
    while (*got < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        pollfd p{h->fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        const ssize_t n = ::read(h->fd, static_cast<char*>(bytes) + *got, wanted - *got);
        if (n > 0)
            *got += static_cast<uint32_t>(n);
    }
    // A time-out is no error here: the caller sees it from *got being below wanted.
    return 0;
}

STANDIN_NAME_ONLY(FT_Open)
