// Records and calls the built-in sensor drivers exchange with the sensor interface library,
// readingfix and SNX2Helper, and the small byte-level helpers whose inputs come from a monitor.
// The record layouts cross library boundaries, so their sizes are checked at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <libcolour.h>

#include "DllModule.h"
#include "codes.h"
#include "meterbay.h"

// The sensor calibration maths' calibration record: values 0 to 5, then two 3 x 3 blocks.
struct SENCAL_CALDATA_USERPROOF {
    double values[24];
};
struct SENCAL_StdXYZ {
    double X, Y, Z;
};

struct MDSNX2LuminanceLevelCorrectionParams {
    double coefficient;
    uint16_t level;  // 0 to 1023
};

// Conversion parameters of the third-generation front sensor: the sensor library's own records.
#include "snx2_types.h"

// readingfix declares this record and fills it whole.
struct MDIFSv3CorrelationData {
    R2XC_RefParam refParam;
    R2XC_RefToneParam refToneParam;
    R2XC_ValueRGBK normalizedMeasurementValue;
    R2XC_ToneCorrectionParam toneCorrectionParam;
};

static_assert(sizeof(SENCAL_CALDATA_USERPROOF) == 192, "calibration record: 192 bytes");
static_assert(sizeof(MDSNX2LuminanceLevelCorrectionParams) == 16, "luminance parameters: 16 bytes");
static_assert(sizeof(MDSNX2CorrelationDataEx) == 1424, "correlation data set: 1424 bytes");
static_assert(offsetof(MDSNX2CorrelationDataEx, calibrationTable1) == 24, "calibration record");
static_assert(offsetof(MDSNX2CorrelationDataEx, calibrationTable2) == 216, "reference readings");
static_assert(offsetof(MDSNX2CorrelationDataEx, correctionTable1) == 456, "correction table");
static_assert(offsetof(MDSNX2CorrelationDataEx, correctionMatrix) == 888, "correction references");
static_assert(offsetof(MDSNX2CorrelationDataEx, correctionTable2) == 960, "RGB values");
static_assert(offsetof(MDSNX2CorrelationDataEx, correctionA) == 1392, "gamma");
static_assert(offsetof(MDSNX2CorrelationDataEx, luminanceLevelFactor) == 1408, "luminance parameters");
static_assert(sizeof(MDCorrelationDataDesc) == 48, "criterion description: 48 bytes");
static_assert(offsetof(MDCorrelationDataDesc, text) == 4, "description text block");
static_assert(offsetof(MDCorrelationDataDesc, value) == 38, "description date");
static_assert(sizeof(MDCorrelationData) == 1664, "whole correlation data: 1664 bytes");
static_assert(offsetof(MDCorrelationData, correlationMatrix) == 1424, "matrix table");
static_assert(offsetof(MDCorrelationData, description) == 1616, "description");
static_assert(sizeof(MDIFSv3CorrelationData) == 1368, "V3 correlation data: 1368 bytes");
static_assert(offsetof(MDIFSv3CorrelationData, refToneParam) == 48, "reference tone");
static_assert(offsetof(MDIFSv3CorrelationData, normalizedMeasurementValue) == 168, "RGBK");
static_assert(offsetof(MDIFSv3CorrelationData, toneCorrectionParam) == 360, "tone correction");
static_assert(sizeof(MDParameterDescription) == 48, "parameter description: 48 bytes");

// Positions of the sensor interface's functions in the loader's table.
namespace sense_fn {
enum {
    ValidHandle, GetControl, ReleaseControl, ForceRelease, GetSerialModel,
    DoColorSensorZeroCalib, ColorSensorOpen, ColorSensorOpenWithSpecifiedTimeout, ColorSensorClose,
    ColorSensorCloseWithSpecifiedTimeout, MeasureXYZ, MeasurePQRCount, ColorSensorStatus,
    CalculateTempCorrectionCofficient, SupportedXYZCorrectionMatrix, SetXYZCorrectionMatrix,
    GetXYZCorrectionMatrix, SupportedXYZCorrectionMatrix8DXT, SetXYZCorrectionMatrix8DXT,
    GetXYZCorrectionMatrix8DXT, SetColorSensorDataIndex, SetColorSensorDataIndex2,
    SetColorSensorCalibData, GetColorSensorCalibData, SendColorSensorCalibData,
    SetColorSensorCorrectionData, GetColorSensorCorrectionData, SendColorSensorCorrectionData,
    SetCriterionSensorDescription, GetCriterionSensorDescription,
    SetLuminanceLevelCorrectionParams, GetLuminanceLevelCorrectionParams,
    R2XCSetAmbientTempParam, R2XCGetAmbientTempParam, R2XCSetSetTempParam, R2XCGetSetTempParam,
    R2XCSetDimmerOutParam, R2XCGetDimmerOutParam, R2XCSetToneCorrectionParam,
    R2XCGetToneCorrectionParam, R2XCSetNormalizedMeasurementValue,
    R2XCGetNormalizedMeasurementValue, R2XCSetRefParam, R2XCGetRefParam, R2XCSetRefToneParam,
    R2XCGetRefToneParam, R2XCSetMeasurementPatchParam, R2XCSetBlackCancelParam,
    R2XCUpdateBlackCancelParam,
};
static_assert(static_cast<int>(CalculateTempCorrectionCofficient) ==
                  static_cast<int>(panelsense_fn::CalculateTempCorrectionCofficient),
              "table order");
static_assert(static_cast<int>(R2XCUpdateBlackCancelParam) == panelsense_fn::FirstSNX2H + 43, "table order");
}  // namespace sense_fn

namespace sensorio {
using namespace md;

// The function at `index` of the sensor interface; throws load_dll_exception when the library
// is not loaded. A function the loaded library lacks is null.
template <typename Fn>
Fn senseFn(int index) {
    return DllLibpanelsense::Inst().fn<Fn>(static_cast<std::size_t>(index));
}

// Calls a sensor interface function; one the library lacks answers 0x80000000.
template <typename Fn, typename... Args>
OxError sense(int index, Args... args) {
    Fn f = senseFn<Fn>(index);
    return f ? f(args...) : kFailure;
}

// The HID transport's item calls, each answering 0x80000000 when the library lacks it.
OxError getItemLength(void* hid, int page, int usage, uint64_t* length);
OxError getItemUnsupported(void* hid, int page, int usage, uint8_t* unsupported);
OxError getItem(void* hid, int page, int usage, void* buffer, uint64_t length);
OxError setItem(void* hid, int page, int usage, const void* buffer, uint64_t length);
// The monitor's data-table selector (0xFF01/105); 0 when it cannot be read.
uint64_t dataTableSelector(void* hid);

// The value of the first entry with tag 3 and a length of at most 2 in a capability profile
// block (tag, length, value entries). Copies only the value bytes that are inside the block.
// Leaves *value unchanged when the walk runs out, sets it to 0 for a trailing tag byte.
void walkCapabilityBlock(const std::vector<uint8_t>& block, uint16_t* value);

// A little-endian IEEE-754 single from its four bytes, widened to a double. Four zero bytes
// give 0.
double decodeSingle(const uint8_t bytes[4]);
// Whether four bytes hold a single that is finite and not negative (so usable as a factor).
bool usableSingle(const uint8_t bytes[4]);
// The luminance as the monitor's uniformity item wants it: rounded, in tenths.
uint16_t luminanceTenths(double luminance);

// Copies a name into a 33-byte field: at most 32 characters, always terminated, the rest zero.
void copyName33(char (&to)[33], const char* from, std::size_t fromSize);

}  // namespace sensorio
