// Correlation data of the built-in sensors: the sensor's factory and user tables, the
// criterion description, the correction matrix, and the corrections that write a catalogued or
// recalculated data set into the user table. Sequences of sensor calls stop at the first
// failure (thrown as the bare code) and nothing already written is undone.
#include <cmath>
#include <cstring>
#include <memory>

#include "MDQORAColorSensor.h"

using namespace md;
using namespace sensorio;

namespace {

using HandleFn = OxError (*)(void*);
using IndexFn = OxError (*)(void*, int, int);
using GetCalibFn = OxError (*)(void*, double*, double*, int32_t*, double*, double*);
using SetCalibFn = OxError (*)(void*, int, const double*, const double*, double, double);
using GetCorrFn = OxError (*)(void*, double*, double*, double*, double*, double*);
using SetCorrFn = OxError (*)(void*, const double*, const double*, const double*, double, double);
using GetLumiFn = OxError (*)(void*, int, int, double*, uint16_t*);
using SetLumiFn = OxError (*)(void*, int, int, uint16_t, double);
using SetDescFn = OxError (*)(void*, SNX2_Date, uint32_t, const char*);
using GetDescFn = OxError (*)(void*, SNX2_Date*, uint32_t*, char*);
using SupportedFn = bool (*)(void*);
using MatrixFn = OxError (*)(void*, double*);
using RecalcFn = bool (*)(const colour*, const SENCAL_CALDATA_USERPROOF*, SENCAL_CALDATA_USERPROOF*,
                          colour);

// Index of the sensor's user table. The factory data is read at index 0 or 1 instead, so code that
// touches user data has to select this one first.
constexpr int kUserTable = 3;

// The description keeps the year in `value` and month, day, hour and minute in `bytes`. putDate()
// is the inverse, so a change to one mapping needs the same change in the other.
SNX2_Date dateOf(const MDCorrelationDataDesc& d) {
    SNX2_Date date{};
    date.year = d.value;
    date.month = d.bytes[0];
    date.day = d.bytes[1];
    date.hour = d.bytes[2];
    date.minute = d.bytes[3];
    date.reserved[0] = d.reserved[0];
    date.reserved[1] = d.reserved[1];
    return date;
}

void putDate(MDCorrelationDataDesc& d, const SNX2_Date& date) {
    d.value = date.year;
    d.bytes[0] = date.month;
    d.bytes[1] = date.day;
    d.bytes[2] = date.hour;
    d.bytes[3] = date.minute;
    d.reserved[0] = date.reserved[0];
    d.reserved[1] = date.reserved[1];
}

// The date's year lands in out->id, while the id argument goes to out->value. Exactly 32 bytes of
// text are copied whether or not a terminator comes earlier, so text32 must have that many;
// `trailing` fills the 33rd.
void fillDescription(MDParameterDescription* out, const SNX2_Date& date, uint32_t id,
                     const char* text32, char trailing) {
    out->id = date.year;
    out->byte0 = date.month;
    out->byte1 = date.day;
    out->byte2 = date.hour;
    out->byte3 = date.minute;
    out->value = static_cast<int32_t>(id);
    std::memcpy(out->text, text32, 32);
    out->text[32] = trailing;
}

// The monitor's product name: the identification item after its 8 serial bytes, without
// trailing NULs, blanks and their high-bit forms.
OxError GetProductName(void* hid, std::string* name) {
    DllLiboxcLocker lock(hid);
    uint64_t length = 0;
    // The length comes from the monitor, so it is capped at 4096 before it sizes the buffer.
    if (negative(getItemLength(hid, 0xFF00, 0x35, &length)) || length > 4096)
        return kFailure;
    std::vector<uint8_t> item(static_cast<std::size_t>(length), 0);
    if (negative(getItem(hid, 0xFF00, 0x35, item.data(), length)))
        return kFailure;
    std::size_t end = item.size();
    // The mask clears bit 0x20, so 0x00 and 0x20 are the byte values that test as zero. After the
    // serial bytes, "AB" followed by a blank and a NUL gives "AB". The scan stops at 8 and never
    // runs into the serial.
    while (end > 8 && (item[end - 1] & 0xDF) == 0)
        --end;
    // An item of 8 bytes or fewer gives an empty name and still counts as success.
    name->assign(item.size() > 8 ? reinterpret_cast<const char*>(item.data()) + 8 : "",
                 end > 8 ? end - 8 : 0);
    return kOk;
}

// Reads the monitor item 0xFF14/176 or the monitor file "MON574" for the uniformity factor.
double readUniformityFactor(void* hid, double target, double luminance) {
    // Turns a negative code into a throw, so the reads below stop at the first failure and the
    // callers' catch blocks return that code.
    auto check = [](OxError rc) {
        if (negative(rc))
            throw rc;
    };
    // Starts as unsupported, so the item is used only after the query has cleared the flag.
    uint8_t unsupported = 1;
    check(getItemUnsupported(hid, 0xFF14, 176, &unsupported));
    if (!unsupported) {
        uint8_t request[9] = {};
        const uint16_t tenths = luminanceTenths(luminance);
        // Low byte first: 1200 tenths, 0x04B0, goes out as 0xB0 and then 0x04.
        request[3] = static_cast<uint8_t>(tenths & 0xFF);
        request[4] = static_cast<uint8_t>(tenths >> 8);
        // The luminance has to be written before the same item is read back, since the reply
        // carries the factor for it in bytes 5 to 8.
        check(setItem(hid, 0xFF14, 176, request, sizeof request));
        uint8_t reply[9] = {};
        check(getItem(hid, 0xFF14, 176, reply, sizeof reply));
        // An exponent of all ones or a negative sign is no factor: scaling the calibration
        // by it would write an unusable record into the sensor.
        if (!usableSingle(reply + 5))
            throw kFailure;
        return decodeSingle(reply + 5);
    }
    // The file route, taken when the item is unsupported: the name is written to item 194, the
    // file's details are read from 195 and its data from 196, in that order.
    uint8_t open[10] = {'M', 'O', 'N', '5', '7', '4', 0, 0, 0, 0};
    check(setItem(hid, 0xFF02, 194, open, sizeof open));
    uint8_t info[16] = {};
    check(getItem(hid, 0xFF02, 195, info, sizeof info));
    // A different name, or four zero bytes at the end of the details, means there is no such file.
    // The result 0 tells scaleByUniformity() to change nothing.
    if (std::memcmp(info, "MON574", 6) != 0 || (info[12] | info[13] | info[14] | info[15]) == 0)
        return 0;
    uint8_t block[128] = {};
    check(getItem(hid, 0xFF02, 196, block, sizeof block));
    // The first four bytes are a signed number, low byte first. They are joined as unsigned values
    // because shifting a set bit into the sign position of an int is best avoided.
    const int32_t raw = static_cast<int32_t>(static_cast<uint32_t>(block[0]) |
                                             static_cast<uint32_t>(block[1]) << 8 |
                                             static_cast<uint32_t>(block[2]) << 16 |
                                             static_cast<uint32_t>(block[3]) << 24);
    // Fixed point with 29 fraction bits: a raw value of 536870912 is 1.0, and the range runs from
    // -4 to just under 4.
    const double d = std::ldexp(static_cast<double>(raw), -29);
    if (d == 0)
        return 0;
    // Equal to 1 + d * (luminance - target). With d = 0.01, target 100 and luminance 110, k is
    // 1.1; at the target itself it is 1.
    const double k = luminance * d + (1 - d * target);
    // Zero is refused here because it would be taken for "no factor", and a negative or non-finite
    // k would spoil the record it scales.
    if (!std::isfinite(k) || k <= 0)
        throw kFailure;
    return k;
}

// Scales the second triple of the leading values and the second 3 x 3 block by k; a factor of
// 0 leaves the record as it is.
void scaleByUniformity(SENCAL_CALDATA_USERPROOF* record, double k) {
    if (k == 0)
        return;
    // Indices 3 to 5 and 15 to 23 are scaled; 0 to 2 and 6 to 14 keep their values.
    for (int i : {3, 4, 5})
        record->values[i] *= k;
    for (int i = 15; i < 24; ++i)
        record->values[i] *= k;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

void MDQORAColorSensor::setUserSensorDataIndex() const {
    // The second index function is a fallback for when the first one refuses the user table.
    // Nothing is returned, so a caller sees a failure only through its next sensor call.
    if (!negative(sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, kUserTable, 0)))
        return;
    sense<IndexFn>(sense_fn::SetColorSensorDataIndex2, hid_, 1,
                   dataTableSelector(hid_) == 1 ? 1 : 0);
}

// Reads the whole factory set and throws the code of a failed table read. It leaves the sensor's
// index on the factory table, so whoever writes afterwards must select the user table again, as
// setCorrelationData() does.
MDSNX2CorrelationDataEx MDQORAColorSensor::getFactoryCorrelationData() const {
    DllLiboxcLocker lock(hid_);
    MDSNX2CorrelationDataEx d{};
    const uint64_t selector = dataTableSelector(hid_);
    throwOxError(sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, selector == 1 ? 1 : 0, 0));
    throwOxError(sense<GetCalibFn>(sense_fn::GetColorSensorCalibData, hid_, &d.calibrationA,
                                   &d.calibrationB, &d.calibrationInteger, d.calibrationTable1,
                                   d.calibrationTable2));
    throwOxError(sense<GetCorrFn>(sense_fn::GetColorSensorCorrectionData, hid_, d.correctionTable1,
                                  d.correctionMatrix, d.correctionTable2, &d.correctionA,
                                  &d.correctionB));
    double coefficient = 0;
    uint16_t level = 0;
    // The leading 1 asks for the factory parameters, where the user ones are read with 0. The
    // result is not checked: these two values are optional, and they start at 0.
    sense<GetLumiFn>(sense_fn::GetLuminanceLevelCorrectionParams, hid_, 1,
                     static_cast<int>(selector), &coefficient, &level);
    d.luminanceLevelFactor = coefficient;
    d.luminanceLevel = level;
    return d;
}

