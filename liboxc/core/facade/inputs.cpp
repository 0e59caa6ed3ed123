// Inputs and firmware lists in the facade: the models without automatic input selection, and
// the form the on-screen firmware list comes in.
#include <cstdio>
#include <string>

#include "core/QORAMonitor.h"
#include "core/Utility.h"

using oxc::done;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstSuccess;
using oxc::dispatch::firstTrue;

namespace {

// Answers queries about input selection, firmware lists, info frames, resolution and split display
// from the product name or the capability profile where these can settle them, and otherwise hands
// the call to the interface objects through the dispatch helpers. Reading and setting automatic
// input both go through the support query, which starts with the model table here. The two
// firmware-list methods pick the list form with one shared helper, so the count and the entries
// follow the same form. A caller asks for the count first, then passes a buffer of at least that
// size.
bool withoutInputAuto(const std::string& product) {
    static const char* const kModels[] = {"ZU101", "ZG101", "ZF103", "ZL103", "ZT101",
                                          "ZT102", "ZT103", "ZT104", "ZT105", "ZT106",
                                          "ZT107", "ZN102", "ZN103", "ZN104", "ZN105"};
    // The match is exact and on the trimmed name: a longer name that only begins like a table
    // entry does not count.
    const std::string model = GetProductNameTrimmedExtension(product);
    for (const char* m : kModels) {
        if (model == m) return true;
    }
    return false;
}

}  // namespace

// Listed models get 0 with a success code and no device call, because "no" is an answer here and
// not an error. Other models are asked through the objects.
OxError QORAMonitor::OxSupportedInputAuto(signed char* supported) {
    if (withoutInputAuto(product_)) {
        if (supported != nullptr) *supported = 0;
        return 0;
    }
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SupportedInputAuto(supported);
    });
}

OxError QORAMonitor::OxGetInputAuto(signed char* on) {
    // Starts at 0 and the return code is not looked at, so a query that fails without writing the
    // flag reads as unsupported and ends in kNotSupported.
    signed char supported = 0;
    OxSupportedInputAuto(&supported);
    if (!supported) {
        return oxc::kNotSupported;
    }
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.GetInputAuto(on); });
}

OxError QORAMonitor::OxSetInputAuto(signed char on) {
    signed char supported = 0;
    OxSupportedInputAuto(&supported);
    if (!supported) {
        return oxc::kNotSupported;
    }
    return firstSuccess(interfaces_, [&](QORAMonitorInterface& o) { return o.SetInputAuto(on); });
}

namespace {

// Item lists come from the BAndP calls, Files lists from the plain-named list calls, and a Plain
// list is built here from the three numbers of OxGetFirmwareVersion.
enum class FirmwareListForm { Item, Files, Plain };

// The order of the tests is the rule: a monitor that says yes to both gets Item, and Plain is what
// remains when no object says yes.
FirmwareListForm firmwareListForm(const oxc::dispatch::Interfaces& objects) {
    if (firstTrue(objects, [](QORAMonitorInterface& o) { return o.SupportedFirmwareVersionBAndP(); })) {
        return FirmwareListForm::Item;
    }
    if (firstTrue(objects, [](QORAMonitorInterface& o) {
            return o.SupportedFirmwareVersionFileSystem();
        })) {
        return FirmwareListForm::Files;
    }
    return FirmwareListForm::Plain;
}

// Both the length of the built list and the smallest buffer accepted for it.
constexpr unsigned int kPlainEntries = 3;

}  // namespace

OxError QORAMonitor::OxGetOSDDisplayFirmwareVersionsCount(unsigned int* count) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    switch (firmwareListForm(interfaces_)) {
    case FirmwareListForm::Item:
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetOSDDisplayFirmwareVersionsBAndPCount(count);
        });
    case FirmwareListForm::Files:
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetOSDDisplayFirmwareVersionsCount(count);
        });
    // The plain count comes from the support flag alone, 3 or 0. A count of 0 is still a success,
    // while the method below reports kNotSupported for the same monitor.
    case FirmwareListForm::Plain:
        break;
    }
    *count = OxSupportedFirmwareVersion() ? kPlainEntries : 0;
    return 0;
}

