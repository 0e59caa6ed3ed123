// The CR-100 colorimeter in the measurement library's registry.
#pragma once

#include "MDCRImplement.h"

class MDCR100 : public MDCRImplement {
public:
    static MDCR100& Inst();
    MDCR100() : MDCRImplement(111, "CR100") {}
    ~MDCR100() override { doClose(); }
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override {
        return fixedObserverMode(mode, observer);
    }
};