// Returns codes instead of throwing. Each step runs only if the one before succeeded, so after a
// failure *d may hold calibration values without matching correction values.
OxError MDQORAColorSensor::getSNX2CorrelationData(MDSNX2CorrelationDataEx* d) const {
    DllLiboxcLocker lock(hid_);
    OxError rc = sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, kUserTable, 0);
    if (!negative(rc))
        rc = sense<GetCalibFn>(sense_fn::GetColorSensorCalibData, hid_, &d->calibrationA,
                               &d->calibrationB, &d->calibrationInteger, d->calibrationTable1,
                               d->calibrationTable2);
    if (!negative(rc))
        rc = sense<GetCorrFn>(sense_fn::GetColorSensorCorrectionData, hid_, d->correctionTable1,
                              d->correctionMatrix, d->correctionTable2, &d->correctionA,
                              &d->correctionB);
    if (negative(rc))
        return rc;
    // Zeroed first, so a failed read that fills nothing yields 0 for both fields; the call as a
    // whole still succeeds.
    MDSNX2LuminanceLevelCorrectionParams params{};
    getCorrelationLumiParam(&params);
    d->luminanceLevelFactor = params.coefficient;
    d->luminanceLevel = params.level;
    return kOk;
}

// Writes a full set into the user table and throws at the first failed table step. The index must
// be selected first, and for calibration and correction alike the Set call comes before its Send
// call. The luminance parameters and the description follow last, and their failure does not fail
// the write.
void MDQORAColorSensor::setCorrelationData(const MDSNX2CorrelationDataEx& d,
                                           const MDCorrelationInfo& info,
                                           const SNX2_Date& date) const {
    DllLiboxcLocker lock(hid_);
    throwOxError(sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, kUserTable, 0));
    throwOxError(sense<SetCalibFn>(sense_fn::SetColorSensorCalibData, hid_, 1, d.calibrationTable1,
                                   d.calibrationTable2, d.calibrationA, d.calibrationB));
    throwOxError(sense<HandleFn>(sense_fn::SendColorSensorCalibData, hid_));
    throwOxError(sense<SetCorrFn>(sense_fn::SetColorSensorCorrectionData, hid_, d.correctionTable1,
                                  d.correctionMatrix, d.correctionTable2, d.correctionA,
                                  d.correctionB));
    throwOxError(sense<HandleFn>(sense_fn::SendColorSensorCorrectionData, hid_));
    setCorrelationLumiParam({d.luminanceLevelFactor, d.luminanceLevel});
    char name[32];
    std::memcpy(name, info.first, sizeof name);
    sense<SetDescFn>(sense_fn::SetCriterionSensorDescription, hid_, date,
                     static_cast<uint32_t>(info.reference), name);
}

