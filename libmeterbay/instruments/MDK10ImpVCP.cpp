/*
 * Talks to the K-10 over a raw serial port at 9600 baud. doOpen tries the candidate ports until
 * one answers the identification command, and the commands after that use the same descriptor fd,
 * which is -1 while no port is open. Each exchange goes through SendCmd, which writes and lets
 * Receive gather bytes until checkResult sees a complete reply.
 */
#include "MDK10ImpVCP.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "LineClock.h"
#include "Logger.h"
#include "SerialLine.h"

namespace {
// The attributes found by the latest openWithPort, shared by all instances; the new settings start
// from a copy of them.
termios gOriginalTTYAttrs;
constexpr const char* kVCP = "MDK10ImpVCP";
}  // namespace

MDK10ImpVCP::~MDK10ImpVCP() {
    doClose();
}

OxError MDK10ImpVCP::openWithPort(const std::string& path) {
    if (fd >= 0) {
        ::close(fd);  // a port kept from before is not left open behind the new one
        fd = -1;
    }
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Saved at once, since the logging below may change errno before the error text is made from
    // it.
    const int openError = errno;
    md::Logger::get().log(4, this, std::string(kVCP) + "::openWithPort",
                          "openWithPort with " + path);
    if (fd < 0) {
        errno = openError;
        md::Logger::get().log(4, this, std::string(kVCP) + "::openWithPort",
                              "open failed (" + path + ").\n" + md::GetErrorMessage());
        return md::kFailure;
    }
    if (tcgetattr(fd, &gOriginalTTYAttrs) != 0) {
        md::Logger::get().log(4, this, std::string(kVCP) + "::openWithPort",
                              "tcgetattr failed.\n" + md::GetErrorMessage());
        return md::kFailure;
    }
    termios t = gOriginalTTYAttrs;
    // These four flags end up as the port had them; the lines below force just 8 data bits and no
    // parity.
    const tcflag_t keep = t.c_cflag & (CLOCAL | CREAD | CSTOPB | CRTSCTS);
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL | CREAD | CSTOPB | CRTSCTS | PARENB);
    t.c_cflag |= keep | CS8;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 10;
    cfsetspeed(&t, B9600);
    cfsetospeed(&t, B9600);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        md::Logger::get().log(4, this, std::string(kVCP) + "::openWithPort",
                              "tcsetattr failed.\n" + md::GetErrorMessage());
        ::close(fd);
        fd = -1;
        return md::kFailure;
    }
    return md::kOk;
}

OxError MDK10ImpVCP::doOpen() {
    char id[256] = {};
    bool found = false;
    for (const std::string& port :
         md::SerialPortList(108, md::NumberedPorts("/dev/ttyUSB%d", 0, 10))) {
        // A silent port costs up to three attempts of 1000 ms each before the search moves on.
        if (!md::negative(openWithPort(port)) && SendCmd("P0\r", 3, id, sizeof id, 1000)) {
            found = true;
            break;
        }
        // Frees the port before the next is tried, including one that opened but did not answer.
        // With no port open doClose merely returns kFailure, which is ignored here.
        doClose();
    }
    if (!found) {
        doClose();
        return md::kFailure;
    }
    const std::string text(id, strnlen(id, sizeof id - 1));
    // The substr call at position 9 would throw for a shorter text; at exactly 9 characters it
    // yields an empty serial number.
    if (text.size() < 9) {
        doClose();  // too short to hold model and serial: the port is not kept
        return md::kFailure;
    }
    // Characters 2 to 8 hold the name and 9 to 17 the serial number, both padded with blanks.
    // "P0K-10   A1234567 " gives "K-10" and "A1234567".
    std::string name = text.substr(2, 7);
    std::string serial = text.substr(9, 9);
    while (!serial.empty() && serial.back() == ' ')
        serial.pop_back();
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    serialNumber = serial;
    deviceName = name;
    return md::kOk;
}

OxError MDK10ImpVCP::doClose() {
    if (fd < 0)
        return md::kFailure;
    if (::close(fd) != 0) {
        md::Logger::get().log(4, this, std::string(kVCP) + "::doClose",
                              "close failed.\n" + md::GetErrorMessage());
        return md::kFailure;
    }
    fd = -1;
    return md::kOk;
}

// A reply that starts with "D1" is complete after two bytes, because GetCalFile offers a buffer of
// just that size. Other replies are complete when they end in "<0>".
bool MDK10ImpVCP::checkResult(const char* buffer, size_t count) {
    if (count >= 2 && buffer[0] == 'D' && buffer[1] == '1')
        return true;
    return count >= 3 && memcmp(buffer + count - 3, "<0>", 3) == 0;
}

