// The PM5639 colour analyser on one of the first three RS-232 ports: XYZ for the 2 degree
// observer.
#pragma once

#include <string>

#include "MDMeterbay.h"

class MDPM5639 : public MDMeterbay {
public:
    static MDPM5639& Inst();
    MDPM5639() : MDMeterbay(106, "PM5639") {}
    // The port is not closed here: the instrument is left as the last close or open left it.
    ~MDPM5639() override = default;

    bool isConnected() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;

    // The port "/dev/ttyS" + number, or the path itself when the text holds a '/'.
    OxError openWithPort(const std::string& number);
    bool sendCommand(const char* text);
    // Reads one line into a 256-byte buffer, 8 bytes at a time, up to a CR or LF.
    bool receiveData(char (&buffer)[256], int timeoutMs, bool check);
    static bool checkResult(const char* text);
    OxError parseSerialNo(const char* text, std::string& serial);
    OxError parseMeasurementData(const char* text, colour* result);

private:
    int fd = -1;
};
