// The K-10 colorimeter's front in the measurement library: while the instrument is open it holds
// an implementation on the instrument's USB serial port.
#pragma once

#include "MDK10ImpVCP.h"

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
