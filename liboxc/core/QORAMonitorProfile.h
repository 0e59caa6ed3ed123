// The monitor's capability profile: read once from the capability tag block when the monitor is
// registered (or built from per-model data for monitors without one), answered from memory.
#ifndef OXC_CORE_QORAMONITORPROFILE_H
#define OXC_CORE_QORAMONITORPROFILE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <colour_types.h>
#include <oxctrl_types.h>
#include <oxctrl_devinfo_types.h>

#include "core/QORAInputPort.h"

typedef uint32_t _OXPROFILE_FC_MODE;
typedef uint32_t _OXPROFILE_COLORADJUSTMENT;
typedef uint32_t _OXPROFILE_LUTDATATYPE;
typedef uint32_t _OXPROFILE_VIRTUALKEY;
typedef uint32_t _OXPROFILE_FRONTKEY;
typedef uint32_t _OXPROFILE_SOUND;
typedef uint32_t _OXPROFILE_VIRTUALKEY_EX;
typedef uint32_t _OXPROFILE_HOTKEYFUNCTION;
typedef int32_t OxCtrlSelfCalibrationScheduleType;
typedef int32_t OxCtrlSplitDisplayMode;

// The capability record: scalar capabilities and a few lists.
struct _OXPROFILES_TAGDATA {
    uint64_t lutMaxLevel = 0;
    uint64_t lumaformMask = 0;        // codes 0-31
    uint64_t colorTemperatureMask = 0;
    uint32_t colorAdjustmentMask = 0;
    uint32_t tag10 = 0;
    uint32_t lutDataTypeMask = 0;
    uint32_t gammaMask = 0;           // first form
    uint32_t virtualKeyMask = 0;
    uint32_t tag16 = 0;
    uint32_t tag17 = 0;
    uint32_t functions0[18] = {};     // colour modes 0-17
    uint64_t gammaMask2 = 0;          // second form
    uint32_t functions18[17] = {};    // colour modes 18-34
    uint32_t specialGammaMask = 0;
    uint32_t numModes = 0;
    uint32_t gamutMask = 0;
    uint64_t lumaformMaskHigh = 0;    // codes 32-63
    std::vector<int> lutKinds;
    uint32_t defaultContrast = 0;
    QORAInputPort inputPorts{0, 1};
    std::vector<std::pair<int, uint32_t>> portCalModes;
    uint32_t mediaEmuExtensions = 0;
    uint32_t functions35[13] = {};    // colour modes 35-47
    uint32_t colorPanel = 0;          // 0: monochrome panel
    uint32_t reducedFormats = 0;
    uint32_t rearGammaMaxColor = 0;
    uint32_t rearGammaMaxMono = 0;
    uint32_t colorPatchBitDepth = 0;
    uint32_t colorCircuitBitDepth = 0;
    uint32_t pbypType = 0;
    int32_t brightnessCurveType = -1;
    std::vector<std::pair<OxCtrlInputPort, std::string>> portNames;
    int32_t daisyChain = -1;
    int32_t pbypLayout[3] = {-1, -1, -1};  // split modes 1, 3, 4

    // Function word of colour mode 0-47; null for modes without one.
    uint32_t* functionWord(unsigned int mode);
};

class QORAMonitorProfile {
public:
    // From the monitor's block; `has3DLUT` steers the per-model additions. A block larger than
    // a tag block can be (65,535 bytes) is refused as unreadable.
    QORAMonitorProfile(const unsigned char* data, const unsigned long& size, const std::string& model,
                       signed char has3DLUT);
    // From per-model default data only; `record` is the caller's working record.
    QORAMonitorProfile(_OXPROFILES_TAGDATA* record, const std::string& model);

    // Per-model facts: the default record of a model without a block, and the additions that
    // win over the block.
    static OxError GetParsedTagData(std::string model, _OXPROFILES_TAGDATA* record);
    _OXPROFILES_TAGDATA GetAdditionalData(std::string model, const _OXPROFILES_TAGDATA& base,
                                          signed char has3DLUT);

