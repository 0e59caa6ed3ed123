// The specbos 1211 in the measurement library's registry (device 155).
#pragma once

#include "JetiFront.h"
#include "MDSpecbos1211ImpVCP.h"

class MDSpecbos1211 : public md::JetiFront<MDSpecbos1211ImpVCP, 157> {
public:
    static MDSpecbos1211& Inst();
    MDSpecbos1211() : JetiFront(155, "specbos 1211") {}
};
