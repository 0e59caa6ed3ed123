// Commands of the sensors' calibration data: current and maker calibration, correction data,
// matrices, correlation tables, temperature tables, brightness coefficients, the reference
// instrument, luminance-level parameters in the file store, data index 2, infrared and three
// human-detection settings.
#include <array>
#include <cmath>

#include "clock.h"
#include "command.h"

using namespace snx2;

namespace {

// First of the two numbers that address a data set in get, set, rawGet and rawSet; the usage is
// the second. The detection offset goes through a literal 0xFF02 instead, so usage 201 there and
// usage 201 under kData are different commands.
constexpr uint16_t kData = 0xFF14, kSensor = 0xFF10;

// Usage of a data set by table number: 3 user, 0 factory; 0 for any other number.
uint16_t byTable(int table, uint16_t user, uint16_t factory) {
    // The 0 doubles as the refusal: callers test the usage before they touch the device. With 192
    // and 195, table 3 gives 192, table 0 gives 195 and table 1 gives 0, which ends in kFailed.
    return table == 3 ? user : table == 0 ? factory : 0;
}

// The cast makes the upper half of the 16-bit range negative: 0xFFFE becomes -2.
int16_t s16(const uint8_t* p) { return static_cast<int16_t>(le16(p)); }


// A raw transfer can succeed while the command itself failed, so a zero result is followed by a
// second question to the device. A transfer error is passed on unchanged, and a command that
// failed becomes kFailed.
OxError checked(int index, OxError r) {
    if (r != 0) return r;
    return reg().DoCheckResultOfCommand(index) ? 0 : kFailed;
}

// Length of a report's payload from its descriptor: the byte length less the two slot bytes.
bool payloadLength(int index, uint16_t usage, size_t* length) {
    // A descriptor length of 290 gives a payload of 288. A length of 2 or less gives 0 and still
    // counts as success, so callers must handle an empty payload. On failure, including a length
    // above 0x10000, the output is left as it was.
    uint8_t notSupported = 1;
    uint64_t bytes = 0;
    if (reg().DoGetFixedDataCommandRaw(index, kData, usage, nullptr, nullptr, nullptr, &notSupported, &bytes) != 0)
        return false;
    if (bytes > 0x10000) return false;
    *length = bytes <= 2 ? 0 : static_cast<size_t>(bytes - 2);
    return true;
}

// Asks how many entries a correlation table has. Devices with extended table control answer
// through their highest index, in steps of 16: a maximum of 4 gives 64. The others are asked by a
// write whose first byte is 0xFF, followed by a read of the same usage.
OxError correlationSize(int index, uint16_t usage, uint8_t bit, uint64_t* size) {
    if (!size) return kFailed;
    if (SNX2P_SupportsExtendedCorretionTableCtrl(index)) {
        if (!SNX2P_SupportsExtendedCorretionTableCtrlWithCommand(index, bit)) return kNotSupported;
        uint8_t max = 0;
        if (!SNX2P_CorrelationControl_GetIndexMax(index, &max)) return kFailed;
        *size = 16ull * max;
        return 0;
    }
    // The initialiser sets only the first byte to 0xFF; the other 38 are zero.
    uint8_t b[39] = {0xFF};
    if (set(index, kData, usage, b, sizeof b) != 0) return kFailed;
    // Cleared so that the size taken from b[1] comes from the answer and not from the request.
    std::memset(b, 0, sizeof b);
    if (get(index, kData, usage, b, sizeof b) != 0) return kFailed;
    *size = b[1];
    return 0;
}

// Shared body of the four table calls below. The type of the data pointer decides the direction at
// compile time: const char* sends the caller's table, char* fills it. The usage pair serves
// devices with the plain table command, while the ids and the bit serve those with extended
// control.
template <typename Names, typename Values>
OxError correlationTable(int index, bool write, int table, Names data, Values values, uint64_t size,
                         uint16_t user, uint16_t factory, uint8_t userId, uint8_t factoryId, uint8_t bit) {
    // The table number is checked on the extended path too, although that path sends an id and not
    // the usage. Without this check an unknown table would be treated as the factory one.
    const uint16_t usage = byTable(table, user, factory);
    if (!usage || !data || !values) return kFailed;
    if (SNX2P_SupportsExtendedCorretionTableCtrl(index)) {
        if (!SNX2P_SupportsExtendedCorretionTableCtrlWithCommand(index, bit)) return kNotSupported;
        // The second number passed along is the id less 2: ids 4 and 8 of the measured table go
        // with 2 and 6, ids 3 and 7 of the ratio table with 1 and 5.
        const uint8_t id = table == 3 ? userId : factoryId;
        if constexpr (std::is_const_v<std::remove_pointer_t<Names>>)
            return SNX2P_SetExtendedCorrelationTable(index, id, static_cast<uint8_t>(id - 2), data, values, size);
        else
            return SNX2P_GetExtendedCorrelationTable(index, id, static_cast<uint8_t>(id - 2), data, values, size);
    }
    (void)write;
    // This must be if constexpr: with const pointers the reading branch would have to turn them
    // into writable ones, which does not compile.
    if constexpr (std::is_const_v<std::remove_pointer_t<Names>>)
        return SNX2P_SetCorrelationTable(index, usage, data, values, size);
    else
        return SNX2P_GetCorrelationTable(index, usage, data, values, size);
}

}  // namespace

