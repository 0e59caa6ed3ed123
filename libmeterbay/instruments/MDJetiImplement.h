// The implementation bases of the JETI spectroradiometers: their settings from the device
// settings file, the framework's defaults, and the reply splitting of each instrument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MDMeterbay.h"

// What both instruments' implementations share: the settings and the framework's defaults.
class MDJetiImplement : public MDMeterbay {
public:
    MDJetiImplement(const MDDeviceID& id, const char* name, MDDeviceID settingsID,
                    bool readsMaxAverage);

    bool isConnected() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override { return md::kFailure; }
    OxError doClose() override { return md::kFailure; }
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;
    virtual OxError measureOnce(colour*) { return md::kFailure; }
    virtual OxError GetCalFileList() { return md::kFailure; }
    virtual bool setLaser(bool) { return false; }
    virtual bool getLaser(bool*) { return false; }
    virtual bool setSync() { return false; }

    std::string errorText;
    uint32_t baudrate = 921600;
    uint32_t timeout = 1000;
    int16_t comPort = -1;
    int32_t maxAverageCount = -1;

protected:
    // The laser state from its field of a reply: the field is one whole number, 1 for on and any
    // other number for off; false for a field that is not one number, `*on` untouched.
    static bool laserState(const std::string& field, bool* on);
    // The ports to search: the configured port alone, or the whole list.
    std::vector<std::string> ports() const;
    MDDeviceID settingsID;

private:
    void getDeviceSetting(bool readsMaxAverage);
};

class MDSpecbos1211Implement : public MDJetiImplement {
public:
    MDSpecbos1211Implement(const MDDeviceID& id, const char* name)
        : MDJetiImplement(id, name, 155, false) {}
    // Lines ended by CR; text after the last CR is dropped.
    static std::vector<std::string> getComponents(const char* text);
    // The measurement data: three lines, each a three-character label and a number (X, Y, Z).
    static OxError storeXYZLines(const char* data, colour* result);
    // The display's cycle time in seconds, as the instrument reports it, in whole milliseconds
    // (the fraction dropped); false for a text that is not a positive number.
    static bool cycleMilliseconds(const std::string& seconds, long long* ms);
};

class MDSpectraval1501Implement : public MDJetiImplement {
public:
    MDSpectraval1501Implement(const MDDeviceID& id, const char* name)
        : MDJetiImplement(id, name, 158, true) {}
    // Words separated by blanks; the last word loses one closing line end.
    static std::vector<std::string> getComponents(const char* text);
    // The luminance reply and the chromaticity reply ("x y") into the colour.
    static OxError storeLuminanceChromaticity(const char* photo, const char* chroma,
                                              colour* result);
};
