/*
 * Opens the shared libraries the drivers need and binds their C functions by name, one static
 * loader object per library, built on the first Inst() call. Each loader passes its file name and
 * name table to the DllTable constructor, which calls initModule and then fills the pointer table.
 * The library directory therefore has to be set before the first use of a library, because a
 * loader never opens its file a second time. DllLiboxcLocker builds on this: it asks DllLiboxc for
 * a monitor's serial and product, which may in turn read them through DllLibpanelio, and holds the
 * lock until its destructor.
 */
#include "DllModule.h"

#include <cstring>
#include <vector>

#include "Logger.h"
#include "Paths.h"

namespace {
std::string& libsDirPath() {
    static std::string path;
    return path;
}
}  // namespace

// Affects only loaders built afterwards; a library that is already bound, or has already failed to
// load, keeps its state. An empty string brings back the plain search path.
bool DllModule::SetDeviceLibrariesDirectoryPath(const std::string& directory) {
    libsDirPath() = directory;
    return true;
}

std::string DllModule::DeviceLibrariesDirectoryPath() { return libsDirPath(); }

// A directory that is set is the only place tried: with "/opt/libs", "libftd2xx.so" becomes
// "/opt/libs/libftd2xx.so", and a miss there does not go on to the fallback or the search path.
// Failure is only logged here; callers learn of it from isLoaded(), and Inst() turns it into
// load_dll_exception.
void DllModule::initModule(const std::string& fileName, const std::string& fallbackDir, int) {
    std::string path = fileName;
    if (!libsDirPath().empty())
        path = libsDirPath() + "/" + fileName;
    else if (!fallbackDir.empty())
        path = fallbackDir + "/" + fileName;
    if (!load(path))
        md::Logger::get().logDlerror(path, "void DllModule::initModule(std::string, std::string, int)");
}

