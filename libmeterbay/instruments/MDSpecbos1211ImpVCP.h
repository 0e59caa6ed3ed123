// The specbos 1211 on a USB serial port: search, set-up, measurement, laser and
// synchronisation to the display's cycle.
#pragma once

#include "JetiLine.h"
#include "MDJetiImplement.h"

class MDSpecbos1211ImpVCP : public MDSpecbos1211Implement {
public:
    MDSpecbos1211ImpVCP(const MDDeviceID& id, const char* name)
        : MDSpecbos1211Implement(id, name), line(this, "MDSpecbos1211ImpVCP", true) {}
    ~MDSpecbos1211ImpVCP() override { doClose(); }
    OxError doOpen() override;
    OxError doClose() override { return line.close(); }
    OxError measureOnce(colour* result) override;
    bool setLaser(bool on) override;
    bool getLaser(bool* on) override;
    bool setSync() override;

private:
    md::JetiLine line;
};
