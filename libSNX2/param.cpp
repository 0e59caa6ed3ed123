// The parameter layer: the sensors' multi-value parameters to and from report payloads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"

using namespace snx2;

namespace {

// Converts sensor settings between caller values and fixed-size byte payloads, which travel as
// report transfers addressed by a usage page and a usage. A setter checks its arguments, builds
// the payload in a local buffer and hands it to set or rawSet; a getter fetches into a zeroed
// buffer, decodes it and then fills the caller's outputs. Number lists are parsed in full into
// local arrays first, so an unreadable number leaves the caller's arrays as they were. Larger
// tables need several transfers in a fixed order, where a selecting write decides what the next
// transfer refers to. Nothing is cached between calls, so the device holds the state.
constexpr uint16_t kData = 0xFF14;

// A fixed-width decimal field of the device, up to its first zero byte. A field never written
// (zero bytes or blanks only) reads as 0; any other text must be one whole number, or the field
// is unreadable.
bool digits(const uint8_t* p, size_t n, int* out) {
    // The copy stops at 7 bytes, so the zeroed eighth byte always ends the string, whatever the
    // field holds.
    char text[8] = {};
    std::memcpy(text, p, std::min<size_t>(n, 7));
    // The span of leading blanks equals the whole length both for an empty string (0 == 0) and for
    // one made of blanks alone, so this one test covers both unwritten forms.
    if (std::strspn(text, " ") == std::strlen(text)) {
        *out = 0;
        return true;
    }
    return ReadInteger(text, out);
}


// Wait for success after a raw transfer: false is a plain failure.
OxError checked(int index, OxError r) {
    // A transfer that already failed is not waited for, and its own code is replaced, so callers
    // of this helper see only 0 or kFailed.
    if (r != 0) return kFailed;
    return reg().DoCheckResultOfCommand(index) ? 0 : kFailed;
}

}  // namespace

