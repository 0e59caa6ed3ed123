// Run-time loading of the libraries the drivers need: each library is opened by file name on
// first use and its C functions are bound by name. A missing library makes only the features
// that need it fail, with load_dll_exception from the loader's Inst().
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include <hgsys/DynamicLibrary.h>
#include <oxerror.h>

struct load_dll_exception : std::exception {};

// Returns its argument; throws when it is null.
template <typename Pointer>
Pointer null_throw(Pointer p) {
    if (!p)
        throw std::exception();
    return p;
}

class DllModule : protected hgsys::DynamicLibrary {
public:
    static bool SetDeviceLibrariesDirectoryPath(const std::string& directory);
    static std::string DeviceLibrariesDirectoryPath();

    // Opens the library (libsDirPath, else the fallback folder, else the search path).
    void initModule(const std::string& fileName, const std::string& fallbackDir, int flags);
    virtual bool isValid() const { return isLoaded() && valid_; }

protected:
    DllModule() = default;
    void* bound(const char* name) const { return symbol(name); }

private:
    bool valid_ = true;
};

// A loader whose functions are bound into a table in the order of `Names`.
template <typename Self, std::size_t N>
class DllTable : public DllModule {
public:
    static Self& Inst() {
        static Self instance;
        if (!instance.isValid())
            throw load_dll_exception();
        return instance;
    }
    // The function at `index` of the loader's name table, null when the library lacks it.
    template <typename Fn>
    Fn fn(std::size_t index) const {
        return reinterpret_cast<Fn>(functions_[index]);
    }
    void* raw(std::size_t index) const { return functions_[index]; }
    static constexpr std::size_t size() { return N; }

protected:
    DllTable(const char* fileName, const char* const (&names)[N]) {
        for (auto& f : functions_)
            f = nullptr;
        initModule(fileName, std::string(), RTLD_LAZY);
        if (!isLoaded())
            return;
        for (std::size_t i = 0; i < N; ++i)
            functions_[i] = bound(names[i]);
    }

private:
    void* functions_[N];
};

// The HID transport.
namespace panelio_fn {
enum { FindEx, ReleaseEx, RetrieveEx, GetFixedData, GetFeatureArray, SetFeatureArray,
       GetFeatureValue, GetProductID, Count };
using FindExFn = int (*)(uint32_t);
using ReleaseExFn = OxError (*)(uint32_t);
using RetrieveExFn = OxError (*)(uint32_t, int, void**);
using GetFixedDataFn = OxError (*)(void*, int, int, uint8_t*, int64_t*, int64_t*, uint8_t*,
                                   uint64_t*);
using GetFeatureArrayFn = OxError (*)(void*, int, int, void*, uint64_t);
using GetProductIDFn = OxError (*)(void*, uint16_t*);
}  // namespace panelio_fn
class DllLibpanelio : public DllTable<DllLibpanelio, panelio_fn::Count> {
    friend class DllTable<DllLibpanelio, panelio_fn::Count>;
    DllLibpanelio();
};

// The monitor control library.
namespace oxc_fn {
enum { GetSerialProduct, GetHIDHandle, Lock, Unlock, LockMonitor, UnlockMonitor, Count };
using GetSerialProductFn = OxError (*)(int, char*, char*);
using GetHIDHandleFn = OxError (*)(const char*, const char*, void**);
using LockFn = void (*)();
using LockMonitorFn = OxError (*)(const char*, const char*);
}  // namespace oxc_fn
class DllLiboxc : public DllTable<DllLiboxc, oxc_fn::Count> {
    friend class DllTable<DllLiboxc, oxc_fn::Count>;
    DllLiboxc();

public:
    // Serial number (9 bytes) and product name (17 bytes) of the monitor behind a HID handle:
    // from the monitor registry, else from the monitor's identity report.
    OxError GetSerialProduct(void* hid, char* serial, char* product) const;
};

// The built-in sensor interface.
namespace panelsense_fn {
enum { ValidHandle, GetControl, ReleaseControl, ForceRelease, GetSerialModel,
       FirstSNX2H,  // the 49 SNX2H_ functions follow in their table order
       CalculateTempCorrectionCofficient = FirstSNX2H + 8,
       SetEveryUpdateBrightCorrectParam = FirstSNX2H + 47,
       GetEveryUpdateBrightCorrectParam = FirstSNX2H + 48,
       Count = FirstSNX2H + 49 };
using ValidHandleFn = bool (*)(void*, int);
using CalcTempFn = OxError (*)(void*);
using SetBrightFn = OxError (*)(void*, char);
using GetBrightFn = OxError (*)(void*, char*);
}  // namespace panelsense_fn
class DllLibpanelsense : public DllTable<DllLibpanelsense, panelsense_fn::Count> {
    friend class DllTable<DllLibpanelsense, panelsense_fn::Count>;
    DllLibpanelsense();
};

// The maker's USB sensor control library.
namespace lumscout_fn {
enum { Find, Release, GetSensor, CreateSensorWithHIDHandle, ReleaseSensor, GetModelID,
       GetModelName, GetSerialNumber, GetFirmwareVersion, Reset, SupportsLEDSetting,
       GetLEDSetting, SetLEDSetting, MeasureRaw, MeasureXYZ, GetCorrectionSetting,
       SetCorrectionSetting, GetParamPageAndIndex, SetParamPageAndIndex, GetParamDesc,
       SetParamDesc, Count };
using CreateFn = void* (*)(void*);
using ReleaseSensorFn = int (*)(void*);
using GetModelIDFn = int (*)(void*);
}  // namespace lumscout_fn
class DllLiblumscout : public DllTable<DllLiblumscout, lumscout_fn::Count> {
    friend class DllTable<DllLiblumscout, lumscout_fn::Count>;
    DllLiblumscout();
};