namespace {
// The position of a name is its index in the matching enum of the header, here panelio_fn. The
// DllTable constructor takes an array of exactly N names, so a wrong count does not compile, but
// two swapped names do, and calls would then go through the wrong signature.
const char* const kPanelio[] = {"OxFindEx", "OxReleaseEx", "OxRetrieveEx", "OxGetFixedData",
                                "OxGetFeatureArray", "OxSetFeatureArray", "OxGetFeatureValue",
                                "OxGetProductID"};
const char* const kOxc[] = {"OxCtrlGetSerialProduct", "OxCtrlGetHIDHandle", "OxCtrlLock",
                            "OxCtrlUnlock", "OxCtrlLockMonitor", "OxCtrlUnlockMonitor"};
// Names must match the library's exports letter for letter, including the spelling "Cofficient".
// The first five are the PANELSENSE_ entries, so FirstSNX2H is 5 and
// CalculateTempCorrectionCofficient is 5 + 8 = 13.
const char* const kPanelsense[] = {
    "PANELSENSE_ValidHandle", "PANELSENSE_GetControl", "PANELSENSE_ReleaseControl",
    "PANELSENSE_ForceRelease", "PANELSENSE_GetSerialModel",
    "SNX2H_DoColorSensorZeroCalib", "SNX2H_ColorSensorOpen",
    "SNX2H_ColorSensorOpenWithSpecifiedTimeout", "SNX2H_ColorSensorClose",
    "SNX2H_ColorSensorCloseWithSpecifiedTimeout", "SNX2H_MeasureXYZ", "SNX2H_MeasurePQRCount",
    "SNX2H_ColorSensorStatus", "SNX2H_CalculateTempCorrectionCofficient",
    "SNX2H_SupportedXYZCorrectionMatrix", "SNX2H_SetXYZCorrectionMatrix",
    "SNX2H_GetXYZCorrectionMatrix", "SNX2H_SupportedXYZCorrectionMatrix8DXT",
    "SNX2H_SetXYZCorrectionMatrix8DXT", "SNX2H_GetXYZCorrectionMatrix8DXT",
    "SNX2H_SetColorSensorDataIndex", "SNX2H_SetColorSensorDataIndex2",
    "SNX2H_SetColorSensorCalibData", "SNX2H_GetColorSensorCalibData",
    "SNX2H_SendColorSensorCalibData", "SNX2H_SetColorSensorCorrectionData",
    "SNX2H_GetColorSensorCorrectionData", "SNX2H_SendColorSensorCorrectionData",
    "SNX2H_SetCriterionSensorDescription", "SNX2H_GetCriterionSensorDescription",
    "SNX2H_SetLuminanceLevelCorrectionParams", "SNX2H_GetLuminanceLevelCorrectionParams",
    "SNX2H_R2XCSetAmbientTempParam", "SNX2H_R2XCGetAmbientTempParam",
    "SNX2H_R2XCSetSetTempParam", "SNX2H_R2XCGetSetTempParam", "SNX2H_R2XCSetDimmerOutParam",
    "SNX2H_R2XCGetDimmerOutParam", "SNX2H_R2XCSetToneCorrectionParam",
    "SNX2H_R2XCGetToneCorrectionParam", "SNX2H_R2XCSetNormalizedMeasurementValue",
    "SNX2H_R2XCGetNormalizedMeasurementValue", "SNX2H_R2XCSetRefParam", "SNX2H_R2XCGetRefParam",
    "SNX2H_R2XCSetRefToneParam", "SNX2H_R2XCGetRefToneParam",
    "SNX2H_R2XCSetMeasurementPatchParam", "SNX2H_R2XCSetBlackCancelParam",
    "SNX2H_R2XCUpdateBlackCancelParam", "SNX2H_R2XCCalcNormalizedMeasurementValue",
    "SNX2H_R2XCCalcToneCorrectionParam", "SNX2H_R2XCGetTempsAndDimmerOutSensorValue",
    "SNX2H_SetEveryUpdateBrightCorrectParam", "SNX2H_GetEveryUpdateBrightCorrectParam"};
// Checks the number of names, 5 + 49, but not their order.
static_assert(sizeof kPanelsense / sizeof *kPanelsense == panelsense_fn::Count, "54 names");
const char* const kLumscout[] = {
    "LUMSCOUTFind", "LUMSCOUTRelease", "LUMSCOUTGetSensor", "LUMSCOUTCreateSensorWithHIDHandle",
    "LUMSCOUTReleaseSensor", "LUMSCOUTGetModelID", "LUMSCOUTGetModelName",
    "LUMSCOUTGetSerialNumber", "LUMSCOUTGetFirmwareVersion", "LUMSCOUTReset",
    "LUMSCOUTSupportsLEDSetting", "LUMSCOUTGetLEDSetting", "LUMSCOUTSetLEDSetting",
    "LUMSCOUTMeasureRaw", "LUMSCOUTMeasureXYZ", "LUMSCOUTGetCorrectionSetting",
    "LUMSCOUTSetCorrectionSetting", "LUMSCOUTGetParamPageAndIndex",
    "LUMSCOUTSetParamPageAndIndex", "LUMSCOUTGetParamDesc", "LUMSCOUTSetParamDesc"};
const char* const kSNX2Helper[] = {"SNX2HELPER_RecalcCalibData"};
const char* const kPipewell[] = {
    "IPC_LocalServerCreateWithName", "IPC_LocalServerWaitForNewConnection",
    "IPC_LocalServerAccept", "IPC_LocalServerRelease", "IPC_LocalSocketCreateWithName",
    "IPC_LocalSocketConnectToServer", "IPC_LocalSocketIsConnected", "IPC_LocalSocketRead",
    "IPC_LocalSocketWrite", "IPC_LocalSocketWaitForReadableState",
    "IPC_LocalSocketBytesAvailable", "IPC_LocalSocketRelease", "IPC_SubprocessCreate",
    "IPC_SubprocessKill", "IPC_SubprocessRelease"};
const char* const kI1d3[] = {
    "i1d3Initialize", "i1d3Destroy", "i1d3GetNumberOfDevices", "i1d3GetDeviceHandle",
    "i1d3OverrideDeviceDefaults", "i1d3DeviceOpen", "i1d3DeviceClose", "i1d3GetDeviceInfo",
    "i1d3GetSerialNumber", "i1d3SetMeasurementMode", "i1d3GetMeasurementMode",
    "i1d3SetTargetLCDTime", "i1d3GetTargetLCDTime", "i1d3Measure", "i1d3MeasureAmbient",
    "i1d3GetCalibrationList", "i1d3SetCalibrationFromFile", "i1d3SetCalibration",
    "i1d3GetCalibration", "i1d3SetSupportFilePath"};
const char* const kFtd2xx[] = {"FT_Open", "FT_Close", "FT_Read", "FT_Write", "FT_SetBaudRate",
                               "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetTimeouts",
                               "FT_ListDevices", "FT_OpenEx", "FT_Purge"};
}  // namespace

