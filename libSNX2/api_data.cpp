// The interface by device index for the sensors' data: data table choice, description and
// date, calibration and correction data, matrices, correlation tables, temperature and
// brightness tables, the reference instrument, luminance-level parameters and infrared.
#include "api.h"
#include "command.h"

using snx2::capability;
using snx2::device;

namespace {

// Exports C entry points that take a device index and turn each call into one or more SNX2C_
// commands. The work runs inside device() or capability(), so a call holds the busy flag for its
// whole command sequence and a busy device yields kBusy or false. Bodies therefore call the SNX2C_
// layer and not another SNX2_ function, which would ask for the flag a second time. Many functions
// first ask factory() which data set is current and pick the Factory or User variant of the same
// command. Optional pieces are skipped on null or zero arguments, and their results merge through
// Combined.
constexpr OxError kFailed = 0x80000000, kRange = 0x80000001, kNotSupported = 0x80000007;

// Callers read this once per operation and keep the answer, so all commands of one call address
// the same data set.
bool factory(int index) { return deviceManage().IsColorSensorDataFactory(index); }

// Several commands in one result: "not supported" before failure before success.
struct Combined {
    // The flags are only ever raised, so the order of add() calls does not affect the result.
    bool notSupported = false, failed = false;
    // Any non-zero code other than kNotSupported counts as a failure, and its exact value is lost:
    // result() later reports plain kFailed.
    void add(OxError r) {
        if (r == kNotSupported) notSupported = true;
        else if (r != 0) failed = true;
    }
    // For example, adding 0, 0x80000000 and 0x80000007 gives 0x80000007, while adding 0 and
    // 0x8000000c gives 0x80000000. With nothing added the result is 0.
    OxError result() const { return notSupported ? kNotSupported : failed ? kFailed : 0; }
};

// Mirrors the monitor's state (0xFF01/105) into the data index 2; results not looked at.
void mirrorState(int index, uint8_t first) {
    // The byte read from 0xFF01/105 goes into the third position, after the caller's first byte
    // and a zero. With first = 1 and a state of 5 the bytes written are 1, 0, 5, 0. If the read
    // fails nothing is written, so a made-up state of 0 never reaches the device.
    uint8_t state = 0;
    if (OxErrorIsNegative(snx2::rawGet(index, 0xFF01, 105, &state, 1))) return;
    const uint8_t b[4] = {first, 0, state, 0};
    snx2::set(index, 0xFF14, 1, b, 4);
}

// Shared guard for the correlation tables: it checks the table number, asks for the current size,
// compares it with the caller's capacity and only then transfers. Both callables run before this
// function returns, so they may capture the caller's locals by reference.
template <typename Size, typename Move>
OxError sizedTable(int table, uint64_t capacity, Size size, Move move) {
    // Only tables 0 and 3 are accepted; the check comes first so that a wrong number costs no
    // device traffic.
    if (table != 0 && table != 3) return kFailed;
    uint64_t n = 0;
    const OxError r = size(&n);
    // A failed size query is returned with its own code, unlike the temperature coefficient
    // functions below, which turn it into kFailed.
    if (OxErrorIsNegative(r)) return r;
    // The transfer uses the reported size, not the capacity. With a reported size of 64, a
    // capacity of 100 moves 64 entries and a capacity of 63 fails before anything is moved.
    if (capacity < n) return kFailed;
    return move(n);
}

}  // namespace