extern "C" {

// The output is set to 0 before the transfer, so after a failed read the caller finds 0 and not an
// old index. Of the two bytes received only the first is used, matching the setter, which leaves
// the second at 0.
OxError SNX2P_GetColorSensorCorrectionDataIndex(int index, uint16_t usage, int* dataIndex) {
    return guarded([&]() -> OxError {
        if (!dataIndex) return kFailed;
        *dataIndex = 0;
        uint8_t b[2] = {};
        const OxError r = get(index, kData, usage, b, 2);
        if (r == 0) *dataIndex = b[0];
        return r;
    });
}

OxError SNX2P_SetColorSensorCorrectionDataIndex(int index, uint16_t usage, int dataIndex) {
    return guarded([&]() -> OxError {
        // The range check also keeps the cast below lossless, since the index travels in a single
        // byte.
        if (dataIndex < 0 || dataIndex > 3) return kFailed;
        const uint8_t b[2] = {static_cast<uint8_t>(dataIndex), 0};
        return set(index, kData, usage, b, 2);
    });
}

// The caller's buffer needs 17 bytes: 16 from the device and the terminator added here, because a
// description that fills the field carries no zero byte of its own. With a null text the transfer
// still runs and its result is returned.
OxError SNX2P_GetColorSensorDataDesc(int index, uint16_t usage, char* text) {
    return guarded([&]() -> OxError {
        uint8_t b[16] = {};
        const OxError r = get(index, kData, usage, b, 16);
        if (r == 0 && text) {
            std::memcpy(text, b, 16);
            text[16] = '\0';
        }
        return r;
    });
}

OxError SNX2P_SetColorSensorDataDesc(int index, uint16_t usage, const char* text) {
    return guarded([&]() -> OxError {
        if (!text) return kFailed;
        uint8_t b[16] = {};
        // Text beyond 16 characters is cut and shorter text is padded with the zeros already in b.
        // The terminator itself is not copied, so a 16-character text fills the field completely.
        std::memcpy(b, text, std::min<size_t>(16, std::strlen(text)));
        return set(index, kData, usage, b, 16);
    });
}

OxError SNX2P_GetColorSensorDataCorrectDay(int index, uint16_t usage, int* year, int* month, int* day) {
    return guarded([&]() -> OxError {
        uint8_t b[8] = {};
        const OxError r = get(index, kData, usage, b, 8);
        if (r == 0) {
            // All three or none: a date with an unreadable part is no date.
            int y = 0, m = 0, d = 0;
            // The date is eight characters without separators: four for the year at offset 0, two
            // for the month at 4 and two for the day at 6. Decoding into locals first lets one bad
            // part stop the call before the caller's variables change.
            if (!digits(b, 4, &y) || !digits(b + 4, 2, &m) || !digits(b + 6, 2, &d)) return kFailed;
            if (year) *year = y;
            if (month) *month = m;
            if (day) *day = d;
        }
        return r;
    });
}

OxError SNX2P_SetColorSensorDataCorrectDay(int index, uint16_t usage, int year, int month, int day) {
    return guarded([&]() -> OxError {
        // These limits hold the text to exactly eight characters: a larger year or a minus sign
        // could widen a field and shift those behind it. Zero is accepted for each part.
        if (year > 3000 || month > 12 || day > 31 || year < 0 || month < 0 || day < 0) return kRange;
        char text[16];
        // The year is padded with blanks and the other two with zeros, so year 5, month 3, day 7
        // gives "   50307". The terminator that snprintf adds is not sent, as only 8 bytes go out.
        std::snprintf(text, sizeof text, "%4d%02d%02d", year, month, day);
        return set(index, kData, usage, reinterpret_cast<const uint8_t*>(text), 8);
    });
}

// The 297-byte payload holds brightness in bytes 0 to 3, temperature in 4 to 7, the kind in byte
// 8, a comma in byte 9 and then 24 numbers of 11 characters with commas between them: 10 + 24 * 12
// - 1 = 297. Each output pointer may be null, and coefficients otherwise needs room for 24
// doubles.
OxError SNX2P_GetColorSensorCalibData(int index, uint16_t usage, double* brightness,
                                      double* temperature, int* kind, double* coefficients) {
    return guarded([&]() -> OxError {
        uint8_t b[297] = {};
        const OxError r = get(index, kData, usage, b, sizeof b);
        if (r != 0) return r;
        double numbers[24];
        // The coefficients are the part that can prove unreadable, so they are parsed before
        // brightness, temperature or kind is stored. A caller that passes null for them is not
        // refused over a bad number there.
        if (coefficients && !getNumberList(b + 10, numbers, 24)) return kFailed;
        if (brightness) *brightness = getHundredths(b);
        if (temperature) *temperature = getHundredths(b + 4);
        // The kind is an ASCII digit here: '1' reads as 0, '2' as 1, and any other byte as 2. The
        // setter refuses 2, so such a result cannot be written back.
        if (kind) *kind = b[8] == '1' ? 0 : b[8] == '2' ? 1 : 2;
        if (coefficients) std::copy(numbers, numbers + 24, coefficients);
        return 0;
    });
}

OxError SNX2P_SetColorSensorCalibData(int index, uint16_t usage, double brightness,
                                      double temperature, int kind, const double* coefficients) {
    return guarded([&]() -> OxError {
        if (kind != 0 && kind != 1) return kRange;
        if (!coefficients) return kFailed;
        uint8_t b[297] = {};
        // The two writers also refuse values that are not finite or do not fit four bytes, so no
        // separate range test is needed before them.
        if (!putHundredths(b, brightness) || !putHundredths(b + 4, temperature)) return kRange;
        b[8] = kind == 0 ? '1' : '2';
        for (int k = 0; k < 24; ++k) {
            // Each coefficient is preceded by its comma. For k = 0 the comma is byte 9 and the
            // number starts at byte 10; for k = 23 they are at 285 and 286, and the number's 11
            // characters end at byte 296, the last of the buffer.
            b[9 + 12 * k] = ',';
            if (!putNumber(b + 10 + 12 * k, coefficients[k])) return kRange;
        }
        return set(index, kData, usage, b, sizeof b);
    });
}

OxError SNX2P_GetColorSensorTargetBrightAndTemp(int index, uint16_t usage, double* brightness,
                                                double* temperature, int* kind) {
    return guarded([&]() -> OxError {
        uint8_t b[9] = {};
        const OxError r = get(index, kData, usage, b, sizeof b);
        if (r != 0) return r;
        if (brightness) *brightness = getHundredths(b);
        if (temperature) *temperature = getHundredths(b + 4);
        // In this record the kind is the plain byte value 1 or 2, unlike the calibration record,
        // where the same position holds the characters '1' and '2'. Anything else reads as 2.
        if (kind) *kind = b[8] == 1 ? 0 : b[8] == 2 ? 1 : 2;
        return 0;
    });
}

// Fifteen numbers: elements first[0..2] of the record, then second[0..11].
static OxError getFifteen(int index, uint16_t usage, double* record, int tail, int head) {
    // Fifteen numbers of 12 bytes less the final comma make 15 * 12 - 1 = 179 bytes.
    uint8_t b[179] = {};
    const OxError r = get(index, kData, usage, b, sizeof b);
    if (r != 0) return r;
    double v[15];
    if (!getNumberList(b, v, 15)) return kFailed;
    // The wire order differs from the order in memory: the three numbers that come first go to
    // record[tail] onwards, the twelve after them to record[head] onwards. With tail 12 and head
    // 0, wire number 0 lands in record[12] and wire number 3 in record[0].
    for (int i = 0; i < 3; ++i) record[tail + i] = v[i];
    for (int i = 0; i < 12; ++i) record[head + i] = v[3 + i];
    return 0;
}

// The inverse of getFifteen. Both must be called with the same tail and head for a usage, or a
// value written would come back in another element.
static OxError setFifteen(int index, uint16_t usage, const double* record, int tail, int head) {
    double v[15];
    for (int i = 0; i < 3; ++i) v[i] = record[tail + i];
    for (int i = 0; i < 12; ++i) v[3 + i] = record[head + i];
    uint8_t b[179] = {};
    if (!putNumberList(b, v, 15)) return kRange;
    return set(index, kData, usage, b, sizeof b);
}

OxError SNX2P_GetColorSensorRefXYZForCalib(int index, uint16_t usage, double* reference) {
    return guarded([&]() -> OxError {
        if (!reference) return kFailed;
        // This call fills elements 0 to 14 of the array: the twelve at 0 and the three at 12.
        return getFifteen(index, usage, reference, 12, 0);
    });
}

OxError SNX2P_SetColorSensorRefXYZForCalib(int index, uint16_t usage, const double* reference) {
    return guarded([&]() -> OxError {
        if (!reference) return kFailed;
        return setFifteen(index, usage, reference, 12, 0);
    });
}

OxError SNX2P_GetColorSensorXYZCountForCalib(int index, uint16_t usage, double* reference) {
    return guarded([&]() -> OxError {
        if (!reference) return kFailed;
        // The offsets lie 15 higher than in the reference call, so elements 15 to 29 are filled
        // and 0 to 14 stay untouched. The array must therefore hold 30 doubles even though 15 are
        // transferred.
        return getFifteen(index, usage, reference, 27, 15);
    });
}

OxError SNX2P_SetColorSensorXYZCountForCalib(int index, uint16_t usage, const double* reference) {
    return guarded([&]() -> OxError {
        if (!reference) return kFailed;
        // Reads elements 15 to 29 of the caller's array, the same half that the matching getter
        // fills.
        return setFifteen(index, usage, reference, 27, 15);
    });
}

// Section k of the correction data: component k of the nine triples of both sets.
static bool encodeSection(uint8_t* out, const double* data, int k) {
    for (int i = 0; i < 9; ++i) {
        // Each i takes 24 bytes: a number from the first set, a comma, the matching number from
        // the second set, a comma. With i = 2 and k = 1, data[7] goes to byte 48 and data[27 + 7]
        // = data[34] to byte 60.
        if (!putNumber(out + 24 * i, data[3 * i + k])) return false;
        out[24 * i + 11] = ',';
        if (!putNumber(out + 24 * i + 12, data[27 + 3 * i + k])) return false;
        // The last pair puts its comma at 24 * 8 + 23 = 215, which is the joint to the next
        // section when the sections are sent as one block. Callers send one byte less than the
        // full buffer, so the final comma stays behind.
        if (24 * i + 23 < 216) out[24 * i + 23] = ',';
    }
    return true;
}

// Mirrors encodeSection at the same offsets, without looking at the commas. It stores numbers as
// it goes, so a failure can leave data partly filled; callers pass a scratch array for that
// reason.
static bool decodeSection(const uint8_t* in, double* data, int k) {
    for (int i = 0; i < 9; ++i) {
        if (!getNumber(in + 24 * i, &data[3 * i + k])) return false;
        if (!getNumber(in + 24 * i + 12, &data[27 + 3 * i + k])) return false;
    }
    return true;
}

// Reads both sets, 54 numbers, in one transfer. Three sections of 216 bytes make 648, and the
// missing last comma makes it 647. The caller's array must hold 54 doubles and changes only when
// every section has decoded.
OxError SNX2P_GetColorSensorCorrecttionData(int index, uint16_t usage, double* data) {
    return guarded([&]() -> OxError {
        if (!data) return kFailed;
        uint8_t b[648] = {};
        const OxError r = get(index, kData, usage, b, 647);
        if (r != 0) return r;
        double out[54];
        for (int k = 0; k < 3; ++k)
            if (!decodeSection(b + 216 * k, out, k)) return kFailed;
        std::memcpy(data, out, sizeof out);
        return 0;
    });
}

OxError SNX2P_SetColorSensorCorrecttionData(int index, uint16_t usage, const double* data) {
    return guarded([&]() -> OxError {
        if (!data) return kFailed;
        uint8_t b[648] = {};
        for (int k = 0; k < 3; ++k)
            if (!encodeSection(b + 216 * k, data, k)) return kRange;
        // The final byte of b holds the comma after the last number; sending 647 bytes leaves it
        // out. Since encoding is finished by now, a value that does not fit has already ended the
        // call with nothing sent.
        return set(index, kData, usage, b, 647);
    });
}

// Fetches the same 54 numbers as the one-block form, but one section at a time. Only three usages
// are accepted, and for each the usage one below it selects the section, so 142 is paired with
// 141.
OxError SNX2P_GetColorSensorCorrecttionDataNew(int index, uint16_t usage, double* data) {
    return guarded([&]() -> OxError {
        if (usage != 142 && usage != 158 && usage != 168) return kRange;
        if (!data) return kFailed;
        double out[54] = {};
        for (uint8_t k = 0; k < 3; ++k) {
            // The selection has to come before the read in every round, because the read itself
            // carries no section number. Any failure on the way is reported as kFailed, whatever
            // code the transfer gave.
            if (set(index, kData, static_cast<uint16_t>(usage - 1), &k, 1) != 0) return kFailed;
            uint8_t b[216] = {};
            // A section is 18 numbers, so 18 * 12 - 1 = 215 bytes arrive; the last number occupies
            // bytes 204 to 214.
            if (get(index, kData, usage, b, 215) != 0) return kFailed;
            if (!decodeSection(b, out, k)) return kFailed;
        }
        std::memcpy(data, out, sizeof out);
        return 0;
    });
}

OxError SNX2P_SetColorSensorCorrecttionDataNew(int index, uint16_t usage, const double* data) {
    return guarded([&]() -> OxError {
        if (usage != 142 && usage != 158 && usage != 168) return kRange;
        if (!data) return kFailed;
        // All three sections are made before the first is sent.
        uint8_t b[3][216] = {};
        for (int k = 0; k < 3; ++k)
            if (!encodeSection(b[k], data, k)) return kRange;
        for (uint8_t k = 0; k < 3; ++k) {
            // Each section is selected and then sent, and the first failure ends the loop. If the
            // round for k = 1 fails, section 0 has already gone out and is not restored here.
            if (set(index, kData, static_cast<uint16_t>(usage - 1), &k, 1) != 0) return kFailed;
            if (set(index, kData, usage, b[k], 215) != 0) return kFailed;
        }
        return 0;
    });
}

// Nine groups of four numbers: value i, then the triple first + i.
static OxError getGroups(int index, uint16_t usage, double* values, double (*triples)[3], int first) {
    if (!values || !triples) return kFailed;
    // 9 groups of 4 numbers are 36 numbers, and 36 * 12 - 1 = 431 bytes.
    uint8_t b[431] = {};
    const OxError r = get(index, kData, usage, b, sizeof b);
    if (r != 0) return r;
    double v[36];
    if (!getNumberList(b, v, 36)) return kFailed;
    for (int i = 0; i < 9; ++i) {
        // For i = 2 the group is v[8] to v[11]: v[8] goes to values[2], and v[9], v[10] and v[11]
        // go to the row triples[first + 2].
        values[i] = v[4 * i];
        for (int c = 0; c < 3; ++c) triples[first + i][c] = v[4 * i + 1 + c];
    }
    return 0;
}

// Flattens the rows in the order that getGroups unpacks. Conversion of the 36 numbers ends before
// set is called, so one that cannot be written prevents the whole transfer.
static OxError setGroups(int index, uint16_t usage, const double* values, const double (*triples)[3], int first) {
    if (!values || !triples) return kFailed;
    double v[36];
    for (int i = 0; i < 9; ++i) {
        v[4 * i] = values[i];
        for (int c = 0; c < 3; ++c) v[4 * i + 1 + c] = triples[first + i][c];
    }
    uint8_t b[431] = {};
    if (!putNumberList(b, v, 36)) return kRange;
    return set(index, kData, usage, b, sizeof b);
}

OxError SNX2P_GetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]) {
    // This pair of functions uses rows 0 to 8 of triples, while the RGB pair uses rows 9 to 17.
    // One array of 18 rows can therefore serve both, but values has 9 elements that both getters
    // overwrite.
    return guarded([&] { return getGroups(index, usage, values, triples, 0); });
}
OxError SNX2P_SetColorSensorRefXYZForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]) {
    return guarded([&] { return setGroups(index, usage, values, triples, 0); });
}
OxError SNX2P_GetColorSensorRGBForCorrectionData(int index, uint16_t usage, double* values, double (*triples)[3]) {
    // With first = 9 the triples array must have 18 rows, although only the last nine are touched.
    return guarded([&] { return getGroups(index, usage, values, triples, 9); });
}
OxError SNX2P_SetColorSensorRGBForCorrectionData(int index, uint16_t usage, const double* values, const double (*triples)[3]) {
    return guarded([&] { return setGroups(index, usage, values, triples, 9); });
}

