// The spectraval 1501 through FTDI's D2XX interface. Nothing in the library builds this class;
// whoever constructs and opens one gets a working instrument over an FTDI USB serial converter.
#pragma once

#include "FtdiLine.h"

class MDSpectraval1501ImpFTD2XX : public MDSpectraval1501Implement {
public:
    MDSpectraval1501ImpFTD2XX(const MDDeviceID& id, const char* name)
        : MDSpectraval1501Implement(id, name), line(this, "MDSpectraval1501ImpFTD2XX") {}
    ~MDSpectraval1501ImpFTD2XX() override { doClose(); }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override;
    OxError doClose() override { return line.close(); }
    OxError measureOnce(colour* result) override;
    bool setLaser(bool on) override;
    bool getLaser(bool* on) override;
    bool setSync() override;

private:
    md::FtdiLine line;
};
