// The monitor's own sensors: which built-in measuring sensor it carries, the photo-sensor
// readings, temperatures in their three forms (newest first), the accelerometer, the RC
// self-diagnosis values and the correlation sensor's serial number and data.
#include <cstring>

#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Reads the sensor items of the monitor and turns their raw words into plain values. Methods first
// ask whether an item exists or go straight to it, then unpack little-endian fields into the
// caller's variables. Temperatures have up to three sources: temperatureChain tries them in order
// and moves on only after kNotSupported, and SupportedTemperature walks the same order without
// handing out a value. The block readers accept a null output pointer and then report only the
// result code, which the support checks rely on. The Celsius item must be written with the wanted
// type before it is read.
constexpr _OxID kSensorKind = 0xff1000f0;
constexpr _OxID kCorrelationSN = 0xff01009b;     // 8 characters
constexpr _OxID kCorrelationData = 0xff01009c;   // 536 bytes
constexpr _OxID kOutsidePhotoSensor = 0x5E;
constexpr _OxID kPhotoSensor = 0x4E;
constexpr _OxID kTemperatureCelsius = 0xff100072;
constexpr _OxID kTemperatureValues = 0xff100070;
constexpr _OxID kPanelTemperature = 0xff010055;  // half degrees
constexpr _OxID kMainTemperature = 0xff01003a;   // half degrees
constexpr _OxID kAccelerometer = 0xff100030;
constexpr _OxID kRCSelfDiagnosis = 0xff00004e;

// HasSensor hands this out when kSensorKind is absent but the serial-number item exists; no kind
// is read from the monitor in that case.
constexpr unsigned long kCorrelationSensorKind = 0x10000;
// 256 words of 2 bytes (512) plus 6 words of 4 bytes (24) make 536; GetRCCorrelationData unpacks
// exactly this layout.
constexpr unsigned long kCorrelationDataSize = 536;

// These values go to the monitor unchanged: GetTemperatureCelsius writes them little-endian into
// its request, so kPanel leaves as the bytes 00 01. GetTemperatureSensorValue maps them to word
// positions instead.
enum Temperature : OxCtrlTemperatureType {
    kMain = 0x000,
    kPanel = 0x100,
    kFront = 0x200,
    kFourth = 0x300,
    kEstimatedEnv = 0xFE00,
};

}  // namespace

// The presence of the item decides the answer, not the read: 1 is returned even if GetValue fails,
// and then *kind keeps what the caller put there. Callers that need the kind should preset it.
signed char QORAMonitorInterface::HasSensor(unsigned long* kind) {
    if (Supported(kSensorKind)) {
        long value = 0;
        if (!oxc::negative(GetValue(kSensorKind, &value)) && kind != nullptr) {
            *kind = static_cast<unsigned long>(value);
        }
        return 1;
    }
    // Reached only without kSensorKind; the serial-number item then proves that a correlation
    // sensor is there.
    if (Supported(kCorrelationSN)) {
        if (kind != nullptr) *kind = kCorrelationSensorKind;
        return 1;
    }
    return 0;
}

signed char QORAMonitorInterface::SupportedOutsidePhotoSensorAD() { return Supported(kOutsidePhotoSensor); }

// The limits come from the item's fixed data, not from a reading. The maximum is the first
// argument and the minimum the second, as in GetFixedData.
OxError QORAMonitorInterface::GetRangeOutsidePhotoSensorAD(long* maximum, long* minimum) {
    return GetFixedData(kOutsidePhotoSensor, maximum, minimum, nullptr, nullptr);
}

OxError QORAMonitorInterface::GetOutsidePhotoSensorAD(unsigned long* value) {
    return GetValueAs(kOutsidePhotoSensor, value);
}

signed char QORAMonitorInterface::SupportedPhotoSensorAD() { return Supported(kPhotoSensor); }

OxError QORAMonitorInterface::GetRangePhotoSensorAD(long* maximum, long* minimum) {
    return GetFixedData(kPhotoSensor, maximum, minimum, nullptr, nullptr);
}

OxError QORAMonitorInterface::GetPhotoSensorAD(unsigned long* value) {
    return GetValueAs(kPhotoSensor, value);
}

// Writes to the same item that GetPhotoSensorAD reads; the outside sensor has no such setter here.
OxError QORAMonitorInterface::SetPhotoSensorAD(unsigned long value) {
    return SetValue(kPhotoSensor, static_cast<long>(value), 0);
}

signed char QORAMonitorInterface::SupportedTemperatureCelsiusCommand() { return Supported(kTemperatureCelsius); }
signed char QORAMonitorInterface::SupportedTemperatureSensorValueCommand() { return Supported(kTemperatureValues); }
signed char QORAMonitorInterface::SupportedPanelTemperature() { return Supported(kPanelTemperature); }
signed char QORAMonitorInterface::SupportedMainTemperature() { return Supported(kMainTemperature); }

