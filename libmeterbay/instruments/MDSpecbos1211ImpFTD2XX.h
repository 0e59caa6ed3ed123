// The specbos 1211 through FTDI's D2XX interface. Nothing in the library builds this class;
// whoever constructs and opens one gets a working instrument over an FTDI USB serial converter.
#pragma once

#include "FtdiLine.h"

class MDSpecbos1211ImpFTD2XX : public MDSpecbos1211Implement {
public:
    MDSpecbos1211ImpFTD2XX(const MDDeviceID& id, const char* name)
        : MDSpecbos1211Implement(id, name), line(this, "MDSpecbos1211ImpFTD2XX") {}
    ~MDSpecbos1211ImpFTD2XX() override { doClose(); }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override;
    OxError doOpen() override;
    OxError doClose() override { return line.close(); }
    OxError measureOnce(colour* result) override;
    bool setLaser(bool on) override;
    bool getLaser(bool* on) override;
    bool setSync() override;

private:
    md::FtdiLine line;
};