// Gamma travels as a 16-bit count of tenths, so a stored 22 reads as 2.2. The output is set to 0
// before the transfer and keeps that value if the read fails.
OxError SNX2P_GetColorSensorGammaForCorrectionData(int index, uint16_t usage, double* gamma) {
    return guarded([&]() -> OxError {
        if (!gamma) return kFailed;
        *gamma = 0;
        uint8_t b[2] = {};
        const OxError r = get(index, kData, usage, b, 2);
        if (r == 0) *gamma = getTenths(b);
        return r;
    });
}

OxError SNX2P_SetColorSensorGammaForCorrectionData(int index, uint16_t usage, double gamma) {
    return guarded([&]() -> OxError {
        // A comparison with NaN is false, so NaN passes this test; putTenths is what turns it
        // away, along with values too large for 16 bits.
        if (gamma < 0) return kRange;
        uint8_t b[2];
        if (!putTenths(b, gamma)) return kRange;
        return set(index, kData, usage, b, 2);
    });
}

// The same pattern as the gamma getter, but with the four-byte form: a whole part and a count of
// hundredths, so 1 and 25 read as 1.25.
OxError SNX2P_GetColorSensorThresholdForCorrection(int index, uint16_t usage, double* threshold) {
    return guarded([&]() -> OxError {
        if (!threshold) return kFailed;
        *threshold = 0;
        uint8_t b[4] = {};
        const OxError r = get(index, kData, usage, b, 4);
        if (r == 0) *threshold = getHundredths(b);
        return r;
    });
}

