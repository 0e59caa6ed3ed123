// Key lock, front keys, key push counts and the monitor's configuration values.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Reads and changes key settings by item code through the monitor object's own calls: GetValue and
// SetValue for plain numbers, GetData and SetData for byte blocks. Key push counts and
// configuration values take two steps on one item, a write that names the key and a read that
// fetches the answer, so no other request on that item may come between them. The configuration
// profile is fetched page by page into a flat buffer, which a separate parser cuts into records;
// the custom key lock methods search those records for their key. Getters with an output pointer
// accept null and then just report the result code.
constexpr _OxID kKeyLockSetting = 0x6E;
constexpr _OxID kKeyLockTimeout = 0x78;
constexpr _OxID kPinPShortcutVisible = 0xff010075;
constexpr _OxID kKeyPushCount = 0xff01006f;
constexpr _OxID kFrontKeys = 0xff010112;
constexpr _OxID kConfigurationValue = 0xff01005a;
constexpr _OxID kConfigurationHeader = 0xff010058;
constexpr _OxID kConfigurationPage = 0xff010059;
constexpr unsigned long kZQCustomKeyLock = 0xFF0A2B;
constexpr long kKeyLockBit = 0x8000;  // bit 15 of the flag word
constexpr unsigned int kFrontKeySlots = 16;
constexpr unsigned long kFrontKeyMinimum = 18;  // 16 functions and the 16-bit mask

}  // namespace

// The lock is one bit of a word shared with other flags, so the bit is masked out: 0x8003 gives
// true, 0x0003 gives false. On failure the output keeps its old value.
OxError QORAMonitorInterface::GetKeyLockFlag(bool* on) {
    long word = 0;
    const OxError rc = GetValue(oxc::item::kFlagWord, &word);
    if (done(rc) && on != nullptr) *on = (word & kKeyLockBit) != 0;
    return rc;
}

// The other flags in the word must survive, so it is read first and written back with just bit 15
// changed: 0x0003 becomes 0x8003 when switched on.
OxError QORAMonitorInterface::SetKeyLockFlag(bool on) {
    long word = 0;
    const OxError rc = GetValue(oxc::item::kFlagWord, &word);
    // Without the current word there is nothing to merge into; writing here would clear the other
    // flags.
    if (!done(rc)) return rc;
    word = on ? (word | kKeyLockBit) : (word & ~kKeyLockBit);
    return SetValue(oxc::item::kFlagWord, word, 0);
}

signed char QORAMonitorInterface::SupportedKeyLockSetting() {
    return Supported(kKeyLockSetting);
}

OxError QORAMonitorInterface::SupportedKeyLockState(signed char* supported) {
    return GetFixedData(kKeyLockSetting, nullptr, nullptr, supported, nullptr);
}

OxError QORAMonitorInterface::GetKeyLockState(unsigned char* level) {
    long value = 0;
    const OxError rc = GetValue(kKeyLockSetting, &value);
    // Just the low byte is the level; higher bits of the value are dropped.
    if (done(rc) && level != nullptr) *level = static_cast<unsigned char>(value & 0xFF);
    return rc;
}

OxError QORAMonitorInterface::SetKeyLockState(unsigned char level) {
    return SetValue(kKeyLockSetting, level, 0);
}

OxError QORAMonitorInterface::SupportedTimeoutKeyLock(signed char* supported) {
    return GetFixedData(kKeyLockTimeout, nullptr, nullptr, supported, nullptr);
}

OxError QORAMonitorInterface::SetTimeoutKeyLock(unsigned short timeout) {
    return SetValue(kKeyLockTimeout, timeout, 0);
}

signed char QORAMonitorInterface::SupportedPinPShortcutKeyVisible() {
    return Supported(kPinPShortcutVisible);
}

OxError QORAMonitorInterface::GetPinPShortcutKeyVisible(signed char* visible) {
    long value = 0;
    const OxError rc = GetValue(kPinPShortcutVisible, &value);
    // Values other than 1 read as 0, so callers get a plain 0 or 1.
    if (done(rc) && visible != nullptr) *visible = value == 1 ? 1 : 0;
    return rc;
}

