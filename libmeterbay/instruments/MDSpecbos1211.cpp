/*
 * Creates the shared instrument on the first call and returns it afterwards.
 */
#include "MDSpecbos1211.h"

MDSpecbos1211& MDSpecbos1211::Inst() {
    static MDSpecbos1211 instance;
    return instance;
}
