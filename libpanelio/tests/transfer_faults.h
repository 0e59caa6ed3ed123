// Faults of the simulated bus narrowed to control transfers, as the transport's tests arm them.
#ifndef PANELIO_TESTS_TRANSFER_FAULTS_H
#define PANELIO_TESTS_TRANSFER_FAULTS_H

#include "usbsim/usbsim.h"

namespace transfer_faults {

// Request numbers of the control transfers.
constexpr int kGetReport = 1, kGetDescriptor = 6, kSetReport = 9;

// A control transfer fault narrowed to a request and, for reports, to the report's usage.
inline usbsim::Fault transferFault(usbsim::FaultKind kind, int request, int value, int page = -1,
                                   int usage = -1, int times = 1) {
    usbsim::Fault f;
    f.kind = kind;
    f.request = request;
    f.page = page;
    f.usage = usage;
    f.value = value;
    f.times = times;
    return f;
}

// Matching transfers that go through untouched: queued before a fault on the same transfers,
// it lets the first ones pass so that the fault hits a later one.
inline usbsim::Fault passing(int request, int page = -1, int usage = -1, int times = 1) {
    return transferFault(usbsim::FaultKind::ShortCount, request, 0xFFFF, page, usage, times);
}

}  // namespace transfer_faults

#endif  // PANELIO_TESTS_TRANSFER_FAULTS_H
