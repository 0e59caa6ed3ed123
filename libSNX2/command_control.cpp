// Commands of the sensors: identity, resets, EEPROM window, control PIN, illuminance, human
// detection, the colour sensor's state, colour measurement, zero calibration, gain and the
// factory and user colour-sensor data items.
#include <cmath>
#include <cstdlib>
#include <string>

#include "clock.h"
#include "command.h"

using namespace snx2;

namespace {

// Usage pages. The first three are used with the framed get and set in nearly all cases, while
// kMonitor is used with the raw transfers only.
constexpr uint16_t kSensor = 0xFF10, kModes = 0xFF12, kData = 0xFF14, kMonitor = 0xFF00;

bool isClipOn(int index) { return reg().IsSNX2(index); }

// The output is cleared before the transfer, so a failed read leaves false. Any nonzero first byte
// counts as on, and the second byte is ignored.
OxError getByte0(int index, uint16_t page, uint16_t usage, bool* on) {
    if (!on) return kFailed;
    *on = false;
    uint8_t b[2] = {};
    const OxError r = get(index, page, usage, b, 2);
    if (r == 0) *on = b[0] != 0;
    return r;
}

// The second byte of the pair is sent as zero. Callers check the range first, because the value is
// already narrowed to one byte here.
OxError setPair(int index, uint16_t page, uint16_t usage, uint8_t first) {
    const uint8_t b[2] = {first, 0};
    return set(index, page, usage, b, 2);
}

// As in getByte0, a failed read leaves the output at 0 rather than at its old value, so callers
// must look at the result to tell a real 0 from an error.
OxError getU16(int index, uint16_t page, uint16_t usage, uint16_t* out) {
    if (!out) return kFailed;
    *out = 0;
    uint8_t b[2] = {};
    const OxError r = get(index, page, usage, b, 2);
    if (r == 0) *out = le16(b);
    return r;
}

// Keeps the low 16 bits and refuses nothing: 0x12345 goes out as 0x2345 and -1 as 0xFFFF.
OxError setU16(int index, uint16_t page, uint16_t usage, int value) {
    uint8_t b[2];
    put16(b, static_cast<uint16_t>(value & 0xFFFF));
    return set(index, page, usage, b, 2);
}

// A start command: zero bytes on USB, an empty payload on the serial path.
OxError start(int index, uint16_t page, uint16_t usage, size_t zeros, bool pause = true) {
    // Bounds the zeros argument: a caller may ask for at most 4 bytes. The callers here pass 2 or
    // 4.
    const uint8_t z[4] = {};
    switch (reg().GetCommunicationPath(index)) {
    case SNX2_PATH_USB:
        return pause ? set(index, page, usage, z, zeros) : setNoPause(index, page, usage, z, zeros);
    case SNX2_PATH_SERIAL:
        return pause ? set(index, page, usage, nullptr, 0) : setNoPause(index, page, usage, nullptr, 0);
    default:
        // With neither path, a known device answers kFailed and an unknown index answers
        // 0x8000000a.
        return reg().ExistTargetDevice(index) ? kFailed : 0x8000000a;
    }
}

// Lux as a hundredths value; both words 0xFFFF is the sensor's "no reading".
OxError getLux(int index, uint16_t usage, double* lux) {
    if (!lux) return kFailed;
    *lux = 0;
    uint8_t b[4] = {};
    const OxError r = get(index, kSensor, usage, b, 4);
    if (r != 0) return r;
    // Both words must be 0xFFFF. A single such word is still converted as a reading. On this
    // return the output stays at the 0 set above.
    if (le16(b) == 0xFFFF && le16(b + 2) == 0xFFFF) return 0x80000011;
    *lux = getHundredths(b);
    return 0;
}

// The reply is a text list of three numbers in 35 bytes. The outputs are written only after all
// three have parsed, so a failure leaves the caller's values as they were. Null outputs are
// skipped.
OxError getTriple(int index, uint16_t page, uint16_t usage, double* x, double* y, double* z) {
    uint8_t b[35] = {};
    const OxError r = get(index, page, usage, b, sizeof b);
    if (r != 0) return r;
    double v[3];
    if (!getNumberList(b, v, 3)) return kFailed;  // a reading that is no number is no reading
    if (x) *x = v[0];
    if (y) *y = v[1];
    if (z) *z = v[2];
    return 0;
}

// The monitor's 24-byte identity record: serial at bytes 0-7, model at 8-23, blank-padded.
OxError writeIdentity(int index, const char* serial, const char* model) {
    // Lengths are checked before any transfer, so a refused name leaves the device untouched.
    // Exactly 8 or 16 characters fit, since the record holds no terminator.
    if (serial && std::strlen(serial) > 8) return kRange;
    if (model && std::strlen(model) > 16) return kRange;
    // The write replaces all 24 bytes, so the current record is read first and a null serial or
    // model keeps its stored field.
    uint8_t record[24] = {};
    const OxError r = rawGet(index, kMonitor, 53, record, sizeof record);
    if (r != 0) return r;  // never write a record built from bytes that were not read
    // Serial blank-padded in bytes 0-7, model in 8-23; trailing zero bytes become blanks.
    uint8_t out[24] = {};
    if (serial) {
        std::memcpy(out, serial, std::strlen(serial));
    } else {
        // The stored serial counts only up to its first zero byte. A record starting A, B, 0, X
        // gives AB followed by six blanks, and the X is dropped.
        size_t n = 0;
        while (n < 8 && record[n] != 0) ++n;
        std::memcpy(out, record, n);
    }
    for (size_t i = 0; i < 8; ++i)
        if (out[i] == 0) out[i] = ' ';
    if (model)
        std::memcpy(out + 8, model, std::strlen(model));
    else
        std::memcpy(out + 8, record + 8, 16);
    // Walks back from byte 23 and stops at the first nonzero byte or at byte 8, so a zero inside
    // the model stays. A 5-character model fills bytes 8-12, and bytes 13-23 become blanks.
    for (size_t i = sizeof out; i > 8 && out[i - 1] == 0; --i) out[i - 1] = ' ';
    return rawSet(index, kMonitor, 53, out, sizeof out);
}

// One value of the monitor's version text exchange (0xFF00/216).
OxError versionText(int index, uint8_t which, uint32_t* out) {
    // The exchange takes two steps: a set whose byte 1 selects the value, then a get on the same
    // usage that fetches the answer. Another request on this usage between the two could change
    // what is read.
    uint8_t request[18] = {};
    request[1] = which;
    OxError r = rawSet(index, kMonitor, 216, request, sizeof request);
    if (r != 0) return r;
    uint8_t answer[18] = {};
    r = rawGet(index, kMonitor, 216, answer, sizeof answer);
    if (r != 0) return r;
    char text[17] = {};  // at most the 16 text bytes, always ended
    std::memcpy(text, answer + 2, 16);
    double v = 0;
    uint32_t version = 0;
    // The text is scaled by 10000, so 1.2345 stands for 12345. The added half makes up for a
    // product that lands just below the whole number. Text that does not parse or does not fit
    // gives kFailed.
    if (!ReadDecimal(text, &v) || !ToInteger(v * 10000 + 0.5, &version)) return kFailed;
    if (out) *out = version;
    return 0;
}

}  // namespace

