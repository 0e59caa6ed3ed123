// Profile data of the colour modes that come without measurements: a sync-signal mode gets a
// record that names the mode and nothing else.
#include <cstring>
#include <string>

#include <hg/ColorModeSettings.h>
#include <hg/ProfileData.h>

#include "Internal.h"

namespace hg {
namespace {

// The first mode whose Index equals index; IccProfError 1 when there is none.
ColorModeSettingsObject modeAt(const ColorModeSettings& settings, uint32_t index) {
    for (const ColorModeSettingsObject& mode : settings.items.value)
        if (mode.index.value == index)
            return mode;
    throw IccProfError{1};
}

// The caller's buffer protocol of the profile-data texts: the size first (length plus one),
// then the text, never more than the size the caller gives.
int handOver(const std::string& text, char* buffer, unsigned long* size) {
    if (!size)
        return 1;
    const unsigned long needed = text.empty() ? 0 : text.size() + 1;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return 1;
    std::memset(buffer, 0, *size);
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

}  // namespace

namespace profile {

bool GetColorModeSettingsObjectAtMode(const ColorModeSettings& settings, uint32_t index,
                                      ColorModeSettingsObject& mode) {
    try {
        mode = modeAt(settings, index);
        return true;
    } catch (...) {
        return false;
    }
}

int CreateProfileDataForSyncSignalMode(const char* serial, const char* model,
                                       const char* colorModeSettingsXml, unsigned int modeIndex,
                                       char* buffer, unsigned long* size) {
    if (!size || !colorModeSettingsXml)
        return 1;
    try {
        ColorModeSettings settings;
        if (!settings.parseXMLString(colorModeSettingsXml))
            return 1;
        const ColorModeSettingsObject mode = modeAt(settings, modeIndex);
        ProfileData data;
        data.description = CreateProfileDescriptionStr(serial, model, mode);
        return handOver(data.toXMLString(true, true), buffer, size);
    } catch (...) {
        return 1;
    }
}

}  // namespace profile
}  // namespace hg
