// The optional settings file with one block of settings per instrument id.
#pragma once

#include <string>

#include "Json.h"
#include "meterbay.h"

class DeviceSettingsFileLoader {
public:
    static DeviceSettingsFileLoader& Inst();
    void GetDefaultFilePath();
    void SetFilePath(const char* path);
    const std::string& FilePath() const { return filePath; }
    // The settings object of the id, or null.
    zivariveze::Value GetMeasurementSettings(MDDeviceID id) const;

private:
    DeviceSettingsFileLoader() { GetDefaultFilePath(); }
    std::string filePath;
};