// In the plain form, count is the room in the buffer and may exceed 3: with count 5, entries 0 to
// 2 are written and the last two stay as they were.
OxError QORAMonitor::OxGetOSDDisplayFirmwareVersions(OxCtrlOSDDisplayFirmwareVersion* entries,
                                                     unsigned int count) {
    switch (firmwareListForm(interfaces_)) {
    case FirmwareListForm::Item:
        if (count == 0) return oxc::kBadArgument;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetOSDDisplayFirmwareVersionsBAndP(entries, count);
        });
    case FirmwareListForm::Files:
        if (count == 0) return oxc::kBadArgument;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetOSDDisplayFirmwareVersions(entries, count);
        });
    case FirmwareListForm::Plain:
        break;
    }
    // Support is tested before the buffer, so a monitor without a firmware version gives
    // kNotSupported even when the arguments are bad too.
    if (!OxSupportedFirmwareVersion()) {
        return oxc::kNotSupported;
    }
    if (count < kPlainEntries || entries == nullptr) {
        return oxc::kBadArgument;
    }
    OXC_FIRMWARE_VERSION version{};
    const OxError rc = OxGetFirmwareVersion(&version);
    if (!done(rc)) {
        return rc;
    }
    const struct {
        uint32_t number;
        const char* name;
    } plain[kPlainEntries] = {
        {version.main, "System"}, {version.second, "Controller"}, {version.third, "DP"}};
    // Each entry is cleared first, so members not set here hold zero values. snprintf cuts a name
    // to the size of the field and keeps the terminator.
    for (unsigned int k = 0; k < kPlainEntries; ++k) {
        entries[k] = OxCtrlOSDDisplayFirmwareVersion{};
        entries[k].version = plain[k].number;
        std::snprintf(entries[k].name, sizeof entries[k].name, "%s", plain[k].name);
    }
    return rc;
}

// The models before ZS102 number their colorimetry in the older form.
OxError QORAMonitor::OxGetSignalInfoFrame(OxCtrlSignalInfoFrame* frame) {
    static const char* const kOlderForm[] = {"ZA128", "ZA131", "ZA132", "ZA134", "ZB109", "ZB110"};
    const std::string model = GetProductNameTrimmedExtension(product_);
    // Stays true for models outside the table; the objects receive it as the choice of numbering.
    bool secondForm = true;
    for (const char* m : kOlderForm) {
        if (model == m) secondForm = false;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetSignalInfoFrame(frame, secondForm);
    });
}

// The capability profile's native resolution costs no transfer.
OxError QORAMonitor::OxGetNativeResolution(unsigned int* width, unsigned int* height) {
    // Both sides must be non-zero, so that width and height come from one source: a profile with
    // 3840 and 0 is passed over and the device is asked for both.
    if (profile_ && profile_->getNativeResH() != 0 && profile_->getNativeResV() != 0) {
        if (width != nullptr) *width = profile_->getNativeResH();
        if (height != nullptr) *height = profile_->getNativeResV();
        return 0;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetNativeResolution(width, height);
    });
}

// Which layouts a split-display mode offers is the capability profile's answer.
OxError QORAMonitor::OxGetSupportedSplitDisplayLayout(OxCtrlSplitDisplayMode mode,
                                                      unsigned int* layouts) {
    // Modes 0, 1, 3 and 4 go on to the profile.
    if (mode > 4 || mode == 2) {
        return oxc::kBadArgument;
    }
    // A missing profile is folded into the profile's own -1, so both end as kNotSupported. An
    // answer of 0 is still a success.
    const int answer = profile_ ? profile_->GetPbyPLayoutSupport(mode) : -1;
    if (answer == -1) {
        return oxc::kNotSupported;
    }
    if (layouts != nullptr) *layouts = static_cast<unsigned int>(answer);
    return 0;
}

// Without a profile the type is 0, and the call succeeds.
OxError QORAMonitor::OxGetMonitorPbyPType(OxCtrlMonitorPbyPType* type) {
    if (type != nullptr) *type = profile_ ? profile_->GetMonitorPbyPType() : 0;
    return 0;
}
