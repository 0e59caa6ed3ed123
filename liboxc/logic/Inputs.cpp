// The monitor's video inputs: the ports (port words of item 0x71, the first the port shown),
// the port-select switch, automatic input selection (item 0x9A through the power slots; the
// older monitors keep "automatic input off" as bit 4 of the flag word), the input signal mode
// and split display.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kFlagWord = 0x01;
constexpr _OxID kVisiblePinP = 0x06;
constexpr _OxID kInputSignalMode = 0x4F;
constexpr _OxID kPinPLumaform = 0x5B;
constexpr _OxID kSplitDisplayMode = 0x6B;
constexpr _OxID kInputPorts = 0x71;
constexpr _OxID kInputAuto = 0x9A;
constexpr _OxID kSplitDisplaySettings = 0xFF01012B;
constexpr _OxID kRCSignalSelect = 0xFF010076;
constexpr int kInputAutoOffBit = 4;
// Seven leading bytes plus four port words of two bytes make 15, so the smallest block accepted
// has room for kSplitMaxPorts ports.
constexpr unsigned long kSplitSettingsMinSize = 15;
constexpr size_t kSplitPortsOffset = 7;
constexpr unsigned int kSplitMaxPorts = 4;
// Layouts are single-bit values, and 16 is bit 4, so the monitor's layout byte holds 4 for this
// one.
constexpr unsigned int kPinPLayout = 16;

// Mode 2 lies inside the range but is refused, because the monitor has no code for it.
bool badSplitMode(OxCtrlSplitDisplayMode mode) {
    return mode > 4 || mode < 0 || mode == 2;
}

// Library modes 0, 1, 3, 4 are the monitor's codes 0 to 3.
unsigned char splitModeCode(OxCtrlSplitDisplayMode mode) {
    // Modes 3 and 4 become codes 2 and 3, while 0 and 1 pass unchanged. Mode 2 would share code 2
    // with mode 3, so callers run badSplitMode first.
    return static_cast<unsigned char>(mode >= 3 ? mode - 1 : mode);
}

}  // namespace

OxError QORAMonitorInterface::SupportedInputAuto(signed char* supported) {
    return SupportedPowerItemOrFlagWord(kInputAuto, supported);
}

// The power slot is asked first, and a failure of any kind there, not just "not supported", leads
// on to the flag word. The code returned is then that of the flag word read.
OxError QORAMonitorInterface::GetInputAuto(signed char* on) {
    const OxError rc = GetPower(kInputAuto, on);
    if (done(rc)) {
        return rc;
    }
    signed char off = 0;
    const OxError wordRc = GetFlag01(kInputAutoOffBit, &off);
    // The bit says "automatic input off", so it is inverted here: a set bit gives 0 and a clear
    // bit gives 1. On failure the caller's value stays as it was.
    if (done(wordRc) && on != nullptr) *on = off ? 0 : 1;
    return wordRc;
}

// Tries the two stores in the same order as GetInputAuto, so that a setting is read back from the
// place that took it.
OxError QORAMonitorInterface::SetInputAuto(signed char on) {
    const OxError rc = SetPower(kInputAuto, on);
    if (done(rc)) {
        return rc;
    }
    return SetFlag01(kInputAutoOffBit, on == 0 ? 1 : 0);
}

// ---- Ports -------------------------------------------------------------------------------------

OxError QORAMonitorInterface::SupportedPortSelect(signed char* supported) {
    // The port item's flag decides, not the return code: a set flag ends the search at once.
    // Otherwise both the answer and the return code come from the flag word.
    signed char flag = 0;
    const OxError rc = SupportedPortSelect(kInputPorts, &flag);
    if (flag) {
        if (supported != nullptr) *supported = flag;
        return rc;
    }
    return SupportedPortSelect(kFlagWord, supported);
}

OxError QORAMonitorInterface::GetPortSelect(int* value) {
    const OxError rc = GetPortSelect(kInputPorts, value);
    // Only these two codes lead to the older flag word. Another error, such as a bad argument,
    // goes back to the caller without a second attempt.
    if (rc == oxc::kNotSupported || rc == oxc::kFailed) {
        return GetPortSelect(kFlagWord, value);
    }
    return rc;
}

OxError QORAMonitorInterface::SetPortSelect(int const& value) {
    const OxError rc = SetPortSelect(kInputPorts, value);
    // Must stay in step with the fallback test in GetPortSelect, or a value could be written to
    // one item and read from the other.
    if (rc == oxc::kNotSupported || rc == oxc::kFailed) {
        return SetPortSelect(kFlagWord, value);
    }
    return rc;
}

