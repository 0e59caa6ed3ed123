// The controls around a self-calibration: its state, which target the next transfer addresses,
// the target enable flags and pairing, the monitor-side mutex, the aging time, ambient light,
// and the schedules, clocks and next run. Block layouts are the codecs'.
#include <algorithm>
#include <vector>

#include "calibration/codec/ScheduleCodec.h"
#include "calibration/codec/SelfControlCodec.h"
#include "logic/BlockTransfer.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

namespace {

// Carries out the monitor calls that steer a self-calibration, mostly as short paths from an item
// ID to one read or write. Plain numbers go through GetValue and SetValue; structured items are
// read as bytes and given to a decoder, or encoded and sent with oxc::block::write. Where monitors
// differ, a method first asks Supported, GetFixedData or GetFixedSize and then picks the item or
// the length. Settings that share a block or a mask are changed by reading what the monitor holds,
// altering the part concerned and writing it back. The methods store nothing in members
// themselves, so the monitor's answer is the current state.
constexpr _OxID kState = 0xFF030001;
constexpr _OxID kAmbientNow = 0xFF030002;
constexpr _OxID kLEAState = 0xFF030004;
constexpr _OxID kTargetColorMode = 0xFF030021;  // also the enable mask of older monitors
constexpr _OxID kSchedule = 0xFF030022;
constexpr _OxID kClock = 0xFF030023;
constexpr _OxID kCorrectionTarget = 0xFF030025;
constexpr _OxID kPairing = 0xFF030027;
constexpr _OxID kNextSchedule = 0xFF030029;
constexpr _OxID kEnableMask = 0xFF03002A;
constexpr _OxID kResultTime = 0xFF030051;
constexpr _OxID kElapsedOld = 0xFF030052;
constexpr _OxID kResultAmbient = 0xFF030053;
constexpr _OxID kElapsed = 0xFF03005D;
constexpr _OxID kMutex = 0xFF030080;
constexpr _OxID kControlMode = 0xFF030081;
constexpr _OxID kGammaAdjustment = 0xFF030082;
constexpr _OxID kAmbientCancel = 0xFF030083;
constexpr _OxID kSelfIndex = 0xFF030084;
constexpr _OxID kTargetIndex = 0xFF030085;
constexpr _OxID kUsageTimeRTC = 0xFF030092;
constexpr _OxID kMenuLock = 0xFF0300A0;
constexpr _OxID kAgingTime = 0xFF0300E0;

// Matches the 0xFFFF mask applied when the flags are read. It also caps the caller's count: with a
// count of 32, the entries after the sixteenth are neither filled nor looked at.
constexpr unsigned int kEnableFlags = 16;

// The monitor's critical section around a read and the write that depends on it, entered only
// where the monitor offers one; left on every way out.
class MonitorCriticalSection {
public:
    // Without a critical section on the monitor, rc_ keeps its 0 and entered_ stays false, so
    // held() is true and the caller goes on without one. Only a section that is offered but
    // refused makes held() false.
    explicit MonitorCriticalSection(QORAMonitorInterface& o) : o_(o) {
        if (o_.SupportedCriticalSection()) {
            rc_ = o_.EnterCriticalSection();
            entered_ = done(rc_);
        }
    }
    // An exit is sent only for an enter that succeeded. Its result is dropped, since a destructor
    // has no way to return it.
    ~MonitorCriticalSection() {
        if (entered_) {
            o_.ExitCriticalSection();
        }
    }
    // A copy would carry entered_ along and leave the same section a second time.
    MonitorCriticalSection(const MonitorCriticalSection&) = delete;
    MonitorCriticalSection& operator=(const MonitorCriticalSection&) = delete;
    // False when the monitor offers the section and it could not be entered.
    bool held() const { return done(rc_); }

private:
    // A reference, so the guard must not outlive the interface; as a local in a method of that
    // interface it cannot.
    QORAMonitorInterface& o_;
    OxError rc_ = 0;
    // Kept apart from held(), which is also true when the monitor offers no section and there is
    // nothing to leave.
    bool entered_ = false;
};

}  // namespace

