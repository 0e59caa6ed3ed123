// Scripted stand-in of the USB sensor library: sensor objects made from a HID handle, with a
// scripted model id, counted while alive. Behind every sensor one scripted device: model name,
// serial, LED setting, readings, correction setting and parameter entries by page and index.
// Every call is logged; any call can be made to fail a number of times.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "standin.h"

namespace {
// Plays one sensor device out of globals that all sensor objects share, so two live sensors give
// the same answers. The standin_lumscout_ functions set and read these globals. The LUMSCOUT calls
// that use STANDIN_ENTER pass through enter(), which logs them and looks for a scripted failure,
// then refuse a null sensor, and only then copy data and return the scripted success value. Reset
// before scripting, because the reset drops failures, readings and parameters.
struct LED {
    uint32_t state, value, enabled;
};
// The gap puts the identifier at offset 8 and the name at 12; 12 + 33 = 45 bytes are padded to 48
// for the four-byte alignment. Tests pass entries as raw bytes, so the layout must not change.
struct ParamDesc {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint8_t gap[2];
    uint32_t identifier;
    char name[33];
};
struct Colour144 {
    double v[18];
};
struct Sensor {
    void* hid;
};
// times counts the calls still to fail; 0 means none, below 0 means no end.
struct Failure {
    int code;
    int times;
};

int model = 1;
int alive = 0;
std::vector<std::string> calls;
std::map<std::string, Failure> failures;
char modelName[33] = "TZ2";
char serial[9] = "TZ200001";
LED led{0, 3, 1};
double xyz[3] = {0, 0, 0};
double raw[3] = {0, 0, 0};
unsigned first = 0, second = 0;
std::pair<int, unsigned> selectedParam{0, 0};
std::map<std::pair<int, unsigned>, ParamDesc> params;
int success = 0;  // the non-negative result of a successful call

int enter(const std::string& name) {
    calls.push_back(name);
    // An entry may carry arguments after a blank. The log keeps all of it, but the failure is
    // looked up by the first word, so it strikes whatever the arguments are.
    auto f = failures.find(name.substr(0, name.find(' ')));
    if (f == failures.end() || f->second.times == 0)
        return 0;
    // With times 2 the next two calls fail and the third goes through; a negative number is never
    // counted down.
    if (f->second.times > 0)
        --f->second.times;
    return f->second.code;
}
}  // namespace

STANDIN_EXPORT void standin_lumscout_model(int id) { model = id; }
STANDIN_EXPORT int standin_lumscout_alive() { return alive; }
STANDIN_EXPORT void standin_lumscout_reset() {
    // The model id and the count of live sensors are left alone: the count belongs to objects that
    // still exist.
    calls.clear();
    failures.clear();
    std::strcpy(modelName, "TZ2");
    std::strcpy(serial, "TZ200001");
    led = LED{0, 3, 1};
    xyz[0] = xyz[1] = xyz[2] = raw[0] = raw[1] = raw[2] = 0;
    first = second = 0;
    selectedParam = {0, 0};
    params.clear();
    success = 0;
}
STANDIN_EXPORT void standin_lumscout_fail(const char* function, int code, int times) {
    failures[function] = Failure{code, times};
}
STANDIN_EXPORT void standin_lumscout_success(int code) { success = code; }
STANDIN_EXPORT const char* standin_lumscout_calls() {
    // Static, so that the returned pointer outlives the call; the next call rebuilds the text, so
    // copy it to compare two logs.
    static std::string text;
    text.clear();
    for (const auto& c : calls)
        text += c + "\n";
    return text.c_str();
}
// Texts of exactly the buffer sizes are allowed: the driver must not trust a terminator.
STANDIN_EXPORT void standin_lumscout_identity(const char* name, const char* number) {
    // Cleared first, so that a shorter text is followed by zeros. A name of 33 or a serial of 9
    // characters fills its buffer to the last byte.
    std::memset(modelName, 0, sizeof modelName);
    std::memset(serial, 0, sizeof serial);
    std::memcpy(modelName, name, std::min<size_t>(strlen(name), sizeof modelName));
    std::memcpy(serial, number, std::min<size_t>(strlen(number), sizeof serial));
}
STANDIN_EXPORT void standin_lumscout_led(uint32_t* state, uint32_t* value, uint32_t* enabled) {
    *state = led.state;
    *value = led.value;
    *enabled = led.enabled;
}
STANDIN_EXPORT void standin_lumscout_set_led(uint32_t state, uint32_t value, uint32_t enabled) {
    led = LED{state, value, enabled};
}
STANDIN_EXPORT void standin_lumscout_reading(double x, double y, double z) {
    xyz[0] = x;
    xyz[1] = y;
    xyz[2] = z;
    // Raw values are ten times the XYZ ones, so a non-zero reading shows which call it came from:
    // 2.5 reads as 25 in raw.
    raw[0] = x * 10;
    raw[1] = y * 10;
    raw[2] = z * 10;
}
STANDIN_EXPORT void standin_lumscout_correction(unsigned* a, unsigned* b) {
    *a = first;
    *b = second;
}
// The raw 48 bytes of the parameter entry at (page, index); fills `out`, false when none.
STANDIN_EXPORT int standin_lumscout_param(int page, unsigned index, void* out) {
    auto p = params.find({page, index});
    if (p == params.end())
        return 0;
    std::memcpy(out, &p->second, sizeof p->second);
    return 1;
}
// `in` must hold 48 bytes. An entry already at this place is replaced.
STANDIN_EXPORT void standin_lumscout_put_param(int page, unsigned index, const void* in) {
    ParamDesc d;
    std::memcpy(&d, in, sizeof d);
    params[{page, index}] = d;
}

