/*
 * Gives the serial drivers their port lists, splits and checks reply texts, and runs a slow line
 * over a termios descriptor. PacedLine sends a command byte by byte and then polls for the reply,
 * using the shared line clock for pauses and time-outs. Its descriptor is -1 while closed, and
 * open() must succeed before send() or receive(). Received text then goes through Components() or
 * Lines(), and StoreXYZ() turns three components into a colour.
 */
#include "SerialLine.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <libcolour.h>

#include "DeviceSettings.h"
#include "LineClock.h"
#include "Logger.h"
#include "MDMeterbay.h"
#include "Numbers.h"

namespace md {

// Both ends are included: first 0 and last 2 give three paths, and last below first gives none. A
// path is cut at 63 characters.
std::vector<std::string> NumberedPorts(const char* format, int first, int last) {
    std::vector<std::string> ports;
    for (int n = first; n <= last; ++n) {
        char path[64] = {};
        snprintf(path, sizeof path, format, n);
        ports.push_back(path);
    }
    return ports;
}

std::vector<std::string> SerialPortList(MDDeviceID id, const std::vector<std::string>& defaults) {
    const zivariveze::Value block = DeviceSettingsFileLoader::Inst().GetMeasurementSettings(id);
    const zivariveze::Value& ports = block["serial_ports"];
    // Defaults apply when the setting is not an array. An empty array, or one without a usable
    // string, gives an empty list, so nothing is probed.
    if (!ports.isArray())
        return defaults;
    std::vector<std::string> list;
    for (const auto& p : ports.arrayValue()) {
        if (p.isString() && !p.stringValue().empty())
            list.push_back(p.stringValue());
    }
    return list;
}

std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // The piece after the last comma is added even when empty: "1,2,\r\n" gives "1", "2" and "".
    std::string last = text.substr(start);
    if (last.size() >= 2 && last.compare(last.size() - 2, 2, "\r\n") == 0)
        last.resize(last.size() - 2);
    else if (!last.empty() && (last.back() == '\r' || last.back() == '\n'))
        last.pop_back();
    parts.push_back(last);
    return parts;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // A text that ends in "\r\n" gets no extra empty line: "a\r\nb\r\n" gives two lines, while
    // "a\r\nb" gives the same two through this remainder.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

OxError StoreXYZ(const std::string& reply, size_t first, colour* result, bool lineEnded) {
    if (!result)
        return kBadArgument;
    if (lineEnded && reply.find_first_of("\r\n") == std::string::npos)
        return kFailure;
    const std::vector<std::string> parts = Components(reply);
    // With first = 1 a reply needs at least four components; further ones are ignored.
    if (parts.size() < first + 3)
        return kFailure;
    double v[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!ReadDecimal(parts[first + i], &v[i]) || !IsReading(v[i]))
            return kFailure;
    }
    // Works on a copy, so a failure in SetChromaticity() leaves the caller's colour as it was, and
    // fields other than those set here carry over.
    colour c = *result;
    c.X = v[0];
    c.Y = v[1];
    c.Z = v[2];
    if (!SetChromaticity(&c))
        return kFailure;
    *result = c;
    return kOk;
}

OxError CopyTableName(const std::string& name, char* buffer, unsigned int* size) {
    if (!size)
        return kBadArgument;
    const unsigned int needed = static_cast<unsigned int>(name.size()) + 1;
    if (!buffer) {
        *size = needed;
        return kOk;
    }
    // The size counts the terminator: "abc" needs 4. On this failure *size keeps the caller's
    // value; the needed length is given by a call without a buffer.
    if (*size < needed)
        return 0x80000003u;
    memcpy(buffer, name.c_str(), needed);
    return kOk;
}

void DropInput(int fd) {
    if (fd < 0)
        return;
    tcflush(fd, TCIFLUSH);
    // What the line discipline took in after the flush goes the same way (the port is
    // non-blocking, so the loop ends at the first empty read).
    char discard[256];
    while (::read(fd, discard, sizeof discard) > 0) {
    }
}

bool PresenceByOpen(MDMeterbay& driver, double waitMs) {
    // A failed open returns at once, without the pause.
    if (negative(driver.open(0)))
        return false;
    driver.close();
    GetLineClock().sleepMs(waitMs);
    return true;
}

PacedLine::~PacedLine() {
    if (fd_ >= 0)
        ::close(fd_);
}