// Writes the set with a zero date, reference 0 and an empty name, which replaces the description
// the sensor held. A caller that wants another one has to write it afterwards.
void MDQORAColorSensor::setCorrelationData(const MDSNX2CorrelationDataEx& d) {
    const MDCorrelationInfo info{};
    const SNX2_Date date{};
    setCorrelationData(d, info, date);
}

// The leading 0 selects the user parameters, and the table selector picks the entry. Pass the
// level before the coefficient here; the matching read takes them the other way round.
OxError MDQORAColorSensor::setCorrelationLumiParam(
    const MDSNX2LuminanceLevelCorrectionParams& p) const {
    return sense<SetLumiFn>(sense_fn::SetLuminanceLevelCorrectionParams, hid_, 0,
                            static_cast<int>(dataTableSelector(hid_)), p.level, p.coefficient);
}

OxError MDQORAColorSensor::getCorrelationLumiParam(MDSNX2LuminanceLevelCorrectionParams* p) const {
    return sense<GetLumiFn>(sense_fn::GetLuminanceLevelCorrectionParams, hid_, 0,
                            static_cast<int>(dataTableSelector(hid_)), &p->coefficient, &p->level);
}

OxError MDQORAColorSensor::setCorrelationDataDesc(const MDCorrelationDataDesc& desc) const {
    DllLiboxcLocker lock(hid_);
    char block[32];
    std::memcpy(block, desc.text, sizeof block);
    // Forces a terminator into the 32-byte block, so at most 31 characters of the text reach the
    // sensor.
    block[31] = '\0';
    return sense<SetDescFn>(sense_fn::SetCriterionSensorDescription, hid_, dateOf(desc),
                            static_cast<uint32_t>(desc.id), block);
}

