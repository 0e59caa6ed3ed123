// Self-QC and the self-calibration sizes in the facade: the result readers that take the LUT
// maximum level of the capability profile, the LUT length by the colour-patch depth, the number
// of self targets, the target colour-mode mask of monitors with numbered modes, and the per-mode
// execution time of the two models that keep it in their files.
#include <vector>

#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstTrue;

namespace {

// Targets the self-QC of a monitor can choose among.
constexpr unsigned int kManagedTargets = 5;
constexpr unsigned int kModeTargets = 3;
constexpr OxCtrlLumaform kFifthTargetMode = 25;

// The monitor's self-calibration mode block: one flag per mode slot, the last one bit 15 of the
// mask; the calibration modes are the last three modes of the list.
constexpr unsigned int kModeBlock = 16;
constexpr unsigned int kCalibrationModes = 3;
constexpr unsigned int kLastFlagBit = 15;

bool executionTimeModel(const std::string& product) {
    return product == "ZA114" || product == "ZA124";
}

}  // namespace

// ---- Results scaled by the LUT maximum level ----------------------------------------------------

namespace {

// The level the capability profile gives, 0 when it gives none (the feature refuses that).
unsigned long lutMaxLevel(const QORAMonitorProfile* profile) {
    unsigned long level = 0;
    if (profile != nullptr) {
        profile->GetTagLUTMaxLevel(&level);
    }
    return level;
}

// First-done, where a monitor without interface objects passes.
template <typename Op>
OxError firstDoneOrPass(const oxc::dispatch::Interfaces& objects, Op op) {
    if (objects.empty()) {
        return oxc::kOk;
    }
    return firstDone(objects, op);
}

}  // namespace

OxError QORAMonitor::OxGetSelfQCCalResult(OxCtrlSelfQCCalResult* result) {
    const unsigned long level = lutMaxLevel(profile_.get());
    return firstDoneOrPass(
        interfaces_, [&](QORAMonitorInterface& o) { return o.GetSelfQCCalResult(result, level); });
}

OxError QORAMonitor::OxGetSelfQCGSCResult(OxCtrlSelfQCGSCResult* result) {
    const unsigned long level = lutMaxLevel(profile_.get());
    return firstDoneOrPass(
        interfaces_, [&](QORAMonitorInterface& o) { return o.GetSelfQCGSCResult(result, level); });
}

OxError QORAMonitor::OxGetSelfQCLEAData(OxCtrlSelfQCLEAIndex index, OxCtrlSelfQCLEAData* data) {
    const unsigned long level = lutMaxLevel(profile_.get());
    return firstDoneOrPass(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetSelfQCLEAData(index, data, level);
    });
}

// ---- Sizes and counts ---------------------------------------------------------------------------

OxError QORAMonitor::OxGetSelfCalLUTSize(unsigned int* size) {
    const int depth = profile_ ? profile_->GetColorPatchBitDepth() : 0;
    const unsigned int length = depth == 8 ? 256 : depth == 10 ? 1024 : 0;
    if (size != nullptr) {
        *size = length;
    }
    return length != 0 ? oxc::kOk : oxc::kNotSupported;
}

OxError QORAMonitor::OxGetSelfTargetCount(unsigned int* count) {
    if (!OxSupportedSelfQCGSC()) {
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.GetSelfTargetCount(count); });
    }
    unsigned int n = 0;
    if (firstTrue(interfaces_,
                  [](QORAMonitorInterface& o) { return o.SupportedSelfManagedTarget(); })) {
        n = kManagedTargets;
    } else if (firstTrue(interfaces_,
                         [](QORAMonitorInterface& o) { return o.SupportedSelfTargetMode(); })) {
        n = OxHasLumaform(kFifthTargetMode) ? kManagedTargets : kModeTargets;
    }
    if (count != nullptr) {
        *count = n;
    }
    return oxc::kOk;
}

// ---- The target colour-mode mask ----------------------------------------------------------------

namespace {

// Slot of calibration mode k in the mode block; false when the mode list has no such mode.
bool calibrationSlot(const QORAModeProfile* modes, unsigned int k, unsigned int* slot) {
    const unsigned int n = modes ? modes->GetNumModes() : 0;
    const unsigned int c = modes ? modes->GetNumModesOfCalFlavor() : 0;
    if (c > n) {
        return false;
    }
    *slot = n - c + k;
    return *slot < n && *slot < kModeBlock;
}

}  // namespace

OxError QORAMonitor::OxGetSelfCalibrationTargetColorMode(unsigned int* mask) {
    if (!modePath()) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetSelfCalibrationTargetColorMode(mask);
        });
    }
    signed char block[kModeBlock] = {};
    const OxError rc = OxGetEnableSelfCalibrationMode(block, kModeBlock);
    if (!done(rc)) {
        return rc;
    }
    unsigned int value = 0;
    for (unsigned int k = 0; k < kCalibrationModes; ++k) {
        unsigned int slot = 0;
        if (calibrationSlot(modeProfile_.get(), k, &slot) && block[slot] != 0) {
            value |= 1u << k;
        }
    }
    if (block[kModeBlock - 1] != 0) {
        value |= 1u << kLastFlagBit;
    }
    if (mask != nullptr) {
        *mask = value;
    }
    return rc;
}

OxError QORAMonitor::OxSetSelfCalibrationTargetColorMode(unsigned int mask) {
    if (!modePath()) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetSelfCalibrationTargetColorMode(mask);
        });
    }
    signed char block[kModeBlock] = {};
    const OxError rc = OxGetEnableSelfCalibrationMode(block, kModeBlock);
    if (!done(rc)) {
        return rc;
    }
    for (unsigned int k = 0; k < kCalibrationModes; ++k) {
        unsigned int slot = 0;
        if (calibrationSlot(modeProfile_.get(), k, &slot)) {
            block[slot] = static_cast<signed char>((mask >> k) & 1u);
        }
    }
    block[kModeBlock - 1] = static_cast<signed char>((mask >> kLastFlagBit) & 1u);
    return OxSetEnableSelfCalibrationMode(block, kModeBlock);
}

// ---- Calibration execution time per colour mode -------------------------------------------------

OxError QORAMonitor::OxGetCalibrationExecutionTimeForG5(OxCtrlLumaform mode, unsigned long* time) {
    if (!executionTimeModel(product_)) {
        return oxc::kNotSupported;
    }
    return firstDoneOrPass(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetCalibrationExecutionTimeForG5(mode, time);
    });
}

OxError QORAMonitor::OxSetCalibrationExecutionTimeForG5(OxCtrlLumaform mode, unsigned long time) {
    if (!executionTimeModel(product_)) {
        return oxc::kNotSupported;
    }
    return firstDoneOrPass(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetCalibrationExecutionTimeForG5(mode, time);
    });
}
