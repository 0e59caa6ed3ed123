// Scripted stand-in of the X-Rite i1Display Pro SDK: the SDK's names with a small instrument
// behind them. A test scripts the number of instruments, the failing calls, what the
// instrument reports back, its calibration list (16-bit keys) and its readings (Y, x, y), and
// reads the calls made, in order, and the support folder it was given.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "standin.h"

namespace {

// The SDK's calibration entry: the key lies at byte offset 752.
struct Entry {
    // 752 is even and the fields before the key are bytes, so no padding shifts it; the entry is
    // 752 + 2 + 6 = 760 bytes long.
    unsigned char head[752];
    uint16_t key;
    unsigned char tail[6];
};

// What the test scripts and what the SDK's calls change. A reset assigns a fresh State, so the
// initial values written here are also the values after a reset.
struct State {
    std::string folder;
    StandinCalls<int> log;
    unsigned devices = 0;
    int openFailures = 0;      // how many device opens fail before one succeeds
    int reportedMode = -1;     // -1: what was set
    double reportedTime = -1;  // below 0: what was set
    int mode = 0;
    double lcdTime = 0;
    std::vector<Entry> entries;
    // Points into entries, and its data is the array that i1d3GetCalibrationList hands out;
    // whoever resizes entries must rebuild it.
    std::vector<Entry*> entryPointers;
    // Not owned: an entry of the list, the loose one of standin_i1d3_set_current_key, or whatever
    // pointer i1d3SetCalibration was given.
    const Entry* current = nullptr;
    double result[3] = {0, 0, 0};
    std::string serial = "I1D3-000777";
    bool initialized = false;
    bool open = false;
} state;

int handleTag;  // the address the stand-in hands out as the device handle

int called(const char* name) {
    return state.log.called(name);
}

}  // namespace

STANDIN_EXPORT const char* standin_i1d3_folder() {
    return state.folder.c_str();
}
STANDIN_EXPORT const char* standin_i1d3_calls() {
    return state.log.names.c_str();
}
STANDIN_EXPORT void standin_i1d3_reset(unsigned devices) {
    // The support folder is carried over the reset; everything else, scripted failures and serial
    // included, returns to its default, so script after the reset.
    const std::string folder = state.folder;
    state = State();
    state.folder = folder;
    state.devices = devices;
}
STANDIN_EXPORT void standin_i1d3_fail(const char* name, int status) {
    state.log.failing[name] = status;
}
STANDIN_EXPORT void standin_i1d3_open_failures(int count) {
    // Used up only by opens that pass the scripted status and the handle check: with 2, two such
    // opens answer -2 and the third succeeds.
    state.openFailures = count;
}
STANDIN_EXPORT void standin_i1d3_report(int mode, double lcdTime) {
    // The two overrides are independent, and a negative value switches one off: with 3 and -1 the
    // mode reads back as 3 and the time as it was set.
    state.reportedMode = mode;
    state.reportedTime = lcdTime;
}
STANDIN_EXPORT void standin_i1d3_calibrations(const uint16_t* keys, int count) {
    // The entries get their full number before an address is taken, since growing the vector later
    // would move them. Pointers from an earlier list are invalid from here on, hence the current
    // one is cleared below.
    state.entries.assign(static_cast<size_t>(count), Entry{});
    state.entryPointers.clear();
    for (int i = 0; i < count; ++i) {
        state.entries[static_cast<size_t>(i)].key = keys[i];
        state.entryPointers.push_back(&state.entries[static_cast<size_t>(i)]);
    }
    state.current = nullptr;
}
// The key of the current calibration, or -1.
STANDIN_EXPORT int standin_i1d3_current_key() {
    return state.current ? state.current->key : -1;
}
STANDIN_EXPORT void standin_i1d3_set_current_key(uint16_t key) {
    // Static, because state.current keeps its address after the return. This makes a key current
    // without an entry for it in the calibration list.
    static Entry loose;
    loose.key = key;
    state.current = &loose;
}
STANDIN_EXPORT void standin_i1d3_result(double Y, double x, double y) {
    state.result[0] = Y;
    state.result[1] = x;
    state.result[2] = y;
}
STANDIN_EXPORT int standin_i1d3_is_open() {
    return state.open ? 1 : 0;
}
STANDIN_EXPORT int standin_i1d3_is_initialized() {
    return state.initialized ? 1 : 0;
}

