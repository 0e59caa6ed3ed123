// The CR-300 colorimeter in the measurement library's registry.
#pragma once

#include "MDCRImplement.h"

class MDCR300 : public MDCRImplement {
public:
    static MDCR300& Inst();
    MDCR300() : MDCRImplement(113, "CR-300") {}
    ~MDCR300() override { doClose(); }
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override {
        return choosableObserverMode(mode, observer);
    }
};
