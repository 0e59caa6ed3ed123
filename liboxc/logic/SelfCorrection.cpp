// Self-correction: the target and the last result of the built-in sensor's P, Q, R correction,
// the standard mode's factory target (file INI192) and its gains (PRM193, backed up in BAK193).
// The record of a file is chosen by the JRV priority: record 1 for priority 2.
#include <vector>

#include "calibration/codec/SelfCorrectionCodec.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

namespace {

constexpr _OxID kCorrectionTarget = 0xFF030025;
constexpr _OxID kCorrectionResult = 0xFF030056;

constexpr char kFactoryTarget[] = "INI192";
constexpr char kGainsBackup[] = "BAK193";
constexpr char kGains[] = "PRM193";

// The record of the standard mode in the files: record 1 under JRV priority 2; an unreadable
// priority counts as priority 1.
unsigned int standardRecord(QORAMonitorInterface& o) {
    OxCtrlJRVPriority priority = 1;
    o.GetJRVPriority(&priority);
    return priority == 2 ? 1 : 0;
}

// The record of `name` that holds the standard mode's values, read whole; false with the
// result in `rc` when the file is missing, empty or shorter than its fields.
bool readStandardRecord(QORAMonitorInterface& o, const char* name, std::vector<unsigned char>& out,
                        OxError* rc) {
    unsigned int size = 0;
    unsigned int count = 0;
    *rc = o.FSGetFileSize(name, &size, &count);
    if (!done(*rc) || size == 0 || count == 0) {
        return false;
    }
    if (size < kSelfCorrectionRecordSize) {
        *rc = oxc::kWrongSize;
        return false;
    }
    const unsigned int record = standardRecord(o);
    if (record >= count) {
        *rc = oxc::kFailed;
        return false;
    }
    out.assign(size, 0);
    *rc = o.FSGetFileData(name, record, out.data(), size);
    return done(*rc);
}

}  // namespace

signed char QORAMonitorInterface::SupportedSelfCorrection() {
    return Supported(kCorrectionTarget);
}

OxError QORAMonitorInterface::GetSelfCorrectionTarget(OxCtrlSelfCorrectionTarget* target) {
    if (target == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char block[kSelfCorrectionTargetSize] = {};
    const OxError rc = GetData(kCorrectionTarget, block, sizeof block);
    if (done(rc)) {
        DecodeSelfCorrectionTarget(block, sizeof block, *target);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCorrectionTarget(OxCtrlSelfCorrectionTarget target) {
    CodecBytes block = EncodeSelfCorrectionTarget(target);
    return SetData(kCorrectionTarget, block.data(), static_cast<unsigned long>(block.size()), 0);
}

OxError QORAMonitorInterface::GetSelfCorrectionResult(OxCtrlSelfCorrectionResult* result) {
    if (result == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char block[kSelfCorrectionResultSize] = {};
    const OxError rc = GetData(kCorrectionResult, block, sizeof block);
    if (done(rc)) {
        DecodeSelfCorrectionResult(block, sizeof block, *result);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCorrectionResult(OxCtrlSelfCorrectionResult result) {
    CodecBytes block = EncodeSelfCorrectionResult(result);
    return SetData(kCorrectionResult, block.data(), static_cast<unsigned long>(block.size()), 0);
}

OxError QORAMonitorInterface::GetStandardModeSelfCorrectionTargetFactory(
    OxCtrlSelfCorrectionTarget* target) {
    std::vector<unsigned char> record;
    OxError rc = 0;
    if (readStandardRecord(*this, kFactoryTarget, record, &rc) && target != nullptr) {
        *target = DecodeFactorySelfCorrectionTarget(record.data(), record.size());
    }
    return rc;
}

OxError QORAMonitorInterface::GetStandardModeSelfCorrectionGain(double* red, double* green,
                                                                double* blue) {
    std::vector<unsigned char> record;
    OxError rc = 0;
    if (readStandardRecord(*this, kGainsBackup, record, &rc)) {
        const SelfCorrectionGains gains = DecodeSelfCorrectionGains(record.data(), record.size());
        if (red != nullptr) *red = gains.red;
        if (green != nullptr) *green = gains.green;
        if (blue != nullptr) *blue = gains.blue;
    }
    return rc;
}

OxError QORAMonitorInterface::SetStandardModeSelfCorrectionGain(double red, double green,
                                                                double blue) {
    const CodecBytes block = EncodeSelfCorrectionGains({red, green, blue});
    unsigned int size = 0;
    unsigned int count = 0;
    OxError rc = FSGetFileSize(kGainsBackup, &size, &count);
    if (!done(rc) || size == 0 || count == 0) {
        return rc;
    }
    const unsigned int record = standardRecord(*this);
    const auto length = static_cast<unsigned int>(block.size());
    rc = FSSetFileData(kGains, record, block.data(), length);
    if (!done(rc)) {
        return rc;
    }
    return FSSetFileData(kGainsBackup, record, block.data(), length);
}
