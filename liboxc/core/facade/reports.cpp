// Report callbacks of one monitor and its report channel.
#include "core/QORAMonitor.h"

using namespace QORAMonitorReport;
using oxc::dispatch::firstDone;

// The teardown callback is registered through registerReportOff and has no item, unlike the
// reports below, which are filed under an item constant. The unique_ptr hands the wrapper object
// over to callbacks_; context is passed on as a raw pointer.
OxError QORAMonitor::OxRegisterCallbackForTeardownReport(OxCtrlTeardownReportCallback callback,
                                                         void* context) {
    return callbacks_->registerReportOff(std::make_unique<TeardownReportCallback>(callback, context));
}

// Filed under kDirectionItem; the other item reports follow the same pattern, each with its own
// item and wrapper type.
OxError QORAMonitor::OxRegisterCallbackForMonitorDirectionReport(
    OxCtrlMonitorDirectionReportCallback callback, void* context) {
    return callbacks_->registerReportOn(kDirectionItem,
                                        std::make_unique<DirectionReportCallback>(callback, context));
}

OxError QORAMonitor::OxRegisterCallbackForLumaformReport(OxCtrlLumaformReportCallback callback,
                                                         void* context) {
    return callbacks_->registerReportOn(kLumaformItem,
                                        std::make_unique<LumaformReportCallback>(callback, context));
}

OxError QORAMonitor::OxRegisterCallbackForModeReport(OxCtrlModeReportCallback callback,
                                                     void* context) {
    return callbacks_->registerReportOn(kModeItem,
                                        std::make_unique<ModeReportCallback>(callback, context));
}

OxError QORAMonitor::OxRegisterCallbackForVirtualKeyReport(OxCtrlVirtualKeyReportCallback callback,
                                                           void* context) {
    return callbacks_->registerReportOn(kVirtualKeyItem,
                                        std::make_unique<VirtualKeyReportCallback>(callback, context));
}

OxError QORAMonitor::OxRegisterCallbackForVirtualKeyMFReport(
    OxCtrlVirtualKeyMFReportCallback callback, void* context) {
    return callbacks_->registerReportOn(
        kVirtualKeyMFItem, std::make_unique<VirtualKeyMFReportCallback>(callback, context));
}

OxError QORAMonitor::OxRegisterCallbackForUSBSelection(OxCtrlUSBSelectionReportCallback callback,
                                                       void* context) {
    return callbacks_->registerReportOn(
        kUSBSelectionItem, std::make_unique<USBSelectionReportCallback>(callback, context));
}

// Registered with a caller-given mask in place of a fixed item, through a separate registry call.
OxError QORAMonitor::OxRegisterCallbackForGenericReport(unsigned int mask,
                                                        OxCtrlGenericReportCallback callback,
                                                        void* context) {
    return callbacks_->registerReportOnForGenericReport(
        mask, std::make_unique<GenericReportCallbackProcess>(callback, context));
}

// Works on the registry only: the interfaces are not told to stop reporting, which is the task of
// OxStopReport.
OxError QORAMonitor::OxUnregisterCallbackAll() {
    return callbacks_->unregisterAll();
}

// Opens the report channel on the first interface that is done. The raw this pointer goes along
// with the two callback functions, so the monitor must stay alive for as long as they can be
// called with it. Registration is not checked here.
OxError QORAMonitor::OxStartReport() {
    return firstDone(interfaces_, [this](QORAMonitorInterface& o) {
        return o.StartReport(CallbackReportOn, CallbackReportOff, this);
    });
}

// Leaves callbacks_ untouched, so the registered callbacks are still there if OxStartReport is
// called again.
OxError QORAMonitor::OxStopReport() {
    return firstDone(interfaces_, [](QORAMonitorInterface& o) { return o.StopReport(); });
}

// Hands one incoming report to the registry, together with the serial and product name that tell a
// callback which monitor it came from. Both are pointers into this object's strings, so they last
// only as long as those strings stay unchanged.
OxError QORAMonitor::ExecuteRegisterdReportOn(_OxID item, const unsigned char* data,
                                              unsigned long length) {
    return callbacks_->execReportOn(serial_.c_str(), product_.c_str(), item, data, length);
}

// The counterpart for teardown: it carries the monitor's identity but no item or data, matching
// the way OxRegisterCallbackForTeardownReport registers.
OxError QORAMonitor::ExecuteRegisterdReportOff() {
    return callbacks_->execReportOff(serial_.c_str(), product_.c_str());
}