extern "C" {

// ---- data table, description and date -----------------------------------------------------------

OxError SNX2_SetColorSensorDataIndex(int index, int table, unsigned correction) {
    // Factory tables are tried first, then user tables; a table available in neither set ends in
    // kRange. The steps stop at the first non-zero result, and commands already sent are not
    // undone.
    return device(index, [&]() -> OxError {
        if (SNX2P_IsAvailableFactoryColorSensorDataTable(index, table)) {
            // Corrections 0 to 3 are valid. The parameter is unsigned, so a caller's -1 arrives as
            // a huge value and is refused here too, and the cast to int below cannot change the
            // number.
            if (correction > 3) return kRange;
            if (OxError r = SNX2C_SetColorSensorFactoryDataIndex(index, table)) return r;
            if (OxError r = SNX2C_SetColorSensorFactoryCorrectionDataIndex(index, static_cast<int>(correction))) return r;
            mirrorState(index, 0);
            // The manager is told about the new table only after both index commands have returned
            // 0, so a failed switch leaves its record as it was.
            deviceManage().SetColorSensorDataTable(index, 1);
            return 0;
        }
        // A user table needs no data index command, only the correction index. A correction above
        // 3 makes this condition false and falls through to kRange.
        if (SNX2P_IsAvailableUserColorSensorDataTable(index, table) && correction <= 3) {
            if (OxError r = SNX2C_SetColorSensorUserCorrectionDataIndex(index, static_cast<int>(correction))) return r;
            mirrorState(index, 1);
            deviceManage().SetColorSensorDataTable(index, 0);
            return 0;
        }
        return kRange;
    });
}

OxError SNX2_GetColorSensorDataIndex(int index, int* table, int* correction) {
    // Either output may be null. The table is written before the correction query runs, so it can
    // already be set when the call returns an error; the correction is written only on success.
    return device(index, [&]() -> OxError {
        int data = 0, corr = 0;
        OxError r;
        if (factory(index)) {
            if (OxError e = SNX2C_GetColorSensorFactoryDataIndex(index, &data)) return e;
            if (table) *table = data;
            r = SNX2C_GetColorSensorFactoryCorrectionDataIndex(index, &corr);
        } else {
            // The user set has no data index to query here, so it is reported as the fixed table
            // number 3.
            if (table) *table = 3;
            r = SNX2C_GetColorSensorUserCorrectionDataIndex(index, &corr);
        }
        if (r != 0) return r;
        // Only the low 16 bits of the returned correction index are passed on.
        if (correction) *correction = static_cast<uint16_t>(corr);
        return 0;
    });
}

OxError SNX2_SetColorSensorDataIndex2(int index, int first, int second) {
    // Unlike the function above, this pair goes straight to its command: no availability check,
    // and the manager's table record is not touched.
    return device(index, [&] { return SNX2C_SetColorSensorDataIndex2(index, first, second); });
}
OxError SNX2_GetColorSensorDataIndex2(int index, int* first, int* second) {
    return device(index, [&] { return SNX2C_GetColorSensorDataIndex2(index, first, second); });
}

OxError SNX2_SetColorSensorDateDesc(int index, const char* text, int year, int month, int day) {
    // Description and date are independent parts. A null text skips the description, and a
    // description that fails ends the call before the date is sent.
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        if (text)
            if (OxError r = f ? SNX2C_SetColorSensorFactoryDataDesc(index, text) : SNX2C_SetColorSensorUserDataDesc(index, text))
                return r;
        // A date is sent only when all three parts are non-zero. For example 2020, 5, 0 sends no
        // date, and the call still returns 0.
        if (year != 0 && month != 0 && day != 0)
            return f ? SNX2C_SetColorSensorFactoryDataCorrectDay(index, year, month, day)
                     : SNX2C_SetColorSensorUserDataCorrectDay(index, year, month, day);
        return 0;
    });
}

OxError SNX2_GetColorSensorDateDesc(int index, char* text, int* year, int* month, int* day) {
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        if (text)
            if (OxError r = f ? SNX2C_GetColorSensorFactoryDataDesc(index, text) : SNX2C_GetColorSensorUserDataDesc(index, text))
                return r;
        // One command delivers the whole date, so it runs if any part is wanted. The locals let
        // the caller pass null for the other parts and keep the outputs untouched on failure.
        if (year || month || day) {
            int y = 0, m = 0, d = 0;
            const OxError r = f ? SNX2C_GetColorSensorFactoryDataCorrectDay(index, &y, &m, &d)
                                : SNX2C_GetColorSensorUserDataCorrectDay(index, &y, &m, &d);
            if (r != 0) return r;
            if (year) *year = y;
            if (month) *month = m;
            if (day) *day = d;
        }
        return 0;
    });
}