namespace snx2 {

// Reads without the wait for the command result, since the status word itself tells when the
// device is done. With rounds at 0 nothing is read, and the answer is result 0, word 0, not busy.
Status pollStatus(int index, uint16_t page, uint16_t usage, int rounds) {
    Status st;
    for (int round = 0; round < rounds; ++round) {
        uint8_t b[2] = {};
        st.result = getNoWait(index, page, usage, b, 2);
        if (st.result != 0) return st;
        st.word = le16(b);
        st.busy = st.word == 0xFFFE;
        if (!st.busy) return st;
        // The pause also follows the last busy read, so the 1800 rounds used by the callers below
        // add up to 180 seconds of pauses, besides the reads themselves.
        sleepMs(100);
    }
    return st;
}

}  // namespace snx2

extern "C" {

// ---- identity, resets, EEPROM ---------------------------------------------------------------

OxError SNX2C_GetModelName(int index, char* name) {
    return guarded([&]() -> OxError {
        if (!name) return kFailed;
        if (isClipOn(index)) {
            // The clip-on sensor's name is up to 32 bytes, so the caller's buffer must hold 33
            // with the terminator.
            uint8_t b[32] = {};
            const OxError r = get(index, kSensor, 1, b, 32);
            // Copied and ended whatever the read returned, so the caller gets a terminated string
            // even on failure. Only the blank trimming depends on success.
            std::memcpy(name, b, 32);
            name[32] = '\0';
            if (r == 0) strTrim(name, ' ');
            return r;
        }
        uint8_t record[24] = {};
        const OxError r = rawGet(index, kMonitor, 53, record, 24);
        // On this path the model is bytes 8-23 of the identity record, and 17 bytes of the
        // caller's buffer are written.
        std::memcpy(name, record + 8, 16);
        name[16] = '\0';
        if (r == 0) strTrim(name, ' ');
        return r;
    });
}

// The two paths treat long names differently: a clip-on sensor gets the first 32 characters, while
// the monitor path refuses more than 16 with kRange.
OxError SNX2C_SetModelName(int index, const char* name) {
    return guarded([&]() -> OxError {
        if (!name) return kFailed;
        if (isClipOn(index)) {
            uint8_t b[32] = {};
            // The rest of the field stays zero. A name of 32 or more characters fills it with no
            // terminator, which is why the getter adds its own.
            std::memcpy(b, name, std::min<size_t>(32, std::strlen(name)));
            return set(index, kSensor, 1, b, 32);
        }
        return writeIdentity(index, nullptr, name);
    });
}

// The caller's buffer must hold 9 bytes. Unlike the model name, the serial is not trimmed, so
// blanks that pad a short one are returned too.
OxError SNX2C_GetSerialNumber(int index, char* serial) {
    return guarded([&]() -> OxError {
        if (!serial) return kFailed;
        uint8_t b[24] = {};
        const OxError r = isClipOn(index) ? get(index, kSensor, 2, b, 8) : rawGet(index, kMonitor, 53, b, 24);
        std::memcpy(serial, b, 8);
        serial[8] = '\0';
        return r;
    });
}

// A serial over 8 characters is cut for a clip-on sensor but refused with kRange on the monitor
// path, where writeIdentity also keeps the stored model.
OxError SNX2C_SetSerialNumber(int index, const char* serial) {
    return guarded([&]() -> OxError {
        if (!serial) return kFailed;
        if (isClipOn(index)) {
            uint8_t b[8] = {};
            std::memcpy(b, serial, std::min<size_t>(8, std::strlen(serial)));
            return set(index, kSensor, 2, b, 8);
        }
        return writeIdentity(index, serial, nullptr);
    });
}

OxError SNX2C_GetFirmVersion(int index, uint32_t* first, uint32_t* second) {
    return guarded([&]() -> OxError {
        if (isClipOn(index)) {
            uint8_t b[4] = {};
            const OxError r = get(index, kSensor, 3, b, 4);
            if (r == 0) {
                if (first) *first = le16(b);
                if (second) *second = le16(b + 2);
            }
            return r;
        }
        // Monitors that support usage 210 answer both versions as words in one report. The others
        // go through the text exchange, one value at a time, with each value scaled by 10000.
        if (supported(index, kMonitor, 210)) {
            uint8_t b[4] = {};
            const OxError r = rawGet(index, kMonitor, 210, b, 4);
            if (r == 0) {
                if (first) *first = le16(b);
                if (second) *second = le16(b + 2);
            }
            return r;
        }
        // The values are fetched one after the other, so when the second exchange fails, first may
        // already have been written.
        if (OxError r = versionText(index, 1, first)) return r;
        return versionText(index, 2, second);
    });
}

OxError SNX2C_EachReset(int index, int kind) {
    return guarded([&]() -> OxError {
        // Checked before the cast below, which would otherwise turn 256 into kind 0.
        if (kind < 0 || kind > 4) return kRange;
        return setPair(index, kSensor, 4, static_cast<uint8_t>(kind));
    });
}

OxError SNX2C_GetEEPROMAddress(int index, uint16_t* address) {
    return guarded([&] { return getU16(index, kSensor, 5, address); });
}
OxError SNX2C_SetEEPROMAddress(int index, int address) {
    return guarded([&] { return setU16(index, kSensor, 5, address); });
}
// This report carries only the data word. The address belongs to usage 5 and is set in a transfer
// of its own.
OxError SNX2C_GetEEPROMData(int index, uint16_t* data) {
    return guarded([&] { return getU16(index, kSensor, 6, data); });
}
OxError SNX2C_SetEEPROMData(int index, int data) {
    return guarded([&] { return setU16(index, kSensor, 6, data); });
}

// ---- control PIN ------------------------------------------------------------------------------

OxError SNX2C_AquireControlPIN(int index, uint16_t* pin) {
    return guarded([&]() -> OxError {
        CSNX2Manage& m = reg();
        if (!m.ExistTargetDevice(index)) return 0x8000000a;
        // Other devices take part in no PIN exchange. They succeed with whatever number the
        // registry holds for them.
        if (!m.IsSNX2(index) && !m.IsZS101(index)) {
            if (pin) *pin = m.GetPIN(index);
            return 0;
        }
        // A nonzero stored number means the PIN is already held. It is handed back with 0x80000004
        // and the device is not asked again.
        if (m.GetPIN(index) != 0) {
            if (pin) *pin = m.GetPIN(index);
            return 0x80000004;
        }
        uint8_t b[2] = {};
        const OxError r = rawGet(index, kSensor, 8, b, 2);
        if (r != 0) return r;
        // The PIN travels high byte first, so bytes 0x12, 0x34 give 0x1234. Returning it on the
        // serial path uses the same order.
        const uint16_t handed = static_cast<uint16_t>(b[0] << 8 | b[1]);
        // Stored even when it is 0, because 0 is also the registry's value for no PIN held. The
        // caller then gets 0x8000000e, and a later call asks the device again.
        m.SetPIN(index, handed);
        if (pin) *pin = handed;
        return handed == 0 ? 0x8000000e : 0;
    });
}

OxError SNX2C_ReturnControlPIN(int index) {
    return guarded([&]() -> OxError {
        CSNX2Manage& m = reg();
        if (!m.ExistTargetDevice(index)) return 0x8000000a;
        if (!m.IsSNX2(index) && !m.IsZS101(index)) return 0;
        OxError r;
        const uint16_t held = m.GetPIN(index);
        // The USB path releases with an empty payload, while the serial path must name the held
        // PIN.
        if (m.GetCommunicationPath(index) == SNX2_PATH_USB) {
            r = set(index, kSensor, 8, nullptr, 0);
        } else if (m.GetCommunicationPath(index) == SNX2_PATH_SERIAL) {
            const uint8_t b[2] = {static_cast<uint8_t>(held >> 8), static_cast<uint8_t>(held & 0xFF)};
            r = set(index, kSensor, 8, b, 2);
        } else {
            return kFailed;
        }
        // The number is forgotten only once the device has accepted the release, so after a
        // failure the call can be repeated with the same PIN.
        if (r == 0) m.SetPIN(index, 0);
        return r;
    });
}

// Clears the PIN without looking at the number held here, so it also works when this process never
// acquired one. The payloads are the reverse of a normal return: two zero bytes by raw set on USB,
// nothing on serial.
OxError SNX2C_ForceResetControlPIN(int index) {
    return guarded([&]() -> OxError {
        CSNX2Manage& m = reg();
        if (!m.ExistTargetDevice(index)) return 0x8000000a;
        if (!m.IsSNX2(index) && !m.IsZS101(index)) return 0;
        OxError r;
        if (m.GetCommunicationPath(index) == SNX2_PATH_USB) {
            const uint8_t z[2] = {};
            r = rawSet(index, kSensor, 9, z, 2);
        } else if (m.GetCommunicationPath(index) == SNX2_PATH_SERIAL) {
            r = set(index, kSensor, 9, nullptr, 0);
        } else {
            return kFailed;
        }
        if (r == 0) m.SetPIN(index, 0);
        return r;
    });
}

// ---- illuminance ------------------------------------------------------------------------------

OxError SNX2C_GetFrontIlluminanceSensorRange(int index, int* range) {
    return guarded([&]() -> OxError {
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 32, b, 2);
        // Any nonzero byte reads as range 1. On failure the caller's value is left unchanged.
        if (r == 0 && range) *range = b[0] != 0 ? 1 : 0;
        return r;
    });
}

