// The CR-250 colorimeter in the measurement library's registry.
#pragma once

#include "MDCRImplement.h"

class MDCR250 : public MDCRImplement {
public:
    static MDCR250& Inst();
    MDCR250() : MDCRImplement(112, "CR250") {}
    ~MDCR250() override { doClose(); }
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override {
        return choosableObserverMode(mode, observer);
    }
};