class DllLibSNX2Helper : public DllTable<DllLibSNX2Helper, 1> {
    friend class DllTable<DllLibSNX2Helper, 1>;
    DllLibSNX2Helper();
};

// The local-socket transport of the measurement worker.
namespace pipewell_fn {
enum { LocalServerCreateWithName, LocalServerWaitForNewConnection, LocalServerAccept,
       LocalServerRelease, LocalSocketCreateWithName, LocalSocketConnectToServer,
       LocalSocketIsConnected, LocalSocketRead, LocalSocketWrite, LocalSocketWaitForReadableState,
       LocalSocketBytesAvailable, LocalSocketRelease, SubprocessCreate, SubprocessKill,
       SubprocessRelease, Count };
using ServerCreateFn = void* (*)(const char*);
using WaitFn = int (*)(void*, int, int*);
using AcceptFn = void* (*)(void*);
using ReleaseFn = int (*)(void*);
using ReadFn = int (*)(void*, void*, uint32_t);
using WriteFn = int (*)(void*, const void*, uint32_t);
using BytesAvailableFn = int (*)(void*);
}  // namespace pipewell_fn
class DllLibpipewell : public DllTable<DllLibpipewell, pipewell_fn::Count> {
    friend class DllTable<DllLibpipewell, pipewell_fn::Count>;
    DllLibpipewell();
};

// The X-Rite i1Display Pro SDK.
namespace i1d3_fn {
enum { Initialize, Destroy, GetNumberOfDevices, GetDeviceHandle, OverrideDeviceDefaults,
       DeviceOpen, DeviceClose, GetDeviceInfo, GetSerialNumber, SetMeasurementMode,
       GetMeasurementMode, SetTargetLCDTime, GetTargetLCDTime, Measure, MeasureAmbient,
       GetCalibrationList, SetCalibrationFromFile, SetCalibration, GetCalibration,
       SetSupportFilePath, Count };
using SetSupportFilePathFn = int (*)(void*, const char*);
using StatusFn = int (*)();
using CountFn = unsigned (*)();
using GetDeviceHandleFn = int (*)(unsigned, void**);
using HandleFn = int (*)(void*);
using GetSerialNumberFn = int (*)(void*, char*);
using SetModeFn = int (*)(void*, int);
using GetModeFn = int (*)(void*, int*);
using SetTimeFn = int (*)(void*, double);
using GetTimeFn = int (*)(void*, double*);
using MeasureFn = int (*)(void*, int, int, double*);
using MeasureAmbientFn = int (*)(void*, double*);
using GetCalibrationListFn = int (*)(void*, int*, void***);
using SetCalibrationFn = int (*)(void*, void*);
using GetCalibrationFn = int (*)(void*, void**);
}  // namespace i1d3_fn
class DllEyeOneDisplayPro : public DllTable<DllEyeOneDisplayPro, i1d3_fn::Count> {
    friend class DllTable<DllEyeOneDisplayPro, i1d3_fn::Count>;
    DllEyeOneDisplayPro();

public:
    // Hands the EDR folder to the SDK; 0x80000007 when the SDK lacks the function.
    int SetSupportFilePath(void* deviceHandle) const;
    std::string edrFolder;
};

// FTDI's D2XX interface.
namespace ftd2xx_fn {
enum { Open, Close, Read, Write, SetBaudRate, SetDataCharacteristics, SetFlowControl, SetTimeouts,
       ListDevices, OpenEx, Purge, Count };
using Status = uint32_t;
using CloseFn = Status (*)(void*);
using ReadFn = Status (*)(void*, void*, uint32_t, uint32_t*);
using WriteFn = Status (*)(void*, const void*, uint32_t, uint32_t*);
using SetBaudRateFn = Status (*)(void*, uint32_t);
using SetDataCharacteristicsFn = Status (*)(void*, unsigned char, unsigned char, unsigned char);
using SetTimeoutsFn = Status (*)(void*, uint32_t, uint32_t);
using ListDevicesFn = Status (*)(void*, void*, uint32_t);
using OpenExFn = Status (*)(void*, uint32_t, void**);
using PurgeFn = Status (*)(void*, uint32_t);
}  // namespace ftd2xx_fn
class DllFtd2xx : public DllTable<DllFtd2xx, 11> {
    friend class DllTable<DllFtd2xx, 11>;
    DllFtd2xx();
};

// Holds the monitor's lock in the monitor control library while a built-in sensor is used.
class DllLiboxcLocker {
public:
    explicit DllLiboxcLocker(void* hid);
    ~DllLiboxcLocker();
    DllLiboxcLocker(const DllLiboxcLocker&) = delete;
    DllLiboxcLocker& operator=(const DllLiboxcLocker&) = delete;

    bool isActive() const { return active; }
    static bool unsafe_;

private:
    enum class Taken { None, Global, Monitor };
    bool active = false;
    Taken taken = Taken::None;
    void* hid;
    char serial[9] = {};
    char product[17] = {};
};
