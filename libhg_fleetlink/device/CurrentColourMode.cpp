/*
 * Reads a monitor's current colour mode, as an index or as a name, through the monitor control
 * library. ReadIndex answers the library's own mode number or, without mode support, the position
 * of the reported code in the list that Codes builds. ReadName starts from that index and turns it
 * back into a mode or a code to ask for its text.
 */
#include "device/CurrentColourMode.h"

#include <cstdint>
#include <vector>

#include <oxctrl.h>

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace current_mode {
namespace {

constexpr OxError kFailed = 0x80000000u;

// The monitor's colour-mode codes in order, up to the first negative result.
std::vector<OxCtrlLumaform> Codes(const char* s, const char* m) {
    std::vector<OxCtrlLumaform> codes;
    // The bound of 4096 ends the loop even if the library never answers a negative result.
    for (unsigned long i = 0; i < 4096; ++i) {
        OxCtrlLumaform code = 0;
        if (static_cast<int32_t>(OxCtrlEnumLumaform(s, m, i, &code)) < 0)
            break;
        codes.push_back(code);
    }
    return codes;
}

}  // namespace

OxError ReadIndex(const std::string& serial, const std::string& model, unsigned int* index) {
    const char* s = serial.c_str();
    const char* m = model.c_str();
    if (OxCtrlSupportedMode(s, m)) {
        unsigned int mode = 0;
        const OxError r = OxCtrlGetMode(s, m, &mode);
        if (IsOxDone(r))
            *index = mode;
        return r;
    }
    OxCtrlLumaform code = -1;
    const OxError r = OxCtrlGetLumaform(s, m, &code);
    if (IsOxDone(r)) {
        const std::vector<OxCtrlLumaform> codes = Codes(s, m);
        unsigned int position = 0;
        // With codes {4, 7, 9}, code 7 gives index 1; a code that is not listed gives 3, the
        // length of the list.
        while (position < codes.size() && codes[position] != code)
            ++position;
        *index = position;
    }
    return r;
}

OxError ReadName(const std::string& serial, const std::string& model, std::string& name) {
    const char* s = serial.c_str();
    const char* m = model.c_str();
    unsigned int index = 0;
    OxError r = ReadIndex(serial, model, &index);
    if (!IsOxDone(r))
        return r;
    std::vector<char> buffer;
    if (OxCtrlSupportedMode(s, m)) {
        const unsigned size = OxCtrlGetModeNameSize(s, m);
        if (size == 0)
            return kFailed;
        // The extra zero byte ends the text even when the library fills all of the size bytes it
        // is given.
        buffer.assign(size + 1, '\0');
        r = OxCtrlGetModeName(s, m, index, buffer.data(), size);
    } else {
        const unsigned size = OxCtrlGetLumaformNameSize(s, m);
        if (size == 0)
            return kFailed;
        const std::vector<OxCtrlLumaform> codes = Codes(s, m);
        // ReadIndex answers the list's length for an unlisted code; that must not index the list,
        // so -1 is asked for instead.
        const OxCtrlLumaform code = index < codes.size() ? codes[index] : -1;
        buffer.assign(size + 1, '\0');
        r = OxCtrlGetLumaformName(s, m, code, buffer.data(), size);
    }
    if (IsOxDone(r))
        name = buffer.data();
    // The monitor keeps "Adobe RGB" with 0x01 in place of the space.
    if (name == std::string("Adobe\x01RGB"))
        name = "Adobe RGB";
    return r;
}

}  // namespace current_mode
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
