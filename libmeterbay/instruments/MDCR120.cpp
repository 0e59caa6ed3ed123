/*
 * Holds the shared CR-120 object, built when Inst is first called.
 */
#include "MDCR120.h"

MDCR120& MDCR120::Inst() {
    static MDCR120 instance;
    return instance;
}
