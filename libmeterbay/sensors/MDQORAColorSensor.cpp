// The built-in hover sensor and the front sensors: every operation that talks to the sensor
// holds the monitor lock for exactly its own sensor calls, so the agent's monitor polling
// cannot slip between the steps of one sensor operation.
#include "MDQORAColorSensor.h"
#include "Numbers.h"

#include <cstring>

using namespace md;
using namespace sensorio;

namespace {

using HandleFn = OxError (*)(void*);
using TimedFn = OxError (*)(void*, uint32_t);
using GetControlFn = OxError (*)(void*, unsigned short*);
using SerialModelFn = OxError (*)(void*, char*, char*);
using MeasureFn = OxError (*)(void*, double*, double*, double*);
using StatusFn = OxError (*)(void*, int32_t*);

// Handed only to the timed arm calls: 10000 ms is 10 s. The plain calls that moveArm falls back on
// take no limit.
constexpr uint32_t kArmLimitMs = 10000;

// The sensor's position from its open/closed status; the call's own result does not count.
OxError readPosition(void* hid, MDSensorPosition* position) {
    // Starts at 65535, which matches neither case below, so a call that writes no status ends in
    // kFailure with `position` untouched.
    int32_t status = 0xFFFF;
    sense<StatusFn>(sense_fn::ColorSensorStatus, hid, &status);
    if (status == 0) {
        *position = 1;  // closed: moved in
        return kOk;
    }
    if (status == 1) {
        *position = 2;  // open: moved out
        return kOk;
    }
    return kFailure;
}

// Both buffers are zeroed first, so a call that writes nothing leaves empty strings instead of
// stack contents. The array references fix the sizes at 9 and 33 bytes, and `rc` is only for
// callers that need the code itself.
bool serialAndModel(void* hid, char (&serial)[9], char (&model)[33], OxError* rc = nullptr) {
    std::memset(serial, 0, sizeof serial);
    std::memset(model, 0, sizeof model);
    const OxError r = sense<SerialModelFn>(sense_fn::GetSerialModel, hid, serial, model);
    // The library writes at most 8 and 32 characters; the last byte stays a terminator.
    serial[8] = '\0';
    model[32] = '\0';
    if (rc)
        *rc = r;
    return !negative(r);
}

// The reading is built in a copy, so the other fields of `c` survive and a refused chromaticity
// leaves `c` as it was. With `keepWarned`, a kMeasuredWithWarning reading is stored too, but the
// warning code is still returned.
OxError measureXYZInto(void* hid, colour* c, bool keepWarned) {
    double X = 0, Y = 0, Z = 0;
    const OxError rc = sense<MeasureFn>(sense_fn::MeasureXYZ, hid, &X, &Y, &Z);
    if (!negative(rc) || (keepWarned && rc == kMeasuredWithWarning)) {
        colour reading = *c;
        reading.X = X;
        reading.Y = Y;
        reading.Z = Z;
        if (!SetChromaticity(&reading))
            return kFailure;
        *c = reading;
    }
    return rc;
}

// Only mode 0 with observer 0 is accepted, so mode 0 with observer 1 gives kNotSupported. Nothing
// is sent to the sensor, and the callers drop the illumination key.
OxError modeFor(MDMeasurementMode mode, MDObserverKey observer) {
    return mode == 0 && observer == 0 ? kOk : kNotSupported;
}

}  // namespace

// ---- Built-in hover sensor ------------------------------------------------------------------

MDQORAColorSensor::MDQORAColorSensor(void* hidHandle)
    : MDQORAColorSensor(hidHandle, 301, "Built-In Hover Sensor") {}

MDQORAColorSensor::MDQORAColorSensor(void* hidHandle, MDDeviceID id, const char* name)
    : MDMeterbay(id, name), hid_(hidHandle) {}

// An exception leaving a destructor would end the program, so it is swallowed. Derived parts are
// already destroyed here, so virtual calls made by close() reach this class's versions at the
// lowest.
MDQORAColorSensor::~MDQORAColorSensor() {
    try {
        MDMeterbay::close();
    } catch (...) {
    }
}

// The lock lasts until the return, so this suits operations made of one sensor call. A sequence
// that must stay together needs its own lock around all its steps.
OxError MDQORAColorSensor::lockedCall(int index) const {
    DllLiboxcLocker lock(hid_);
    return sense<HandleFn>(index, hid_);
}

bool MDQORAColorSensor::isValidConnection() {
    char serial[9];
    char model[33];
    return serialAndModel(hid_, serial, model);
}

OxError MDQORAColorSensor::calibrate() { return lockedCall(sense_fn::DoColorSensorZeroCalib); }

OxError MDQORAColorSensor::takeOutArm() { return lockedCall(sense_fn::ColorSensorOpen); }

OxError MDQORAColorSensor::takeInArm() { return lockedCall(sense_fn::ColorSensorClose); }

