/*
 * Gives C callers a handle to a light sensor whose settings and readings are HID feature items,
 * moved through libpanelio. After LUMSCOUTFind has looked for sensors, LUMSCOUTGetSensor turns an
 * index into a small heap object that the other calls take and LUMSCOUTReleaseSensor frees. A
 * measurement is two transfers, a start byte and then a read, while a setting takes one. Failures
 * come back as negative ints: the transport's own code, or a value built from the constants below.
 * The object also remembers the last parameter selection that the device accepted.
 */
#include "lumscout.h"

#include <cstring>
#include <new>

#include <libpanelio.h>

struct LUMSCOUTSensor {
    // Borrowed: LUMSCOUTReleaseSensor frees the struct around it and does not close the handle.
    OxHandle hid;
    int page;
    unsigned int index;
};

namespace {

constexpr int kNull = -1;
constexpr int kNotASensor = -2;
constexpr uint16_t kTZ2 = 0x8000;
constexpr int kPage = 0xFF40;
// Feature items on kPage. Their payloads here are 3 bytes for LED, 2 for Correction, 12 for XYZ
// and Raw, 5 for Select and 48 for Param.
enum Usage { LED = 1, Correction = 2, XYZ = 3, Raw = 4, Select = 5, Param = 6 };

int code(OxError rc) { return static_cast<int>(rc); }

// Writes the start byte of a measurement item, then reads its 12 bytes.
int measure(LUMSCOUTSensor* s, int usage, uint8_t (&out)[12]) {
    const uint8_t start = 1;
    // The start must go out before the read; if it fails, the read is skipped and out keeps its
    // old contents.
    OxError rc = OxSetFeatureArray(s->hid, kPage, usage, &start, 1);
    if (OxErrorIsNegative(rc))
        return code(rc);
    // out is a reference to an array, so sizeof gives 12; a plain pointer parameter would give the
    // pointer's size.
    return code(OxGetFeatureArray(s->hid, kPage, usage, out, sizeof out));
}

uint32_t le32(const uint8_t* b) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int. Bytes 0, 1, 0, 0 give 256.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Fetches the 24-byte identity item: the serial number is in bytes 0 to 7 and the model name in
// bytes 8 to 23.
int identity(LUMSCOUTSensor* s, uint8_t (&item)[24]) {
    return code(OxGetFeatureArray(s->hid, 0xFF00, 0x35, item, sizeof item));
}

}  // namespace

