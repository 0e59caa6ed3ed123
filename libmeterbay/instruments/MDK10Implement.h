// The line-independent core of the K-10 colorimeter: the calibration file list, the correction
// matrix of the selected file, the instrument's 3-byte packed numbers and the measurement with
// its retries. The line-specific parts are the subclass's.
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
