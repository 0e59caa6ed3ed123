/*
 * Talks to the instrument in short text commands over a raw 4800 baud line. doOpen tries the ports
 * in turn through openWithPort, which sets the line up and asks for the serial number;
 * doMeasureXYZ then sends its commands and parses one reply line. sendCommand drops old input
 * before it writes, so a reply that is wanted has to be read with receiveData before the next
 * command.
 */
#include "MDPM5639.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "LineClock.h"
#include "SerialLine.h"

MDPM5639& MDPM5639::Inst() {
    static MDPM5639 instance;
    return instance;
}

bool MDPM5639::isConnected() {
    return md::PresenceByOpen(*this, 3000);
}

bool MDPM5639::checkResult(const char* text) {
    return text && strncmp(text, "OK", 2) == 0;
}

OxError MDPM5639::doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) {
    return mode != 0 || observer != 0 ? md::kNotSupported : md::kOk;
}

OxError MDPM5639::openWithPort(const std::string& number) {
    // A bare number such as "1" becomes /dev/ttyS1.
    const std::string path = number.find('/') == std::string::npos ? "/dev/ttyS" + number : number;
    // O_NONBLOCK keeps the open from waiting for a carrier, and it stays set, so a read with
    // nothing waiting returns -1 at once. receiveData relies on that for its timeout.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return md::kFailure;
    termios t{};
    // A failure from here on leaves fd open; doOpen closes it before trying the next port.
    if (tcgetattr(fd, &t) != 0)
        return md::kFailure;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB | CSIZE);
    t.c_cflag |= CS8 | CREAD | CLOCAL | CSTOPB;
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    // With VMIN at 0 an empty line could read as 0 bytes, which receiveData takes for a failure
    // instead of waiting.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcflush(fd, TCIOFLUSH) != 0 || tcsetattr(fd, TCSANOW, &t) != 0)
        return md::kFailure;
    if (!sendCommand("MS\r"))
        return md::kFailure;
    char reply[256] = {};
    // An answer to MS is optional here: the result is ignored and the buffer is cleared before the
    // serial number is read.
    receiveData(reply, 1000, false);
    md::GetLineClock().sleepMs(1000);
    memset(reply, 0, sizeof reply);
    sendCommand("I?\r");
    if (!receiveData(reply, 10000, false))
        return md::kFailure;
    parseSerialNo(reply, serialNumber);
    return md::kOk;
}

OxError MDPM5639::doOpen() {
    if (fd >= 0)
        doClose();  // what a failed open left behind
    // The defaults are the host's first three ports, given as their numbers.
    const auto ports = md::SerialPortList(deviceID, {"0", "1", "2"});
    for (size_t i = 0; i < ports.size(); ++i) {
        if (md::negative(openWithPort(ports[i]))) {
            doClose();
            continue;
        }
        if (i != 0)
            return md::kOk;
        // The first port is checked for the instrument's set-up; a failure there ends the scan.
        sendCommand("SI 250\r");
        md::GetLineClock().sleepMs(1000);
        sendCommand("F?\r");
        char reply[256] = {};
        if (!receiveData(reply, 10000, false))
            return md::kFailure;
        return strncmp(reply, "25.0", 4) == 0 ? md::kOk : md::kFailure;
    }
    return md::kFailure;
}

OxError MDPM5639::doClose() {
    if (fd < 0)
        return md::kFailure;
    sendCommand("MS\r");
    ::close(fd);
    fd = -1;
    return md::kOk;
}

bool MDPM5639::sendCommand(const char* text) {
    md::GetLineClock().sleepMs(50);
    md::DropInput(fd);  // what is left of an earlier reply is not the answer to this command
    size_t length = strlen(text);
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n == -1)
            return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool MDPM5639::receiveData(char (&buffer)[256], int timeoutMs, bool check) {
    md::LineClock& clock = md::GetLineClock();
    clock.sleepMs(50);
    // Time is counted in whole seconds: 10000 gives 10, and a timeout under 1000 gives 0 and fails
    // at once.
    const long deadline = clock.wallSeconds() + timeoutMs / 1000;
    size_t sofar = 0;
    for (;;) {
        if (clock.wallSeconds() >= deadline)
            return false;
        // The last byte of the buffer stays a terminator: a line longer than the buffer fails.
        const size_t room = sizeof buffer - 1 - sofar;
        const ssize_t n = room > 0 ? ::read(fd, buffer + sofar, room < 8 ? room : 8) : 0;
        if (n < 0) {
            clock.sleepMs(1000);
            continue;
        }
        if (n == 0)
            return false;
        sofar += static_cast<size_t>(n);
        // Only the last byte of each chunk is tested. When CR and LF arrive together, the LF is
        // replaced and the CR stays in the text.
        if (buffer[sofar - 1] == '\n' || buffer[sofar - 1] == '\r') {
            buffer[sofar - 1] = 0;
            break;
        }
    }
    return !check || checkResult(buffer);
}

OxError MDPM5639::parseSerialNo(const char* text, std::string& serial) {
    if (!text || !*text)
        return md::kFailure;
    const auto parts = md::Components(text);
    // The serial number is the third part; with fewer parts serial is left alone, and openWithPort
    // still succeeds.
    if (parts.size() < 3)
        return md::kFailure;
    serial = parts[2];
    return md::kOk;
}

OxError MDPM5639::parseMeasurementData(const char* text, colour* result) {
    if (!text || !*text)
        return md::kFailure;
    // The read ends only at a line ending, which it replaces by the terminator.
    return md::StoreXYZ(text, 0, result, false);
}

OxError MDPM5639::doMeasureXYZ(colour* result) {
    char reply[256] = {};
    sendCommand("MS\r");
    sendCommand("XY\r");
    md::GetLineClock().sleepMs(1500);
    sendCommand("TM\r");
    receiveData(reply, 10000, false);
    // reply started zeroed, so if nothing arrived the parser sees an empty text and fails. The
    // result is kept while the closing MS is sent either way.
    const OxError rc = parseMeasurementData(reply, result);
    sendCommand("MS\r");
    return rc;
}
