// The factory (129-140) and user (145-156) colour-sensor data items: the command layer picks
// the usage and the guard, the parameter layer owns the payloads.
#include "command.h"

using namespace snx2;

namespace {

// Factory setters other than the data index work only in factory mode.
bool refused(int index) { return runGuard(index); }

// Correction data sits under a different usage per sensor family: G2 sensors use 135 (factory) or
// 151 (user), the others 142 or 158, which lie outside the ranges named at the head of the file.
// The user usage is still the factory one plus 16, as for the other items: 135 + 16 = 151 and 142
// + 16 = 158. The payload function has to be picked by the same G2 test, as getCorrection and
// setCorrection do.
uint16_t correctionUsage(int index, bool factory) {
    if (SNX2P_IsG2Sensor(index)) return factory ? 135 : 151;
    return factory ? 142 : 158;
}

}  // namespace

namespace {
// Each forwarder's argument list after the usage.
template <typename F, typename... A>
OxError forward(F f, int index, uint16_t usage, A... a) {
    // Arguments travel by value and unchanged, pointers included; no null or range check is made
    // at this level. F and A are deduced from the call, so an item with another payload shape
    // needs no new forwarder, and an argument that cannot convert to the target's parameter type
    // fails to compile here.
    return f(index, usage, a...);
}
}  // namespace

extern "C" {

// The usage number alone separates the banks: 129 reaches the factory index and 145 the user index
// through the same parameter function. A mistyped number still compiles and addresses another
// item.
OxError SNX2C_GetColorSensorFactoryCorrectionDataIndex(int index, int* v) { return forward(SNX2P_GetColorSensorCorrectionDataIndex, index, 129, v); }
OxError SNX2C_GetColorSensorUserCorrectionDataIndex(int index, int* v) { return forward(SNX2P_GetColorSensorCorrectionDataIndex, index, 145, v); }
// Has no refused() test, unlike the factory setters below, so the factory index can be changed
// outside factory mode.
OxError SNX2C_SetColorSensorFactoryCorrectionDataIndex(int index, int v) { return forward(SNX2P_SetColorSensorCorrectionDataIndex, index, 129, v); }
OxError SNX2C_SetColorSensorUserCorrectionDataIndex(int index, int v) { return forward(SNX2P_SetColorSensorCorrectionDataIndex, index, 145, v); }

// No buffer length is passed on, so t must already have room for the whole text the parameter
// layer produces.
OxError SNX2C_GetColorSensorFactoryDataDesc(int index, char* t) { return forward(SNX2P_GetColorSensorDataDesc, index, 130, t); }
OxError SNX2C_GetColorSensorUserDataDesc(int index, char* t) { return forward(SNX2P_GetColorSensorDataDesc, index, 146, t); }
OxError SNX2C_SetColorSensorFactoryDataDesc(int index, const char* t) {
    // The test comes before the transfer, so a refused call returns kNotSupported with nothing
    // written to usage 130. The lambda is there because guardedBool takes a callable and runs it
    // inside its own try block.
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorDataDesc, index, 130, t);
}
// Setters of the user bank go straight through: the factory-mode restriction covers the factory
// usages alone.
OxError SNX2C_SetColorSensorUserDataDesc(int index, const char* t) { return forward(SNX2P_SetColorSensorDataDesc, index, 146, t); }

OxError SNX2C_GetColorSensorFactoryDataCorrectDay(int index, int* y, int* m, int* d) { return forward(SNX2P_GetColorSensorDataCorrectDay, index, 131, y, m, d); }
OxError SNX2C_GetColorSensorUserDataCorrectDay(int index, int* y, int* m, int* d) { return forward(SNX2P_GetColorSensorDataCorrectDay, index, 147, y, m, d); }
// The date goes down as three separate ints in the order year, month, day; since they share one
// type, the compiler cannot catch a swap.
OxError SNX2C_SetColorSensorFactoryDataCorrectDay(int index, int y, int m, int d) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorDataCorrectDay, index, 131, y, m, d);
}
OxError SNX2C_SetColorSensorUserDataCorrectDay(int index, int y, int m, int d) { return forward(SNX2P_SetColorSensorDataCorrectDay, index, 147, y, m, d); }

