/*
 * Holds the shared CR-250 object, built when Inst is first called.
 */
#include "MDCR250.h"

MDCR250& MDCR250::Inst() {
    static MDCR250 instance;
    return instance;
}
