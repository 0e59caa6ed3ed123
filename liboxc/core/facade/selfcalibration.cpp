// Self-calibration V1 to V4 in the facade: the gamma offset of two models, the choice between
// the V1 and V2 schedules by the capability profile, the schedule types, the self-index count
// and the self index of monitors with numbered modes.
#include <vector>

#include "calibration/codec/ModelGammaCorrection.h"
#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstTrue;

namespace {

// Self-target indexes of the numbered-mode monitors: five targets for each of the colour
// modes 28, 29 and 30, and 0xFFFFFFFF for the standard mode.
constexpr unsigned int kNoTarget = 0xFFFFFFFFu;
constexpr int kTargetsPerMode = 5;
constexpr unsigned int kTargetSlots = 15;

// A record read by `op`, raised for the models that count their gamma one lower; only a read
// that passed filled the record, so only such a read is adjusted.
template <typename Record, typename Op>
OxError readCorrected(const oxc::dispatch::Interfaces& objects, const std::string& product,
                      Record* record, Op op) {
    const OxError rc = firstDone(objects, [&](QORAMonitorInterface& o) { return op(o, record); });
    if (done(rc) && record != nullptr) {
        qora_oxc::AdjustSelfGammaAfterRead(product, *record);
    }
    return rc;
}

template <typename Record, typename Op>
OxError writeCorrected(const oxc::dispatch::Interfaces& objects, const std::string& product,
                       Record record, Op op) {
    qora_oxc::AdjustSelfGammaBeforeWrite(product, record);
    return firstDone(objects, [&](QORAMonitorInterface& o) { return op(o, record); });
}

bool selfIndexModel(const std::string& product) {
    return product == "ZA114" || product == "ZA124";
}

}  // namespace

OxError QORAMonitor::OxGetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget* target) {
    return readCorrected(interfaces_, product_, target, [](QORAMonitorInterface& o, auto* r) {
        return o.GetSelfCalibrationTarget(r);
    });
}

OxError QORAMonitor::OxSetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget target) {
    return writeCorrected(interfaces_, product_, target, [](QORAMonitorInterface& o, auto r) {
        return o.SetSelfCalibrationTarget(r);
    });
}

OxError QORAMonitor::OxGetSelfCalibrationResult(OxCtrlSelfCalibrationResult* result) {
    return readCorrected(interfaces_, product_, result, [](QORAMonitorInterface& o, auto* r) {
        return o.GetSelfCalibrationResult(r);
    });
}

OxError QORAMonitor::OxSetSelfCalibrationResult(OxCtrlSelfCalibrationResult result) {
    return writeCorrected(interfaces_, product_, result, [](QORAMonitorInterface& o, auto r) {
        return o.SetSelfCalibrationResult(r);
    });
}

OxError QORAMonitor::OxGetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3* target) {
    return readCorrected(interfaces_, product_, target, [](QORAMonitorInterface& o, auto* r) {
        return o.GetSelfCalibrationTargetV3(r);
    });
}

OxError QORAMonitor::OxSetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3 target) {
    return writeCorrected(interfaces_, product_, target, [](QORAMonitorInterface& o, auto r) {
        return o.SetSelfCalibrationTargetV3(r);
    });
}

OxError QORAMonitor::OxGetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4* result) {
    return readCorrected(interfaces_, product_, result, [](QORAMonitorInterface& o, auto* r) {
        return o.GetSelfCalibrationResultV4(r);
    });
}

OxError QORAMonitor::OxSetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4 result) {
    return writeCorrected(interfaces_, product_, result, [](QORAMonitorInterface& o, auto r) {
        return o.SetSelfCalibrationResultV4(r);
    });
}

// The V1 schedule belongs to monitors whose profile lists no schedule types; a listed type
// means the V2 form.
signed char QORAMonitor::OxSupportedSelfCalibrationSchedule() {
    if (!firstTrue(interfaces_, [](QORAMonitorInterface& o) {
            return o.SupportedSelfCalibrationSchedule();
        })) {
        return 0;
    }
    std::vector<OxCtrlSelfCalibrationScheduleType> types;
    if (profile_) {
        profile_->GetTagSelfScheduleType(&types);
    }
    return types.empty() ? 1 : 0;
}