// ---- State and target selection ----------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfCalibration() {
    // Having the state item is not enough: a monitor that also has the correction target or the
    // LEA state item gets 0 here.
    return Supported(kState) && !Supported(kCorrectionTarget) && !Supported(kLEAState) ? 1 : 0;
}

OxError QORAMonitorInterface::GetSelfCalibrationState(OxCtrlSelfCalibrationState* state) {
    return GetValueAs(kState, state);
}

OxError QORAMonitorInterface::SetSelfCalibrationState(OxCtrlSelfCalibrationState state) {
    return SetValue(kState, static_cast<long>(state), 0);
}

OxError QORAMonitorInterface::EnableSelfCalibration(unsigned int value) {
    // Writes the same item as SetSelfCalibrationTargetColorMode. Where kEnableMask is absent,
    // SetEnableSelfCalibrationMode uses that item too, so the last of these calls decides the
    // whole number.
    return SetValue(kTargetColorMode, static_cast<long>(value), 0);
}

signed char QORAMonitorInterface::SupportedSelfTargetMode() {
    return Supported(kTargetColorMode);
}

OxError QORAMonitorInterface::GetSelfCalibrationTargetColorMode(unsigned int* value) {
    long raw = 0;
    const OxError rc = GetValue(kTargetColorMode, &raw);
    // These two codes alone keep the caller's value untouched. After any other code the raw number
    // is handed over, so rc has to be read along with it.
    if (rc != oxc::kNotSupported && rc != oxc::kFailed && value != nullptr) {
        *value = static_cast<unsigned int>(raw);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationTargetColorMode(unsigned int value) {
    return SetValue(kTargetColorMode, static_cast<long>(value), 0);
}

OxError QORAMonitorInterface::GetSelfCalibrationElapsedTime(unsigned long* value) {
    unsigned char block[4] = {};
    // The newer item is tried without asking for support first. Any failure, not just a missing
    // item, leads on to the older one, and the caller then sees the older item's return code.
    const OxError rc = GetData(kElapsed, block, sizeof block);
    if (done(rc)) {
        if (value != nullptr) {
            *value = lebytes_to_uint32(block);
        }
        return rc;
    }
    return GetValueAs(kElapsedOld, value);
}

signed char QORAMonitorInterface::SupportedSelfCalibrationMutex() {
    return Supported(kMutex);
}

OxError QORAMonitorInterface::LockSelfCalibration(unsigned char owner, unsigned char value) {
    // Must live until the write below has been made. Otherwise another host could take the mutex
    // between the read of the owner and the write that relies on it.
    MonitorCriticalSection section(*this);
    if (!section.held()) {
        return oxc::kFailed;
    }
    // The present owner has to be known before locking. A failed read comes back as kFailed, like
    // a refused lock, so the caller cannot tell the two apart.
    unsigned char block[kSelfMutexSize] = {};
    if (!done(GetData(kMutex, block, sizeof block))) {
        return oxc::kFailed;
    }
    if (!SelfMutexMayLock(block, sizeof block, owner)) {
        return oxc::kFailed;
    }
    // The write finishes before the guard is destroyed, because the return value is worked out
    // first; the section is left after it.
    return oxc::block::write(*this, kMutex, EncodeSelfMutex(owner, value));
}

OxError QORAMonitorInterface::UnlockSelfCalibration(unsigned char owner) {
    MonitorCriticalSection section(*this);
    if (!section.held()) {
        return oxc::kFailed;
    }
    // Same order as in LockSelfCalibration: enter, read, check the owner, write. The check keeps
    // one owner from releasing what another one holds.
    unsigned char block[kSelfMutexSize] = {};
    if (!done(GetData(kMutex, block, sizeof block))) {
        return oxc::kFailed;
    }
    if (!SelfMutexMayUnlock(block, sizeof block, owner)) {
        return oxc::kFailed;
    }
    // A free mutex is a block encoded from owner 0 and value 0; releasing is a normal write of
    // that block.
    return oxc::block::write(*this, kMutex, EncodeSelfMutex(0, 0));
}

OxError QORAMonitorInterface::GetSelfCalibrationMutexOwner(unsigned char* owner) {
    unsigned char block[kSelfMutexSize] = {};
    // Read outside the critical section, so the owner may have changed by the time the caller acts
    // on it. LockSelfCalibration therefore reads the block again itself.
    const OxError rc = GetData(kMutex, block, sizeof block);
    if (done(rc) && owner != nullptr) {
        *owner = block[0];
    }
    return rc;
}

OxError QORAMonitorInterface::GetSelfCalibrationControlColorMode(unsigned int* code) {
    long raw = 0;
    const OxError rc = GetValue(kControlMode, &raw);
    // A raw number with no matching code leaves *code as it was while rc still reports the read,
    // so the caller should set a starting value it can recognise.
    const auto mapped = SelfControlCodeFromRaw(raw);
    if (mapped && code != nullptr) {
        *code = *mapped;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationControlColorMode(unsigned int code) {
    return SetValue(kControlMode, SelfControlCodeToRaw(code), 0);
}

OxError QORAMonitorInterface::GetSelfIndex(OxCtrlLumaform* mode, int* index) {
    // Where the control mode item exists it takes precedence over the index block. It yields a
    // mode and no index, so *index keeps the caller's value on this path.
    if (Supported(kControlMode)) {
        unsigned int code = 0;
        const OxError rc = GetSelfCalibrationControlColorMode(&code);
        if (done(rc) && mode != nullptr) {
            if (const auto m = SelfControlCodeToMode(code)) {
                *mode = *m;
            }
        }
        return rc;
    }
    unsigned char block[kSelfIndexSize] = {};
    const OxError rc = GetData(kSelfIndex, block, sizeof block);
    if (done(rc)) {
        // Decoded into locals first because either output pointer may be null on its own.
        OxCtrlLumaform m = 0;
        int i = 0;
        DecodeSelfIndex(block, sizeof block, m, i);
        if (mode != nullptr) {
            *mode = m;
        }
        if (index != nullptr) {
            *index = i;
        }
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfIndex(OxCtrlLumaform mode, int index) {
    if (Supported(kControlMode)) {
        // The control mode item has no room for an index, so anything but 0 is refused instead of
        // being dropped silently.
        if (index != 0) {
            return oxc::kFailed;
        }
        // A mode without a control code is refused before anything is sent, so the monitor keeps
        // its present mode.
        const auto code = SelfControlModeToCode(mode);
        if (!code) {
            return oxc::kFailed;
        }
        return SetSelfCalibrationControlColorMode(*code);
    }
    return oxc::block::write(*this, kSelfIndex, EncodeSelfIndex(mode, index));
}

signed char QORAMonitorInterface::SupportedSelfManagedTarget() {
    return Supported(kEnableMask);
}

OxError QORAMonitorInterface::GetSelfTargetCount(unsigned int* count) {
    // The count stays 0 when there is no target index item. With one, the size of the pairing
    // block is the count, one byte per target: a block of 8 bytes gives 8. Without pairing the
    // count is 15.
    unsigned int n = 0;
    signed char supported = 0;
    OxError rc = GetFixedData(kTargetIndex, nullptr, nullptr, &supported, nullptr);
    if (supported) {
        unsigned long size = 0;
        signed char paired = 0;
        // Replaces the first rc, so the returned code belongs to the pairing query whenever the
        // target index is supported.
        rc = GetFixedData(kPairing, nullptr, nullptr, &paired, &size);
        n = paired ? static_cast<unsigned int>(size) : 15;
    }
    if (count != nullptr) {
        *count = n;
    }
    return rc;
}

OxError QORAMonitorInterface::GetSelfTargetIndex(unsigned int* index) {
    long raw = 0;
    const OxError rc = GetValue(kTargetIndex, &raw);
    // Raw 0 to 254 is a real index. Anything else, such as the 255 that SetSelfTargetIndex writes
    // for "none", becomes 0xFFFFFFFF.
    if (done(rc) && index != nullptr) {
        *index = raw >= 0 && raw <= 254 ? static_cast<unsigned int>(raw) : 0xFFFFFFFFu;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfTargetIndex(unsigned int index) {
    unsigned int count = 0;
    // The return code is left aside on purpose of the count: it may come from the pairing query
    // alone, while a count of 0 plainly means there is no target index item.
    GetSelfTargetCount(&count);
    if (count == 0) {
        return oxc::kNotSupported;
    }
    // Has to come before the range check, since 0xFFFFFFFF is at or above any count and would be
    // refused there. It goes out as 255.
    if (index == 0xFFFFFFFFu) {
        return SetValue(kTargetIndex, 255, 0);
    }
    // Indexes start at 0: with a count of 15, 14 is the last one accepted and 15 fails.
    if (index >= count) {
        return oxc::kFailed;
    }
    return SetValue(kTargetIndex, static_cast<long>(index), 0);
}

OxError QORAMonitorInterface::GetOxIDForSelfTargetEnable(_OxID* item) {
    // The dedicated mask is asked for first. On a monitor that has both items the order decides
    // which one the flags are read from and written to. The item pointer must not be null, and it
    // is left unset when neither is found.
    if (Supported(kEnableMask)) {
        *item = kEnableMask;
        return 0;
    }
    if (Supported(kTargetColorMode)) {
        *item = kTargetColorMode;
        return 0;
    }
    return oxc::kNotSupported;
}

OxError QORAMonitorInterface::GetEnableSelfCalibrationMode(signed char* flags, unsigned int count) {
    _OxID item = 0;
    OxError rc = GetOxIDForSelfTargetEnable(&item);
    if (!done(rc)) {
        return rc;
    }
    long mask = 0;
    rc = GetValue(item, &mask);
    if (!done(rc)) {
        return rc;
    }
    if (flags != nullptr) {
        // Bits above the lowest sixteen are cut off before the mask is split into flags. The
        // caller's buffer needs room for the smaller of count and 16.
        const auto values = SelfEnableFlags(static_cast<unsigned long>(mask) & 0xFFFF,
                                            std::min(count, kEnableFlags));
        std::copy(values.begin(), values.end(), flags);
    }
    return rc;
}

OxError QORAMonitorInterface::SetEnableSelfCalibrationMode(signed char const* flags,
                                                           unsigned int count) {
    _OxID item = 0;
    OxError rc = GetOxIDForSelfTargetEnable(&item);
    if (!done(rc)) {
        return rc;
    }
    // All sixteen flags are fetched, whatever the count, because the write below replaces the
    // whole mask. Without them, a caller passing two flags would clear the other fourteen.
    std::vector<signed char> current(kEnableFlags, 0);
    rc = GetEnableSelfCalibrationMode(current.data(), kEnableFlags);
    // With no flags given, the call ends as a plain read and returns that read's code.
    if (oxc::negative(rc) || count == 0 || flags == nullptr) {
        return rc;
    }
    bool changed = false;
    for (unsigned int i = 0; i < std::min(count, kEnableFlags); ++i) {
        // Any nonzero input counts as 1, so a 5 is compared and stored as 1.
        const signed char flag = flags[i] != 0 ? 1 : 0;
        // Example: the monitor holds 1, 0 in the first two places and the caller passes 1, 1. The
        // first pass finds no difference, the second sets changed, and places 2 to 15 keep what
        // was read.
        changed = changed || flag != current[i];
        current[i] = flag;
    }
    // Nothing is sent when the flags already agree, and the code of the read is returned.
    if (!changed) {
        return rc;
    }
    return SetValue(item, static_cast<long>(SelfEnableMask(current)), 0);
}

signed char QORAMonitorInterface::SupportedSelfTargetPairing() {
    return Supported(kPairing);
}

OxError QORAMonitorInterface::GetSelfTargetPairing(unsigned int* modes, unsigned int count) {
    unsigned long size = 0;
    signed char supported = 0;
    // The return code is not looked at. The supported flag starts at 0, so a query that fills
    // nothing in counts as not supported.
    GetFixedData(kPairing, nullptr, nullptr, &supported, &size);
    if (!supported) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kPairing, block, size);
    if (!done(rc)) {
        return rc;
    }
    const auto paired = DecodeSelfPairing(block.data(), block.size());
    if (modes != nullptr) {
        // Copies no more than the smaller of count and the decoded entries. If count is larger,
        // the caller's remaining entries keep their old contents.
        std::copy_n(paired.begin(), std::min<size_t>(count, paired.size()), modes);
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfTargetPairing(unsigned int const* modes, unsigned int count) {
    unsigned long size = 0;
    signed char supported = 0;
    GetFixedData(kPairing, nullptr, nullptr, &supported, &size);
    if (!supported) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kPairing, block, size);
    // Without modes, or with an empty block, there is nothing to change and the call returns the
    // result of the read.
    if (!done(rc) || size == 0 || modes == nullptr) {
        return rc;
    }
    bool changed = false;
    // The current block goes in together with the new modes, so the update starts from what the
    // monitor holds. The changed flag then decides whether a write is made at all.
    CodecBytes updated = UpdateSelfPairing(block.data(), block.size(), modes, count, changed);
    if (!changed) {
        return rc;
    }
    return oxc::block::write(*this, kPairing, std::move(updated));
}

// ---- Small settings --------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedAmbientLightCancelOnSelfCalibration() {
    return Supported(kAmbientCancel);
}

OxError QORAMonitorInterface::GetAmbientLightCancelOnSelfCalibration(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kAmbientCancel, &value);
    // Only a raw 1 is on here, so a 2 reads as off. The gamma adjustment counts any nonzero number
    // as on, and the menu lock any number above 0.
    if (!oxc::negative(rc) && on != nullptr) {
        *on = value == 1 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetAmbientLightCancelOnSelfCalibration(signed char on) {
    return SetValue(kAmbientCancel, on != 0 ? 1 : 0, 0);
}

OxError QORAMonitorInterface::GetGammaAdjustmentState(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kGammaAdjustment, &value);
    if (on != nullptr) {
        *on = value != 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetGammaAdjustmentState(signed char on) {
    return SetValue(kGammaAdjustment, static_cast<long>(on), 0);
}

signed char QORAMonitorInterface::SupportedSelfScheduleMenuLock() {
    return Supported(kMenuLock);
}

OxError QORAMonitorInterface::GetSelfScheduleMenuLock(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kMenuLock, &value);
    // A negative raw number reads as unlocked, and a failed read leaves *on untouched.
    if (done(rc) && on != nullptr) {
        *on = value > 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfScheduleMenuLock(signed char on) {
    return SetValue(kMenuLock, on != 0 ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupportedSelfCalibrationAgingTime() {
    return Supported(kAgingTime);
}

OxError QORAMonitorInterface::GetSelfCalibrationAgingTime(unsigned int* value) {
    unsigned long size = 0;
    // The length differs between monitors, so it is asked for before the read. The aging time is
    // byte 0 in either case; byte 1, where present, is the time for a brightness change.
    OxError rc = GetFixedSize(kAgingTime, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block;
    rc = oxc::block::read(*this, kAgingTime, block, size);
    if (done(rc) && value != nullptr) {
        *value = block[0];
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationAgingTime(unsigned int value) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kAgingTime, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    const uint8_t byte = SelfAgingTimeByte(value);
    // A one-byte item holds nothing else, so a plain value write is enough and no read is needed.
    if (size == 1) {
        return SetValue(kAgingTime, byte, 0);
    }
    std::vector<unsigned char> block;
    // A longer block is read whole and only byte 0 is replaced. Writing a fresh block instead
    // would wipe the time for a brightness change in byte 1.
    rc = oxc::block::read(*this, kAgingTime, block, size);
    if (!done(rc)) {
        return rc;
    }
    block[0] = byte;
    return oxc::block::write(*this, kAgingTime, std::move(block));
}

signed char QORAMonitorInterface::SupportedSelfCalibrationAgingTimeForBrightnessChange() {
    unsigned long size = 0;
    // Both tests count: the size query must pass and there must be a second byte to hold this
    // time.
    return done(GetFixedSize(kAgingTime, &size, 2)) && size > 1 ? 1 : 0;
}

OxError QORAMonitorInterface::GetSelfCalibrationAgingTimeForBrightnessChange(unsigned int* value) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kAgingTime, &size, 2);
    if (!done(rc)) {
        return rc;
    }
    unsigned char block[2] = {};
    // Both bytes are read to get at the second. A block of 30, 5 means an aging time of 30 and a
    // time of 5 for a brightness change.
    rc = GetData(kAgingTime, block, sizeof block);
    if (done(rc) && value != nullptr) {
        *value = block[1];
    }
    return rc;
}

OxError QORAMonitorInterface::MeasureAmbientLight(double* lux, colour* c) {
    // Shares its decoding with the stored result below; just the item differs, this one being the
    // present light and kResultAmbient the light kept with a calibration.
    return GetAmbientLight(kAmbientNow, lux, c);
}

OxError QORAMonitorInterface::GetSelfCalibrationResultAmbientLight(double* lux, colour* c) {
    return GetAmbientLight(kResultAmbient, lux, c);
}

OxError QORAMonitorInterface::SetSelfCalibrationResultAmbientLight(double lux, colour c) {
    return SetAmbientLight(kResultAmbient, lux, c);
}

OxError QORAMonitorInterface::GetAmbientLight(_OxID item, double* lux, colour* c) {
    unsigned char block[kAmbientLightSize] = {};
    const OxError rc = GetData(item, block, sizeof block);
    // After a failed read the zeroed block is not decoded, so the caller's lux and colour are not
    // overwritten with zeros.
    if (done(rc)) {
        DecodeAmbientLight(block, sizeof block, lux, c);
    }
    return rc;
}

OxError QORAMonitorInterface::SetAmbientLight(_OxID item, double const& lux, colour const& c) {
    return oxc::block::write(*this, item, EncodeAmbientLight(lux, c));
}

signed char QORAMonitorInterface::SupportedUsageTimeWithRTC() {
    return Supported(kUsageTimeRTC);
}

OxError QORAMonitorInterface::GetUsageTimeWithRTC(OxCtrlUsageTimeWithRTC* usage) {
    unsigned char block[kUsageTimeWithRTCSize] = {};
    const OxError rc = GetData(kUsageTimeRTC, block, sizeof block);
    if (done(rc) && usage != nullptr) {
        *usage = DecodeUsageTimeWithRTC(block, sizeof block);
    }
    return rc;
}

// ---- Schedules, clocks and the next run --------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfCalibrationSchedule() {
    return Supported(kSchedule);
}

OxError QORAMonitorInterface::GetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule* schedule) {
    std::vector<unsigned char> block;
    // The V1 and V2 calls use the same item and the same size and differ in how the bytes are
    // decoded. A schedule written by one therefore replaces what the other wrote.
    const OxError rc = oxc::block::read(*this, kSchedule, block, kScheduleSize);
    if (done(rc) && schedule != nullptr) {
        *schedule = DecodeScheduleV1(block.data(), block.size());
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule schedule) {
    CodecBytes block = EncodeScheduleV1(schedule);
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kSchedule, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    // Cuts the tail when the monitor's item is shorter and never pads: an item two bytes shorter
    // than the encoded block gets all but its last two bytes.
    block.resize(std::min<size_t>(size, block.size()));
    return oxc::block::write(*this, kSchedule, std::move(block));
}

OxError QORAMonitorInterface::GetSelfCalibrationScheduleV2(
    OxCtrlSelfCalibrationScheduleV2* schedule) {
    // A null pointer is refused before the monitor is asked, whereas the V1 call still does the
    // read and returns its code.
    if (schedule == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kSchedule, block, kScheduleSize);
    if (done(rc)) {
        *schedule = DecodeScheduleV2(block.data(), block.size());
    }
    return rc;
}

OxError QORAMonitorInterface::SetSelfCalibrationScheduleV2(OxCtrlSelfCalibrationScheduleV2 schedule) {
    return oxc::block::write(*this, kSchedule, EncodeScheduleV2(schedule));
}

signed char QORAMonitorInterface::SupportedSelfCalibrationClockTime() {
    return Supported(kClock);
}

OxError QORAMonitorInterface::GetClockTime(_OxID item, OxCtrlSelfCalibrationClockTime* time) {
    unsigned char block[kClockTimeSize] = {};
    // Serves both the running clock and the time of the last result, which share one layout; the
    // callers below pass the item.
    const OxError rc = GetData(item, block, sizeof block);
    if (done(rc) && time != nullptr) {
        *time = DecodeClockTime(block, sizeof block);
    }
    return rc;
}

OxError QORAMonitorInterface::SetClockTime(_OxID item, OxCtrlSelfCalibrationClockTime const& time) {
    return oxc::block::write(*this, item, EncodeClockTime(time));
}

OxError QORAMonitorInterface::GetSelfCalibrationClockTime(OxCtrlSelfCalibrationClockTime* time) {
    return GetClockTime(kClock, time);
}
OxError QORAMonitorInterface::SetSelfCalibrationClockTime(OxCtrlSelfCalibrationClockTime time) {
    return SetClockTime(kClock, time);
}
OxError QORAMonitorInterface::GetSelfCalibrationResultTime(OxCtrlSelfCalibrationClockTime* time) {
    return GetClockTime(kResultTime, time);
}
OxError QORAMonitorInterface::SetSelfCalibrationResultTime(OxCtrlSelfCalibrationClockTime time) {
    return SetClockTime(kResultTime, time);
}

signed char QORAMonitorInterface::SupportedSelfNextSchedule() {
    return Supported(kNextSchedule);
}

OxError QORAMonitorInterface::GetNextSchedule(OxCtrlSelfQCFeature feature,
                                              OxCtrlSelfNextScheduleType type,
                                              OxCtrlSelfNextSchedule* out) {
    CodecBytes request = EncodeNextScheduleRequest(feature, type);
    // Feature 0 can be asked of a monitor without the LEA state item; any other feature needs it,
    // and is refused before a request goes out.
    if (feature != 0 && !Supported(kLEAState)) {
        return oxc::kBadArgument;
    }
    // The write is the question and the read below is its answer on the same item. They must stay
    // in this order with no other request on kNextSchedule between them, or the answer belongs to
    // something else.
    OxError rc = oxc::block::write(*this, kNextSchedule, std::move(request));
    if (!done(rc)) {
        return rc;
    }
    unsigned char answer[kNextScheduleSize] = {};
    rc = GetData(kNextSchedule, answer, sizeof answer);
    if (!done(rc)) {
        return rc;
    }
    // The feature and type go to the decoder along with the bytes, so the answer is matched with
    // what was asked. This runs even if out is null.
    const OxCtrlSelfNextSchedule next = DecodeNextScheduleAnswer(feature, type, answer,
                                                                 sizeof answer);
    if (out != nullptr) {
        *out = next;
    }
    return rc;
}

OxError QORAMonitorInterface::GetSelfNextSchedule(OxCtrlSelfNextScheduleType type,
                                                  OxCtrlSelfNextSchedule* out) {
    // With feature 0 the LEA check in GetNextSchedule does not apply.
    return GetNextSchedule(0, type, out);
}
