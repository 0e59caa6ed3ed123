// The maker's USB sensor through lumscout: a thin adapter; every state lives in the sensor.
// It never talks to a monitor, so it takes no monitor lock.
#include <cstring>

#include "MDQORAColorSensor.h"
#include "Numbers.h"

using namespace md;

namespace {

// This record crosses the library boundary both ways, by pointer on a read and by value on a
// write, so the order and width of its fields are part of the call.
struct LUMSCOUTLEDSetting {
    uint32_t lightingState;
    uint32_t value;
    uint32_t enabled;
};
// The gap brings the two-byte year and four single bytes up to 8, which puts identifier at 8 and
// name at 12. The 33 name bytes end at 45, and four-byte alignment rounds the size up to 48.
struct LUMSCOUTParamDesc {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint8_t gap[2];
    uint32_t identifier;
    char name[33];
};
static_assert(sizeof(LUMSCOUTLEDSetting) == 12, "LED setting: 12 bytes");
static_assert(sizeof(LUMSCOUTParamDesc) == 48, "parameter description: 48 bytes");
static_assert(offsetof(LUMSCOUTParamDesc, name) == 12, "parameter name");

// The lumscout function at `index`; a function the library lacks answers 0x80000000.
template <typename Fn, typename... Args>
OxError call(int index, Args... args) {
    // Fn is the sole statement of the function's signature here. A wrong type at a call site still
    // compiles and passes its arguments wrongly at run time.
    Fn f = DllLiblumscout::Inst().fn<Fn>(static_cast<std::size_t>(index));
    return f ? static_cast<OxError>(f(args...)) : kFailure;
}

using TextFn = int (*)(void*, char*);
using GetLEDFn = int (*)(void*, LUMSCOUTLEDSetting*);
using SetLEDFn = int (*)(void*, LUMSCOUTLEDSetting);
using MeasureXYZFn = int (*)(void*, colour*);
using MeasureRawFn = int (*)(void*, double*);
using GetCorrFn = int (*)(void*, unsigned int*, unsigned int*);
using SetCorrFn = int (*)(void*, unsigned int, unsigned int);
using PageFn = int (*)(void*, int, unsigned int);
using GetParamFn = int (*)(void*, LUMSCOUTParamDesc*);
using SetParamFn = int (*)(void*, LUMSCOUTParamDesc);

}  // namespace

// Takes over the sensor pointer: doClose gives it back to the library and clears it, and from then
// on doOpen fails for this object.
MDQORATZ2::MDQORATZ2(void* sensor) : MDMeterbay(19, "TZ2 Sensor"), sensor_(sensor) {}

MDQORATZ2::~MDQORATZ2() {
    try {
        // Nothing may leave a destructor, hence the catch-all. If the base close already reached
        // doClose, sensor_ is null by now and the sensor is not released twice.
        MDMeterbay::close();
        // A driver whose open failed still holds the sensor its creator made for it.
        if (sensor_)
            doClose();
    } catch (...) {
    }
}

bool MDQORATZ2::isConnected() {
    // Holding a sensor counts as connected without asking the device; isValidConnection is the
    // check that does ask.
    if (sensor_)
        return true;
    if (negative(open(0)))
        return false;
    close();
    return true;
}

// Reads the serial number just for the call's status; the text itself is dropped.
bool MDQORATZ2::isValidConnection() {
    char serial[9] = {};
    return !negative(call<TextFn>(lumscout_fn::GetSerialNumber, sensor_, serial));
}

// The sensor exists since construction, so opening amounts to reading its two texts. Both are read
// before either member is assigned, so a failure leaves the former name and serial number in
// place.
OxError MDQORATZ2::doOpen() {
    if (!sensor_)
        return kFailure;
    char model[33] = {};
    OxError rc = call<TextFn>(lumscout_fn::GetModelName, sensor_, model);
    if (negative(rc))
        return rc;
    char serial[9] = {};
    rc = call<TextFn>(lumscout_fn::GetSerialNumber, sensor_, serial);
    if (negative(rc))
        return rc;
    // Both texts are read as bounded ones: a sensor that fills its buffer gets no say beyond it.
    serialNumber.assign(serial, strnlen(serial, sizeof serial - 1));
    deviceName.assign(model, strnlen(model, sizeof model - 1));
    return kOk;
}

