// Firmware versions (a version file, the older word item, the newer text item) and the EDID
// write over the display data channel, which the monitor carries out on its own and reports
// through a poll.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Timing.h"
#include "core/Utility.h"
#include "core/Numbers.h"
#include <hgsys/Numbers.h>
#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using oxc::negative;
using namespace oxc::item;

namespace {

// The two names serve different methods: GetFirmwareVersionUsingFileSystem reads records from this
// file, while SupportedFirmwareVersionFileSystem only asks for the size of the one below.
constexpr char kVersionFile[] = "VER000";
constexpr char kFirmwareFile[] = "EFW000";
// Together with the interval below this bounds ExecuteEDIDDDCWrite: 3000 polls of 100 ms make 300
// s of sleeping, with the time of the reads on top.
constexpr int kEdidPolls = 3000;
constexpr auto kEdidPollInterval = std::chrono::milliseconds(100);
constexpr OxError kTimeOut = 0x80000013u;

// Integer part of the decimal text times `scale`, rounded; 0 for a text that gives no number a
// version field holds (the text comes from the monitor). The number is the whole text: "1.2x"
// or "1.2 3" is no version rather than the 1.2 in front.
uint32_t scaled(const std::string& text, double scale) {
    double number = 0;
    uint32_t value = 0;
    // A number that does not fit 32 unsigned bits after scaling ends as 0, just like unreadable
    // text, so callers cannot tell either case from a real version 0. With a scale of 10000,
    // "1.25" gives 12500.
    if (!hgsys::ReadDecimal(text, &number) ||
        !oxc::roundedIn<uint32_t>(number * scale, 0u, UINT32_MAX, &value)) return 0;
    return value;
}

}  // namespace

signed char QORAMonitorInterface::SupportedFirmwareVersionV2() {
    return Supported(kFirmwareText);
}

// The text item counts first; the word item is asked only when it is absent. Its size test matches
// the 4-byte minimum in GetFirmwareVersion. The result code is not looked at: both outputs start
// at 0, so a query that leaves them alone reads as unsupported.
signed char QORAMonitorInterface::SupportedFirmwareVersion() {
    if (SupportedFirmwareVersionV2()) {
        return 1;
    }
    signed char supported = 0;
    unsigned long size = 0;
    GetFixedData(kFirmware, nullptr, nullptr, &supported, &size);
    return supported && size > 3 ? 1 : 0;
}

signed char QORAMonitorInterface::SupportedFirmwareVersionFileSystem() {
    unsigned int size = 0;
    unsigned int count = 0;
    return done(FSGetFileSizeWithCheckSize(kFirmwareFile, &size, &count, 1, 1)) ? 1 : 0;
}