OxError MDQORAColorSensor::getCorrelationDataDesc(MDCorrelationDataDesc* desc) const {
    DllLiboxcLocker lock(hid_);
    setUserSensorDataIndex();
    // The variables start with the caller's values because all of them are copied back below, even
    // after a failure. Whatever the sensor call leaves alone therefore comes back unchanged.
    SNX2_Date date = dateOf(*desc);
    uint32_t id = static_cast<uint32_t>(desc->id);
    char block[32];
    std::memcpy(block, desc->text, sizeof block);
    const OxError rc =
        sense<GetDescFn>(sense_fn::GetCriterionSensorDescription, hid_, &date, &id, block);
    putDate(*desc, date);
    desc->id = static_cast<int32_t>(id);
    std::memcpy(desc->text, block, sizeof block);
    return rc;
}

OxError MDQORAColorSensor::setCorrelationMatrixData(const double (&table)[8][3]) const {
    DllLiboxcLocker lock(hid_);
    // The plain 3 x 3 form is preferred; the 8 x 3 form is tried when that is not supported. With
    // neither, kOk is returned and nothing is written.
    if (sense<SupportedFn>(sense_fn::SupportedXYZCorrectionMatrix, hid_)) {
        double m[9];
        // Takes rows 1 to 3 of the table and transposes them: m[1] comes from table[2][0] and m[3]
        // from table[1][1]. Row 0 and rows 4 to 7 have no place in this form and are not sent.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r * 3 + c] = table[c + 1][r];
        return sense<MatrixFn>(sense_fn::SetXYZCorrectionMatrix, hid_, m);
    }
    if (sense<SupportedFn>(sense_fn::SupportedXYZCorrectionMatrix8DXT, hid_)) {
        // A local copy is needed because the sensor function takes a non-const pointer.
        double copy[8][3];
        std::memcpy(copy, table, sizeof copy);
        return sense<MatrixFn>(sense_fn::SetXYZCorrectionMatrix8DXT, hid_, &copy[0][0]);
    }
    return kOk;
}

OxError MDQORAColorSensor::getCorrelationMatrixData(double (&table)[8][3]) const {
    DllLiboxcLocker lock(hid_);
    if (sense<SupportedFn>(sense_fn::SupportedXYZCorrectionMatrix, hid_)) {
        double m[9] = {};
        const OxError rc = sense<MatrixFn>(sense_fn::GetXYZCorrectionMatrix, hid_, m);
        // `table` is a reference to an array, so sizeof covers all 24 doubles. Clearing them first
        // leaves zeros in the rows that the 3 x 3 form does not fill.
        std::memset(table, 0, sizeof table);
        // The reverse of the transposition in setCorrelationMatrixData(), so a matrix read here
        // can be written back unchanged. After a failed read the failure code is returned all the
        // same.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                table[c + 1][r] = m[r * 3 + c];
        return rc;
    }
    if (sense<SupportedFn>(sense_fn::SupportedXYZCorrectionMatrix8DXT, hid_))
        return sense<MatrixFn>(sense_fn::GetXYZCorrectionMatrix8DXT, hid_, &table[0][0]);
    // Without either form the result is the identity, placed in rows 1 to 3 as a 3 x 3 matrix
    // would be.
    std::memset(table, 0, sizeof table);
    table[1][0] = table[2][1] = table[3][2] = 1.0;
    return kOk;
}

