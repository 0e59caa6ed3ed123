// The firmware versions as one text ("00012-00345"): formatting over the caller's records only,
// no monitor, no lock, callable at any time.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/OxResult.h"
#include "oxctrl.h"

// Five digits per number and a separator or the final NUL each; longer numbers do not fit.
extern "C" OXCTRL_API unsigned int OxCtrlGetOSDDisplayFirmwareVersionsStringSize(unsigned int count) {
    return count * 6;
}

extern "C" OXCTRL_API OxError OxCtrlGetOSDDisplayFirmwareVersionsString(
    const OxCtrlOSDDisplayFirmwareVersion* records, unsigned int count, char* buffer,
    unsigned int size) {
    if (records == nullptr || buffer == nullptr) {
        return oxc::kBadArgument;
    }
    if (size == 0 || count == 0) {
        return 0;  // nothing to write, or no room for the terminating NUL
    }
    std::string text;
    char number[16];
    for (unsigned int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%05" PRId32, static_cast<int32_t>(records[i].version));
        if (i != 0) text += '-';
        text += number;
    }
    const size_t n = text.size() + 1 < size ? text.size() + 1 : size;
    std::memcpy(buffer, text.c_str(), n);
    buffer[n - 1] = '\0';
    return 0;
}
