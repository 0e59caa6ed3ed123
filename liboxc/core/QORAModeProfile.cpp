/*
 * Turns a tag block into a list of modes and a map of numbers, then answers queries from those
 * copies. The constructor does all the parsing, so the caller's block is needed only until it
 * returns. Translation between modes and codes uses just the model name and the fixed table, so it
 * works even if no mode was parsed.
 */
#include "core/QORAModeProfile.h"

#include <libproftag.h>

#include "core/OxResult.h"
#include "core/QORAMonitorProfile.h"

void QORAModeProfileTagData::initialize() {
    flavors_.clear();
    preset_ = 0;
    feature_ = OXC_MODE_FEATURE{};
}

void QORAModeProfileTagData::parseTagData(uint64_t mask, uint64_t preset, uint64_t feature) {
    initialize();
    for (int i = 0; i < 8; ++i) {
        // Bit i stands for flavour i + 1, so a mask of 0x12 (bits 1 and 4) gives {2, 5}. Bits
        // above 7 are ignored.
        if (mask & (1u << i)) flavors_.push_back(i + 1);
    }
    // The block counts presets from 0 while flavors_ counts from 1; a stored 1 becomes 2, the
    // value GetNumModesOfCalFlavor looks for.
    preset_ = static_cast<uint32_t>(preset) + 1;
    for (int i = 0; i < 15; ++i) {
        feature_.flag[i] = (feature >> i) & 1u;
    }
}

QORAModeProfile::QORAModeProfile(const char* model, const unsigned char* data,
                                 const unsigned long& size)
    : model_(model != nullptr ? model : "") {
    parseProfileData(data, size);
}

void QORAModeProfile::parseProfileData(const unsigned char* data, unsigned long size) {
    if (ParseTagBlock(data, size)) {
        // Every number of the block stays readable after the parser is released.
        for (unsigned short tag = 0; tag < OXP_END_TAG; ++tag) {
            if (!GetTagArrayValue(tag).empty()) {
                // The :: is needed: without it the member of the same name would be called, which
                // looks in the map being filled here.
                tags_[tag] = static_cast<uint32_t>(::GetTagLongValue(tag));
            }
        }
        // Modes lie eight tags apart: mode 0 uses tags 1 to 3, mode 1 tags 9 to 11. The first zero
        // mask ends the list, so an index in modes_ equals the mode's number in the block.
        for (unsigned int k = 0; k < 32; ++k) {
            const auto tag = static_cast<unsigned short>(8 * k + 1);
            const uint64_t mask = ::GetTagLongValue(tag);
            if (mask == 0) break;
            const uint64_t preset = ::GetTagLongValue(tag + 1);
            const uint64_t feature = ::GetTagLongValue(tag + 2);
            QORAModeProfileTagData mode;
            mode.parseTagData(mask, preset, feature);
            modes_.push_back(mode);
        }
    }
    OxpReleaseTagData();
}

unsigned int QORAModeProfile::GetNumModesOfCalFlavor() const {
    unsigned int n = 0;
    for (const auto& m : modes_) n += m.GetPresetFlavor() == 2;
    return n;
}

unsigned int QORAModeProfile::GetNumModesOfSyncSignalFlavor() const {
    unsigned int n = 0;
    for (const auto& m : modes_) n += m.GetPresetFlavor() == 5;
    return n;
}

// A missing tag and a stored 0 both give 0, so callers can't tell them apart.
uint32_t QORAModeProfile::GetTagLongValue(unsigned short tag) const {
    const auto found = tags_.find(tag);
    return found == tags_.end() ? 0 : found->second;
}

// A code's position in its list is the mode number, so reordering a list renumbers that model's
// modes.
std::map<std::string, std::vector<OxCtrlLumaform>> QORAModeProfile::GetLumaformTable() {
    const std::vector<OxCtrlLumaform> a = {3, 32, 4, 19, 18, 20, 21, 28, 29, 30};
    const std::vector<OxCtrlLumaform> b = {3, 32, 4, 19, 18, 20, 21, 48, 28, 29};
    const std::vector<OxCtrlLumaform> c = {48, 18, 21, 49, 50, 51, 32, 4, 28, 29};
    const std::vector<OxCtrlLumaform> d = {3, 34, 32, 4, 28, 29, 30};
    const std::vector<OxCtrlLumaform> e = {3, 32, 4, 28, 29, 30};
    const std::vector<OxCtrlLumaform> f = {3, 4, 28, 29, 30};
    return {
        {"ZA117", a}, {"ZA126", a}, {"ZA118", a},
        {"ZA119", b}, {"ZA133", b}, {"ZA127", b},
        {"ZA134", c},
        {"ZC102", d}, {"ZC104", d}, {"ZB102", d}, {"ZB107", d},
        {"ZA111", e}, {"ZB106", e}, {"ZA122", e}, {"ZB108", e},
        {"ZB105", f},
    };
}

// Fails for an unknown model and for a mode past the end of the list: ZB105 has five codes, so
// mode 5 fails. On failure *out is left as it was.
OxError QORAModeProfile::GetLumaformFromMode(unsigned int mode, OxCtrlLumaform* out) const {
    const auto table = GetLumaformTable();
    const auto found = table.find(model_);
    if (found == table.end() || mode >= found->second.size()) return oxc::kFailed;
    if (out) *out = found->second[mode];
    return 0;
}

// The inverse search; the answer depends on the model, as code 28 is mode 7 on ZA117 but mode 8 on
// ZA119.
OxError QORAModeProfile::GetModeFromLumaform(OxCtrlLumaform code, unsigned int* mode) const {
    const auto table = GetLumaformTable();
    const auto found = table.find(model_);
    if (found == table.end()) return oxc::kNotSupported;
    for (std::size_t i = 0; i < found->second.size(); ++i) {
        if (found->second[i] == code) {
            if (mode) *mode = static_cast<unsigned int>(i);
            return 0;
        }
    }
    return oxc::kNotSupported;
}
