/*
 * Runs the instrument over the FTDI line with text commands that end in a carriage return. Opening
 * identifies the device by its reply, keeps its serial number and turns synchronisation off;
 * setSync() asks for the flicker frequency and sends it back to turn synchronisation on. A
 * measurement is triggered and waited for before luminance and chromaticity are fetched by two
 * further commands. The operations share one line, so doOpen() has to come first.
 */
#include "MDSpectraval1501ImpFTD2XX.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <hgsys/Numbers.h>

#include "MDSpectraval1501ImpVCP.h"

OxError MDSpectraval1501ImpFTD2XX::doOpen() {
    return md::FtdiOpen(
        line, *this, "MDSpectraval1501ImpFTD2XX", {"FT230X Basic UART", "FT231X USB UART"},
        "*PARA:DEVNUM?\r",
        [](const std::string& reply) { return reply.compare(0, 10, "JETI_SDCM3") == 0; },
        [this](const std::string& reply) {
            // Drops the reply's last character, its line ending: "1234\r" becomes "1234". The
            // empty case is kept apart because size() - 1 would wrap around.
            serialNumber = reply.empty() ? reply : reply.substr(0, reply.size() - 1);
            return true;
        },
        [this] {
            md::FtdiCommand(line, "*PARA:SYNCMOD 0\r");
            md::FtdiCommand(line, "*PARA:AVER 1\r");
            if (maxAverageCount > 0)
                md::FtdiCommand(line, "*PARA:MAXAVER " + std::to_string(maxAverageCount) + "\r");
        });
}

OxError MDSpectraval1501ImpFTD2XX::measureOnce(colour* result) {
    if (md::negative(md::FtdiWaitMeasurement(line, *this, "*MEAS:REFER 0 1 0\r",
                                             "MDSpectraval1501ImpFTD2XX")))
        return md::kFailure;
    md::FtdiReply photo, chroma;
    if (!line.write("*CALC:PHOTO\r") || !line.read(photo.bytes, md::FtdiReply::kRead) ||
        !line.write("*CALC:CHROMXY\r") || !line.read(chroma.bytes, md::FtdiReply::kRead)) {
        errorText = "error : measure(write)";
        return md::kFailure;
    }
    return storeLuminanceChromaticity(photo.bytes, chroma.bytes, result);
}

bool MDSpectraval1501ImpFTD2XX::setLaser(bool on) {
    return md::FtdiSwitchLaser(line, on, 0);
}

bool MDSpectraval1501ImpFTD2XX::getLaser(bool* on) {
    if (!on || !line.write("*CONTR:LASER?\r"))
        return false;
    md::FtdiReply reply;
    line.read(reply.bytes, md::FtdiReply::kRead);
    if (reply.bytes[0] == 0)
        return false;
    return laserState(reply.bytes, on);
}

bool MDSpectraval1501ImpFTD2XX::setSync() {
    if (!md::FtdiSyncRequest(line, *this, "*MEAS:FLIC\r"))
        return false;
    // Stays "0" when the read fails, which leads to the branch that turns synchronisation off.
    std::string frequency = "0";
    md::FtdiReply reply;
    if (line.read(reply.bytes, md::FtdiReply::kRead))
        frequency = getComponents(reply.bytes)[0];
    // A reply starting "59.94," sends mode 1 and then "*PARA:SYNCFREQ 59.94"; zero, a negative
    // value or text without a number sends mode 0.
    if (hgsys::StrtodC(frequency.c_str(), nullptr) > 0) {
        // The frequency goes back into a command: only a plain number is sent.
        if (!MDSpectraval1501ImpVCP::PlainDecimal(frequency)) {
            errorText = "error : frequency (" + frequency.substr(0, 32) + ")";
            return false;
        }
        md::FtdiCommand(line, "*PARA:SYNCMOD 1\r");
        md::FtdiCommand(line, "*PARA:SYNCFREQ " + frequency + "\r");
    } else {
        md::FtdiCommand(line, "*PARA:SYNCMOD 0\r");
    }
    return true;
}
