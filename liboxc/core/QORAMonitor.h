// One physical monitor, named by serial and product, with its interface objects in search
// order, its profiles and its lock; and the process-wide registry of monitors.
//
// The facade members (OxCtrlX -> OxX) are declared from the export table; rule-driven bodies are
// generated, the others live in core/facade/<family>.cpp.
#ifndef OXC_CORE_QORAMONITOR_H
#define OXC_CORE_QORAMONITOR_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <oxctrl_types.h>

#include "core/Dispatch.h"
#include "core/QORAModeProfile.h"
#include "core/QORAMonitorProfile.h"
#include "core/QORAMonitorReport.h"
#include "logic/QORAMonitorInterface.h"

class QORAMonitor {
public:
    using Key = std::pair<std::string, std::string>;  // serial, product; byte-wise order
    using Registry = std::map<Key, QORAMonitor*>;

    QORAMonitor(std::string serial, std::string product, OxCtrlCommunicationPass pass);
    virtual ~QORAMonitor();
    QORAMonitor(const QORAMonitor&) = delete;
    QORAMonitor& operator=(const QORAMonitor&) = delete;

    // ---- The registry (changed only under the release guard or the registry lock) -----------
    static void AddMonitors(const std::vector<QORAMonitorInterface*>& interfaces,
                            OxCtrlCommunicationPass pass);
    static unsigned long FindAllMonitor(const std::vector<OxCtrlCommunicationPass>& passes);
    static OxError AddMonitorInstance(void* handle, std::string* serial, std::string* product);
    static OxError RemoveMonitorInstance(const std::string& serial, const std::string& product);
    static OxError ReleaseAllMonitor();
    static const Registry& GetAllMonitor();

    void ReleaseMyself();
    std::string OxGetSerial() const { return serial_; }
    std::string OxGetProduct() const { return product_; }
    OxCtrlCommunicationPass OxGetComPath() const { return pass_; }
    void lock() { lock_.lock(); }
    void unlock() { lock_.unlock(); }

    // Reads the capability block (or builds the default-data profile) and the mode profile.
    OxError OxParseMonitorProfile();
    OxError OxParseModeProfile();

    const std::vector<QORAMonitorInterface*>& interfaces() const { return interfaces_; }
    const QORAMonitorProfile* profile() const { return profile_.get(); }
    const QORAModeProfile* modeProfile() const { return modeProfile_.get(); }

    // ---- Facade members ---------------------------------------------------------------------
#include "oxctrl_facade_members.inc"

    // The report channel: stopped by a hand-written export inside a release guard; reports
    // delivered to the registered callbacks.
    OxError OxStopReport();
    OxError ExecuteRegisterdReportOn(_OxID item, const unsigned char* data, unsigned long length);
    OxError ExecuteRegisterdReportOff();

    // Virtual keys of the profile as single-bit masks (the exports convert bit numbers).
    OxError OxEnumVirtualKey(unsigned long index, _OXPROFILE_VIRTUALKEY* key);
    OxError OxSetVirtualKey(const _OXPROFILE_VIRTUALKEY& key);

    // Facade members that only other members call.
    signed char OxSupportedMedicalModeSkip();
    signed char OxSupportedMedicalModeName();
    // The product's mode names and skip flags live in the mode-name files.
    bool IsModeNameHidden() const;
    // Position of a code in the product's list of colour modes.
    bool GetIndexOfLumaform(OxCtrlLumaform code, unsigned int* position) const;

    // Tone LUTs and front LUTs (core/facade/tonelut.cpp): members only other members and the
    // hand-written exports call.
    signed char OxSupportedLUTEnabled();
    OxError OxGetLUTEnabled(signed char* front, signed char* second);
    OxError OxSetLUTEnabled(signed char front, signed char second);
    signed char OxSupportedLUT8bit();
    OxError OxSupportedLUT(signed char* supported, OxCtrlLUTKind kind);
    // The 8-bit tables travel as table data (items 27/28) rather than typed LUT pages.
    bool ShouldUseTableDataCommands();
    // Whether a LUT of the kind may be moved: 0, or why not.
    OxError CheckLUTType(OxCtrlLUTKind kind);
    OxError OxGetLUT(const char* serial, const char* product, OxCtrlLUTKind kind,
                     double (*lut)[256], const signed char& flag);
    OxError OxSetLUT(const char* serial, const char* product, OxCtrlLUTKind kind,
                     const double (*lut)[256], const signed char& flag);
    // The power of the compressed 8-bit tone words in the current colour mode.
    double toneGamma();

    // Key lock (core/facade/keys.cpp).
    bool isValidKeyId(OxCtrlKeyPushCountKeyID key);
    // The profile lists the virtual key.
    bool hasFunction(_OXPROFILE_VIRTUALKEY key);
    // The profile lists the colour adjustment or the LUT data type.
    bool hasColorAdjustment(_OXPROFILE_COLORADJUSTMENT adjustment) const;
    bool hasLUTDataType(_OXPROFILE_LUTDATATYPE type) const;
    // The colour matrix is the six-colour master matrix (adjustment 0x80000000).
    bool has6ColorsMatrix() const;

