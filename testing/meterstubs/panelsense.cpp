// Scripted stand-in of the built-in sensor interface library: one sensor behind any handle,
// with its identity, arm status, readings, factory and user data tables, criterion
// description, correction matrix and conversion parameters kept in memory. Every call is
// logged with its leading arguments; any call can be made to fail a number of times.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin.h"

namespace {

// Answers the sensor library's calls from globals that stand for one sensor. The
// standin_panelsense_ functions script and inspect them; most library functions begin with
// enter(), which logs the call and may answer a scripted failure, and then leave the sensor's
// state as it was. Two selections steer later calls: SNX2H_SetColorSensorDataIndex picks the table
// for the calibration and correction calls, SNX2H_SetColorSensorDataIndex2 the conversion
// parameters for the R2XC getters and setters. Reset before scripting, since the reset clears the
// log, the failures and the tables.
struct Date {
    uint16_t year;
    uint8_t month, day, hour, minute, r0, r1;
};
// Holds two records that separate calls read and set: calibration (brightness, temperature, kind,
// calib, refs) and correction (corr, corrRefs, rgb, gamma, threshold). The array lengths are also
// the number of doubles the callers' buffers must hold.
struct Table {
    double brightness = 0, temperature = 0;
    int32_t kind = 0;
    double calib[24] = {}, refs[30] = {}, corr[54] = {}, corrRefs[9] = {}, rgb[54] = {};
    double gamma = 0, threshold = 0;
};
// The conversion parameters of one data index, as their four records.
struct Blob48 { double d[6]; };
struct Blob120 { double d[15]; };
struct Blob192 { double d[24]; };
struct Blob1008 { double d[126]; };
// Nothing but doubles, 6 + 15 + 24 + 126 = 171 of them, so there is no padding and two of these
// can be compared byte by byte.
struct Conversion {
    Blob48 ref{};
    Blob120 tone{};
    Blob192 rgbk{};
    Blob1008 toneCorrection{};
};
struct Colour144 { double v[18]; };

struct Failure {
    uint32_t code;
    int times;  // < 0: for ever
};

// The one kind that PANELSENSE_ValidHandle accepts; -1 matches no kind from 0 up.
int answering = -1;
char brightEnabled = 0;

std::vector<std::string> calls;
std::map<std::string, Failure> failures;
char serial[9] = "S0000001";
char model[33] = "Built-in Sensor";
// 0 after a close and 1 after an open, as move() sets it; a test may put in other values.
int32_t status = 0;
double reading[3] = {0, 0, 0};
bool controlled = false;
int selected = 0;    // data table: 0, 1 factory, 3 user
int secondary = 0;   // 0 factory, 1 user conversion parameters
// Indexed by the table number itself. Slot 2 only fills the gap, as SNX2H_SetColorSensorDataIndex
// refuses 2.
Table tables[4];
double lumi[2][2] = {};          // [copy][index] stored coefficient x 10
uint16_t lumiLevel[2][2] = {};
bool matrixSupported = true, matrix8Supported = false;
double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
double matrix8[24] = {};
Date descDate{};
uint32_t descId = 0;
char descName[32] = {};
Conversion conversion[2];
double patch[3] = {};

// Sets the globals back one by one, so a global added above keeps its value over a reset unless it
// gets a line here.
void resetSensor() {
    calls.clear();
    failures.clear();
    std::strcpy(serial, "S0000001");
    std::strcpy(model, "Built-in Sensor");
    status = 0;
    reading[0] = reading[1] = reading[2] = 0;
    controlled = false;
    selected = secondary = 0;
    for (auto& t : tables)
        t = Table();
    std::memset(lumi, 0, sizeof lumi);
    std::memset(lumiLevel, 0, sizeof lumiLevel);
    matrixSupported = true;
    matrix8Supported = false;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(matrix, identity, sizeof matrix);
    std::memset(matrix8, 0, sizeof matrix8);
    descDate = Date{};
    descId = 0;
    std::memset(descName, 0, sizeof descName);
    conversion[0] = conversion[1] = Conversion();
    patch[0] = patch[1] = patch[2] = 0;
}

// Logs the call; answers its scripted failure when one is due, else 0.
uint32_t enter(const std::string& entry) {
    calls.push_back(entry);
    // The failure is looked up by the name before the first blank: "SNX2H_SetColorSensorDataIndex
    // 3 0" finds the one scripted for SNX2H_SetColorSensorDataIndex, whatever the arguments.
    const std::string name = entry.substr(0, entry.find(' '));
    auto f = failures.find(name);
    if (f == failures.end() || f->second.times == 0)
        return 0;
    // With times 3, three calls fail and the fourth succeeds; the used-up failure stays in the map
    // with 0 and is passed over above. A negative number is not counted down.
    if (f->second.times > 0)
        --f->second.times;
    return f->second.code;
}

std::string num(long v) { return std::to_string(v); }

// The table the calibration and correction calls work on; a selection other than 1 or 3 means
// table 0.
Table& current() { return tables[selected == 3 ? 3 : selected == 1 ? 1 : 0]; }

}  // namespace