extern "C" {

// ---- correction and calibration data -----------------------------------------------------------

bool SNX2C_CheckColorSensorCorrectionDataStatus(int index) {
    return guardedBool([&] {
        // A poll that ends without an error is not enough: the device must no longer be busy, and
        // the status words 0xFFFD and 0xFFFF count as failure.
        const Status st = pollStatus(index, kData, 161, 300);
        return st.result == 0 && !st.busy && st.word != 0xFFFD && st.word != 0xFFFF;
    });
}

// Writes zeros of the length the descriptor asks for, then waits for the outcome through the
// status check above.
OxError SNX2C_SendColorSensorCorrectionData(int index) {
    return guarded([&]() -> OxError {
        size_t n = 0;
        if (!payloadLength(index, 161, &n)) return kFailed;
        // With an empty payload the command goes out without data and its result is returned at
        // once, without polling.
        if (n == 0) return set(index, kData, 161, nullptr, 0);
        std::vector<uint8_t> payload(n, 0);
        const OxError r = set(index, kData, 161, payload.data(), n);
        // The status is polled whatever the write returned, and a bad status replaces the write's
        // own error code with kFailed.
        if (!SNX2C_CheckColorSensorCorrectionDataStatus(index)) return kFailed;
        return r;
    });
}

// Writes zeros to usage 164, but takes their number from the descriptor of usage 161, the same one
// that sizes the send above.
OxError SNX2C_DeleteCorrectionData(int index) {
    return guarded([&]() -> OxError {
        size_t n = 0;
        if (!payloadLength(index, 161, &n)) return kFailed;
        std::vector<uint8_t> payload(n, 0);
        return set(index, kData, 164, payload.data(), n);
    });
}

OxError SNX2C_GetColorSensorCurrentCalibData(int index, int* kind, double* values) {
    return guarded([&]() -> OxError {
        // Two leading bytes and 287 bytes of text. The number lists in these commands take 12
        // bytes per number less one for the last: 24 * 12 - 1 = 287.
        uint8_t b[289] = {};
        const OxError r = get(index, kData, 162, b, sizeof b);
        if (r != 0) return r;
        double numbers[24];
        // The numbers are parsed into a local array first, so a malformed answer leaves both of
        // the caller's outputs untouched. With a null values pointer the text is not parsed at all
        // and only the kind is reported.
        if (values && !getNumberList(b + 2, numbers, 24)) return kFailed;
        // The byte is a character, not a number: '1' gives 0, '2' gives 1 and anything else gives
        // 2.
        if (kind) *kind = b[0] == '1' ? 0 : b[0] == '2' ? 1 : 2;
        if (values) std::copy(numbers, numbers + 24, values);
        return 0;
    });
}

// The sensor generation decides both the usage, 163 or 168, and the function that reads it; the
// two must be changed together.
OxError SNX2C_GetColorSensorCurrentCorrecttionData(int index, double* data) {
    return SNX2P_IsG2Sensor(index) ? SNX2P_GetColorSensorCorrecttionData(index, 163, data)
                                   : SNX2P_GetColorSensorCorrecttionDataNew(index, 168, data);
}

OxError SNX2C_GetColrSensorMakerCalibData(int index, double* values) {
    return guarded([&]() -> OxError {
        // Unlike the current calibration data, this answer has no leading bytes: the 24 numbers
        // start at byte 0 and fill all 287.
        uint8_t b[287] = {};
        const OxError r = get(index, kData, 166, b, sizeof b);
        if (r == 0 && values && !getNumberList(b, values, 24)) return kFailed;
        return r;
    });
}

OxError SNX2C_SetColorSensorMatrix(int index, int table, const double* m) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 192, 195);
        if (!usage || !m) return kFailed;
        // Two leading bytes, sent as zero, and nine numbers in 9 * 12 - 1 = 107 bytes. A value
        // that cannot be written in this form ends in kRange before anything is sent.
        uint8_t b[109] = {};
        if (!putNumberList(b + 2, m, 9)) return kRange;
        return checked(index, rawSet(index, kData, usage, b, sizeof b));
    });
}

