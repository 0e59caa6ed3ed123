// The spectraval 1501 on a USB serial port: search, set-up, measurement, laser and
// synchronisation to the display's flicker frequency.
#pragma once

#include <string>

#include "JetiLine.h"
#include "MDJetiImplement.h"

class MDSpectraval1501ImpVCP : public MDSpectraval1501Implement {
public:
    MDSpectraval1501ImpVCP(const MDDeviceID& id, const char* name)
        : MDSpectraval1501Implement(id, name), line(this, "MDSpectraval1501ImpVCP", false) {}
    ~MDSpectraval1501ImpVCP() override { doClose(); }
    OxError doOpen() override;
    OxError doClose() override { return line.close(); }
    OxError measureOnce(colour* result) override;
    bool setLaser(bool on) override;
    bool getLaser(bool* on) override;
    bool setSync() override;
    // A frequency the instrument reported, fit to be sent back: digits with at most one point.
    static bool PlainDecimal(const std::string& text);

private:
    md::JetiLine line;
};
