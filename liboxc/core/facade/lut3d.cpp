// 3D LUT, media emulation, save and reset members of the facade: sizes and capabilities are
// checked against the capability profile before any device traffic.
#include "core/QORAMonitor.h"
#include "core/Utility.h"

using oxc::negative;

namespace {

// Gates the transfer of large tables and the use of numbered slots, then forwards what passes to
// the interface objects. Two figures drive the checks, the grid count and the number of emulation
// slots, and both are 0 without a profile. The 3D LUT reads and the write share one gate and one
// query for the fast transfer; the emulation tables check pointer and grid themselves. The
// selection getter and setter translate between the device's raw numbers and the facade's codes
// and must be changed together.
constexpr _OxID kJRVPriority = 0xff010069;
// Models whose 3D LUT is not the user's to change.
constexpr const char* kNoUser3DLUT[] = {"ZA128", "ZA132", "ZA121", "ZA120"};
// Reported as it stands when selection is supported; the number is not read from the monitor.
constexpr unsigned int kSelections = 5;

}  // namespace

// Callers keep the result in a local before dispatching, so each object tried is handed the same
// string.
std::string QORAMonitor::trimmedProduct() const {
    return GetProductNameTrimmedExtension(product_);
}

// Without a profile this is 0, and the grid checks then refuse any other size.
unsigned short QORAMonitor::lut3DGridCount() const {
    return profile_ ? profile_->getLut3DGridCount() : 0;
}

unsigned int QORAMonitor::mediaEmuSlots() const {
    const uint32_t m = profile_ ? profile_->getMediaEmu() : 0;
    // A profile value of 1 means five slots, not one; other values are the count itself: 0 gives
    // 0, 1 gives 5, 8 gives 8.
    return m == 0 ? 0 : m == 1 ? 5 : m;
}

// The objects get a bare pointer to the mode profile, which may be null; ownership stays with
// modeProfile_.
OxError QORAMonitor::OxSave(OxCtrlSaveParameter parameter) {
    const std::string product = trimmedProduct();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Save(parameter, modeProfile_.get(), product);
    });
}

OxError QORAMonitor::OxReset(OxCtrlResetParameter parameter) {
    const std::string product = trimmedProduct();
    const unsigned short grid = lut3DGridCount();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Reset(parameter, grid, modeProfile_.get(), product);
    });
}

OxError QORAMonitor::OxSaveAtIndex(OxCtrlSaveParameter parameter, unsigned int slot) {
    // Only parameters 3 and 4 address emulation slots, so only they are bounded. With five slots,
    // 0 to 4 pass and 5 is refused; with no slots, each one is refused.
    if ((parameter == 3 || parameter == 4) && slot >= mediaEmuSlots()) return oxc::kBadArgument;
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SaveAtIndex(parameter, slot);
    });
}

OxError QORAMonitor::OxResetAtIndex(OxCtrlResetParameter parameter, unsigned int slot) {
    // The same bound as in OxSaveAtIndex, but the slot parameters are 4 and 5 here, one higher
    // than for saving.
    if ((parameter == 4 || parameter == 5) && slot >= mediaEmuSlots()) return oxc::kBadArgument;
    const unsigned short grid = lut3DGridCount();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.ResetAtIndex(parameter, grid, slot);
    });
}

signed char QORAMonitor::OxSupported3DLUT() {
    const std::string model = trimmedProduct();
    // The table comes before the device's answer: a listed model is refused even if its firmware
    // reports a 3D LUT.
    for (const char* name : kNoUser3DLUT) {
        if (model == name) return 0;
    }
    return oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) {
        return o.Supported3DLUT();
    });
}

// Raw selections 0 and 1 are the uniformity-priority tables (0xFF00), 2 to 4 the input-signal
// tables (0xFE00), from 5 on the user's tables 0, 1, ...
OxError QORAMonitor::OxGet3DLUTSelection(unsigned short* selection) {
    unsigned short raw = 0;
    const OxError rc = oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Get3DLUTSelectionDirect(&raw);
    });
    // Raw 1 gives 0xFF00, raw 3 gives 0xFE00, raw 7 gives user table 2. This is written even after
    // a failed read, so the caller must look at the return code before using it.
    if (selection) *selection = raw <= 1 ? 0xFF00 : raw <= 4 ? 0xFE00 : static_cast<unsigned short>(raw - 5);
    return rc;
}