OxError SNX2C_GetColorSensorMatrix(int index, int table, double* m) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 192, 195);
        if (!usage || !m) return kFailed;
        uint8_t b[109] = {};
        if (OxError r = rawGet(index, kData, usage, b, sizeof b)) return r;
        // Asked before parsing, so that text left by a command that failed is not taken for a
        // matrix.
        if (!reg().DoCheckResultOfCommand(index)) return kFailed;
        return getNumberList(b + 2, m, 9) ? 0 : kFailed;
    });
}

// ---- correlation tables -----------------------------------------------------------------------

OxError SNX2C_GetMeasuredCorrelationTableSize(int index, uint64_t* size) {
    // The usage is the one of the user table; the size is not asked for separately for the factory
    // table. The 2 is the same capability bit that the two calls below pass.
    return guarded([&] { return correlationSize(index, 193, 2, size); });
}
// The numbers are, in order, the user and factory usages, the user and factory ids for extended
// control, and the capability bit. The getter must pass the same five, or it would read another
// table than the one written here.
OxError SNX2C_SetMeasuredCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t size) {
    return guarded([&] { return correlationTable(index, true, table, data, values, size, 193, 196, 4, 8, 2); });
}
OxError SNX2C_GetMeasuredCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t size) {
    return guarded([&] { return correlationTable(index, false, table, data, values, size, 193, 196, 4, 8, 2); });
}
OxError SNX2C_GetRatioCorrelationTableSize(int index, uint64_t* size) {
    return guarded([&] { return correlationSize(index, 194, 3, size); });
}
// Same order of numbers as for the measured table, with the ratio table's own usages, ids and bit.
OxError SNX2C_SetRatioCorrelationTable(int index, int table, const char* data, const double (*values)[3], uint64_t size) {
    return guarded([&] { return correlationTable(index, true, table, data, values, size, 194, 197, 3, 7, 3); });
}
OxError SNX2C_GetRatioCorrelationTable(int index, int table, char* data, double (*values)[3], uint64_t size) {
    return guarded([&] { return correlationTable(index, false, table, data, values, size, 194, 197, 3, 7, 3); });
}

bool SNX2C_SupportedGrayscaleCorrelationTable(int index) {
    return guardedBool([&] { return supported(index, kData, 32); });
}

// Moves the table in nine pieces, three blocks for each of three channels. Block 0 holds rows 0 to
// 127, block 1 rows 128 to 255 and block 0xFF only the last row. Exactly one of table and source
// is set by the callers and gives the direction. On success the result of the last transfer is
// returned, which may be a non-negative code other than 0.
static OxError grayscale(int index, double (*table)[3], const double (*source)[3], uint64_t count) {
    if (!table && !source) return kRange;
    if (count != 256 && count != 257) return 0x8000001b;
    // Every value is tried before the first transfer, so one that does not fit a four-byte float
    // cannot stop the job with part of the table already on the device.
    if (source) {
        for (uint64_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) {
                uint8_t probe[4];
                if (!putSingle(probe, source[i][c])) return kRange;
            }
    }
    std::vector<double> read(table ? 3 * count : 0);
    OxError r = 0;
    for (uint8_t channel = 0; channel < 3; ++channel)
        for (uint8_t block : {uint8_t{0}, uint8_t{1}, uint8_t{0xFF}}) {
            // Packet: byte 0 is 1 to request a read and 0 to write, byte 1 the channel, byte 2 the
            // block, then up to 128 four-byte values: 3 + 4 * 128 = 515.
            std::vector<uint8_t> p(515, 0);
            p[1] = channel;
            p[2] = block;
            if (source) {
                // With 257 rows this sends row 256, which blocks 0 and 1 do not cover. With 256
                // rows it sends row 255 a second time.
                if (block == 0xFF)
                    putSingle(&p[3], source[count - 1][channel]);
                else
                    for (int k = 0; k < 128; ++k) putSingle(&p[3 + 4 * k], source[128 * block + k][channel]);
                r = set(index, kData, 32, p.data(), p.size());
                if (OxErrorIsNegative(r)) return r;
                continue;
            }
            p[0] = 1;
            // A read takes two steps: this write selects channel and block, and the get below
            // fetches them. Another write to usage 32 in between would change what is fetched.
            r = set(index, kData, 32, p.data(), p.size());
            if (OxErrorIsNegative(r)) return r;
            // The buffer is reused for the answer, so the request is wiped first.
            std::fill(p.begin(), p.end(), 0);
            r = get(index, kData, 32, p.data(), p.size());
            if (OxErrorIsNegative(r)) return r;
            if (block == 0xFF) {
                // The local copy is row by row: row 256 of channel 2 lies at 3 * 256 + 2 = 770.
                // With 256 rows this value replaces the one already read for row 255 from block 1.
                if (!getSingle(&p[3], &read[3 * (count - 1) + channel])) return kFailed;
            } else {
                for (int k = 0; k < 128; ++k)
                    if (!getSingle(&p[3 + 4 * k], &read[3 * (128 * block + k) + channel])) return kFailed;
            }
        }
    // The caller's table is written once every value of it has been read.
    if (table)
        for (uint64_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) table[i][c] = read[3 * i + c];
    return r;
}

