/*
 * Bridges the transport's report callbacks, which name an item by usage pair, to the caller's,
 * which name it by item code. The context pointer carries the object holding the caller's
 * functions, until the end callback frees it.
 */
#include "ReportCallback.h"

#include "UsageGetter.h"

namespace hidpanelio {

void OxHIDReportCallback::ReportOn(OxHandle handle, uint16_t usagePage, uint16_t usage,
                                   uint16_t reportSize, uint16_t reportCount, const uint8_t* data,
                                   void* context) {
    const auto* self = static_cast<const OxHIDReportCallback*>(context);
    if (self == nullptr || self->onReport_ == nullptr) {
        return;
    }
    _OxID item = 0;
    bool known = false;
    try {
        known = UsageGetter::GetInstance().RevertUsageToOxID(usagePage, usage, &item);
    } catch (...) {
        return;  // the transport's thread must not see an exception; the report is dropped
    }
    if (known) {
        // Bits to whole bytes, widened first so the product cannot overflow: 8 bits times 3 gives
        // 3.
        const uint64_t length = static_cast<uint64_t>(reportSize) * reportCount / 8;
        self->onReport_(handle, item, data, length, self->userData_);
    }
}

void OxHIDReportCallback::ReportOff(OxHandle handle, void* context) {
    const auto* self = static_cast<const OxHIDReportCallback*>(context);
    if (self == nullptr) {
        return;
    }
    if (self->onEnd_ != nullptr) {
        self->onEnd_(handle, self->userData_);
    }
    // Last, since onEnd_ and userData_ are read from the object.
    delete self;
}

}  // namespace hidpanelio
