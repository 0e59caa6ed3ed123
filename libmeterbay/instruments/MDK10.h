// The K-10 colorimeter: a front registered in the measurement library and, while the
// instrument is open, an implementation on its USB serial port. The implementation base keeps
// what does not depend on the line: the calibration file list, the correction matrix of the
// selected file, the instrument's 3-byte packed numbers and the measurement with its retries.
#pragma once

#include <string>
#include <vector>

#include "MDMeterbay.h"

class MDK10Implement : public MDMeterbay {
public:
    MDK10Implement(const MDDeviceID& id, const char* name);
    ~MDK10Implement() override;

    bool isConnected() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError SetCorrectionTableIndex(unsigned int index) override;
    OxError GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size) override;
    OxError doOpen() override { return md::kFailure; }
    OxError doClose() override { return md::kFailure; }
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;
    virtual OxError measureOnce(colour*) { return md::kFailure; }
    virtual OxError GetCalFileList() { return md::kFailure; }
    virtual OxError GetCalFile(unsigned int index, char (*file)[131]) = 0;

    void ParseCalFileList(const char* reply);
    bool GetCorrectionParseCalfile(const char* file);
    static std::vector<double> getDoubleData(const unsigned char* bytes, size_t count);
    static double unpackFloat(const unsigned char* bytes);
    static std::string trim(const std::string& text);

    const std::string& calFileName(unsigned index) const { return names[index]; }
    const double* matrix() const { return correction; }

protected:
    static constexpr unsigned kTables = 94;
    std::string names[kTables];
    double correction[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double currentIndex = 0;
};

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

class MDK10 : public MDMeterbay {
public:
    static MDK10& Inst();
    MDK10() : MDMeterbay(108, "K-10") {}
    ~MDK10() override;

    bool isConnected() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override;
    unsigned int GetCorrectionTableCount() override { return 94; }
    OxError SetCorrectionTableIndex(unsigned int index) override;
    OxError GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                      MDObserverKey observer) override;

    MDK10ImpVCP* implementation() const { return imp; }

private:
    void dropImplementation();
    MDK10ImpVCP* imp = nullptr;
};
