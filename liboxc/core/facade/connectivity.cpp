// Connections of the facade: the compatibility mode in its three forms, the DisplayPort version,
// port names and the USB-C alternate-mode ports of the capability profile.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/QORAMonitor.h"
#include "core/Utility.h"

using oxc::done;

namespace {

// The models that carry the DisplayPort version in item 11 whatever their profile says.
bool dpVersionModel(const std::string& product) {
    // Drops what follows the last "-" before comparing, so "ZE109-X" counts as ZE109. The lists in
    // the colour mode members compare the whole name.
    const std::string model = GetProductNameTrimmedExtension(product);
    return model == "ZE109" || model == "ZE113" || model == "ZE114" || model == "ZE122";
}

}  // namespace

// Per object: the dedicated setting; else hot-plug control together with USB power saving;
// else the file form.
signed char QORAMonitor::OxSupportedCompatibilityMode() {
    for (QORAMonitorInterface* o : interfaces_) {
        if (o->SupportedCompatibilityMode()) {
            return 1;
        }
        // Hot-plug control settles the question for this object: without USB power saving it moves
        // on to the next object and does not ask about the file form.
        if (o->SupportedDPHPDControl(product_)) {
            if (o->SupportedUSBPowerSave()) {
                return 1;
            }
            continue;
        }
        if (o->SupportedCompatibilityModeWithFile()) {
            return 1;
        }
    }
    return 0;
}

OxError QORAMonitor::OxGetCompatibilityMode(signed char* on) {
    using namespace oxc::dispatch;
    // The dedicated setting wins if an object has it; the two other forms are tried only without
    // it.
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedCompatibilityMode(); })) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetCompatibilityMode(on); });
    }
    if (!OxSupportedCompatibilityMode()) {
        return oxc::kFailed;
    }
    signed char hpd = 0;
    const OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetDPHPDControl(&hpd); });
    // The hot-plug read also chooses the form: if it succeeds the answer is built from two
    // settings, and if it fails the file form gets its turn.
    if (done(rc)) {
        signed char powerSave = 0;
        const OxError saved = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetUSBPowerSave(&powerSave); });
        // Both settings must agree: hot-plug 1 with power saving 0 reads as on, while hot-plug 1
        // with power saving 1 reads as off. A failed second read leaves `on` alone and returns its
        // own error.
        if (done(saved) && on != nullptr) {
            *on = hpd != 0 && powerSave == 0 ? 1 : 0;
        }
        return saved;
    }
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedCompatibilityModeWithFile(); })) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetCompatibilityModeWithFile(on); });
    }
    return rc;
}

// On means hot-plug control on and USB power saving off.
OxError QORAMonitor::OxSetCompatibilityMode(signed char on) {
    using namespace oxc::dispatch;
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedCompatibilityMode(); })) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetCompatibilityMode(on); });
    }
    if (!OxSupportedCompatibilityMode()) {
        return oxc::kFailed;
    }
    // Any nonzero `on` is sent as 1. The two other forms pass the caller's value through
    // unchanged.
    const OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetDPHPDControl(on != 0 ? 1 : 0); });
    if (done(rc)) {
        // Power saving takes the opposite value, which is what OxGetCompatibilityMode expects: on
        // = 1 sends hot-plug 1, then power saving 0. If this second write fails, its error is
        // returned and the hot-plug value already sent stays.
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetUSBPowerSave(on == 0 ? 1 : 0); });
    }
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedCompatibilityModeWithFile(); })) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetCompatibilityModeWithFile(on); });
    }
    return rc;
}

signed char QORAMonitor::OxSupportedDPVersion() {
    // Without a profile the value is -1, which leaves the question to the file form and then to
    // the named models; another value settles it here.
    const int daisyChain = profile_ ? profile_->GetDaisyChainSupport() : -1;
    if (daisyChain != -1) {
        return daisyChain != 0 ? 1 : 0;
    }
    if (oxc::dispatch::firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.FSSupportedDPVersion(); })) {
        return 1;
    }
    return dpVersionModel(product_) ? 1 : 0;
}

// The file form first; else item 11 for the daisy-chain models and the named ones.
OxError QORAMonitor::OxGetDPVersion(OxCtrlDPVersion* version) {
    using namespace oxc::dispatch;
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.FSSupportedDPVersion(); })) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.FSGetDPVersion(version); });
    }
    const int daisyChain = profile_ ? profile_->GetDaisyChainSupport() : -1;
    // A named model passes whatever the daisy-chain value is; other models need a value that is
    // neither -1 nor 0.
    if ((daisyChain == -1 || daisyChain == 0) && !dpVersionModel(product_)) {
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.ZQGetDPVersion(version); });
}

// Meant for two calls: with a null `name` it stores the needed size, and the second call passes a
// buffer of at least that size.
OxError QORAMonitor::OxGetPortName(OxCtrlInputPort port, char* name, unsigned int* size) {
    if (size == nullptr) {
        return oxc::kBadArgument;
    }
    std::string text;
    const OxError rc = profile_ ? profile_->GetTagPortName(port, &text) : oxc::kFailed;
    if (!done(rc)) {
        return rc;
    }
    // Counts the closing zero: a port name of 4 characters needs 5 bytes.
    const unsigned int needed = static_cast<unsigned int>(text.size() + 1);
    if (name == nullptr) {
        *size = needed;
        return rc;
    }
    // A short buffer is refused, not filled in part; `size` keeps the caller's value, so the
    // needed size comes only from the call with a null `name`.
    if (*size < needed) {
        return oxc::kWrongSize;
    }
    std::memcpy(name, text.c_str(), needed);
    return rc;
}

OxError QORAMonitor::OxGetUSBCAltModePortCount(unsigned int* count) {
    // No profile gives a count of 0, and the result is kOk in either case.
    if (count != nullptr) {
        *count = profile_ ? static_cast<unsigned int>(profile_->getUSBCAltModePort().size()) : 0;
    }
    return oxc::kOk;
}

OxError QORAMonitor::OxGetUSBCAltModePort(OxCtrlInputPort* ports, unsigned int count) {
    if (!profile_) {
        return oxc::kFailed;
    }
    const std::vector<OxCtrlInputPort> list = profile_->getUSBCAltModePort();
    if (ports != nullptr) {
        // Copies the smaller of the two counts: room for 4 and a list of 2 writes 2 entries and
        // leaves the rest alone. The number written is not reported, so ask
        // OxGetUSBCAltModePortCount first.
        std::copy_n(list.begin(), std::min<size_t>(count, list.size()), ports);
    }
    return oxc::kOk;
}
