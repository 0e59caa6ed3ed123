// The interface by device index: search, control, identity, illuminance, human detection,
// the colour sensor and colour measurement, and the functions by monitor-link handle.
#include "api.h"
#include "clock.h"
#include "guard.h"

using snx2::device;

namespace {

// kFailed answers a missing pointer and most unknown selectors, kRange a value outside its limits.
// Some getters also answer kRange for an unknown selector, so callers can see either code for that
// mistake.
constexpr OxError kFailed = 0x80000000, kRange = 0x80000001;

// Every sensor-kind test of a handle, in the order the validity check runs them.
using Test = bool (CSNX2Manage::*)(OxHandle) const;

// Calls one member test of the device manager on the handle inside guardedBool. The manager is
// fetched inside the lambda too, so an exception while getting it falls under the same guard as
// one from the test.
bool kindTest(void* handle, Test test) {
    return snx2::guardedBool([&] { return (deviceManage().*test)(static_cast<OxHandle>(handle)); });
}

// Starts a colour measurement and reads its three values. The outputs are zeroed before the start,
// so a start that fails leaves zeros and not the caller's old numbers. With acceptWarning, status
// 0x80000020 from the start does not stop the measurement; without it, any non-zero start status
// does.
OxError measureTriple(int index, double* x, double* y, double* z, OxError (*start)(int), bool acceptWarning) {
    return device(index, [&]() -> OxError {
        // All three pointers are tested before the first write, so a call with one of them missing
        // changes none of the others.
        if (!x || !y || !z) return kFailed;
        *x = *y = *z = 0;
        const OxError s = start(index);
        if (acceptWarning) {
            if (OxErrorIsNegative(s) && s != 0x80000020) return s;
        } else if (s != 0) {
            return s;
        }
        const OxError r = SNX2C_GetColorMeasureResult(index, x, y, z);
        // In warning mode a negative read status wins, otherwise the start status is returned. A
        // start of 0x80000020 followed by a read of 0 therefore gives 0x80000020 with the values
        // filled in, and a non-negative read status other than 0 is replaced by the start's.
        return acceptWarning ? (OxErrorIsNegative(r) ? r : s) : r;
    });
}

// Same sequence as measureTriple without the warning mode, but with its own pair of start and
// result calls, which take no measurement kind.
OxError measureJigu(int index, double* x, double* y, double* z) {
    return device(index, [&]() -> OxError {
        if (!x || !y || !z) return kFailed;
        *x = *y = *z = 0;
        const OxError s = SNX2C_StartColorMeasureXYZCount(index);
        if (s != 0) return s;
        return SNX2C_GetColorXYZCountResult(index, x, y, z);
    });
}

// Runs a start and read pair whose result is 16 bits wide and widens it to the caller's int. A
// failed start leaves *volt at 0; after a failed read *volt holds whatever the read put into v, or
// 0 if it wrote nothing.
OxError measureVolt(int index, int* volt, OxError (*start)(int), OxError (*read)(int, uint16_t*)) {
    return device(index, [&]() -> OxError {
        if (!volt) return kFailed;
        *volt = 0;
        if (OxError s = start(index)) return s;
        uint16_t v = 0;
        const OxError r = read(index, &v);
        *volt = v;
        return r;
    });
}

using CorrectionSet = OxError (*)(int, uint16_t, double);
using CorrectionGet = OxError (*)(int, double*, uint16_t*);

// A null f stands for a selector outside the tables and becomes kFailed. The cast to 16 bits loses
// nothing because both callers have already limited r to 1023 with correctionValuesOk.
OxError setCorrection(int index, CorrectionSet f, unsigned r, double v) {
    return f ? f(index, static_cast<uint16_t>(r), v) : kFailed;
}

// Reads into locals and copies them out only on status 0, so the caller's variables keep their
// contents on any other status. Either output may be null, but f must not be: callers check the
// selector first.
OxError getCorrection(CorrectionGet f, int index, double* v, int* r) {
    double value = 0;
    uint16_t raw = 0;
    const OxError e = f(index, &value, &raw);
    if (e == 0) {
        if (v) *v = value;
        if (r) *r = raw;
    }
    return e;
}

// Picks the setter by range (row: 0 Low, 1 Full) and point (column: 0 Low, 1 Middle, 2 High), so
// range 1 with point 2 gives FullHigh. Anything outside gives null, which setCorrection reports as
// kFailed.
CorrectionSet frontSetter(int range, int point) {
    static const CorrectionSet table[2][3] = {
        {SNX2C_SetFrontIlluminanceSensorCorrectionLowLow, SNX2C_SetFrontIlluminanceSensorCorrectionLowMiddle,
         SNX2C_SetFrontIlluminanceSensorCorrectionLowHigh},
        {SNX2C_SetFrontIlluminanceSensorCorrectionFullLow, SNX2C_SetFrontIlluminanceSensorCorrectionFullMiddle,
         SNX2C_SetFrontIlluminanceSensorCorrectionFullHigh}};
    return (range >= 0 && range <= 1 && point >= 0 && point <= 2) ? table[range][point] : nullptr;
}

// Same rows and columns as frontSetter; keep both tables in step, or a value would be read back
// from another slot than it was written to.
CorrectionGet frontGetter(int range, int point) {
    static const CorrectionGet table[2][3] = {
        {SNX2C_GetFrontIlluminanceSensorCorrectionLowLow, SNX2C_GetFrontIlluminanceSensorCorrectionLowMiddle,
         SNX2C_GetFrontIlluminanceSensorCorrectionLowHigh},
        {SNX2C_GetFrontIlluminanceSensorCorrectionFullLow, SNX2C_GetFrontIlluminanceSensorCorrectionFullMiddle,
         SNX2C_GetFrontIlluminanceSensorCorrectionFullHigh}};
    return (range >= 0 && range <= 1 && point >= 0 && point <= 2) ? table[range][point] : nullptr;
}

// Indexed by point, 0 to 2. The array itself checks nothing, so callers must test point before
// they index it.
const CorrectionSet kUpperSet[3] = {SNX2C_SetUpperIlluminanceSensorCorrectionLow,
                                    SNX2C_SetUpperIlluminanceSensorCorrectionMiddle,
                                    SNX2C_SetUpperIlluminanceSensorCorrectionHigh};
// Same order as kUpperSet, so that one point number names the same correction for writing and
// reading.
const CorrectionGet kUpperGet[3] = {SNX2C_GetUpperIlluminanceSensorCorrectionLow,
                                    SNX2C_GetUpperIlluminanceSensorCorrectionMiddle,
                                    SNX2C_GetUpperIlluminanceSensorCorrectionHigh};

// The limits belong to the accepted range: v may be 0 or 4000 and r may be 1023, while r of 1024
// is refused.
bool correctionValuesOk(unsigned r, double v) { return !(v < 0 || v > 4000 || r > 1023); }

}  // namespace