// ---- calibration and correction data ---------------------------------------------------------

OxError SNX2_SetColorSensorCalibData(int index, int kind, const double* coefficients, const double* reference,
                                     double brightness, double temperature) {
    // The commands do not stop at the first failure: each requested part is attempted and the
    // outcomes are merged at the end. Without coefficients, the brightness, temperature and kind
    // arguments are not used.
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        Combined c;
        if (coefficients)
            c.add(f ? SNX2C_SetColorSensorFactoryCalibData(index, brightness, temperature, kind, coefficients)
                    : SNX2C_SetColorSensorUserCalibData(index, brightness, temperature, kind, coefficients));
        if (reference) {
            // The same array is handed to both the reference and the count command, so it has to
            // suit both of them.
            c.add(f ? SNX2C_SetColorSensorFactoryRefXYZForCalib(index, reference) : SNX2C_SetColorSensorUserRefXYZForCalib(index, reference));
            c.add(f ? SNX2C_SetColorSensorFactoryXYZCountForCalib(index, reference) : SNX2C_SetColorSensorUserXYZCountForCalib(index, reference));
        }
        return c.result();
    });
}

OxError SNX2_GetColorSensorCalibData(int index, double* brightness, double* temperature, int* kind,
                                     double* coefficients, double* reference) {
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        double b = 0, t = 0;
        // These starting values are what the caller sees if the command fills nothing in:
        // brightness 0, temperature 0 and kind 2.
        int k = 2;
        Combined c;
        // With no room for coefficients, the lighter query still fetches brightness, temperature
        // and kind, so one of the two commands runs in every case.
        if (coefficients)
            c.add(f ? SNX2C_GetColorSensorFactoryCalibData(index, &b, &t, &k, coefficients)
                    : SNX2C_GetColorSensorUserCalibData(index, &b, &t, &k, coefficients));
        else
            c.add(f ? SNX2C_GetColorSensorFactoryTargetBrightAndTemp(index, &b, &t, &k)
                    : SNX2C_GetColorSensorUserTargetBrightAndTemp(index, &b, &t, &k));
        if (reference) {
            c.add(f ? SNX2C_GetColorSensorFactoryRefXYZForCalib(index, reference) : SNX2C_GetColorSensorUserRefXYZForCalib(index, reference));
            c.add(f ? SNX2C_GetColorSensorFactoryXYZCountForCalib(index, reference) : SNX2C_GetColorSensorUserXYZCountForCalib(index, reference));
        }
        // The outputs are written whatever the merged result is, so a caller must check the return
        // value before relying on them.
        if (brightness) *brightness = b;
        if (temperature) *temperature = t;
        if (kind) *kind = k;
        return c.result();
    });
}

OxError SNX2_SetColorSensorCorrectionData(int index, const double* data, const double* values,
                                          const double (*triples)[3], double gamma, double threshold) {
    // Each part is optional and attempted on its own. A call with no data, no triples and both
    // numbers 0 sends nothing and returns 0.
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        Combined c;
        if (data) c.add(f ? SNX2C_SetColorSensorFactoryCorrecttionData(index, data) : SNX2C_SetColorSensorUserCorrecttionData(index, data));
        // The triples decide whether this pair is sent; values given without triples are ignored.
        if (triples) {
            c.add(f ? SNX2C_SetColorSensorFactoryRefXYZForCorrectionData(index, values, triples)
                    : SNX2C_SetColorSensorUserRefXYZForCorrectionData(index, values, triples));
            c.add(f ? SNX2C_SetColorSensorFactoryRGBForCorrectionData(index, values, triples)
                    : SNX2C_SetColorSensorUserRGBForCorrectionData(index, values, triples));
        }
        // Zero stands for "not given" for both gamma and threshold, so this function cannot store
        // a zero in either.
        if (gamma != 0)
            c.add(f ? SNX2C_SetColorSensorFactoryGammaForCorrectionData(index, gamma) : SNX2C_SetColorSensorUserGammaForCorrectionData(index, gamma));
        if (threshold != 0)
            c.add(f ? SNX2C_SetColorSensorFactoryThresholdForCorrection(index, threshold) : SNX2C_SetColorSensorUserThresholdForCorrection(index, threshold));
        return c.result();
    });
}

