/*
 * Runs the instrument over a serial port by sending a command and collecting its reply in a zeroed
 * buffer. doOpen() finds the port, reads the serial number and sets the starting modes; the other
 * operations then use the same line. A measurement waits for the instrument's bell before fetching
 * results, and setSync() turns a reported flicker frequency into a synchronisation setting.
 */
#include "MDSpectraval1501ImpVCP.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <hgsys/Numbers.h>

namespace {
// A reply buffer read as text.
std::string text(const char* buffer, size_t size) {
    // strnlen stops at the buffer's end, so a reply that fills it without a terminator is not read
    // past.
    return std::string(buffer, strnlen(buffer, size));
}
}  // namespace

OxError MDSpectraval1501ImpVCP::doOpen() {
    if (!line.search(ports(), "JETI_SDCM3", 256, baudrate, timeout))
        return md::kFailure;
    char reply[256] = {};
    // Runs one set-up command with a cleared reply. A failure closes the port, so doOpen() never
    // returns an error with a half set-up line left open.
    const auto step = [&](const std::string& command) {
        memset(reply, 0, sizeof reply);
        if (line.SendCmd(command.c_str(), reply, sizeof reply, 1000))
            return true;
        doClose();
        return false;
    };
    if (!step("*PARA:DEVNUM?\r"))
        return md::kFailure;
    const std::string number = text(reply, sizeof reply);
    serialNumber = number.empty() ? number : number.substr(0, number.size() - 1);
    if (!step("*PARA:SYNCMOD 0\r") || !step("*PARA:AVER 1\r"))
        return md::kFailure;
    if (maxAverageCount >= 1 && !step("*PARA:MAXAVER " + std::to_string(maxAverageCount) + "\r"))
        return md::kFailure;
    return md::kOk;
}

OxError MDSpectraval1501ImpVCP::measureOnce(colour* result) {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:REFER 0 1 0\r", reply, sizeof reply, 1000))
        return md::kFailure;
    // The wait grows with the configured time-out: 500 gives 500 * 120 + 120000 = 180000. The
    // results are asked for after it.
    line.WaitBell(static_cast<uint32_t>(timeout * 120u + 120000u));
    char photo[256] = {};
    if (!line.SendCmd("*CALC:PHOTO\r", photo, sizeof photo, 1000))
        return md::kFailure;
    char chroma[256] = {};
    if (!line.SendCmd("*CALC:CHROMXY\r", chroma, sizeof chroma, 1000))
        return md::kFailure;
    return storeLuminanceChromaticity(photo, chroma, result);
}

bool MDSpectraval1501ImpVCP::setLaser(bool on) {
    char reply[256] = {};
    return line.SendCmd(on ? "*CONTR:LASER 1\r" : "*CONTR:LASER 0\r", reply, sizeof reply, 1000);
}

bool MDSpectraval1501ImpVCP::getLaser(bool* on) {
    if (!on)
        return false;
    char reply[256] = {};
    if (!line.SendCmd("*CONTR:LASER?\r", reply, sizeof reply, 1000))
        return false;
    return laserState(reply, on);
}

// Accepts "60", "59.94" and ".5"; refuses "", ".", "1.2.3", "-5" and "1e3", because a sign or an
// exponent letter ends the scan.
bool MDSpectraval1501ImpVCP::PlainDecimal(const std::string& text) {
    int points = 0, digits = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

bool MDSpectraval1501ImpVCP::setSync() {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:FLIC\r", reply, sizeof reply, 1000)) {
        errorText = "error : measure(write)";
        return false;
    }
    char second[256] = {};
    std::string frequency = "0";
    // The frequency comes from a second call that passes no command; if it fails, "0" stays and
    // synchronisation is turned off.
    if (line.SendCmd(nullptr, second, sizeof second, 1000))
        frequency = getComponents(second)[0];
    memset(reply, 0, sizeof reply);
    // Written as a negated comparison so that a NaN also takes the path that turns synchronisation
    // off.
    if (!(hgsys::StrtodC(frequency.c_str(), nullptr) > 0))
        return line.SendCmd("*PARA:SYNCMOD 0\r", reply, sizeof reply, 1000);
    // The frequency goes back into a command: only a plain number is sent.
    if (!PlainDecimal(frequency)) {
        errorText = "error : frequency (" + frequency.substr(0, 32) + ")";
        return false;
    }
    if (!line.SendCmd("*PARA:SYNCMOD 1\r", reply, sizeof reply, 1000))
        return false;
    memset(reply, 0, sizeof reply);
    return line.SendCmd(("*PARA:SYNCFREQ " + frequency + "\r").c_str(), reply, sizeof reply, 1000);
}