OxError SNX2P_SetColorSensorThresholdForCorrection(int index, uint16_t usage, double threshold) {
    return guarded([&]() -> OxError {
        if (threshold < 0) return kRange;
        uint8_t b[4];
        // b is left uninitialised because it is sent only after putHundredths has succeeded and
        // filled the four bytes.
        if (!putHundredths(b, threshold)) return kRange;
        return set(index, kData, usage, b, 4);
    });
}

// ---- illuminance and human-detect corrections --------------------------------------------------

OxError SNX2P_GetIlluminanceSensorCorrection(int index, uint16_t usage, double* value, uint16_t* second) {
    return guarded([&]() -> OxError {
        // A known device must be in factory mode. An index without a device is let through this
        // test, so the error for it comes from the transfer and not from here.
        if (reg().ExistTargetDevice(index) && !reg().IsFactoryMode(index)) return kNotSupported;
        uint8_t b[6] = {};
        const OxError r = get(index, 0xFF12, usage, b, 6);
        if (r != 0) return r;
        if (value) *value = getHundredths(b);
        // The payload is six bytes: the value in the four-byte hundredths form, then a 16-bit
        // little-endian word at offset 4.
        if (second) *second = le16(b + 4);
        return 0;
    });
}

OxError SNX2P_SetIlluminanceSensorCorrection(int index, uint16_t usage, uint16_t second, double value) {
    return guarded([&]() -> OxError {
        if (reg().ExistTargetDevice(index) && !reg().IsFactoryMode(index)) return kNotSupported;
        uint8_t b[6];
        if (!putHundredths(b, value)) return kRange;
        put16(b + 4, second);
        return set(index, 0xFF12, usage, b, 6);
    });
}