DllLibpanelio::DllLibpanelio() : DllTable("libpanelio_x64.so", kPanelio) {}
DllLiboxc::DllLiboxc() : DllTable("liboxc_x64.so", kOxc) {}
DllLibpanelsense::DllLibpanelsense() : DllTable("libpanelsense_x64.so", kPanelsense) {}
DllLiblumscout::DllLiblumscout() : DllTable("liblumscout_x64.so", kLumscout) {}
DllLibSNX2Helper::DllLibSNX2Helper() : DllTable("libSNX2Helper_x64.so", kSNX2Helper) {}
DllLibpipewell::DllLibpipewell() : DllTable("libpipewell_x64.so", kPipewell) {}
DllEyeOneDisplayPro::DllEyeOneDisplayPro() : DllTable("libi1d3_x64.so", kI1d3) {}
DllFtd2xx::DllFtd2xx() : DllTable("libftd2xx.so", kFtd2xx) {}

int DllEyeOneDisplayPro::SetSupportFilePath(void* deviceHandle) const {
    // Works on a copy, so the default folder is never stored in edrFolder and is worked out again
    // at each call while that is empty.
    std::string folder = edrFolder;
    if (folder.empty())
        folder = qora_md::GetCommonApplicationDataDirectory() + "/QORA/Sensor/i1DisplayProEDR/";
    auto set = fn<i1d3_fn::SetSupportFilePathFn>(i1d3_fn::SetSupportFilePath);
    if (!set)
        return static_cast<int>(0x80000007u);
    return set(deviceHandle, folder.c_str());
}

// Walks the monitor registry until an entry has the same HID handle, then falls back on the
// identity report. The output buffers are written only on success.
OxError DllLiboxc::GetSerialProduct(void* hid, char* serialOut, char* productOut) const {
    if (!hid)
        return 0x80000001u;
    auto getSerialProduct = fn<oxc_fn::GetSerialProductFn>(oxc_fn::GetSerialProduct);
    auto getHIDHandle = fn<oxc_fn::GetHIDHandleFn>(oxc_fn::GetHIDHandle);
    // There is no count to ask for: the walk ends when either call reports an error for an index.
    // If one of the two functions is missing, the loop is skipped and the report is used.
    for (int i = 0; getSerialProduct && getHIDHandle; ++i) {
        char serial[9] = {};
        char product[17] = {};
        if (OxErrorIsNegative(getSerialProduct(i, serial, product)))
            break;
        // A text that fills all 8 or 16 characters would otherwise depend on the library to end
        // it.
        serial[8] = '\0';
        product[16] = '\0';
        void* handle = nullptr;
        if (OxErrorIsNegative(getHIDHandle(serial, product, &handle)))
            break;
        if (handle == hid) {
            std::memcpy(serialOut, serial, sizeof serial);
            std::memcpy(productOut, product, sizeof product);
            return 0;
        }
    }
    // Not registered: read the monitor's identity report (8 bytes of serial, then the name).
    auto& panelio = DllLibpanelio::Inst();
    auto getFixedData = panelio.fn<panelio_fn::GetFixedDataFn>(panelio_fn::GetFixedData);
    auto getFeatureArray = panelio.fn<panelio_fn::GetFeatureArrayFn>(panelio_fn::GetFeatureArray);
    if (!getFixedData || !getFeatureArray)
        return 0x80000000u;
    uint8_t absent = 0;
    uint64_t size = 0;
    // Asks only for the report's presence and size; the read below needs that size for its buffer.
    const OxError fixed =
        getFixedData(hid, 0xFF00, 0x35, nullptr, nullptr, nullptr, &absent, &size);
    if (OxErrorIsNegative(fixed))
        return fixed;
    if (absent)
        return 0x80000007u;
    // The report length comes from the device: a sane bound keeps a broken descriptor from
    // asking for an absurd buffer.
    if (size > 4096)
        return 0x80000000u;
    std::vector<unsigned char> report(static_cast<size_t>(size), 0);
    const OxError read = getFeatureArray(hid, 0xFF00, 0x35, report.data(), size);
    if (OxErrorIsNegative(read))
        return read;
    char serial[9] = {};
    char product[17] = {};
    std::memcpy(serial, report.data(), std::min<size_t>(8, report.size()));
    size_t end = report.size();
    // Strips zero and space padding from the name but stops at 8, so serial bytes are never taken
    // for padding. A 24-byte report with a 6-letter name ends at 14, and 14 - 8 = 6 bytes are
    // copied. The cap of 16 keeps the final zero of product.
    while (end > 8 && (report[end - 1] == 0 || report[end - 1] == ' '))
        --end;
    if (end > 8)
        std::memcpy(product, report.data() + 8, std::min<size_t>(16, end - 8));
    std::memcpy(serialOut, serial, sizeof serial);
    std::memcpy(productOut, product, sizeof product);
    return read;
}

