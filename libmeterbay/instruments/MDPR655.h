// The PR-655 and PR-680 spectroradiometers on USB serial ports: XYZ for the 2 and 10 degree
// observers and the spectral radiance from 380 nm to 780 nm.
#pragma once

#include <string>

#include "MDMeterbay.h"
#include "SerialLine.h"

// Builds its measurements on one paced serial line, through the private send and read. An open has
// to come first, since openWithPort sets deviceName, on which is655 and sampleCount depend. The
// parse methods take reply text and send nothing themselves.
class MDPR655 : public MDMeterbay {
public:
    static MDPR655& Inst();
    MDPR655();
    ~MDPR655() override;

    bool isConnected() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError getSpectralRadianceFixedData(unsigned long* first, unsigned long* last,
                                         unsigned long* step, unsigned long* count) override;
    using MDMeterbay::measureSpectralRadiance;
    OxError measureSpectralRadiance(MDSpectralRadianceData* samples) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;

    OxError openWithPort(const std::string& path);
    OxError clearError();
    OxError GetSerialNumber(const char* text);
    OxError GetInstrumentName(const char* text);
    OxError parseMeasurementData(const char* text, colour* result);
    OxError parseSpectralData(const char* text, MDSpectralRadianceData* samples);
    static bool checkResult(const char* text);

private:
    bool is655() const { return deviceName == "PR-655"; }
    // Any name other than PR-655 counts as 201 samples; an array given to measureSpectralRadiance
    // needs this many entries.
    unsigned sampleCount() const { return is655() ? 101 : 201; }
    bool send(const char* command);
    // A false result means that the receive failed or, with check set, that the reply does not
    // begin with an accepted status.
    bool read(char* buffer, size_t size, int timeoutMs, bool check, int carriageReturns);
    // Sends the observer selection and reads its answer.
    OxError selectObserver(double pauseMs);

    md::PacedLine line;
};
