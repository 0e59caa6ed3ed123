// The selected signal as a position in the input-port list, the centred six-colour ranges, and
// the monitor mutex, single resets and saving, which ask the interface objects in turn.
#include "core/QORAMonitor.h"

using oxc::dispatch::firstSuccess;

// The port word starts as 0xFFFF, which no list holds: a failed read leaves signal 0.
OxError QORAMonitor::OxGetPortSelect(OxCtrlSignal* signal) {
    int word = 0xFFFF;
    const OxError rc = firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.GetPortSelect(&word); });
    QORAInputPort ports;
    portList(&ports);
    OxCtrlSignal position = 0;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == word) {
            position = static_cast<OxCtrlSignal>(i);
            break;
        }
    }
    if (signal != nullptr) {
        *signal = position;
    }
    return rc;
}

// A position past the end of the list sends the port word 0, as callers have always seen it.
OxError QORAMonitor::OxSetPortSelect(OxCtrlSignal signal) {
    QORAInputPort ports;
    portList(&ports);
    const int word = signal < ports.size() ? ports[signal] : 0;
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.SetPortSelect(word); });
}

namespace {

// Centred on 0: h = (M - m) / 2 truncated toward zero, giving M - h and m - h.
OxError centredRange(OxError rc, long max, long min, long* maximum, long* minimum) {
    if (oxc::negative(rc)) {
        return rc;
    }
    const long half = (max - min) / 2;
    if (maximum != nullptr) *maximum = max - half;
    if (minimum != nullptr) *minimum = min - half;
    return rc;
}

}  // namespace

OxError QORAMonitor::OxGetRange6ColorsHue2(long* maximum, long* minimum) {
    signed char supported = 0;
    long max = 0, min = 0;
    const OxError rc = OxGetFixedData6ColorsHue(&supported, &max, &min, 0);
    return centredRange(rc, max, min, maximum, minimum);
}

OxError QORAMonitor::OxGetRange6ColorsSaturation2(long* maximum, long* minimum) {
    signed char supported = 0;
    long max = 0, min = 0;
    const OxError rc = OxGetFixedData6ColorsSaturation(&supported, &max, &min, 0);
    return centredRange(rc, max, min, maximum, minimum);
}

OxError QORAMonitor::OxGetMonitorMutex(signed char* taken, signed char wait) {
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.GetMonitorMutex(taken, wait); });
}

OxError QORAMonitor::OxReleaseMonitorMutex(signed char* released, signed char wait) {
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.ReleaseMonitorMutex(released, wait); });
}

OxError QORAMonitor::OxEachReset(char const*, char const*, OxCtrlResetKind kind) {
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.EachReset(kind); });
}

OxError QORAMonitor::OxCurrentSave(char const*, char const*, OxCtrlSaveUsage usage, unsigned short value) {
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.CurrentSave(usage, value); });
}