// Counts the port words in use, not the slots in the block, so the result can be smaller than the
// number of entries GetInputPorts fills.
OxError QORAMonitorInterface::GetInputPortCount(unsigned int* count) {
    unsigned int n = 0;
    signed char supported = 0;
    unsigned long size = 0;
    OxError rc = GetFixedData(kInputPorts, nullptr, nullptr, &supported, &size);
    if (done(rc) && !supported) {
        // A successful query may still report the item as unsupported; turning that into an error
        // skips the read below.
        rc = oxc::kNotSupported;
    }
    if (done(rc)) {
        // Clearing the lowest bit rounds an odd size down to whole words: a size of 7 gives a
        // 6-byte block with three ports.
        std::vector<unsigned char> block(size & ~1ul, 0);
        rc = GetData(kInputPorts, block.data(), static_cast<unsigned long>(block.size()));
        if (done(rc)) {
            for (size_t at = 0; at + 1 < block.size(); at += 2) {
                const unsigned short word = lebytes_to_uint16(&block[at]);
                // Both 0x0000 and 0xFFFF mark an empty slot. Words 0x0102, 0x0000 and 0xFFFF
                // therefore count as one port.
                n += word != 0x0000 && word != 0xFFFF ? 1 : 0;
            }
        }
    }
    // Written on failure too, where it is 0, so a caller that looks only at the count sees no
    // ports.
    if (count != nullptr) *count = n;
    return rc;
}

// Fills the caller's array in slot order, empty slots included. With a null array the item is
// still read, and only the return code tells anything.
OxError QORAMonitorInterface::GetInputPorts(OxCtrlInputPort* ports, unsigned int count) {
    signed char supported = 0;
    unsigned long size = 0;
    OxError rc = GetFixedData(kInputPorts, nullptr, nullptr, &supported, &size);
    if (!done(rc)) return rc;
    if (!supported) return oxc::kNotSupported;
    std::vector<unsigned char> block(size & ~1ul, 0);
    rc = GetData(kInputPorts, block.data(), static_cast<unsigned long>(block.size()));
    if (!done(rc) || ports == nullptr) return rc;
    // Limited by both the block and the caller's array. With six bytes and a count of 8, three
    // entries are written and the other five keep their old contents.
    const size_t n = std::min<size_t>(block.size() / 2, count);
    for (size_t k = 0; k < n; ++k) {
        ports[k] = ConvertPortValueToOxcIP(lebytes_to_uint16(&block[2 * k]), false);
    }
    return rc;
}

// The port shown is the first word of the item, so a one-entry read is enough. The local copy
// keeps the caller's value unchanged when the read fails.
OxError QORAMonitorInterface::GetInputPort(OxCtrlInputPort* port) {
    OxCtrlInputPort first = 0;
    const OxError rc = GetInputPorts(&first, 1);
    if (done(rc) && port != nullptr) *port = first;
    return rc;
}

// Replaces the whole item without reading it first. Slots past the given ports go out as zero,
// which GetInputPortCount treats as empty; a null array sends zeros throughout.
OxError QORAMonitorInterface::SetInputPorts(OxCtrlInputPort const* ports, unsigned int count) {
    signed char supported = 0;
    unsigned long size = 0;
    const OxError rc = GetFixedData(kInputPorts, nullptr, nullptr, &supported, &size);
    if (!done(rc)) return rc;
    if (!supported) return oxc::kNotSupported;
    std::vector<unsigned char> block(size & ~1ul, 0);
    // Ports beyond what the block can hold are dropped silently, and the call can still succeed.
    const size_t n = ports == nullptr ? 0 : std::min<size_t>(block.size() / 2, count);
    for (size_t k = 0; k < n; ++k) {
        write_lebytes_uint16(&block[2 * k], ConvertOxcIPToPortValue(ports[k], false));
    }
    return SetData(kInputPorts, block.data(), static_cast<unsigned long>(block.size()), 0);
}

// Puts the port in the first slot and, through SetInputPorts, zeroes the slots after it.
OxError QORAMonitorInterface::SetInputPort(OxCtrlInputPort port) {
    return SetInputPorts(&port, 1);
}

OxError QORAMonitorInterface::SupportedInputSignalMode(signed char* supported) {
    return SupportedInputSignalMode(kInputSignalMode, supported);
}

OxError QORAMonitorInterface::GetInputSignalMode(OxCtrlInputSignalMode* mode) {
    return GetInputSignalMode(kInputSignalMode, mode);
}

// ---- Split display and the inset picture ------------------------------------------------------

