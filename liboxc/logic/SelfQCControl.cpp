// The small self-QC controls: which features a monitor has, the grey-scale-check and LEA states,
// the target the self-QC works on, the LEA measurement timing, recalibration after a failed
// grey-scale check, the LEA measurement records, the self-QC schedules and their next run, and the
// self-target enable mask.
#include <vector>

#include "calibration/codec/ScheduleCodec.h"
#include "calibration/codec/qc_records.h"
#include "logic/BlockTransfer.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

namespace {

// Reads and sets the monitor's small self-QC controls, most of them one value behind one item,
// passed through GetValue or SetValue with little more than a conversion. The LEA records and the
// schedules are blocks instead: the records need a request naming the index before the read that
// counts, while a schedule is read or written in one transfer. Two settings depend on what the
// monitor supports: the target selection uses one of two items, and the next run comes from its
// own item or else from the schedule block.
constexpr _OxID kCalState = 0xFF030001;
constexpr _OxID kGSCState = 0xFF030003;
constexpr _OxID kLEAState = 0xFF030004;
constexpr _OxID kCalSchedule = 0xFF030022;
constexpr _OxID kNextSchedule = 0xFF030029;
constexpr _OxID kTargetEnable = 0xFF03002A;
constexpr _OxID kGSCSchedule = 0xFF030030;
constexpr _OxID kLEAMeasTiming = 0xFF030040;
constexpr _OxID kSelectMode = 0xFF030081;
constexpr _OxID kSelectTarget = 0xFF030085;
constexpr _OxID kRecalibrationOnGSCError = 0xFF030086;
constexpr _OxID kLEARecords = 0xFF030090;

// These two numbers select the schedule item in GetNextScheduleFromSelfQCSchedule; any other
// feature is refused there.
constexpr OxCtrlSelfQCFeature kFeatureCal = 0;
constexpr OxCtrlSelfQCFeature kFeatureGSC = 1;

}  // namespace

// ---- Features and states ------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfQCCal() {
    // Calibration counts as supported only if the LEA state exists as well; the calibration state
    // alone gives 0.
    return Supported(kCalState) && Supported(kLEAState) ? 1 : 0;
}
signed char QORAMonitorInterface::SupportedSelfQCGSC() {
    return Supported(kGSCState);
}
signed char QORAMonitorInterface::SupportedSelfQCLEA() {
    return Supported(kLEAState);
}

OxError QORAMonitorInterface::GetSelfQCGSCState(OxCtrlSelfQCState* state) {
    // The value is handed on as GetValueAs delivers it, without the reduction to 0 or 1 that the
    // LEA state gets below.
    return GetValueAs(kGSCState, state);
}

OxError QORAMonitorInterface::SetSelfQCGSCState(OxCtrlSelfQCState state) {
    return SetValue(kGSCState, static_cast<long>(state), 0);
}

OxError QORAMonitorInterface::GetSelfQCLEAState(OxCtrlSelfQCState* state) {
    long value = 0;
    const OxError rc = GetValue(kLEAState, &value);
    // Whatever is not zero becomes 1, so a stored 3 is reported as 1. A null `state` still
    // performs the read and returns its result.
    if (done(rc) && state != nullptr) {
        *state = value != 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfQCLEAStateToStop() {
    // Stopping is the only change offered for this state: it writes 0, the value GetSelfQCLEAState
    // reports as 0.
    return SetValue(kLEAState, 0, 0);
}

// ---- Target selection ---------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfSelectMode() {
    return Supported(kSelectMode);
}
signed char QORAMonitorInterface::SupportedSelfSelectTarget() {
    return Supported(kSelectTarget);
}

OxError QORAMonitorInterface::GetOxIDForSelfTargetSelect(_OxID* item) {
    if (item == nullptr) {
        return oxc::kBadArgument;
    }
    // The mode item is preferred; the target item is used only when the first is absent. Getter
    // and setter both come through here, so they agree on the item, and `item` is left alone when
    // neither is supported.
    if (SupportedSelfSelectMode()) {
        *item = kSelectMode;
        return oxc::kOk;
    }
    if (SupportedSelfSelectTarget()) {
        *item = kSelectTarget;
        return oxc::kOk;
    }
    return oxc::kNotSupported;
}

OxError QORAMonitorInterface::GetSelfQCTargetSelect(unsigned int* value) {
    _OxID item = 0;
    // The item is looked up on each call and not remembered, so an unsupported monitor returns
    // kNotSupported before any value is read.
    const OxError rc = GetOxIDForSelfTargetSelect(&item);
    if (!done(rc)) {
        return rc;
    }
    return GetValueAs(item, value);
}

OxError QORAMonitorInterface::SetSelfQCTargetSelect(unsigned int value) {
    _OxID item = 0;
    const OxError rc = GetOxIDForSelfTargetSelect(&item);
    if (!done(rc)) {
        return rc;
    }
    return SetValue(item, static_cast<long>(value), 0);
}

// ---- LEA timing and recalibration ---------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfQCLEAMeasTiming() {
    return Supported(kLEAMeasTiming);
}