// Fetches both records that hold the human-detect settings: usage 185 has two 16-bit words, usage
// 184 two single bytes. If the first read fails the second is not attempted.
static OxError readHumanDetect(int index, uint8_t wide[4], uint8_t narrow[2]) {
    if (rawGet(index, 0xFF02, 185, wide, 4) != 0 || rawGet(index, 0xFF02, 184, narrow, 2) != 0)
        return kFailed;
    return 0;
}

OxError SNX2P_GetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t* first, uint16_t* second) {
    return guarded([&]() -> OxError {
        uint8_t wide[4] = {}, narrow[2] = {};
        if (OxError r = readHumanDetect(index, wide, narrow)) return r;
        // In both records the short-range setting comes first: word 0 and byte 0 for short range,
        // the word at offset 2 and byte 1 otherwise.
        if (first) *first = le16(wide + (shortRange ? 0 : 2));
        if (second) *second = narrow[shortRange ? 0 : 1];
        return 0;
    });
}

OxError SNX2P_SetHumanDetectCorrectionParam(int index, bool shortRange, uint16_t first, uint16_t second) {
    return guarded([&]() -> OxError {
        uint8_t wide[4] = {}, narrow[2] = {};
        // Each record carries the settings for both ranges, so the current contents are read first
        // and only one half is replaced. These copies also serve to undo a failed write.
        if (OxError r = readHumanDetect(index, wide, narrow)) return r;
        // The second setting is stored in one byte, so larger values are refused before the cast
        // could cut them. The check follows the read, so a device that cannot be read gives
        // kFailed even for such a value.
        if (second > 255) return kRange;
        uint8_t newWide[4], newNarrow[2];
        std::memcpy(newWide, wide, 4);
        std::memcpy(newNarrow, narrow, 2);
        // For the long range and first = 300 (0x012C), bytes 2 and 3 become 0x2C and 0x01 while
        // bytes 0 and 1 keep the short-range word.
        put16(newWide + (shortRange ? 0 : 2), first);
        newNarrow[shortRange ? 0 : 1] = static_cast<uint8_t>(second);
        OxError r = rawSet(index, 0xFF02, 185, newWide, 4);
        if (r == 0) r = rawSet(index, 0xFF02, 184, newNarrow, 2);
        if (r != 0) {
            // The two records belong together, so when either write fails both old records are
            // written back. The results of these writes are ignored, and the caller receives the
            // error of the write that failed.
            rawSet(index, 0xFF02, 185, wide, 4);
            rawSet(index, 0xFF02, 184, narrow, 2);
        }
        return r;
    });
}

