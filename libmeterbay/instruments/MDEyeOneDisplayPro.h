// The i1 Display Pro through the X-Rite SDK loaded at run time: the SDK session, emissive and
// ambient readings, the instrument's calibration sets and the software corrections over them.
#pragma once

#include "MDMeterbay.h"

class MDEyeOneDisplayPro : public MDMeterbay {
public:
    static MDEyeOneDisplayPro& Inst();
    // Throws load_dll_exception when the SDK cannot be loaded.
    static void LoadSDK();
    MDEyeOneDisplayPro() : MDMeterbay(11, "i1 Display Pro") {}

    bool isConnected() override;
    bool isValidConnection() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError applyPlainCorrection() override;
    OxError applyEmissionCorrection(MDObserverKey observer, const char* name,
                                    unsigned short number) override;
    OxError applyPaperWhiteCorrection(MDObserverKey observer) override;
    void releaseCorrection() override;
    OxError setSensorCalType(MDSensorCalType type) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;

    // Selects calibration set 0 to 5 (1 and 3 have no calibration); true when the SDK took it.
    bool SwitchCalibrationSet(int index);
    // The set of the instrument's current calibration; 0x80000000 when it has none.
    OxError GetCurrentCalibrationSet(int* index);

private:
    void* handle = nullptr;
};