signed char QORAMonitorInterface::SupportedSplitDisplayMode() {
    return Supported(kSplitDisplayMode);
}

OxError QORAMonitorInterface::GetSplitDisplayMode(OxCtrlSplitDisplayMode* mode) {
    return GetValueAs(kSplitDisplayMode, mode);
}

OxError QORAMonitorInterface::SetSplitDisplayMode(OxCtrlSplitDisplayMode mode) {
    return SetValue(kSplitDisplayMode, mode, 0);
}

signed char QORAMonitorInterface::SupportedSplitDisplaySettings() {
    return Supported(kSplitDisplaySettings);
}

// Decides whether the two inset bytes have a meaning. Both the reader and the writer of the
// settings ask here, so they agree on when those bytes are used.
bool QORAMonitorInterface::IsSplitDisplaySettingsPinP(OxCtrlSplitDisplayMode mode,
                                                      unsigned int layout) {
    return mode == 1 && layout == kPinPLayout;
}

// Turns a single-bit layout into its bit number, the reverse of the shift in
// GetSplitDisplaySettings: 16 gives 4 and 1 gives 0.
OxError QORAMonitorInterface::ConvertSplitDisplaySettingsValue(unsigned int value,
                                                               unsigned char* bit) {
    // Zero needs its own test: it would pass the single-bit test, and the loop below would then
    // never end. A value such as 6 fails because 6 & 5 is 4.
    if (value == 0 || (value & (value - 1)) != 0) {
        return oxc::kBadArgument;
    }
    if (bit != nullptr) {
        unsigned char n = 0;
        while ((value >> n) != 1u) ++n;
        *bit = n;
    }
    return 0;
}

// The layout comes back as a bit number; a monitor that answers 32 or more names no layout a
// 32-bit value can hold, and the answer is refused rather than shifted out of range.
OxError QORAMonitorInterface::GetSplitDisplaySettings(OxCtrlSplitDisplayMode mode,
                                                      OxCtrlSplitDisplaySettings* settings,
                                                      OxCtrlInputPort* ports, unsigned int count) {
    // Checked before the monitor is contacted. These errors are returned, whereas the failed
    // monitor calls below are thrown, so callers must be ready for both.
    if (badSplitMode(mode) || count > kSplitMaxPorts) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    // The fixed offsets below and the unsigned subtraction of 7 need a large enough block, so the
    // minimum of 15 goes with the request.
    OxError rc = GetFixedSize(kSplitDisplaySettings, &size, kSplitSettingsMinSize);
    if (!done(rc)) oxc::throw_oxerror_r(rc);
    std::vector<unsigned char> block(size, 0);
    // The item is read in two steps: a block with 1 in its first byte and the mode in its second
    // is written, then the answer is read into the same buffer. The read must come after the
    // write, since the write carries the mode being asked about.
    block[0] = 1;
    block[1] = splitModeCode(mode);
    rc = SetData(kSplitDisplaySettings, block.data(), size, 0);
    if (!done(rc)) oxc::throw_oxerror_r(rc);
    rc = GetData(kSplitDisplaySettings, block.data(), size);
    if (!done(rc)) oxc::throw_oxerror_r(rc);
    if (block[2] >= 32) {
        return oxc::kFailed;
    }
    if (settings != nullptr) {
        // A layout byte of 4 becomes 1 << 4, or 16. The range check above keeps the shift below
        // 32.
        settings->layout = 1u << block[2];
        settings->fourth = block[3];
        settings->fifth = block[6];
        const bool pinp = IsSplitDisplaySettingsPinP(mode, settings->layout);
        // The monitor counts the inset values from 0 and the library from 1, which leaves 0 free
        // to mean "no inset".
        settings->insetFirst = pinp ? block[4] + 1u : 0;
        settings->insetSecond = pinp ? block[5] + 1u : 0;
    }
    if (ports != nullptr) {
        // A 15-byte block leaves (15 - 7) / 2 = 4 port words. Entries beyond the smaller limit are
        // not touched.
        const size_t n = std::min<size_t>(count, (size - kSplitPortsOffset) / 2);
        for (size_t k = 0; k < n; ++k) {
            ports[k] = ConvertPortValueToOxcIP(
                lebytes_to_uint16(&block[kSplitPortsOffset + 2 * k]), false);
        }
    }
    return 0;
}