extern "C" {

// ---- library, search and control --------------------------------------------------------------

uint32_t SNX2_LibVersion(void) { return SNX2_LIB_VERSION; }

// Returns the number the manager's search gives. A search that could not start or that threw also
// returns 0, so the caller cannot tell these cases from finding nothing.
uint32_t SNX2_Find(int path) {
    try {
        CSNX2Manage& m = deviceManage();
        // When processing does not start, the function leaves without EndProcessing; the end call
        // is paired with a successful start.
        if (!m.StartProcessing()) return 0;
        uint32_t n = 0;
        // The inner try swallows an exception from the search so that EndProcessing below still
        // runs; n then stays 0. Left to the outer handler, the exception would skip the end call.
        try {
            n = static_cast<uint32_t>(m.Find(path));
        } catch (...) {
        }
        m.EndProcessing();
        return n;
    } catch (...) {
        return 0;
    }
}

// Returns a path and not an OxError, so it does its own catching: an exception becomes
// SNX2_PATH_NONE and does not cross the C interface.
uint32_t SNX2_GetCommunicationPath(int index) {
    try {
        return deviceManage().GetCommunicationPath(index);
    } catch (...) {
        return SNX2_PATH_NONE;
    }
}

OxError SNX2_GetControl(int index, int* pin) {
    // The PIN is handed over whatever the status is. It starts at 0, so a failed request that
    // writes no PIN gives the caller 0; the status decides whether the number counts. A null pin
    // merely drops the number.
    return device(index, [&]() -> OxError {
        uint16_t p = 0;
        const OxError r = SNX2C_AquireControlPIN(index, &p);
        if (pin) *pin = p;
        return r;
    });
}

OxError SNX2_ReleaseControl(int index) { return device(index, [&] { return SNX2C_ReturnControlPIN(index); }); }
OxError SNX2_ForceRelease(int index) { return device(index, [&] { return SNX2C_ForceResetControlPIN(index); }); }

// ---- identity and modes ----------------------------------------------------------------------

OxError SNX2_GetSerialModel(int index, char* serial, char* model) {
    // Each string is optional, and a null one is skipped and counts as success. The model is read
    // even when the serial number failed; if both fail, the serial's status is returned.
    return device(index, [&]() -> OxError {
        const OxError s = serial ? SNX2C_GetSerialNumber(index, serial) : 0;
        const OxError m = model ? SNX2C_GetModelName(index, model) : 0;
        return s != 0 ? s : m;
    });
}

// Null leaves that string of the monitor unchanged. The two writes are independent: a failed
// serial does not stop the model from being written, and nothing is rolled back, so an error can
// mean that one of the two was changed.
OxError SNX2_SetSerialModel(int index, const char* serial, const char* model) {
    return device(index, [&]() -> OxError {
        const OxError s = serial ? SNX2C_SetSerialNumber(index, serial) : 0;
        const OxError m = model ? SNX2C_SetModelName(index, model) : 0;
        return s != 0 ? s : m;
    });
}

OxError SNX2_GetFirmVersion(int index, uint32_t* first, uint32_t* second) {
    return device(index, [&] { return SNX2C_GetFirmVersion(index, first, second); });
}
OxError SNX2_Reset(int index, int kind) { return device(index, [&] { return SNX2C_EachReset(index, kind); }); }
OxError SNX2_SetSensorMode(int index, int mode) { return device(index, [&] { return SNX2C_SetSensorMode(index, mode); }); }
OxError SNX2_GetSensorMode(int index, int* mode) { return device(index, [&] { return SNX2C_GetSensorMode(index, mode); }); }

// ---- illuminance ------------------------------------------------------------------------------

OxError SNX2_MeasureFrontIlluminanceByLux(int index, double* lux) {
    // Makes up to five complete measurements and stops at the first value above 0. A failed start
    // ends the function at once, whereas a zero reading is tried again.
    return device(index, [&]() -> OxError {
        if (!lux) return kFailed;
        *lux = 0;
        OxError r = 0;
        for (int round = 0; round < 5; ++round) {
            if (OxError s = SNX2C_StartFrontIlluminanceMeasureLux(index)) return s;
            r = SNX2C_GetFrontIlluminanceResultLux(index, lux);
            // The value decides here, not the status: a failed read that leaves 0 is repeated too,
            // and r then holds the status of the latest round.
            if (*lux > 0) break;
            // The pause follows every round without light, the fifth included, so a measurement
            // that stays at 0 takes at least one second.
            snx2::sleepMs(200);
        }
        return r;
    });
}

// A single measurement: unlike the front sensor's function, a reading of 0 is returned as it is,
// without another round.
OxError SNX2_MeasureUpperIlluminanceByLux(int index, double* lux) {
    return device(index, [&]() -> OxError {
        if (!lux) return kFailed;
        *lux = 0;
        if (OxError s = SNX2C_StartUpperIlluminanceMeasureLux(index)) return s;
        return SNX2C_GetUpperIlluminanceResultLux(index, lux);
    });
}

OxError SNX2_MeasureFrontIlluminanceByVolt(int index, int* volt) {
    return measureVolt(index, volt, SNX2C_StartFrontIlluminanceMeasureVolt, SNX2C_GetFrontIlluminanceResultVolt);
}
OxError SNX2_MeasureUpperIlluminanceByVolt(int index, int* volt) {
    return measureVolt(index, volt, SNX2C_StartUpperIlluminanceMeasureVolt, SNX2C_GetUpperIlluminanceResultVolt);
}

// The values are checked before the selectors. With r at 2000 the answer is kRange whatever range
// and point say; with valid values and range 2 it is kFailed from setCorrection.
OxError SNX2_SetFrontIlluminanceSensorCorrection(int index, int range, int point, unsigned r, double v) {
    return device(index, [&]() -> OxError {
        if (!correctionValuesOk(r, v)) return kRange;
        return setCorrection(index, frontSetter(range, point), r, v);
    });
}

OxError SNX2_GetFrontIlluminanceSensorCorrection(int index, int range, int point, double* v, int* r) {
    return device(index, [&]() -> OxError {
        // The getter must be tested before use because getCorrection calls it unconditionally. An
        // unknown range or point is kFailed here, while the upper sensor's getter answers kRange
        // for a wrong point.
        const CorrectionGet f = frontGetter(range, point);
        return f ? getCorrection(f, index, v, r) : kFailed;
    });
}

OxError SNX2_SetUpperIlluminanceSensorCorrection(int index, int point, unsigned r, double v) {
    return device(index, [&]() -> OxError {
        if (!correctionValuesOk(r, v)) return kRange;
        // The bounds test guards the array access; a point outside 0 to 2 turns into null and so
        // into kFailed.
        return setCorrection(index, (point >= 0 && point <= 2) ? kUpperSet[point] : nullptr, r, v);
    });
}

OxError SNX2_GetUpperIlluminanceSensorCorrection(int index, int point, double* v, int* r) {
    return device(index, [&]() -> OxError {
        // Must come before the index into kUpperGet, which has three entries.
        if (point < 0 || point > 2) return kRange;
        return getCorrection(kUpperGet[point], index, v, r);
    });
}

OxError SNX2_SetFrontIlluminanceSensorRange(int index, int range) {
    return device(index, [&] { return SNX2C_SetFrontIlluminanceSensorRange(index, range); });
}
OxError SNX2_GetFrontIlluminanceSensorRange(int index, int* range) {
    return device(index, [&] { return SNX2C_GetFrontIlluminanceSensorRange(index, range); });
}

// ---- human detection --------------------------------------------------------------------------

OxError SNX2_SetHumanDetectOnOff(int index, int on) { return device(index, [&] { return SNX2C_SetHumanDetectOnOff(index, on); }); }
// A null output is refused here, before the request is made; the other human-detection getters for
// mode and status do the same.
OxError SNX2_GetHumanDetectOnOff(int index, bool* on) {
    return device(index, [&]() -> OxError { return on ? SNX2C_GetHumanDetectOnOff(index, on) : kFailed; });
}
OxError SNX2_SetHumanDetectMode(int index, int mode) { return device(index, [&] { return SNX2C_SetHumanDetectMode(index, mode); }); }
OxError SNX2_GetHumanDetectMode(int index, int* mode) {
    return device(index, [&]() -> OxError { return mode ? SNX2C_GetHumanDetectMode(index, mode) : kFailed; });
}
OxError SNX2_GetHumanDetectStatus(int index, int* status) {
    return device(index, [&]() -> OxError { return status ? SNX2C_GetHumanDetectStatus(index, status) : kFailed; });
}

// Reads a 16-bit human-detection value like measureVolt, except that the start request depends on
// the device. The output is zeroed first and is written after the read whatever its status.
static OxError humanMeasure(int index, int* out, OxError (*start)(int), OxError (*read)(int, uint16_t*)) {
    return device(index, [&]() -> OxError {
        if (!out) return kFailed;
        *out = 0;
        // Devices for which IsSNX2 is false get no start request; their value is read straight
        // away. A failed start leaves *out at 0.
        if (deviceManage().IsSNX2(index))
            if (OxError s = start(index)) return s;
        uint16_t v = 0;
        const OxError r = read(index, &v);
        *out = v;
        return r;
    });
}

OxError SNX2_MeasureHumanDetectVolt(int index, int* volt) {
    return humanMeasure(index, volt, SNX2C_StartHumanDetectMeasureVolt, SNX2C_GetHumanDetectResultVolt);
}
OxError SNX2_MeasureHumanDetectDistance(int index, int* distance) {
    return humanMeasure(index, distance, SNX2C_StartHumanDetectMeasureDistance, SNX2C_GetHumanDetectResultDistance);
}

OxError SNX2_SetHumanDetectCorrectionData(int index, int kind, unsigned first, unsigned second) {
    return device(index, [&]() -> OxError {
        // The limits apply to both kinds and make the 16-bit casts below lossless: first may be
        // 65535 and second 1023. They are tested before kind, so kFailed for an unknown kind
        // appears only with valid numbers.
        if (first > 0xFFFF || second > 1023) return kRange;
        if (kind == 0) return SNX2C_SetHumanDetectCorrectionShort(index, static_cast<uint16_t>(first), static_cast<uint16_t>(second));
        if (kind == 1) return SNX2C_SetHumanDetectCorrectionLong(index, static_cast<uint16_t>(first), static_cast<uint16_t>(second));
        return kFailed;
    });
}

OxError SNX2_GetHumanDetectCorrectionData(int index, int kind, int* first, int* second) {
    return device(index, [&]() -> OxError {
        // An unknown kind is kRange here but kFailed in the setter. The test also lets the
        // conditional below treat everything other than 0 as the long correction.
        if (kind != 0 && kind != 1) return kRange;
        uint16_t a = 0, b = 0;
        const OxError r = kind == 0 ? SNX2C_GetHumanDetectCorrectionShort(index, &a, &b)
                                    : SNX2C_GetHumanDetectCorrectionLong(index, &a, &b);
        // The locals are copied out only on success, so after an error the caller's variables are
        // unchanged; either pointer may be null.
        if (r == 0) {
            if (first) *first = a;
            if (second) *second = b;
        }
        return r;
    });
}

OxError SNX2_SetHumanDetectAutoTransitionOnOff(int index, bool on) {
    return device(index, [&] { return SNX2C_SetHumanDetectAutoTransitionOnOff(index, on); });
}
OxError SNX2_GetHumanDetectAutoTransitionOnOff(int index, bool* on) {
    return device(index, [&] { return SNX2C_GetHumanDetectAutoTransitionOnOff(index, on); });
}
OxError SNX2_SetHumanDetectCorrectionOffset(int index, uint16_t offset) {
    return device(index, [&] { return SNX2C_SetHumanDetectCorrectionOffset(index, offset); });
}
OxError SNX2_GetHumanDetectCorrectionOffset(int index, uint16_t* offset) {
    return device(index, [&] { return SNX2C_GetHumanDetectCorrectionOffset(index, offset); });
}
OxError SNX2_GetHumanDetectTimeToEnable(int index, int which, uint16_t* time) {
    return device(index, [&]() -> OxError {
        // The values 0 and 0xFFFF are refused before any request; other values of which are passed
        // on unchecked.
        if (which == 0 || which == 0xFFFF) return kFailed;
        return SNX2C_GetHumanDetectTimeToEnable(index, which, time);
    });
}

// ---- colour sensor, arm, gain -----------------------------------------------------------------

OxError SNX2_GetColorSensorSerial(int index, char* serial) {
    return device(index, [&]() -> OxError { return serial ? SNX2C_GetColorSensorSerialNumber(index, serial) : kFailed; });
}
OxError SNX2_GetColorSensorFirmVersion(int index, char* version) {
    return device(index, [&]() -> OxError { return version ? SNX2C_GetColorSensorFirmVersion(index, version) : kFailed; });
}
// Opening and closing share one call, with 1 to open and 0 to close. The plain forms pass a
// timeout of 0 with the last flag false; the forms with a specified timeout pass the caller's
// number with the flag true, so even a given 0 differs from none.
OxError SNX2_ColorSensorOpen(int index) { return device(index, [&] { return SNX2C_SetColorSensorStatus(index, 1, 0, false); }); }
OxError SNX2_ColorSensorOpenWithSpecifiedTimeout(int index, uint32_t timeout) {
    return device(index, [&] { return SNX2C_SetColorSensorStatus(index, 1, timeout, true); });
}
OxError SNX2_ColorSensorClose(int index) { return device(index, [&] { return SNX2C_SetColorSensorStatus(index, 0, 0, false); }); }
OxError SNX2_ColorSensorCloseWithSpecifiedTimeout(int index, uint32_t timeout) {
    return device(index, [&] { return SNX2C_SetColorSensorStatus(index, 0, timeout, true); });
}
OxError SNX2_ColorSensorStatus(int index, int* status) {
    return device(index, [&]() -> OxError { return status ? SNX2C_GetColorSensorStatus(index, status) : kFailed; });
}
OxError SNX2_GetColorSensorNumMove(int index, uint32_t* count) {
    return device(index, [&]() -> OxError { return count ? SNX2C_GetArmMoveCounter(index, count) : kFailed; });
}
OxError SNX2_SetColorSensorNumMove(int index, uint32_t count) {
    return device(index, [&] { return SNX2C_SetArmMoveCounter(index, count); });
}
OxError SNX2_GetColorSensorWarmingUp(int index, bool* warming) {
    return device(index, [&] { return SNX2C_GetHoverWarmingUp(index, warming); });
}
OxError SNX2_SetColorSensorWarmingUp(int index, int on) {
    return device(index, [&] { return SNX2C_SetHoverWarmingUp(index, on); });
}

// Starts the zero calibration and reads its result. Both a failed step and a non-zero result are
// folded into kFailed; a caller that needs the result number itself uses
// SNX2_GetColorSensorZeroCalibStatus.
OxError SNX2_DoColorSensorZeroCalib(int index) {
    return device(index, [&]() -> OxError {
        if (OxErrorIsNegative(SNX2C_StartColorSensorZeroCalib(index))) return kFailed;
        // Starts as 1 and not 0, so a read that passes without writing a result is not taken for a
        // finished calibration.
        int result = 1;
        if (OxErrorIsNegative(SNX2C_GetColorSensorZeroCalibResult(index, &result))) return kFailed;
        return result == 0 ? 0 : kFailed;
    });
}

OxError SNX2_GetColorSensorZeroCalibStatus(int index, int* status) {
    return device(index, [&]() -> OxError { return status ? SNX2C_GetColorSensorZeroCalibResult(index, status) : kFailed; });
}
OxError SNX2_SetColorSensorJiguMode(int index, int on) {
    return device(index, [&] { return SNX2C_SetColorSensorJiguMode(index, on); });
}
OxError SNX2_GetColorSensorJiguMode(int index, bool* on) {
    return device(index, [&]() -> OxError { return on ? SNX2C_GetColorSensorJiguMode(index, on) : kFailed; });
}

// Both settings always run; a failure of either is reported (the first one when both fail).
OxError SNX2_SetColorSensorGainSetting(int index, int mode, int a, int b, int c) {
    return device(index, [&]() -> OxError {
        const OxError m = SNX2C_SetColorSensorGainMode(index, mode);
        const OxError g = SNX2C_SetColorSensorGainSetting(index, a, b, c);
        return m != 0 ? m : g;
    });
}

// Reads the mode and the three gains independently and reports kFailed only when both reads fail.
// If just one fails the result is 0, and its outputs show what that call left in the locals, which
// start at 0 and false. Null outputs are skipped, and the outputs are written even on kFailed.
OxError SNX2_GetColorSensorGainSetting(int index, int* mode, int* a, int* b, int* c) {
    return device(index, [&]() -> OxError {
        bool m = false;
        int va = 0, vb = 0, vc = 0;
        const OxError rm = SNX2C_GetColorSensorGainMode(index, &m);
        const OxError rg = SNX2C_GetColorSensorGainSetting(index, &va, &vb, &vc);
        if (mode) *mode = m ? 1 : 0;
        if (a) *a = va;
        if (b) *b = vb;
        if (c) *c = vc;
        return (rm != 0 && rg != 0) ? kFailed : 0;
    });
}

// ---- colour measurement ---------------------------------------------------------------------

static OxError start0(int i) { return SNX2C_StartColorMeasure(i, 0); }
// measureTriple takes a start function with only an index, so each measurement kind gets a small
// function that binds its number. A new kind needs one of these and an exported function that
// passes it on.
static OxError start1(int i) { return SNX2C_StartColorMeasure(i, 1); }
static OxError start2(int i) { return SNX2C_StartColorMeasure(i, 2); }
static OxError start3(int i) { return SNX2C_StartColorMeasure(i, 3); }
static OxError start4(int i) { return SNX2C_StartColorMeasure(i, 4); }
static OxError start4096(int i) { return SNX2C_StartColorMeasure(i, 4096); }

// The one measurement that passes acceptWarning as true: status 0x80000020 from its start still
// delivers values. The other users of measureTriple stop on any non-zero start status and return
// zeros.
OxError SNX2_MeasureXYZ(int index, double* x, double* y, double* z) { return measureTriple(index, x, y, z, start0, true); }
OxError SNX2_MeasureRGB(int index, double* r, double* g, double* b) { return measureTriple(index, r, g, b, start1, false); }
OxError SNX2_MeasureXYZCount(int index, double* x, double* y, double* z) { return measureTriple(index, x, y, z, start2, false); }
OxError SNX2_MeasureNotCorrelatedXYZCount(int index, double* x, double* y, double* z) { return measureTriple(index, x, y, z, start3, false); }
OxError SNX2_MeasureRaw(int index, double* x, double* y, double* z) { return measureTriple(index, x, y, z, start4, false); }
OxError SNX2_MeasurePQRCount(int index, double* p, double* q, double* r) { return measureTriple(index, p, q, r, start4096, false); }
OxError SNX2_MeasureJiguXYZCount(int index, double* x, double* y, double* z) { return measureJigu(index, x, y, z); }

// ---- functions by monitor-link handle --------------------------------------------------------

int SNX2_GetHandleIndex(void* handle) {
    // Returns an index and not an OxError, so an exception is turned into -1 here.
    try {
        return deviceManage().GetHandleIndex(static_cast<OxHandle>(handle));
    } catch (...) {
        return -1;
    }
}

// Each of these functions fixes one test of the manager. They all have the same signature, which
// lets SNX2_ValidHandle keep them in a table; a new kind must be added there as well, or its
// handles cannot be registered on that test alone.
bool SNX2_ValidSNX2Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidSNX2Handle); }
bool SNX2_ValidZS101Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZS101Handle); }
bool SNX2_ValidZF105Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZF105Handle); }
bool SNX2_ValidZF105HumanDetectHandle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZF105HumanDetectHandle); }
bool SNX2_ValidZA124Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZA124Handle); }
bool SNX2_ValidZA116Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZA116Handle); }
bool SNX2_ValidZG103Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZG103Handle); }
bool SNX2_ValidZF104Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZF104Handle); }
bool SNX2_ValidZG102Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZG102Handle); }
bool SNX2_ValidZJ106Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidZJ106Handle); }
bool SNX2_ValidIFSv3Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidIFSv3Handle); }
bool SNX2_ValidHSv2Handle(void* h) { return kindTest(h, &CSNX2Manage::IsValidHSv2Handle); }
bool SNX2_ValidIlluminanceHandle(void* h) { return kindTest(h, &CSNX2Manage::IsValidIlluminanceHandle); }