OxError SNX2C_GetGrayscaleCorrelationTable(int index, double (*table)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (!table) return kRange;
        return grayscale(index, table, nullptr, count);
    });
}

OxError SNX2C_SetGrayscaleCorrelationTable(int index, const double (*table)[3], uint64_t count) {
    return guarded([&]() -> OxError {
        if (!table) return kRange;
        return grayscale(index, nullptr, table, count);
    });
}

// ---- XYZ correction matrices -------------------------------------------------------------------

bool SNX2C_SupportedXYZCorrectionMatrix8DXT(int index) {
    return guardedBool([&] { return supported(index, kData, 17); });
}

bool SNX2C_SupportedXYZCorrectionMatrix(int index) {
    // Either layout is enough, because the plain matrix calls below convert to and from the 8 by 3
    // one.
    return guardedBool([&] { return supported(index, kData, 16) || SNX2C_SupportedXYZCorrectionMatrix8DXT(index); });
}

OxError SNX2C_GetXYZCorrectionMatrix8DXT(int index, double (*m)[3]) {
    return guarded([&]() -> OxError {
        if (!m) return kFailed;
        uint8_t b[96] = {};
        const OxError r = get(index, kData, 17, b, sizeof b);
        if (OxErrorIsNegative(r)) return r;
        // Decoded in full before the copy, so a value that cannot be read leaves the caller's
        // matrix unchanged. The 24 values are stored row by row: number 7 goes to m[2][1].
        double v[24];
        for (int i = 0; i < 24; ++i)
            if (!getSingle(b + 4 * i, &v[i])) return kFailed;
        for (int i = 0; i < 24; ++i) m[i / 3][i % 3] = v[i];
        return r;
    });
}

OxError SNX2C_SetXYZCorrectionMatrix8DXT(int index, const double (*m)[3]) {
    return guarded([&]() -> OxError {
        if (!m) return kFailed;
        // 24 values of four bytes. All are converted before the single write, so a value out of
        // range means that nothing is sent.
        uint8_t b[96] = {};
        for (int i = 0; i < 24; ++i)
            if (!putSingle(b + 4 * i, m[i / 3][i % 3])) return kRange;
        return set(index, kData, 17, b, sizeof b);
    });
}

OxError SNX2C_GetXYZCorrectionMatrix(int index, double* m) {
    return guarded([&]() -> OxError {
        if (!m) return kFailed;
        // The 8 by 3 layout is preferred when the device has it; usage 16 is read only otherwise.
        // The setter chooses in the same way, so both work on the same data.
        if (SNX2C_SupportedXYZCorrectionMatrix8DXT(index)) {
            double m8[8][3] = {};
            const OxError r = SNX2C_GetXYZCorrectionMatrix8DXT(index, m8);
            if (OxErrorIsNegative(r)) return r;
            // The 3 by 3 matrix lies in rows 1 to 3 of the larger one, transposed: m[1] comes from
            // m8[2][0] and m[3] from m8[1][1]. Rows 0 and 4 to 7 are not reported.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m[3 * i + j] = m8[j + 1][i];
            return r;
        }
        uint8_t b[36] = {};
        const OxError r = get(index, kData, 16, b, sizeof b);
        if (OxErrorIsNegative(r)) return r;
        double v[9];
        for (int k = 0; k < 9; ++k)
            if (!getSingle(b + 4 * k, &v[k])) return kFailed;
        std::copy(v, v + 9, m);
        return r;
    });
}

OxError SNX2C_SetXYZCorrectionMatrix(int index, const double* m) {
    return guarded([&]() -> OxError {
        if (!m) return kFailed;
        if (SNX2C_SupportedXYZCorrectionMatrix8DXT(index)) {
            // Zeroed because only rows 1 to 3 are filled below, with the same transposition as in
            // the getter; rows 0 and 4 to 7 are sent as zeros.
            double m8[8][3] = {};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m8[j + 1][i] = m[3 * i + j];
            return SNX2C_SetXYZCorrectionMatrix8DXT(index, m8);
        }
        uint8_t b[36] = {};
        for (int k = 0; k < 9; ++k)
            if (!putSingle(b + 4 * k, m[k])) return kRange;
        return set(index, kData, 16, b, sizeof b);
    });
}

// ---- temperature -----------------------------------------------------------------------------

