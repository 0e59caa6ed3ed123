// The JETI spectroradiometers through FTDI's D2XX interface instead of a serial device file.
// Nothing in the library builds these classes; whoever constructs and opens one gets a working
// instrument over an FTDI USB serial converter.
#pragma once

#include <string>
#include <vector>

#include "MDJetiImplement.h"

namespace md {

// The D2XX transport shared by both instruments.
class FtdiLine {
public:
    FtdiLine(MDJetiImplement* owner, const char* cls) : owner_(owner), cls_(cls) {}

    bool isOpen() const { return handle_ != nullptr; }
    // Purges, pauses 100 ms, writes the whole text.
    bool write(const char* text);
    // At most `length` bytes of one reply, complete at the length or at a closing CR.
    bool read(char* buffer, unsigned long length);
    // The descriptions of the attached converters; at most the first ten are looked at.
    bool list(std::vector<std::string>& descriptions);
    // Opens and configures one converter; the failure reason in `reason`.
    bool open(const std::string& description, std::string& reason);
    OxError close();
    // Reads one byte; 0 when none came.
    bool readByte(char& byte);

private:
    std::string fn(const char* op) const { return std::string(cls_) + "::" + op; }
    MDJetiImplement* owner_;
    const char* cls_;
    void* handle_ = nullptr;
};

// Sends a synchronisation request, pauses 1 s and reads its ACK.
bool FtdiSyncRequest(FtdiLine& line, MDJetiImplement& owner, const char* command);
// Waits for a measurement started with `command`: its ACK, then BEL.
OxError FtdiWaitMeasurement(FtdiLine& line, MDJetiImplement& owner, const char* command, const char* cls);

}  // namespace md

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
