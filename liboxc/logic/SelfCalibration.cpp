// Self-calibration targets and results in the formats V1 to V4 and the result setting: which
// item carries a record on this monitor and which block form it travels in. The byte layouts
// are the codecs' (calibration/codec).
#include <algorithm>
#include <vector>

#include "calibration/codec/SelfResultCodec.h"
#include "calibration/codec/SelfTargetCodec.h"
#include "logic/BlockTransfer.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

namespace {

constexpr _OxID kTargetV1 = 0xFF030020;
// Carries both the V2 and the V3 target record; the codec chosen by the caller decides how the
// bytes are read.
constexpr _OxID kTargetV2 = 0xFF030026;
constexpr _OxID kResultV1 = 0xFF030050;
constexpr _OxID kResultSetting = 0xFF030057;
// Shared in the same way by the V2 and V3 results, and by V4 results on monitors without a large
// enough block of their own.
constexpr _OxID kResultV2 = 0xFF030058;
constexpr _OxID kResultV4 = 0xFF03005E;
constexpr _OxID kResultV5 = 0xFF030071;
constexpr _OxID kModeItem = 0xFF0000F3;

// The older 64-byte items are written with the monitor's item size, at most 64 bytes.
OxError writeSized(QORAMonitorInterface& o, _OxID item, CodecBytes block) {
    unsigned long size = 0;
    const OxError rc = o.GetFixedSize(item, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    // Taken before the block is moved from in the next line. A reported size of 32 sends the first
    // 32 bytes; a size of 128 still sends only what the block holds.
    const size_t length = std::min<size_t>(size, block.size());
    return oxc::block::write(o, item, std::move(block), length);
}

}  // namespace

signed char QORAMonitorInterface::SupportedSelfCalibrationTargetV2() {
    return Supported(kTargetV2);
}
// V3 has no item of its own: it is the V2 item on a monitor that also has modes. The V3 target
// accessors don't ask this and choose by item alone.
signed char QORAMonitorInterface::SupportedSelfCalibrationTargetV3() {
    return Supported(kTargetV2) && Supported(kModeItem) ? 1 : 0;
}
signed char QORAMonitorInterface::SupportedSelfCalibrationResultV2() {
    return Supported(kResultV2);
}
// The same rule as for targets, but here the V3 result accessors do enforce it and return kFailed
// when it doesn't hold.
signed char QORAMonitorInterface::SupportedSelfCalibrationResultV3() {
    return Supported(kResultV2) && Supported(kModeItem) ? 1 : 0;
}
// Narrower than what the V4 accessors accept: v4Form also takes the V2 item without the mode item,
// and the V1 item, so a 0 here doesn't mean that those calls will fail.
signed char QORAMonitorInterface::SupportedSelfCalibrationResultV4() {
    return Supported(kResultV4) || SupportedSelfCalibrationResultV3() ? 1 : 0;
}
// Either item is enough. The V5 item counts only for this answer; v4Form doesn't choose it as a
// carrier.
signed char QORAMonitorInterface::SupportedSelfCalLStar() {
    return Supported(kResultV4) || Supported(kResultV5) ? 1 : 0;
}

// ---- Targets ---------------------------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget* target) {
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kTargetV1, block, kSelfTargetV1Size);
    if (done(rc) && target != nullptr) {
        DecodeSelfTargetV1(block.data(), block.size(), *target);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget target) {
    // Goes through writeSized because the length of this item is the monitor's to decide, unlike
    // the V2 item, which is written at a fixed size.
    return writeSized(*this, kTargetV1, EncodeSelfTargetV1(target));
}

// Unlike the V1 and V3 getters, this one rejects a null target before any transfer.
OxError QORAMonitorInterface::GetSelfCalibrationTargetV2(OxCtrlSelfCalibrationTargetV2* target) {
    if (target == nullptr) {
        return oxc::kBadArgument;
    }
    if (Supported(kTargetV2)) {
        std::vector<unsigned char> block;
        const OxError rc = oxc::block::read(*this, kTargetV2, block, kSelfTargetV2Size);
        DecodeSelfTargetV2(block.data(), block.size(), *target);
        return rc;
    }
    // Without the V2 item, the V1 record is read into a local and converted, so the caller's
    // record changes only after a good read.
    OxCtrlSelfCalibrationTarget v1{};
    const OxError rc = GetSelfCalibrationTarget(&v1);
    if (done(rc)) {
        *target = SelfTargetV2FromV1(v1);
    }
    return rc;
}

