// Scripted stand-in of the built-in sensor interface library.
#include <vector>

#include "standin.h"

namespace {
int answering = -1;
std::vector<int> asked;
void (*onAsk)(int) = nullptr;
int tempCalls = 0;
char brightEnabled = 0;
}  // namespace

STANDIN_EXPORT void standin_panelsense_answer(int kind) { answering = kind; }
STANDIN_EXPORT void standin_panelsense_on_ask(void (*callback)(int)) { onAsk = callback; }
STANDIN_EXPORT void standin_panelsense_reset() {
    asked.clear();
    answering = -1;
    onAsk = nullptr;
    tempCalls = 0;
}
// Copies the kinds asked since the reset; returns how many there were.
STANDIN_EXPORT int standin_panelsense_asked(int* kinds, int max) {
    for (int i = 0; i < max && i < static_cast<int>(asked.size()); ++i)
        kinds[i] = asked[i];
    return static_cast<int>(asked.size());
}
STANDIN_EXPORT int standin_panelsense_temp_calls() { return tempCalls; }

STANDIN_EXPORT bool PANELSENSE_ValidHandle(void* hid, int kind) {
    asked.push_back(kind);
    if (onAsk)
        onAsk(kind);
    return hid && kind <= 13 && kind == answering;
}

#ifndef PANELSENSE_LACKING
STANDIN_EXPORT uint32_t SNX2H_CalculateTempCorrectionCofficient(void* hid) {
    ++tempCalls;
    return hid ? 0 : 0x80000001u;
}
#endif
STANDIN_EXPORT uint32_t SNX2H_SetEveryUpdateBrightCorrectParam(void*, char enabled) {
    brightEnabled = enabled == 1 ? 1 : 0;
    return 0;
}
STANDIN_EXPORT uint32_t SNX2H_GetEveryUpdateBrightCorrectParam(void*, char* enabled) {
    if (!enabled)
        return 0x80000000u;
    *enabled = brightEnabled;
    return 0;
}

STANDIN_NAME_ONLY(PANELSENSE_GetControl)
STANDIN_NAME_ONLY(PANELSENSE_ReleaseControl)
STANDIN_NAME_ONLY(PANELSENSE_ForceRelease)
STANDIN_NAME_ONLY(PANELSENSE_GetSerialModel)
STANDIN_NAME_ONLY(SNX2H_DoColorSensorZeroCalib)
STANDIN_NAME_ONLY(SNX2H_ColorSensorOpen)
STANDIN_NAME_ONLY(SNX2H_ColorSensorOpenWithSpecifiedTimeout)
STANDIN_NAME_ONLY(SNX2H_ColorSensorClose)
STANDIN_NAME_ONLY(SNX2H_ColorSensorCloseWithSpecifiedTimeout)
STANDIN_NAME_ONLY(SNX2H_MeasureXYZ)
STANDIN_NAME_ONLY(SNX2H_MeasurePQRCount)
STANDIN_NAME_ONLY(SNX2H_ColorSensorStatus)
STANDIN_NAME_ONLY(SNX2H_SupportedXYZCorrectionMatrix)
STANDIN_NAME_ONLY(SNX2H_SetXYZCorrectionMatrix)
STANDIN_NAME_ONLY(SNX2H_GetXYZCorrectionMatrix)
STANDIN_NAME_ONLY(SNX2H_SupportedXYZCorrectionMatrix8DXT)
STANDIN_NAME_ONLY(SNX2H_SetXYZCorrectionMatrix8DXT)
STANDIN_NAME_ONLY(SNX2H_GetXYZCorrectionMatrix8DXT)
STANDIN_NAME_ONLY(SNX2H_SetColorSensorDataIndex)
STANDIN_NAME_ONLY(SNX2H_SetColorSensorDataIndex2)
STANDIN_NAME_ONLY(SNX2H_SetColorSensorCalibData)
STANDIN_NAME_ONLY(SNX2H_GetColorSensorCalibData)
STANDIN_NAME_ONLY(SNX2H_SendColorSensorCalibData)
STANDIN_NAME_ONLY(SNX2H_SetColorSensorCorrectionData)
STANDIN_NAME_ONLY(SNX2H_GetColorSensorCorrectionData)
STANDIN_NAME_ONLY(SNX2H_SendColorSensorCorrectionData)
STANDIN_NAME_ONLY(SNX2H_SetCriterionSensorDescription)
STANDIN_NAME_ONLY(SNX2H_GetCriterionSensorDescription)
STANDIN_NAME_ONLY(SNX2H_SetLuminanceLevelCorrectionParams)
STANDIN_NAME_ONLY(SNX2H_GetLuminanceLevelCorrectionParams)
STANDIN_NAME_ONLY(SNX2H_R2XCSetAmbientTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetAmbientTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetSetTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetSetTempParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetDimmerOutParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetDimmerOutParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetToneCorrectionParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetToneCorrectionParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetNormalizedMeasurementValue)
STANDIN_NAME_ONLY(SNX2H_R2XCGetNormalizedMeasurementValue)
STANDIN_NAME_ONLY(SNX2H_R2XCSetRefParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetRefParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetRefToneParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetRefToneParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetMeasurementPatchParam)
STANDIN_NAME_ONLY(SNX2H_R2XCSetBlackCancelParam)
STANDIN_NAME_ONLY(SNX2H_R2XCUpdateBlackCancelParam)
STANDIN_NAME_ONLY(SNX2H_R2XCCalcNormalizedMeasurementValue)
STANDIN_NAME_ONLY(SNX2H_R2XCCalcToneCorrectionParam)
STANDIN_NAME_ONLY(SNX2H_R2XCGetTempsAndDimmerOutSensorValue)