// Tries all three reads and fails only if every one fails, so a returned record may be partly
// filled. On success the caller owns the record and must delete it; on failure *out is not
// touched.
OxError MDQORAColorSensor::copyCurrentCorrelationData(MDCorrelationData** out) {
    std::unique_ptr<MDCorrelationData> record(new MDCorrelationData());
    const OxError set = getSNX2CorrelationData(&record->data);
    const OxError matrix = getCorrelationMatrixData(record->correlationMatrix);
    const OxError desc = getCorrelationDataDesc(&record->description);
    if (negative(set) && negative(matrix) && negative(desc))
        return kFailure;
    *out = record.release();
    return kOk;
}

OxError MDQORAColorSensor::setCorrelationData(const MDCorrelationData& data, const colour* measured) {
    const OxError set = setSNX2CorrelationData(data.data, measured);
    if (set == kLibraryMissing)
        return set;  // the recalculation cannot run: nothing was written
    // Still tried when the data set failed for another reason, because the call reports failure
    // only if both the set and the matrix fail.
    const OxError matrix = setCorrelationMatrixData(data.correlationMatrix);
    std::string product;
    GetProductName(hid_, &product);
    const MDCorrelationDataDesc empty{};
    // A set recalculated for a measured colour is no longer the described one, so an empty
    // description is stored. This must come after the data set, whose write replaces the
    // description with an empty one.
    const MDCorrelationDataDesc& desc = measured ? empty : data.description;
    setCorrelationDataDesc(desc);
    // Cleared before the lookup, so that IDs of the previous correction do not survive one that
    // finds nothing. The lookup uses the description given by the caller even when an empty one
    // was stored.
    correlationCorrectionID = 0;
    correlationMatrixID = 0;
    // One byte longer than the copied text, so it ends in a terminator even when all 32 bytes are
    // used.
    char text[33] = {};
    std::memcpy(text, data.description.text, 32);
    MDGetCorrelationID(getDeviceID(), getSerial().c_str(), static_cast<uint32_t>(data.description.id),
                       text, product.c_str(), getSerial().c_str(), dateOf(data.description),
                       &correlationCorrectionID, &correlationMatrixID);
    return negative(set) && negative(matrix) ? kFailure : kOk;
}

// Identifies the current correction in one of two ways. A readable description leads straight to
// the IDs; otherwise the whole data set is read, its ID is looked up, and the date and name are
// fetched by that ID. Without `out`, just the code of the description read is returned and the IDs
// are left alone.
OxError MDQORAColorSensor::getCurrentCorrelationDataDescAndID(MDParameterDescription* out,
                                                              unsigned long* correlationID,
                                                              unsigned long* matrixID) {
    std::string product;
    GetProductName(hid_, &product);
    MDCorrelationDataDesc desc{};
    const OxError rc = getCorrelationDataDesc(&desc);
    if (!out)
        return rc;
    if (!negative(rc)) {
        const SNX2_Date date = dateOf(desc);
        fillDescription(out, date, static_cast<uint32_t>(desc.id), desc.text, 0);
        char text[33] = {};
        std::memcpy(text, desc.text, 32);
        return MDGetCorrelationID(getDeviceID(), getSerial().c_str(),
                                  static_cast<uint32_t>(desc.id), text, product.c_str(),
                                  getSerial().c_str(), date, correlationID, matrixID);
    }
    try {
        MDSNX2CorrelationDataEx data{};
        throwOxError(getSNX2CorrelationData(&data));
        unsigned long id = 0;
        MDGetCorrelationIDFromSNX2Data(getDeviceID(), getSerial().c_str(), product.c_str(),
                                       getSerial().c_str(), &id, data);
        SNX2_Date date{};
        MDCorrelationInfo info{};
        MDGetCorrelationDataDate(id, &date);
        MDGetCorrelationInfo(id, &info);
        fillDescription(out, date, static_cast<uint32_t>(info.reference), info.first,
                        info.first[32]);
        // On this path either ID pointer may be null. The matrix ID is set to 0 because the lookup
        // goes by the data set alone.
        if (correlationID)
            *correlationID = id;
        if (matrixID)
            *matrixID = 0;
        return kOk;
    } catch (OxError code) {
        return code;
    }
}