OxError SNX2C_SetFrontIlluminanceSensorRange(int index, int range) {
    return guarded([&]() -> OxError {
        if (range != 0 && range != 1) return kRange;
        return setPair(index, kSensor, 32, static_cast<uint8_t>(range));
    });
}

OxError SNX2C_StartFrontIlluminanceMeasureLux(int index) {
    // Of the four illuminance starts, this is the one sent without the pause after the set.
    return guarded([&] { return start(index, kSensor, 33, 4, false); });
}
OxError SNX2C_GetFrontIlluminanceResultLux(int index, double* lux) {
    return guarded([&] { return getLux(index, 33, lux); });
}
OxError SNX2C_StartUpperIlluminanceMeasureLux(int index) {
    return guarded([&] { return start(index, kSensor, 34, 4); });
}
OxError SNX2C_GetUpperIlluminanceResultLux(int index, double* lux) {
    return guarded([&] { return getLux(index, 34, lux); });
}
OxError SNX2C_StartFrontIlluminanceMeasureVolt(int index) {
    return guarded([&] { return start(index, kSensor, 35, 2); });
}
OxError SNX2C_GetFrontIlluminanceResultVolt(int index, uint16_t* volt) {
    return guarded([&] { return getU16(index, kSensor, 35, volt); });
}
OxError SNX2C_StartUpperIlluminanceMeasureVolt(int index) {
    return guarded([&] { return start(index, kSensor, 36, 2); });
}
OxError SNX2C_GetUpperIlluminanceResultVolt(int index, uint16_t* volt) {
    return guarded([&] { return getU16(index, kSensor, 36, volt); });
}