OxError QORAMonitor::OxSet3DLUTSelection(unsigned short selection) {
    // The reverse of the getter for user tables: 2 becomes raw 7. For the two special codes the
    // sum is replaced below.
    unsigned short value = static_cast<unsigned short>(selection + 5);
    if (selection == 0xFF00) {
        long raw = 0;
        // The result is not checked: raw starts at 0, so a read that fails without writing it
        // picks table 0.
        oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetValue(kJRVPriority, &raw);
        });
        value = raw == 1 ? 1 : 0;  // priority 2
    } else if (selection == 0xFE00) {
        // The signal's place in the port list, not the raw port word: on a monitor with the port
        // item the two differ (DP1 read as 0x300 is signal 1).
        OxCtrlSignal signal = 0;
        OxGetPortSelect(&signal);
        // Signals 0, 1 and 2 map to raw tables 2, 3 and 4. There is no table for a higher signal,
        // which falls back to raw 0.
        value = signal <= 2 ? static_cast<unsigned short>(signal + 2) : 0;
    }
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Set3DLUTSelectionDirect(value);
    });
}

// A monitor without selection gives a count of 0 with kOk, not an error.
OxError QORAMonitor::OxGet3DLUTSelectionCount(unsigned short* count) {
    const signed char has = oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) {
        return o.Supported3DLUTSelection();
    });
    if (count) *count = has ? kSelections : 0;
    return oxc::kOk;
}

OxError QORAMonitor::OxGet3DLUTGridCount(unsigned short* count) {
    // Goes through the public support query, so a model in the exclusion table gets 0 here even
    // when its profile has a grid.
    if (!OxSupported3DLUT()) {
        if (count) *count = 0;
        return oxc::kNotSupported;
    }
    if (count) *count = lut3DGridCount();
    return oxc::kOk;
}

// Copies the smaller of the list and the buffer: 17 levels with count 9 fill nine places, and a
// shorter list leaves the rest of the buffer untouched. A null buffer gives kOk if the profile has
// levels, which lets a caller test for them.
OxError QORAMonitor::OxGet3DLUTGridLevels(unsigned short* levels, unsigned short count) {
    const std::vector<uint16_t> list = profile_ ? profile_->getLut3DGridLevels() : std::vector<uint16_t>();
    if (list.empty()) return oxc::kBadArgument;
    if (levels == nullptr) return oxc::kOk;
    for (size_t i = 0; i < list.size() && i < count; ++i) levels[i] = list[i];
    return oxc::kOk;
}

// A grid that does not match the monitor's is refused before anything is sent: the sub-grid
// pages of another grid would land on the wrong nodes.
OxError QORAMonitor::lut3DChecks(const void* lut, unsigned short grid, bool factory) {
    if (lut == nullptr) return oxc::kBadArgument;
    if (grid != lut3DGridCount()) return oxc::kWrongSize;
    // Factory reads ask the objects directly and so skip the exclusion table; the user's calls go
    // through OxSupported3DLUT and obey it. This query comes last because it is the one check that
    // may reach the device.
    const signed char has = factory ? oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) {
        return o.Supported3DLUT();
    }) : OxSupported3DLUT();
    return has ? oxc::kOk : oxc::kNotSupported;
}

// Asked anew for each transfer and passed on as the transfer mode; it does not decide whether a
// transfer is allowed.
signed char QORAMonitor::lut3DFast() {
    return oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) {
        return o.Supported3DLUTFast();
    });
}

// The closing 0 in the call selects the user's table; the factory variant below differs in passing
// 1 and in its looser support check.
OxError QORAMonitor::OxGet3DLUT(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short grid) {
    const OxError check = lut3DChecks(lut, grid, false);
    if (check != oxc::kOk) return check;
    const signed char fast = lut3DFast();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Get3DLUT(lut, grid, fast, static_cast<signed char>(0));
    });
}