OxError QORAMonitorInterface::SetSplitDisplaySettings(OxCtrlSplitDisplayMode mode,
                                                      OxCtrlSplitDisplaySettings settings,
                                                      OxCtrlInputPort const* ports,
                                                      unsigned int count) {
    // Unlike the getter, this one requires a port array, even when the count is 0, and it returns
    // failures instead of throwing them.
    if (badSplitMode(mode) || ports == nullptr || count > kSplitMaxPorts) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    OxError rc = GetFixedSize(kSplitDisplaySettings, &size, kSplitSettingsMinSize);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(size, 0);
    // Byte 0 stays 0 here, where the getter's request sets it to 1.
    block[1] = splitModeCode(mode);
    rc = ConvertSplitDisplaySettingsValue(settings.layout, &block[2]);
    if (!done(rc)) return rc;
    block[3] = static_cast<unsigned char>(settings.fourth);
    if (IsSplitDisplaySettingsPinP(mode, settings.layout)) {
        // Inset values start at 1, so 0 is refused; subtracting 1 from it would wrap round and be
        // sent as 255.
        if (settings.insetFirst == 0 || settings.insetSecond == 0) return oxc::kBadArgument;
        block[4] = static_cast<unsigned char>(settings.insetFirst - 1);
        block[5] = static_cast<unsigned char>(settings.insetSecond - 1);
    }
    block[6] = static_cast<unsigned char>(settings.fifth);
    const size_t n = std::min<size_t>(count, (size - kSplitPortsOffset) / 2);
    for (size_t k = 0; k < n; ++k) {
        write_lebytes_uint16(&block[kSplitPortsOffset + 2 * k],
                             ConvertOxcIPToPortValue(ports[k], false));
    }
    return SetData(kSplitDisplaySettings, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedVisiblePinP() {
    return Supported(kVisiblePinP);
}

OxError QORAMonitorInterface::GetVisiblePinP(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kVisiblePinP, &raw);
    // Only a raw value of 1 reads as on, and the setter likewise sends 1 only for exactly 1.
    if (done(rc) && on != nullptr) *on = raw == 1 ? 1 : 0;
    return rc;
}

OxError QORAMonitorInterface::SetVisiblePinP(signed char on) {
    return SetValue(kVisiblePinP, on == 1 ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupportedPinPLumaform() {
    return Supported(kPinPLumaform);
}

OxError QORAMonitorInterface::GetPinPLumaform(OxCtrlLumaform* mode) {
    return GetValueAs(kPinPLumaform, mode);
}

OxError QORAMonitorInterface::SetPinPLumaform(OxCtrlLumaform mode) {
    return SetValue(kPinPLumaform, mode, 0);
}

// ---- The remote control's signal select ------------------------------------------------------

signed char QORAMonitorInterface::SupportedRCSignalSelectSupportMode() {
    long max = 0;
    signed char supported = 0;
    // The return code is not looked at; the flag starts at 0, so a call that fills in nothing
    // reads as unsupported.
    GetFixedData(kRCSignalSelect, &max, nullptr, &supported, nullptr);
    // This on/off form applies only while the item's maximum is below 2. With more values,
    // SupportedRCSignalSelectSupportModeV2 still reports the item.
    return supported && max < 2 ? 1 : 0;
}

OxError QORAMonitorInterface::GetRCSignalSelectSupportMode(signed char* on) {
    if (on == nullptr) return oxc::kBadArgument;
    long raw = 0;
    const OxError rc = GetValue(kRCSignalSelect, &raw);
    // Any positive raw value collapses to 1, so a monitor holding 3 reads as on here, while the V2
    // getter passes the number itself.
    if (done(rc)) *on = raw > 0 ? 1 : 0;
    return rc;
}

OxError QORAMonitorInterface::SetRCSignalSelectSupportMode(signed char on) {
    return SetValue(kRCSignalSelect, on != 0 ? 1 : 0, 0);
}

OxError QORAMonitorInterface::SupportedRCSignalSelectSupportModeCount(unsigned int* count) {
    if (count == nullptr) return oxc::kBadArgument;
    long max = 0;
    const OxError rc = GetFixedData(kRCSignalSelect, &max, nullptr, nullptr, nullptr);
    *count = static_cast<unsigned int>(max);
    return rc;
}

signed char QORAMonitorInterface::SupportedRCSignalSelectSupportModeV2() {
    return Supported(kRCSignalSelect);
}

OxError QORAMonitorInterface::GetRCSignalSelectSupportModeV2(unsigned int* value) {
    if (value == nullptr) return oxc::kBadArgument;
    return GetValueAs(kRCSignalSelect, value);
}

OxError QORAMonitorInterface::SetRCSignalSelectSupportModeV2(unsigned int value) {
    return SetValue(kRCSignalSelect, static_cast<long>(value), 0);
}