OxError SNX2C_GetTempSensorCurrentData(int index, int which, int64_t* value) {
    return guarded([&]() -> OxError {
        if (!value) return kFailed;
        // The readings are signed 16-bit values at bytes 0, 2 and 4, chosen by which. Any other
        // choice yields 0 together with a success code, so callers cannot recognise a bad index by
        // the result.
        uint8_t b[8] = {};
        if (OxError r = rawGet(index, kSensor, 112, b, sizeof b)) return r;
        if (!reg().DoCheckResultOfCommand(index)) return kFailed;
        *value = (which >= 0 && which <= 2) ? s16(b + 2 * which) : 0;
        return 0;
    });
}

OxError SNX2C_SetCorrelationTemperatureSensorValue(int index, int table, int which, int value) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 199, 200);
        if (!usage || !supported(index, kData, usage) || (which != 1 && which != 2)) return kFailed;
        uint8_t b[4] = {};
        // Both sensors share the four bytes, so they are read first and only the chosen half is
        // replaced; otherwise the other sensor's value would be lost. A failed read ends the call
        // before the write.
        if (OxError r = get(index, kData, usage, b, 4)) return r;
        // A negative value is stored as its two's complement: -5 becomes 0xFFFB, which the getter
        // turns back into -5.
        put16(b + (which == 1 ? 0 : 2), static_cast<uint16_t>(value));
        return set(index, kData, usage, b, 4);
    });
}

OxError SNX2C_GetCorrelationTemperatureSensorValue(int index, int table, int which, int64_t* value) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 199, 200);
        if (!usage || !value) return kFailed;
        uint8_t b[4] = {};
        if (OxError r = get(index, kData, usage, b, 4)) return r;
        // Checked only after the read, so a device error is reported in preference to a wrong
        // which.
        if (which != 1 && which != 2) return kFailed;
        *value = s16(b + (which == 1 ? 0 : 2));
        return 0;
    });
}

OxError SNX2C_GetTemperatureCoefficientTableSize(int index, uint64_t* size) {
    return guarded([&]() -> OxError {
        if (!size) return kFailed;
        // Same exchange as for the correlation table size: a write led by 0xFF asks, the cleared
        // buffer takes the answer, and byte 1 is the number of rows.
        uint8_t b[49] = {0xFF};
        if (set(index, kData, 198, b, sizeof b) != 0) return kFailed;
        std::memset(b, 0, sizeof b);
        if (get(index, kData, 198, b, sizeof b) != 0) return kFailed;
        *size = b[1];
        return 0;
    });
}

OxError SNX2C_SetTemperatureCoefficientTable(int index, const double (*rows)[4], uint64_t count) {
    return guarded([&]() -> OxError {
        if (!rows || count == 0) return kFailed;
        // All rows are checked before the first is sent, so that a value that is infinite or not a
        // number cannot interrupt the transfer halfway.
        for (uint64_t i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(rows[i][k])) return kRange;
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t b[51] = {};
            // Byte 2 set to 1 marks the row as data to store, where the getter leaves it 0 to ask
            // for a row. Byte 3 is the row number, and the four numbers take the remaining 4 * 12
            // - 1 = 47 bytes.
            b[2] = 1;
            b[3] = static_cast<uint8_t>(i);
            putNumberList(b + 4, rows[i], 4);
            if (OxError r = rawSet(index, kData, 198, b, sizeof b)) return r;
            // Each row is confirmed before the next one goes out. On a failure the rows before it
            // have already been sent.
            if (!reg().DoCheckResultOfCommand(index)) return kFailed;
        }
        return 0;
    });
}

OxError SNX2C_GetTemperatureCoefficientTable(int index, double (*rows)[4], uint64_t count) {
    return guarded([&]() -> OxError {
        if (!rows) return kFailed;
        // Works in three passes: fetch all the answers, parse them all, then copy. The caller's
        // rows are therefore written only when every row has arrived and been parsed. A count of 0
        // succeeds without touching the device, while the setter refuses it.
        std::vector<std::array<uint8_t, 51>> answers(count);
        for (uint64_t i = 0; i < count; ++i) {
            uint8_t request[51] = {};
            request[3] = static_cast<uint8_t>(i);
            // The row number has to be written immediately before each read, since the read itself
            // does not say which row is wanted.
            if (OxError r = rawSet(index, kData, 198, request, sizeof request)) return r;
            if (!reg().DoCheckResultOfCommand(index)) return kFailed;
            answers[i].fill(0);
            if (OxError r = rawGet(index, kData, 198, answers[i].data(), 51)) return r;
            if (!reg().DoCheckResultOfCommand(index)) return kFailed;
        }
        std::vector<double> values(4 * count);
        for (uint64_t i = 0; i < count; ++i)
            if (!getNumberList(answers[i].data() + 4, &values[4 * i], 4)) return kFailed;
        for (uint64_t i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k) rows[i][k] = values[4 * i + k];
        return 0;
    });
}

