/*
 * Gives each JETI front its single instance, built on first use.
 */
#include "MDJetiFronts.h"

MDSpecbos1211& MDSpecbos1211::Inst() {
    static MDSpecbos1211 instance;
    return instance;
}

MDSpectraval1501& MDSpectraval1501::Inst() {
    static MDSpectraval1501 instance;
    return instance;
}
