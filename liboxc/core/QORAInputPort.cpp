/*
 * Builds port lists by appending arguments until a 0xffff, and defines the fixed layouts as shared
 * constants.
 */
#include "core/QORAInputPort.h"

QORAInputPort::QORAInputPort(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                             int p9) {
    for (int p : {p1, p2, p3, p4, p5, p6}) {
        if (p == 0xffff) break;
        push_back(p);
    }
    for (int p : {p7, p8, p9}) {
        if (p == 0xffff) break;
        push_back(p);
    }
}

const QORAInputPort QORAInputPort::SIG2(0, 1);
const QORAInputPort QORAInputPort::DVI2(0x200, 0x201);
const QORAInputPort QORAInputPort::DSUB1_DVI1(0x200, 0x100);
// Element order is significant and need not follow the name: index 0 here is 0x300, index 1 is
// 0x200.
const QORAInputPort QORAInputPort::DVI1_DP1(0x300, 0x200);
const QORAInputPort QORAInputPort::DVI2_DP1(0x200, 0x201, 0x300);
const QORAInputPort QORAInputPort::DVI1_DP2(0x200, 0x300, 0x301);
const QORAInputPort QORAInputPort::DSUB1_DVI1_DP1(0x300, 0x200, 0x100);
const QORAInputPort QORAInputPort::DSUB1_DVI1_HDMI1(0x400, 0x200, 0x100);