STANDIN_EXPORT void* LUMSCOUTCreateSensorWithHIDHandle(void* hid) {
    // Creation does not pass through enter(): it is not logged and cannot be scripted to fail.
    if (!hid)
        return nullptr;
    ++alive;
    return new Sensor{hid};
}
STANDIN_EXPORT int LUMSCOUTReleaseSensor(void* sensor) {
    // Logged by hand, without a look at the failures, so a release cannot be scripted to fail. A
    // null sensor is logged too, but does not lower the count.
    calls.push_back("LUMSCOUTReleaseSensor");
    if (!sensor)
        return -1;
    --alive;
    delete static_cast<Sensor*>(sensor);
    return 0;
}
STANDIN_EXPORT int LUMSCOUTGetModelID(void* sensor) { return sensor ? model : -1; }

// Expects a parameter called sensor where it is used. A scripted failure goes before the null
// check, and both return before the function touches its output or the device.
#define STANDIN_ENTER(name)             \
    if (int rc = enter(name))           \
        return rc;                      \
    if (!sensor)                        \
        return -1;

STANDIN_EXPORT int LUMSCOUTGetModelName(void* sensor, char* out) {
    // The whole array is copied, so `out` must have room for 33 bytes, and 9 in the serial's case,
    // however short the text.
    STANDIN_ENTER("LUMSCOUTGetModelName")
    std::memcpy(out, modelName, sizeof modelName);
    return success;
}
STANDIN_EXPORT int LUMSCOUTGetSerialNumber(void* sensor, char* out) {
    STANDIN_ENTER("LUMSCOUTGetSerialNumber")
    std::memcpy(out, serial, sizeof serial);
    return success;
}
STANDIN_EXPORT int LUMSCOUTGetLEDSetting(void* sensor, LED* out) {
    STANDIN_ENTER("LUMSCOUTGetLEDSetting")
    *out = led;
    return success;
}
STANDIN_EXPORT int LUMSCOUTSetLEDSetting(void* sensor, LED in) {
    STANDIN_ENTER("LUMSCOUTSetLEDSetting")
    led = in;
    return success;
}
// Writes v[7] to v[9] only; the other 15 values stay as the caller left them.
STANDIN_EXPORT int LUMSCOUTMeasureXYZ(void* sensor, Colour144* c) {
    STANDIN_ENTER("LUMSCOUTMeasureXYZ")
    c->v[7] = xyz[0];
    c->v[8] = xyz[1];
    c->v[9] = xyz[2];
    return success;
}
STANDIN_EXPORT int LUMSCOUTMeasureRaw(void* sensor, double* out) {
    STANDIN_ENTER("LUMSCOUTMeasureRaw")
    std::memcpy(out, raw, sizeof raw);
    return success;
}
STANDIN_EXPORT int LUMSCOUTGetCorrectionSetting(void* sensor, unsigned* a, unsigned* b) {
    STANDIN_ENTER("LUMSCOUTGetCorrectionSetting")
    *a = first;
    *b = second;
    return success;
}
STANDIN_EXPORT int LUMSCOUTSetCorrectionSetting(void* sensor, unsigned a, unsigned b) {
    STANDIN_ENTER("LUMSCOUTSetCorrectionSetting")
    first = a;
    second = b;
    return success;
}
STANDIN_EXPORT int LUMSCOUTSetParamPageAndIndex(void* sensor, int page, unsigned index) {
    // The arguments go into the log, as in "LUMSCOUTSetParamPageAndIndex 1 4". Whether an entry
    // exists there is not checked until LUMSCOUTGetParamDesc answers -2 for a missing one.
    STANDIN_ENTER("LUMSCOUTSetParamPageAndIndex " + std::to_string(page) + " " + std::to_string(index))
    selectedParam = {page, index};
    return success;
}
STANDIN_EXPORT int LUMSCOUTGetParamDesc(void* sensor, ParamDesc* out) {
    STANDIN_ENTER("LUMSCOUTGetParamDesc")
    auto p = params.find(selectedParam);
    if (p == params.end())
        return -2;
    *out = p->second;
    return success;
}
STANDIN_EXPORT int LUMSCOUTSetParamDesc(void* sensor, ParamDesc in) {
    // Writes to the place selected last and creates the entry if there is none.
    STANDIN_ENTER("LUMSCOUTSetParamDesc")
    params[selectedParam] = in;
    return success;
}
#undef STANDIN_ENTER

STANDIN_NAME_ONLY(LUMSCOUTFind)
STANDIN_NAME_ONLY(LUMSCOUTRelease)
STANDIN_NAME_ONLY(LUMSCOUTGetSensor)
STANDIN_NAME_ONLY(LUMSCOUTGetFirmwareVersion)
STANDIN_NAME_ONLY(LUMSCOUTReset)
STANDIN_NAME_ONLY(LUMSCOUTSupportsLEDSetting)
STANDIN_NAME_ONLY(LUMSCOUTGetParamPageAndIndex)