// ---- correlation tables -----------------------------------------------------------------------

OxError SNX2P_GetCorrelationTable(int index, uint16_t usage, char* names, double (*triples)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (count == 0) return 0;
        if (!names || !triples) return kFailed;
        // Replies are kept whole until the last row has arrived, so a failure halfway leaves names
        // and triples unchanged.
        std::vector<std::array<uint8_t, 41>> answers(count);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t request[41] = {};
            request[2] = 0;
            request[3] = static_cast<uint8_t>(i);
            // Each row takes a write that names it and then a read of the same usage. Byte 2 is 0
            // to ask for a row, where the setter puts 1 to store one, and byte 3 is the row
            // number. The write must be confirmed before the read.
            if (checked(index, rawSet(index, kData, usage, request, 41)) != 0) return kFailed;
            answers[i].fill(0);
            if (checked(index, rawGet(index, kData, usage, answers[i].data(), 41)) != 0) return kFailed;
        }
        std::vector<double> values(3 * count);
        // The three numbers begin at byte 6, after the name in byte 4 and a separator in byte 5,
        // and take 3 * 12 - 1 = 35 bytes, which ends the 41-byte record exactly.
        for (uint64_t i = 0; i < count; ++i)
            if (!getNumberList(answers[i].data() + 6, &values[3 * i], 3)) return kFailed;
        for (uint64_t i = 0; i < count; ++i) {
            // One character is stored per row and no terminator is added, so names is an array of
            // count characters and not a C string.
            names[i] = static_cast<char>(answers[i][4]);
            for (int c = 0; c < 3; ++c) triples[i][c] = values[3 * i + c];
        }
        return 0;
    });
}