// Makes one getter and one setter per correction point, both bound to the same usage. The argument
// order differs: the getter takes value then second, the setter second then value.
#define SNX2_ILLUMINANCE_CORRECTION(Name, usage)                                               \
    OxError SNX2C_Get##Name(int index, double* value, uint16_t* second) {                       \
        return SNX2P_GetIlluminanceSensorCorrection(index, usage, value, second);              \
    }                                                                                          \
    OxError SNX2C_Set##Name(int index, uint16_t second, double value) {                         \
        return SNX2P_SetIlluminanceSensorCorrection(index, usage, second, value);              \
    }
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionLowLow, 33)
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionLowMiddle, 34)
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionLowHigh, 35)
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionFullLow, 36)
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionFullMiddle, 37)
SNX2_ILLUMINANCE_CORRECTION(FrontIlluminanceSensorCorrectionFullHigh, 38)
SNX2_ILLUMINANCE_CORRECTION(UpperIlluminanceSensorCorrectionLow, 39)
SNX2_ILLUMINANCE_CORRECTION(UpperIlluminanceSensorCorrectionMiddle, 40)
SNX2_ILLUMINANCE_CORRECTION(UpperIlluminanceSensorCorrectionHigh, 41)
#undef SNX2_ILLUMINANCE_CORRECTION

// ---- human detection ------------------------------------------------------------------------