OxError MDQORATZ2::doClose() {
    if (!sensor_)
        return kFailure;
    call<lumscout_fn::ReleaseSensorFn>(lumscout_fn::ReleaseSensor, sensor_);
    // The pointer is given up whatever the release answered. With it null, a second doClose
    // answers kFailure instead of releasing again.
    sensor_ = nullptr;
    return kOk;
}

OxError MDQORATZ2::doMeasureXYZ(colour* c) {
    if (!c)
        return kBadArgument;
    // The library works on a copy that starts with the caller's values. If the chromaticity step
    // fails, *c stays untouched; if the measurement fails, the copy is still handed back together
    // with the failing code.
    colour reading = *c;
    const OxError rc = call<MeasureXYZFn>(lumscout_fn::MeasureXYZ, sensor_, &reading);
    if (!negative(rc) && !SetChromaticity(&reading))
        return kFailure;
    *c = reading;
    return rc;
}

OxError MDQORATZ2::doMeasureRaw(MDMeasurementData* d) {
    if (!d)
        return kBadArgument;
    // The three readings land in a local array first, so a failed measurement leaves d->values as
    // it was.
    double values[3] = {};
    const OxError rc = call<MeasureRawFn>(lumscout_fn::MeasureRaw, sensor_, values);
    if (!negative(rc))
        std::memcpy(d->values, values, sizeof values);
    return rc;
}

// Nothing is sent to the sensor: mode 0 with observer 0 is accepted as it stands, any other pair
// is refused, and the illumination is ignored.
OxError MDQORATZ2::doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) {
    return mode == 0 && observer == 0 ? kOk : kNotSupported;
}

OxError MDQORATZ2::getExteriorLightingState(MDExteriorLightingState* state) {
    if (!state)
        return 0x80000002u;
    LUMSCOUTLEDSetting led{};
    const OxError rc = call<GetLEDFn>(lumscout_fn::GetLEDSetting, sensor_, &led);
    if (negative(rc))
        return rc;
    *state = led.lightingState ? 1 : 0;
    return kOk;
}

OxError MDQORATZ2::setExteriorLightingState(MDExteriorLightingState state) {
    // SetLEDSetting takes the whole record, so the current one is read first. Without that read,
    // value and enabled would be written back as 0.
    LUMSCOUTLEDSetting led{};
    const OxError rc = call<GetLEDFn>(lumscout_fn::GetLEDSetting, sensor_, &led);
    if (negative(rc))
        return rc;
    // Any state other than 1 switches the lighting off, so 2 is stored as 0.
    led.lightingState = state == 1 ? 1 : 0;
    return call<SetLEDFn>(lumscout_fn::SetLEDSetting, sensor_, led);
}

// Both pointers are required, even for a caller who wants one answer, and both are written only
// once the read has succeeded.
OxError MDQORATZ2::getExteriorLightEnabled(signed char* enabled, unsigned int* value) {
    if (!enabled || !value)
        return 0x80000002u;
    LUMSCOUTLEDSetting led{};
    const OxError rc = call<GetLEDFn>(lumscout_fn::GetLEDSetting, sensor_, &led);
    if (negative(rc))
        return rc;
    *enabled = led.enabled ? 1 : 0;
    *value = led.value;
    return rc;
}