OxError SNX2_GetColorSensorCorrectionData(int index, double* data, double* values, double (*triples)[3],
                                          double* gamma, double* threshold) {
    return device(index, [&]() -> OxError {
        const bool f = factory(index);
        Combined c;
        if (data) c.add(f ? SNX2C_GetColorSensorFactoryCorrecttionData(index, data) : SNX2C_GetColorSensorUserCorrecttionData(index, data));
        // Both arrays are needed here. If only one is given the pair of reads is skipped without
        // marking the result as failed.
        if (values && triples) {
            c.add(f ? SNX2C_GetColorSensorFactoryRefXYZForCorrectionData(index, values, triples)
                    : SNX2C_GetColorSensorUserRefXYZForCorrectionData(index, values, triples));
            c.add(f ? SNX2C_GetColorSensorFactoryRGBForCorrectionData(index, values, triples)
                    : SNX2C_GetColorSensorUserRGBForCorrectionData(index, values, triples));
        }
        if (gamma) c.add(f ? SNX2C_GetColorSensorFactoryGammaForCorrectionData(index, gamma) : SNX2C_GetColorSensorUserGammaForCorrectionData(index, gamma));
        if (threshold)
            c.add(f ? SNX2C_GetColorSensorFactoryThresholdForCorrection(index, threshold) : SNX2C_GetColorSensorUserThresholdForCorrection(index, threshold));
        return c.result();
    });
}

// Acts on the device without asking factory() first; the same holds for the correction data call
// below.
OxError SNX2_SendColorSensorCalibData(int index) { return device(index, [&] { return SNX2C_SendColorSensorCalibData(index); }); }
OxError SNX2_SendColorSensorCorrectionData(int index) { return device(index, [&] { return SNX2C_SendColorSensorCorrectionData(index); }); }

OxError SNX2_GetColorSensorCurrentCalibData(int index, int* table, double* values) {
    return device(index, [&]() -> OxError {
        // The command writes into locals, so either output may be null. If it fails without
        // filling them, the caller receives table 2 and zeros together with the error code.
        int t = 2;
        double v[24] = {};
        const OxError r = SNX2C_GetColorSensorCurrentCalibData(index, &t, v);
        if (table) *table = t;
        // Copies all 24 doubles, so the caller's array must have room for 24 even if fewer are of
        // interest.
        if (values) std::memcpy(values, v, sizeof v);
        return r;
    });
}

OxError SNX2_GetColorSensorCurrentCorrectionData(int index, double* data) {
    // The null check sits inside device(), so a busy device answers kBusy even for a null pointer.
    // The maker data call below works the same way.
    return device(index, [&]() -> OxError { return data ? SNX2C_GetColorSensorCurrentCorrecttionData(index, data) : kFailed; });
}
OxError SNX2_DeleteColorSensorCorrectionData(int index) { return device(index, [&] { return SNX2C_DeleteCorrectionData(index); }); }
OxError SNX2_GetColorSensorMakerCalibData(int index, double* values) {
    return device(index, [&]() -> OxError { return values ? SNX2C_GetColrSensorMakerCalibData(index, values) : kFailed; });
}

// ---- matrices and correlation tables -----------------------------------------------------------