OxError SNX2C_GetHumanDetectOnOff(int index, bool* on) {
    return guarded([&]() -> OxError {
        // The guard is false for an index with no device, so such a call goes on and gets its
        // error from the transfer instead of kNotSupported.
        if (factoryGuard(index)) return kNotSupported;
        return getByte0(index, kSensor, 64, on);
    });
}

OxError SNX2C_SetHumanDetectOnOff(int index, int on) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        if (on != 0 && on != 1) return kRange;
        return setPair(index, kSensor, 64, static_cast<uint8_t>(on));
    });
}

OxError SNX2C_GetHumanDetectStatus(int index, int* status) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        if (!status) return kFailed;
        *status = 0xFFFF;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 65, b, 2);
        // Values 0 to 3 pass through. Anything higher becomes 0xFFFF, the same value a failed read
        // leaves, so only the result code tells the two apart.
        if (r == 0) *status = b[0] <= 3 ? b[0] : 0xFFFF;
        return r;
    });
}

OxError SNX2C_GetHumanDetectMode(int index, int* mode) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        if (!mode) return kFailed;
        *mode = 0;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 66, b, 2);
        // Here an unknown mode byte reads as 0, not as 0xFFFF as in the status getter.
        if (r == 0) *mode = b[0] <= 3 ? b[0] : 0;
        return r;
    });
}

OxError SNX2C_SetHumanDetectMode(int index, int mode) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        // A mode outside 1 to 3 is not refused but sent as 0: both 7 and -1 go out as 0.
        return setPair(index, kSensor, 66, (mode >= 1 && mode <= 3) ? static_cast<uint8_t>(mode) : 0);
    });
}

// Takes one of three ways. A clip-on sensor outside factory mode is refused, any other device goes
// to the SNX2P_ function, and a clip-on sensor in factory mode is read directly. So usage matters
// only for the clip-on sensor and shortRange only for the rest.
static OxError getCorrection(int index, uint16_t usage, bool shortRange, uint16_t* first, uint16_t* second) {
    if (clipOnGuard(index)) return kNotSupported;
    if (!isClipOn(index)) return SNX2P_GetHumanDetectCorrectionParam(index, shortRange, first, second);
    uint8_t b[4] = {};
    const OxError r = get(index, kModes, usage, b, 4);
    if (r == 0) {
        if (first) *first = le16(b);
        if (second) *second = le16(b + 2);
    }
    return r;
}

// Chooses the way as getCorrection does, so a pair is readable and writable under the same
// conditions. The clip-on payload is first in bytes 0-1, second in bytes 2-3.
static OxError setCorrection(int index, uint16_t usage, bool shortRange, uint16_t first, uint16_t second) {
    if (clipOnGuard(index)) return kNotSupported;
    if (!isClipOn(index)) return SNX2P_SetHumanDetectCorrectionParam(index, shortRange, first, second);
    uint8_t b[4];
    put16(b, first);
    put16(b + 2, second);
    return set(index, kModes, usage, b, 4);
}

// Usages 65 and 66 are on the kModes page here. The same numbers on kSensor are the detection
// status and mode.
OxError SNX2C_GetHumanDetectCorrectionShort(int index, uint16_t* first, uint16_t* second) {
    return guarded([&] { return getCorrection(index, 65, true, first, second); });
}
OxError SNX2C_SetHumanDetectCorrectionShort(int index, uint16_t first, uint16_t second) {
    return guarded([&] { return setCorrection(index, 65, true, first, second); });
}
OxError SNX2C_GetHumanDetectCorrectionLong(int index, uint16_t* first, uint16_t* second) {
    return guarded([&] { return getCorrection(index, 66, false, first, second); });
}
OxError SNX2C_SetHumanDetectCorrectionLong(int index, uint16_t first, uint16_t second) {
    return guarded([&] { return setCorrection(index, 66, false, first, second); });
}

OxError SNX2C_StartHumanDetectMeasureVolt(int index) {
    return guarded([&]() -> OxError {
        // This guard refuses every present device outside factory mode. The matching result getter
        // refuses only clip-on sensors there, so other devices can still be read.
        if (runGuard(index)) return kNotSupported;
        return start(index, kModes, 67, 2);
    });
}

OxError SNX2C_GetHumanDetectResultVolt(int index, uint16_t* volt) {
    return guarded([&]() -> OxError {
        if (clipOnGuard(index)) return kNotSupported;
        if (!volt) return kFailed;
        *volt = 0;
        // The clip-on sensor answers a 16-bit word. Other devices answer a single byte on usage
        // 186, so their value is at most 255.
        if (isClipOn(index)) return getU16(index, kModes, 67, volt);
        uint8_t b = 0;
        const OxError r = rawGet(index, 0xFF02, 186, &b, 1);
        if (r == 0) *volt = b;
        return r;
    });
}

OxError SNX2C_StartHumanDetectMeasureDistance(int index) {
    return guarded([&]() -> OxError {
        if (runGuard(index)) return kNotSupported;
        return start(index, kModes, 68, 2);
    });
}