extern "C" {

int LUMSCOUTFind(void) { return OxFindEx(OX_FAMILY_SENSOR); }
int LUMSCOUTRelease(void) { return code(OxReleaseEx(OX_FAMILY_SENSOR)); }

LUMSCOUTSensor* LUMSCOUTGetSensor(int index) {
    OxHandle hid = nullptr;
    if (OxErrorIsNegative(OxRetrieveEx(OX_FAMILY_SENSOR, index, &hid)))
        return nullptr;
    return LUMSCOUTCreateSensorWithHIDHandle(hid);
}

LUMSCOUTSensor* LUMSCOUTCreateSensorWithHIDHandle(void* hid) {
    if (!hid)
        return nullptr;
    // The nothrow form reports exhausted memory as a null pointer, so no exception crosses the C
    // interface.
    return new (std::nothrow) LUMSCOUTSensor{static_cast<OxHandle>(hid), 0, 0};
}

int LUMSCOUTReleaseSensor(LUMSCOUTSensor* sensor) {
    if (!sensor)
        return kNull;
    delete sensor;
    return 0;
}

int LUMSCOUTGetModelID(LUMSCOUTSensor* sensor) {
    if (!sensor)
        return kNull;
    uint16_t product = 0;
    const OxError rc = OxGetProductID(sensor->hid, &product);
    if (OxErrorIsNegative(rc))
        return code(rc);
    // An unknown product is no error: it yields 0, while failures are negative.
    return product == kTZ2 ? LUMSCOUT_MODEL_TZ2 : 0;
}

int LUMSCOUTGetModelName(LUMSCOUTSensor* sensor, char name[33]) {
    if (!sensor || !name)
        return kNull;
    uint8_t item[24] = {};
    const int rc = identity(sensor, item);
    if (rc < 0)
        return rc;
    // Clearing all 33 bytes first terminates the name even when the 16 copied bytes hold no zero.
    std::memset(name, 0, 33);
    std::memcpy(name, item + 8, 16);
    return 0;
}

int LUMSCOUTGetSerialNumber(LUMSCOUTSensor* sensor, char serial[9]) {
    if (!sensor || !serial)
        return kNull;
    uint8_t item[24] = {};
    const int rc = identity(sensor, item);
    if (rc < 0)
        return rc;
    std::memcpy(serial, item, 8);
    serial[8] = '\0';
    return 0;
}

int LUMSCOUTGetFirmwareVersion(LUMSCOUTSensor* sensor, uint16_t* version) {
    if (!sensor || !version)
        return kNull;
    *version = 0x0100;  // the only firmware this implementation knows
    return 0;
}

int LUMSCOUTReset(LUMSCOUTSensor* sensor) {
    if (!sensor)
        return kNull;
    sensor->page = 0;
    sensor->index = 0;
    return 0;
}

int LUMSCOUTSupportsLEDSetting(LUMSCOUTSensor* sensor) { return sensor ? 1 : 0; }

int LUMSCOUTGetLEDSetting(LUMSCOUTSensor* sensor, LUMSCOUTLEDSetting* setting) {
    if (!sensor || !setting)
        return kNull;
    uint8_t b[3] = {};
    const OxError rc = OxGetFeatureArray(sensor->hid, kPage, LED, b, sizeof b);
    if (OxErrorIsNegative(rc))
        return code(rc);
    *setting = LUMSCOUTLEDSetting{b[0], b[1], b[2]};
    return 0;
}

int LUMSCOUTSetLEDSetting(LUMSCOUTSensor* sensor, LUMSCOUTLEDSetting setting) {
    if (!sensor)
        return kNull;
    if (setting.value < 1 || setting.value > 5)
        return kNotASensor - 1;  // -3: a value the sensor does not take
    // The flags are reduced to 0 or 1, so a lightingState of 7 is sent as 1.
    const uint8_t b[3] = {static_cast<uint8_t>(setting.lightingState ? 1 : 0),
                          static_cast<uint8_t>(setting.value),
                          static_cast<uint8_t>(setting.enabled ? 1 : 0)};
    return code(OxSetFeatureArray(sensor->hid, kPage, LED, b, sizeof b));
}

int LUMSCOUTMeasureRaw(LUMSCOUTSensor* sensor, double values[3]) {
    if (!sensor || !values)
        return kNull;
    uint8_t b[12] = {};
    const int rc = measure(sensor, Raw, b);
    if (rc < 0)
        return rc;
    // Raw counts are unsigned 32-bit integers, and a double holds each of them exactly.
    for (int i = 0; i < 3; ++i)
        values[i] = le32(b + 4 * i);
    return 0;
}

int LUMSCOUTMeasureXYZ(LUMSCOUTSensor* sensor, colour* result) {
    if (!sensor || !result)
        return kNull;
    uint8_t b[12] = {};
    const int rc = measure(sensor, XYZ, b);
    if (rc < 0)
        return rc;
    float v[3];
    for (int i = 0; i < 3; ++i) {
        // The reading is a single-precision float sent low byte first: 00 00 F0 41 becomes
        // 0x41F00000, which is 30.0. Copying the bits keeps the pattern, where a plain conversion
        // would turn it into a huge number.
        const uint32_t bits = le32(b + 4 * i);
        std::memcpy(&v[i], &bits, sizeof bits);
    }
    // Just X, Y and Z are written; the other fields of the caller's colour stay as they were.
    result->X = v[0];
    result->Y = v[1];
    result->Z = v[2];
    return 0;
}

int LUMSCOUTGetCorrectionSetting(LUMSCOUTSensor* sensor, unsigned int* first, unsigned int* second) {
    if (!sensor || !first || !second)
        return kNull;
    uint8_t b[2] = {};
    const OxError rc = OxGetFeatureArray(sensor->hid, kPage, Correction, b, sizeof b);
    if (OxErrorIsNegative(rc))
        return code(rc);
    *first = b[0];
    *second = b[1];
    return 0;
}

int LUMSCOUTSetCorrectionSetting(LUMSCOUTSensor* sensor, unsigned int first, unsigned int second) {
    if (!sensor)
        return kNull;
    // Each value travels as one byte, so a larger one is refused here; the cast below would turn
    // 256 into 0.
    if (first > 0xFF || second > 0xFF)
        return kNotASensor - 1;
    const uint8_t b[2] = {static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    return code(OxSetFeatureArray(sensor->hid, kPage, Correction, b, sizeof b));
}

// Answers from the remembered selection without asking the device.
int LUMSCOUTGetParamPageAndIndex(LUMSCOUTSensor* sensor, int* page, unsigned int* index) {
    if (!sensor || !page || !index)
        return kNull;
    *page = sensor->page;
    *index = sensor->index;
    return 0;
}

int LUMSCOUTSetParamPageAndIndex(LUMSCOUTSensor* sensor, int page, unsigned int index) {
    if (!sensor)
        return kNull;
    if (page != 0 && page != 1)
        return kNotASensor - 1;
    // One byte of page, then the index low byte first: page 0 with index 0x01020304 is sent as 0,
    // 4, 3, 2, 1.
    const uint8_t b[5] = {static_cast<uint8_t>(page), static_cast<uint8_t>(index),
                          static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index >> 16),
                          static_cast<uint8_t>(index >> 24)};
    const OxError rc = OxSetFeatureArray(sensor->hid, kPage, Select, b, sizeof b);
    if (OxErrorIsNegative(rc))
        return code(rc);
    // Stored after the device has accepted the selection, so a failed write leaves the previous
    // one in place.
    sensor->page = page;
    sensor->index = index;
    return 0;
}

int LUMSCOUTGetParamDesc(LUMSCOUTSensor* sensor, LUMSCOUTParamDesc* desc) {
    if (!sensor || !desc)
        return kNull;
    // Reading into a local copy leaves the caller's description untouched when the transfer fails.
    LUMSCOUTParamDesc read{};
    const OxError rc = OxGetFeatureArray(sensor->hid, kPage, Param, &read, sizeof read);
    if (OxErrorIsNegative(rc))
        return code(rc);
    read.name[32] = '\0';  // the sensor's bytes are no promise of a terminator
    *desc = read;
    return 0;
}

int LUMSCOUTSetParamDesc(LUMSCOUTSensor* sensor, LUMSCOUTParamDesc desc) {
    if (!sensor)
        return kNull;
    // desc was passed by value, so terminating the name here does not alter the caller's copy.
    desc.name[32] = '\0';
    return code(OxSetFeatureArray(sensor->hid, kPage, Param, &desc, sizeof desc));
}

}  // extern "C"

static_assert(sizeof(LUMSCOUTLEDSetting) == 12, "LED setting: 12 bytes");
// The struct's own memory is what goes to and comes from the device, so a changed field or added
// padding would change the item's layout.
static_assert(sizeof(LUMSCOUTParamDesc) == 48, "parameter description: 48 bytes");
