/*
 * Holds the shared CR-300 object, built when Inst is first called.
 */
#include "MDCR300.h"

MDCR300& MDCR300::Inst() {
    static MDCR300 instance;
    return instance;
}