OxError QORAMonitorInterface::SetPinPShortcutKeyVisible(signed char visible) {
    return SetValue(kPinPShortcutVisible, visible ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupportedKeyPushCount() {
    return Supported(kKeyPushCount);
}

// Writes the key code into the item, then reads the same item back for the count of that key.
OxError QORAMonitorInterface::GetKeyPushCount(OxCtrlKeyPushCountKeyID key, unsigned int* count) {
    unsigned char request[3] = {static_cast<unsigned char>(key), 0, 0};
    // This write selects the key. Without it the read below would not be tied to the requested
    // key.
    OxError rc = SetData(kKeyPushCount, request, sizeof request, 0);
    if (!done(rc)) return rc;
    unsigned char answer[3] = {};
    rc = GetData(kKeyPushCount, answer, sizeof answer);
    if (!done(rc)) return rc;
    // 0xFF in the key byte of the answer marks a refused key, although both transfers succeeded.
    if (answer[0] == 0xFF) return oxc::kFailed;
    // The count follows the key byte, low byte first: 2C 01 gives 300.
    if (count != nullptr) *count = lebytes_to_uint16(&answer[1]);
    return rc;
}

signed char QORAMonitorInterface::SupportedFrontKeyShortcut() {
    return Supported(kFrontKeys);
}

// Looks the function up in the 16-bit mask behind the 16 slot bytes. A failed size query or read
// counts as not supported.
signed char QORAMonitorInterface::SupportedFrontKeyShortcutFunction(OxCtrlFrontKeyShortcutFunction function) {
    // 255 marks an empty slot in this file; it and 254 are answered without asking the monitor.
    if (function == 254 || function == 255) return 0;
    unsigned long size = 0;
    if (!done(GetFixedSize(kFrontKeys, &size, kFrontKeyMinimum))) return 0;
    std::vector<unsigned char> block(size, 0);
    if (!done(GetData(kFrontKeys, block.data(), size))) return 0;
    const unsigned int mask = lebytes_to_uint16(&block[16]);
    // The low five bits of the code choose the mask bit, so function 3 tests 0x0008. Results of 16
    // to 31 lie outside the mask and give 0.
    const unsigned int bit = static_cast<unsigned int>(function) % 32;
    return bit < 16 && (mask & (1u << bit)) ? 1 : 0;
}

// Copies one byte per slot into the caller's array, which must have room for count entries.
OxError QORAMonitorInterface::GetFrontKeyShortcut(OxCtrlFrontKeyShortcutFunction* functions,
                                                  unsigned int count) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kFrontKeys, &size, kFrontKeyMinimum);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kFrontKeys, block.data(), size);
    if (done(rc) && functions != nullptr) {
        // Entries past the 16 slots are filled with 255, so with a count of 20 the last four read
        // as empty.
        for (unsigned int i = 0; i < count; ++i) functions[i] = i < kFrontKeySlots ? block[i] : 255;
    }
    return rc;
}

// Counts the slots that hold something other than 255. The output is zeroed first, so it reads 0
// when the item is not supported or the read fails.
OxError QORAMonitorInterface::GetFrontKeyCount(unsigned int* count) {
    if (count != nullptr) *count = 0;
    if (!SupportedFrontKeyShortcut()) return oxc::kNotSupported;
    OxCtrlFrontKeyShortcutFunction functions[kFrontKeySlots];
    std::fill(std::begin(functions), std::end(functions), 255);
    const OxError rc = GetFrontKeyShortcut(functions, kFrontKeySlots);
    if (done(rc) && count != nullptr) {
        *count = static_cast<unsigned int>(
            std::count_if(std::begin(functions), std::end(functions), [](int f) { return f != 255; }));
    }
    return rc;
}

// Replaces the first count slots and keeps the rest as read, which is why the block is fetched
// before it is written. Functions beyond the sixteenth are ignored.
OxError QORAMonitorInterface::SetFrontKeyShortcut(OxCtrlFrontKeyShortcutFunction const* functions,
                                                  unsigned int count) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kFrontKeys, &size, kFrontKeyMinimum);
    if (!done(rc)) return rc;
    // A null array is accepted with a count of 0; the block is then written back with its slots
    // unchanged.
    if (functions == nullptr && count != 0) return oxc::kNoBuffer;
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kFrontKeys, block.data(), size);
    if (!done(rc)) return rc;
    for (unsigned int i = 0; i < std::min(count, kFrontKeySlots); ++i) {
        block[i] = static_cast<unsigned char>(functions[i]);
    }
    // The mask that came with the read is not sent back: its two bytes go out as zero.
    block[16] = 0;
    block[17] = 0;
    return SetData(kFrontKeys, block.data(), size, 0);
}

// Sends a read request for a 24-bit key, then fetches the answer from the same item. The key
// travels high byte first, but the value low byte first.
OxError QORAMonitorInterface::GetMonitorConfigurationValue(unsigned long key, unsigned int* value) {
    // The leading 1 asks for a read; SetMonitorConfigurationValue puts 0 there. Key 0xFF0A2B is
    // sent as FF 0A 2B.
    unsigned char request[6] = {1, static_cast<unsigned char>(key >> 16),
                                static_cast<unsigned char>(key >> 8), static_cast<unsigned char>(key), 0, 0};
    OxError rc = SetData(kConfigurationValue, request, sizeof request, 0);
    if (!done(rc)) return rc;
    unsigned char answer[6] = {};
    rc = GetData(kConfigurationValue, answer, sizeof answer);
    if (!done(rc)) return rc;
    // The answer repeats the key. A different key means the value belongs to another request, so
    // it is not passed on.
    if (!std::equal(&answer[1], &answer[4], &request[1])) return oxc::kFailed;
    if (value != nullptr) *value = lebytes_to_uint16(&answer[4]);
    return rc;
}

