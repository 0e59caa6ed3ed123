// Self-calibration V5 objects in the facade: the support gate before any object is made, the
// sizes the capability profile gives (LUT length, colour-patch bit depth, LUT maximum level)
// and the gamma offset of the models that count their gamma one lower. Objects handed out
// belong to the caller; an object given to a write stays the caller's and is not changed (the
// model correction works on a copy).
#include <memory>

#include "calibration/SelfCalV5Objects.h"
#include "calibration/codec/ModelGammaCorrection.h"
#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;

namespace {

constexpr int32_t kHighestMovedIndex = 239;

bool movesGamma(int32_t index) {
    return index != 0 && index <= kHighestMovedIndex;
}

// The target of a model that counts its gamma one lower, raised after a read (by = +1) or
// lowered before a write (by = -1): always an index gamma afterwards.
void shiftTargetGamma(qora_oxc::SelfCalTargetV5Values& t, int by) {
    if (!movesGamma(t.gammaIndex))
        return;
    t.gammaType = 0;
    t.gammaIndex += by;
    const int lowest = by > 0 ? 2 : 1;
    t.gammaValue = t.gammaIndex >= lowest && t.gammaIndex <= 17 ? 1.3 + 0.1 * t.gammaIndex : 0.0;
}

void shiftResultGamma(qora_oxc::SelfCalResultV5Values& r, int by) {
    if (movesGamma(r.targetGammaIndex))
        r.targetGammaIndex += by;
}

// The create and read members: no object pointer, or a monitor without the record, sends
// nothing; otherwise the object comes from the first interface that is done.
template <typename Object, typename Op>
OxError handOutObject(Object** out, signed char supported, const oxc::dispatch::Interfaces& objects, Op op) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    *out = nullptr;
    if (!supported)
        return oxc::kNotSupported;
    return firstDone(objects, [&](QORAMonitorInterface& o) { return op(o); });
}

// The write members: the first interface that is done; a monitor without interfaces has
// nothing to refuse.
template <typename Op>
OxError writeObject(const oxc::dispatch::Interfaces& objects, Op op) {
    return objects.empty() ? 0 : firstDone(objects, op);
}

}  // namespace

unsigned int QORAMonitor::v5PatchDepth() const {
    return profile_ ? static_cast<unsigned int>(profile_->GetColorPatchBitDepth()) : 0;
}

unsigned int QORAMonitor::v5MaxLevel() const {
    unsigned long level = 0;
    if (profile_ == nullptr || !done(profile_->GetTagLUTMaxLevel(&level)))
        return 0;
    return static_cast<unsigned int>(level);
}

// ---- target --------------------------------------------------------------------------------

OxError QORAMonitor::OxCreateSelfCalTargetV5(OxCtrlSelfCalTargetV5** out) {
    unsigned int length = 0;
    OxGetSelfCalLUTSize(&length);
    return handOutObject(out, OxSupportedSelfCalTargetV5(), interfaces_,
                         [&](QORAMonitorInterface& o) { return o.CreateSelfCalTargetV5(out, length, false); });
}

OxError QORAMonitor::OxGetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, bool category0Only) {
    unsigned int length = 0;
    OxGetSelfCalLUTSize(&length);
    const unsigned int maxLevel = v5MaxLevel();
    const OxError rc = handOutObject(out, OxSupportedSelfCalTargetV5(), interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetCurrentSelfCalTargetV5(out, length, v5PatchDepth(), maxLevel, category0Only);
    });
    if (done(rc) && out != nullptr && *out != nullptr && qora_oxc::CorrectsSelfTargetGamma(product_))
        shiftTargetGamma((*out)->v, +1);
    return rc;
}

OxError QORAMonitor::OxSetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5* target) {
    if (target == nullptr)
        return oxc::kBadArgument;
    const unsigned int maxLevel = v5MaxLevel();
    OxCtrlSelfCalTargetV5 copy;
    copy.v = target->v;
    if (qora_oxc::CorrectsSelfTargetGamma(product_))
        shiftTargetGamma(copy.v, -1);
    return writeObject(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetCurrentSelfCalTargetV5(&copy, v5PatchDepth(), maxLevel);
    });
}

// ---- result --------------------------------------------------------------------------------

OxError QORAMonitor::OxCreateSelfCalResultV5(OxCtrlSelfCalResultV5** out) {
    return handOutObject(out, OxSupportedSelfCalResultV5(), interfaces_,
                         [&](QORAMonitorInterface& o) { return o.CreateSelfCalResultV5(out); });
}

OxError QORAMonitor::OxGetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5** out) {
    const OxError rc = handOutObject(out, OxSupportedSelfCalResultV5(), interfaces_,
                                     [&](QORAMonitorInterface& o) { return o.GetCurrentSelfCalResultV5(out); });
    if (done(rc) && out != nullptr && *out != nullptr && qora_oxc::CorrectsSelfResultGamma(product_))
        shiftResultGamma((*out)->v, +1);
    return rc;
}

OxError QORAMonitor::OxSetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5* result) {
    if (result == nullptr)
        return oxc::kBadArgument;
    OxCtrlSelfCalResultV5 copy;
    copy.v = result->v;
    if (qora_oxc::CorrectsSelfResultGamma(product_))
        shiftResultGamma(copy.v, -1);
    return writeObject(interfaces_, [&](QORAMonitorInterface& o) { return o.SetCurrentSelfCalResultV5(&copy); });
}

// ---- result setting ------------------------------------------------------------------------

OxError QORAMonitor::OxCreateSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out) {
    unsigned int length = 0;
    OxGetSelfCalLUTSize(&length);
    return handOutObject(out, OxSupportedSelfCalResultSettingV5(), interfaces_,
                         [&](QORAMonitorInterface& o) { return o.CreateSelfCalResultSettingV5(out, length); });
}

OxError QORAMonitor::OxGetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out) {
    const unsigned int maxLevel = v5MaxLevel();
    return handOutObject(out, OxSupportedSelfCalResultSettingV5(), interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetCurrentSelfCalResultSettingV5(out, v5PatchDepth(), maxLevel);
    });
}

OxError QORAMonitor::OxSetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5* setting) {
    if (setting == nullptr)
        return oxc::kBadArgument;
    const unsigned int maxLevel = v5MaxLevel();
    return writeObject(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetCurrentSelfCalResultSettingV5(setting, v5PatchDepth(), maxLevel);
    });
}
