// Operating controls of the facade: usage time and virtual keys.
#include <algorithm>

#include "core/QORAMonitor.h"

using oxc::done;

// Each object is asked for the newer form first, then the older one, before the next object.
OxError QORAMonitor::OxGetUsageTime(OXC_USAGETIME* usage) {
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        rc = object->GetUsageTimeV2(usage);
        if (done(rc)) {
            return rc;
        }
        // The older form gives hours and minutes through two separate pointers, so they land in
        // locals first and reach the caller's structure after a success.
        unsigned short hours = 0;
        unsigned char minutes = 0;
        rc = object->GetUsageTime(&hours, &minutes);
        if (done(rc)) {
            if (usage != nullptr) {
                usage->hours = hours;
                usage->minutes = minutes;
            }
            return rc;
        }
    }
    // With no objects this is kFailed; otherwise it is the last object's code for the older form,
    // which has overwritten its code for the newer one.
    return rc;
}

OxError QORAMonitor::OxEnumVirtualKey(unsigned long index, _OXPROFILE_VIRTUALKEY* key) {
    std::vector<_OXPROFILE_VIRTUALKEY> keys;
    if (!profile_ || profile_->GetTagVirtualuKey(&keys) != 0) {
        return oxc::kFailed;
    }
    // With three keys, indexes 0 to 2 succeed and 3 ends the list. The check comes before the null
    // test, so a null key still tells whether a position exists.
    if (index >= keys.size()) {
        return oxc::kEndOfList;
    }
    if (key != nullptr) {
        *key = keys[index];
    }
    return 0;
}

OxError QORAMonitor::OxSetVirtualKey(const _OXPROFILE_VIRTUALKEY& key) {
    std::vector<_OXPROFILE_VIRTUALKEY> keys;
    if (!profile_ || profile_->GetTagVirtualuKey(&keys) != 0) {
        return oxc::kFailed;
    }
    // A key the profile does not list is refused here, before anything is sent.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
        return oxc::kNotSupported;
    }
    if (interfaces_.empty()) {
        return oxc::kFailed;
    }
    return interfaces_.front()->SetVirtualKey(static_cast<unsigned long>(key));
}