// Read only when a locker is built. Switching it while a lock is held does no harm, since the
// destructor goes by active.
bool DllLiboxcLocker::unsafe_ = false;

// Takes the lock of one monitor when the library offers that, else the global one. Nothing is
// thrown: on any failure the object exists without a lock, and isActive() tells the caller.
DllLiboxcLocker::DllLiboxcLocker(void* handle) : hid(handle) {
    if (unsafe_)
        return;
    try {
        auto& oxc = DllLiboxc::Inst();
        auto lockMonitor = oxc.fn<oxc_fn::LockMonitorFn>(oxc_fn::LockMonitor);
        auto unlockMonitor = oxc.fn<oxc_fn::LockMonitorFn>(oxc_fn::UnlockMonitor);
        if (!lockMonitor) {
            auto lockAll = oxc.fn<oxc_fn::LockFn>(oxc_fn::Lock);
            // Unlock must exist before Lock is called, because the destructor calls it without a
            // null check. The test of unlockMonitor below has the same purpose.
            if (lockAll && oxc.raw(oxc_fn::Unlock)) {
                lockAll();
                active = true;
                taken = Taken::Global;
            }
            return;
        }
        if (!hid || !unlockMonitor)
            return;
        char s[9] = {};
        char p[17] = {};
        if (OxErrorIsNegative(oxc.GetSerialProduct(hid, s, p)))
            return;
        // Kept in members because the destructor must unlock with the same serial and product that
        // were locked.
        std::memcpy(serial, s, sizeof serial);
        std::memcpy(product, p, sizeof product);
        if (!OxErrorIsNegative(lockMonitor(serial, product))) {
            active = true;
            taken = Taken::Monitor;
        } else {
            // A refused lock may still have counted a running call in the monitor library
            // (a monitor it has not registered); ending it here keeps the library's next
            // release from waiting for a call that never ends.
            unlockMonitor(serial, product);
        }
    } catch (...) {
        active = false;
    }
}

// An active locker has had its unlock function checked in the constructor. Exceptions stop here,
// as one leaving a destructor would end the program.
DllLiboxcLocker::~DllLiboxcLocker() {
    if (!active)
        return;
    try {
        auto& oxc = DllLiboxc::Inst();
        if (taken == Taken::Monitor)
            oxc.fn<oxc_fn::LockMonitorFn>(oxc_fn::UnlockMonitor)(serial, product);
        else
            oxc.fn<oxc_fn::LockFn>(oxc_fn::Unlock)();
    } catch (...) {
    }
}