OxError SNX2C_GetHumanDetectResultDistance(int index, uint16_t* distance) {
    return guarded([&]() -> OxError {
        if (clipOnGuard(index)) return kNotSupported;
        if (!distance) return kFailed;
        *distance = 0;
        // Unlike the volt result, both kinds answer two bytes here. They differ in page, usage and
        // in the raw transfer used for the second.
        if (isClipOn(index)) return getU16(index, kModes, 68, distance);
        uint8_t b[2] = {};
        const OxError r = rawGet(index, 0xFF02, 187, b, 2);
        if (r == 0) *distance = le16(b);
        return r;
    });
}

// ---- colour sensor, arm and modes ------------------------------------------------------------

OxError SNX2C_GetColorSensorSerialNumber(int index, char* serial) {
    return guarded([&]() -> OxError {
        if (!serial) return kFailed;
        // Reads straight into the caller's buffer, which must hold 8 bytes. No terminator is
        // added, so the text cannot be used as a C string as it stands.
        return get(index, kSensor, 97, reinterpret_cast<uint8_t*>(serial), 8);
    });
}

OxError SNX2C_GetColorSensorFirmVersion(int index, char* version) {
    return guarded([&]() -> OxError {
        if (!version) return kFailed;
        // As with the serial number, 10 bytes go straight into the caller's buffer and no
        // terminator is added.
        return get(index, kSensor, 98, reinterpret_cast<uint8_t*>(version), 10);
    });
}

OxError SNX2C_GetColorSensorStatus(int index, int* status) {
    return guarded([&]() -> OxError {
        if (!status) return kFailed;
        *status = 0xFFFF;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 99, b, 2);
        // Only 0 and 1 are known states. Any other first byte is reported as 0xFFFF with a
        // successful result.
        if (r == 0) *status = b[0] == 1 ? 1 : b[0] == 0 ? 0 : 0xFFFF;
        return r;
    });
}

OxError SNX2C_SetColorSensorStatus(int index, int status, uint32_t timeout, bool useTimeout) {
    return guarded([&]() -> OxError {
        if (status != 0 && status != 1) return kFailed;
        const OxError r = setPair(index, kSensor, 99, static_cast<uint8_t>(status));
        CSNX2Manage& m = reg();
        // Sensors outside this list answer with the set's own result. For the listed ones the
        // outcome is decided by polling usage 99 until the state settles.
        if (!(m.IsZF104(index) || m.IsZG102(index) || m.IsZJ106(index) || m.IsIFSv3(index) ||
              m.IsHSv2(index)))
            return r;
        // One round is 100 ms, so a timeout of 250 gives 2 rounds, and 50 gives 0, raised to 1 so
        // that the state is read at least once. Without a timeout the limit is 1800 rounds, or 180
        // seconds of pauses.
        uint32_t rounds = useTimeout ? timeout / 100 : 1800;
        if (rounds == 0) rounds = 1;
        for (uint32_t i = 0; i < rounds; ++i) {
            sleepMs(100);
            uint8_t b[2] = {};
            if (getNoWait(index, kSensor, 99, b, 2) != 0) return kFailed;
            // Any word other than 0 or 1 means the state is not settled, and polling goes on.
            // Settling in the opposite state ends the wait with kFailed at once.
            const uint16_t word = le16(b);
            if (word == 0) return status == 0 ? 0 : kFailed;
            if (word == 1) return status == 1 ? 0 : kFailed;
        }
        return kFailed;
    });
}

OxError SNX2C_GetArmMoveCounter(int index, uint32_t* count) {
    return guarded([&]() -> OxError {
        if (!count) return kFailed;
        uint8_t b[4] = {};
        const OxError r = get(index, kSensor, 100, b, 4);
        // Low byte first. The top byte is widened to unsigned before its shift, because 0x80 or
        // more shifted by 24 as an int would reach the sign bit.
        if (r == 0) *count = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
        return r;
    });
}

