/*
 * Hands out the one shared instance, built on the first call.
 */
#include "MDSpectraval1501.h"

MDSpectraval1501& MDSpectraval1501::Inst() {
    static MDSpectraval1501 instance;
    return instance;
}