OxError SNX2_SetColorSensorMatrix(int index, int table, const double* m) {
    // Tables 0 and 3 are the only ones accepted, as in sizedTable(); table 1, for example, gives
    // kFailed with no command sent.
    return device(index, [&]() -> OxError { return (table == 0 || table == 3) ? SNX2C_SetColorSensorMatrix(index, table, m) : kFailed; });
}
OxError SNX2_GetColorSensorMatrix(int index, int table, double* m) {
    return device(index, [&]() -> OxError { return (table == 0 || table == 3) ? SNX2C_GetColorSensorMatrix(index, table, m) : kFailed; });
}
OxError SNX2_GetMeasuredCorrelationTableSize(int index, uint64_t* size) {
    // Callers use this to size their buffers. The table functions below ask again under their own
    // busy flag, because the device is released between the two calls.
    return device(index, [&] { return SNX2C_GetMeasuredCorrelationTableSize(index, size); });
}
OxError SNX2_SetMeasuredCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t capacity) {
    // The size query and the transfer share one busy period. The capacity only has to be large
    // enough; the command gets the device's own size.
    return device(index, [&] {
        return sizedTable(table, capacity, [&](uint64_t* n) { return SNX2C_GetMeasuredCorrelationTableSize(index, n); },
                          [&](uint64_t n) { return SNX2C_SetMeasuredCorrelationTable(index, table, data, values, n); });
    });
}
OxError SNX2_GetMeasuredCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t capacity) {
    return device(index, [&] {
        return sizedTable(table, capacity, [&](uint64_t* n) { return SNX2C_GetMeasuredCorrelationTableSize(index, n); },
                          [&](uint64_t n) { return SNX2C_GetMeasuredCorrelationTable(index, table, data, values, n); });
    });
}
OxError SNX2_GetRatioCorrelationTableSize(int index, uint64_t* size) {
    return device(index, [&] { return SNX2C_GetRatioCorrelationTableSize(index, size); });
}
OxError SNX2_SetRatioCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t capacity) {
    // Same sequence as the measured table, but the limit comes from the ratio table's own size
    // query, so a capacity found for one table must not be assumed for the other.
    return device(index, [&] {
        return sizedTable(table, capacity, [&](uint64_t* n) { return SNX2C_GetRatioCorrelationTableSize(index, n); },
                          [&](uint64_t n) { return SNX2C_SetRatioCorrelationTable(index, table, data, values, n); });
    });
}
OxError SNX2_GetRatioCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t capacity) {
    return device(index, [&] {
        return sizedTable(table, capacity, [&](uint64_t* n) { return SNX2C_GetRatioCorrelationTableSize(index, n); },
                          [&](uint64_t n) { return SNX2C_GetRatioCorrelationTable(index, table, data, values, n); });
    });
}
bool SNX2_SupportedGrayscaleCorrelationTable(int index) {
    // False can mean unsupported, busy or an exception in the query; the caller cannot tell these
    // apart.
    return capability(index, [&] { return SNX2C_SupportedGrayscaleCorrelationTable(index); });
}
OxError SNX2_SetGrayscaleCorrelationTable(int index, const double (*table)[3], uint64_t count) {
    // Unlike the measured and ratio tables there is no size query here: the caller's count goes to
    // the command unchanged, for reading as well as writing.
    return device(index, [&] { return SNX2C_SetGrayscaleCorrelationTable(index, table, count); });
}
OxError SNX2_GetGrayscaleCorrelationTable(int index, double (*table)[3], uint64_t count) {
    return device(index, [&] { return SNX2C_GetGrayscaleCorrelationTable(index, table, count); });
}
bool SNX2_SupportedXYZCorrectionMatrix(int index) {
    return capability(index, [&] { return SNX2C_SupportedXYZCorrectionMatrix(index); });
}
OxError SNX2_GetXYZCorrectionMatrix(int index, double* m) { return device(index, [&] { return SNX2C_GetXYZCorrectionMatrix(index, m); }); }
OxError SNX2_SetXYZCorrectionMatrix(int index, const double* m) { return device(index, [&] { return SNX2C_SetXYZCorrectionMatrix(index, m); }); }
bool SNX2_SupportedXYZCorrectionMatrix8DXT(int index) {
    return capability(index, [&] { return SNX2C_SupportedXYZCorrectionMatrix8DXT(index); });
}
OxError SNX2_GetXYZCorrectionMatrix8DXT(int index, double (*m)[3]) {
    // The matrix is passed as rows of three doubles, not as the flat array that the plain XYZ
    // matrix functions take.
    return device(index, [&] { return SNX2C_GetXYZCorrectionMatrix8DXT(index, m); });
}
OxError SNX2_SetXYZCorrectionMatrix8DXT(int index, const double (*m)[3]) {
    return device(index, [&] { return SNX2C_SetXYZCorrectionMatrix8DXT(index, m); });
}