// Needs one transfer, because the value is in the request itself. It is cut to 16 bits: 0x12345 is
// sent as 0x2345.
OxError QORAMonitorInterface::SetMonitorConfigurationValue(unsigned long key, unsigned int value) {
    unsigned char request[6] = {0, static_cast<unsigned char>(key >> 16),
                                static_cast<unsigned char>(key >> 8), static_cast<unsigned char>(key), 0, 0};
    write_lebytes_uint16(&request[4], static_cast<unsigned short>(value));
    return SetData(kConfigurationValue, request, sizeof request, 0);
}

// Appends the profile to data without emptying it first. If a page fails, the pages already read
// stay in the buffer.
OxError QORAMonitorInterface::GetMonitorConfigurationProfileData(std::vector<unsigned char>& data) {
    unsigned char header[4] = {};
    // The header item is written before it is read, and the length is taken from that answer.
    OxError rc = SetData(kConfigurationHeader, header, sizeof header, 0);
    if (!done(rc)) return rc;
    rc = GetData(kConfigurationHeader, header, sizeof header);
    if (!done(rc)) return rc;
    const unsigned int length = lebytes_to_uint16(&header[2]);
    // Rounds up to whole pages of 62 payload bytes: length 100 gives 161 / 62 = 2 pages, length 0
    // gives none.
    const unsigned int pages = (length + 61) / 62;
    for (unsigned int page = 0; page < pages; ++page) {
        unsigned char block[64] = {};
        // No page number is sent, so the loop relies on successive reads delivering successive
        // pages.
        rc = GetData(kConfigurationPage, block, sizeof block);
        if (!done(rc)) return rc;
        // The first two bytes of a page are not payload. The last page is appended whole, so data
        // can end with bytes beyond the announced length.
        data.insert(data.end(), &block[2], &block[64]);
    }
    return rc;
}

// Walks records made of a 3-byte key, a size byte s and s bytes of content. The last three content
// bytes go to third, second and flag, in that order; those before them are the value.
std::vector<QORAMonitorInterface::MonitorConfigurationProfileTagData>
QORAMonitorInterface::ParseMonitorConfigurationProfile(std::vector<unsigned char> const& bytes) {
    std::vector<MonitorConfigurationProfileTagData> records;
    size_t pos = 0;
    while (pos + 4 < bytes.size()) {
        const size_t s = bytes[pos + 3];
        const size_t next = pos + 4 + s;
        if (next >= bytes.size()) break;
        // Content of three bytes or fewer leaves no value, so the record is stepped over. Zero
        // padding passes through here four bytes at a time.
        if (s > 3) {
            MonitorConfigurationProfileTagData record;
            record.key = static_cast<uint32_t>(bytes[pos] << 16 | bytes[pos + 1] << 8 | bytes[pos + 2]);
            record.flag = bytes[next - 1] != 0;
            record.second = bytes[next - 2];
            record.third = bytes[next - 3];
            // Reverse iterators copy the value back to front, turning high byte first into low
            // byte first. With s = 5 the value is two bytes: 12 34 is stored as 34 12, which
            // lebytes_to_uint16 reads as 0x1234.
            record.value.assign(bytes.rend() - static_cast<long>(pos + 4 + s - 3),
                                bytes.rend() - static_cast<long>(pos + 4));
            records.push_back(std::move(record));
        }
        pos = next;
    }
    return records;
}

// Fetches and parses the whole profile on each call. The first record with the key decides: if its
// value is under two bytes, later records are not tried.
OxError QORAMonitorInterface::GetAvailableZQCustomKeyLock(unsigned int* keys) {
    std::vector<unsigned char> data;
    const OxError rc = GetMonitorConfigurationProfileData(data);
    if (!done(rc)) return rc;
    for (const MonitorConfigurationProfileTagData& record : ParseMonitorConfigurationProfile(data)) {
        if (record.key != kZQCustomKeyLock) continue;
        if (record.value.size() < 2) return oxc::kNotSupported;
        if (keys != nullptr) *keys = lebytes_to_uint16(record.value.data());
        return rc;
    }
    return oxc::kNotSupported;
}

signed char QORAMonitorInterface::SupportedZQCustomKeyLock() {
    // Needs both the item for reading and writing the setting and a usable profile record; the
    // cheaper check comes first and saves the profile transfer.
    return Supported(kConfigurationValue) && done(GetAvailableZQCustomKeyLock(nullptr)) ? 1 : 0;
}

OxError QORAMonitorInterface::GetZQCustomKeyLock(unsigned int* value) {
    return GetMonitorConfigurationValue(kZQCustomKeyLock, value);
}

OxError QORAMonitorInterface::SetZQCustomKeyLock(unsigned int value) {
    return SetMonitorConfigurationValue(kZQCustomKeyLock, value);
}