OxError SNX2C_CalculateTempCorrectionCofficient(int index) {
    // The command carries no data; the write alone triggers it.
    return guarded([&] { return set(index, kData, 201, nullptr, 0); });
}

// ---- human detection settings ---------------------------------------------------------------

OxError SNX2C_SetHumanDetectAutoTransitionOnOff(int index, bool on) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        // The device's flag is inverted: 0 means on and 1 means off. The getter reverses it in the
        // same way.
        const uint8_t b[2] = {static_cast<uint8_t>(on ? 0 : 1), 0};
        return set(index, kSensor, 67, b, 2);
    });
}

OxError SNX2C_GetHumanDetectAutoTransitionOnOff(int index, bool* on) {
    return guarded([&]() -> OxError {
        if (factoryGuard(index)) return kNotSupported;
        if (!on) return kFailed;
        uint8_t b[2] = {};
        const OxError r = get(index, kSensor, 67, b, 2);
        *on = le16(b) == 0;
        return r;
    });
}

OxError SNX2C_SetHumanDetectCorrectionOffset(int index, uint16_t offset) {
    return guarded([&]() -> OxError {
        // The device's field is a single byte, so a larger offset is refused instead of losing its
        // upper bits.
        if (offset > 255) return kFailed;
        const uint8_t b = static_cast<uint8_t>(offset);
        const OxError r = rawSet(index, 0xFF02, 201, &b, 1);
        if (r != 0) return r;
        return reg().DoCheckResultOfCommand(index) ? 0 : kFailed;
    });
}

OxError SNX2C_GetHumanDetectCorrectionOffset(int index, uint16_t* offset) {
    return guarded([&]() -> OxError {
        if (!offset) return kFailed;
        uint8_t b = 0;
        const OxError r = rawGet(index, 0xFF02, 201, &b, 1);
        if (r != 0) return r;
        if (!reg().DoCheckResultOfCommand(index)) return kFailed;
        *offset = b;
        return 0;
    });
}

OxError SNX2C_GetHumanDetectTimeToEnable(int index, int which, uint16_t* time) {
    return guarded([&]() -> OxError {
        if (!time) return kFailed;
        if (factoryGuard(index)) return kNotSupported;
        uint8_t b[6] = {};
        const OxError r = get(index, kSensor, 68, b, 6);
        if (r != 0) return r;
        // Three 16-bit values follow one another, so which = 3 reads bytes 4 and 5. For any other
        // choice the call still succeeds but leaves the output unchanged, so callers should set it
        // beforehand.
        if (which >= 1 && which <= 3) *time = le16(b + 2 * (which - 1));
        return 0;
    });
}

// ---- brightness, reference instrument, luminance level ------------------------------------------

OxError SNX2C_GetBrightnessCoefficientData(int index, int table, int entry, uint16_t* value, double* coefficients) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 210, 211);
        if (!usage || !value || !coefficients || entry < 0 || entry > 2) return kFailed;
        // Three 16-bit values come first, at bytes 0 to 5, and from byte 7 on three texts of three
        // numbers, 36 bytes apart. Entry 2 has its value at byte 4 and its text at 7 + 72 = 79,
        // ending at byte 113.
        uint8_t b[114] = {};
        if (OxError r = get(index, kData, usage, b, sizeof b)) return r;
        double v[3];
        if (!getNumberList(b + 7 + 36 * entry, v, 3)) return kFailed;
        *value = le16(b + 2 * entry);
        std::copy(v, v + 3, coefficients);
        return 0;
    });
}

OxError SNX2C_SetBrightnessCoefficientData(int index, int table, int entry, uint16_t value, const double* coefficients) {
    return guarded([&]() -> OxError {
        const uint16_t usage = byTable(table, 210, 211);
        if (!usage || !coefficients || entry < 0 || entry > 2) return kFailed;
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(coefficients[k])) return kRange;
        // One byte more than is read or sent: entry 2's text ends at byte 113, and the spare byte
        // gives the text conversion room behind it.
        uint8_t b[115] = {};
        // All three entries travel in one block, so the present contents are read first and the
        // other two entries go back unchanged.
        if (OxError r = get(index, kData, usage, b, 114)) return r;
        put16(b + 2 * entry, value);
        DoubleToString_TriValue(reinterpret_cast<char*>(b + 7 + 36 * entry), coefficients[0],
                                coefficients[1], coefficients[2]);
        return set(index, kData, usage, b, 114);
    });
}

// Usage 2 wins where the device has it. Otherwise the usage depends on whether the sensor
// currently works with factory data, so the description read or written can change with that
// setting.
static uint16_t criterionUsage(int index) {
    if (supported(index, kData, 2)) return 2;
    return reg().IsColorSensorDataFactory(index) ? 143 : 159;
}

