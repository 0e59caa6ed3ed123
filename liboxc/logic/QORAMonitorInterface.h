// One connection to one physical monitor: the transport slots every feature rests on, and the
// feature operations that turn a setting into item traffic on those slots.
//
// The slots keep their order: the transport implements them in this order and later feature
// code relies on nothing but their contracts. Feature operations are plain members, grouped by
// feature in logic/<feature>.cpp.
#ifndef OXC_LOGIC_QORAMONITORINTERFACE_H
#define OXC_LOGIC_QORAMONITORINTERFACE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <MatrixTmp.h>
#include <oxctrl_types.h>

#include "core/OxResult.h"

typedef uint32_t _OxID;

class QORAModeProfile;

// Report channel callbacks handed to the transport.
typedef void (*OxReportOnProc)(void* context, _OxID item, const unsigned char* data,
                               unsigned long length, void* user);
typedef void (*OxReportOffProc)(void* context, void* user);

class QORAMonitorInterface {
public:
    QORAMonitorInterface() = default;
    QORAMonitorInterface(const QORAMonitorInterface&) = delete;
    QORAMonitorInterface& operator=(const QORAMonitorInterface&) = delete;

    // ---- Transport slots ------------------------------------------------------------------
    virtual OxError GetSerialProduct(_OxID const& item, std::string* serial, std::string* product) = 0;
    virtual OxError GetMonitorprofile(_OxID const& item, unsigned char* buffer, unsigned long const& size) = 0;
    virtual OxError GetFixedDataMonitorProfile(_OxID const& item, signed char* supported, unsigned long* size) = 0;
    virtual OxError GetBrightness(_OxID const& item, double* ratio, unsigned long* step) = 0;
    virtual OxError SetBrightness(_OxID const& item, double const& ratio, unsigned long const& step, signed char const& byStep) = 0;
    virtual OxError GetFixedDataBrightness(_OxID const& item, signed char* supported, long* max, long* min) = 0;
    virtual OxError GetColorTemperature(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetColorTemperature(_OxID const& item, unsigned long value) = 0;
    virtual OxError SupportedColorTemperature(_OxID const& item, signed char* supported) = 0;
    virtual OxError SupportedLumaform(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetLumaform(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetLumaform(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetFixedData6ColorsHue(_OxID const& item, signed char* supported, long* max, long* min) = 0;
    virtual OxError Get6ColorsHue(_OxID const& item, unsigned long* value) = 0;
    virtual OxError Set6ColorsHue(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetFixedData6ColorsSaturation(_OxID const& item, signed char* supported, long* max, long* min) = 0;
    virtual OxError Get6ColorsSaturation(_OxID const& item, unsigned long* value) = 0;
    virtual OxError Set6ColorsSaturation(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetContrast(_OxID const& item, double* ratio, unsigned long* step) = 0;
    virtual OxError SetContrast(_OxID const& item, double const& ratio, unsigned long const& step, signed char const& byStep) = 0;
    virtual OxError GetFixedDataContrast(_OxID const& item, signed char* supported, long* max, long* min) = 0;
    virtual OxError SupportedGamma(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetGamma(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetGamma(_OxID const& item, unsigned long value) = 0;
    virtual OxError GetFixedDataGain(_OxID const& item, signed char* supported, long* max, long* min, OxCtrlRGBParameter const& channel) = 0;
    virtual OxError GetGain(_OxID const& item, unsigned long* value, OxCtrlRGBParameter const& channel) = 0;
    virtual OxError SetGain(_OxID const& item, unsigned long const& value, OxCtrlRGBParameter const& channel) = 0;
    virtual OxError SupportedLUTPage(_OxID const& item, signed char* supported) = 0;
    virtual OxError SupportedLUTData(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetLUT(_OxID const& pageItem, _OxID const& dataItem, unsigned short (*values)[256], OxCtrlLUTKind kind, signed char const& table) = 0;
    virtual OxError SetLUT(_OxID const& pageItem, _OxID const& dataItem, unsigned short const (*values)[256], OxCtrlLUTKind kind, signed char const& table) = 0;
    virtual OxError SupportedVirtualKey(_OxID const& item, signed char* supported) = 0;
    virtual OxError SetVirtualKey(_OxID const& item, unsigned long const& key) = 0;
    virtual OxError SupportedUsageTime(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetUsageTime(_OxID const& item, unsigned short* hours, unsigned char* minutes) = 0;
    virtual OxError SupportedGlowsteer(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetGlowsteer(_OxID const& item, signed char* on) = 0;
    virtual OxError SetGlowsteer(_OxID const& item, signed char const& on) = 0;
    virtual OxError SupportedGlowstOperation(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetGlowstOperation(_OxID const& item, OxCtrlGlowstOperation* value) = 0;
    virtual OxError SetGlowstOperation(_OxID const& item, OxCtrlGlowstOperation const& value) = 0;
    virtual OxError SupportedContrastEnhancer(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetContrastEnhancer(_OxID const& item, OxCtrlContrastEnhancer* value) = 0;
    virtual OxError SetContrastEnhancer(_OxID const& item, OxCtrlContrastEnhancer const& value) = 0;
    virtual OxError SupportedPower(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetPower(_OxID const& item, signed char* on) = 0;
    virtual OxError SetPower(_OxID const& item, signed char value) = 0;
    virtual OxError SupportedPortSelect(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetPortSelect(_OxID const& item, int* value) = 0;
    virtual OxError SetPortSelect(_OxID const& item, int const& value) = 0;
    virtual OxError SupportedAllKeyLock(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetAllKeyLock(_OxID const& item, signed char* on) = 0;
    virtual OxError SetAllKeyLock(_OxID const& item, signed char value) = 0;
    virtual OxError GetFixedDataClock(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetClock(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetClock(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetFixedDataClockPhase(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetClockPhase(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetClockPhase(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetFixedDataHPosition(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetHPosition(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetHPosition(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError GetFixedDataVPosition(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetVPosition(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetVPosition(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError SupportedPowerSaveState(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetPowerSaveState(_OxID const& item, signed char* state) = 0;
    virtual OxError SupportedInputSignalMode(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetInputSignalMode(_OxID const& item, OxCtrlInputSignalMode* mode) = 0;
    virtual OxError GetFixedDataAudioVolume(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetAudioVolume(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetAudioVolume(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError SupportedInputAuto(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetInputAuto(_OxID const& item, signed char* on) = 0;
    virtual OxError SetInputAuto(_OxID const& item, signed char on) = 0;
    virtual OxError GetFixedDataChromaticity(_OxID const& item, signed char* supported, double* max, double* min) = 0;
    virtual OxError GetChromaticity(_OxID const& item, double* x, double* y) = 0;
    virtual OxError SetChromaticity(_OxID const& item, double const& x, double const& y) = 0;
    virtual OxError GetFixedDataBlackLevel(_OxID const& item, signed char* supported, long* max, long* min) = 0;
    virtual OxError GetBlackLevel(_OxID const& item, long* value) = 0;
    virtual OxError SetBlackLevel(_OxID const& item, long const& value) = 0;
    virtual OxError GetFixedDataPowerResolution(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) = 0;
    virtual OxError GetPowerResolution(_OxID const& item, unsigned long* value) = 0;
    virtual OxError SetPowerResolution(_OxID const& item, unsigned long const& value) = 0;
    virtual OxError SupportedGreenGlanceSense(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetGreenGlanceSense(_OxID const& item, signed char* on) = 0;
    virtual OxError SetGreenGlanceSense(_OxID const& item, signed char on) = 0;
    virtual OxError SupportedMonitorMutex(_OxID const& item, signed char* supported) = 0;
    virtual OxError GetMonitorMutex(_OxID const& item, signed char* taken, signed char wait) = 0;
    virtual OxError ReleaseMonitorMutex(_OxID const& item, signed char* released, signed char wait) = 0;
    virtual OxError EachReset(_OxID const& item, OxCtrlResetKind kind) = 0;
    virtual OxError CurrentSave(_OxID const& item, unsigned short value) = 0;
    virtual OxError GetEDID(unsigned char (*edid)[256]) = 0;
    virtual OxError GetFixedData(_OxID item, long* max, long* min, signed char* supported, unsigned long* size) = 0;
    virtual OxError GetValue(_OxID item, long* value) = 0;
    virtual OxError SetValue(_OxID item, long value, signed char noRangeCheck) = 0;
    virtual OxError GetData(_OxID item, unsigned char* buffer, unsigned long length) = 0;
    virtual OxError SetData(_OxID item, unsigned char* data, unsigned long length, signed char noRangeCheck) = 0;
    virtual OxError SetDataNoCheckResult(_OxID item, unsigned char* data, unsigned long length, signed char noRangeCheck) = 0;
    virtual OxError ReportON(OxReportOnProc onReport, OxReportOffProc onEnd, void* context) = 0;
    virtual OxError ReportOFF() = 0;
    virtual signed char SupportedCriticalSection() = 0;
    virtual OxError EnterCriticalSection() = 0;
    virtual OxError ExitCriticalSection() = 0;
    virtual ~QORAMonitorInterface() = default;
    virtual OxError GetHandle(void** handle) = 0;

    // ---- Helpers every feature uses --------------------------------------------------------
    // Supported flag of one item, result ignored.
    signed char Supported(_OxID item);
    // Size of a block item; 0x80000007 when it is 0 or below `minimum`.
    OxError GetFixedSize(_OxID item, unsigned long* size, unsigned long minimum);
    signed char SupportedFlag01();
    OxError GetFlag01(int bit, signed char* on);
    OxError SetFlag01(int bit, signed char on);
    signed char SupportedInputPort();
    // The value of an item, converted; `out` is written only when the read passes.
    template <typename T>
    OxError GetValueAs(_OxID item, T* out) {
        long raw = 0;
        const OxError rc = GetValue(item, &raw);
        if (oxc::done(rc) && out != nullptr) {
            *out = static_cast<T>(raw);
        }
        return rc;
    }

    // ---- Feature operations of the device core ---------------------------------------------
    // Identity (item 0x11).
    OxError GetSerialProduct(std::string* serial, std::string* product);
    // Capability block (item 0x50).
    OxError GetFixedDataMonitorProfile(signed char* supported, unsigned long* size);
    OxError GetMonitorprofile(unsigned char* buffer, unsigned long const& size);
    // Mode-profile block (item 0xff0000f1).
    OxError GetFixedDataModeProfile(signed char* supported, unsigned long* size);
    OxError GetModeProfile(unsigned char* buffer, unsigned long const& size);
    // 3D LUT present (item 0xff0100b0).
    signed char Supported3DLUT();
    // One tone LUT through page item 24 and data item 25, or 114 and 115 when the first pair
    // is missing.
    OxError GetLUT(unsigned short (*raw)[256], OxCtrlLUTKind kind, signed char const& table);
    OxError SetLUT(unsigned short const (*raw)[256], OxCtrlLUTKind kind, signed char const& table);

    // ---- The on-device file store (logic/FileStore.cpp) ----------------------------------
    // Files of six-character names hold equal-size records that travel in pages of 512 bytes
    // (atomic or 512-byte page item) or 128 bytes. Readers retry up to 50 times, the writer up
    // to 51 times from the page that failed, with a short random wait between attempts.
    signed char FSSupportedFileRWAtomic();
    signed char FSSupportedFileRW512();
    signed char FSSupportedFileRW128();
    unsigned int FSUtilGetPageSize();
    OxError FSUtilGetDataRange(unsigned int size, unsigned int offset, unsigned int* firstPage,
                               unsigned int* firstOffset, unsigned int* lastPage,
                               unsigned int* lastOffset);
    // 0x80000000 when the monitor does not echo the name (the file is absent).
    OxError FSGetFileSize(const char* name, unsigned int* recordSize, unsigned int* recordCount);
    OxError FSGetFileSizeWithCheckSize(const char* name, unsigned int* recordSize,
                                       unsigned int* recordCount, unsigned int minimumSize,
                                       unsigned int minimumCount);
    // One page into a slot of FSUtilGetPageSize() bytes.
    OxError FSGetFileDataPage(const char* name, unsigned int record, unsigned int page,
                              unsigned char* out);
    OxError FSGetFileDataPageAtomic(const char* name, unsigned int record, unsigned int page,
                                    unsigned char* out);
    OxError FSGetFileDataPages(const char* name, unsigned int record, unsigned int firstPage,
                               unsigned int lastPage, unsigned char* out);
    OxError FSGetFileDataWithOffset(const char* name, unsigned int record, unsigned char* out,
                                    unsigned int length, unsigned int offset);
    OxError FSGetFileData(const char* name, unsigned int record, unsigned char* out,
                          unsigned int length);
    OxError FSSetFileData(const char* name, unsigned int record, const unsigned char* data,
                          unsigned int length);
    // The page writers: how far they came (the full pages plus one when done).
    unsigned int FSSetFileData(const char* name, unsigned int record, const unsigned char* data,
                               unsigned int length, unsigned int startPage, _OxID pageItem,
                               unsigned int pageLength);
    unsigned int FSSetFileDataAtomic(const char* name, unsigned int record,
                                     const unsigned char* data, unsigned int length,
                                     unsigned int startPage);

    // ---- Key maps of application and SDK data (logic/KeyMaps.cpp) ------------------------
    using KeyMap = std::map<std::string, std::vector<unsigned char>>;
    static unsigned short GetChecksum(std::vector<unsigned char> const& body);
    signed char FSSupportedApplicationData(const char* name);
    signed char FSSupportedApplicationData();
    signed char FSSupportedSDKData();
    OxError FSGetApplicationData(const char* name, KeyMap* map);
    OxError FSGetApplicationData(KeyMap* map);
    OxError FSGetSDKData(KeyMap* map);
    OxError FSSetApplicationData(const char* name, KeyMap const& map);
    OxError FSSetApplicationData(KeyMap const& map);
    OxError FSSetSDKData(KeyMap const& map);
    OxError FSResetApplicationData(const char* name);
    OxError FSResetApplicationData();
    OxError FSResetSDKData();

    // ---- Monitor data files (logic/DataFiles.cpp) ----------------------------------------
    OxError FSGetQZDSize(unsigned int* recordSize, unsigned int* recordCount);
    OxError FSGetQZDData(unsigned int record, unsigned char* out, unsigned int length);
    OxError FSSetQZDData(unsigned int record, const unsigned char* data, unsigned int length);
    OxError FSGetCalDataSize(unsigned int* recordSize, unsigned int* recordCount);
    OxError FSGetCalDataData(unsigned int record, unsigned char* out, unsigned int length);
    OxError FSGetCalDataDataWithOffset(unsigned int record, unsigned char* out,
                                       unsigned int length, unsigned int offset);
    OxError FSSetCalDataData(unsigned int record, const unsigned char* data, unsigned int length);
    signed char FSSupportedUsageTimeEachBrightness();
    OxError FSGetUsageTimeEachBrightness(unsigned int (*table)[10]);
    signed char FSSupportedEthernetEnable();
    OxError FSGetEthernetEnable(signed char* on);
    OxError FSSetEthernetEnable(signed char on);
    signed char FSSupportedMediaEmuSelectionFile();
    OxError FSGetMediaEmuSelectionPage(unsigned int record, std::vector<unsigned char>* page);

    // ---- Colour modes, numbered modes and flavours (logic/ColourModes.cpp) -----------------
    // Library skip flags are 1 for a skipped mode; the monitor keeps 1 for an offered one.
    OxError SupportedLumaform(signed char* supported);
    OxError GetLumaform(unsigned long* value);
    OxError SetLumaform(unsigned long const& value);
    signed char SupportedLumaformSkip();
    OxError GetLumaformSkip(OxCtrlLumaform code, signed char* skip);
    OxError SetLumaformSkip(OxCtrlLumaform code, signed char const& skip);
    // Models whose colour-mode skip flags live in the mode-name files; asks nothing.
    OxError SupportedLumaformSkipAll(signed char* out, std::string const& model);
    OxError GetLumaformSkipAll(signed char** skip, unsigned int inputs, unsigned int codes);
    OxError SetLumaformSkipAtFileAll(signed char const** skip, unsigned int inputs,
                                     unsigned int codes, signed char lastThree, char const* file);
    OxError SetLumaformSkipAll(signed char const** skip, unsigned int inputs, unsigned int codes,
                               signed char lastThree);
    OxError SetMedicalModeNumber(OxCtrlLumaform code);
    signed char SupportedMedicalModeSkip();
    OxError GetMedicalModeSkip(OxCtrlLumaform code, signed char* skip);
    OxError SetMedicalModeSkip(OxCtrlLumaform code, signed char skip);
    signed char SupportedMedicalModeName();
    OxError GetMedicalModeName(OxCtrlLumaform code, char* name, unsigned int length);
    OxError SetMedicalModeName(OxCtrlLumaform code, char const* name);
    signed char SupportedMonoModelLUTSelect();
    OxError GetMonoModelLUTSelect(OxCtrlMonoModelLUT* value);
    OxError SetMonoModelLUTSelect(OxCtrlMonoModelLUT value);
    signed char SupportedMode();
    OxError GetMode(unsigned int* mode);
    OxError SetMode(unsigned int mode);
    OxError GetModeNameSize(unsigned int* size);
    OxError GetModeName(unsigned int mode, char* name, unsigned long length);
    OxError SetModeName(unsigned int mode, char const* name);
    signed char SupportedModeSkip();
    signed char SupportedModeSkipAll();
    OxError GetModeSkip(unsigned int mode, signed char* skip);
    OxError SetModeSkip(unsigned int mode, signed char skip);
    OxError GetModeNameSizeWithFile(unsigned int* size);
    OxError GetModeNameWithFile(unsigned int code, char* name, unsigned long length);
    OxError SetModeNameAtFile(unsigned int code, char const* name, char const* file);
    OxError SetModeNameWithFile(unsigned int code, char const* name);
    OxError GetModeSkipAll(signed char** skip, unsigned int modes, unsigned int inputs);
    OxError SetModeSkipAtFileAll(signed char const** skip, unsigned int modes, unsigned int inputs,
                                 char const* file);
    OxError SetModeSkipAll(signed char const** skip, unsigned int modes, unsigned int inputs);
    signed char SupportedFlavor();
    OxError GetFlavor(OxCtrlFlavor* flavour);
    OxError SetFlavor(OxCtrlFlavor flavour);
    OxError GetFlavorUsingFileSystem(unsigned int mode, OxCtrlFlavor* flavour);
    OxError SetModeBrightnessTypeWithFile(char const* file, unsigned int mode, unsigned int type);
    OxError SetFlavorUsingFileSystem(OxCtrlFlavor flavour, unsigned int modeCount,
                                     unsigned int calibrationModeCount);

    // ---- Firmware versions and the EDID write (logic/Operation.cpp) ------------------------
    signed char SupportedFirmwareVersion();
    signed char SupportedFirmwareVersionV2();
    signed char SupportedFirmwareVersionFileSystem();
    OxError GetFirmwareVersionUsingFileSystem(OXC_FIRMWARE_VERSION* version);
    OxError GetFirmwareVersion(OXC_FIRMWARE_VERSION* version);
    OxError GetFirmwareVersionV2String(unsigned char kind, unsigned char index, std::string& text);
    OxError GetFirmwareVersionV2(OXC_FIRMWARE_VERSION* version);
    signed char SupportedEDIDDDCWrite();
    OxError ExecuteEDIDDDCWrite();
    // Capabilities of the operating controls: virtual keys, key lock, the monitor mutex and the
    // usage time (the longer item first).
    OxError SupportedVirtualKey(signed char* supported);
    OxError SupportedAllKeyLock(signed char* supported);
    OxError SupportedMonitorMutex(signed char* supported);
    OxError SupportedUsageTime(signed char* supported);
    OxError GetUsageTimeV2(OXC_USAGETIME* usage);
    OxError GetUsageTime(unsigned short* hours, unsigned char* minutes);
    OxError SetVirtualKey(unsigned long const& key);
    OxError GetAllKeyLock(signed char* on);
    OxError SetAllKeyLock(signed char on);
    signed char SupportedAudioMuteSetting();
    OxError GetAudioMuteSetting(OxCtrlAudioMuteSetting* value);
    OxError SetAudioMuteSetting(OxCtrlAudioMuteSetting value);
    // Saves the current settings through the item of the usage (0, 1 or 2).
    OxError CurrentSave(OxCtrlSaveUsage usage, unsigned short value);
    // Calibration timing: the execution time in its newest form (value item, 32-bit block,
    // 16-bit block), per colour mode in files for the models that keep it there, the alert time
    // and the calibration state.
    signed char SupportedCalibrationExecutionTime();
    OxError GetCalibrationExecutionTime(unsigned long* value);
    OxError SetCalibrationExecutionTime(unsigned long value);
    OxError GetCalibrationExecutionTimeForG5(OxCtrlLumaform mode, unsigned long* value);
    OxError GetCalibrationExecutionTimeForG5WithFile(char const* name, unsigned int record,
                                                     unsigned long* value);
    OxError SetCalibrationExecutionTimeForG5(OxCtrlLumaform mode, unsigned long value);
    OxError SetCalibrationExecutionTimeForG5WithFile(char const* name, unsigned int record,
                                                     unsigned long value);
    signed char SupportedCalibrationAlertTime();
    OxError GetCalibrationAlertTime(unsigned long* value);
    OxError SetCalibrationAlertTime(unsigned long value);
    signed char SupportedCalibrationState();
    OxError GetCalibrationState(signed char* on);
    OxError SetCalibrationState(signed char on);
    OxError GetFixedDataAudioVolume(signed char* supported, unsigned long* max, unsigned long* min);
    OxError GetAudioVolume(unsigned long* value);
    OxError SetAudioVolume(unsigned long const& value);
    OxError GetMonitorMutex(signed char* taken, signed char wait);
    OxError ReleaseMonitorMutex(signed char* released, signed char wait);
    OxError EachReset(OxCtrlResetKind kind);
    signed char SupportedFirmwareVersionBAndP();
    // The pixel error analyser: 18-byte records, one per area (one only with target selection).
    signed char SupportedPixelErrorAnalyzer();
    OxError StartPixelErrorAnalyzer(unsigned int area, unsigned short first, unsigned short second);
    OxError StopPixelErrorAnalyzer(unsigned int area);
    OxError GetPixelErrorAnalyzerInfo(unsigned int area, OxCtrlPixelErrorAnalyzerInfo* info);
    // Image stability: the mode, a mode per colour route, and areas addressed by a selector.
    signed char SupportedIISMode();
    OxError GetIISMode(OxCtrlIISMode* mode);
    OxError SetIISMode(OxCtrlIISMode mode);
    signed char SupportedModeForCustomIIS();
    OxError GetColorRouteCount(unsigned int* count);
    OxError GetModeForCustomIIS(unsigned int route, unsigned int* mode);
    OxError SetModeForCustomIIS(unsigned int route, unsigned int mode);
    signed char SupportedIISArea();
    OxError GetIISAreaCount(unsigned int* count);
    OxError SetIISAreaID(unsigned int area);
    OxError GetIISArea(unsigned int area, OxCtrlIISArea* value);
    OxError SetIISArea(unsigned int area, OxCtrlIISArea const& value);
    // Gamma selection: item 0x70, else item 0x24.
    OxError SupportedGamma(signed char* supported);


    // ---- Picture adjustments (logic/Picture.cpp) --------------------------------------------
    // Forwarding members: the typed slot of the feature with its item; a channel or colour
    // without an item answers 0x80000000 before anything is sent.
    OxError GetBrightness(double* ratio, unsigned long* step);
    OxError SetBrightness(double const& ratio, unsigned long const& step, signed char const& byStep);
    OxError GetFixedDataBrightness(signed char* supported, long* max, long* min);
    OxError GetContrast(double* ratio, unsigned long* step);
    OxError SetContrast(double const& ratio, unsigned long const& step, signed char const& byStep);
    OxError GetFixedDataContrast(signed char* supported, long* max, long* min);
    OxError GetColorTemperature(unsigned long* code);
    OxError SetColorTemperature(unsigned long code);
    OxError SupportedColorTemperature(signed char* supported);
    // Colour temperature in kelvin (item 0xff0100df).
    OxError GetColorTemperatureDirect(unsigned long* kelvin);
    OxError SetColorTemperatureDirect(unsigned long kelvin);
    OxError SupportedColorTemperatureDirect(signed char* supported);
    // Gamma code: item 0x70, the older item 0x24 when 0x70 is missing.
    OxError GetGamma(unsigned long* code);
    OxError SetGamma(unsigned long code);
    signed char SupportedGammaIndex();
    OxError GetGammaIndex(OxCtrlGammaIndex* index);
    OxError SetGammaIndex(OxCtrlGammaIndex index);
    OxError GetFixedDataGain(signed char* supported, long* max, long* min, OxCtrlRGBParameter const& channel);
    OxError GetGain(unsigned long* value, OxCtrlRGBParameter const& channel);
    OxError SetGain(unsigned long const& value, OxCtrlRGBParameter const& channel);
    OxError GetFixedDataChromaticity(signed char* supported, double* max, double* min, OxCtrlRGBParameter channel);
    OxError GetChromaticity(double* x, double* y, OxCtrlRGBParameter channel);
    OxError SetChromaticity(double const& x, double const& y, OxCtrlRGBParameter channel);
    // Red, green, blue and white from the chromaticity items, else from the EDID.
    OxError GetRGBWChromaticities(PrimaryColours* colours);
    static PrimaryColours ConvertRawToPrimaryColours(unsigned short const* raw);
    // Colour gamut (item 0xff01004f): the library's index is the raw value + 1.
    signed char SupportedGamutIndex();
    OxError GetGamutIndex(OxCtrlGamutIndex* index);
    OxError SetGamutIndex(OxCtrlGamutIndex index);
    // Contrast enhancer (item 0x82), the on/off switches, sharpness -3..+3, brightness table.
    OxError SupportedContrastEnhancer(signed char* supported);
    OxError GetContrastEnhancer(OxCtrlContrastEnhancer* value);
    OxError SetContrastEnhancer(OxCtrlContrastEnhancer const& value);
    signed char SupportedHybridGammaTXM();
    OxError GetHybridGammaTXM(signed char* on);
    OxError SetHybridGammaTXM(signed char on);
    signed char SupportedSubPixelDriveSetting();
    OxError GetSubPixelDriveSetting(signed char* on);
    OxError SetSubPixelDriveSetting(signed char on);
    signed char SupportedMonochromeConversion();
    OxError GetMonochromeConversion(signed char* on);
    OxError SetMonochromeConversion(signed char on);
    signed char SupportedSharpnessNC2();
    OxError GetSharpnessNC2(int* value);
    OxError SetSharpnessNC2(int value);
    // Automatic brightness regulator (item 0x4B) and its operation (item 0x59).
    OxError SupportedGlowsteer(signed char* supported);
    OxError GetGlowsteer(signed char* on);
    OxError SupportedGlowstOperation(signed char* supported);
    OxError GetGlowstOperation(OxCtrlGlowstOperation* value);
    OxError SetGlowstOperation(OxCtrlGlowstOperation const& value);
    signed char SupportedBrightnessTable();
    OxError GetBrightnessTable(unsigned int* values, unsigned int* count);
    // Hue and saturation of one colour (items 0x25 + colour and 0x49; 0x2B + colour and 0x48).
    OxError GetFixedData6ColorsHue(signed char* supported, long* max, long* min, OxCtrlSixColorsHue colour);
    OxError Get6ColorsHue(unsigned long* value, OxCtrlSixColorsHue colour);
    OxError Set6ColorsHue(unsigned long const& value, OxCtrlSixColorsHue colour);
    OxError GetFixedData6ColorsSaturation(signed char* supported, long* max, long* min,
                                          OxCtrlSixColorsSaturation colour);
    OxError Get6ColorsSaturation(unsigned long* value, OxCtrlSixColorsSaturation colour);
    OxError Set6ColorsSaturation(unsigned long const& value, OxCtrlSixColorsSaturation colour);
    // Lightness of the six colours: one byte each in item 0xff00007f, as the device keeps them.
    OxError GetFixedData6ColorsLightness(signed char* supported, long* max, long* min);
    OxError Get6ColorsLightness(OXC_6COLORS_VALUE* values);
    OxError Set6ColorsLightness(OXC_6COLORS_VALUE values);
    // Black level: kinds 0 to 2 share the 6-byte block 0xB7, kind 3 is the value item 0xB5.
    OxError GetFixedDataBlackLevel(signed char* supported, long* max, long* min, OxCtrlBlackLevelKind kind);
    OxError GetFixedDataBlackLevelRGB(signed char* supported, long* max, long* min, OxCtrlBlackLevelKind kind);
    OxError GetBlackLevel(long* value, OxCtrlBlackLevelKind kind);
    OxError SetBlackLevel(long const& value, OxCtrlBlackLevelKind kind);
    static void ConvertPrimaryColoursToRaw(PrimaryColours const& colours, unsigned short* raw);

    // ---- System chromaticity and colour disabling (logic/Chromaticity.cpp) ------------------
    signed char SupportedSystemChromaticity();
    OxError GetSystemChromaticityAllCount(unsigned int* count);
    OxError GetSystemChromaticity(PrimaryColours* colours);
    OxError SetSystemChromaticity(PrimaryColours const& colours);
    OxError GetSystemChromaticityAll(PrimaryColours* colours, unsigned int count);
    OxError SetSystemChromaticityAll(PrimaryColours const* colours, unsigned int count);
    OxError RollbackSystemChromaticity(char unused);
    OxError RollbackSystemChromaticityAll();
    signed char SupportedColorDisabling();
    OxError GetColorDisable(signed char* disabled);
    // Writes the switch; switching it on from off also tells the tone-curve state item and
    // waits `wait` milliseconds through the library's sleeper.
    OxError DisableColor(signed char flag, signed char* old, unsigned int wait);
    // Saves colour disabling and the 3D LUT switch in a record handed to the caller, then
    // switches both off; the restore puts them back and frees the record when it succeeds.
    OxError DisableColorForCandelaUpdate(void** state, unsigned int wait);
    OxError RestoreDisableColorForCandelaUpdate(void* state, unsigned int wait);
    OxError Enable3DLUT(signed char on);
    // The 25 gain definitions (item 0xff0200dd, page 4 chosen with 0xff0200dc when it exists).
    signed char SupportedGainDefinition();
    signed char SupportedGainDefinitionPage();
    OxError GetGainDefinition(OxCtrlGainDefinition (*definitions)[25]);

    // ---- Luminance in cd/m2 (logic/Luminance.cpp) -----------------------------------------
    signed char SupportedCandela();
    signed char SupportedCandelaState();
    signed char SupportedCandelaParam();
    signed char SupportedMaxCandela();
    OxError GetCandela(double* value, OxCtrlStatus* status);
    OxError GetCandelaValueAndStatus(double* value, OxCtrlStatus* status);
    OxError SetCandela(double value);
    OxError GetCandelaParam(double* max, double* min, double* step);
    OxError GetRangeCandela(double* max, double* min, double* step);
    OxError GetMaxCandela(double* value);
    OxError SetMaxCandela(double value);
    OxError RollbackMaxCandela();
    signed char SupportedCandelaOSDRangeHDR();
    OxError GetCandelaOSDRangeHDRCount(unsigned int* count);
    OxError GetCandelaOSDRangeHDR(double* values, unsigned int count);
    signed char SupportedBackLight();
    OxError GetBackLightState(signed char* on);
    OxError SetBackLightState(signed char on);
    signed char SupportedLuminanceType();
    OxError GetLuminanceType(OxCtrlLuminanceType* type);
    signed char SupportedFactoryPanelLuminance();
    OxError GetFactoryPanelLuminance(OxCtrlFactoryPanelLuminance* out);
    signed char SupportedLuminanceWarning();
    OxError GetLuminanceWarning(OxCtrlLuminanceWarningSetting* setting);
    OxError SetLuminanceWarning(OxCtrlLuminanceWarningSetting setting);
    // Instant backlight booster (item 0xff010121, at least 16 bytes; 24 with the usage time).
    signed char SupportedInstantBacklightBooster();
    OxError GetInstantBacklightBooster(OxCtrlInstantBacklightBooster* out);
    OxError SetInstantBacklightBooster(OxCtrlInstantBacklightBooster in);
    OxError GetInstantBacklightBoosterUsageTime(OxCtrlInstantBacklightBoosterUsageTime* out);


    // ---- 3D LUTs (logic/Lut3D.cpp) -----------------------------------------------------------
    // A grid of N points per axis travels as eight sub-grids (bit 2 of the sub-grid the parity
    // of the slowest axis, bit 0 of the fastest), each colour channel of a sub-grid as a cube
    // of n = (N + 1) / 2 16-bit values per axis in 128-byte (normal) or 512-byte (fast) pages.
    signed char Supported3DLUTSelection();
    signed char Supported3DLUTFast();
    OxError Get3DLUTSelectionDirect(unsigned short* selection);
    OxError Set3DLUTSelectionDirect(unsigned short selection);
    static unsigned short GetUnitAxisVertexNum(unsigned short N);
    static size_t Get3DLUTDataPageNum(unsigned short N, size_t pageSize);
    static size_t Get3DLUTVertexDataBufferSize(unsigned short N, size_t pageSize);
    static bool CheckPadding(unsigned short N, int parity);
    static OxError ConvertLutData(int colour, int subgrid, unsigned short N,
                                  const unsigned char* buffer, OXC_3DLUT_VALUE_DIRECT* lut);
    static OxError ConvertVertexData(int colour, int subgrid, unsigned short N,
                                     const OXC_3DLUT_VALUE_DIRECT* lut, unsigned char* buffer);
    OxError Get3DLUTPageData(int subgrid, unsigned short N, int colour, unsigned char* out,
                             signed char factory, unsigned short selection);
    OxError Set3DLUTPageData(int subgrid, unsigned short N, int colour, const unsigned char* in);
    OxError Get3DLUTPageDataFast(int subgrid, unsigned short N, int colour, unsigned char* out,
                                 signed char selectionGiven, signed char factory,
                                 unsigned short selection);
    OxError Set3DLUTPageDataFast(int subgrid, unsigned short N, int colour, const unsigned char* in,
                                 signed char selectionGiven, signed char factory,
                                 unsigned short selection);
    // A negative selection sends none. The first failing transfer ends the work.
    OxError Get3DLUT(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N, signed char fast,
                     short selection, signed char factory);
    OxError Get3DLUT(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N, signed char fast,
                     signed char factory);
    OxError Set3DLUT(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N, signed char fast,
                     short selection, signed char factory);
    OxError Set3DLUT(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N, signed char fast);

    // ---- Media emulation (logic/MediaEmulation.cpp) ---------------------------------------
    // Selections: raw code - 1, -1 for none; enabled below 127 as unsigned 16 bits.
    OxError GetMediaEmuSelection(short* selection1D, short* selection3D);
    OxError SetMediaEmuSelection(short selection1D, short selection3D);
    OxError GetMediaEmuEnable(signed char* enabled1D, signed char* enabled3D);
    OxError GetMediaEmuEnable1DLUT(signed char* on);
    OxError GetMediaEmuEnable3DLUT(signed char* on);
    static unsigned int ConvertRawValueToMediaEmuSelectionIndex(unsigned int raw);
    OxError GetMediaEmuSelectionDirect(unsigned int* index1D, unsigned int* index3D);
    OxError SetMediaEmuSelectionDirect(unsigned int index1D, unsigned int index3D);
    // The emulation slot of the current colour mode, or -1.
    short GetMediaEmuSelectionForCurrentColorMode(QORAModeProfile const* profile,
                                                  std::string const& model);
    OxError SetMediaEmuEnable(signed char on1D, signed char on3D, QORAModeProfile const* profile,
                              std::string const& model);
    OxError SetMediaEmuEnable1DLUT(signed char on, QORAModeProfile const* profile,
                                   std::string const& model);
    OxError SetMediaEmuEnable3DLUT(signed char on, QORAModeProfile const* profile,
                                   std::string const& model);
    OxError GetMediaEmu3DLUTDirect(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N);
    OxError SetMediaEmu3DLUTDirect(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N);
    bool GetGammaMemoryPage(unsigned int kind, unsigned int index, int colour, bool high,
                            unsigned int* first, unsigned int* count) const;
    OxError GetGammaMemoryData(unsigned int kind, unsigned int index, int colour, bool high,
                               unsigned short* out, unsigned short outCount);
    OxError SetGammaMemoryData(unsigned int kind, unsigned int index, int colour, bool high,
                               unsigned short const* in, unsigned short count);
    OxError GetMediaEmu1DLUTColor_1021(int colour, double (*values)[1021]);
    OxError SetMediaEmu1DLUTColor_1021(int colour, double const (*values)[1021]);
    // The 1024 gamma-memory entries of one colour's 1021 points.
    static void MediaEmu1DLUTEntries(double const (*values)[1021], unsigned short* entries);
    OxError GetMediaEmu1DLUT_1021(double (*first)[1021], double (*second)[1021],
                                  double (*third)[1021]);
    OxError SetMediaEmu1DLUT_1021(double const (*first)[1021], double const (*second)[1021],
                                  double const (*third)[1021]);

    // ---- Save and reset (logic/SaveReset.cpp) ---------------------------------------------
    OxError Save(OxCtrlSaveParameter parameter, QORAModeProfile const* profile,
                 std::string const& product);
    OxError Reset(OxCtrlResetParameter parameter, unsigned short grid,
                  QORAModeProfile const* profile, std::string const& product);
    OxError SaveAtIndex(OxCtrlSaveParameter parameter, unsigned int slot);
    OxError SaveMediaEmu1DLUT(int slot);
    OxError SaveMediaEmu3DLUT(int slot);
    OxError ResetAtIndex(OxCtrlResetParameter parameter, unsigned short grid, unsigned int slot);
    OxError ResetMediaEmu1DLUT(int slot);
    OxError ResetMediaEmu3DLUT(unsigned short grid, int slot);
    OxError SetCalModeColorMatrixFromDICOMCB();
    OxError SetCalModeColorMatrixFromDICOMBB();
    OxError GetSaveParameterFromCurrentState(std::vector<long>& codes);
    OxError Restore3DLUT(unsigned short grid, QORAModeProfile const* profile);
    // Writes `value`; when that fails, the fallback save command instead.
    OxError SaveWithFallback(_OxID item, long value, signed char noRangeCheck);
    OxError SaveCurrentMode();
    OxError SaveIntoSlots();
    OxError Reset3DLUT(unsigned short grid, QORAModeProfile const* profile);
    // Calibration data of one input copied to another (item 0xff0100a5: source, destination).
    signed char SupportedCalibrationDataCopy();
    static OxError ConvertInputPortFroCopyCalData(OxCtrlInputPort port, unsigned char* code);
    OxError CopyCalibrationData(OxCtrlInputPort source, OxCtrlInputPort destination);


    // ---- Colour matrices and the six-colour adjustment (logic/Matrices.cpp) ----------------
    // Fixed point: direct and six-colour x 512 (unsigned 16 bits), multi x 8192 (signed 16
    // bits), 32-bit multi and ASIC x 2^29 (signed 32 bits); nine values row by row.
    OxError SupportedDirectMatrix(signed char* supported);
    OxError GetDirectMatrix(double (*matrix)[9]);
    OxError SetDirectMatrix(double const (*matrix)[9]);
    OxError GetMultiMatrixCount(unsigned short* count);
    OxError SupportedMultiMatrix(signed char* supported);
    OxError GetMultiMatrixDirect(unsigned short n, short (*matrix)[9]);
    OxError GetMultiMatrix(unsigned short n, double (*matrix)[9]);
    OxError SetMultiMatrixDirect(unsigned short n, short const (*matrix)[9], bool apply);
    OxError SetMultiMatrix(unsigned short n, double const (*matrix)[9], bool apply);
    signed char SupportedMultiMatrix32();
    OxError GetMultiMatrixDirect32(unsigned short n, int (*matrix)[9]);
    OxError GetMultiMatrix32(unsigned short n, double (*matrix)[9]);
    OxError SetMultiMatrixDirect32(unsigned short n, int const (*matrix)[9], bool apply);
    OxError SetMultiMatrix32(unsigned short n, double const (*matrix)[9], bool apply);
    OxError GetAsicMatrix32(double (*matrix)[9]);
    // Clears matrix n's bit of the mask item after a write that is to take effect.
    OxError ClearMultiMatrixMask(unsigned short n);
    static void ToFixed32(double const (*matrix)[9], int (*raw)[9]);
    bool hasInverseMatrix(matrixtmp<double>& m) const;
    // Writes a multi-matrix together with the monitor's base matrix (number 255) and its
    // inverse; `written` receives the inverse as written when it goes to its own number.
    OxError SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9], bool apply);
    OxError SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9], bool apply,
                                             int (*written)[9]);
    OxError Supported6ColorsMatrix(signed char* supported);
    OxError Get6ColorsMatrix(int n, double (*matrix)[9]);
    OxError Set6ColorsMatrix(int n, double const (*matrix)[9], bool apply);
    // Hue and saturation of colours 0 to 5 as kept in item 90 (value + 100).
    OxError Get6ColorsHueSaturation(int colour, long* hue, long* saturation);
    OxError Set6ColorsHueSaturation(int colour, long hue, long saturation);
    // Colours 0 red, 1 yellow, 2 green, 3 cyan, 4 blue, 5 magenta; sector matrix k runs from
    // colour k - 1 to colour k mod 6 and keeps white; matrix 0 is the master matrix.
    static matrixtmp<double> GetElementMatrix(int n);
    static matrixtmp<double> GetAdjustedElementMatrix(int n, long hue, long saturation);
    OxError GetMasterMatrix(matrixtmp<double>* master);
    // The two sector matrices a change of colour n rewrites, multiplied by the master matrix.
    static void SixColorSectorMatrices(int n, long hue, long saturation, long previousHue,
                                       long previousSaturation, long nextHue, long nextSaturation,
                                       const matrixtmp<double>& master, double (*towardPrevious)[9],
                                       double (*towardNext)[9]);
    OxError Set6ColorsHueSaturationWithMatrix(int n, long hue, long saturation);
    OxError Get6ColorsHueWithMatrix(int n, long* hue);
    OxError Get6ColorsSaturationWithMatrix(int n, long* saturation);
    OxError Set6ColorsHueWithMatrix(int n, long hue);
    OxError Set6ColorsSaturationWithMatrix(int n, long saturation);

    // ---- The report channel ----------------------------------------------------------------
    signed char SupportedGenericReport();
    OxError StartReport(OxReportOnProc onReport, OxReportOffProc onEnd, void* user);
    OxError StopReport();
};

#endif
