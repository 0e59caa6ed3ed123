/*
 * Opens a serial port in raw mode and exchanges ASCII commands and replies over it. search tries
 * the ports one by one through openWithPort and asks for the identity with SendCmd, which writes
 * the command and leaves collecting the answer to Receive. The first match keeps the port open for
 * the commands that follow. Receive and WaitBell poll without blocking and take their pauses and
 * time-outs from the installed LineClock. All of them work on fd_, which is -1 while no port is
 * open.
 */
#include "JetiLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LineClock.h"
#include "Logger.h"
#include "codes.h"

namespace md {

namespace {
struct Speed {
    unsigned long bits;
    speed_t code;
};
// The entries have to stay in ascending order, because both lookups take the first one not below
// the request: 100000 gives 115200, and anything above 921600 falls through to 3000000.
constexpr Speed kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},    {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},  {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600}};

speed_t speedCode(uint32_t baudrate) {
    for (const Speed& s : kSpeeds)
        if (s.bits >= baudrate)
            return s.code;
    return B3000000;
}
}  // namespace

// Walks the same table with the same fallback as speedCode, so the number reported here is the
// speed openWithPort sets; a change to one has to be made in the other.
unsigned long JetiLine::SpeedFor(uint32_t baudrate) {
    for (const Speed& s : kSpeeds)
        if (s.bits >= baudrate)
            return s.bits;
    return 3000000;
}

JetiLine::~JetiLine() {
    if (fd_ >= 0)
        ::close(fd_);
}

OxError JetiLine::openWithPort(const std::string& path, uint32_t baudrate, uint32_t timeoutMs) {
    // O_NONBLOCK keeps the open from waiting for a carrier and lets later reads return at once;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Logging may change errno, so it is saved here and put back before the failure text is built.
    const int openError = errno;
    Logger::get().log(2, owner_, fn("openWithPort"), "openWithPort with " + path);
    if (fd_ < 0) {
        errno = openError;
        Logger::get().log(4, owner_, fn("openWithPort"),
                          "open failed (" + path + ").\n" + GetErrorMessage());
        return kFailure;
    }
    const auto fail = [&](const char* what) {
        // The message is built before the descriptor is closed, as close could overwrite the errno
        // of the failed call.
        Logger::get().log(4, owner_, fn("openWithPort"),
                          std::string(what) + (dotted_ ? ".\n" : "\n") + GetErrorMessage());
        ::close(fd_);
        fd_ = -1;
        return kFailure;
    };
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return fail("tcgetattr failed");
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB);
    t.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second, so 1000 ms become 10 and anything below 100 ms becomes 0.
    t.c_cc[VTIME] = static_cast<cc_t>(timeoutMs / 100);
    const speed_t speed = speedCode(baudrate);
    cfsetispeed(&t, speed);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE);
    t.c_cflag |= CS8;
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return fail("tcsetattr failed");
    return kOk;
}

OxError JetiLine::close() {
    if (fd_ < 0)
        return kFailure;
    if (::close(fd_) != 0) {
        Logger::get().log(4, owner_, fn("doClose"), "close failed.\n" + GetErrorMessage());
        return kFailure;
    }
    fd_ = -1;
    return kOk;
}

// Collects a reply that may arrive in pieces: "JETI" followed by "_X\r" raises count to 4 and then
// 7, where the closing CR ends the wait. Bytes behind the reply stay as the caller left them, and
// a time-out of 0 fails without reading.
bool JetiLine::Receive(char* buffer, size_t size, uint64_t timeoutMs) {
    if (!buffer || size == 0)
        return false;
    LineClock& clock = GetLineClock();
    const double start = clock.nowMs();
    double now = start;
    size_t count = 0;
    while (now - start < static_cast<double>(timeoutMs)) {
        clock.sleepMs(50);
        int waiting = 0;
        // A failed query counts as nothing waiting, so polling goes on until the time-out.
        if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0)
            waiting = 0;
        // The buffer's last byte stays a terminator: a reply that does not fit is refused.
        if (count + static_cast<size_t>(waiting) > size - 1)
            return false;
        const ssize_t n =
            waiting > 0 ? ::read(fd_, buffer + count, static_cast<size_t>(waiting)) : 0;
        now = clock.nowMs();
        if (n <= 0)
            continue;
        count += static_cast<size_t>(n);
        Logger::get().log(2, owner_, fn("Receive"), std::string(buffer, strnlen(buffer, count)),
                          "RECEIVE");
        // Just the last byte received so far is tested for CR, while an ACK counts only at the
        // very start of the reply.
        if (buffer[count - 1] == '\r' || buffer[0] == 6)
            return true;
    }
    Logger::get().log(4, owner_, fn("Receive"),
                      "timeout (no response within " + std::to_string(timeoutMs) + "ms)");
    return false;
}

// The command is sent again in every round, so a silent instrument costs ten time-outs, about 10 s
// at 1000 ms. A null command only listens; a failed write ends the rounds at once.
bool JetiLine::SendCmd(const char* command, char* buffer, size_t size, uint64_t timeoutMs) {
    for (int round = 0; round < 10; ++round) {
        if (command) {
            Logger::get().log(2, owner_, fn("SendCmd"), command, "SEND");
            if (::write(fd_, command, strlen(command)) == -1) {
                Logger::get().log(4, owner_, fn("SendCmd"), "write failed.\n" + GetErrorMessage());
                return false;
            }
        }
        if (Receive(buffer, size, timeoutMs))
            return true;
    }
    return false;
}

bool JetiLine::WaitBell(uint64_t timeoutMs) {
    LineClock& clock = GetLineClock();
    const double start = clock.nowMs();
    while (clock.nowMs() - start < static_cast<double>(timeoutMs)) {
        clock.sleepMs(50);
        char byte = 0;
        // The first byte decides: anything but BEL returns false without using up the rest of the
        // time-out.
        if (::read(fd_, &byte, 1) == 1)
            return byte == 7;
    }
    return false;
}

bool JetiLine::search(const std::vector<std::string>& ports, const char* identity,
                      size_t bufferSize, uint32_t baudrate, uint32_t timeoutMs) {
    std::vector<char> reply(bufferSize, 0);
    for (const std::string& port : ports) {
        if (negative(openWithPort(port, baudrate, timeoutMs))) {
            close();
            continue;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Only the beginning of the reply is compared, so a version or serial number after the
            // identity does not matter. With SendCmd's own ten rounds a silent port takes about 50
            // s.
            if (SendCmd("*IDN?\r", reply.data(), reply.size(), 1000) &&
                strncmp(reply.data(), identity, strlen(identity)) == 0)
                return true;
        }
        // The port has to be closed before the next one is tried, because openWithPort overwrites
        // fd_.
        close();
    }
    close();
    return false;
}

}  // namespace md
