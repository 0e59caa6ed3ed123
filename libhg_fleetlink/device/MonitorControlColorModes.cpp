// Colour modes by index: the monitor's own mode number where it numbers its modes, else the
// position of its current colour-mode code in the list of codes it enumerates.
#include "device/MonitorControl.h"

#include <vector>

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

constexpr OxCtrlLumaform kNoLumaform = -1;

// The monitor keeps the name of its Adobe RGB mode with the byte 0x01 in place of the space.
const std::string kAdobeRGB = "Adobe RGB";
const std::string kAdobeRGBStored = std::string("Adobe") + '\x01' + "RGB";

// A monitor holds a few dozen colour-mode codes at most; the bound keeps a monitor that never
// ends its list from holding the agent in this loop.
constexpr unsigned long kMaxLumaforms = 4096;

// The codes that the monitor enumerates, up to the first negative answer.
std::vector<OxCtrlLumaform> LumaformList(const std::string& serial, const std::string& model) {
    std::vector<OxCtrlLumaform> list;
    for (unsigned long i = 0; i < kMaxLumaforms; ++i) {
        OxCtrlLumaform code = kNoLumaform;
        const OxError r = OxCtrlEnumLumaform(serial.c_str(), model.c_str(), i, &code);
        if (static_cast<int32_t>(r) < 0)
            break;
        list.push_back(code);
    }
    return list;
}

unsigned int PositionOf(const std::vector<OxCtrlLumaform>& list, OxCtrlLumaform code) {
    unsigned int position = 0;
    while (position < list.size() && list[position] != code)
        ++position;
    return position;
}

bool IsCalibrationLumaform(OxCtrlLumaform code) {
    return code == 28 || code == 29 || code == 30;
}

// Reads a name into a zero-filled buffer of the size the monitor gives; the name is replaced
// only when the read counts as done.
template <typename Read>
OxError ReadName(unsigned int size, std::string& name, Read read) {
    if (size == 0)
        return kOxFailed;
    std::vector<char> buffer(size + 1, '\0');  // one spare byte keeps the text terminated
    const OxError r = read(buffer.data(), size);
    if (IsOxDone(r))
        name = buffer.data();
    return r;
}

}  // namespace

unsigned int MonitorControl::getIndexOfLumaform(const OxCtrlLumaform& code) {
    return PositionOf(LumaformList(serial.value, model.value), code);
}

OxCtrlLumaform MonitorControl::getLumaformOfIndex(const unsigned int& index) {
    const std::vector<OxCtrlLumaform> list = LumaformList(serial.value, model.value);
    return index < list.size() ? list[index] : kNoLumaform;
}

OxError MonitorControl::getColorModeIndex(unsigned int* index) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    if (OxCtrlSupportedMode(s, m)) {
        unsigned int mode = 0;
        const OxError r = OxCtrlGetMode(s, m, &mode);
        if (IsOxDone(r) && index != nullptr)
            *index = mode;
        return r;
    }
    OxCtrlLumaform code = kNoLumaform;
    const OxError r = OxCtrlGetLumaform(s, m, &code);
    if (IsOxDone(r) && index != nullptr)
        *index = getIndexOfLumaform(code);
    return r;
}

OxError MonitorControl::setColorModeIndex(unsigned int target) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    unsigned int current = 0xFFFFFFFFu;
    const OxError r = getColorModeIndex(&current);
    if (target == current)
        return 0;
    if (OxCtrlSupportedMode(s, m))
        return OxCtrlSetMode(s, m, target);
    const OxCtrlLumaform code = getLumaformOfIndex(target);
    if (OxCtrlSupportedSelfCorrection(s, m)) {
        // Of its three calibration modes, a self-correction monitor only takes the one that
        // it uses now.
        OxCtrlLumaform calibration = kNoLumaform;
        OxCtrlGetCurrentCalibrationFC(s, m, &calibration);
        if (calibration == kNoLumaform)
            return kOxFailed;
        if (IsCalibrationLumaform(code) && code != calibration)
            return kOxNotSupported;
    }
    if (r != 0)
        return r;
    return OxCtrlSetLumaform(s, m, code);
}

