/*
 * Drives the instrument over a serial port found by search, with commands going through
 * line.SendCmd and replies into zeroed buffers. doOpen reads the serial number and makes the
 * settings; once the port is found, a failed step closes it again. A measurement is a command, a
 * wait for the bell and then a read of the values, and setSync also takes its answer in two reads.
 */
#include "MDSpecbos1211ImpVCP.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "LineClock.h"

namespace {
// A reply buffer read as text.
std::string text(const char* buffer, size_t size) {
    // strnlen stops at size, so a full buffer without a terminator is not read past its end.
    return std::string(buffer, strnlen(buffer, size));
}
}  // namespace

OxError MDSpecbos1211ImpVCP::doOpen() {
    if (!line.search(ports(), "JETI_SB1211", 1024, baudrate, timeout))
        return md::kFailure;
    char reply[256] = {};
    const auto step = [&](const char* command) {
        memset(reply, 0, sizeof reply);
        if (line.SendCmd(command, reply, sizeof reply, 1000))
            return true;
        doClose();
        return false;
    };
    if (!step("*PARA:SPNUM?\r"))
        return md::kFailure;
    const std::string number = text(reply, sizeof reply);
    // substr throws when its start lies beyond the end, so at least 21 characters are needed. A
    // reply of 28 characters gives a number of 6, without the last character.
    if (number.size() < 21) {
        doClose();  // no serial number: the port is not kept
        return md::kFailure;
    }
    serialNumber = number.substr(21, number.size() - 22);
    for (const char* command : {"*CONF:EXPO 1\r", "*CONF:CYCMOD 0\r", "*CONF:AVER 1\r",
                                "*CONF:DARKM?\r", "*CONF:DARKM 1\r"})
        if (!step(command))
            return md::kFailure;
    return md::kOk;
}

OxError MDSpecbos1211ImpVCP::measureOnce(colour* result) {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:XYZ 0 1\r", reply, sizeof reply, 1000))
        return md::kFailure;
    md::GetLineClock().sleepMs(500);
    // The limit grows with timeout: 1000 gives 120000 + 120000 = 240000.
    line.WaitBell(static_cast<uint32_t>(timeout * 120u + 120000u));
    char data[256] = {};
    for (int attempt = 0; attempt < 120; ++attempt) {
        // No command is passed: this goes on with the answer to the measurement, for up to 120
        // tries with a second after each failed one.
        if (line.SendCmd(nullptr, data, sizeof data, 1000))
            break;
        md::GetLineClock().sleepMs(1000);
    }
    return storeXYZLines(data, result);
}

bool MDSpecbos1211ImpVCP::setLaser(bool on) {
    char reply[256] = {};
    return line.SendCmd(on ? "*CONTR:LASER 1\r" : "*CONTR:LASER 0\r", reply, sizeof reply, 1000);
}

bool MDSpecbos1211ImpVCP::getLaser(bool* on) {
    if (!on)
        return false;
    char reply[256] = {};
    if (!line.SendCmd("*CONTR:LASER?\r", reply, sizeof reply, 1000))
        return false;
    const char* tab = strchr(reply, '\t');
    if (!tab)
        return false;
    const std::string field(tab + 1);
    return laserState(field.substr(0, field.find('\r')), on);
}

bool MDSpecbos1211ImpVCP::setSync() {
    char first[256] = {};
    if (!line.SendCmd("*CONTR:CYCTIM 200 5000\r", first, sizeof first, 1000)) {
        errorText = "error : measure(write)";
        return false;
    }
    if (first[0] != 6)
        return false;
    char second[256] = {};
    line.SendCmd(nullptr, second, sizeof second, 1000);
    char reply[256] = {};
    // An answer of 5 turns the cycle mode off instead of setting a cycle time.
    if (second[0] == 5)
        return line.SendCmd("*CONF:CYCMOD 0\r", reply, sizeof reply, 1000);
    const std::string cycle = text(second, sizeof second);
    if (cycle.size() < 13)
        return false;  // no cycle time in the reply: nothing is switched
    long long ms = 0;
    if (!cycleMilliseconds(cycle.substr(13, cycle.size() - 14), &ms))
        return false;  // nor when the cycle time is not a number
    if (!line.SendCmd("*CONF:CYCMOD 1\r", reply, sizeof reply, 1000))
        return false;
    const std::string command = "*CONF:CYCTIM " + std::to_string(ms) + "\r";
    // reply still holds the answer to the cycle mode command.
    memset(reply, 0, sizeof reply);
    return line.SendCmd(command.c_str(), reply, sizeof reply, 1000);
}