OxError SNX2P_SetCorrelationTable(int index, uint16_t usage, const char* names, const double (*triples)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (count == 0) return 0;
        if (!names || !triples) return kFailed;
        // The whole table is checked before the first row is sent, so a value in the last row that
        // is not finite cannot leave the device with part of a new table.
        for (uint64_t i = 0; i < count; ++i)
            if (!std::isfinite(triples[i][0]) || !std::isfinite(triples[i][1]) || !std::isfinite(triples[i][2]))
                return kRange;
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t record[41] = {};
            record[2] = 1;
            record[3] = static_cast<uint8_t>(i);
            record[4] = static_cast<uint8_t>(names[i]);
            record[5] = ',';
            DoubleToString_TriValue(reinterpret_cast<char*>(record + 6), triples[i][0], triples[i][1], triples[i][2]);
            // Rows are sent one by one and each is confirmed before the next. A failure stops the
            // loop with the earlier rows already sent.
            if (checked(index, rawSet(index, kData, usage, record, 41)) != 0) return kFailed;
        }
        return 0;
    });
}

// Reads one block in two steps: usage 208 receives the selector pair, then usage 209 delivers the
// block it names. The transfer is always 256 bytes; length only limits how much is copied to the
// destination, so it may not exceed 256.
OxError SNX2P_CorrelationControl_GetData(int index, uint8_t selector, uint8_t sub, uint8_t* destination, uint64_t length) {
    return guarded([&]() -> OxError {
        if (!destination || length > 256) return kFailed;
        const uint8_t sel[2] = {selector, sub};
        if (OxErrorIsNegative(set(index, kData, 208, sel, 2))) return kFailed;
        uint8_t b[256] = {};
        const OxError r = get(index, kData, 209, b, 256);
        // Results that OxErrorIsNegative does not flag still deliver the data and are returned
        // unchanged. Callers in this file compare with 0 and are stricter.
        if (!OxErrorIsNegative(r)) std::memcpy(destination, b, length);
        return r;
    });
}

OxError SNX2P_CorrelationControl_SetData(int index, uint8_t selector, uint8_t sub, const uint8_t* source, uint64_t length) {
    return guarded([&]() -> OxError {
        if (!source || length > 256) return kFailed;
        const uint8_t sel[2] = {selector, sub};
        if (OxErrorIsNegative(set(index, kData, 208, sel, 2))) return kFailed;
        // The block is sent at its full 256 bytes, so whatever lies beyond length goes out as
        // zeros.
        uint8_t b[256] = {};
        std::memcpy(b, source, length);
        return set(index, kData, 209, b, 256);
    });
}

bool SNX2P_CorrelationControl_GetIndexMax(int index, uint8_t* out) {
    return guardedBool([&] {
        if (!out) return false;
        const uint8_t sel[2] = {0xFF, 0};
        // After selector 0xFF the answer is read back from usage 208 itself and not from 209, and
        // its second byte is the result.
        if (set(index, kData, 208, sel, 2) != 0) return false;
        uint8_t b[2] = {};
        if (get(index, kData, 208, b, 2) != 0) return false;
        *out = b[1];
        return true;
    });
}

bool SNX2P_SupportsExtendedCorretionTableCtrl(int index) {
    return guardedBool([&] {
        for (uint16_t usage : {uint16_t{208}, uint16_t{209}}) {
            // Starting at 1 means that a query which succeeds without filling in the flag counts
            // as not supported. Both usages must pass, since one selects a block and the other
            // carries it.
            uint8_t notSupported = 1;
            if (reg().DoGetFixedDataCommandRaw(index, kData, usage, nullptr, nullptr, nullptr,
                                               &notSupported, nullptr) != 0 ||
                notSupported)
                return false;
        }
        return true;
    });
}

bool SNX2P_SupportsExtendedCorretionTableCtrlWithCommand(int index, uint8_t command) {
    return guardedBool([&] {
        if (!supported(index, kData, 208)) return false;
        uint8_t map[32] = {};
        if (SNX2P_CorrelationControl_GetData(index, 254, 0, map, 32) != 0) return false;
        // The block behind selector 254 is a bit map with one bit for each of the 256 possible
        // commands, lowest bit first. Command 19 is byte 19 / 8 = 2, bit 19 % 8 = 3.
        return ((map[command / 8] >> (command % 8)) & 1) != 0;
    });
}

