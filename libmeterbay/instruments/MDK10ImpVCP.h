// The K-10 on its USB serial port: port scan, identification, commands with their binary
// replies ending in a status, calibration file list and file reads.
#pragma once

#include <string>

#include "MDK10Implement.h"

class MDK10ImpVCP : public MDK10Implement {
public:
    MDK10ImpVCP(const MDDeviceID& id, const char* name) : MDK10Implement(id, name) {}
    ~MDK10ImpVCP() override;

    OxError doOpen() override;
    OxError doClose() override;
    OxError measureOnce(colour* result) override;
    OxError GetCalFileList() override;
    OxError GetCalFile(unsigned int index, char (*file)[131]) override;

    OxError openWithPort(const std::string& path);
    bool SendCmd(const char* command, size_t length, char* buffer, size_t size, int timeoutMs);
    bool Receive(char* buffer, size_t size, int timeoutMs);
    static bool checkResult(const char* buffer, size_t count);

private:
    int fd = -1;
};