OxError MDQORAColorSensor::getSensorPosition(MDSensorPosition* position) {
    if (!position)
        return kBadArgument;
    DllLiboxcLocker lock(hid_);
    return readPosition(hid_, position);
}

// Control is taken first, and a refusal returns before the identity is read. A failed identity
// read does not fail the open: the serial number and name are then whatever the zeroed buffers
// hold, usually empty.
OxError MDQORAColorSensor::doOpen() {
    DllLiboxcLocker lock(hid_);
    const OxError rc = sense<GetControlFn>(sense_fn::GetControl, hid_, nullptr);
    if (negative(rc))
        return rc;
    char serial[9];
    char model[33];
    serialAndModel(hid_, serial, model);
    serialNumber = serial;
    deviceName = model;
    return rc;
}

OxError MDQORAColorSensor::doClose() { return lockedCall(sense_fn::ReleaseControl); }

// Passing false means a reading with a warning is not stored: the caller gets the code and
// `result` keeps its old values.
OxError MDQORAColorSensor::doMeasureXYZ(colour* result) {
    if (!result)
        return kBadArgument;
    DllLiboxcLocker lock(hid_);
    return measureXYZInto(hid_, result, false);
}

OxError MDQORAColorSensor::doSetMode(MDMeasurementMode mode, MDIlluminationKey,
                                     MDObserverKey observer) {
    return modeFor(mode, observer);
}

// Static, so a derived class's LoadSDK hides this one and the class named in the call decides
// which libraries are requested. Inst() is called for its effect alone.
void MDQORAColorSensor::LoadSDK() {
    DllLibpanelsense::Inst();
    DllLibSNX2Helper::Inst();
}

// Zero and positive codes pass. The thrown value is a plain OxError, so callers must catch that
// type, not std::exception.
void MDQORAColorSensor::throwOxError(OxError rc) const {
    if (negative(rc))
        throw rc;
}

// Value-initialised first, so fields that are not set here start at zero; x and y are derived from
// the copied X, Y and Z.
colour MDQORAColorSensor::toColour(SENCAL_StdXYZ xyz) const {
    colour c{};
    c.X = xyz.X;
    c.Y = xyz.Y;
    c.Z = xyz.Z;
    Colour_XYZ2xy(&c, c);
    return c;
}

// ---- Integrated front sensor: fixed, one position -------------------------------------------

MDQORADeziRodizColorSensor::MDQORADeziRodizColorSensor(void* hidHandle)
    : MDQORAColorSensor(hidHandle, 302, "QORA Integrated Front Sensor") {}

// Position 0 stays distinct from the 1 (in) and 2 (out) that readPosition reports for sensors with
// an arm.
OxError MDQORADeziRodizColorSensor::getSensorPosition(MDSensorPosition* position) {
    if (!position)
        return kBadArgument;
    *position = 0;
    return kOk;
}

void MDQORADeziRodizColorSensor::LoadSDK() { DllLibpanelsense::Inst(); }

// ---- Simplified front sensor: an arm again, PQR counts --------------------------------------

MDQORADeziRodizColorSensorSimplified::MDQORADeziRodizColorSensorSimplified(void* hidHandle)
    : MDQORADeziRodizColorSensor(hidHandle) {
    // The base constructor has already set 302, so the ID is replaced in the body; the name stays
    // that of the integrated front sensor.
    setID(303);
}

// The direct parent answers kNotSupported or a fixed position, so these three name
// MDQORAColorSensor explicitly to reach the real arm calls.
OxError MDQORADeziRodizColorSensorSimplified::takeOutArm() { return MDQORAColorSensor::takeOutArm(); }
OxError MDQORADeziRodizColorSensorSimplified::takeInArm() { return MDQORAColorSensor::takeInArm(); }
OxError MDQORADeziRodizColorSensorSimplified::getSensorPosition(MDSensorPosition* position) {
    return MDQORAColorSensor::getSensorPosition(position);
}

// Stores counts in the XYZ fields: P 1200, Q 900, R 300 become X 1200, Y 900, Z 300, with x and y
// set to 0 because no chromaticity is calculated. The temperature step runs before the measurement
// under the same lock; its result is not checked, and the measurement's code alone decides.
OxError MDQORADeziRodizColorSensorSimplified::doMeasureXYZ(colour* result) {
    if (!result)
        return kBadArgument;
    DllLiboxcLocker lock(getHandle());
    sense<HandleFn>(sense_fn::CalculateTempCorrectionCofficient, getHandle());
    double P = 0, Q = 0, R = 0;
    const OxError rc = sense<MeasureFn>(sense_fn::MeasurePQRCount, getHandle(), &P, &Q, &R);
    if (!negative(rc)) {
        result->X = P;
        result->Y = Q;
        result->Z = R;
        result->x = 0;
        result->y = 0;
    }
    return rc;
}

// ---- Arm and monochrome front sensors -------------------------------------------------------