// ---- Scripting -------------------------------------------------------------------------------

STANDIN_EXPORT void standin_panelsense_answer(int kind) { answering = kind; }
STANDIN_EXPORT void standin_panelsense_reset() {
    // resetSensor() leaves the accepted kind alone, so it is set back here.
    answering = -1;
    resetSensor();
}

// The next `times` calls of `function` (its full name) answer `code`; times < 0: every call.
STANDIN_EXPORT void standin_panelsense_fail(const char* function, uint32_t code, int times) {
    // Replaces what was scripted for this function before, together with the calls it had left.
    failures[function] = Failure{code, times};
}
// The calls since the reset, each "NAME arg arg", one per line.
STANDIN_EXPORT const char* standin_panelsense_calls() {
    // Static, so that the returned pointer stays valid after the return; the next call rewrites
    // the text.
    static std::string text;
    text.clear();
    for (const auto& c : calls)
        text += c + "\n";
    return text.c_str();
}
// Empties the log only. Failures, selections and tables stay, so a test can look at the calls of a
// single step.
STANDIN_EXPORT void standin_panelsense_clear_calls() { calls.clear(); }
// Taken unchecked: SNX2H_ColorSensorStatus passes on 0 and 1 and turns anything else into 0xFFFF,
// so 5 here reads as 0xFFFF there.
STANDIN_EXPORT void standin_panelsense_status(int32_t s) { status = s; }
STANDIN_EXPORT int standin_panelsense_selected() { return selected; }
STANDIN_EXPORT int standin_panelsense_secondary() { return secondary; }
STANDIN_EXPORT void standin_panelsense_matrix_forms(int threeByThree, int eightByThree) {
    matrixSupported = threeByThree != 0;
    matrix8Supported = eightByThree != 0;
}
// Fills every value of a data table (0, 1 or 3), and of the conversion parameters of a data
// index (0, 1) with distinct numbers starting at `seed`.
STANDIN_EXPORT void standin_panelsense_seed_table(int index, double seed) {
    Table& t = tables[index];
    // Runs on through all the arrays: brightness gets seed, temperature seed + 1, calib seed + 2
    // to 25, refs 26 to 55, corr 56 to 109, corrRefs 110 to 118 and rgb 119 to 172. Seeds at least
    // 173 apart therefore share no running value between two tables. Kind, gamma and threshold are
    // the same for each seed.
    double v = seed;
    t.brightness = v++;
    t.temperature = v++;
    t.kind = 2;
    // The two arrays differ in length, so the loop tells them apart by address to choose 24 or 30.
    for (double* a : {t.calib, t.refs})
        for (int i = 0; i < (a == t.calib ? 24 : 30); ++i)
            a[i] = v++;
    for (int i = 0; i < 54; ++i)
        t.corr[i] = v++;
    for (int i = 0; i < 9; ++i)
        t.corrRefs[i] = v++;
    for (int i = 0; i < 54; ++i)
        t.rgb[i] = v++;
    t.gamma = 2.2;
    t.threshold = 0.5;
}
STANDIN_EXPORT void standin_panelsense_seed_conversion(int index, double seed) {
    double* all[4] = {conversion[index].ref.d, conversion[index].tone.d, conversion[index].rgbk.d,
                      conversion[index].toneCorrection.d};
    // The lengths of the four records in the order of `all`; they must follow the Blob types, or
    // the loop writes past a record. The values run from seed to seed + 170.
    const int sizes[4] = {6, 15, 24, 126};
    double v = seed;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < sizes[k]; ++i)
            all[k][i] = v++;
}
STANDIN_EXPORT int standin_panelsense_conversion_equal() {
    // 1 when the factory and the user parameters are the same bit for bit, as after copying one
    // set to the other.
    return std::memcmp(&conversion[0], &conversion[1], sizeof(Conversion)) == 0;
}
// Reads table 3 whatever is selected. The index is not checked: below 24 for the calibration
// record, below 54 for the correction table.
STANDIN_EXPORT double standin_panelsense_user_value(int which, int i) {
    // 0 the calibration record, 1 the correction table.
    return which == 0 ? tables[3].calib[i] : tables[3].corr[i];
}
STANDIN_EXPORT const char* standin_panelsense_description(uint32_t* id, uint16_t* year) {
    // One byte longer than the stored name, which may fill all 32 bytes without a terminator; byte
    // 32 ends it here. The next call overwrites the text.
    static char name[33];
    std::memcpy(name, descName, 32);
    name[32] = '\0';
    if (id)
        *id = descId;
    if (year)
        *year = descDate.year;
    return name;
}