    OxError GetTagLUTMaxLevel(unsigned long* out) const;
    unsigned int GetLUTMaxValueBitCount() const;
    OxError GetTagDefaultContrast(unsigned int* out) const;
    OxError GetTagNumModes(unsigned int* out) const;
    OxError GetTagLUTKindData(std::vector<int>* out) const;
    OxError GetTagPortCalMode(std::vector<std::pair<int, unsigned int>>* out) const;
    OxError GetTagInputPort(QORAInputPort* out) const;
    OxError GetTagPortName(OxCtrlInputPort port, std::string* out) const;
    OxError GetTagLumaform(std::vector<OxCtrlLumaform>* out) const;
    // The colour modes a model offers: a fixed list for the models that keep their mode names in
    // files, else the profile's list.
    OxError GetTagLumaform(std::vector<OxCtrlLumaform>* out, const std::string& model) const;
    OxError GetTagSupportedFunction(const OxCtrlLumaform& mode, OXC_FC_INFORMATION* out) const;
    OxError ConvertFCModeToFunctionsTag(OxCtrlLumaform mode, unsigned int* out) const;
    bool IsSupportedFunctionOfLumaform(OxCtrlLumaform mode, OxCtrlFCFunction function) const;
    OxError GetTagColorTemperature(std::vector<std::pair<unsigned short, unsigned long>>* out) const;
    std::vector<uint16_t> supportsColorTemperatures() const { return colorTemperatures_; }
    OxError GetTagColorAdjustment(std::vector<_OXPROFILE_COLORADJUSTMENT>* out) const;
    OxError GetTagLUTDataType(std::vector<_OXPROFILE_LUTDATATYPE>* out) const;
    OxError GetTagVirtualuKey(std::vector<_OXPROFILE_VIRTUALKEY>* out) const;
    OxError GetTagGamma(const std::string& model, std::vector<std::pair<unsigned short, double>>* out) const;
    OxError GetTagGamut(std::vector<unsigned short>* out) const;
    OxError GetTagSelfScheduleType(std::vector<OxCtrlSelfCalibrationScheduleType>* out) const;
    OxError GetMediaEmuExtension(signed char* out, unsigned int index) const;
    OxError GetCalWindowRect(OxCtrlColorPatchRect* rect) const;
    bool IsMonochromePanel() const { return record_.colorPanel == 0; }
    bool IsInputGammaReducedFormat() const { return record_.reducedFormats & 1u; }
    bool IsSelfCompensationToneDataReducedFormat() const { return record_.reducedFormats & 2u; }
    OxError GetRearGammaMaxColor(unsigned int* out) const;
    OxError GetRearGammaMaxMono(unsigned int* out) const;
    int GetColorPatchBitDepth() const { return static_cast<int>(record_.colorPatchBitDepth); }
    int GetColorCircuitBitDepth() const { return static_cast<int>(record_.colorCircuitBitDepth); }
    int GetMonitorPbyPType() const { return static_cast<int>(record_.pbypType); }
    int GetBrightnessCurveType() const { return record_.brightnessCurveType; }
    int GetDaisyChainSupport() const { return record_.daisyChain; }
    int GetPbyPLayoutSupport(OxCtrlSplitDisplayMode mode) const;
    uint16_t getLut3DGridCount() const { return gridCount_; }
    std::vector<uint16_t> getLut3DGridLevels() const { return gridLevels_; }
    uint16_t getPanelRevision() const { return panelRevision_; }
    uint32_t getNativeResH() const { return nativeH_; }
    uint32_t getNativeResV() const { return nativeV_; }
    uint32_t getSensorMeasurePosX() const { return sensorX_; }
    uint32_t getSensorMeasurePosY() const { return sensorY_; }
    uint32_t getMediaEmu() const { return mediaEmu_; }
    std::vector<OxCtrlInputPort> getUSBCAltModePort() const { return usbcPorts_; }
    bool hasD65CRT() const { return d65_.x > 0 && d65_.y > 0; }
    colour getD65CRT() const { return d65_; }
    bool supportsSPTestPatternCenterCross() const { return centreCross_ != 0; }
    // Front keys, sounds, extended virtual keys and hot-key functions have no tag the profile
    // reads: each answers 0 and leaves its output as it is.
    OxError GetTagFrontKey(_OXPROFILE_FRONTKEY* out) const;
    OxError GetTagSound(_OXPROFILE_SOUND* out) const;
    OxError GetTagVirtualuKeyEX(_OXPROFILE_VIRTUALKEY_EX* out) const;
    OxError GetTagHotkeyFunction(_OXPROFILE_HOTKEYFUNCTION* out) const;

    const _OXPROFILES_TAGDATA& record() const { return record_; }

private:
    using ModeList = std::vector<std::pair<_OXPROFILE_FC_MODE, uint64_t>>;

    void initMembers();
    void readTags();
    void initLUTTypeData();
    void initSupportsColorTemperatures(bool fromTags);
    void initSupportsInputPort();
    void initPortName();
    void init3DLUTParams();
    void initMediaEmu();
    void initUSBCAltModePort();
    void initD65CRT();
    void initSPTestPatterns();
    void initSelfScheduleType();
    void ParseLumaformData();
    static OxError lookUp(const ModeList& list, _OXPROFILE_FC_MODE mode, uint64_t* word);

    _OXPROFILES_TAGDATA record_;
    ModeList modesLow_;
    ModeList modesHigh_;
    std::vector<uint16_t> colorTemperatures_;
    uint16_t gridCount_ = 0;
    std::vector<uint16_t> gridLevels_;
    uint16_t panelRevision_ = 0;
    uint32_t nativeH_ = 0;
    uint32_t nativeV_ = 0;
    uint32_t sensorX_ = 0;
    uint32_t sensorY_ = 0;
    uint32_t mediaEmu_ = 0;
    std::vector<OxCtrlSelfCalibrationScheduleType> scheduleTypes_;
    uint16_t rect_[4] = {};
    std::vector<OxCtrlInputPort> usbcPorts_;
    colour d65_{};
    uint8_t centreCross_ = 0;
};

// Tag reads on the calling thread's parsed block: a number (little-endian, at most 8 bytes),
// or the bytes; absent tags give the default or an empty sequence.
uint64_t GetTagLongValue(uint16_t tag, uint64_t fallback = 0);
std::vector<uint8_t> GetTagArrayValue(uint16_t tag);
// Parses a block on the calling thread; false for a block a tag block cannot be.
bool ParseTagBlock(const unsigned char* data, unsigned long size);

#endif