OxError QORAMonitorInterface::GetFirmwareVersionUsingFileSystem(OXC_FIRMWARE_VERSION* version) {
    if (version == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    const OxError query = FSGetFileSize(kVersionFile, &size, &count);
    if (!done(query)) {
        return query;
    }
    // A record must hold the four bytes lebytes_to_uint32 takes, and the second read below uses
    // index 5, which needs a count of at least six.
    if (size < 4 || count < 6) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> record(size, 0);
    OxError rc = FSGetFileData(kVersionFile, 0, record.data(), size);
    if (!done(rc)) {
        return rc;
    }
    version->main = lebytes_to_uint32(record.data());
    version->second = 0;
    // By now main and second are already stored. If this read fails, the caller gets its error
    // code while third keeps its old value, so the struct counts only when the returned code
    // passes done().
    rc = FSGetFileData(kVersionFile, 5, record.data(), size);
    if (done(rc)) {
        version->third = lebytes_to_uint32(record.data());
    }
    return rc;
}

// Tries the version file first and falls back to the word item on any failure there, whatever the
// reason. A successful fallback sets all three fields, so nothing is left of a file read that
// stopped halfway.
OxError QORAMonitorInterface::GetFirmwareVersion(OXC_FIRMWARE_VERSION* version) {
    if (version == nullptr) {
        return oxc::kBadArgument;
    }
    const OxError files = GetFirmwareVersionUsingFileSystem(version);
    if (done(files)) {
        return files;
    }
    signed char supported = 0;
    unsigned long size = 0;
    GetFixedData(kFirmware, nullptr, nullptr, &supported, &size);
    // The version is a word at the start of a block of at least 4 bytes; a block that is
    // missing or shorter holds no version.
    if (!supported || size < 4) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> block(size, 0);
    const OxError rc = GetData(kFirmware, block.data(), size);
    if (done(rc)) {
        // Only the first two bytes form the version, although the block has at least four. This
        // source has no second or third part, hence the zeros.
        version->main = lebytes_to_uint16(block.data());
        version->second = 0;
        version->third = 0;
    }
    return rc;
}

// Works as a write followed by a read on the same item: the write names the wanted text by kind
// and index in bytes 0 and 1, and the read then fetches the block with the text from byte 2 on.
// The two must stay in this order.
OxError QORAMonitorInterface::GetFirmwareVersionV2String(unsigned char kind, unsigned char index,
                                                         std::string& text) {
    unsigned long size = 0;
    OxError rc = GetFixedData(kFirmwareText, nullptr, nullptr, nullptr, &size);
    // Three bytes are the least that hold the two selector bytes and one character. A failed size
    // query also ends here as kFailed, so its own code is not passed on.
    if (!done(rc) || size < 3) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> block(size, 0);
    block[0] = kind;
    block[1] = index;
    rc = SetData(kFirmwareText, block.data(), size, 0);
    if (!done(rc)) {
        return rc;
    }
    rc = GetData(kFirmwareText, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    // The text stops at the first zero byte, or at the end of the block when there is none, so no
    // terminator is needed.
    const auto end = std::find(block.begin() + 2, block.end(), 0);
    text.assign(block.begin() + 2, end);
    std::string serial;
    std::string product;
    GetSerialProduct(&serial, &product);
    static const char* const reversed[] = {"ZE105", "ZE107", "ZE117", "ZE123"};
    const std::string model = GetProductNameTrimmedExtension(product);
    // For the listed models the text is turned round before it is returned: "5200.1" becomes
    // "1.0025". This has to happen before scaled() parses it. The match is exact, on the trimmed
    // product name.
    if (std::find(std::begin(reversed), std::end(reversed), model) != std::end(reversed)) {
        std::reverse(text.begin(), text.end());
    }
    return rc;
}

// Reads up to three texts: kind 0 index 1 for main, kind 1 index 1 for second, kind 0 index 5 for
// third. The first one is required, and version is not written before it has been read; the other
// two are optional and become 0 when their text is empty.
OxError QORAMonitorInterface::GetFirmwareVersionV2(OXC_FIRMWARE_VERSION* version) {
    if (version == nullptr) {
        return oxc::kBadArgument;
    }
    std::string text;
    const OxError rc = GetFirmwareVersionV2String(0, 1, text);
    if (!done(rc) || text.empty()) {
        return rc;
    }
    version->main = scaled(text, 10000);
    std::string second;
    GetFirmwareVersionV2String(1, 1, second);
    version->second = second.empty() ? 0 : scaled(second, 10000);
    std::string third;
    GetFirmwareVersionV2String(0, 5, third);
    if (third.empty()) {
        // Both spellings of the third part lead to the same number: "1.25" has a point and is
        // scaled by 100 to 125, while "125" is taken as a whole number. Text that is neither gives
        // 0.
        version->third = 0;
    } else if (third.find('.') != std::string::npos) {
        version->third = scaled(third, 100);
    } else {
        uint32_t whole = 0;
        version->third = hgsys::ReadInteger(third, &whole) ? whole : 0;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedEDIDDDCWrite() {
    return Supported(kEdidDDCWrite);
}

// Writing 255 starts the job; reading the same item then gives its state: 0 failed, 1 finished,
// anything else still busy. The call blocks its thread until one of these ends the loop or the
// polls run out.
OxError QORAMonitorInterface::ExecuteEDIDDDCWrite() {
    const OxError started = SetValue(kEdidDDCWrite, 255, 0);
    if (!done(started)) {
        return started;
    }
    for (int round = 0; round < kEdidPolls; ++round) {
        long state = 0;
        const OxError rc = GetValue(kEdidDDCWrite, &state);
        // Only a negative code ends the polling as a read error. Since state starts at 0 in each
        // round, another code that comes without a state ends as kFailed just below.
        if (negative(rc)) {
            return rc;
        }
        if (state == 0) {
            return oxc::kFailed;
        }
        if (state == 1) {
            return rc;
        }
        oxc::timing::sleepFor(kEdidPollInterval);
    }
    // Five minutes of "busy" is not a finished write.
    return kTimeOut;
}

OxError QORAMonitorInterface::SupportedVirtualKey(signed char* supported) {
    return SupportedVirtualKey(kVirtualKey, supported);
}

OxError QORAMonitorInterface::SupportedAllKeyLock(signed char* supported) {
    return SupportedAllKeyLock(kAllKeyLock, supported);
}

OxError QORAMonitorInterface::SupportedMonitorMutex(signed char* supported) {
    return SupportedMonitorMutex(kMonitorMutex, supported);
}

// The V2 item wins only if its query succeeds and reports support. Otherwise its result is dropped
// and the older item's answer stands. The local flag keeps the caller's value untouched until one
// item has decided.
OxError QORAMonitorInterface::SupportedUsageTime(signed char* supported) {
    signed char flag = 0;
    const OxError rc = SupportedUsageTime(kUsageTimeV2, &flag);
    if (done(rc) && flag) {
        if (supported) *supported = flag;
        return rc;
    }
    return SupportedUsageTime(kUsageTime, supported);
}

OxError QORAMonitorInterface::SupportedGamma(signed char* supported) {
    signed char flag = 0;
    const OxError rc = SupportedGamma(kGammaSelect, &flag);
    // Unlike SupportedUsageTime, the flag alone decides here, and the code of the first query is
    // returned with it.
    if (flag) {
        if (supported) *supported = flag;
        return rc;
    }
    return SupportedGamma(kGamma, supported);
}
