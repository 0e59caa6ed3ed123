/*
 * Sends the instrument's text commands over one FTDI line. doOpen gives md::FtdiOpen the checks
 * for identity and serial number and the first settings; the measurement, calibration, laser and
 * sync methods then use the open line. Some answers are single bytes and others are text, which
 * the methods cut at fixed positions or at a tab.
 */
#include "MDSpecbos1211ImpFTD2XX.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "LineClock.h"

OxError MDSpecbos1211ImpFTD2XX::doOpen() {
    return md::FtdiOpen(
        line, *this, "MDSpecbos1211ImpFTD2XX", {"FT232R USB UART"}, "*PARA:SPNUM?\r",
        [](const std::string& reply) { return reply.compare(0, 12, "JETI_SB1211\r") == 0; },
        [this](const std::string& reply) {
            // The serial number starts at position 21 and the last character is dropped: a reply
            // of 28 characters gives 6. Below 22 the length would wrap around.
            if (reply.size() < 22)
                return false;
            serialNumber = reply.substr(21, reply.size() - 22);
            return true;
        },
        [this] {
            for (const char* c : {"*CONF:EXPO 1\r", "*CONF:CYCMOD 0\r", "*CONF:AVER 1\r"})
                md::FtdiCommand(line, c);
            md::FtdiReply dark;
            // The answer is read and dropped so that it is not left on the line for the next
            // command.
            if (line.write("*CONF:DARKM?\r"))
                line.read(dark.bytes, md::FtdiReply::kRead);
            md::FtdiCommand(line, "*CONF:DARKM 1\r");
        });
}

OxError MDSpecbos1211ImpFTD2XX::measureOnce(colour* result) {
    if (md::negative(
            md::FtdiWaitMeasurement(line, *this, "*MEAS:XYZ 0 1\r", "MDSpecbos1211ImpFTD2XX")))
        return md::kFailure;
    md::FtdiReply data;
    if (!line.read(data.bytes, md::FtdiReply::kRead)) {
        errorText = "error : measure(read)";
        return md::kFailure;
    }
    return storeXYZLines(data.bytes, result);
}

OxError MDSpecbos1211ImpFTD2XX::calibrate() {
    char byte = 0;
    if (!line.write("*MEAS:COMPDARK\r") || !line.readByte(byte)) {
        errorText = "error : measure(write)";
        return md::kFailure;
    }
    if (byte != 6)
        return md::kFailure;
    // A second byte must follow the 6, and only 7 means success.
    md::GetLineClock().sleepMs(500);
    if (!line.readByte(byte)) {
        errorText = "error : measure(write)";
        return md::kFailure;
    }
    return byte == 7 ? md::kOk : md::kFailure;
}

bool MDSpecbos1211ImpFTD2XX::setLaser(bool on) {
    return md::FtdiSwitchLaser(line, on, 7);
}

bool MDSpecbos1211ImpFTD2XX::getLaser(bool* on) {
    if (!on || !line.write("*CONTR:LASER?\r"))
        return false;
    md::FtdiReply reply;
    line.read(reply.bytes, md::FtdiReply::kRead);
    const char* tab = strchr(reply.bytes, '\t');
    if (!tab)
        return false;
    const std::string field(tab + 1);
    // Without a carriage return find gives npos, and substr keeps the rest of the text.
    return laserState(field.substr(0, field.find('\r')), on);
}

bool MDSpecbos1211ImpFTD2XX::setSync() {
    if (!md::FtdiSyncRequest(line, *this, "*CONTR:CYCTIM 200 5000\r"))
        return false;
    char byte = 0;
    md::FtdiReply reply;
    if (!line.read(reply.bytes, md::FtdiReply::kRead)) {
        errorText = "error : measure(write)";
        return false;
    }
    if (reply.bytes[0] == 5)
        return line.write("*CONF:CYCMOD 0\r") && line.readByte(byte);
    const std::string text = reply.text();
    if (text.size() < 13)
        return false;  // no cycle time in the reply: nothing is switched
    long long ms = 0;
    // The cycle time lies between position 13 and the last character: a reply of 18 characters
    // leaves 4.
    if (!cycleMilliseconds(text.substr(13, text.size() - 14), &ms))
        return false;  // nor when the cycle time is not a number
    md::FtdiCommand(line, "*CONF:CYCMOD 1\r");
    md::FtdiCommand(line, "*CONF:CYCTIM " + std::to_string(ms) + "\r");
    return true;
}