    // Settings of a mode read from files (core/facade/modefiles.cpp).
    bool SupportsGetMonitorParameterFromFileSystem();
    OxError CreateFrontGammaFlashNumberTableForMode(std::vector<std::string>* names);
    OxError CreateFrontGammaFlashNumberTableForLumaform(std::vector<std::string>* names);
    // Picture members reached from the hand-written brightness and contrast exports.
    OxError OxGetBrightness(double* ratio, unsigned long* step);
    OxError OxSetBrightness(double const& ratio, unsigned long const& step, signed char const& byStep);
    OxError OxGetContrast(double* ratio, unsigned long* step);
    OxError OxSetContrast(double const& ratio, unsigned long const& step, signed char const& byStep);
    OxError OxGetFixedDataContrast(signed char* supported, long* max, long* min, long* defaultStep);
    // Six-colour hue and saturation: the range of colours 0 to 5 on the first object (that of
    // colour 5 left), or of the seventh item alone.
    OxError OxGetFixedData6ColorsHue(signed char* supported, long* max, long* min, signed char seventh);
    OxError OxGetFixedData6ColorsSaturation(signed char* supported, long* max, long* min, signed char seventh);
    OxError OxGet6ColorsHue(unsigned long* value, OxCtrlSixColorsHue colour);
    OxError OxSet6ColorsHue(unsigned long const& value, OxCtrlSixColorsHue colour);
    OxError OxGet6ColorsSaturation(unsigned long* value, OxCtrlSixColorsSaturation colour);
    OxError OxSet6ColorsSaturation(unsigned long const& value, OxCtrlSixColorsSaturation colour);
    // Six-colour lightness relative to the middle of the item's range.
    OxError OxGetFixedData6ColorsLightness(signed char* supported, long* max, long* min);
    OxError OxGet6ColorsAllLightness(OXC_6COLORS_VALUE* values);
    OxError OxSet6ColorsAllLightness(OXC_6COLORS_VALUE values);
    OxError OxGetColourLightness(int colour, long* value);
    OxError OxSetColourLightness(int colour, long value);
    // Whether the monitor takes colour temperatures in kelvin rather than by table code.
    bool directColorTemperature();
    // 3D LUT and media emulation facts of the profile, and the checks before a 3D LUT moves.
    std::string trimmedProduct() const;
    unsigned short lut3DGridCount() const;
    unsigned int mediaEmuSlots() const;
    OxError lut3DChecks(const void* lut, unsigned short grid, bool factory);
    signed char lut3DFast();

    // Monitor mutex, single resets and saving (core/facade/signals.cpp): the hand-written
    // exports call these; reset and save receive the monitor key again and do not use it.
    OxError OxGetMonitorMutex(signed char* taken, signed char wait);
    OxError OxReleaseMonitorMutex(signed char* released, signed char wait);
    OxError OxEachReset(char const* serial, char const* product, OxCtrlResetKind kind);
    OxError OxCurrentSave(char const* serial, char const* product, OxCtrlSaveUsage usage,
                          unsigned short value);
    // Self-calibration V5 objects (core/facade/selfcalv5.cpp): the members behind the exports
    // that hand out a new object, and the sizes the capability profile gives them.
    OxError OxCreateSelfCalTargetV5(OxCtrlSelfCalTargetV5** out);
    OxError OxGetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, bool category0Only);
    OxError OxCreateSelfCalResultV5(OxCtrlSelfCalResultV5** out);
    OxError OxGetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5** out);
    OxError OxCreateSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out);
    OxError OxGetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out);
    unsigned int v5PatchDepth() const;
    unsigned int v5MaxLevel() const;

private:
    // The input-port list: {0, 1}, replaced by the capability profile's list.
    OxError portList(QORAInputPort* ports) const;
    // The native resolution and the capability profile's sensor position, 0 where unknown.
    void sensorPositionInputs(uint32_t* width, uint32_t* height, uint32_t* x, uint32_t* y);
    void buildDefaultProfile();
    // Colour modes: the product's list of codes and the full list of the capability profile;
    // whether the monitor has numbered modes; the skip table kept in the mode-name files and its
    // old layout (one port flag in each of the last three records).
    OxError productLumaforms(std::vector<OxCtrlLumaform>* out) const;
    OxError fullLumaforms(std::vector<OxCtrlLumaform>* out) const;
    bool modePath();
    bool skipFlagsInFiles();
    signed char oldSkipLayout();
    template <typename ModeOp, typename CodeOp, typename FileOp, typename MedicalOp>
    OxError lumaformName(OxCtrlLumaform code, ModeOp byMode, CodeOp byCode, FileOp byFile,
                         MedicalOp byMedical);

    std::string serial_;
    std::string product_;
    OxCtrlCommunicationPass pass_;
    std::vector<QORAMonitorInterface*> interfaces_;  // owned by the transport's list
    std::unique_ptr<QORAMonitorProfile> profile_;
    std::unique_ptr<QORAModeProfile> modeProfile_;
    std::recursive_mutex lock_;
    std::unique_ptr<QORAMonitorReport::CallbackManager> callbacks_;
};

#endif
