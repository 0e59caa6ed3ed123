// Profile names, the profile folder, copies with a new description and the profiles of a
// monitor's screens.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <vector>

#include <hg/ColorModeSettings.h>
#include <hgsys/SystemPath.h>
#include <paneldex2.h>
#include <profsmith.h>

#include "Internal.h"

namespace hg {

namespace {

// The buffer protocol: the size receives the length plus one; the buffer the whole text. A
// buffer whose given size is too small for the text gets nothing.
bool giveText(const std::string& text, char* buffer, unsigned long* size) {
    const unsigned long needed = static_cast<unsigned long>(text.size()) + 1;
    if (buffer && size && *size < needed) {
        *size = needed;
        return false;
    }
    if (size)
        *size = needed;
    if (buffer)
        std::memcpy(buffer, text.c_str(), needed);
    return true;
}

// A part of a file name from monitor or server text: "/" and control characters become "_",
// so that the name stays one name inside the profile folder.
std::string namePart(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    return out;
}

bool fileName(const char* model, const char* serial, const std::string& mode, char* buffer,
              unsigned long* size) {
    const std::string name =
        namePart(model) + "(" + namePart(serial) + ")" + "_HG_" + namePart(mode.c_str()) + ".icc";
    if (name == "." || name == "..")
        return false;
    return giveText(name, buffer, size);
}

bool isDirectory(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

// The folder exists or is made now (one level), readable by all, writable by its owner.
bool ensureFolder(const std::string& path) {
    return isDirectory(path) || mkdir(path.c_str(), 0755) == 0;
}

// The path of the screen's current profile, as the colour daemon has it; empty when none.
std::string installedPath(MiScreen* screen) {
    uint32_t size = 0;
    if (!MiGetScreenProfile(screen, nullptr, &size) || size == 0)
        return "";
    std::string path(size, '\0');
    if (!MiGetScreenProfile(screen, path.data(), &size))
        return "";
    return path.c_str();
}

MiScreen* screenForId(const char* screenId) {
    if (!screenId)
        return nullptr;
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = screenId;; ++p) {
        if (*p == 'x' || *p == '\0') {
            parts.push_back(part);
            part.clear();
            if (*p == '\0')
                break;
        } else {
            part.push_back(*p);
        }
    }
    if (parts.size() != 2)
        return nullptr;
    int x = 0, y = 0;
    std::istringstream(parts[0]) >> x;
    std::istringstream(parts[1]) >> y;
    return MiGetScreenForPoint(MiPointMake(x, y));
}

}  // namespace

namespace profile {

bool GetDefaultProfileFolderPath(char* buffer, unsigned long* size) {
    try {
        std::string path = hgsys::systemPath("/var/opt");
        if (!ensureFolder(path))
            return false;
        path += "/QORA/profiles";
        if (!ensureFolder(path))
            return false;
        return giveText(path, buffer, size);
    } catch (...) {
        return false;
    }
}

bool GetProfileNameString(const char* model, const char* serial, const char* modeName, char* buffer,
                          unsigned long* size) {
    try {
        return fileName(model, serial, modeName ? modeName : "", buffer, size);
    } catch (...) {
        return false;
    }
}

bool GetCurrentColorModeProfileNameString(const char* model, const char* serial, char* buffer,
                                          unsigned long* size) {
    try {
        return fileName(model, serial, "CurrentColorMode", buffer, size);
    } catch (...) {
        return false;
    }
}

std::string CreateProfileDescriptionStr(const char* serial, const char* model,
                                        const ColorModeSettingsObject& mode) {
    try {
        return std::string(model ? model : "") + "(" + (serial ? serial : "") + ")" + "_HG_" +
               mode.name.value;
    } catch (...) {
        return "";  // out of memory
    }
}

bool CopyICCProfile(const char* source, const char* destination, const char* description) {
    if (!source || !destination)
        return false;
    try {
        OpenProfile profile;
        throw_proferror(IccProfOpen(source, &profile.handle));
        const int handle = profile.handle;
        if (description) {
            double version = 0;
            throw_proferror(IccProfGetVersion(handle, &version));
            // The version comes from the header's byte and two nibbles (at most 256.65); the
            // rounding below is done only on such a number.
            if (!(version >= 0.0 && version < 1000.0))
                return false;
            const int v = static_cast<int>(100.0 * version + 0.5);
            throw_proferror(IccProfDeleteTag(handle, IccProfStrToSig("desc")));
            // Every version-2 profile (2.0 to 2.4, and the unused 3) takes the version-2 text
            // description; the multi-language one exists from version 4 on.
            if (v / 100 < 4) {
                throw_proferror(IccProfV2SetDESCtag(handle, description));
            } else {
                throw_proferror(IccProfV4SetDESCtagUTF8(handle, 0x656E, 0x5553, description));
                throw_proferror(IccProfV4SetDESCtagUTF8(handle, 0x6A61, 0x4A50, description));
            }
        }
        throw_proferror(IccProfSave(handle, destination));
        return true;
    } catch (...) {
        return false;
    }
}

bool HasA2B0TagOrB2A0Tag(const char* path) {
    int summary = 0;
    if (!path || IccProfSummaryCreate(path, &summary) != 0 || summary == 0)
        return false;
    bool found = false;
    try {
        unsigned int count = 0;
        if (IccProfSummaryGetTagInfo(summary, nullptr, &count) == 0 && count > 0) {
            std::vector<IccProfTagInfo> tags(count);
            if (IccProfSummaryGetTagInfo(summary, tags.data(), &count) == 0) {
                for (unsigned int i = 0; i < count && i < tags.size(); ++i)
                    found =
                        found || tags[i].signature == 0x41324230 || tags[i].signature == 0x42324130;
            }
        }
    } catch (...) {
        found = false;
    }
    IccProfSummaryRelease(summary);
    return found;
}

bool ApplyICCProfileByMonitor(const char* serial, const char* model, const char* path) {
    try {
        const uint32_t count = MiGetScreenCountForMonitor(serial, model);
        bool taken = false;
        // Once a screen took the file, the colour daemon knows it under its installed path.
        // The later screens are given that path: importing the same file again would take the
        // profile away from the screens that already have it.
        std::string installed;
        for (uint32_t i = 0; i < count; ++i) {
            MiScreen* screen = MiGetScreenForMonitorAtIndex(serial, model, i);
            if (!screen)
                continue;
            if (i != 0)
                sleeper(std::chrono::seconds(1));
            const char* given = installed.empty() ? path : installed.c_str();
            if (!MiSetScreenProfile(screen, given))
                continue;
            taken = true;
            if (installed.empty())
                installed = installedPath(screen);
        }
        return taken;
    } catch (...) {
        return false;
    }
}

bool GetCurrentICCProfileByMonitor(const char* serial, const char* model, char* buffer,
                                   unsigned int* size) {
    try {
        const uint32_t count = MiGetScreenCountForMonitor(serial, model);
        for (uint32_t i = 0; i < count; ++i) {
            if (MiScreen* screen = MiGetScreenForMonitorAtIndex(serial, model, i))
                return MiGetScreenProfile(screen, buffer, size);
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool ApplyICCProfileByScreenID(const char* screenId, const char* path) {
    try {
        MiScreen* screen = screenForId(screenId);
        return screen && MiSetScreenProfile(screen, path);
    } catch (...) {
        return false;
    }
}

bool GetCurrentICCProfileByScreenID(const char* screenId, char* buffer, unsigned long* size) {
    try {
        MiScreen* screen = screenForId(screenId);
        if (!screen || !size)
            return false;
        // A size beyond 32 bits only tells that the buffer is large enough.
        uint32_t narrow = *size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(*size);
        const bool ok = MiGetScreenProfile(screen, buffer, &narrow);
        *size = narrow;
        return ok;
    } catch (...) {
        return false;
    }
}

bool CreateProfileDataForCalibrationMode(const char*, const char*, const char*, const char*,
                                         char*) {
    return false;
}

}  // namespace profile

bool GetMonitorResolution(const char* serial, const char* model, unsigned int* width,
                          unsigned int* height) {
    try {
        MiFindScreens();
        MiScreen* screen = MiGetScreenForMonitor(serial, model);
        if (!screen)
            return false;
        const MiRect bounds = MiGetScreenBounds(screen);
        if (width)
            *width = static_cast<unsigned int>(bounds.size.width);
        if (height)
            *height = static_cast<unsigned int>(bounds.size.height);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace hg