OxError SNX2C_SetCriterionSensorDescription(int index, SNX2_Date date, uint16_t id, const char* text) {
    return guarded([&]() -> OxError {
        // Only upper limits are checked; zeros pass, so an all-zero date is accepted. The day is
        // not compared with the length of the month.
        if (date.year > 3000 || date.month > 12 || date.day > 31 || date.hour > 23 || date.minute > 59)
            return kRange;
        // Layout: hour, minute, day, month, a 16-bit year, a 16-bit id and 32 bytes of text. A
        // shorter text is padded with zeros; one of 32 characters fills the field and has no
        // terminating null.
        uint8_t b[40] = {};
        b[0] = date.hour;
        b[1] = date.minute;
        b[2] = date.day;
        b[3] = date.month;
        put16(b + 4, date.year);
        put16(b + 6, id);
        if (text) std::memcpy(b + 8, text, strnlen(text, 32));  // never past the text's end
        return set(index, kData, criterionUsage(index), b, sizeof b);
    });
}

OxError SNX2C_GetCriterionSensorDescription(int index, SNX2_Date* date, int* id, char* text) {
    return guarded([&]() -> OxError {
        if (!date || !id || !text) return kFailed;
        uint8_t b[40] = {};
        const OxError r = get(index, kData, criterionUsage(index), b, sizeof b);
        if (r != 0) return r;
        *date = SNX2_Date{};
        date->hour = b[0];
        date->minute = b[1];
        date->day = b[2];
        date->month = b[3];
        date->year = le16(b + 4);
        *id = le16(b + 6);
        // Always copies 32 bytes, so the caller's buffer must hold that many. No terminating null
        // is added: a text that fills the field comes back without one.
        std::memcpy(text, b + 8, 32);
        return 0;
    });
}

OxError SNX2C_SetEveryUpdateBrightCorrectParam(int index, int on) {
    return guarded([&]() -> OxError {
        if (!supported(index, kData, 204)) return kNotSupported;
        // Only a low byte of exactly 1 switches it on: 2 is sent as off, and 257 as on. The
        // getter, in contrast, reports any nonzero word as on.
        const uint8_t b[2] = {static_cast<uint8_t>((on & 0xFF) == 1 ? 1 : 0), 0};
        return set(index, kData, 204, b, 2);
    });
}

OxError SNX2C_GetEveryUpdateBrightCorrectParam(int index, bool* on) {
    return guarded([&]() -> OxError {
        if (!on) return kFailed;
        if (!supported(index, kData, 204)) return kNotSupported;
        uint8_t b[2] = {};
        const OxError r = get(index, kData, 204, b, 2);
        if (!OxErrorIsNegative(r)) *on = le16(b) != 0;
        return r;
    });
}

bool SNX2C_SupportedLuminanceLevelCorrectionParams(int index) { return SNX2P_FSSupported(index, "BAK105"); }

// The parameters fill the first four bytes of the file's parameter; the rest is written back as
// the device holds it, so it is read first.
OxError SNX2C_SetLuminanceLevelCorrectionParams(int index, int which, uint32_t parameter, int16_t second, double level) {
    return guarded([&]() -> OxError {
        // The level is a 16-bit count of tenths: one the field cannot hold (negative, too
        // large, not a number) is refused before anything reaches the device, rather than
        // stored as its low 16 bits.
        uint16_t tenths = 0;
        if (!ToInteger(level * 10 + 0.5, &tenths)) return kRange;
        // Zero selects BAK105 and anything else BAK104; the getter uses the same rule.
        const char* name = which != 0 ? "BAK104" : "BAK105";
        uint32_t size = 0, count = 0;
        if (SNX2P_FSGetFileSize(index, name, &size, &count) != 0) return kFailed;
        // The two 16-bit fields need four bytes, and a smaller file would put them outside the
        // buffer.
        if (size < 4) return kFailed;
        std::vector<uint8_t> b(size, 0);
        // Any nonzero result ends the call here, so the zeros the buffer starts with are not
        // written over the device's remaining bytes.
        if (OxError r = SNX2P_FSGetFileData(index, name, static_cast<uint16_t>(parameter), b.data(), size)) return r;
        put16(b.data(), tenths);
        put16(b.data() + 2, static_cast<uint16_t>(second));
        return SNX2P_FSSetFileData(index, name, static_cast<uint16_t>(parameter), b.data(), size);
    });
}