// The getter returns its three scalars through pointers ahead of the array c, while the setter
// takes the same three by value in the same order.
OxError SNX2C_GetColorSensorFactoryCalibData(int index, double* b, double* t, int* k, double* c) { return forward(SNX2P_GetColorSensorCalibData, index, 132, b, t, k, c); }
OxError SNX2C_GetColorSensorUserCalibData(int index, double* b, double* t, int* k, double* c) { return forward(SNX2P_GetColorSensorCalibData, index, 148, b, t, k, c); }
OxError SNX2C_SetColorSensorFactoryCalibData(int index, double b, double t, int k, const double* c) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorCalibData, index, 132, b, t, k, c);
}
OxError SNX2C_SetColorSensorUserCalibData(int index, double b, double t, int k, const double* c) { return forward(SNX2P_SetColorSensorCalibData, index, 148, b, t, k, c); }

// Items 133 and 134 (149 and 150 for the user bank) have the same argument types, so the function
// and the usage must be changed together: pairing one item's function with the other's usage would
// compile.
OxError SNX2C_GetColorSensorFactoryRefXYZForCalib(int index, double* r) { return forward(SNX2P_GetColorSensorRefXYZForCalib, index, 133, r); }
OxError SNX2C_GetColorSensorUserRefXYZForCalib(int index, double* r) { return forward(SNX2P_GetColorSensorRefXYZForCalib, index, 149, r); }
OxError SNX2C_SetColorSensorFactoryRefXYZForCalib(int index, const double* r) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorRefXYZForCalib, index, 133, r);
}
OxError SNX2C_SetColorSensorUserRefXYZForCalib(int index, const double* r) { return forward(SNX2P_SetColorSensorRefXYZForCalib, index, 149, r); }

OxError SNX2C_GetColorSensorFactoryXYZCountForCalib(int index, double* r) { return forward(SNX2P_GetColorSensorXYZCountForCalib, index, 134, r); }
OxError SNX2C_GetColorSensorUserXYZCountForCalib(int index, double* r) { return forward(SNX2P_GetColorSensorXYZCountForCalib, index, 150, r); }
OxError SNX2C_SetColorSensorFactoryXYZCountForCalib(int index, const double* r) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorXYZCountForCalib, index, 134, r);
}
OxError SNX2C_SetColorSensorUserXYZCountForCalib(int index, const double* r) { return forward(SNX2P_SetColorSensorXYZCountForCalib, index, 150, r); }

// Reads one bank's correction data. The G2 test is made twice, once for the usage and once for the
// payload function, and both answers must agree: 135 and 151 go with the plain function, 142 and
// 158 with the New one.
static OxError getCorrection(int index, bool factory, double* data) {
    const uint16_t u = correctionUsage(index, factory);
    return SNX2P_IsG2Sensor(index) ? SNX2P_GetColorSensorCorrecttionData(index, u, data)
                                   : SNX2P_GetColorSensorCorrecttionDataNew(index, u, data);
}
// Write counterpart of getCorrection with the same pairing of usage and function. It makes no
// factory-mode check itself, so a factory caller has to do that first.
static OxError setCorrection(int index, bool factory, const double* data) {
    const uint16_t u = correctionUsage(index, factory);
    return SNX2P_IsG2Sensor(index) ? SNX2P_SetColorSensorCorrecttionData(index, u, data)
                                   : SNX2P_SetColorSensorCorrecttionDataNew(index, u, data);
}
OxError SNX2C_GetColorSensorFactoryCorrecttionData(int index, double* d) { return getCorrection(index, true, d); }
OxError SNX2C_GetColorSensorUserCorrecttionData(int index, double* d) { return getCorrection(index, false, d); }
OxError SNX2C_SetColorSensorFactoryCorrecttionData(int index, const double* d) {
    // Guarded here rather than in setCorrection, because that helper also serves the user bank.
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return setCorrection(index, true, d);
}
OxError SNX2C_SetColorSensorUserCorrecttionData(int index, const double* d) { return setCorrection(index, false, d); }