STANDIN_EXPORT int i1d3Initialize() {
    const int rc = called("Initialize");
    if (rc == 0)
        state.initialized = true;
    return rc;
}
STANDIN_EXPORT int i1d3Destroy() {
    // The answer is dropped, so a failure scripted for this call shows nowhere; the same holds for
    // DeviceClose.
    called("Destroy");
    state.initialized = false;
    return 0;
}
STANDIN_EXPORT unsigned i1d3GetNumberOfDevices() {
    called("GetNumberOfDevices");
    // The result is a count and has no room for a status. It is 0 until i1d3Initialize succeeds
    // and again after i1d3Destroy.
    return state.initialized ? state.devices : 0;
}
STANDIN_EXPORT int i1d3GetDeviceHandle(unsigned index, void** handle) {
    const int rc = called("GetDeviceHandle");
    if (rc != 0 || index >= state.devices || !handle)
        return rc ? rc : -1;
    *handle = &handleTag;
    return 0;
}
STANDIN_EXPORT int i1d3DeviceOpen(void* handle) {
    const int rc = called("DeviceOpen");
    if (rc != 0 || handle != &handleTag)
        return rc ? rc : -1;
    if (state.openFailures > 0) {
        --state.openFailures;
        return -2;
    }
    state.open = true;
    return 0;
}
STANDIN_EXPORT int i1d3DeviceClose(void*) {
    called("DeviceClose");
    state.open = false;
    return 0;
}
STANDIN_EXPORT int i1d3GetSerialNumber(void* handle, char* buffer) {
    // Needs a device that is open, not just a handle. The default serial of 11 characters writes
    // 12 bytes and leaves the rest of the buffer as it was.
    const int rc = called("GetSerialNumber");
    if (rc != 0 || !state.open || handle != &handleTag)
        return rc ? rc : -1;
    // The SDK fills the 32-byte buffer; a serial of 32 characters leaves no terminator.
    memcpy(buffer, state.serial.c_str(), state.serial.size() < 32 ? state.serial.size() + 1 : 32);
    return 0;
}
STANDIN_EXPORT void standin_i1d3_serial(const char* serial) {
    state.serial = serial;
}
STANDIN_EXPORT int i1d3SetMeasurementMode(void*, int mode) {
    const int rc = called("SetMeasurementMode");
    if (rc == 0)
        state.mode = mode;
    return rc;
}
STANDIN_EXPORT int i1d3GetMeasurementMode(void*, int* mode) {
    // *mode is filled even when a failure is returned, as is *time in i1d3GetTargetLCDTime.
    const int rc = called("GetMeasurementMode");
    *mode = state.reportedMode >= 0 ? state.reportedMode : state.mode;
    return rc;
}
STANDIN_EXPORT int i1d3SetTargetLCDTime(void*, double time) {
    const int rc = called("SetTargetLCDTime");
    if (rc == 0)
        state.lcdTime = time;
    return rc;
}
STANDIN_EXPORT int i1d3GetTargetLCDTime(void*, double* time) {
    const int rc = called("GetTargetLCDTime");
    *time = state.reportedTime >= 0 ? state.reportedTime : state.lcdTime;
    return rc;
}
STANDIN_EXPORT int i1d3Measure(void*, int, int, double* result) {
    // On failure the caller's three numbers stay untouched. i1d3MeasureAmbient delivers the same
    // scripted triple.
    const int rc = called("Measure");
    if (rc == 0)
        memcpy(result, state.result, sizeof state.result);
    return rc;
}
STANDIN_EXPORT int i1d3MeasureAmbient(void*, double* result) {
    const int rc = called("MeasureAmbient");
    if (rc == 0)
        memcpy(result, state.result, sizeof state.result);
    return rc;
}
STANDIN_EXPORT int i1d3GetCalibrationList(void*, int* count, Entry*** entries) {
    const int rc = called("GetCalibrationList");
    if (rc != 0)
        return rc;
    *count = static_cast<int>(state.entryPointers.size());
    *entries = state.entryPointers.data();
    return 0;
}
STANDIN_EXPORT int i1d3SetCalibration(void*, Entry* entry) {
    const int rc = called("SetCalibration");
    // The pointer itself is kept and is not looked up in the list, so the entry must outlive its
    // time as the current one. A null entry leaves no current calibration.
    if (rc == 0)
        state.current = entry;
    return rc;
}
STANDIN_EXPORT int i1d3GetCalibration(void*, const Entry** entry) {
    const int rc = called("GetCalibration");
    if (rc != 0 || !state.current)
        return rc ? rc : -1;
    *entry = state.current;
    return 0;
}
#ifndef I1D3_LACKING
STANDIN_EXPORT int i1d3SetSupportFilePath(void*, const char* path) {
    const int rc = called("SetSupportFilePath");
    // Recorded even when the call is scripted to fail, so a test can still see which folder was
    // asked for.
    state.folder = path ? path : "";
    return rc;
}
#endif
STANDIN_NAME_ONLY(i1d3OverrideDeviceDefaults)
STANDIN_NAME_ONLY(i1d3GetDeviceInfo)
STANDIN_NAME_ONLY(i1d3SetCalibrationFromFile)