OxError QORAMonitorInterface::GetSelfQCLEAMeasTiming(OxCtrlSelfQCMeasTiming* timing) {
    return GetValueAs(kLEAMeasTiming, timing);
}

OxError QORAMonitorInterface::SetSelfQCLEAMeasTiming(OxCtrlSelfQCMeasTiming timing) {
    return SetValue(kLEAMeasTiming, static_cast<long>(timing), 0);
}

signed char QORAMonitorInterface::SupportedSelfQCRecalibrationForGSCErrorEnable() {
    return Supported(kRecalibrationOnGSCError);
}

OxError QORAMonitorInterface::GetSelfQCRecalibrationForGSCErrorEnable(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kRecalibrationOnGSCError, &value);
    // Any value other than zero reads as on.
    if (done(rc) && on != nullptr) {
        *on = value != 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfQCRecalibrationForGSCErrorEnable(signed char on) {
    // Exactly 1 switches this on. Any other argument, such as 2 or -1, is written as 0.
    return SetValue(kRecalibrationOnGSCError, on == 1 ? 1 : 0, 0);
}

// ---- LEA measurement records --------------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfQCLEADataRawUcharVector(OxCtrlSelfQCLEAIndex index,
                                                             ByteVector* out) {
    if (out == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    // The size is fetched once and used for both reads below.
    OxError rc = GetFixedSize(kLEARecords, &size, kSelfQCLEAMinimumBlock);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block;
    // This first read isn't the answer. It supplies the current block, from which the request is
    // built with the wanted index.
    rc = oxc::block::read(*this, kLEARecords, block, size);
    if (!done(rc)) {
        return rc;
    }
    const auto at = static_cast<unsigned char>(index);
    // The block is given away to the request here; its old content must not be used until the next
    // read fills it again.
    rc = oxc::block::write(*this, kLEARecords, SelfQCLEARequestBlock(std::move(block), at));
    if (!done(rc)) {
        return rc;
    }
    rc = oxc::block::read(*this, kLEARecords, block, size);
    if (!done(rc)) {
        return rc;
    }
    // Byte 0 of the answer repeats the record's index. A mismatch means the monitor answered with
    // another record, which is refused instead of being passed off as the one asked for; `out` is
    // written only after this test.
    if (block[0] != at) {
        return oxc::kFailed;
    }
    *out = std::move(block);
    return rc;
}

namespace {

// The block of record `index`, decoded by `parse(block)` into a record the caller handed over.
template <typename Record, typename Parse>
OxError readLEARecord(QORAMonitorInterface& o, OxCtrlSelfQCLEAIndex index, Record* out,
                      Parse parse) {
    // Tested here because the raw getter checks just its own local block, and `parse` would
    // otherwise be handed a null record.
    if (out == nullptr) {
        return oxc::kBadArgument;
    }
    ByteVector block;
    const OxError rc = o.GetSelfQCLEADataRawUcharVector(index, &block);
    if (!done(rc)) {
        return rc;
    }
    // Runs only after a read that passed, so a failure leaves the caller's record unchanged. The
    // block dies with this call, so `parse` must not keep references into it.
    parse(block);
    return rc;
}

}  // namespace

OxError QORAMonitorInterface::GetSelfQCLEAData(OxCtrlSelfQCLEAIndex index, OxCtrlSelfQCLEAData* out,
                                               unsigned long divisor) {
    const OxError rc = readLEARecord(*this, index, out, [&](const ByteVector& block) {
        ParseSelfQCLEARecord(block, divisor, out);
    });
    // Turns every code that `done` accepts into kOk; GetSelfQCLEADataRaw returns the code as it
    // is.
    return done(rc) ? oxc::kOk : rc;
}

OxError QORAMonitorInterface::GetSelfQCLEADataRaw(OxCtrlSelfQCLEAIndex index,
                                                  OxCtrlSelfQCLEADataRaw* out) {
    return readLEARecord(*this, index, out,
                         [&](const ByteVector& block) { ParseSelfQCLEARecordRaw(block, out); });
}

// ---- Schedules and the next run -----------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfQCSchedule(_OxID item, OxCtrlSelfQCSchedule* schedule) {
    // The item comes from the caller, and the calibration and grey-scale-check getters below
    // differ in nothing but that item. The schedule is decoded only after a read that passed.
    if (schedule == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, item, block, kScheduleSize);
    if (done(rc)) {
        *schedule = DecodeSelfQCSchedule(block.data(), block.size());
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfQCSchedule(_OxID item, OxCtrlSelfQCSchedule const& schedule) {
    // The encoded block is written as a whole, so fields the caller doesn't want to change have to
    // be filled in beforehand, for instance from GetSelfQCSchedule.
    return oxc::block::write(*this, item, EncodeSelfQCSchedule(schedule));
}

OxError QORAMonitorInterface::GetSelfQCCalSchedule(OxCtrlSelfQCSchedule* schedule) {
    return GetSelfQCSchedule(kCalSchedule, schedule);
}
OxError QORAMonitorInterface::SetSelfQCCalSchedule(OxCtrlSelfQCSchedule const& schedule) {
    return SetSelfQCSchedule(kCalSchedule, schedule);
}
OxError QORAMonitorInterface::GetSelfQCGSCSchedule(OxCtrlSelfQCSchedule* schedule) {
    return GetSelfQCSchedule(kGSCSchedule, schedule);
}
OxError QORAMonitorInterface::SetSelfQCGSCSchedule(OxCtrlSelfQCSchedule const& schedule) {
    return SetSelfQCSchedule(kGSCSchedule, schedule);
}

OxError QORAMonitorInterface::GetNextScheduleFromSelfQCSchedule(OxCtrlSelfQCFeature feature,
                                                                OxCtrlSelfNextSchedule* out) {
    // Item 0 stands for an unknown feature. Feature 0 gives kCalSchedule, feature 1 gives
    // kGSCSchedule, and feature 2 ends in kBadArgument without a transfer.
    const _OxID item = feature == kFeatureCal   ? kCalSchedule
                       : feature == kFeatureGSC ? kGSCSchedule
                                                : 0;
    if (item == 0) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, item, block, kScheduleSize);
    if (!done(rc)) {
        return rc;
    }
    // The next run is taken from the same block that GetSelfQCSchedule decodes, so no further item
    // is needed.
    const OxCtrlSelfNextSchedule next = NextScheduleFromScheduleBlock(block.data(), block.size());
    if (out != nullptr) {
        *out = next;
    }
    return rc;
}

OxError QORAMonitorInterface::GetSelfQCNextSchedule(OxCtrlSelfQCFeature feature,
                                                    OxCtrlSelfNextScheduleType type,
                                                    OxCtrlSelfNextSchedule* out) {
    // The dedicated item takes precedence and receives `type` unchanged.
    if (Supported(kNextSchedule)) {
        return GetNextSchedule(feature, type, out);
    }
    // The schedule block can stand in for type 0 alone. On a monitor without the dedicated item,
    // type 1 gives kNotSupported, whatever the feature.
    if (type != 0) {
        return oxc::kNotSupported;
    }
    return GetNextScheduleFromSelfQCSchedule(feature, out);
}

// ---- Self-target enable mask --------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfTargetEnable() {
    return Supported(kTargetEnable);
}

OxError QORAMonitorInterface::GetSelfTargetEnable(unsigned short* mask) {
    long value = 0;
    const OxError rc = GetValue(kTargetEnable, &value);
    // The mask is the low 16 bits of the value: 0x12345 would come back as 0x2345.
    if (done(rc) && mask != nullptr) {
        *mask = static_cast<unsigned short>(value & 0xFFFF);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfTargetEnable(unsigned short mask) {
    // The mask is unsigned, so 0xFFFF is passed on as 65535 and not as -1.
    return SetValue(kTargetEnable, mask, 0);
}