MDQORADeziRodizColorSensorBioMetalArm::MDQORADeziRodizColorSensorBioMetalArm(void* hidHandle)
    : MDQORADeziRodizColorSensorSimplified(hidHandle) {
    // The ID passes through 302, then 303 in the simplified constructor, and ends at 302 again, so
    // it does not tell this class from the integrated front sensor.
    setID(302);
}

namespace {
// The timed arm call when the loaded library offers it, else the plain one.
OxError moveArm(void* hid, int timed, int plain) {
    // Held until the arm call returns, so anything else waiting for this lock waits out the
    // movement.
    DllLiboxcLocker lock(hid);
    if (auto f = senseFn<TimedFn>(timed))
        return f(hid, kArmLimitMs);
    return sense<HandleFn>(plain, hid);
}
}  // namespace

OxError MDQORADeziRodizColorSensorBioMetalArm::takeOutArm() {
    return moveArm(getHandle(), sense_fn::ColorSensorOpenWithSpecifiedTimeout,
                   sense_fn::ColorSensorOpen);
}

OxError MDQORADeziRodizColorSensorBioMetalArm::takeInArm() {
    return moveArm(getHandle(), sense_fn::ColorSensorCloseWithSpecifiedTimeout,
                   sense_fn::ColorSensorClose);
}

// Goes past the simplified parent's PQR counts to the XYZ measurement with chromaticity; the
// monochrome arm kind inherits this.
OxError MDQORADeziRodizColorSensorBioMetalArm::doMeasureXYZ(colour* result) {
    return MDQORAColorSensor::doMeasureXYZ(result);
}

MDQORADeziRodizMonochroSensor::MDQORADeziRodizMonochroSensor(void* hidHandle)
    : MDQORADeziRodizColorSensor(hidHandle) {
    setID(302);
}

MDQORADeziRodizMonochroSensorBioMetalArm::MDQORADeziRodizMonochroSensorBioMetalArm(void* hidHandle)
    : MDQORADeziRodizColorSensorBioMetalArm(hidHandle) {
    setID(302);
}

// ---- Integrated front sensor V3 and the version-2 hover sensor ------------------------------

MDQORAIFSv3::MDQORAIFSv3(void* hidHandle) : MDQORADeziRodizColorSensor(hidHandle) {
    setID(304);
    setName("Integrated Front Sensor V3");
}

// Closing here, while the object is still a V3 sensor, lets virtual calls reach the V3 versions.
// The MDQORAColorSensor destructor then calls close() again, so close() must accept a second call.
MDQORAIFSv3::~MDQORAIFSv3() {
    try {
        MDMeterbay::close();
    } catch (...) {
    }
}

// The inherited check takes no lock of its own, so this one covers the serial and model query.
bool MDQORAIFSv3::isValidConnection() {
    DllLiboxcLocker lock(getHandle());
    return MDQORAColorSensor::isValidConnection();
}

OxError MDQORAIFSv3::calibrate() { return MDQORAColorSensor::calibrate(); }

OxError MDQORAIFSv3::updateBlackCancelParam() {
    return lockedCall(sense_fn::R2XCUpdateBlackCancelParam);
}

// As in the simplified sensor, the qualified calls bypass the parent's kNotSupported and fixed
// position 0.
OxError MDQORAIFSv3::takeOutArm() { return MDQORAColorSensor::takeOutArm(); }
OxError MDQORAIFSv3::takeInArm() { return MDQORAColorSensor::takeInArm(); }
OxError MDQORAIFSv3::getSensorPosition(MDSensorPosition* position) {
    return MDQORAColorSensor::getSensorPosition(position);
}
OxError MDQORAIFSv3::doOpen() { return MDQORAColorSensor::doOpen(); }
OxError MDQORAIFSv3::doClose() { return MDQORAColorSensor::doClose(); }

OxError MDQORAIFSv3::doMeasureXYZ(colour* result) {
    if (!result)
        return kBadArgument;
    DllLiboxcLocker lock(getHandle());
    // This sensor's reading with a warning is kept: the framework corrects and hands it on.
    return measureXYZInto(getHandle(), result, true);
}

// The patch crosses the library boundary by value, so the layout of `colour` is part of that
// call's interface. The version-2 hover sensor overrides this with kNotSupported.
OxError MDQORAIFSv3::setRGBPatchToBeMeasrued(colour patch) {
    using PatchFn = OxError (*)(void*, colour);
    return sense<PatchFn>(sense_fn::R2XCSetMeasurementPatchParam, getHandle(), patch);
}

OxError MDQORAIFSv3::doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) {
    return modeFor(mode, observer);
}

MDQORAHoverSensorV2::MDQORAHoverSensorV2(void* hidHandle) : MDQORAIFSv3(hidHandle) {
    // Runs after the V3 constructor, so the ID goes from 302 to 304 to 305, and the V3 name is
    // replaced likewise.
    setID(305);
    setName("Hover Sensor Version 2");
}

MDQORAHoverSensorV2::~MDQORAHoverSensorV2() = default;

void MDQORAHoverSensorV2::LoadSDK() { DllLibpanelsense::Inst(); }