OxError MDQORATZ2::setExteriorLightEnabled(signed char enabled, unsigned int value) {
    // The range holds for switching off as well: enabled 0 with value 0 is refused before the
    // sensor is asked.
    if (value < 1 || value > 5)
        return kBadArgument;
    // Reading first carries lightingState over unchanged, as setExteriorLightingState does for the
    // other two fields.
    LUMSCOUTLEDSetting led{};
    const OxError rc = call<GetLEDFn>(lumscout_fn::GetLEDSetting, sensor_, &led);
    if (negative(rc))
        return rc;
    led.value = value;
    led.enabled = enabled ? 1 : 0;
    return call<SetLEDFn>(lumscout_fn::SetLEDSetting, sensor_, led);
}

OxError MDQORATZ2::getCorrelationIndex(unsigned int* first, unsigned int* second) {
    return call<GetCorrFn>(lumscout_fn::GetCorrectionSetting, sensor_, first, second);
}

// setParameterDescription reads these two numbers back as its index on page 0 and page 1, so a
// change here also changes which description it writes.
OxError MDQORATZ2::setCorrelationIndex(unsigned int first, unsigned int second) {
    return call<SetCorrFn>(lumscout_fn::SetCorrectionSetting, sensor_, first, second);
}

// Works in three steps: read the two correction indexes, select page and index in the sensor,
// write the record. The write names no page itself, so it must follow the selection. Any page
// other than 0 counts as page 1.
OxError MDQORATZ2::setParameterDescription(MDParamPage page, MDParameterDescription description) {
    unsigned int first = 0, second = 0;
    OxError rc = call<GetCorrFn>(lumscout_fn::GetCorrectionSetting, sensor_, &first, &second);
    if (negative(rc))
        return rc;
    rc = page == 0 ? call<PageFn>(lumscout_fn::SetParamPageAndIndex, sensor_, 0, first)
                   : call<PageFn>(lumscout_fn::SetParamPageAndIndex, sensor_, 1, second);
    if (negative(rc))
        return rc;
    // The braces also zero the gap bytes, so no leftover stack content goes out with the record.
    LUMSCOUTParamDesc desc{};
    desc.year = description.id;
    desc.month = description.byte0;
    desc.day = description.byte1;
    desc.hour = description.byte2;
    desc.minute = description.byte3;
    // A negative value survives the round trip: -1 travels as 0xFFFFFFFF, and the cast in
    // getParameterDescription makes it -1 again.
    desc.identifier = static_cast<uint32_t>(description.value);
    // At most 32 characters and always a terminator, whatever the caller's field holds.
    sensorio::copyName33(desc.name, description.text, sizeof description.text);
    return call<SetParamFn>(lumscout_fn::SetParamDesc, sensor_, desc);
}

OxError MDQORATZ2::getParameterDescription(MDParamPage page, MDParameterDescription* description) {
    if (!description)
        return 0x80000002u;
    unsigned int first = 0, second = 0;
    OxError rc = call<GetCorrFn>(lumscout_fn::GetCorrectionSetting, sensor_, &first, &second);
    if (negative(rc))
        return rc;
    rc = call<PageFn>(lumscout_fn::SetParamPageAndIndex, sensor_, page == 0 ? 0 : 1, first);
    if (negative(rc))
        return rc;
    LUMSCOUTParamDesc desc{};
    rc = call<GetParamFn>(lumscout_fn::GetParamDesc, sensor_, &desc);
    if (negative(rc))
        return rc;
    // The caller's record is first touched here, after all three calls have succeeded, so a
    // failure leaves it as it was.
    description->id = desc.year;
    description->byte0 = desc.month;
    description->byte1 = desc.day;
    description->byte2 = desc.hour;
    description->byte3 = desc.minute;
    sensorio::copyName33(description->text, desc.name, sizeof desc.name);
    description->value = static_cast<int32_t>(desc.identifier);
    return rc;
}

void MDQORATZ2::LoadSDK() { DllLiblumscout::Inst(); }

// Throws the bare code, so a handler must catch OxError; one for std::exception does not see it.
void MDQORATZ2::throwOxError(OxError rc) const {
    if (negative(rc))
        throw rc;
}