OxError QORAMonitorInterface::GetPanelTemperature(int* value) {
    return GetValueAs(kPanelTemperature, value);
}

OxError QORAMonitorInterface::GetMainTemperature(int* value) {
    return GetValueAs(kMainTemperature, value);
}

// One item serves several sensors, so this is a write followed by a read: the request names the
// type, the answer carries its temperature. Another request to the same item between the two steps
// would change which sensor the answer belongs to.
OxError QORAMonitorInterface::GetTemperatureCelsius(OxCtrlTemperatureType type, double* celsius) {
    if (!Supported(kTemperatureCelsius)) {
        return oxc::kNotSupported;
    }
    unsigned char request[8] = {};
    // The type sits in bytes 2 and 3, the same place where the answer is checked below; the other
    // request bytes stay 0.
    write_lebytes_uint16(&request[2], static_cast<unsigned short>(type));
    OxError rc = SetData(kTemperatureCelsius, request, sizeof request, 0);
    if (!done(rc)) {
        return rc;
    }
    unsigned char answer[8] = {};
    rc = GetData(kTemperatureCelsius, answer, sizeof answer);
    // 0xFFFF in the type field means the monitor does not offer this type. Answering
    // kNotSupported, not an error, is what lets temperatureChain go on to the older forms.
    if (lebytes_to_uint16(&answer[2]) == 0xFFFF) {
        return oxc::kNotSupported;
    }
    // Bytes 4 and 5 are read as signed and 6 and 7 as unsigned, so only the first part can carry
    // the sign.
    if (done(rc) && celsius != nullptr) {
        *celsius = ConvertToFixedPointNumber32bit(lebytes_to_int16(&answer[4]),
                                                  lebytes_to_uint16(&answer[6]));
    }
    return rc;
}

// Reads four 16-bit words in one block and picks one by type; the result is in half degrees, which
// temperatureChain halves. The block is read before the type is looked at, so a failed transfer is
// reported ahead of a bad type.
OxError QORAMonitorInterface::GetTemperatureSensorValue(OxCtrlTemperatureType type, int* value) {
    if (!Supported(kTemperatureValues)) {
        return oxc::kNotSupported;
    }
    unsigned char block[8] = {};
    const OxError rc = GetData(kTemperatureValues, block, sizeof block);
    if (!done(rc)) {
        return rc;
    }
    unsigned int offset = 0;
    switch (type) {
        case kMain: offset = 0; break;
        case kPanel: offset = 2; break;
        case kFront: offset = 4; break;
        case kFourth: offset = 6; break;
        // The block has no word for the estimated value, so this known type is "not supported",
        // while an unknown one is a bad argument.
        case kEstimatedEnv: return oxc::kNotSupported;
        default: return oxc::kBadArgument;
    }
    // The unsigned test has to come first: as a signed word the absent mark 0xFFFF would pass for
    // -1, that is -0.5 degrees.
    if (lebytes_to_uint16(&block[offset]) == 0xFFFF) {
        return oxc::kNotSupported;
    }
    if (value != nullptr) {
        *value = lebytes_to_int16(&block[offset]);
    }
    return rc;
}

// Makes a real request to the monitor, with no place for the value. Any negative result counts as
// unsupported, a failed transfer included.
signed char QORAMonitorInterface::SupportedTemperatureCelsius(OxCtrlTemperatureType type) {
    return oxc::negative(GetTemperatureCelsius(type, nullptr)) ? 0 : 1;
}

signed char QORAMonitorInterface::SupportedTemperatureSensorValue(OxCtrlTemperatureType type) {
    return oxc::negative(GetTemperatureSensorValue(type, nullptr)) ? 0 : 1;
}

// Keep this in step with temperatureChain: Celsius form first, then the block, then the separate
// panel and main items. It stops at the first form that answers, so a current monitor costs one
// exchange.
signed char QORAMonitorInterface::SupportedTemperature(OxCtrlTemperatureType type) {
    if (SupportedTemperatureCelsius(type)) return 1;
    // The estimated value exists only in the Celsius form, so the older forms need not be asked.
    if (type == kEstimatedEnv) return 0;
    if (SupportedTemperatureSensorValue(type)) return 1;
    if (type == kPanel) return Supported(kPanelTemperature);
    if (type == kMain) return Supported(kMainTemperature);
    return 0;
}

// The Celsius form, then the half degrees of the sensor-value block, then (panel and main
// board) the older item of its own; only "not supported" moves on to the next form.
OxError QORAMonitorInterface::temperatureChain(OxCtrlTemperatureType type, double* out,
                                               _OxID olderItem) {
    // Success and real errors both end the chain here; a failed transfer must not be hidden by an
    // older item's value.
    OxError rc = GetTemperatureCelsius(type, out);
    if (rc != oxc::kNotSupported) {
        return rc;
    }
    // Shared by both older forms, which count in half degrees: a raw 47 becomes 23.5.
    int half = 0;
    rc = GetTemperatureSensorValue(type, &half);
    if (done(rc)) {
        if (out != nullptr) *out = half * 0.5;
        return rc;
    }
    // An olderItem of 0 means that the type has no item of its own, as for kFront and kFourth; the
    // kNotSupported from the block is then the final answer.
    if (rc != oxc::kNotSupported || olderItem == 0) {
        return rc;
    }
    rc = GetValueAs(olderItem, &half);
    if (done(rc) && out != nullptr) {
        *out = half * 0.5;
    }
    return rc;
}