OxError PacedLine::open(const std::string& path) {
    // O_NONBLOCK lets receive() poll without hanging and DropInput() end its loop; O_NOCTTY keeps
    // the port from becoming the process's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        Logger::get().log(4, owner_, fn("openWithPort"),
                          "open failed (" + path + ").\n" + GetErrorMessage());
        return kFailure;
    }
    // The error text is logged before close(), which could overwrite errno. Resetting fd_ keeps
    // isOpen() and the destructor from using a closed descriptor.
    const auto fail = [&](const char* what) {
        Logger::get().log(4, owner_, fn("openWithPort"), std::string(what) + GetErrorMessage());
        ::close(fd_);
        fd_ = -1;
        return kFailure;
    };
    termios t{};
    if (tcgetattr(fd_, &t) != 0)
        return fail("tcgetattr failed.\n");
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    // Input must arrive unchanged: with IGNCR or ICRNL set, the carriage returns that receive()
    // counts would be dropped or turned into line feeds.
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONOCR);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB | CSIZE);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // Without ICANON bytes can be read as they come, not once a line feed completes a line;
    // without ECHO replies are not sent back to the instrument.
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    // With VMIN at 1 an empty non-blocking read fails instead of returning 0, and receive() takes
    // that negative result as its empty poll.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcflush(fd_, TCIOFLUSH) != 0)
        return fail("tcflush failed.\n");
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return fail("tcsetattr failed.\n");
    return kOk;
}

OxError PacedLine::close() {
    if (fd_ < 0)
        return kFailure;
    if (::close(fd_) != 0)
        return kFailure;
    fd_ = -1;
    return kOk;
}

bool PacedLine::send(const char* text, size_t length) {
    Logger::get().log(2, owner_, fn("sendCommand"), std::string(text, length), "SEND");
    LineClock& clock = GetLineClock();
    clock.sleepMs(50);
    for (size_t i = 0; i < length; ++i) {
        DropInput(fd_);
        if (::write(fd_, text + i, 1) == -1) {
            Logger::get().log(4, owner_, fn("sendCommand"), "write failed.\n" + GetErrorMessage());
            return false;
        }
        clock.sleepMs(100);
    }
    return true;
}

bool PacedLine::receive(char* buffer, size_t size, int timeoutMs, int carriageReturns) {
    if (!buffer || size == 0)
        return false;
    LineClock& clock = GetLineClock();
    const double start = clock.nowMs();
    double now = start;
    size_t sofar = 0;
    int returns = 0;
    for (;;) {
        // The time-out covers the whole reply, counted from the start and not from the last byte.
        // A time-out of 0 fails before the first read, and bytes already received stay in the
        // buffer on failure.
        if (!(static_cast<double>(timeoutMs) > now - start)) {
            Logger::get().log(4, owner_, fn("receiveData"),
                              "timeout (no response within " + std::to_string(timeoutMs) + "ms)",
                              "RECEIVE");
            return false;
        }
        clock.sleepMs(50);
        // The last byte of the buffer stays a terminator.
        const size_t room = size - 1 - sofar;
        ssize_t n = room > 0 ? ::read(fd_, buffer + sofar, room) : 0;
        now = clock.nowMs();
        // Before the first byte an empty poll means keep waiting; after it, the reply is over.
        // This holds with carriageReturns set too: a pause after the first of two returns still
        // ends with true.
        if (n < 0) {
            if (sofar == 0)
                continue;
            break;
        }
        // A read of "\n12\r" becomes "12\r" and n falls from 4 to 3; the freed last byte is zeroed
        // to keep the text terminated. A lone line feed leaves n at 0, so the reply has not begun.
        if (n > 0 && dropLeadingLineFeed_ && buffer[sofar] == '\n') {
            memmove(buffer + sofar, buffer + sofar + 1, static_cast<size_t>(n) - 1);
            --n;
            buffer[sofar + static_cast<size_t>(n)] = 0;
        }
        if (carriageReturns != 0) {
            Logger::get().log(2, owner_, fn("receiveData"), buffer, "RECEIVE");
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[sofar + static_cast<size_t>(i)] == '\r')
                    ++returns;
            sofar += static_cast<size_t>(n);
            if (returns >= carriageReturns)
                break;
            continue;
        }
        sofar += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace md