OxError MDQORAColorSensor::doApplyCorrelationMatrix(const double (*matrix)[9],
                                                    const MDCorrelationMatrixInfo& info,
                                                    const SNX2_Date& date) {
    DllLiboxcLocker lock(hid_);
    try {
        // The result of this call is ignored; the selection that follows must succeed, or the
        // matrix is not written.
        sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, kUserTable, 0);
        throwOxError(sense<IndexFn>(sense_fn::SetColorSensorDataIndex2, hid_, 1,
                                    dataTableSelector(hid_) == 1 ? 1 : 0));
        // The nine values go out in the order given, without the transposition that
        // setCorrelationMatrixData() applies to its table. The copy provides the non-const pointer
        // the sensor function takes.
        double m[9];
        std::memcpy(m, *matrix, sizeof m);
        throwOxError(sense<MatrixFn>(sense_fn::SetXYZCorrectionMatrix, hid_, m));
        char name[32];
        std::memcpy(name, info.name, sizeof name);
        name[31] = '\0';
        sense<SetDescFn>(sense_fn::SetCriterionSensorDescription, hid_, date,
                         static_cast<uint32_t>(info.reference), name);
        return kOk;
    } catch (OxError code) {
        return code;
    }
}

OxError MDQORAColorSensor::doGetCorrelationRefCorrectionInfo(MDDeviceID* reference,
                                                             std::string* productName,
                                                             unsigned short* monitorCode) {
    try {
        throwOxError(GetProductName(hid_, productName));
        {
            // Locked just for the two item reads: GetProductName() and getCorrelationDataDesc()
            // take the lock themselves.
            DllLiboxcLocker lock(hid_);
            uint64_t length = 0;
            if (negative(getItemLength(hid_, 0xFF00, 206, &length)) || length > 4096)
                throw kFailure;
            std::vector<uint8_t> block(static_cast<std::size_t>(length), 0);
            if (negative(getItem(hid_, 0xFF00, 206, block.data(), length)))
                throw kFailure;
            walkCapabilityBlock(block, monitorCode);
        }
        // *reference is set last, so a failure here leaves it untouched although the name and the
        // monitor code may already be filled in.
        MDCorrelationDataDesc desc{};
        throwOxError(getCorrelationDataDesc(&desc));
        *reference = desc.id;
        return kOk;
    } catch (OxError code) {
        return code;
    }
}

// ---- Corrections ----------------------------------------------------------------------------

OxError MDQORAColorSensor::doApplyCorrelationCorrection(unsigned long id) {
    return applyCatalogued<MDSNX2CorrelationDataEx>(*this, id, &MDGetSNX2CorrelationDataEx);
}

OxError MDQORAColorSensor::doReleaseCorrelationCorrection() {
    DllLiboxcLocker lock(hid_);
    try {
        // Undoes a correction by copying the factory set over the user table, which also empties
        // the stored description. Both calls lock the same handle again, so the locker has to
        // allow nesting.
        setCorrelationData(getFactoryCorrelationData());
        return kOk;
    } catch (OxError code) {
        return code;
    }
}