// ---- temperature, brightness, reference instrument, luminance level ---------------------------

OxError SNX2_GetCurrentTemperatureSensorValue(int index, int which, int64_t* value) {
    return device(index, [&]() -> OxError {
        // Sensor numbers 0 and 255 are refused in all three sensor functions before any command is
        // sent; other numbers are left to the command to judge.
        if (which == 0 || which == 255) return kFailed;
        return SNX2C_GetTempSensorCurrentData(index, which, value);
    });
}
OxError SNX2_SetCorrelationTemperatureSensorValue(int index, int table, int which, int value) {
    // Only the sensor number is checked here; the table number goes through as given, without the
    // 0 or 3 test used for matrices.
    return device(index, [&]() -> OxError {
        if (which == 0 || which == 255) return kFailed;
        return SNX2C_SetCorrelationTemperatureSensorValue(index, table, which, value);
    });
}
OxError SNX2_GetCorrelationTemperatureSensorValue(int index, int table, int which, int64_t* value) {
    return device(index, [&]() -> OxError {
        if (which == 0 || which == 255) return kFailed;
        return SNX2C_GetCorrelationTemperatureSensorValue(index, table, which, value);
    });
}
OxError SNX2_GetTemperatureCoefficientTableSize(int index, uint64_t* size) {
    return device(index, [&] { return SNX2C_GetTemperatureCoefficientTableSize(index, size); });
}
OxError SNX2_SetTemperatureCoefficientTable(int index, const double (*rows)[4], uint64_t count) {
    return device(index, [&]() -> OxError {
        uint64_t size = 0;
        // Any non-zero answer to the size query becomes kFailed, so its own code does not reach
        // the caller. A table shorter than the device's size is refused before anything is
        // written.
        if (SNX2C_GetTemperatureCoefficientTableSize(index, &size) != 0 || count < size) return kFailed;
        return SNX2C_SetTemperatureCoefficientTable(index, rows, count);
    });
}
OxError SNX2_GetTemperatureCoefficientTable(int index, double (*rows)[4], uint64_t capacity) {
    return device(index, [&]() -> OxError {
        uint64_t size = 0;
        if (SNX2C_GetTemperatureCoefficientTableSize(index, &size) != 0 || capacity < size) return kFailed;
        // Asks for the device's size and not the full capacity: with room for 50 rows and a size
        // of 40, 40 rows are requested.
        return SNX2C_GetTemperatureCoefficientTable(index, rows, size);
    });
}
OxError SNX2_CalculateTempCorrectionCofficient(int index) {
    return device(index, [&] { return SNX2C_CalculateTempCorrectionCofficient(index); });
}
OxError SNX2_GetBrightnessCoefficientData(int index, int table, int entry, uint16_t* value, double* coefficients) {
    return device(index, [&]() -> OxError {
        // The table test covers only 0 and 3; the entry number and both pointers are passed on
        // unchecked, as in the setter below.
        return (table == 0 || table == 3) ? SNX2C_GetBrightnessCoefficientData(index, table, entry, value, coefficients) : kFailed;
    });
}
OxError SNX2_SetBrightnessCoefficientData(int index, int table, int entry, uint16_t value, const double* coefficients) {
    return device(index, [&]() -> OxError {
        return (table == 0 || table == 3) ? SNX2C_SetBrightnessCoefficientData(index, table, entry, value, coefficients) : kFailed;
    });
}
OxError SNX2_SetEveryUpdateBrightCorrectParam(int index, int on) {
    return device(index, [&] { return SNX2C_SetEveryUpdateBrightCorrectParam(index, on); });
}
OxError SNX2_GetEveryUpdateBrightCorrectParam(int index, bool* on) {
    return device(index, [&] { return SNX2C_GetEveryUpdateBrightCorrectParam(index, on); });
}
OxError SNX2_SetCriterionSensorDescription(int index, SNX2_Date date, unsigned id, const char* text) {
    return device(index, [&]() -> OxError {
        // Only the low 16 bits of the id are used, so 65537 is sent as 1. A null text is refused
        // before any command goes out.
        return text ? SNX2C_SetCriterionSensorDescription(index, date, static_cast<uint16_t>(id), text) : kFailed;
    });
}
OxError SNX2_GetCriterionSensorDescription(int index, SNX2_Date* date, int* id, char* text) {
    return device(index, [&]() -> OxError {
        // All three outputs are required, unlike the date query above, where each may be null.
        return (date && id && text) ? SNX2C_GetCriterionSensorDescription(index, date, id, text) : kFailed;
    });
}
bool SNX2_SupportedLuminanceLevelCorrectionParams(int index) {
    return capability(index, [&] { return SNX2C_SupportedLuminanceLevelCorrectionParams(index); });
}
OxError SNX2_SetLuminanceLevelCorrectionParams(int index, int which, unsigned parameter, int16_t second, double level) {
    // The cast lets one comparison enforce 0 to 1023: a second of -1 becomes 65535 and is refused.
    // The check stands outside device(), so bad arguments give kRange even while the device is
    // busy, and the busy flag is not taken.
    if (parameter > 1 || static_cast<uint16_t>(second) > 1023) return kRange;
    return device(index, [&] { return SNX2C_SetLuminanceLevelCorrectionParams(index, which, parameter, second, level); });
}
OxError SNX2_GetLuminanceLevelCorrectionParams(int index, int which, unsigned parameter, double* level, int16_t* second) {
    // Null outputs are tested before the range, so a null level together with a parameter of 5
    // gives kFailed and not kRange.
    if (!level || !second) return kFailed;
    if (parameter > 1) return kRange;
    return device(index, [&] { return SNX2C_GetLuminanceLevelCorrectionParams(index, which, parameter, level, second); });
}