// v is a flat array and t points to rows of three doubles. Row i starts 3 * i doubles after t, so
// with 8-byte doubles row 2 begins 48 bytes in; a double** cannot be passed instead.
OxError SNX2C_GetColorSensorFactoryRefXYZForCorrectionData(int index, double* v, double (*t)[3]) { return forward(SNX2P_GetColorSensorRefXYZForCorrectionData, index, 136, v, t); }
OxError SNX2C_GetColorSensorUserRefXYZForCorrectionData(int index, double* v, double (*t)[3]) { return forward(SNX2P_GetColorSensorRefXYZForCorrectionData, index, 152, v, t); }
OxError SNX2C_SetColorSensorFactoryRefXYZForCorrectionData(int index, const double* v, const double (*t)[3]) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorRefXYZForCorrectionData, index, 136, v, t);
}
OxError SNX2C_SetColorSensorUserRefXYZForCorrectionData(int index, const double* v, const double (*t)[3]) { return forward(SNX2P_SetColorSensorRefXYZForCorrectionData, index, 152, v, t); }

// Same argument shape as the RefXYZ item above; the target function and usage 137 or 153 are what
// tell them apart.
OxError SNX2C_GetColorSensorFactoryRGBForCorrectionData(int index, double* v, double (*t)[3]) { return forward(SNX2P_GetColorSensorRGBForCorrectionData, index, 137, v, t); }
OxError SNX2C_GetColorSensorUserRGBForCorrectionData(int index, double* v, double (*t)[3]) { return forward(SNX2P_GetColorSensorRGBForCorrectionData, index, 153, v, t); }
OxError SNX2C_SetColorSensorFactoryRGBForCorrectionData(int index, const double* v, const double (*t)[3]) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorRGBForCorrectionData, index, 137, v, t);
}
OxError SNX2C_SetColorSensorUserRGBForCorrectionData(int index, const double* v, const double (*t)[3]) { return forward(SNX2P_SetColorSensorRGBForCorrectionData, index, 153, v, t); }

OxError SNX2C_GetColorSensorFactoryGammaForCorrectionData(int index, double* g) { return forward(SNX2P_GetColorSensorGammaForCorrectionData, index, 138, g); }
OxError SNX2C_GetColorSensorUserGammaForCorrectionData(int index, double* g) { return forward(SNX2P_GetColorSensorGammaForCorrectionData, index, 154, g); }
// Takes the value itself where the getter takes a pointer to receive it; the threshold pair below
// follows the same pattern.
OxError SNX2C_SetColorSensorFactoryGammaForCorrectionData(int index, double g) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorGammaForCorrectionData, index, 138, g);
}
OxError SNX2C_SetColorSensorUserGammaForCorrectionData(int index, double g) { return forward(SNX2P_SetColorSensorGammaForCorrectionData, index, 154, g); }

OxError SNX2C_GetColorSensorFactoryThresholdForCorrection(int index, double* t) { return forward(SNX2P_GetColorSensorThresholdForCorrection, index, 139, t); }
OxError SNX2C_GetColorSensorUserThresholdForCorrection(int index, double* t) { return forward(SNX2P_GetColorSensorThresholdForCorrection, index, 155, t); }
OxError SNX2C_SetColorSensorFactoryThresholdForCorrection(int index, double t) {
    if (guardedBool([&] { return refused(index); })) return kNotSupported;
    return forward(SNX2P_SetColorSensorThresholdForCorrection, index, 139, t);
}
OxError SNX2C_SetColorSensorUserThresholdForCorrection(int index, double t) { return forward(SNX2P_SetColorSensorThresholdForCorrection, index, 155, t); }

// Usages 140 and 156 close the two ranges and have getters but no setters in this interface.
OxError SNX2C_GetColorSensorFactoryTargetBrightAndTemp(int index, double* b, double* t, int* k) { return forward(SNX2P_GetColorSensorTargetBrightAndTemp, index, 140, b, t, k); }
OxError SNX2C_GetColorSensorUserTargetBrightAndTemp(int index, double* b, double* t, int* k) { return forward(SNX2P_GetColorSensorTargetBrightAndTemp, index, 156, b, t, k); }

}  // extern "C"