OxError QORAMonitor::OxGet3DLUTFactory(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short grid) {
    const OxError check = lut3DChecks(lut, grid, true);
    if (check != oxc::kOk) return check;
    const signed char fast = lut3DFast();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Get3DLUT(lut, grid, fast, static_cast<signed char>(1));
    });
}

// Writing takes the same gate as the user's read, so a table read with OxGet3DLUT can be written
// back with the same grid. There is no factory counterpart.
OxError QORAMonitor::OxSet3DLUT(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short grid) {
    const OxError check = lut3DChecks(lut, grid, false);
    if (check != oxc::kOk) return check;
    const signed char fast = lut3DFast();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Set3DLUT(lut, grid, fast);
    });
}

signed char QORAMonitor::OxSupportedMediaEmu() {
    return mediaEmuSlots() != 0;
}

// Zero slots is a valid answer with kOk, whereas the grid count of the emulation table gives
// kNotSupported in that case.
OxError QORAMonitor::OxGetMediaEmuCount(unsigned int* count) {
    if (count) *count = mediaEmuSlots();
    return oxc::kOk;
}

// The emulation table has the grid of the monitor's 3D LUT: any other count would move a table
// of another size (and a huge one would not fit in memory at all).
OxError QORAMonitor::OxGetMediaEmu3DLUTDirect(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short grid) {
    if (lut == nullptr) return oxc::kBadArgument;
    if (grid != lut3DGridCount()) return oxc::kWrongSize;
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetMediaEmu3DLUTDirect(lut, grid); });
}

// Follows the getter's checks. Slot count and 3D LUT support are not consulted, so an object's own
// refusal is what the caller sees on a monitor without emulation.
OxError QORAMonitor::OxSetMediaEmu3DLUTDirect(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short grid) {
    if (lut == nullptr) return oxc::kBadArgument;
    if (grid != lut3DGridCount()) return oxc::kWrongSize;
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetMediaEmu3DLUTDirect(lut, grid); });
}

OxError QORAMonitor::OxGetMediaEmu3DLUTGridCount(unsigned short* count) {
    if (mediaEmuSlots() == 0) {
        if (count) *count = 0;
        return oxc::kNotSupported;
    }
    if (count) *count = lut3DGridCount();
    return oxc::kOk;
}

OxError QORAMonitor::OxSetMediaEmuSelection(unsigned int selection1D, unsigned int selection3D) {
    const unsigned int n = mediaEmuSlots();
    // Refuses only the gap between the last slot and 127. With five slots, 4 passes, 5 to 127 are
    // refused, and 128 and above go through as they are.
    auto refused = [n](unsigned int s) { return s >= n && s <= 127; };
    if (refused(selection1D)) return oxc::kBadArgument;
    // Both selections are checked before the single call, so a bad 3D value cannot leave the 1D
    // selection already changed.
    if (selection3D != 0xFFFFFFFFu && refused(selection3D)) return oxc::kBadArgument;
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetMediaEmuSelectionDirect(selection1D, selection3D);
    });
}

// Sets both switches in one device call; the two methods below change one and hand over nothing
// about the other.
OxError QORAMonitor::OxSetMediaEmuEnable(signed char on1D, signed char on3D) {
    const std::string product = trimmedProduct();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetMediaEmuEnable(on1D, on3D, modeProfile_.get(), product);
    });
}

OxError QORAMonitor::OxSetMediaEmuEnable1DLUT(signed char on) {
    const std::string product = trimmedProduct();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetMediaEmuEnable1DLUT(on, modeProfile_.get(), product);
    });
}

OxError QORAMonitor::OxSetMediaEmuEnable3DLUT(signed char on) {
    const std::string product = trimmedProduct();
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetMediaEmuEnable3DLUT(on, modeProfile_.get(), product);
    });
}

// The REC.709 gamut warning for REC.2020 signals: both media-emulation extension bits 0 and 1.
signed char QORAMonitor::OxSupportedREC709GamutWarningForREC2020() {
    if (!profile_) return 0;
    // Preset to 0, so a bit the profile cannot supply counts as absent.
    signed char first = 0, second = 0;
    profile_->GetMediaEmuExtension(&first, 0);
    profile_->GetMediaEmuExtension(&second, 1);
    return first && second;
}