OxError SNX2C_GetLuminanceLevelCorrectionParams(int index, int which, uint32_t parameter, double* level, int16_t* second) {
    return guarded([&]() -> OxError {
        const char* name = which != 0 ? "BAK104" : "BAK105";
        uint32_t size = 0, count = 0;
        if (SNX2P_FSGetFileSize(index, name, &size, &count) != 0) return kFailed;
        if (size < 4) return kFailed;
        std::vector<uint8_t> b(size, 0);
        const OxError r = SNX2P_FSGetFileData(index, name, static_cast<uint16_t>(parameter), b.data(), size);
        if (r != 0) return r;
        // The stored count is in tenths: 124 gives 12.4. Either output pointer may be null if the
        // caller does not need that value.
        if (level) *level = le16(b.data()) / 10.0;
        if (second) *second = s16(b.data() + 2);
        return 0;
    });
}

// ---- data index 2 and infrared ------------------------------------------------------------------

bool SNX2C_SupportedsColorSensorDataIndex2(int index) {
    return guardedBool([&] { return supported(index, kData, 1); });
}

OxError SNX2C_GetColorSensorDataIndex2(int index, int* first, int* second) {
    return guarded([&]() -> OxError {
        if (!first || !second) return kFailed;
        uint8_t b[4] = {};
        const OxError r = get(index, kData, 1, b, 4);
        // Only negative codes stop the call; another nonzero code is returned along with the
        // values.
        if (OxErrorIsNegative(r)) return r;
        *first = s16(b);
        *second = s16(b + 2);
        return r;
    });
}

OxError SNX2C_SetColorSensorDataIndex2(int index, int first, int second) {
    return guarded([&]() -> OxError {
        uint8_t b[4];
        // Only the low 16 bits of each number are stored. Values from -32768 to 32767 come back
        // unchanged from the getter, which reads them as signed.
        put16(b, static_cast<uint16_t>(first));
        put16(b + 2, static_cast<uint16_t>(second));
        return set(index, kData, 1, b, 4);
    });
}

bool SNX2C_SupportedIRValue(int index) {
    return guardedBool([&] { return supported(index, kSensor, 105); });
}

OxError SNX2C_GetIRValue(int index, double* first, double* second) {
    return guarded([&]() -> OxError {
        // One byte longer than the 35 that are read and zeroed, so the text always ends in a null
        // before it is parsed.
        uint8_t b[36] = {};
        const OxError r = get(index, kSensor, 105, b, 35);
        if (r != 0) return r;
        double a = 0, c = 0, d = 0;
        if (!StringToDouble_TriValue(reinterpret_cast<const char*>(b), &a, &c, &d)) return kFailed;
        if (first) *first = a;
        // Three numbers are in the text, and all must parse, but the third is not handed out.
        if (second) *second = c;
        return 0;
    });
}

bool SNX2C_FSSupportedIRTemperatureCorrectTable(int index) { return SNX2P_FSSupported(index, "MON565"); }

OxError SNX2C_FSGetIRTemperatureCorrectTableSize(int index, uint32_t* count, uint32_t* size) {
    return guarded([&]() -> OxError {
        uint32_t s = 0, c = 0;
        // The file call delivers size before count, while this function's own parameters are in
        // the opposite order. Both outputs are written only on success.
        const OxError r = SNX2P_FSGetFileSize(index, "MON565", &s, &c);
        if (r == 0) {
            if (count) *count = c;
            if (size) *size = s;
        }
        return r;
    });
}

OxError SNX2C_FSGetIRTemperatureCorrectTable(int index, uint32_t parameter, void* buffer, uint32_t length) {
    return guarded([&]() -> OxError {
        uint32_t size = 0, count = 0;
        if (OxError r = SNX2P_FSGetFileSize(index, "MON565", &size, &count)) return r;
        // An index past the end counts as success and leaves the buffer untouched, so callers
        // should compare it with the count first.
        if (parameter >= count) return 0;
        std::vector<uint8_t> b(size, 0);
        const OxError r = SNX2P_FSGetFileData(index, "MON565", static_cast<uint16_t>(parameter), b.data(), size);
        // Copies the smaller of the two lengths: a short buffer receives only the beginning of the
        // data, and in a longer one the rest stays as it was.
        if (buffer) std::memcpy(buffer, b.data(), std::min(size, length));
        return r;
    });
}

OxError SNX2C_FSSetIRTemperatureCorrectTable(int index, uint32_t parameter, const void* data, uint32_t length) {
    return guarded([&]() -> OxError {
        uint32_t size = 0, count = 0;
        if (OxError r = SNX2P_FSGetFileSize(index, "MON565", &size, &count)) return r;
        // As in the getter, an index past the end returns success, and nothing is written.
        if (parameter >= count) return 0;
        // Exactly size bytes are taken from data, so shorter input is refused; bytes beyond size
        // are ignored.
        if (length < size) return 0x80000003;
        return SNX2P_FSSetFileData(index, "MON565", static_cast<uint16_t>(parameter), data, size);
    });
}

}  // extern "C"
