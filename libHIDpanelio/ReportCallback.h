// The context of input reports: the caller's two callbacks and user data, and the bridges
// through which the transport hands its reports to them by item code.
#pragma once

#include "libHIDpanelio.h"

namespace hidpanelio {

class OxHIDReportCallback {
public:
    OxHIDReportCallback(OxHIDReportOnCallback onReport, OxHIDReportOffCallback onEnd,
                        void* userData)
        : onReport_(onReport), onEnd_(onEnd), userData_(userData) {}

    // The transport's input report of (usagePage, usage): passed on by item code with its
    // length in bytes; a pair no item code has is dropped.
    static void ReportOn(OxHandle handle, uint16_t usagePage, uint16_t usage, uint16_t reportSize,
                         uint16_t reportCount, const uint8_t* data, void* context);
    // The end of reports: tells the caller and frees the context.
    static void ReportOff(OxHandle handle, void* context);

private:
    OxHIDReportOnCallback onReport_;
    OxHIDReportOffCallback onEnd_;
    void* userData_;
};

}  // namespace hidpanelio