OxError SNX2C_SetArmMoveCounter(int index, uint32_t count) {
    return guarded([&]() -> OxError {
        // The counter can be read in any mode, but on a present device it is written only in
        // factory mode.
        if (runGuard(index)) return kNotSupported;
        const uint8_t b[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
        return set(index, kSensor, 100, b, 4);
    });
}

OxError SNX2C_GetHoverWarmingUp(int index, bool* warming) {
    return guarded([&] { return getByte0(index, kSensor, 104, warming); });
}

OxError SNX2C_SetHoverWarmingUp(int index, int on) {
    return guarded([&]() -> OxError {
        if (on != 0 && on != 1) return kRange;
        return setPair(index, kSensor, 104, static_cast<uint8_t>(on));
    });
}

OxError SNX2C_GetSensorMode(int index, int* mode) {
    return guarded([&]() -> OxError {
        if (!mode) return kFailed;
        *mode = 0;
        uint8_t b[2] = {};
        // Clip-on sensors keep the mode on the kModes page behind the framed get. Other devices
        // need a raw read of 0xFF02/6. Both ways, any nonzero byte is mode 1.
        const OxError r = isClipOn(index) ? get(index, kModes, 1, b, 2) : rawGet(index, 0xFF02, 6, b, 2);
        if (r == 0) *mode = b[0] != 0 ? 1 : 0;
        return r;
    });
}

OxError SNX2C_SetSensorMode(int index, int mode) {
    return guarded([&]() -> OxError {
        if (mode != 0 && mode != 1) return kRange;
        const uint8_t b = static_cast<uint8_t>(mode);
        if (isClipOn(index)) return set(index, kModes, 1, &b, 1);
        const OxError r = rawSet(index, 0xFF02, 6, &b, 1);
        // Holds the caller for 3 seconds after the mode write, even when the write failed, but not
        // for an unknown index. The clip-on path has returned before this point. The wait goes
        // through sleepMs, so a replaced sleeper also covers it.
        if (reg().ExistTargetDevice(index)) sleepMs(3000);
        return r;
    });
}

OxError SNX2C_GetColorSensorJiguMode(int index, bool* on) {
    return guarded([&] { return getByte0(index, kData, 104, on); });
}

OxError SNX2C_SetColorSensorJiguMode(int index, int on) {
    return guarded([&]() -> OxError {
        if (on != 0 && on != 1) return kRange;
        // Off is sent as 2, not 0, so this setter cannot pass its argument through as the other
        // switches do.
        return setPair(index, kData, 104, on ? 1 : 2);
    });
}

OxError SNX2C_GetColorSensorGainMode(int index, bool* mode) {
    return guarded([&] { return getByte0(index, kData, 107, mode); });
}

OxError SNX2C_SetColorSensorGainMode(int index, int mode) {
    return guarded([&]() -> OxError {
        if (mode != 0 && mode != 1) return kRange;
        return setPair(index, kData, 107, static_cast<uint8_t>(mode));
    });
}

OxError SNX2C_GetColorSensorGainSetting(int index, int* a, int* b, int* c) {
    return guarded([&]() -> OxError {
        uint8_t d[6] = {};
        const OxError r = get(index, kData, 108, d, 6);
        if (r == 0) {
            // The three settings sit at bytes 0, 2 and 4, and the bytes between them are ignored.
            // Each output may be null.
            if (a) *a = d[0] != 0;
            if (b) *b = d[2] != 0;
            if (c) *c = d[4] != 0;
        }
        return r;
    });
}

OxError SNX2C_SetColorSensorGainSetting(int index, int a, int b, int c) {
    return guarded([&]() -> OxError {
        // All three are checked before anything is sent, so one bad value leaves the whole setting
        // unchanged.
        for (int v : {a, b, c})
            if (v != 0 && v != 1) return kRange;
        const uint8_t d[6] = {static_cast<uint8_t>(a), 0, static_cast<uint8_t>(b), 0,
                              static_cast<uint8_t>(c), 0};
        return set(index, kData, 108, d, 6);
    });
}

// ---- measurement and zero calibration ---------------------------------------------------------

OxError SNX2C_CheckColorMeasureStatus(int index, uint16_t expected) {
    return guarded([&]() -> OxError {
        const Status st = pollStatus(index, kSensor, 101, 1800);
        if (OxErrorIsNegative(st.result)) return st.result;
        // The rounds ran out while the sensor was still busy, which gets a code of its own, apart
        // from a failed measurement.
        if (st.busy) return 0x80000013;
        // The special words are sorted out before the comparison, so they can never count as a
        // match: with expected at 0xFFFF the answer is still kFailed.
        switch (st.word) {
        case 0xFFFC: return 0x8000000c;
        case 0xFFFB: return 0x80000020;
        case 0xFFFD:
        case 0xFFFF: return kFailed;
        default: return st.word == expected ? 0 : kFailed;
        }
    });
}

OxError SNX2C_StartColorMeasure(int index, int mode) {
    return guarded([&]() -> OxError {
        CSNX2Manage& m = reg();
        // ZJ106 takes only modes 1 and 4096, and the other sensors take anything but 4096 at this
        // point. Mode 2 on ZJ106 gives kFailed here, while mode 5 on another sensor passes and
        // then gets kRange below.
        if (m.IsZJ106(index) ? (mode != 1 && mode != 4096) : mode == 4096) return kFailed;
        // Mode 4096 does not fit the byte and stays as 0, 0, so ZJ106 is sent zeros and the status
        // check below then waits for word 0.
        uint8_t b[2] = {0, 0};
        if (mode >= 0 && mode <= 4)
            b[0] = static_cast<uint8_t>(mode);
        else if (mode != 4096)
            return kRange;
        // These two return once the set is done, and the caller reads the result later. The others
        // are set without the command-result wait and then polled until the status word equals the
        // mode sent, so the call blocks for the whole measurement.
        if (m.IsSNX2(index) || m.IsZS101(index)) return set(index, kSensor, 101, b, 2);
        if (OxError r = setNoWait(index, kSensor, 101, b, 2)) return r;
        const OxError r = SNX2C_CheckColorMeasureStatus(index, b[0]);
        return OxErrorIsNegative(r) ? r : 0;
    });
}

OxError SNX2C_GetColorMeasureMode(int index, int* mode) {
    return guarded([&]() -> OxError {
        if (!mode) return kFailed;
        *mode = 0xFFFF;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 101, b, 2);
        if (r == 0) {
            // Words 2 and 3 are both reported as mode 3, so a measurement started with mode 2 does
            // not read back as 2. Any other word above 1, the busy word included, becomes 0xFFFF.
            const uint16_t w = le16(b);
            *mode = w == 0 ? 0 : w == 1 ? 1 : (w == 2 || w == 3) ? 3 : 0xFFFF;
        }
        return r;
    });
}