bool SNX2_ValidHandle(void* handle) {
    using Kind = bool (*)(void*);
    static const Kind tests[] = {SNX2_ValidSNX2Handle,   SNX2_ValidZS101Handle, SNX2_ValidZF105Handle,
                                 SNX2_ValidZF105HumanDetectHandle, SNX2_ValidZA124Handle,
                                 SNX2_ValidZA116Handle,  SNX2_ValidZG103Handle, SNX2_ValidZF104Handle,
                                 SNX2_ValidZG102Handle,  SNX2_ValidZJ106Handle, SNX2_ValidIFSv3Handle,
                                 SNX2_ValidHSv2Handle,   SNX2_ValidIlluminanceHandle};
    bool any = false;
    // The call stands left of || on purpose: with the operands swapped, the first match would
    // short-circuit the tests after it.
    for (Kind t : tests) any = t(handle) || any;  // every test runs
    return any;
}

OxError SNX2_RegisterHandle(void* handle) {
    return snx2::guarded([&]() -> OxError {
        // A handle that passes none of the kind tests is refused before it reaches AddHandle, so
        // the manager's list takes no such handle through this function.
        if (!SNX2_ValidHandle(handle)) return kFailed;
        return deviceManage().AddHandle(static_cast<OxHandle>(handle));
    });
}

}  // extern "C"