// ---- infrared ----------------------------------------------------------------------------------

bool SNX2_SupportedIRValue(int index) { return capability(index, [&] { return SNX2C_SupportedIRValue(index); }); }
OxError SNX2_GetIRValue(int index, double* first, double* second) {
    // Neither this call nor the table functions below consult the support queries; a caller that
    // wants to know beforehand has to ask them itself.
    return device(index, [&] { return SNX2C_GetIRValue(index, first, second); });
}
bool SNX2_FSSupportedIRTemperatureCorrectTable(int index) {
    return capability(index, [&] { return SNX2C_FSSupportedIRTemperatureCorrectTable(index); });
}
OxError SNX2_FSGetIRTemperatureCorrectTableSize(int index, uint32_t* count, uint32_t* size) {
    // Both outputs go directly to the command, with no null test here.
    return device(index, [&] { return SNX2C_FSGetIRTemperatureCorrectTableSize(index, count, size); });
}
OxError SNX2_FSGetIRTemperatureCorrectTable(int index, uint32_t parameter, void* buffer, uint32_t length) {
    // The length is the caller's statement of the buffer size and is not compared with the size
    // query here, so the caller has to keep the two in step.
    return device(index, [&] { return SNX2C_FSGetIRTemperatureCorrectTable(index, parameter, buffer, length); });
}
OxError SNX2_FSSetIRTemperatureCorrectTable(int index, uint32_t parameter, const void* data, uint32_t length) {
    // Writing follows the same pattern as reading: parameter, data and length reach the command
    // unchanged, and its result is returned as it is.
    return device(index, [&] { return SNX2C_FSSetIRTemperatureCorrectTable(index, parameter, data, length); });
}

}  // extern "C"