OxError SNX2C_GetColorMeasureResult(int index, double* x, double* y, double* z) {
    return guarded([&] { return getTriple(index, kSensor, 102, x, y, z); });
}

bool SNX2C_CheckColorSensorZeroCalibStatus(int index) {
    return guardedBool([&] {
        const Status st = pollStatus(index, kSensor, 103, 1800);
        // Words 1 and 0xFFFF count as failure, as do a failed read and a sensor still busy after
        // the last round. Any other word is success.
        return st.result == 0 && !st.busy && st.word != 1 && st.word != 0xFFFF;
    });
}

OxError SNX2C_StartColorSensorZeroCalib(int index) {
    return guarded([&]() -> OxError {
        CSNX2Manage& m = reg();
        const uint8_t z[2] = {};
        switch (m.GetCommunicationPath(index)) {
        case SNX2_PATH_USB:
            // These two return after the set, and the caller asks for the result later. Other
            // sensors on USB are polled here until the calibration ends.
            if (m.IsSNX2(index) || m.IsZS101(index)) return set(index, kSensor, 103, z, 2);
            if (OxError r = setNoWait(index, kSensor, 103, z, 2)) return r;
            return SNX2C_CheckColorSensorZeroCalibStatus(index) ? 0 : kFailed;
        case SNX2_PATH_SERIAL:
            // The serial path does not poll, so success here means the command was accepted, not
            // that the calibration has finished.
            return set(index, kSensor, 103, nullptr, 0);
        default:
            return m.ExistTargetDevice(index) ? kFailed : 0x8000000a;
        }
    });
}

OxError SNX2C_GetColorSensorZeroCalibResult(int index, int* result) {
    return guarded([&]() -> OxError {
        if (!result) return kFailed;
        *result = 0xFFFF;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 103, b, 2);
        if (r == 0) {
            // The word 0xFFFE is passed on rather than folded into 0xFFFF, because it is the busy
            // word pollStatus looks for and lets the caller see that calibration is still running.
            const uint16_t w = le16(b);
            *result = (w == 0 || w == 1 || w == 0xFFFE) ? w : 0xFFFF;
        }
        return r;
    });
}

// Usage 105 serves both ways: a zero pair written to it starts the count, and reading it tells
// whether a result exists. The values are then fetched from usage 106, so the order is start,
// check, get.
OxError SNX2C_StartColorMeasureXYZCount(int index) {
    return guarded([&] { return setPair(index, kData, 105, 0); });
}

OxError SNX2C_ExistColorXYZCountResult(int index, bool* exists) {
    return guarded([&] { return getByte0(index, kData, 105, exists); });
}

// Same text form as the normal measurement result, so one parser serves both and the outputs stay
// unchanged on failure.
OxError SNX2C_GetColorXYZCountResult(int index, double* x, double* y, double* z) {
    return guarded([&] { return getTriple(index, kData, 106, x, y, z); });
}

// ---- colour-sensor data tables ----------------------------------------------------------------

OxError SNX2C_GetColorSensorFactoryDataIndex(int index, int* table) {
    return guarded([&]() -> OxError {
        if (!table) return kFailed;
        *table = 0;
        uint8_t b[2] = {};
        const OxError r = get(index, kData, 128, b, 2);
        if (r != 0) return r;
        // A table number above 2 is an error even though the read succeeded, and the output keeps
        // the 0 set above. The setter accepts the same 0 to 2.
        if (b[0] > 2) return kFailed;
        *table = b[0];
        return 0;
    });
}

OxError SNX2C_SetColorSensorFactoryDataIndex(int index, int table) {
    return guarded([&]() -> OxError {
        if (table < 0 || table > 2) return kRange;
        return setPair(index, kData, 128, static_cast<uint8_t>(table));
    });
}

OxError SNX2C_SendColorSensorCalibData(int index) {
    // The payload is empty on USB as well, so this does not go through start(), which would send
    // zero bytes there.
    return guarded([&] { return set(index, kData, 160, nullptr, 0); });
}

}  // extern "C"