// Refits the set to the measured colour and changes `data` in place; the caller then writes it to
// the sensor. It throws a bare code on failure, and load_dll_exception when the helper library
// cannot be loaded, so callers catch both.
void MDQORAColorSensor::recalculate(MDSNX2CorrelationDataEx& data, const colour& measured) const {
    colour references[5];
    // The last two references change places: references[3] is read from calibrationTable2[12..14]
    // and references[4] from [9..11].
    static const int order[5] = {0, 1, 2, 4, 3};
    for (int i = 0; i < 5; ++i) {
        const double* t = &data.calibrationTable2[order[i] * 3];
        references[i] = toColour({t[0], t[1], t[2]});
    }
    auto recalc = DllLibSNX2Helper::Inst().fn<RecalcFn>(0);
    if (!recalc)
        throw kFailure;
    // Read before anything is written: a failed read or an unusable factor leaves the sensor
    // as it was.
    const double k = getJRVCorrectionParam(data.calibrationA, measured.Y);
    SENCAL_CALDATA_USERPROOF current{};
    // Copies by the size of the record, so calibrationTable1 must hold at least as many doubles as
    // `values`.
    std::memcpy(current.values, data.calibrationTable1, sizeof current.values);
    SENCAL_CALDATA_USERPROOF result{};
    if (!recalc(references, &current, &result, measured))
        throw kFailure;
    // The first change to the sensor's stored data; by now the recalculation has succeeded and the
    // factor has been checked.
    setCorrelationLumiParam({data.luminanceLevelFactor, data.luminanceLevel});
    // Scaling comes after the recalculation, since it applies to the new record and not to the
    // values that went in. A factor of 0 leaves the result unscaled.
    scaleByUniformity(&result, k);
    std::memcpy(data.calibrationTable1, result.values, sizeof result.values);
}

OxError MDQORAColorSensor::applyCorrelationCorrection(unsigned long id, colour measured) {
    try {
        MDSNX2CorrelationDataEx data{};
        // ID 0 is not looked up in the catalogue: it means recalculating from the sensor's own
        // factory data.
        if (id != 0)
            throwOxError(MDGetSNX2CorrelationDataEx(id, &data));
        else
            data = getFactoryCorrelationData();
        recalculate(data, measured);
        setCorrelationData(data);
        // Updated only after the whole write has succeeded, so a failure at any step keeps the
        // previous ID.
        correlationCorrectionID = id;
        return kOk;
    } catch (OxError code) {
        return code;
    } catch (const load_dll_exception&) {
        return kLibraryMissing;
    }
}

OxError MDQORAColorSensor::setSNX2CorrelationData(const MDSNX2CorrelationDataEx& given,
                                                  const colour* measured) {
    DllLiboxcLocker lock(hid_);
    try {
        // Recalculation changes the set in place, so it works on a copy and the caller's data
        // stays as given. Without a measured colour the copy is written as it is.
        MDSNX2CorrelationDataEx data = given;
        if (measured)
            recalculate(data, *measured);
        setCorrelationData(data);
        return kOk;
    } catch (OxError code) {
        return code;
    } catch (const load_dll_exception&) {
        return kLibraryMissing;
    }
}

// Returns 0 when the monitor offers no factor, and throws a bare code when a read fails or the
// factor is unusable. A caller needs a catch for OxError.
double MDQORAColorSensor::getJRVCorrectionParam(double targetBrightness, double luminance) const {
    DllLiboxcLocker lock(hid_);
    return readUniformityFactor(hid_, targetBrightness, luminance);
}

void MDQORAColorSensor::adjustCorrelationDataForUnstableUniformity(SENCAL_CALDATA_USERPROOF* record,
                                                                   double targetBrightness,
                                                                   double luminance) const {
    // The factor is read before scaling begins, so a throw leaves the record unchanged.
    scaleByUniformity(record, getJRVCorrectionParam(targetBrightness, luminance));
}

OxError MDQORAColorSensor::clear9PointsCorrection() {
    DllLiboxcLocker lock(hid_);
    try {
        // Two halves of nine triples: entries 0 to 23 and 27 to 50 are 1.0, and the ninth triple
        // of each half, 24 to 26 and 51 to 53, is 0.0.
        double table[54];
        for (int half = 0; half < 2; ++half)
            for (int t = 0; t < 9; ++t)
                for (int k = 0; k < 3; ++k)
                    table[half * 27 + t * 3 + k] = t < 8 ? 1.0 : 0.0;
        throwOxError(sense<IndexFn>(sense_fn::SetColorSensorDataIndex, hid_, kUserTable, 0));
        // Just the first correction table is supplied; the matrix and the second table are passed
        // as null, with zeros for the two single values.
        throwOxError(sense<SetCorrFn>(sense_fn::SetColorSensorCorrectionData, hid_, table, nullptr,
                                      nullptr, 0.0, 0.0));
        throwOxError(sense<HandleFn>(sense_fn::SendColorSensorCorrectionData, hid_));
        return kOk;
    } catch (OxError code) {
        return code;
    }
}
