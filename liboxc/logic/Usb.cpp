// The monitor's USB hub and what hangs on it: upstream selection (selected and active), the
// input ports that switch the selection along with them, the KVM switch, USB power saving,
// power delivery with its measurements, and the 5 V output.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Wraps monitor items as typed getters and setters: each passes an item id to the class's shared
// item calls and returns their result code, and a getter fills its output only once done() accepts
// that code. On-off items are folded to 0 or 1, while items of several bytes are read into a
// vector and cut up by offset. The port interlock is the one item written by reading its whole
// block, changing part of it and sending all of it back.
constexpr _OxID kUSBPowerSave = 0xff010068;
constexpr _OxID kUSBPowerDelivery = 0xff010072;
constexpr _OxID kUSBPowerDeliveryAD = 0xff020115;  // two 16-bit measurements
constexpr _OxID kUSBSelection = 0xff010073;        // selected, then (optionally) active
constexpr _OxID kKVM = 0xff010074;
constexpr _OxID kDC5V = 0xff0000d9;
constexpr _OxID kInterlock = 0xff010125;           // a half of port words per selection
constexpr OxCtrlUSBSelection kNoSelection = 255;

// The interlock block, read whole; its size in `size`.
OxError readInterlock(QORAMonitorInterface& o, std::vector<unsigned char>* block) {
    unsigned long size = 0;
    // Asks for the size alone, since the buffer below must exist at that length before GetData
    // fills it.
    OxError rc = o.GetFixedData(kInterlock, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    block->assign(size, 0);
    return o.GetData(kInterlock, block->data(), size);
}

// Whether `selection` has a half in a block of `size` bytes; compared without the unsigned
// wrap of size - selection * half, which would let a large selection through.
bool hasHalf(unsigned long size, OxCtrlUSBSelection selection) {
    // A size of 0 or 1 gives half 0 and stops ahead of the division. With 8 bytes half is 4 and 8
    // / 4 is 2, so selections 0 and 1 pass and 2 does not.
    const unsigned long half = size / 2;
    return selection >= 0 && half != 0 &&
           static_cast<unsigned long>(selection) < size / half &&
           static_cast<unsigned long>(selection) * half + half <= size;
}

}  // namespace

