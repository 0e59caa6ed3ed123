// The CR-120 colorimeter in the measurement library's registry.
#pragma once

#include "MDCRImplement.h"

class MDCR120 : public MDCRImplement {
public:
    static MDCR120& Inst();
    MDCR120() : MDCRImplement(115, "CR120") {}
    ~MDCR120() override { doClose(); }
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override {
        return fixedObserverMode(mode, observer);
    }
};
