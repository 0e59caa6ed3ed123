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

#include <colour_types.h>
#include <MatrixTmp.h>
#include <oxctrl_types.h>
#include <oxctrl_devinfo_types.h>
#include <oxctrl_selfcal_types.h>
#include <oxctrl_selfqc_types.h>
#include <oxctrl_selfcal_v5_types.h>

#include "calibration/codec/qc_pages.h"
#include "core/OxResult.h"

typedef uint32_t _OxID;
struct OxCtrlColorPatchRect;  // core/QORAMonitorProfile.h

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
    // As GetData for a record whose layout needs every byte: an answer shorter than `length`
    // (which GetData takes, the rest zero) fails with 0x80000003.
    virtual OxError GetWholeData(_OxID item, unsigned char* buffer, unsigned long length) {
        return GetData(item, buffer, length);
    }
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
    // False for a coordinate that is not a number or lies outside 0 to 6.5535.
    static bool ConvertPrimaryColoursToRaw(PrimaryColours const& colours, unsigned short* raw);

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
    // False for a value that is not a number or whose entry leaves 0 to 65535.
    static bool MediaEmu1DLUTEntries(double const (*values)[1021], unsigned short* entries);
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
    OxError GetDirectMatrixDirect(short (*matrix)[9]);
    OxError SetDirectMatrixDirect(short const (*matrix)[9]);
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
    // False for an element that is not a number or lies outside -4 to 4.
    static bool ToFixed32(double const (*matrix)[9], int (*raw)[9]);
    bool hasInverseMatrix(matrixtmp<double>& m) const;
    // Writes a multi-matrix together with the monitor's base matrix (number 255) and its
    // inverse; `written` receives the inverse as written when it goes to its own number.
    OxError SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9], bool apply);
    OxError SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9], bool apply,
                                             int (*written)[9]);
    OxError Supported6ColorsMatrix(signed char* supported);
    OxError Get6ColorsMatrix(int n, double (*matrix)[9]);
    OxError Set6ColorsMatrix(int n, double const (*matrix)[9], bool apply);
    OxError Get6ColorsMatrixDirect(int n, short (*matrix)[9]);
    OxError Set6ColorsMatrixDirect(int n, short const (*matrix)[9], bool apply);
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
    // ---- Tone tables and front LUTs (logic/ToneTables.cpp) ---------------------------------
    // Table select item 27 and table page item 28 carry the 8-bit and 10-bit tables; the front
    // LUT of 8, 10 or 12 bits travels in 518-byte pages of item 0xff01010f. Host values are
    // fractions of the table's maximum; where the luminance warning exists, one word above the
    // maximum is the warning mark, read back as 32768.0.
    using TableSelectTargetApp = unsigned int;  // always 1
    using TableSelectLUTType = unsigned int;    // 1: 8-bit table, 2: 10-bit table
    using LutColorIndex = unsigned int;         // front LUT colour 0, 1, 2
    OxError SupportedLUTPage(signed char* supported);
    OxError SupportedLUTData(signed char* supported);
    signed char SupportedLUTEnabled();
    OxError GetLUTEnabled(signed char* front, signed char* second);
    OxError SetLUTEnabled(signed char front, signed char second);
    OxError SetTableSelect(TableSelectTargetApp app, TableSelectLUTType type, OxCtrlLUTKind kind,
                           int page, signed char flag);
    OxError SetLUT8bitTableSelect(OxCtrlLUTKind kind, int page, signed char flag);
    OxError SetLUT10bitTableSelect(OxCtrlLUTKind kind, int page);
    signed char SupportedLUT10bit();
    // Size of the table page item (at least `minimum`), then the table select; the first
    // failure is returned.
    OxError SelectTablePage(TableSelectTargetApp app, TableSelectLUTType type, OxCtrlLUTKind kind,
                            signed char flag, unsigned long minimum, unsigned long* size);
    OxError GetLUT8bitData(OxCtrlLUTKind kind, double (*out)[256], unsigned int maximum,
                           signed char flag, signed char stepForm);
    OxError SetLUT8bitData(OxCtrlLUTKind kind, double const (*in)[256], unsigned int maximum,
                           signed char flag, signed char stepForm);
    OxError GetLUT10bitData(OxCtrlLUTKind kind, double (*out)[1024]);
    OxError SetLUT10bitData(OxCtrlLUTKind kind, double const (*in)[1024]);
    OxError GetLUT10bit(double (*first)[1024], double (*second)[1024], double (*third)[1024]);
    OxError SetLUT10bit(double const (*first)[1024], double const (*second)[1024],
                        double const (*third)[1024]);
    signed char ExistsFrontGammaDataCommand();
    OxError GetFrontLUTSize(OxCtrlBitDepth depth, unsigned int* size);
    OxError GetFrontLUTMaxValue(OxCtrlBitDepth depth, unsigned int container, unsigned int* value);
    OxError SelectFrontLUTPage(OxCtrlBitDepth depth, LutColorIndex colour, unsigned long page);
    OxError CheckSupportsFrontGammaData(OxCtrlBitDepth depth, signed char* supported);
    signed char SupportedFrontLUT(OxCtrlBitDepth depth);
    OxError GetFrontLUTData(OxCtrlBitDepth depth, LutColorIndex colour, double* out,
                            unsigned int count, unsigned int container, unsigned int size,
                            unsigned long maximum);
    OxError GetFrontLUT(OxCtrlBitDepth depth, double* first, double* second, double* third,
                        unsigned int count, unsigned int container, unsigned long maximum);
    OxError SetFrontLUTData(OxCtrlBitDepth depth, LutColorIndex colour, double const* in,
                            unsigned int count, unsigned int container, unsigned int size,
                            unsigned long maximum);
    OxError SetFrontLUT(OxCtrlBitDepth depth, double const* first, double const* second,
                        double const* third, unsigned int count, unsigned int container,
                        unsigned long maximum);

    // ---- Key lock, front keys and configuration values (logic/Keys.cpp) --------------------
    // Configuration values are keyed 16-bit values (24-bit keys) of the monitor's configuration
    // table; its profile lists the values a monitor offers.
    struct MonitorConfigurationProfileTagData {
        uint32_t key = 0;
        bool flag = false;            // last payload byte not 0
        unsigned char second = 0;     // second-last payload byte
        unsigned char third = 0;      // third-last payload byte
        std::vector<unsigned char> value;  // least significant byte first
    };
    static std::vector<MonitorConfigurationProfileTagData> ParseMonitorConfigurationProfile(
        std::vector<unsigned char> const& bytes);
    OxError GetKeyLockFlag(bool* on);
    OxError SetKeyLockFlag(bool on);
    signed char SupportedKeyLockSetting();
    OxError SupportedKeyLockState(signed char* supported);
    OxError GetKeyLockState(unsigned char* level);
    OxError SetKeyLockState(unsigned char level);
    OxError SupportedTimeoutKeyLock(signed char* supported);
    OxError SetTimeoutKeyLock(unsigned short timeout);
    signed char SupportedPinPShortcutKeyVisible();
    OxError GetPinPShortcutKeyVisible(signed char* visible);
    OxError SetPinPShortcutKeyVisible(signed char visible);
    signed char SupportedKeyPushCount();
    OxError GetKeyPushCount(OxCtrlKeyPushCountKeyID key, unsigned int* count);
    signed char SupportedFrontKeyShortcut();
    signed char SupportedFrontKeyShortcutFunction(OxCtrlFrontKeyShortcutFunction function);
    OxError GetFrontKeyShortcut(OxCtrlFrontKeyShortcutFunction* functions, unsigned int count);
    OxError GetFrontKeyCount(unsigned int* count);
    OxError SetFrontKeyShortcut(OxCtrlFrontKeyShortcutFunction const* functions, unsigned int count);
    OxError GetMonitorConfigurationValue(unsigned long key, unsigned int* value);
    OxError SetMonitorConfigurationValue(unsigned long key, unsigned int value);
    OxError GetMonitorConfigurationProfileData(std::vector<unsigned char>& data);
    OxError GetAvailableZQCustomKeyLock(unsigned int* keys);
    signed char SupportedZQCustomKeyLock();
    OxError GetZQCustomKeyLock(unsigned int* value);
    OxError SetZQCustomKeyLock(unsigned int value);

    // ---- Rear LUTs, rear gamma files and the LUT-A file (logic/RearLUT.cpp) ---------------
    // The rear LUT travels in 33 pages of 64 words (11 per colour) behind a page select whose
    // bit 7 is clear for the ROM copy; models without those items keep the curves in files.
    signed char SupportedRearLUT();
    signed char SupportedRearLUT16Bit();
    OxError GetRearLUTSize(unsigned int* size);
    OxError SetRearLUTPage(unsigned int page, signed char rom);
    OxError GetRearLUTData(unsigned int* first, unsigned int* second, unsigned int* third,
                           unsigned int count, signed char single, signed char rom);
    OxError SetRearLUTData(unsigned int const* first, unsigned int const* second,
                           unsigned int const* third, unsigned int count, signed char single,
                           signed char rom);
    OxError GetRearLUTDirectWithROM(unsigned int* first, unsigned int* second, unsigned int* third,
                                    unsigned int count, signed char single);
    OxError SetRearLUTDirectWithROM(unsigned int const* first, unsigned int const* second,
                                    unsigned int const* third, unsigned int count, signed char single);
    OxError FSGetRearGammaFileSize(char const* file, unsigned int* size, unsigned int* count);
    bool FSSupportedRearGammaFile(char const* file);
    signed char FSSupportedRearGamma();
    signed char FSSupportedRearGammaMono();
    OxError FSGetRearGammaFile(char const* file, unsigned short* first, unsigned short* second,
                               unsigned short* third, unsigned int count);
    OxError FSSetRearGammaFile(char const* file, unsigned short const* first,
                               unsigned short const* second, unsigned short const* third,
                               unsigned int count);
    OxError FSGetRearGamma(unsigned short* first, unsigned short* second, unsigned short* third,
                           unsigned int count);
    OxError FSGetRearGammaMono(unsigned short* first, unsigned short* second, unsigned short* third,
                               unsigned int count);
    OxError FSSetRearGamma(unsigned short const* first, unsigned short const* second,
                           unsigned short const* third, unsigned int count);
    OxError FSSetRearGammaMono(unsigned short const* first, unsigned short const* second,
                               unsigned short const* third, unsigned int count);
    signed char SupportedLUTAData();
    OxError GetLUTAData(double (*first)[256], double (*second)[256], double (*third)[256],
                        unsigned long maximum);
    OxError SetLUTAData(double const (*first)[256], double const (*second)[256],
                        double const (*third)[256], unsigned long maximum);

    // ---- On-screen display, logo, power LED and wall light (logic/Osd.cpp) -----------------
    // Older monitors keep the logo (bit 13) and the power LED (bit 12 set = off) in the flag
    // word; newer ones have items of their own.
    signed char SupportedInformationOSD();
    OxError ShowInformationOSD(OxCtrlInformationOSD screen);
    OxError HideInformationOSD();
    signed char SupportedOSDLanguage();
    OxError GetOSDLanguage(OxCtrlOSDLanguage* language);
    OxError SetOSDLanguage(OxCtrlOSDLanguage language);
    signed char SupportedEnableQORALogo(std::string const& product);
    OxError GetEnableQORALogo(signed char* shown);
    OxError SetEnableQORALogo(signed char shown);
    signed char SupportedPowerLED();
    OxError GetRangePowerLED(unsigned long* maximum, unsigned long* minimum);
    OxError GetPowerLED(unsigned long* value);
    OxError SetPowerLED(unsigned long value);
    signed char SupportedWallLightStatus();
    OxError GetWallLightStatus(OxCtrlWallLightStatus* status);
    OxError SetWallLightStatus(OxCtrlWallLightStatus status);
    signed char SupportedWallLightBrightness();
    OxError GetRangeWallLightBrightness(unsigned long* maximum, unsigned long* minimum);
    OxError GetWallLightBrightness(unsigned long* value);
    OxError SetWallLightBrightness(unsigned long value);

    // ---- Settings of a mode read from the monitor's files (logic/ModeFiles.cpp) ------------
    // Numbered modes keep one record per mode (record m + 1) in parameter files; colour modes
    // keep a colour-parameter record each (MOD followed by 351 + code).
    struct LumaformColorParameter {
        int64_t contrastStep = 0;
        int64_t tableNumber = 0;  // counted from 1
        int64_t saturation[6] = {};
        int64_t hue[6] = {};
        double matrix[3][9] = {};
    };
    OxError GetLumaformColorParameter(unsigned int code, LumaformColorParameter* parameter);
    OxError GetValueFromFileSystem(std::string const& file, unsigned int record,
                                   unsigned long* value, unsigned int offset, int width);
    OxError Get6ColorsValueFromFileSystem(std::string const& file, unsigned int record,
                                          OXC_6COLORS_VALUE* values);
    OxError GetBrightnessForStepAtMode(unsigned int mode, unsigned long* step);
    OxError GetContrastForStepAtMode(unsigned int mode, unsigned long* step);
    OxError Get6ColorsSaturationAtMode(unsigned int mode, OXC_6COLORS_VALUE* values);
    OxError Get6ColorsHueAtMode(unsigned int mode, OXC_6COLORS_VALUE* values);
    OxError Get6ColorsLightnessAtMode(unsigned int mode, OXC_6COLORS_VALUE* values);
    // Entries past the 1,024 a table record holds are refused (0x80000001) before any read.
    OxError GetLUTFromFileSystem(std::string const& file, unsigned int record, unsigned int* out,
                                 unsigned long count, unsigned int bits);
    OxError GetLUTAtMode(std::vector<std::string> const& files, unsigned int mode,
                         unsigned int* first, unsigned int* second, unsigned int* third,
                         unsigned long count, unsigned int bits);
    signed char SupportedMediaEmuSelectionAtMode();
    OxError GetMediaEmuSelectionAtMode(unsigned int mode, unsigned int* selection1D,
                                       unsigned int* selection3D);

    // ---- RC self-compensation (logic/RCSelfCompensation.cpp) -------------------------------
    // Tone data travel behind the table select (application 3) in item 28: 256 words, or the
    // 128 even points in the half form.
    signed char SupportedRCSelfCompensationTarget();
    OxError GetRCSelfCompensationTarget(OxCtrlRCSelfCompensationTarget* target);
    OxError SetRCSelfCompensationTarget(OxCtrlRCSelfCompensationTarget target);
    signed char SupportedRCSelfCompensationBrightParam();
    OxError GetRCSelfCompensationBrightParam(OxCtrlRCSelfCompensationBrightParam* param);
    OxError SetRCSelfCompensationBrightParam(OxCtrlRCSelfCompensationBrightParam const& param);
    signed char SupportedRCSelfCompensationColorBalance();
    OxError GetRCSelfCompensationColorBalance(OxCtrlRCSelfCompensationColorBalance* balance);
    OxError SetRCSelfCompensationColorBalance(OxCtrlRCSelfCompensationColorBalance const& balance);
    signed char SupportedPanelToneCharMeasureMode();
    OxError GetPanelToneCharMeasureMode(signed char* on);
    OxError SetPanelToneCharMeasureMode(signed char on);
    signed char SupportedRCSelfCompensationToneData();
    OxError GetRCSelfCompensationToneDataSignle(OxCtrlLUTKind kind, double (*values)[256],
                                                unsigned int scale, signed char half);
    OxError GetRCSelfCompensationToneData(double (*red)[256], double (*green)[256],
                                          double (*blue)[256], unsigned int scale, signed char half);
    OxError SetRCSelfCompensationToneDataSingle(OxCtrlLUTKind kind, double const (*values)[256],
                                                unsigned int scale, signed char half);
    OxError SetRCSelfCompensationToneData(double const (*red)[256], double const (*green)[256],
                                          double const (*blue)[256], unsigned int scale,
                                          signed char half);


    // ---- Counters, power timers and identification texts (logic/Counters.cpp) -------------
    // A block item of at least `minimum` bytes read whole (0x80000007 when it is smaller).
    OxError GetSizedData(_OxID item, unsigned long minimum, std::vector<unsigned char>* block);
    signed char SupportedBackLightLightingTime();
    OxError GetBackLightLightingTime(unsigned int* value);
    signed char SupportedDimmerOut();
    OxError GetDimmerOut(unsigned short* value);
    signed char SupportedAccumulatedDimmerOut();
    OxError GetAccumulatedDimmerOut(unsigned int* value);
    signed char SupportedGreenGlanceDimmerOut();
    OxError GetGreenGlanceDimmerOut(unsigned int index, unsigned int* value);
    signed char SupportedBacklightReplaceInfo();
    OxError GetBacklightReplaceInfo(OxCtrlBacklightReplaceInfo* info);
    signed char Supported2ndPowerOffTime();
    signed char SupportedPowerSaveTime();
    OxError Get2ndPowerOffTime(OxCtrl2ndPowerOffTime* value);
    OxError Set2ndPowerOffTime(OxCtrl2ndPowerOffTime const& value);
    OxError GetPowerSaveTime(OxCtrlPowerSaveTime* value);
    OxError SetPowerSaveTime(OxCtrlPowerSaveTime const& value);
    signed char SupportedPowerEmergency();
    OxError GetPowerEmergencyDirect(unsigned int* value);
    OxError GetPowerEmergencyDirectSize(unsigned int* size);
    OxError GetPowerEmergencyDirectData(unsigned char* data, unsigned int length);
    OxError SetPowerEmergencyEnable(signed char on);
    signed char SupportedAssetTag();
    OxError GetAssetTagSize(unsigned int* size);
    OxError GetAssetTag(char* text, unsigned int length);
    OxError SetAssetTag(char const* text);
    OxError GetEnableAssetTag(signed char* on);
    OxError SetEnableAssetTag(signed char on);
    signed char SupportedUDI();
    OxError GetUDISize(unsigned int* size);
    OxError GetUDI(char* text, unsigned int length);
    OxError SetUDI(char const* text);


    // ---- Layouts, output segments and target selection (logic/Layouts.cpp) ------------------
    signed char SupportedLayout();
    OxError GetLayoutCount(unsigned int* count);
    OxError GetLayout(unsigned int* layout);
    OxError SetLayout(unsigned int layout);
    signed char SupportedOutputSegment();
    OxError GetOutputSegmentCount(unsigned int* count);
    // The segment selector 0xff010103 addresses the property items that follow it.
    OxError GetOutputSegmentPropertyConstant(unsigned int segment, OxCtrlOutputSegmentPropertyConstant* out);
    OxError GetOutputSegmentProperty(unsigned int segment, OxCtrlOutputSegmentProperty* out);
    OxError SetOutputSegmentProperty(unsigned int segment, OxCtrlOutputSegmentProperty const& property);
    OxError GetEnabledOutputSegmentIDsList(std::vector<unsigned int>* ids);
    OxError EnumEnabledOutputSegmentID(unsigned int index, unsigned int* id);
    bool IsEnabledOutputSegmentID(unsigned int id);
    signed char SupportedModeOfOutputSegment();
    OxError GetModeOfOutputSegment(unsigned int segment, unsigned int* mode);
    OxError SetModeOfOutputSegment(unsigned int segment, unsigned int mode);
    signed char SupportedMonitorDirection();
    OxError GetMonitorDirection(OxCtrlDirection* direction);
    // Entries whose valid bit is clear read 0xFFFFFFFF (mode, layout) or 0 (port); writing
    // those values clears the entry.
    signed char SupportedTargetSelection();
    OxError GetTargetSelectionMode(unsigned int* mode);
    OxError GetTargetSelectionInputPort(OxCtrlInputPort* port);
    OxError GetTargetSelectionLayoutID(unsigned int* layout);
    OxError SetTargetSelectionMode(unsigned int mode);
    OxError SetTargetSelectionInputPort(OxCtrlInputPort port);
    OxError SetTargetSelectionLayoutID(unsigned int layout);
    OxError ClearTargetSelection();
    signed char SupportedZQActiveWindow();
    OxError GetZQActiveWindow(OxCtrlZQActiveWindow* value);
    OxError SetZQActiveWindow(OxCtrlZQActiveWindow value);
    signed char SupportedZQPbyPLayout();
    OxError GetZQPbyPLayout(OxCtrlZQPbyPLayout* value);
    OxError SetZQPbyPLayout(OxCtrlZQPbyPLayout value);
    signed char SupportedEnableWholeWindowColorSetting();
    OxError GetEnableWholeWindowColorSetting(signed char* on);
    OxError SetEnableWholeWindowColorSetting(signed char on);

    // ---- Sensors, temperatures and correlation data (logic/Sensors.cpp) -------------------
    // 1 with the sensor-kind mask of 0xff1000f0, or 0x10000 for the correlation sensor.
    signed char HasSensor(unsigned long* kind);
    signed char SupportedOutsidePhotoSensorAD();
    OxError GetRangeOutsidePhotoSensorAD(long* maximum, long* minimum);
    OxError GetOutsidePhotoSensorAD(unsigned long* value);
    signed char SupportedPhotoSensorAD();
    OxError GetRangePhotoSensorAD(long* maximum, long* minimum);
    OxError GetPhotoSensorAD(unsigned long* value);
    OxError SetPhotoSensorAD(unsigned long value);
    signed char SupportedTemperatureCelsiusCommand();
    signed char SupportedTemperatureSensorValueCommand();
    signed char SupportedPanelTemperature();
    signed char SupportedMainTemperature();
    OxError GetPanelTemperature(int* value);
    OxError GetMainTemperature(int* value);
    OxError GetTemperatureCelsius(OxCtrlTemperatureType type, double* celsius);
    OxError GetTemperatureSensorValue(OxCtrlTemperatureType type, int* value);
    signed char SupportedTemperatureCelsius(OxCtrlTemperatureType type);
    signed char SupportedTemperatureSensorValue(OxCtrlTemperatureType type);
    signed char SupportedTemperature(OxCtrlTemperatureType type);
    OxError GetTemperature(OxCtrlTemperatureType type, double* celsius);
    OxError GetTemperatureFront(double* celsius);
    OxError GetTemperatureSW(double* celsius);
    OxError GetTemperaturePanel(double* celsius);
    OxError GetTemperatureMain(double* celsius);
    OxError GetTemperatureEstimatedEnv(double* celsius);
    signed char SupportedAccSensorData();
    OxError GetAccSensorData(OxCtrlAccSensorData* data);
    signed char SupportedRCCorrelationSensorSN();
    signed char SupportedRCCorrelationData();
    signed char SupportedRCSelfDiagnosis();
    OxError GetRCCorrelationSensorSN(char (*serial)[9]);
    OxError GetRCCorrelationData(OxCtrlRCCorrelationData* data);
    OxError GetRCSelfDiagnosisData(OxCtrlRCSelfDiagnosisData* data);

