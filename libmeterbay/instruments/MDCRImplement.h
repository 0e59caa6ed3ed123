// The CR-100, CR-120, CR-250 and CR-300 colorimeters on USB serial ports: identification,
// measuring set-up, XYZ for the 2 and 10 degree observers, the speed of the CR-250/CR-300 and
// the user calibration tables of the CR-100/CR-120.
#pragma once

#include <string>
#include <vector>

#include "MDMeterbay.h"
#include "SerialLine.h"

struct CR100_CALDATA {
    unsigned int calibrationMode;  // 0 factory calibration, 1 user matrix
    unsigned int matrixNumber;     // the instrument's number of the matrix
    std::string name;
};

class MDCRImplement : public MDMeterbay {
public:
    MDCRImplement(const MDDeviceID& id, const char* name);
    ~MDCRImplement() override;

    bool isConnected() override;
    bool supportsMeasurementSpeed() override;
    OxError setMeasurementSpeed(int speed) override;
    OxError getMeasurementSpeed(int* speed) override;
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    unsigned int GetCorrectionTableCount() override;
    OxError SetCorrectionTableIndex(unsigned int index) override;
    OxError GetCorrectionTableIndex(unsigned int* index) override;
    OxError GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode, MDIlluminationKey, MDObserverKey) override {
        return md::kFailure;
    }
    virtual OxError GetInstrumentName(const char* text);

    OxError openWithPort(const std::string& path);
    OxError GetSerialNumber(const char* text);
    OxError parseMeasurementData(const char* text, colour* result);
    OxError ExcuteCommand(const char* command, int timeoutMs, char* buffer);
    static OxError RetrieveData(const char* command, const char* reply, std::string* out);
    static bool checkResult(const char* text);

    OxError EnumCalData();
    bool SetCalMode(unsigned int mode);
    bool GetCalMode(unsigned int* mode);
    const std::vector<CR100_CALDATA>& calibrationTables() const { return tables; }

protected:
    // CR-100 and CR-120: mode 0 and the 2 degree observer only; both are stored as 0 whatever
    // was asked.
    OxError fixedObserverMode(MDMeasurementMode mode, MDObserverKey observer);
    // CR-250 and CR-300: mode 0 with the 2 or the 10 degree observer; the observer is stored as
    // asked, the mode as 0.
    OxError choosableObserverMode(MDMeasurementMode mode, MDObserverKey observer);
    bool hasUserTables() const { return deviceID == 111 || deviceID == 115; }
    bool hasSpeed() const { return deviceID == 112 || deviceID == 113; }
    // One command and its value; 0x80000000 when the exchange fails.
    OxError query(const char* command, int timeoutMs, std::string* value);

    md::PacedLine line;
    std::vector<CR100_CALDATA> tables;
    unsigned int currentTable = 0;
};