// ---- The library's names ---------------------------------------------------------------------

STANDIN_EXPORT bool PANELSENSE_ValidHandle(void* hid, int kind) {
    // Does not pass through enter(), so probing for a kind leaves no trace in the log and cannot
    // be scripted to fail. Kinds above 13 are refused even when one is scripted.
    return hid && kind <= 13 && kind == answering;
}

STANDIN_EXPORT uint32_t PANELSENSE_GetControl(void*, unsigned short* pin) {
    // On a scripted failure the pin is not written; on success a null pin is allowed.
    if (uint32_t rc = enter("PANELSENSE_GetControl"))
        return rc;
    controlled = true;
    if (pin)
        *pin = 0x1234;
    return 0;
}
STANDIN_EXPORT uint32_t PANELSENSE_ReleaseControl(void*) {
    if (uint32_t rc = enter("PANELSENSE_ReleaseControl"))
        return rc;
    controlled = false;
    return 0;
}
STANDIN_EXPORT uint32_t PANELSENSE_GetSerialModel(void*, char* s, char* m) {
    if (uint32_t rc = enter("PANELSENSE_GetSerialModel"))
        return rc;
    // The full arrays are copied, so the buffers need 9 and 33 bytes. Either pointer may be null
    // to leave that text out.
    if (s)
        std::memcpy(s, serial, 9);
    if (m)
        std::memcpy(m, model, 33);
    return 0;
}

STANDIN_EXPORT uint32_t SNX2H_DoColorSensorZeroCalib(void*) { return enter("SNX2H_DoColorSensorZeroCalib"); }
namespace {
// Shared by the open and close calls. The status changes only when no failure was due, so after a
// failed open the sensor still reports what it did before.
uint32_t move(const std::string& entry, int to) {
    const uint32_t rc = enter(entry);
    if (!rc)
        status = to;
    return rc;
}
}  // namespace
STANDIN_EXPORT uint32_t SNX2H_ColorSensorOpen(void*) { return move("SNX2H_ColorSensorOpen", 1); }
STANDIN_EXPORT uint32_t SNX2H_ColorSensorClose(void*) { return move("SNX2H_ColorSensorClose", 0); }
#ifndef PANELSENSE_LACKING
STANDIN_EXPORT uint32_t SNX2H_ColorSensorOpenWithSpecifiedTimeout(void*, uint32_t ms) {
    // Nothing waits here: the time-out is visible in the log alone, as
    // "SNX2H_ColorSensorOpenWithSpecifiedTimeout 500". Builds with PANELSENSE_LACKING defined do
    // not have this name or its closing counterpart.
    return move("SNX2H_ColorSensorOpenWithSpecifiedTimeout " + num(ms), 1);
}
STANDIN_EXPORT uint32_t SNX2H_ColorSensorCloseWithSpecifiedTimeout(void*, uint32_t ms) {
    return move("SNX2H_ColorSensorCloseWithSpecifiedTimeout " + num(ms), 0);
}
#endif
STANDIN_EXPORT uint32_t SNX2H_ColorSensorStatus(void*, int32_t* s) {
    // A null pointer is refused before enter(), so such a call is not logged and uses up no
    // scripted failure. After that the caller's value is overwritten with 0xFFFF even if the call
    // then fails.
    if (!s)
        return 0x80000000u;
    *s = 0xFFFF;
    if (uint32_t rc = enter("SNX2H_ColorSensorStatus"))
        return rc;
    *s = status == 0 || status == 1 ? status : 0xFFFF;
    return 0;
}
namespace {
// A measurement: a warning still delivers the values, any other failure none.
uint32_t measure(const char* name, double* a, double* b, double* c) {
    // Null pointers are refused before the call is logged. The outputs are zeroed ahead of
    // enter(), so a failed measurement leaves zeros and not the numbers of the last one.
    if (!a || !b || !c)
        return 0x80000000u;
    *a = *b = *c = 0;
    const uint32_t rc = enter(name);
    // 0x80000020 is the warning: it goes on to fill in the reading and is still returned, so a
    // caller that takes each non-zero code as a failure would drop good values.
    if (rc && rc != 0x80000020u)
        return rc;
    *a = reading[0];
    *b = reading[1];
    *c = reading[2];
    return rc;
}
}  // namespace
STANDIN_EXPORT uint32_t SNX2H_MeasureXYZ(void*, double* x, double* y, double* z) {
    return measure("SNX2H_MeasureXYZ", x, y, z);
}
STANDIN_EXPORT uint32_t SNX2H_MeasurePQRCount(void*, double* p, double* q, double* r) {
    // Delivers the same scripted triple as SNX2H_MeasureXYZ, under its own name in the log and for
    // failures.
    return measure("SNX2H_MeasurePQRCount", p, q, r);
}