signed char QORAMonitorInterface::SupportedUSBPowerSave() { return Supported(kUSBPowerSave); }
OxError QORAMonitorInterface::GetUSBPowerSave(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kUSBPowerSave, &value);
    // A null `on` still performs the read, so the caller can use the result code alone.
    if (done(rc) && on != nullptr) {
        *on = value != 0 ? 1 : 0;
    }
    return rc;
}
OxError QORAMonitorInterface::SetUSBPowerSave(signed char on) { return SetValue(kUSBPowerSave, on ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedUSBPowerDelivery() { return Supported(kUSBPowerDelivery); }
OxError QORAMonitorInterface::GetUSBPowerDelivery(OxCtrlUSBPowerDelivery* value) {
    return GetValueAs(kUSBPowerDelivery, value);
}

signed char QORAMonitorInterface::SupportedUSBPowerDeliveryADValue() { return Supported(kUSBPowerDeliveryAD); }
OxError QORAMonitorInterface::GetUSBPowerDeliveryADValue(unsigned int* first, unsigned int* second) {
    std::vector<unsigned char> block;
    // Four bytes are needed because the second word lies in bytes 2 and 3; bytes 34 12 give
    // 0x1234.
    const OxError rc = GetSizedData(kUSBPowerDeliveryAD, 4, &block);
    if (done(rc)) {
        if (first != nullptr) *first = lebytes_to_uint16(&block[0]);
        if (second != nullptr) *second = lebytes_to_uint16(&block[2]);
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedUSBSelection() { return Supported(kUSBSelection); }
signed char QORAMonitorInterface::SupportedUSBSelectionActive() {
    unsigned long size = 0;
    // The active selection is byte 1 of the item, so it counts as supported when a length of 2 is
    // accepted.
    return done(GetFixedSize(kUSBSelection, &size, 2)) ? 1 : 0;
}

// The monitor switches its hub while answering, so its result is not read back.
OxError QORAMonitorInterface::SetUSBSelection(OxCtrlUSBSelection selection) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kUSBSelection, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    // The item is sent at its full size, with every byte after the selection as 0.
    std::vector<unsigned char> block(size, 0);
    block[0] = static_cast<unsigned char>(selection);
    return SetDataNoCheckResult(kUSBSelection, block.data(), size, 0);
}

OxError QORAMonitorInterface::GetUSBSelection(OxCtrlUSBSelection* selection, unsigned long position) {
    std::vector<unsigned char> block;
    // Asks for just enough bytes to index `position`: position 1, the active selection, needs 2.
    const OxError rc = GetSizedData(kUSBSelection, position + 1, &block);
    if (done(rc) && selection != nullptr) {
        *selection = block[position];
    }
    return rc;
}

OxError QORAMonitorInterface::GetUSBSelection(OxCtrlUSBSelection* selection) {
    return GetUSBSelection(selection, 0);
}

OxError QORAMonitorInterface::GetUSBSelectionActive(OxCtrlUSBSelection* selection) {
    return GetUSBSelection(selection, 1);
}

signed char QORAMonitorInterface::SupportedKVMSetting() {
    long max = 0;
    signed char supported = 0;
    // Both outputs start at 0, so a call that fills neither makes the answer 0.
    GetFixedData(kKVM, &max, nullptr, &supported, nullptr);
    // The on-off form needs a maximum of 1 or 255; the V2 form below accepts the item whatever its
    // maximum.
    return supported && (max == 1 || max == 255) ? 1 : 0;
}
OxError QORAMonitorInterface::GetKVMSetting(signed char* on) {
    // Null is refused before the monitor is asked, unlike in GetUSBPowerSave.
    if (on == nullptr) {
        return oxc::kBadArgument;
    }
    long value = 0;
    const OxError rc = GetValue(kKVM, &value);
    // Any non-zero value counts as on, so a setting of 2 written through the V2 form reads as 1
    // here.
    if (done(rc)) {
        *on = value != 0 ? 1 : 0;
    }
    return rc;
}
OxError QORAMonitorInterface::SetKVMSetting(signed char on) { return SetValue(kKVM, on ? 1 : 0, 0); }
signed char QORAMonitorInterface::SupportedKVMSettingV2() { return Supported(kKVM); }
OxError QORAMonitorInterface::GetKVMSettingV2(OxCtrlKVMSetting* value) {
    if (value == nullptr) {
        return oxc::kBadArgument;
    }
    return GetValueAs(kKVM, value);
}
OxError QORAMonitorInterface::SetKVMSettingV2(OxCtrlKVMSetting value) { return SetValue(kKVM, value, 0); }

signed char QORAMonitorInterface::SupportedEnableDC5VOutput() { return Supported(kDC5V); }
OxError QORAMonitorInterface::GetEnableDC5VOutput(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kDC5V, &value);
    // Only 1 counts as on; a value of 2 reads as 0, unlike USB power saving and KVM.
    if (done(rc) && on != nullptr) {
        *on = value == 1 ? 1 : 0;
    }
    return rc;
}
// Matches the getter: passing 2 sends 0, where SetUSBPowerSave would send 1.
OxError QORAMonitorInterface::SetEnableDC5VOutput(signed char on) { return SetValue(kDC5V, on == 1 ? 1 : 0, 0); }

signed char QORAMonitorInterface::SupportedInputPortInterlockedWithUSBSelection() {
    return Supported(kInterlock);
}

OxError QORAMonitorInterface::SetInputPortInterlockedWithUSBSelection(
    OxCtrlUSBSelection selection, OxCtrlInputPort const* ports, unsigned int count) {
    if (selection == kNoSelection || ports == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    // The current block is needed first, because SetData below sends both halves and the other
    // selection's ports must survive.
    const OxError rc = readInterlock(*this, &block);
    if (!done(rc)) {
        return rc;
    }
    const unsigned long size = block.size();
    const unsigned long half = size / 2;
    // A port takes two bytes, so a half holds half / 2 of them: an 8-byte block has room for 2
    // ports per selection. More are refused, not cut off.
    if (!hasHalf(size, selection) || count > half / 2) {
        return oxc::kBadArgument;
    }
    // Starts as zeros, so ports left over from a longer earlier list are cleared, and a count of 0
    // empties the half.
    std::vector<unsigned char> words(half, 0);
    for (unsigned int i = 0; i < count; ++i) {
        write_lebytes_uint16(&words[2 * i], ConvertOxcIPToPortValue(ports[i], true));
    }
    std::copy(words.begin(), words.end(), block.begin() + selection * half);
    // A selection whose partner half is empty gives the partner the same ports.
    const unsigned long other = selection == 0 ? 1 : 0;
    // Selection 0 is paired with half 1, any other selection with half 0. The copy above did not
    // touch this half, so the test below sees what the monitor reported.
    const auto partner = block.begin() + other * half;
    // One non-zero byte is enough to keep the partner's own ports.
    if (std::all_of(partner, partner + half, [](unsigned char b) { return b == 0; })) {
        std::copy(words.begin(), words.end(), partner);
    }
    return SetData(kInterlock, block.data(), size, 0);
}

OxError QORAMonitorInterface::GetInputPortInterlockedWithUSBSelection(
    OxCtrlUSBSelection selection, OxCtrlInputPort* ports, unsigned int count) {
    if (selection == kNoSelection || ports == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block;
    const OxError rc = readInterlock(*this, &block);
    if (!done(rc)) {
        return rc;
    }
    const unsigned long size = block.size();
    if (!hasHalf(size, selection)) {
        return oxc::kBadArgument;
    }
    const unsigned long half = size / 2;
    // size / 4 is the number of words in a half. Asking for 5 ports of an 8-byte block fills 2 and
    // leaves the other 3 array elements as they were; the number filled is not returned.
    const unsigned long n = std::min<unsigned long>(count, size / 4);
    for (unsigned long i = 0; i < n; ++i) {
        // With half 4, selection 1 and i = 1, the word is read from bytes 6 and 7.
        ports[i] = ConvertPortValueToOxcIP(lebytes_to_uint16(&block[selection * half + 2 * i]), true);
    }
    return rc;
}