unsigned int MonitorControl::getColorModeCount() {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    if (OxCtrlSupportedMode(s, m))
        return OxCtrlGetModeCount(s, m);
    return static_cast<unsigned int>(LumaformList(serial.value, model.value).size());
}

OxError MonitorControl::getModeNameAtIndex(std::string& name, unsigned int index) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    OxError r;
    if (OxCtrlSupportedMode(s, m)) {
        r = ReadName(OxCtrlGetModeNameSize(s, m), name, [&](char* buffer, unsigned int size) {
            return OxCtrlGetModeName(s, m, index, buffer, size);
        });
    } else {
        r = ReadName(OxCtrlGetLumaformNameSize(s, m), name, [&](char* buffer, unsigned int size) {
            return OxCtrlGetLumaformName(s, m, getLumaformOfIndex(index), buffer, size);
        });
    }
    if (name == kAdobeRGBStored)
        name = kAdobeRGB;
    return r;
}

OxError MonitorControl::getColorModeName(std::string& name) {
    unsigned int index = 0;
    const OxError r = getColorModeIndex(&index);
    if (!IsOxDone(r))
        return r;
    return getModeNameAtIndex(name, index);
}

OxError MonitorControl::setColorModeName(const std::string& name, unsigned int index) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    const std::string stored = name == kAdobeRGB ? kAdobeRGBStored : name;
    if (OxCtrlSupportedMode(s, m)) {
        if (OxCtrlGetModeNameSize(s, m) == 0)
            return kOxFailed;
        return OxCtrlSetModeName(s, m, index, stored.c_str());
    }
    if (OxCtrlGetLumaformNameSize(s, m) == 0)
        return kOxFailed;
    return OxCtrlSetLumaformName(s, m, getLumaformOfIndex(index), stored.c_str());
}

// ---- Keeping the colour mode -----------------------------------------------------------------

MonitorControl::ColorModeKeeper::ColorModeKeeper(MonitorControl* control) : control_(control) {
    known_ = IsOxDone(control_->getColorModeIndex(&index_));
}

MonitorControl::ColorModeKeeper::~ColorModeKeeper() {
    // Without a mode read at the start there is nothing to go back to: switching to mode 0
    // would leave the user's monitor in a mode nobody chose.
    if (restore_ && known_)
        control_->setColorModeIndex(index_);
}

void MonitorControl::ColorModeKeeper::validate(const std::vector<signed char>& skipFlags) {
    if (!known_)
        return;  // the mode the monitor is in is not known
    const size_t p = index_;
    if (p >= skipFlags.size() || skipFlags[p] == 0)
        return;
    // Answers whether the monitor is now in mode i; a failure other than "not supported"
    // ends the validation with the exception of the result check.
    const auto switchTo = [&](size_t i) {
        const OxError r = control_->setColorModeIndex(static_cast<unsigned int>(i));
        if (r == kOxNotSupported)
            return false;
        HG_OX_CHECK(r);
        restore_ = false;
        return true;
    };
    for (size_t i = p + 1; i < skipFlags.size(); ++i) {
        if (skipFlags[i] == 0 && switchTo(i))
            return;
    }
    for (size_t i = p; i-- > 0;) {
        if (skipFlags[i] == 0 && switchTo(i))
            return;
    }
}

// ---- Without a control object ----------------------------------------------------------------

unsigned int GetColorModeIndexToLumaform(std::string serial, std::string model,
                                         OxCtrlLumaform code) {
    return PositionOf(LumaformList(serial, model), code);
}

OxError GetColorModeIndex(const std::string& serial, const std::string& model, size_t* index) {
    const char* s = serial.c_str();
    const char* m = model.c_str();
    return CatchOxError([&] {
        size_t found = 0;
        if (OxCtrlSupportedMode(s, m)) {
            unsigned int mode = 0;
            HG_OX_CHECK(OxCtrlGetMode(s, m, &mode));
            found = mode;
        } else {
            OxCtrlLumaform code = kNoLumaform;
            HG_OX_CHECK(OxCtrlGetLumaform(s, m, &code));
            found = GetColorModeIndexToLumaform(serial, model, code);
        }
        if (index != nullptr)
            *index = found;
        return OxError{0};
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
