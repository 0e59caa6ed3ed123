// A monitor's input ports as monitor port words (kind << 8 | number), in the monitor's input
// order, and the named layouts of older models.
#ifndef OXC_CORE_QORAINPUTPORT_H
#define OXC_CORE_QORAINPUTPORT_H

#include <vector>

class QORAInputPort : public std::vector<int> {
public:
    QORAInputPort() = default;
    // Ports first, the rest 0xffff: keeps p1..p6 up to the first 0xffff, then p7..p9 likewise.
    QORAInputPort(int p1, int p2, int p3 = 0xffff, int p4 = 0xffff, int p5 = 0xffff,
                  int p6 = 0xffff, int p7 = 0xffff, int p8 = 0xffff, int p9 = 0xffff);

    static const QORAInputPort SIG2;
    static const QORAInputPort DVI2;
    static const QORAInputPort DSUB1_DVI1;
    static const QORAInputPort DVI1_DP1;
    static const QORAInputPort DVI2_DP1;
    static const QORAInputPort DVI1_DP2;
    static const QORAInputPort DSUB1_DVI1_DP1;
    static const QORAInputPort DSUB1_DVI1_HDMI1;
};

#endif