OxError QORAMonitorInterface::GetTemperatureFront(double* out) { return temperatureChain(kFront, out, 0); }
OxError QORAMonitorInterface::GetTemperatureSW(double* out) { return temperatureChain(kFourth, out, 0); }
OxError QORAMonitorInterface::GetTemperaturePanel(double* out) {
    return temperatureChain(kPanel, out, kPanelTemperature);
}
OxError QORAMonitorInterface::GetTemperatureMain(double* out) {
    return temperatureChain(kMain, out, kMainTemperature);
}
// Goes round the chain because no older form holds this value.
OxError QORAMonitorInterface::GetTemperatureEstimatedEnv(double* out) {
    return GetTemperatureCelsius(kEstimatedEnv, out);
}

// Sends each type to its own getter, so the choice of older item stays in one place; a type
// outside the enum is refused before anything is sent.
OxError QORAMonitorInterface::GetTemperature(OxCtrlTemperatureType type, double* out) {
    switch (type) {
        case kMain: return GetTemperatureMain(out);
        case kPanel: return GetTemperaturePanel(out);
        case kFront: return GetTemperatureFront(out);
        case kFourth: return GetTemperatureSW(out);
        case kEstimatedEnv: return GetTemperatureEstimatedEnv(out);
        default: return oxc::kBadArgument;
    }
}

signed char QORAMonitorInterface::SupportedAccSensorData() { return Supported(kAccelerometer); }

OxError QORAMonitorInterface::GetAccSensorData(OxCtrlAccSensorData* data) {
    unsigned char b[6] = {};
    const OxError rc = GetData(kAccelerometer, b, sizeof b);
    if (done(rc) && data != nullptr) {
        // 16384 counts make 1.0, so a raw -8192 gives -0.5 and the signed word spans -2.0 to just
        // under 2.0.
        data->x = lebytes_to_int16(&b[0]) / 16384.0;
        data->y = lebytes_to_int16(&b[2]) / 16384.0;
        data->z = lebytes_to_int16(&b[4]) / 16384.0;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedRCCorrelationSensorSN() { return Supported(kCorrelationSN); }
signed char QORAMonitorInterface::SupportedRCCorrelationData() { return Supported(kCorrelationData); }
signed char QORAMonitorInterface::SupportedRCSelfDiagnosis() { return Supported(kRCSelfDiagnosis); }

// The parameter points to an array of 9 so that the compiler checks the room for 8 characters and
// the terminator.
OxError QORAMonitorInterface::GetRCCorrelationSensorSN(char (*serial)[9]) {
    unsigned char b[8] = {};
    const OxError rc = GetData(kCorrelationSN, b, sizeof b);
    if (done(rc) && serial != nullptr) {
        // The 8 bytes come without a terminator of their own, so one is added behind them. On
        // failure the caller's buffer stays as it was.
        std::memcpy(*serial, b, 8);
        (*serial)[8] = '\0';
    }
    return rc;
}

// The block is read and checked as a whole before *data is touched, so a failed transfer never
// leaves a half-filled record.
OxError QORAMonitorInterface::GetRCCorrelationData(OxCtrlRCCorrelationData* data) {
    std::vector<unsigned char> b(kCorrelationDataSize, 0);
    const OxError rc = GetData(kCorrelationData, b.data(), kCorrelationDataSize);
    if (!done(rc)) {
        return rc;
    }
    if (data != nullptr) {
        // Entry i starts at byte 2 * i, so the last one, 255, ends at byte 511; the six 32-bit
        // words follow directly from 512, the last of them at 532.
        for (int i = 0; i < 256; ++i) data->values[i] = lebytes_to_uint16(&b[2 * i]);
        for (int i = 0; i < 6; ++i) data->words[i] = lebytes_to_uint32(&b[512 + 4 * i]);
    }
    return rc;
}

// Three unsigned words back to back; they are passed on without scaling.
OxError QORAMonitorInterface::GetRCSelfDiagnosisData(OxCtrlRCSelfDiagnosisData* data) {
    unsigned char b[6] = {};
    const OxError rc = GetData(kRCSelfDiagnosis, b, sizeof b);
    if (done(rc) && data != nullptr) {
        data->value1 = lebytes_to_uint16(&b[0]);
        data->value2 = lebytes_to_uint16(&b[2]);
        data->value3 = lebytes_to_uint16(&b[4]);
    }
    return rc;
}