OxError QORAMonitor::OxGetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule* schedule) {
    if (!OxSupportedSelfCalibrationSchedule()) {
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetSelfCalibrationSchedule(schedule);
    });
}

OxError QORAMonitor::OxSetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule schedule) {
    if (!OxSupportedSelfCalibrationSchedule()) {
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetSelfCalibrationSchedule(schedule);
    });
}

OxError QORAMonitor::OxEnumSupportedSelfCalibrationScheduleType(
    unsigned long index, OxCtrlSelfCalibrationScheduleType* type) {
    if (!profile_) {
        return oxc::kFailed;
    }
    std::vector<OxCtrlSelfCalibrationScheduleType> types;
    const OxError rc = profile_->GetTagSelfScheduleType(&types);
    if (!done(rc)) {
        return rc;
    }
    if (!types.empty()) {
        if (index >= types.size()) {
            return oxc::kEndOfList;
        }
        if (type != nullptr) {
            *type = types[index];
        }
        return rc;
    }
    if (OxSupportedSelfCalibration()) {
        if (index > 2) {
            return oxc::kEndOfList;
        }
        if (type != nullptr) {
            *type = static_cast<OxCtrlSelfCalibrationScheduleType>(index);
        }
        return 0;
    }
    if (OxSupportedSelfCorrection() && index == 0) {
        if (type != nullptr) {
            *type = 2;
        }
        return 0;
    }
    return oxc::kEndOfList;
}

OxError QORAMonitor::OxGetSelfIndexCount(int* count) {
    int n = 0;
    if (OxSupportedSelfCalibration() || OxSupportedSelfCorrection()) {
        n = selfIndexModel(product_) ? 1 : kTargetsPerMode;
    }
    if (count != nullptr) {
        *count = n;
    }
    return 0;
}

OxError QORAMonitor::OxGetSelfIndex(OxCtrlLumaform* mode, int* index) {
    if (!modePath()) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetSelfIndex(mode, index);
        });
    }
    unsigned int target = 0;
    const OxError rc = OxGetSelfTargetIndex(&target);
    if (!done(rc)) {
        return rc;
    }
    OxCtrlLumaform m = -1;
    int i = 0;
    if (target != kNoTarget) {
        if (target >= kTargetSlots) {
            return oxc::kFailed;
        }
        m = 28 + static_cast<OxCtrlLumaform>(target / kTargetsPerMode);
        i = static_cast<int>(target % kTargetsPerMode);
    }
    if (mode != nullptr) {
        *mode = m;
    }
    if (index != nullptr) {
        *index = i;
    }
    return rc;
}

// Every mode has five targets: an index outside 0 to 4 would address the next mode's target,
// so it is refused for every mode, not only for the standard mode.
OxError QORAMonitor::OxSetSelfIndex(OxCtrlLumaform mode, int index) {
    if (!modePath()) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetSelfIndex(mode, index);
        });
    }
    if (index < 0 || index >= kTargetsPerMode) {
        return oxc::kFailed;
    }
    unsigned int target = 0;
    if (mode >= 28 && mode <= 30) {
        target = static_cast<unsigned int>((mode - 28) * kTargetsPerMode + index);
    } else if (mode == -1) {
        target = kNoTarget;
    } else {
        return oxc::kFailed;
    }
    const OxError rc = OxSetSelfTargetIndex(target);
    if (!done(rc)) {
        return rc;
    }
    unsigned int first = 0;
    if (modeProfile_) {
        modeProfile_->GetModeFromLumaform(28, &first);
    }
    std::vector<unsigned int> pairing(kTargetSlots, kNoTarget);
    for (unsigned int k = 0; k < 3; ++k) {
        pairing[k * kTargetsPerMode] = first + k;
    }
    return OxSetSelfTargetPairing(pairing.data(), kTargetSlots);
}

// Only these models keep the standard mode's factory self-correction target and gains in their
// files; asked without device traffic.
signed char QORAMonitor::OxSupportedStandardModeSelfCorrectionTargetFactory() {
    return product_ == "ZC102" || product_ == "ZC104" ? 1 : 0;
}

signed char QORAMonitor::OxSupportedStandardModeSelfCorrectionGain() {
    return OxSupportedStandardModeSelfCorrectionTargetFactory();
}
