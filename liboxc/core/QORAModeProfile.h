// The mode profile: per numbered colour mode its flavours, preset flavour and feature flags,
// read once from the mode-profile tag block; and the fixed table from mode to colour-mode code.
#ifndef OXC_CORE_QORAMODEPROFILE_H
#define OXC_CORE_QORAMODEPROFILE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <oxctrl_types.h>

class QORAModeProfileTagData {
public:
    QORAModeProfileTagData() { initialize(); }
    void parseTagData(uint64_t mask, uint64_t preset, uint64_t feature);
    std::vector<OxCtrlFlavor> GetSupportedFlavors() const { return flavors_; }
    uint32_t GetPresetFlavor() const { return preset_; }
    OXC_MODE_FEATURE GetSupportedFeature() const { return feature_; }
    void initialize();

private:
    std::vector<OxCtrlFlavor> flavors_;
    uint32_t preset_ = 0;
    OXC_MODE_FEATURE feature_{};
};

class QORAModeProfile {
public:
    QORAModeProfile() = default;
    // A block larger than a tag block can be (65,535 bytes) gives no modes.
    QORAModeProfile(const char* model, const unsigned char* data, const unsigned long& size);

    bool HasMode() const { return !modes_.empty(); }
    unsigned int GetNumModes() const { return static_cast<unsigned int>(modes_.size()); }
    unsigned int GetNumModesOfCalFlavor() const;
    unsigned int GetNumModesOfSyncSignalFlavor() const;
    std::vector<QORAModeProfileTagData> GetModeProfiles() const { return modes_; }
    OxError GetLumaformFromMode(unsigned int mode, OxCtrlLumaform* out) const;
    OxError GetModeFromLumaform(OxCtrlLumaform code, unsigned int* mode) const;
    uint32_t GetTagLongValue(unsigned short tag) const;

    static std::map<std::string, std::vector<OxCtrlLumaform>> GetLumaformTable();

private:
    void parseProfileData(const unsigned char* data, unsigned long size);

    std::string model_;
    std::vector<QORAModeProfileTagData> modes_;
    std::map<unsigned short, uint32_t> tags_;  // the numbers read, kept for GetTagLongValue
};

#endif