// Uses the same item test as the getter, so a target is written to the item it will be read from.
// The older path converts down to V1 first and leaves the sizing to SetSelfCalibrationTarget.
OxError QORAMonitorInterface::SetSelfCalibrationTargetV2(OxCtrlSelfCalibrationTargetV2 target) {
    if (Supported(kTargetV2)) {
        return oxc::block::write(*this, kTargetV2, EncodeSelfTargetV2(target), kSelfTargetV2Size);
    }
    return SetSelfCalibrationTarget(SelfTargetV1FromV2(target));
}

// Tries the V2 item, then the V1 item, and returns kFailed when the monitor has neither. The V1
// block is decoded straight into the V3 record, without a detour through the V1 or V2 structures.
OxError QORAMonitorInterface::GetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3* target) {
    std::vector<unsigned char> block;
    if (Supported(kTargetV2)) {
        const OxError rc = oxc::block::read(*this, kTargetV2, block, kSelfTargetV2Size);
        if (target != nullptr) {
            DecodeSelfTargetV3(block.data(), block.size(), *target);
        }
        return rc;
    }
    if (Supported(kTargetV1)) {
        const OxError rc = oxc::block::read(*this, kTargetV1, block, kSelfTargetV1Size);
        if (target != nullptr) {
            DecodeSelfTargetV3FromV1Block(block.data(), block.size(), *target);
        }
        return rc;
    }
    return oxc::kFailed;
}

OxError QORAMonitorInterface::SetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3 target) {
    if (Supported(kTargetV2)) {
        return oxc::block::write(*this, kTargetV2, EncodeSelfTargetV3(target), kSelfTargetV2Size);
    }
    if (Supported(kTargetV1)) {
        // The V3 target is packed into the V1 layout here, and only this branch adapts the length
        // to the monitor's item.
        return writeSized(*this, kTargetV1, EncodeSelfTargetV3AsV1Block(target));
    }
    return oxc::kFailed;
}

