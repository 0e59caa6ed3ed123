/*
 * Holds the shared CR-100 object, built when Inst is first called.
 */
#include "MDCR100.h"

MDCR100& MDCR100::Inst() {
    static MDCR100 instance;
    return instance;
}
