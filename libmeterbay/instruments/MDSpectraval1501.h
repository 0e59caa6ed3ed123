// The spectraval 1501 in the measurement library's registry (device 158).
#pragma once

#include "JetiFront.h"
#include "MDSpectraval1501ImpVCP.h"

class MDSpectraval1501 : public md::JetiFront<MDSpectraval1501ImpVCP, 160> {
public:
    static MDSpectraval1501& Inst();
    MDSpectraval1501() : JetiFront(158, "spectraval 1501") {}
};