// ---- Results -----------------------------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfCalibrationResult(OxCtrlSelfCalibrationResult* result) {
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kResultV1, block, kSelfResultV1Size);
    if (done(rc) && result != nullptr) {
        DecodeSelfResultV1(block.data(), block.size(), *result);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationResult(OxCtrlSelfCalibrationResult result) {
    return writeSized(*this, kResultV1, EncodeSelfResultV1(result));
}

// The V2 item is preferred; otherwise the V1 result is read and converted. A failed read of the V2
// item is returned as it is and doesn't lead to the V1 item, since the choice rests on support
// alone.
OxError QORAMonitorInterface::GetSelfCalibrationResultV2(OxCtrlSelfCalibrationResultV2* result) {
    if (Supported(kResultV2)) {
        std::vector<unsigned char> block;
        const OxError rc = oxc::block::read(*this, kResultV2, block, kSelfResultV2Size);
        if (done(rc) && result != nullptr) {
            DecodeSelfResultV2(block.data(), block.size(), *result);
        }
        return rc;
    }
    OxCtrlSelfCalibrationResult v1{};
    const OxError rc = GetSelfCalibrationResult(&v1);
    if (done(rc) && result != nullptr) {
        *result = SelfResultV2FromV1(v1);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationResultV2(OxCtrlSelfCalibrationResultV2 result) {
    if (Supported(kResultV2)) {
        return oxc::block::write(*this, kResultV2, EncodeSelfResultV2(result), kSelfResultV2Size);
    }
    // The V1 setter takes over after the conversion, including the fit to the monitor's item size.
    return SetSelfCalibrationResult(SelfResultV1FromV2(result));
}

// V3 results have no fallback to the V1 item, unlike V3 targets: without both the V2 item and the
// mode item, nothing is read.
OxError QORAMonitorInterface::GetSelfCalibrationResultV3(OxCtrlSelfCalibrationResultV3* result) {
    if (!SupportedSelfCalibrationResultV3()) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kResultV2, block, kSelfResultV2Size);
    if (done(rc) && result != nullptr) {
        DecodeSelfResultV3(block.data(), block.size(), *result);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationResultV3(OxCtrlSelfCalibrationResultV3 result) {
    if (!SupportedSelfCalibrationResultV3()) {
        return oxc::kFailed;
    }
    // Item and size are those of a V2 result; only the encoding differs, so a V3 write replaces
    // the V2 record in the same place.
    return oxc::block::write(*this, kResultV2, EncodeSelfResultV3(result), kSelfResultV2Size);
}

namespace {

// The form a V4 result travels in on this monitor: its own block (with its size), the V3
// block, the V1 block, or none.
enum class V4Form { Own, V3, V1, None };

// Picks the carrier from the richest form to the plainest. The getter and the setter both call it,
// which keeps a written result and its later reading on the same item. size is meant for the Own
// form only; the other forms use their fixed sizes or writeSized.
V4Form v4Form(QORAMonitorInterface& o, unsigned long* size) {
    signed char supported = 0;
    *size = 0;
    o.GetFixedData(kResultV4, nullptr, nullptr, &supported, size);
    // Being supported isn't enough: an own block shorter than the minimum can't hold a V4 record,
    // so the choice moves on to the older items.
    if (supported && *size >= kSelfResultV4MinSize) {
        return V4Form::Own;
    }
    if (o.Supported(kResultV2)) {
        return V4Form::V3;
    }
    if (o.Supported(kResultV1)) {
        return V4Form::V1;
    }
    return V4Form::None;
}

}  // namespace

OxError QORAMonitorInterface::GetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4* result) {
    unsigned long size = 0;
    std::vector<unsigned char> block;
    // Stays in place for the None form, so a monitor without a carrier answers kNotSupported,
    // where the V3 accessors answer kFailed.
    OxError rc = oxc::kNotSupported;
    switch (v4Form(*this, &size)) {
    case V4Form::Own:
        // The length is the one the monitor reported, not a constant, so the decoder is handed the
        // block's actual size.
        rc = oxc::block::read(*this, kResultV4, block, size);
        if (done(rc) && result != nullptr) {
            DecodeSelfResultV4(block.data(), block.size(), *result);
        }
        break;
    case V4Form::V3:
        rc = oxc::block::read(*this, kResultV2, block, kSelfResultV2Size);
        if (done(rc) && result != nullptr) {
            DecodeSelfResultV4FromV3Block(block.data(), block.size(), *result);
        }
        break;
    case V4Form::V1:
        rc = oxc::block::read(*this, kResultV1, block, kSelfResultV1Size);
        if (done(rc) && result != nullptr) {
            DecodeSelfResultV4FromV1Block(block.data(), block.size(), *result);
        }
        break;
    case V4Form::None:
        break;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4 result) {
    unsigned long size = 0;
    switch (v4Form(*this, &size)) {
    case V4Form::Own:
        // The encoder is given the monitor's size too, so the block it builds matches the length
        // that is written.
        return oxc::block::write(*this, kResultV4, EncodeSelfResultV4(result, size), size);
    case V4Form::V3:
        return oxc::block::write(*this, kResultV2, EncodeSelfResultV4AsV3Block(result), kSelfResultV2Size);
    case V4Form::V1:
        // The only V4 form that goes through writeSized, since the V1 item may be shorter than the
        // encoded block.
        return writeSized(*this, kResultV1, EncodeSelfResultV4AsV1Block(result));
    case V4Form::None:
        break;
    }
    return oxc::kNotSupported;
}

// This record has a single form and a single item, so there is no fallback; a null setting still
// performs the read and returns its result.
OxError QORAMonitorInterface::GetSelfCalibrationResultSetting(
    OxCtrlSelfCalibrationResultSetting* setting) {
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kResultSetting, block, kSelfResultSettingSize);
    if (done(rc) && setting != nullptr) {
        DecodeSelfResultSetting(block.data(), block.size(), *setting);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationResultSetting(
    OxCtrlSelfCalibrationResultSetting setting) {
    return oxc::block::write(*this, kResultSetting, EncodeSelfResultSetting(setting),
                      kSelfResultSettingSize);
}