bool MDK10ImpVCP::Receive(char* buffer, size_t size, int timeoutMs) {
    md::LineClock& clock = md::GetLineClock();
    const double start = clock.nowMs();
    double now = start;
    // The reply is gathered one byte longer than the caller's buffer, so that it can be logged
    // as text also when it fills the buffer.
    std::vector<char> reply(size + 1, 0);
    size_t count = 0;
    while (now - start < timeoutMs) {
        // Polls every 50 ms, so even an immediate reply takes at least that long.
        clock.sleepMs(50);
        int waiting = 0;
        ssize_t n = -1;
        if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            // Never reads past the caller's size. Once the buffer is full without an end mark
            // nothing more is read, and the wait runs into the timeout.
            const size_t want = std::min(static_cast<size_t>(waiting), size - count);
            n = want > 0 ? ::read(fd, reply.data() + count, want) : 0;
        }
        now = clock.nowMs();
        if (n <= 0)
            continue;
        count += static_cast<size_t>(n);
        // The whole reply so far is copied each time, so the caller's buffer holds the partial
        // text even when the result is false. No terminating zero is added; callers that need one
        // clear their buffer beforehand.
        memcpy(buffer, reply.data(), count);
        md::Logger::get().log(2, this, std::string(kVCP) + "::Receive", reply.data(), "RECEIVE");
        if (checkResult(reply.data(), count))
            return true;
        // Reached only when checkResult said no, so the character between the brackets is not 0.
        // The wait ends early and SendCmd may send again.
        if (count >= 3 && reply[count - 3] == '<' && reply[count - 1] == '>')
            return false;  // an error status
    }
    md::Logger::get().log(4, this, std::string(kVCP) + "::Receive",
                          "timeout (no response within " + std::to_string(timeoutMs) + "ms)");
    return false;
}

// Both a timeout and an error status lead to another attempt, so a call can last about three times
// timeoutMs. The length is passed separately because a command may contain a zero byte, as the
// selection of calibration file 0 does. A failed write ends the call at once.
bool MDK10ImpVCP::SendCmd(const char* command, size_t length, char* buffer, size_t size,
                          int timeoutMs) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        md::Logger::get().log(2, this, std::string(kVCP) + "::SendCmd",
                              std::string(command, length), "SEND");
        if (::write(fd, command, length) == -1) {
            md::Logger::get().log(4, this, std::string(kVCP) + "::SendCmd",
                                  "write failed.\n" + md::GetErrorMessage());
            return false;
        }
        if (Receive(buffer, size, timeoutMs))
            return true;
    }
    return false;
}

OxError MDK10ImpVCP::measureOnce(colour* result) {
    unsigned char reply[256] = {};
    if (!SendCmd("N5\r", 3, reinterpret_cast<char*>(reply), sizeof reply, 1000))
        return md::kFailure;
    // The three values lie in three-byte fields from offset 2 on, and each is halved after
    // unpacking.
    const double X = unpackFloat(reply + 2) * 0.5;
    const double Y = unpackFloat(reply + 5) * 0.5;
    const double Z = unpackFloat(reply + 8) * 0.5;
    result->X = X;
    result->Y = Y;
    result->Z = Z;
    // Guards the division for a black reading. X = 30, Y = 40, Z = 30 gives x = 0.3 and y = 0.4.
    if (X + Y + Z != 0) {
        result->x = X / (X + Y + Z);
        result->y = Y / (X + Y + Z);
    }
    return md::kOk;
}

OxError MDK10ImpVCP::GetCalFileList() {
    // The buffer must hold the entire list with its closing "<0>", or Receive would never see the
    // end. This command is given 10 s per attempt instead of 1 s.
    std::vector<char> list(1925, 0);
    if (!SendCmd("D7\r", 3, list.data(), list.size(), 10000))
        return md::kFailure;
    ParseCalFileList(list.data());
    return md::kOk;
}

// Takes two exchanges: "D1" must be echoed first, and only then is the file number sent.
OxError MDK10ImpVCP::GetCalFile(unsigned int index, char (*file)[131]) {
    char announcement[2] = {};
    if (!SendCmd("D1\r", 3, announcement, sizeof announcement, 1000))
        return md::kFailure;
    // The number goes out as one raw byte, not as digits: 5 is sent as the byte 5. Only the low 8
    // bits count, so 256 would select the same file as 0.
    const char selection[2] = {static_cast<char>(index & 0xff), '\r'};
    return SendCmd(selection, 2, *file, sizeof *file, 1000) ? md::kOk : md::kFailure;
}