// Rebuilds a table from three kinds of block: the names under selector 0, the scaled 16-bit values
// under dataSelector and three scale numbers under scaleSelector. At most 256 rows are allowed,
// which lets the names fit in one block. The outputs are filled after the last read has succeeded.
OxError SNX2P_GetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector,
                                          char* names, double (*triples)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (!names || !triples || count == 0 || count > 256) return kFailed;
        std::vector<uint8_t> readNames(count);
        if (SNX2P_CorrelationControl_GetData(index, 0, 0, readNames.data(), count) != 0) return kFailed;
        // A row takes 3 words of 2 bytes, so a 96-byte block holds 16 rows. The division rounds
        // up: 16 rows need 15 / 16 + 1 = 1 block, 17 rows need 16 / 16 + 1 = 2.
        const uint64_t blocks = (count - 1) / 16 + 1;
        std::vector<uint8_t> data(blocks * 96);
        for (uint64_t j = 0; j < blocks; ++j)
            if (SNX2P_CorrelationControl_GetData(index, dataSelector, static_cast<uint8_t>(j), data.data() + 96 * j, 96) != 0)
                return kFailed;
        uint8_t scaleText[35] = {};
        if (SNX2P_CorrelationControl_GetData(index, scaleSelector, 0, scaleText, 35) != 0) return kFailed;
        double scale[3];
        if (!getNumberList(scaleText, scale, 3)) return kFailed;
        for (uint64_t i = 0; i < count; ++i) {
            names[i] = static_cast<char>(readNames[i]);
            // A word is a fraction of its column's scale, with 65535 standing for the scale
            // itself. With scale 10, the word 13107 gives 13107 * 10 / 65535 = 2.
            for (int c = 0; c < 3; ++c) triples[i][c] = le16(data.data() + 6 * i + 2 * c) * scale[c] / 65535.0;
        }
        return 0;
    });
}

OxError SNX2P_SetExtendedCorrelationTable(int index, uint8_t dataSelector, uint8_t scaleSelector,
                                          const char* names, const double (*triples)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (count == 0 || !names || !triples || count > 256) return kFailed;
        double scale[3] = {0, 0, 0};
        for (uint64_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                if (!std::isfinite(triples[i][c])) return kRange;
                // The scale of a column is its largest value, starting from 0, so a column without
                // a positive value stays at 0. It is refused below because the scale is used as a
                // divisor.
                scale[c] = std::max(scale[c], triples[i][c]);
            }
        if (scale[0] == 0 || scale[1] == 0 || scale[2] == 0) return kFailed;
        const uint64_t blocks = (count - 1) / 16 + 1;
        std::vector<uint8_t> data(blocks * 96, 0);
        for (uint64_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                // Each value on the 16-bit scale of its column's largest: a negative one does
                // not fit and is refused, never wrapped to its low 16 bits.
                uint16_t word = 0;
                // With a column maximum of 10, the value 2 becomes 2 * 65535 / 10 = 13107 before
                // the 0.5 for rounding is added. All words are made before the first block is
                // sent, so a refused value leaves the device as it was.
                if (!ToInteger(triples[i][c] * 65535 / scale[c] + 0.5, &word)) return kRange;
                put16(data.data() + 6 * i + 2 * c, word);
            }
        // The names go first, then the scales, then the value blocks. A failure at any of them
        // ends the call, and blocks already sent are not taken back.
        if (SNX2P_CorrelationControl_SetData(index, 0, 0, reinterpret_cast<const uint8_t*>(names), count) != 0)
            return kFailed;
        char scaleText[36] = {};
        DoubleToString_TriValue(scaleText, scale[0], scale[1], scale[2]);
        if (SNX2P_CorrelationControl_SetData(index, scaleSelector, 0, reinterpret_cast<const uint8_t*>(scaleText), 35) != 0)
            return kFailed;
        // Rows missing from the last block were zeroed when data was created, so with 17 rows the
        // second block carries one row and 90 zero bytes.
        for (uint64_t j = 0; j < blocks; ++j)
            if (SNX2P_CorrelationControl_SetData(index, dataSelector, static_cast<uint8_t>(j), data.data() + 96 * j, 96) != 0)
                return kFailed;
        return 0;
    });
}

// ---- predicates --------------------------------------------------------------------------------

bool SNX2P_IsG2Sensor(int index) { return reg().IsSNX2(index); }
bool SNX2P_IsZS101Sensor(int index) { return reg().IsZS101(index); }

bool SNX2P_IsAvailableFactoryColorSensorDataTable(int index, int table) {
    CSNX2Manage& m = reg();
    // These four families have table 0 only; any other device also has table 1.
    if (m.IsZS101(index) || m.IsZA124(index) || m.IsIFSv3(index) || m.IsHSv2(index)) return table == 0;
    return table == 0 || table == 1;
}

// The device index plays no part in the answer: table 3 is the one user table for every sensor.
bool SNX2P_IsAvailableUserColorSensorDataTable(int, int table) { return table == 3; }

}  // extern "C"