private:
    OxError temperatureChain(OxCtrlTemperatureType type, double* out, _OxID olderItem);

public:
    // ---- Signal and interface settings (logic/InterfaceSettings.cpp) ----------------------
    signed char SupportedSignalFormat();
    OxError GetSignalFormat(OxCtrlSignalFormat* format);
    OxError SetSignalFormat(OxCtrlSignalFormat format);
    signed char SupportedRangeExtension();
    OxError GetRangeExtension(OxCtrlRangeExtension* value);
    OxError SetRangeExtension(OxCtrlRangeExtension value);
    signed char SupportedRangeExtensionSetting();
    OxError GetRangeExtensionSetting(OxCtrlRangeExtensionRange* value);
    OxError SetRangeExtensionSetting(OxCtrlRangeExtensionRange value);
    signed char SupportedXYZFormat();
    OxError GetXYZFormat(signed char* on);
    OxError SetXYZFormat(signed char on);
    signed char SupportedCompatibilityMode();
    OxError GetCompatibilityMode(signed char* on);
    OxError SetCompatibilityMode(signed char on);
    signed char SupportedCompatibilityModeWithFile();
    OxError GetCompatibilityModeWithFile(signed char* on);
    OxError SetCompatibilityModeWithFile(signed char on);
    // Only the models whose name (cut at its first '-') is ZE123, ZE105 or ZE107 ask item 11.
    signed char SupportedDPHPDControl(std::string const& product);
    OxError GetDPHPDControl(signed char* on);
    OxError SetDPHPDControl(signed char on);
    OxError ZQGetDPVersion(OxCtrlDPVersion* version);
    signed char FSSupportedDPVersion();
    OxError FSGetDPVersion(OxCtrlDPVersion* version);
    signed char SupportedDDCCISetting();
    OxError GetDDCCISettingKind(OxCtrlDDCCISettingKind* kind);
    OxError GetDDCCISetting(OxCtrlDDCCISetting* setting);
    OxError SetDDCCISetting(OxCtrlDDCCISetting setting);
    signed char SupportedHDCPAuthenticationStatus();
    OxError GetHDCPAuthenticationStatus(OxCtrlHDCPAuthenticationStatus* status);
    signed char SupportedSyncSignalEnable();
    OxError GetSyncSignalEnable(signed char* on);
    OxError SetSyncSignalEnable(signed char on);
    signed char SupportedBlueOnly();
    OxError GetBlueOnlyEnable(signed char* on);
    OxError SetBlueOnlyEnable(signed char on);
    signed char SupportedBlackInsertion();
    OxError GetBlackInsertion(signed char* value);
    OxError SetBlackInsertion(signed char value);
    signed char SupportedPseudoInterlace();
    OxError GetPseudoInterlace(signed char* on);
    OxError SetPseudoInterlace(signed char on);

    // ---- USB, KVM and power delivery (logic/Usb.cpp) -------------------------------------
    signed char SupportedUSBPowerSave();
    OxError GetUSBPowerSave(signed char* on);
    OxError SetUSBPowerSave(signed char on);
    signed char SupportedUSBPowerDelivery();
    OxError GetUSBPowerDelivery(OxCtrlUSBPowerDelivery* value);
    signed char SupportedUSBPowerDeliveryADValue();
    OxError GetUSBPowerDeliveryADValue(unsigned int* first, unsigned int* second);
    signed char SupportedUSBSelection();
    signed char SupportedUSBSelectionActive();
    OxError SetUSBSelection(OxCtrlUSBSelection selection);
    OxError GetUSBSelection(OxCtrlUSBSelection* selection, unsigned long position);
    OxError GetUSBSelection(OxCtrlUSBSelection* selection);
    OxError GetUSBSelectionActive(OxCtrlUSBSelection* selection);
    signed char SupportedKVMSetting();
    OxError GetKVMSetting(signed char* on);
    OxError SetKVMSetting(signed char on);
    signed char SupportedKVMSettingV2();
    OxError GetKVMSettingV2(OxCtrlKVMSetting* value);
    OxError SetKVMSettingV2(OxCtrlKVMSetting value);
    signed char SupportedEnableDC5VOutput();
    OxError GetEnableDC5VOutput(signed char* on);
    OxError SetEnableDC5VOutput(signed char on);
    // Two halves of port words, one per USB selection; refused: selection 255, a selection
    // without a half, a null array, more ports than a half holds.
    signed char SupportedInputPortInterlockedWithUSBSelection();
    OxError SetInputPortInterlockedWithUSBSelection(OxCtrlUSBSelection selection,
                                                    OxCtrlInputPort const* ports, unsigned int count);
    OxError GetInputPortInterlockedWithUSBSelection(OxCtrlUSBSelection selection,
                                                    OxCtrlInputPort* ports, unsigned int count);

    // ---- Self-calibration V5 objects: creation with their support bytes, reading and writing
    //      through the category-ID items or the older formats (logic/SelfCalibrationV5.cpp) ----
    OxError CreateSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, unsigned int lutLength, bool category0Only);
    OxError CreateSelfCalResultV5(OxCtrlSelfCalResultV5** out);
    OxError CreateSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out, unsigned int lutLength);
    OxError GetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, unsigned int lutLength, unsigned int bitDepth,
                                      unsigned int maxLevel, bool category0Only);
    OxError SetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5* target, unsigned int bitDepth, unsigned int maxLevel);
    OxError GetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5** out);
    OxError SetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5* result);
    OxError GetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out, unsigned int bitDepth,
                                             unsigned int maxLevel);
    OxError SetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5* setting, unsigned int bitDepth,
                                             unsigned int maxLevel);
    signed char SupportedSelfCalibrationV5();
    signed char SupportedSelfCalTargetV5();
    signed char SupportedSelfCalResultV5();
    signed char SupportedSelfCalResultSettingV5();
    signed char SupportedSelfCalTargetV5Property(OxCtrlSelfCalTargetV5Property property);
    signed char SupportedSelfCalResultV5Property(OxCtrlSelfCalResultV5Property property);
    signed char SupportedSelfCalResultSettingV5Property(OxCtrlSelfCalResultSettingV5Property property);
    signed char HasCommandSelfCalTargetV5();
    signed char HasCommandSelfCalResultV5();
    signed char HasCommandSelfCalResultSettingV5();
    signed char HasCommandSelfCalTargetV2();
    signed char HasCommandSelfCalTargetV1();
    signed char HasCommandSelfCalResultV3();
    signed char HasCommandSelfCalResultV2();
    signed char HasCommandSelfCalResultV1();
    signed char HasCommandSelfCalResultSettingV1();
    unsigned long SelfCalResultV5Size();

    // ---- Colour patches and on-screen markers (logic/Patches.cpp) ----------------------------
    signed char SupportedColorPatchGeneration();
    signed char SupportedColorPatch();
    signed char SupportedColorPatchFixed();
    OxError GenerateColorPatch(signed char on, OxCtrlColorPatchGenerationData const* data, unsigned int wait);
    OxError ShowColorPatch(OxCtrlColorPatch const& patch, unsigned int depth, unsigned int wait);
    OxError ShowColorPatchFixed(OxCtrlColorPatchFixed const& patch, unsigned int depth);
    OxError HideColorPatch();
    signed char SupportedIFSCalibrationWindow();
    OxError GetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow* window, bool single);
    OxError SetIFSCalibrationWindow(OxCtrlIFSCalibrationWindow const& window, bool single);
    signed char SupportedSafeAreaMarker();
    OxError SetSafeAreaMarker(signed char on, OXC_SAFEAREAMARKER_PARAMS* params);
    OxError GetSafeAreaMarker(signed char* on, OXC_SAFEAREAMARKER_PARAMS* params);
    OxError ShowCenterCrossMarker();
    OxError HideCenterCrossMarker();
    signed char SupportedDshot();
    OxError SetDshotMarker(unsigned short x, unsigned short y, signed char on);
    OxError GetDshotRGBAsXBitValue(OxCtrlBitDepth depth, RGBColour* rgb);
    signed char SupportedQuickCheck();
    OxError GetQuickCheck(unsigned int* value);
    OxError SetQuickCheck(unsigned int value);
    signed char SupportedPixelInspection();
    OxError ShowPixelInspectionMarker(unsigned int x, unsigned int y);
    OxError HidePixelInspectionMarker();
    OxError ExecutePixelInspection(unsigned int x, unsigned int y, signed char option,
                                   OxCtrlPixelInspectionResult* result);

    // ---- Self-calibration V1 to V4: targets, results, controls, schedules and clocks
    //      (logic/SelfCalibration.cpp, logic/SelfCalibrationControl.cpp) -------------------
    signed char SupportedSelfCalibrationTargetV2();
    signed char SupportedSelfCalibrationTargetV3();
    signed char SupportedSelfCalibrationResultV2();
    signed char SupportedSelfCalibrationResultV3();
    signed char SupportedSelfCalibrationResultV4();
    signed char SupportedSelfCalLStar();
    OxError GetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget* target);
    OxError SetSelfCalibrationTarget(OxCtrlSelfCalibrationTarget target);
    OxError GetSelfCalibrationTargetV2(OxCtrlSelfCalibrationTargetV2* target);
    OxError SetSelfCalibrationTargetV2(OxCtrlSelfCalibrationTargetV2 target);
    OxError GetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3* target);
    OxError SetSelfCalibrationTargetV3(OxCtrlSelfCalibrationTargetV3 target);
    OxError GetSelfCalibrationResult(OxCtrlSelfCalibrationResult* result);
    OxError SetSelfCalibrationResult(OxCtrlSelfCalibrationResult result);
    OxError GetSelfCalibrationResultV2(OxCtrlSelfCalibrationResultV2* result);
    OxError SetSelfCalibrationResultV2(OxCtrlSelfCalibrationResultV2 result);
    OxError GetSelfCalibrationResultV3(OxCtrlSelfCalibrationResultV3* result);
    OxError SetSelfCalibrationResultV3(OxCtrlSelfCalibrationResultV3 result);
    OxError GetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4* result);
    OxError SetSelfCalibrationResultV4(OxCtrlSelfCalibrationResultV4 result);
    OxError GetSelfCalibrationResultSetting(OxCtrlSelfCalibrationResultSetting* setting);
    OxError SetSelfCalibrationResultSetting(OxCtrlSelfCalibrationResultSetting setting);
    // State, targets selection, the monitor-side mutex and the small settings.
    signed char SupportedSelfCalibration();
    OxError GetSelfCalibrationState(OxCtrlSelfCalibrationState* state);
    OxError SetSelfCalibrationState(OxCtrlSelfCalibrationState state);
    OxError EnableSelfCalibration(unsigned int value);
    signed char SupportedSelfTargetMode();
    OxError GetSelfCalibrationTargetColorMode(unsigned int* value);
    OxError SetSelfCalibrationTargetColorMode(unsigned int value);
    OxError GetSelfCalibrationElapsedTime(unsigned long* value);
    signed char SupportedSelfCalibrationMutex();
    // The read and the write run inside the monitor's critical section where it offers one,
    // so that two hosts cannot both find the mutex free.
    OxError LockSelfCalibration(unsigned char owner, unsigned char value);
    OxError UnlockSelfCalibration(unsigned char owner);
    OxError GetSelfCalibrationMutexOwner(unsigned char* owner);
    OxError GetSelfCalibrationControlColorMode(unsigned int* code);
    OxError SetSelfCalibrationControlColorMode(unsigned int code);
    OxError GetSelfIndex(OxCtrlLumaform* mode, int* index);
    OxError SetSelfIndex(OxCtrlLumaform mode, int index);
    signed char SupportedSelfManagedTarget();
    OxError GetSelfTargetCount(unsigned int* count);
    OxError GetSelfTargetIndex(unsigned int* index);
    OxError SetSelfTargetIndex(unsigned int index);
    OxError GetOxIDForSelfTargetEnable(_OxID* item);
    OxError GetEnableSelfCalibrationMode(signed char* flags, unsigned int count);
    OxError SetEnableSelfCalibrationMode(signed char const* flags, unsigned int count);
    signed char SupportedSelfTargetPairing();
    OxError GetSelfTargetPairing(unsigned int* modes, unsigned int count);
    OxError SetSelfTargetPairing(unsigned int const* modes, unsigned int count);
    signed char SupportedAmbientLightCancelOnSelfCalibration();
    OxError GetAmbientLightCancelOnSelfCalibration(signed char* on);
    OxError SetAmbientLightCancelOnSelfCalibration(signed char on);
    OxError GetGammaAdjustmentState(signed char* on);
    OxError SetGammaAdjustmentState(signed char on);
    signed char SupportedSelfScheduleMenuLock();
    OxError GetSelfScheduleMenuLock(signed char* on);
    OxError SetSelfScheduleMenuLock(signed char on);
    signed char SupportedSelfCalibrationAgingTime();
    OxError GetSelfCalibrationAgingTime(unsigned int* value);
    OxError SetSelfCalibrationAgingTime(unsigned int value);
    signed char SupportedSelfCalibrationAgingTimeForBrightnessChange();
    OxError GetSelfCalibrationAgingTimeForBrightnessChange(unsigned int* value);
    OxError MeasureAmbientLight(double* lux, colour* c);
    OxError GetSelfCalibrationResultAmbientLight(double* lux, colour* c);
    OxError SetSelfCalibrationResultAmbientLight(double lux, colour c);
    OxError GetAmbientLight(_OxID item, double* lux, colour* c);
    OxError SetAmbientLight(_OxID item, double const& lux, colour const& c);
    signed char SupportedUsageTimeWithRTC();
    OxError GetUsageTimeWithRTC(OxCtrlUsageTimeWithRTC* usage);
    // Schedules, clocks and the next run.
    signed char SupportedSelfCalibrationSchedule();
    OxError GetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule* schedule);
    OxError SetSelfCalibrationSchedule(OxCtrlSelfCalibrationSchedule schedule);
    OxError GetSelfCalibrationScheduleV2(OxCtrlSelfCalibrationScheduleV2* schedule);
    OxError SetSelfCalibrationScheduleV2(OxCtrlSelfCalibrationScheduleV2 schedule);
    signed char SupportedSelfCalibrationClockTime();
    OxError GetClockTime(_OxID item, OxCtrlSelfCalibrationClockTime* time);
    OxError SetClockTime(_OxID item, OxCtrlSelfCalibrationClockTime const& time);
    OxError GetSelfCalibrationClockTime(OxCtrlSelfCalibrationClockTime* time);
    OxError SetSelfCalibrationClockTime(OxCtrlSelfCalibrationClockTime time);
    OxError GetSelfCalibrationResultTime(OxCtrlSelfCalibrationClockTime* time);
    OxError SetSelfCalibrationResultTime(OxCtrlSelfCalibrationClockTime time);
    signed char SupportedSelfNextSchedule();
    OxError GetNextSchedule(OxCtrlSelfQCFeature feature, OxCtrlSelfNextScheduleType type,
                            OxCtrlSelfNextSchedule* out);
    OxError GetSelfNextSchedule(OxCtrlSelfNextScheduleType type, OxCtrlSelfNextSchedule* out);
    // Self-correction (logic/SelfCorrection.cpp): the target and result items, the standard
    // mode's factory target and gains in the monitor's files.
    signed char SupportedSelfCorrection();
    OxError GetSelfCorrectionTarget(OxCtrlSelfCorrectionTarget* target);
    OxError SetSelfCorrectionTarget(OxCtrlSelfCorrectionTarget target);
    OxError GetSelfCorrectionResult(OxCtrlSelfCorrectionResult* result);
    OxError SetSelfCorrectionResult(OxCtrlSelfCorrectionResult result);
    OxError GetStandardModeSelfCorrectionTargetFactory(OxCtrlSelfCorrectionTarget* target);
    OxError GetStandardModeSelfCorrectionGain(double* red, double* green, double* blue);
    // The working file first, then its backup; a failure of either is returned.
    OxError SetStandardModeSelfCorrectionGain(double red, double green, double blue);
    // Power and power saving (logic/Power.cpp): the power item with the flag word as the
    // older monitors' fallback, the power-save state and the power-save setting.
    OxError SupportedPower(signed char* supported);
    OxError SupportedPowerItemOrFlagWord(_OxID item, signed char* supported);
    OxError GetPower(signed char* on);
    OxError SetPower(signed char on);
    OxError SupportedPowerSaveState(signed char* supported);
    OxError GetPowerSaveState(signed char* state);
    signed char SupportedPowerSaveSetting();
    OxError GetPowerSaveSetting(signed char* on);
    OxError SetPowerSaveSetting(signed char on);
    signed char SupportedPowerSaveSettingV2();
    OxError GetPowerSaveSettingV2(OxCtrlPowerSaveSettingV2* value);
    OxError SetPowerSaveSettingV2(OxCtrlPowerSaveSettingV2 value);
    // Automatic power saving by ambient light: item 0xFF010057 (8 or 9 bytes; the threshold of
    // two models big-endian) and its newer form 0xFF010078.
    signed char SupportedAutoGreenGlanceSettings();
    OxError GetAutoGreenGlanceSettings(OxCtrlAutoGreenGlanceSettings* settings, char const* product);
    OxError SetAutoGreenGlanceSettings(OxCtrlAutoGreenGlanceSettings const& settings,
                                       char const* product);
    OxError GetAutoGreenGlanceAmbientLightRange(unsigned int* upper, unsigned int* lower);
    signed char SupportedAutoGreenGlanceSettingsV2();
    OxError GetAutoGreenGlanceSettingsV2(OxCtrlAutoGreenGlanceSettingsV2* settings);
    OxError SetAutoGreenGlanceSettingsV2(OxCtrlAutoGreenGlanceSettingsV2 const& settings);
    // Automatic input selection (logic/Inputs.cpp): item 0x9A through the power slots, bit 4
    // of the flag word ("automatic input off") on the older monitors.
    OxError SupportedInputAuto(signed char* supported);
    OxError GetInputAuto(signed char* on);
    OxError SetInputAuto(signed char on);
    // The on-screen list of firmware versions (logic/OSDFirmware.cpp): from the item that
    // answers one entry per request, or from the files EFW000, EFW002 and EFW003; in the order
    // keys' order, entries with key 0 left out.
    OxError GetOSDDisplayFirmwareVersionsBAndP(std::vector<OxCtrlOSDDisplayFirmwareVersion>* out);
    OxError GetOSDDisplayFirmwareVersionsBAndPCount(unsigned int* count);
    OxError GetOSDDisplayFirmwareVersionsBAndP(OxCtrlOSDDisplayFirmwareVersion* entries,
                                               unsigned int count);
    OxError GetOSDDisplayFirmwareVersions(std::vector<OxCtrlOSDDisplayFirmwareVersion>* out);
    OxError GetOSDDisplayFirmwareVersionsCount(unsigned int* count);
    OxError GetOSDDisplayFirmwareVersions(OxCtrlOSDDisplayFirmwareVersion* entries,
                                          unsigned int count);
    // Input ports and split display (logic/Inputs.cpp): port words of item 0x71, the first
    // the port shown; split display mode 0x6B and its settings block 0xFF01012B.
    OxError SupportedPortSelect(signed char* supported);
    OxError GetPortSelect(int* value);
    OxError SetPortSelect(int const& value);
    OxError GetInputPortCount(unsigned int* count);
    OxError GetInputPorts(OxCtrlInputPort* ports, unsigned int count);
    OxError GetInputPort(OxCtrlInputPort* port);
    OxError SetInputPorts(OxCtrlInputPort const* ports, unsigned int count);
    OxError SetInputPort(OxCtrlInputPort port);
    OxError SupportedInputSignalMode(signed char* supported);
    OxError GetInputSignalMode(OxCtrlInputSignalMode* mode);
    signed char SupportedSplitDisplayMode();
    OxError GetSplitDisplayMode(OxCtrlSplitDisplayMode* mode);
    OxError SetSplitDisplayMode(OxCtrlSplitDisplayMode mode);
    signed char SupportedSplitDisplaySettings();
    OxError GetSplitDisplaySettings(OxCtrlSplitDisplayMode mode, OxCtrlSplitDisplaySettings* settings,
                                    OxCtrlInputPort* ports, unsigned int count);
    OxError SetSplitDisplaySettings(OxCtrlSplitDisplayMode mode, OxCtrlSplitDisplaySettings settings,
                                    OxCtrlInputPort const* ports, unsigned int count);
    static OxError ConvertSplitDisplaySettingsValue(unsigned int value, unsigned char* bit);
    static bool IsSplitDisplaySettingsPinP(OxCtrlSplitDisplayMode mode, unsigned int layout);
    // Signal type per input (item 0xFF01003B): one value (its maximum the set of choices) or
    // a block of selections followed by a 32-byte mask of the codes offered. `codeForm` turns
    // the one-value form's raw values into the library's codes.
    signed char SupportedSignalTypeSelection();
    OxError GetSupportedSignalTypeSelectionsCount(unsigned int* count);
    OxError GetSupportedSignalTypeSelections(OxCtrlSignalTypeSelection* codes, unsigned int count,
                                             bool codeForm);
    OxError GetSignalTypeSelection(unsigned int position, OxCtrlSignalTypeSelection* selection,
                                   bool codeForm);
    OxError SetSignalTypeSelection(unsigned int position, OxCtrlSignalTypeSelection selection,
                                   bool codeForm);
    // The remote control's signal-select support mode (item 0xFF010076).
    signed char SupportedRCSignalSelectSupportMode();
    OxError GetRCSignalSelectSupportMode(signed char* on);
    OxError SetRCSignalSelectSupportMode(signed char on);
    OxError SupportedRCSignalSelectSupportModeCount(unsigned int* count);
    signed char SupportedRCSignalSelectSupportModeV2();
    OxError GetRCSignalSelectSupportModeV2(unsigned int* value);
    OxError SetRCSignalSelectSupportModeV2(unsigned int value);
    signed char SupportedVisiblePinP();
    OxError GetVisiblePinP(signed char* on);
    OxError SetVisiblePinP(signed char on);
    signed char SupportedPinPLumaform();
    OxError GetPinPLumaform(OxCtrlLumaform* mode);
    OxError SetPinPLumaform(OxCtrlLumaform mode);
    // Signal information, info frames, resolutions and the analogue timing
    // (logic/SignalInfo.cpp; the info-frame decoding in logic/InfoFrame.cpp).
    signed char SupportedSignalInformation();
    OxError GetSignalInformation(unsigned int port, OxCtrlSignalInformation* info);
    signed char SupportedSignalInfoFrame();
    OxError GetSignalInfoFrame(OxCtrlSignalInfoFrame* frame, bool secondForm);
    OxError GetNativeResolution(unsigned int* width, unsigned int* height);
    signed char SupportedSignalResolution();
    OxError GetSignalResolutionElement(_OxID item, unsigned int index, unsigned int* value);
    OxError GetSignalResolution(unsigned int index, unsigned int* width, unsigned int* height);
    signed char SupportedInputSignalDisplayArea();
    OxError GetInputSignalDisplayArea(OxCtrlColorPatchRect* rects, unsigned int count);
    OxError SetAutoAdjust(OxCtrlAutoAdjustKind kind, signed char wait);
    // Analogue timing through the typed slots: clock 0x3C, phase 0x3D, positions 0x8D, 0x8E.
    OxError GetFixedDataClock(signed char* supported, unsigned long* max, unsigned long* min);
    OxError GetClock(unsigned long* value);
    OxError GetFixedDataClockPhase(signed char* supported, unsigned long* max, unsigned long* min);
    OxError GetClockPhase(unsigned long* value);
    OxError GetHPosition(unsigned long* value);
    OxError GetVPosition(unsigned long* value);
    OxError GetAutoAdjust(OxCtrlAutoAdjustKind* kind);
    // The presence and ambient sensor (logic/PresenceSensor.cpp): item 0xAA and its 4-byte
    // companions 0xAB to 0xAD, the timing block 0xFF100044 and the power state 0xFF100045; which
    // questions apply depends on the sensor type.
    OxError SupportedGreenGlanceSense(signed char* supported);
    OxError GetGreenGlanceSense(signed char* on);
    OxError SetGreenGlanceSense(signed char on);
    int GetGreenGlanceSenseSensorType();
    signed char SupportedGreenGlanceSenseV2();
    OxError GetGreenGlanceSenseV2(OxCtrlGreenGlanceSenseV2Type* value);
    OxError SetGreenGlanceSenseV2(OxCtrlGreenGlanceSenseV2Type value);
    signed char SupportedGreenGlanceSenseStatus();
    OxError GetGreenGlanceSenseStatus(OxCtrlGreenGlanceSenseStatus* status);
    signed char SupportedGreenGlanceSenseLevel();
    OxError GetGreenGlanceSenseLevel(OxCtrlGreenGlanceSenseLevel* level);
    OxError SetGreenGlanceSenseLevel(OxCtrlGreenGlanceSenseLevel level);
    signed char SupportedGreenGlanceSenseSensitivity();
    OxError GetGreenGlanceSenseSensitivity(OxCtrlGreenGlanceSenseSensitivity* value);
    OxError SetGreenGlanceSenseSensitivity(OxCtrlGreenGlanceSenseSensitivity value);
    signed char SupportedGreenGlanceSenseControl();
    OxError GetGreenGlanceSenseControl(OxCtrlGreenGlanceSenseControlType* value);
    OxError SetGreenGlanceSenseControl(OxCtrlGreenGlanceSenseControlType value);
    signed char SupportedGreenGlanceSenseTimeIndex();
    OxError GetGreenGlanceSenseTimeIndex(OxCtrlGreenGlanceSenseTimeIndex* value);
    OxError SetGreenGlanceSenseTimeIndex(OxCtrlGreenGlanceSenseTimeIndex value);
    signed char SupportedGreenGlanceSenseTime();
    OxError GetGreenGlanceSenseTime(OxCtrlGreenGlanceSenseTime* time);
    signed char SupportedGreenGlanceSensePowerState();
    OxError GetGreenGlanceSensePowerState(OxCtrlGreenGlanceSensePowerState* state);
    // Picture-processing switches (logic/PictureFeatures.cpp): JRV with its priority and
    // brightness improvement, uniformity, colour matrix, Crispfit, Deepglow, the GreenGlance
    // optimiser, the screen size and the colour-banding fix.
    signed char SupportedJRVBrightImproveSetting();
    OxError GetJRVBrightImproveSetting(signed char* on);
    OxError SetJRVBrightImproveSetting(signed char on);
    OxError SetDefaultJRVBrightImproveSetting();
    signed char SupportedJRVPriority();
    OxError GetJRVPriority(OxCtrlJRVPriority* priority);
    OxError SetJRVPriority(OxCtrlJRVPriority priority);
    signed char SupportedJRVEnable();
    OxError SetJRVEnable(int value);
    signed char SupportedColorMatrixEnable();
    OxError SetColorMatrixEnable(int value);
    signed char SupportedUniformityEnable();
    OxError GetUniformityEnable(signed char* on);
    OxError SetUniformityEnable(signed char on);
    signed char SupprotedCrispfit();
    OxError GetCrispfit(unsigned long* value);
    OxError SetCrispfit(unsigned long value);
    signed char SupprotedDeepglow();
    OxError GetDeepglow(unsigned long* value);
    OxError SetDeepglow(unsigned long value);
    signed char SupprotedGreenGlanceOptimizer();
    OxError GetGreenGlanceOptimizer(signed char* on);
    OxError SetGreenGlanceOptimizer(signed char on);
    OxError GetGreenGlanceOptimizerEnable(signed char* on);
    OxError SetGreenGlanceOptimizerEnable(signed char on);
    OxError GetGreenGlanceOptimizerStatus(signed char* status);
    signed char SupportedScreenSize();
    OxError GetScreenSize(OxCtrlScreenSize* size);
    OxError SetScreenSize(OxCtrlScreenSize size);
    OxError FixColorBanding();

    // ---- Analogue timing setters and power-saving resolution (logic/AnalogueTiming.cpp) -----
    // The remaining item-free forms of the typed slots: clock 0x3C and phase 0x3D setters,
    // positions 0x8D and 0x8E with their ranges, power-saving resolution 0xB6.
    OxError SetClock(unsigned long const& value);
    OxError SetClockPhase(unsigned long const& value);
    OxError GetFixedDataHPosition(signed char* supported, unsigned long* max, unsigned long* min);
    OxError SetHPosition(unsigned long const& value);
    OxError GetFixedDataVPosition(signed char* supported, unsigned long* max, unsigned long* min);
    OxError SetVPosition(unsigned long const& value);
    OxError GetFixedDataPowerResolution(signed char* supported, unsigned long* max, unsigned long* min);
    OxError GetPowerResolution(unsigned long* value);
    OxError SetPowerResolution(unsigned long const& value);
    // ---- HDR and tone settings (logic/HdrTone.cpp) -------------------------------------------
    // Clipping 0xff010064; the HLG system gamma block 0xff010114 of 1 to 3 bytes (switch, gamma
    // code, clipping: the size tells which fields exist), changed by reading and writing the
    // whole block; black level lift 0xff010119 centred on half its range; Limited109 0xff01011a;
    // gamma TC status 0xff020047 and its 128-byte parameter block 0xff020048; JRV TC 0xff020049.
    signed char SupportedClipping();
    OxError GetClipping(signed char* on);
    OxError SetClipping(signed char on);
    signed char SupportedHLGSystemGamma();
    signed char SupportedHLGSystemGammaClipping();
    OxError GetHLGSystemGammaDirect(std::vector<unsigned char>* bytes, unsigned int minimum);
    OxError GetHLGSystemGammaEnable(signed char* on);
    OxError SetHLGSystemGammaEnable(signed char on);
    OxError GetHLGSystemGamma(OxCtrlHLGSystemGamma* gamma);
    OxError SetHLGSystemGamma(OxCtrlHLGSystemGamma gamma);
    OxError GetHLGSystemGammaClipping(signed char* on);
    OxError SetHLGSystemGammaClipping(signed char on);
    signed char SupportedBlackLevelLift();
    long GetBlackLevelLiftRawValueOffset();
    OxError GetRangeBlackLevelLift(long* maximum, long* minimum);
    OxError GetBlackLevelLift(long* value);
    OxError SetBlackLevelLift(long value);
    signed char SupportedLimited109Setting();
    OxError GetLimited109Setting(OxCtrlLimited109Setting* setting);
    OxError SetLimited109Setting(OxCtrlLimited109Setting setting);
    signed char SupportedGammaTCStatus();
    OxError GetGammaTCStatus(OxCtrlGammaTCStatus* status);
    OxError SetGammaTCStatus(OxCtrlGammaTCStatus status);
    signed char SupportedJRVTCStatus();
    OxError GetJRVTCStatus(OxCtrlJRVTCStatus* status);
    OxError SetJRVTCStatus(OxCtrlJRVTCStatus status);
    signed char SupportedGammaTCParameter();
    OxError GetGammaTCParameter(OxCtrlGammaTCParameter* parameter);
    OxError SetGammaTCParameter(OxCtrlGammaTCParameter const& parameter);
    // ---- Mode settings and the automatic brightness through files ---------------------------
    // Colour matrix n (0 to 2) of a mode: PRM186 with numbered modes, else the colour mode's
    // colour-parameter record.
    OxError GetColorMatrix32AtMode(unsigned int mode, unsigned short n, double (*matrix)[9]);
    // The automatic-brightness switch: item 0x4B, or byte 0 of record 0 of MON625 and then
    // MON340 on monitors whose current flavour keeps it in files.
    OxError SetGlowsteer(signed char const& on);
    OxError SetGlowsteerWithFile(char const* name, signed char const& on);
    OxError SetGlowsteerUsingFileSystem(signed char const& on);
    // ---- Category-ID data blocks (logic/CategoryIDData.cpp): the read and write protocols of
    //      the items whose records are spread over categories; the block layout is the codec's.
    // The number of categories the item reports; 0 on any failure.
    uint64_t GetCategoryCount(_OxID item);
    OxError SelectCategory(_OxID item, unsigned long category);
    // Selects category 0, then reads one block per category (or only category 0).
    OxError GetDataForCategoryIDDataFormattedCommand(_OxID item, qora_oxc::CategoryData* out,
                                                     bool category0Only);
    // Writes the categories of the map that the monitor has; a category whose entries do not
    // fit a block refuses the whole write (0x80000003) before any block is sent.
    OxError SetDataForCategoryIDDataFormattedCommand(_OxID item,
                                                     qora_oxc::CategoryData const& categories);

    // ---- Self-QC (logic/SelfQC.cpp, logic/SelfQCControl.cpp): parameter pages and V1 data
    //      lists, targets, results and summaries, states, target selection, LEA records and
    //      schedules; the self-target enable mask.
    OxError GetSelfQCParameterMap(_OxID item, qora_oxc::SelfQCParameterMap* out, bool firstPageOnly);
    // Only parameters the monitor holds, each in a slot at least its size: anything else
    // refuses the whole write (0x80000003) before a page is written.
    OxError SetSelfQCParameterMap(_OxID item, qora_oxc::SelfQCParameterMap const& map);
    OxError GetSelfQCV1DataSupportList(_OxID item, qora_oxc::SelfQCV1Support* bits);
    OxError GetSelfQCV1DataAtIndex(_OxID item, unsigned long index, unsigned int id,
                                   unsigned long largest, qora_oxc::SelfQCParameterMap* out);
    OxError SetSelfQCV1DataAtIndex(_OxID item, unsigned long index,
                                   qora_oxc::ByteVector const& value);
    OxError GetSelfQCParameterMapForV1(_OxID item, qora_oxc::SelfQCV1Info const* table,
                                       qora_oxc::SelfQCParameterMap* out);
    OxError SetSelfQCParameterMapForV1(_OxID item, qora_oxc::SelfQCV1Info const* table,
                                       qora_oxc::SelfQCParameterMap const& map);
    signed char SupportedSelfQCCalTargetV1();
    signed char SupportedSelfQCCalTargetV2();
    signed char SupportedSelfQCGSCTargetV1();
    signed char SupportedSelfQCGSCTargetV2();
    signed char SupportedSelfQCCalLastTargetV1();
    signed char SupportedSelfQCCalLastTargetV2();
    signed char SupportedSelfQCGSCLastTargetV1();
    signed char SupportedSelfQCGSCLastTargetV2();
    signed char SupportedSelfQCCalResultV1();
    signed char SupportedSelfQCCalResultV2();
    signed char SupportedSelfQCGSCResultV1();
    signed char SupportedSelfQCGSCResultV2();
    OxError GetSupportedSelfQCGSCLastTargetCount(unsigned int* count);
    OxError GetSupportedSelfQCGSCResultCount(unsigned int* count);
    OxError GetSelfQCErrorCodeSize(unsigned int* size);
    OxError GetSelfQCCalTarget(OxCtrlSelfQCCalTarget* target);
    OxError SetSelfQCCalTarget(OxCtrlSelfQCCalTarget const& target);
    OxError GetSelfQCGSCTarget(OxCtrlSelfQCGSCTarget* target);
    OxError SetSelfQCGSCTarget(OxCtrlSelfQCGSCTarget const& target);
    OxError GetSelfQCCalLastTarget(OxCtrlSelfQCCalLastTarget* target);
    OxError GetSelfQCGSCLastTarget(OxCtrlSelfQCGSCLastTarget* first, OxCtrlSelfQCGSCLastTarget* second);
    // `divisor` is the LUT maximum level of the capability profile; 0: 0x80000007.
    OxError GetSelfQCCalResult(OxCtrlSelfQCCalResult* result, unsigned long divisor);
    OxError GetSelfQCGSCResult(OxCtrlSelfQCGSCResult* result, unsigned long divisor);
    OxError GetSelfQCCalResultSummary(OxCtrlSelfQCCalSummary* out, unsigned int count);
    OxError GetSelfQCGSCResultSummary(OxCtrlSelfQCGSCSummary* out, unsigned int count);
    signed char SupportedSelfQCCal();
    signed char SupportedSelfQCGSC();
    signed char SupportedSelfQCLEA();
    OxError GetSelfQCGSCState(OxCtrlSelfQCState* state);
    OxError SetSelfQCGSCState(OxCtrlSelfQCState state);
    OxError GetSelfQCLEAState(OxCtrlSelfQCState* state);
    OxError SetSelfQCLEAStateToStop();
    signed char SupportedSelfSelectMode();
    signed char SupportedSelfSelectTarget();
    OxError GetOxIDForSelfTargetSelect(_OxID* item);
    OxError GetSelfQCTargetSelect(unsigned int* value);
    OxError SetSelfQCTargetSelect(unsigned int value);
    signed char SupportedSelfQCLEAMeasTiming();
    OxError GetSelfQCLEAMeasTiming(OxCtrlSelfQCMeasTiming* timing);
    OxError SetSelfQCLEAMeasTiming(OxCtrlSelfQCMeasTiming timing);
    signed char SupportedSelfQCRecalibrationForGSCErrorEnable();
    OxError GetSelfQCRecalibrationForGSCErrorEnable(signed char* on);
    OxError SetSelfQCRecalibrationForGSCErrorEnable(signed char on);
    OxError GetSelfQCLEADataRawUcharVector(OxCtrlSelfQCLEAIndex index, qora_oxc::ByteVector* out);
    OxError GetSelfQCLEAData(OxCtrlSelfQCLEAIndex index, OxCtrlSelfQCLEAData* out, unsigned long divisor);
    OxError GetSelfQCLEADataRaw(OxCtrlSelfQCLEAIndex index, OxCtrlSelfQCLEADataRaw* out);
    OxError GetSelfQCSchedule(_OxID item, OxCtrlSelfQCSchedule* schedule);
    OxError SetSelfQCSchedule(_OxID item, OxCtrlSelfQCSchedule const& schedule);
    OxError GetSelfQCCalSchedule(OxCtrlSelfQCSchedule* schedule);
    OxError SetSelfQCCalSchedule(OxCtrlSelfQCSchedule const& schedule);
    OxError GetSelfQCGSCSchedule(OxCtrlSelfQCSchedule* schedule);
    OxError SetSelfQCGSCSchedule(OxCtrlSelfQCSchedule const& schedule);
    OxError GetNextScheduleFromSelfQCSchedule(OxCtrlSelfQCFeature feature, OxCtrlSelfNextSchedule* out);
    OxError GetSelfQCNextSchedule(OxCtrlSelfQCFeature feature, OxCtrlSelfNextScheduleType type,
                                  OxCtrlSelfNextSchedule* out);
    signed char SupportedSelfTargetEnable();
    OxError GetSelfTargetEnable(unsigned short* mask);
    OxError SetSelfTargetEnable(unsigned short mask);
};

// The largest level of a colour patch of `depth` bits (8, 10, 12); 0 for any other depth.
unsigned int GetColorPatchMaxValue(unsigned int depth);

#endif