#ifndef PANELSENSE_LACKING
STANDIN_EXPORT uint32_t SNX2H_CalculateTempCorrectionCofficient(void* hid) {
    if (uint32_t rc = enter("SNX2H_CalculateTempCorrectionCofficient"))
        return rc;
    // One of the few calls that look at the handle: a null one is logged and then refused.
    return hid ? 0 : 0x80000001u;
}
#endif
STANDIN_EXPORT uint32_t SNX2H_SetEveryUpdateBrightCorrectParam(void*, char enabled) {
    // Only 1 switches it on; 2, for instance, is stored as 0. Neither this call nor its getter is
    // logged or can be scripted to fail.
    brightEnabled = enabled == 1 ? 1 : 0;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetEveryUpdateBrightCorrectParam(void*, char* enabled) {
    if (!enabled)
        return 0x80000000u;
    *enabled = brightEnabled;
    return 0;
}

// Data tables.
STANDIN_EXPORT uint32_t SNX2H_SetColorSensorDataIndex(void*, int table, int correction) {
    if (uint32_t rc = enter("SNX2H_SetColorSensorDataIndex " + num(table) + " " + num(correction)))
        return rc;
    // The correction number is checked and logged but not kept. A refused pair leaves the earlier
    // selection in place, so the next data call still works on the old table.
    if ((table != 0 && table != 1 && table != 3) || correction < 0 || correction > 3)
        return 0x80000001u;
    selected = table;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetColorSensorDataIndex2(void*, int index, int flag) {
    if (uint32_t rc = enter("SNX2H_SetColorSensorDataIndex2 " + num(index) + " " + num(flag)))
        return rc;
    // Every index other than 0 selects the user parameters; none is refused. The flag goes into
    // the log only.
    secondary = index ? 1 : 0;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetColorSensorCalibData(void*, double* brightness, double* temperature,
                                                      int32_t* kind, double* calib, double* refs) {
    if (uint32_t rc = enter("SNX2H_GetColorSensorCalibData"))
        return rc;
    // Copies out of the table selected last. Each output may be null to skip it; calib takes 24
    // doubles and refs 30.
    const Table& t = current();
    if (brightness)
        *brightness = t.brightness;
    if (temperature)
        *temperature = t.temperature;
    if (kind)
        *kind = t.kind;
    if (calib)
        std::memcpy(calib, t.calib, sizeof t.calib);
    if (refs)
        std::memcpy(refs, t.refs, sizeof t.refs);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetColorSensorCalibData(void*, int, const double* calib,
                                                      const double* refs, double brightness,
                                                      double temperature) {
    if (uint32_t rc = enter("SNX2H_SetColorSensorCalibData"))
        return rc;
    // Writes into the selected table, a factory one included. Both arrays are required, unlike in
    // the correction setter below, and the unnamed int is ignored, so the table keeps its kind.
    Table& t = current();
    std::memcpy(t.calib, calib, sizeof t.calib);
    std::memcpy(t.refs, refs, sizeof t.refs);
    t.brightness = brightness;
    t.temperature = temperature;
    return 0;
}
// Moves no data, as the setter has already changed the table. What a test can check is that the
// call came, and in which place in the log.
STANDIN_EXPORT uint32_t SNX2H_SendColorSensorCalibData(void*) { return enter("SNX2H_SendColorSensorCalibData"); }
STANDIN_EXPORT uint32_t SNX2H_GetColorSensorCorrectionData(void*, double* corr, double* refs,
                                                           double* rgb, double* gamma,
                                                           double* threshold) {
    if (uint32_t rc = enter("SNX2H_GetColorSensorCorrectionData"))
        return rc;
    const Table& t = current();
    if (corr)
        std::memcpy(corr, t.corr, sizeof t.corr);
    if (refs)
        std::memcpy(refs, t.corrRefs, sizeof t.corrRefs);
    if (rgb)
        std::memcpy(rgb, t.rgb, sizeof t.rgb);
    if (gamma)
        *gamma = t.gamma;
    if (threshold)
        *threshold = t.threshold;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetColorSensorCorrectionData(void*, const double* corr,
                                                           const double* refs, const double* rgb,
                                                           double gamma, double threshold) {
    if (uint32_t rc = enter("SNX2H_SetColorSensorCorrectionData"))
        return rc;
    // A null array or a 0 means that the stored value stays. With gamma 0 and threshold 0.4, for
    // example, only the threshold changes, and neither of them can be set to 0 this way.
    Table& t = current();
    if (corr)
        std::memcpy(t.corr, corr, sizeof t.corr);
    if (rgb) {
        // The reference values are taken only along with rgb; given alone they are ignored.
        if (refs)
            std::memcpy(t.corrRefs, refs, sizeof t.corrRefs);
        std::memcpy(t.rgb, rgb, sizeof t.rgb);
    }
    if (gamma != 0)
        t.gamma = gamma;
    if (threshold != 0)
        t.threshold = threshold;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SendColorSensorCorrectionData(void*) {
    return enter("SNX2H_SendColorSensorCorrectionData");
}
STANDIN_EXPORT uint32_t SNX2H_GetLuminanceLevelCorrectionParams(void*, int copy, int index,
                                                                double* coefficient, uint16_t* level) {
    if (uint32_t rc = enter("SNX2H_GetLuminanceLevelCorrectionParams " + num(copy) + " " + num(index)))
        return rc;
    // A scripted failure comes first, then the null check, then the ranges, each with its own
    // code, so a call with two mistakes gets the code of the earlier check.
    if (!coefficient || !level)
        return 0x80000000u;
    if (index > 1 || index < 0 || copy < 0 || copy > 1)
        return 0x80000001u;
    *coefficient = lumi[copy][index] / 10;
    *level = lumiLevel[copy][index];
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetLuminanceLevelCorrectionParams(void*, int copy, int index,
                                                                uint16_t level, double coefficient) {
    if (uint32_t rc = enter("SNX2H_SetLuminanceLevelCorrectionParams " + num(copy) + " " + num(index)))
        return rc;
    // A level may use ten bits, 0 to 1023. A refused call changes neither the level nor the
    // coefficient.
    if (index > 1 || index < 0 || copy < 0 || copy > 1 || level > 1023)
        return 0x80000001u;
    // Kept as a whole number of tenths, so the getter returns a rounded value: 1.26 becomes
    // floor(12.6 + 0.5) = 13 and reads back as 1.3. A test must compare with the rounded number.
    lumi[copy][index] = std::floor(coefficient * 10 + 0.5);
    lumiLevel[copy][index] = level;
    return 0;
}

// Matrix and description.
STANDIN_EXPORT bool SNX2H_SupportedXYZCorrectionMatrix(void*) {
    // Only logged: the bool answer has no room for a status, so the result of enter() is dropped
    // and a scripted failure changes nothing. Use standin_panelsense_matrix_forms to script the
    // answer.
    enter("SNX2H_SupportedXYZCorrectionMatrix");
    return matrixSupported;
}
STANDIN_EXPORT bool SNX2H_SupportedXYZCorrectionMatrix8DXT(void*) {
    enter("SNX2H_SupportedXYZCorrectionMatrix8DXT");
    return matrix8Supported;
}
STANDIN_EXPORT uint32_t SNX2H_SetXYZCorrectionMatrix(void*, const double* m) {
    if (uint32_t rc = enter("SNX2H_SetXYZCorrectionMatrix"))
        return rc;
    // Takes nine doubles. The support flag is not consulted, so a matrix is stored even while the
    // sensor says it has no such form; whether the caller asked first shows in the log.
    std::memcpy(matrix, m, sizeof matrix);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetXYZCorrectionMatrix(void*, double* m) {
    if (uint32_t rc = enter("SNX2H_GetXYZCorrectionMatrix"))
        return rc;
    std::memcpy(m, matrix, sizeof matrix);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetXYZCorrectionMatrix8DXT(void*, const double* m) {
    if (uint32_t rc = enter("SNX2H_SetXYZCorrectionMatrix8DXT"))
        return rc;
    // Eight by three, 24 doubles, kept apart from the nine-value matrix: setting one form leaves
    // the other as it was.
    std::memcpy(matrix8, m, sizeof matrix8);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetXYZCorrectionMatrix8DXT(void*, double* m) {
    if (uint32_t rc = enter("SNX2H_GetXYZCorrectionMatrix8DXT"))
        return rc;
    std::memcpy(m, matrix8, sizeof matrix8);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_SetCriterionSensorDescription(void*, Date date, uint32_t id,
                                                            const char* name) {
    if (uint32_t rc = enter("SNX2H_SetCriterionSensorDescription " + num(id)))
        return rc;
    // Upper limits only, so zeros pass and so does 31 in a short month. Nothing is stored unless
    // the date and the name pass.
    if (date.year > 3000 || date.month > 12 || date.day > 31 || date.hour > 23 || date.minute > 59)
        return 0x80000001u;
    if (!name)
        return 0x80000000u;
    descDate = date;
    descId = id;
    // Copies 32 bytes whatever the length of the text, so the caller must pass a buffer of that
    // size and not just a short string.
    std::memcpy(descName, name, sizeof descName);
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetCriterionSensorDescription(void*, Date* date, uint32_t* id,
                                                            char* name) {
    if (uint32_t rc = enter("SNX2H_GetCriterionSensorDescription"))
        return rc;
    // All three outputs are required here. The name comes back as 32 bytes that need not end in a
    // zero.
    if (!date || !id || !name)
        return 0x80000000u;
    *date = descDate;
    *id = descId;
    std::memcpy(name, descName, sizeof descName);
    return 0;
}

// Conversion parameters of the V3 front sensor, by the selected data index.
#define STANDIN_CONVERSION(Get, Set, Type, field)                      \
    STANDIN_EXPORT uint32_t Get(void*, Type* out) {                    \
        if (uint32_t rc = enter(#Get))                                 \
            return rc;                                                 \
        *out = conversion[secondary].field;                            \
        return 0;                                                      \
    }                                                                  \
    STANDIN_EXPORT uint32_t Set(void*, Type value) {                   \
        if (uint32_t rc = enter(#Set))                                 \
            return rc;                                                 \
        conversion[secondary].field = value;                           \
        return 0;                                                      \
    }
// Each use defines a getter and a setter for one record of the selected data index, logged under
// their own names. The records pass whole, the setter's by value, so the Blob sizes of 48, 120,
// 192 and 1008 bytes are part of the call's binary interface.
STANDIN_CONVERSION(SNX2H_R2XCGetRefParam, SNX2H_R2XCSetRefParam, Blob48, ref)
STANDIN_CONVERSION(SNX2H_R2XCGetRefToneParam, SNX2H_R2XCSetRefToneParam, Blob120, tone)
STANDIN_CONVERSION(SNX2H_R2XCGetNormalizedMeasurementValue, SNX2H_R2XCSetNormalizedMeasurementValue,
                   Blob192, rgbk)
STANDIN_CONVERSION(SNX2H_R2XCGetToneCorrectionParam, SNX2H_R2XCSetToneCorrectionParam, Blob1008,
                   toneCorrection)
#undef STANDIN_CONVERSION

STANDIN_EXPORT uint32_t SNX2H_R2XCSetMeasurementPatchParam(void*, Colour144 c) {
    if (uint32_t rc = enter("SNX2H_R2XCSetMeasurementPatchParam"))
        return rc;
    // Of the 18 values only v[4] to v[6] are kept.
    patch[0] = c.v[4];
    patch[1] = c.v[5];
    patch[2] = c.v[6];
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_R2XCUpdateBlackCancelParam(void*) {
    // Computes nothing and leaves the conversion parameters alone; it exists for the log and for
    // scripted failures.
    return enter("SNX2H_R2XCUpdateBlackCancelParam");
}

STANDIN_NAME_ONLY(PANELSENSE_ForceRelease)
STANDIN_NAME_ONLY(SNX2H_R2XCSetAmbientTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetAmbientTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetSetTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetSetTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetDimmerOutParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetDimmerOutParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetBlackCancelParam)
STANDIN_NAME_ONLY(SNX2H_R2XCCalcNormalizedMeasurementValue)
STANDIN_NAME_ONLY(SNX2H_R2XCCalcToneCorrectionParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetTempsAndDimmerOutSensorValue)
