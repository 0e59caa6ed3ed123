// Screen layouts, output segments (constant and changeable properties, a mode per segment), the
// monitor direction, the target selection of the layout's controls, the ZQ window and layout
// codes and the whole-window colour setting.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Translates layout, segment and target selection calls into reads and writes of item codes on the
// monitor object. Segment properties go through a selector: the segment number is written to one
// item, and the property items then refer to that segment, so select and transfer must stay
// together. The target selection is one shared block with a word of valid bits, changed by reading
// it, editing one entry and writing it back. Segment modes lie in a block indexed by segment
// number, guarded by the mask of enabled segments. The remaining settings are single values passed
// through with little or no conversion.
constexpr _OxID kLayout = 0xff010101;
constexpr _OxID kSegmentSelect = 0xff010103;
constexpr _OxID kSegmentConstant = 0xff010104;  // 24 bytes
constexpr _OxID kSegmentProperty = 0xff010105;  // 12 bytes
constexpr _OxID kSegmentsEnabled = 0xff010102;  // 16-bit mask
constexpr _OxID kSegmentModes = 0xff0000fa;     // a byte per segment, 0xFF unchanged
constexpr _OxID kMonitorDirection = 0xff010031;
constexpr _OxID kTargetSelection = 0xff010100;
constexpr _OxID kZQActiveWindow = 0xff0100f9;
constexpr _OxID kZQPbyPLayout = 0xff0100fa;
constexpr _OxID kWholeWindowColor = 0xff0100fb;

// Stands for "no entry" in the mode and layout parts of the target selection, both as a result and
// as the argument that clears the entry.
constexpr unsigned int kNoEntry = 0xFFFFFFFFu;

// Target selection: valid bits and where each entry lies.
enum TargetEntry { kTargetMode = 0, kTargetPort = 1, kTargetLayout = 2 };
// Indexed by TargetEntry: the smallest block that still contains the entry. The mode ends at byte
// 2, the port at byte 4 and the layout at byte 5, so a short block can still serve the earlier
// entries.
constexpr unsigned long kTargetMinimum[] = {3, 5, 6};

// Derives a count from the largest value of an item. Numbering starts at 0, so a maximum of 3
// means 4 entries.
OxError countOf(QORAMonitorInterface& o, _OxID item, unsigned int* count) {
    long max = 0;
    const OxError rc = o.GetFixedData(item, &max, nullptr, nullptr, nullptr);
    if (done(rc) && count != nullptr) {
        *count = static_cast<unsigned int>(max + 1);
    }
    return rc;
}

// Must come right before a transfer of the segment constant or property item, as neither block
// carries the segment number.
OxError selectSegment(QORAMonitorInterface& o, unsigned int segment) {
    return o.SetValue(kSegmentSelect, static_cast<long>(segment), 0);
}

// Reads the whole block and picks one entry, if its valid bit is set. With flags 0x0005 the mode
// and layout are valid and the port is not.
OxError getTarget(QORAMonitorInterface& o, TargetEntry entry, unsigned int* value) {
    std::vector<unsigned char> block;
    const OxError rc = o.GetSizedData(kTargetSelection, kTargetMinimum[entry], &block);
    if (done(rc) && value != nullptr) {
        // The enumerator's value is also its bit number in the leading flag word.
        const bool valid = (lebytes_to_uint16(block.data()) >> entry) & 1u;
        switch (entry) {
            case kTargetMode: *value = valid ? block[2] : kNoEntry; break;
            // A missing port is reported as 0 rather than kNoEntry; GetTargetSelectionInputPort
            // tests for that 0.
            case kTargetPort: *value = valid ? lebytes_to_uint16(&block[3]) : 0; break;
            case kTargetLayout: *value = valid ? block[5] : kNoEntry; break;
        }
    }
    return rc;
}

// `clear` empties the entry and drops its valid bit; the other entries stay as read.
OxError setTarget(QORAMonitorInterface& o, TargetEntry entry, unsigned int value, bool clear) {
    std::vector<unsigned char> block;
    // The block is read first because the write below replaces it entirely, including the entries
    // this call does not touch.
    const OxError rc = o.GetSizedData(kTargetSelection, kTargetMinimum[entry], &block);
    if (!done(rc)) {
        return rc;
    }
    unsigned short flags = lebytes_to_uint16(block.data());
    if (clear) {
        // Drops just this entry's bit: clearing the layout turns flags 0x0005 into 0x0001. The
        // entry's bytes are zeroed as well.
        flags = static_cast<unsigned short>(flags & ~(1u << entry));
        value = 0;
    } else {
        flags = static_cast<unsigned short>(flags | (1u << entry));
    }
    write_lebytes_uint16(block.data(), flags);
    switch (entry) {
        // Mode and layout have one byte each, so a value above 255 loses its upper bits here.
        case kTargetMode: block[2] = static_cast<unsigned char>(value); break;
        case kTargetPort: write_lebytes_uint16(&block[3], static_cast<unsigned short>(value)); break;
        case kTargetLayout: block[5] = static_cast<unsigned char>(value); break;
    }
    return o.SetData(kTargetSelection, block.data(), block.size(), 0);
}

// The segment-mode block's size, and whether `segment` may be addressed in it; `rc` carries
// the answer when it may not.
bool segmentModeBlock(QORAMonitorInterface& o, unsigned int segment, unsigned long* size,
                      OxError* rc) {
    *size = 0;
    *rc = o.GetFixedData(kSegmentModes, nullptr, nullptr, nullptr, size);
    // With a size of 0 the code in rc is that of the size query, so the callers return it and
    // leave the mode alone.
    if (!done(*rc) || *size == 0) {
        return false;
    }
    // The size test keeps block[segment] inside the buffer. The enabled check reads the mask from
    // the monitor, and if that read fails the segment also counts as a bad argument.
    if (segment >= *size || !o.IsEnabledOutputSegmentID(segment)) {
        *rc = oxc::kBadArgument;
        return false;
    }
    return true;
}

}  // namespace

signed char QORAMonitorInterface::SupportedLayout() { return Supported(kLayout); }

OxError QORAMonitorInterface::GetLayoutCount(unsigned int* count) {
    return countOf(*this, kLayout, count);
}

// The output is written even when the read fails; it is then 0xFFFF unless GetValue changed the
// variable.
OxError QORAMonitorInterface::GetLayout(unsigned int* layout) {
    long value = 0xFFFF;
    const OxError rc = GetValue(kLayout, &value);
    if (layout != nullptr) {
        *layout = static_cast<unsigned int>(value);
    }
    return rc;
}

// Asks for the largest layout number first and refuses anything above it, so an out-of-range
// layout is never sent.
OxError QORAMonitorInterface::SetLayout(unsigned int layout) {
    long max = 0;
    const OxError rc = GetFixedData(kLayout, &max, nullptr, nullptr, nullptr);
    if (!done(rc)) {
        return rc;
    }
    if (static_cast<long>(layout) > max) {
        return oxc::kBadArgument;
    }
    return SetValue(kLayout, static_cast<long>(layout), 0);
}

signed char QORAMonitorInterface::SupportedOutputSegment() { return Supported(kSegmentSelect); }

OxError QORAMonitorInterface::GetOutputSegmentCount(unsigned int* count) {
    return countOf(*this, kSegmentSelect, count);
}

// Selects the segment, reads its 24-byte block and unpacks it: two single bytes, a flag word, then
// ten 16-bit words from byte 4 on.
OxError QORAMonitorInterface::GetOutputSegmentPropertyConstant(
    unsigned int segment, OxCtrlOutputSegmentPropertyConstant* out) {
    OxError rc = selectSegment(*this, segment);
    if (!done(rc)) {
        return rc;
    }
    unsigned char b[24] = {};
    rc = GetData(kSegmentConstant, b, sizeof b);
    if (done(rc) && out != nullptr) {
        // Filled in a local first, so the caller's structure changes in one step and just after a
        // successful read.
        OxCtrlOutputSegmentPropertyConstant c{};
        c.byte1 = b[0];
        c.byte2 = b[1];
        // Four flags share this word, lowest bit first: 0x0005 sets flag0 and flag2.
        const unsigned short flags = lebytes_to_uint16(&b[2]);
        c.flag0 = flags & 1u;
        c.flag1 = (flags >> 1) & 1u;
        c.flag2 = (flags >> 2) & 1u;
        c.flag3 = (flags >> 3) & 1u;
        for (int i = 0; i < 6; ++i) {
            // Words 0 to 5 lie in order at bytes 4 to 15; the swapped ones start at byte 16.
            c.values[i] = lebytes_to_uint16(&b[4 + 2 * i]);
        }
        // The last four words lie pairwise swapped in the block.
        c.values[7] = lebytes_to_uint16(&b[16]);
        c.values[6] = lebytes_to_uint16(&b[18]);
        c.values[9] = lebytes_to_uint16(&b[20]);
        c.values[8] = lebytes_to_uint16(&b[22]);
        *out = c;
    }
    return rc;
}

// Unpacks four words, a flag and three bytes after selecting the segment. SetOutputSegmentProperty
// is the inverse, so a change to one layout must be made in both.
OxError QORAMonitorInterface::GetOutputSegmentProperty(unsigned int segment,
                                                       OxCtrlOutputSegmentProperty* out) {
    OxError rc = selectSegment(*this, segment);
    if (!done(rc)) {
        return rc;
    }
    unsigned char b[12] = {};
    rc = GetData(kSegmentProperty, b, sizeof b);
    if (done(rc) && out != nullptr) {
        OxCtrlOutputSegmentProperty p{};
        for (int i = 0; i < 4; ++i) {
            p.values[i] = lebytes_to_uint16(&b[2 * i]);
        }
        p.flag = b[8] == 1;
        p.byte1 = b[9];
        p.byte2 = b[10];
        // The block's 0 and 1 become modes 1 and 2, which leaves 0 for any other byte.
        p.mode = b[11] == 1 ? 2 : b[11] == 0 ? 1 : 0;
        *out = p;
    }
    return rc;
}

// Sends the whole 12-byte block, so the caller must fill in every field; reading the property
// first is the way to keep the fields that should not change.
OxError QORAMonitorInterface::SetOutputSegmentProperty(unsigned int segment,
                                                       OxCtrlOutputSegmentProperty const& p) {
    const OxError rc = selectSegment(*this, segment);
    if (!done(rc)) {
        return rc;
    }
    unsigned char b[12] = {};
    for (int i = 0; i < 4; ++i) {
        write_lebytes_uint16(&b[2 * i], p.values[i]);
    }
    b[8] = p.flag ? 1 : 0;
    b[9] = p.byte1;
    b[10] = p.byte2;
    // Reverses the getter's mapping: mode 1 goes out as 0 and mode 2 as 1. Other modes become
    // 0xFF, which the getter reads back as mode 0.
    b[11] = p.mode == 1 ? 0 : p.mode == 2 ? 1 : 0xFF;
    return SetData(kSegmentProperty, b, sizeof b, 0);
}

// Turns the 16-bit mask into segment numbers in rising order, so 0x000A yields 1 and 3. They are
// appended: a list that is not empty keeps its contents. A null list is an error here.
OxError QORAMonitorInterface::GetEnabledOutputSegmentIDsList(std::vector<unsigned int>* ids) {
    if (ids == nullptr) {
        return oxc::kFailed;
    }
    unsigned char b[2] = {};
    const OxError rc = GetData(kSegmentsEnabled, b, sizeof b);
    if (done(rc)) {
        const unsigned short mask = lebytes_to_uint16(b);
        for (unsigned int n = 0; n < 16; ++n) {
            if (mask & (1u << n)) ids->push_back(n);
        }
    }
    return rc;
}

// The index counts enabled segments and is not a segment number: with mask 0x000A, index 1 gives
// segment 3 and index 2 gives kEndOfList. The mask is read anew on each call, so positions can
// shift during an enumeration if it changes.
OxError QORAMonitorInterface::EnumEnabledOutputSegmentID(unsigned int index, unsigned int* id) {
    std::vector<unsigned int> ids;
    const OxError rc = GetEnabledOutputSegmentIDsList(&ids);
    if (!done(rc)) {
        return rc;
    }
    if (index >= ids.size()) {
        return oxc::kEndOfList;
    }
    if (id != nullptr) {
        *id = ids[index];
    }
    return rc;
}

// A failed read of the mask gives false, the same as a disabled segment.
bool QORAMonitorInterface::IsEnabledOutputSegmentID(unsigned int id) {
    std::vector<unsigned int> ids;
    const OxError rc = GetEnabledOutputSegmentIDsList(&ids);
    return !oxc::negative(rc) && std::find(ids.begin(), ids.end(), id) != ids.end();
}

signed char QORAMonitorInterface::SupportedModeOfOutputSegment() { return Supported(kSegmentModes); }

// The block holds one byte per segment, so it is read whole and indexed by the segment number that
// segmentModeBlock has checked.
OxError QORAMonitorInterface::GetModeOfOutputSegment(unsigned int segment, unsigned int* mode) {
    unsigned long size = 0;
    OxError rc = 0;
    if (!segmentModeBlock(*this, segment, &size, &rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kSegmentModes, block.data(), size);
    if (done(rc) && mode != nullptr) {
        *mode = block[segment];
    }
    return rc;
}

OxError QORAMonitorInterface::SetModeOfOutputSegment(unsigned int segment, unsigned int mode) {
    unsigned long size = 0;
    OxError rc = 0;
    if (!segmentModeBlock(*this, segment, &size, &rc)) {
        return rc;
    }
    // Starts from 0xFF, the "unchanged" mark, so no read is needed. Mode 1 for segment 2 in a
    // 4-byte block goes out as FF FF 01 FF.
    std::vector<unsigned char> block(size, 0xFF);
    block[segment] = static_cast<unsigned char>(mode);
    return SetData(kSegmentModes, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedMonitorDirection() { return Supported(kMonitorDirection); }

OxError QORAMonitorInterface::GetMonitorDirection(OxCtrlDirection* direction) {
    return GetValueAs(kMonitorDirection, direction);
}

signed char QORAMonitorInterface::SupportedTargetSelection() { return Supported(kTargetSelection); }

OxError QORAMonitorInterface::GetTargetSelectionMode(unsigned int* mode) {
    return getTarget(*this, kTargetMode, mode);
}

// The word from the block is a port value in the monitor's coding and is converted for the caller.
// A missing entry arrives as 0 and is returned as 0 without conversion.
OxError QORAMonitorInterface::GetTargetSelectionInputPort(OxCtrlInputPort* port) {
    unsigned int word = 0;
    const OxError rc = getTarget(*this, kTargetPort, &word);
    if (done(rc) && port != nullptr) {
        *port = word == 0 ? 0 : ConvertPortValueToOxcIP(static_cast<unsigned short>(word), false);
    }
    return rc;
}

OxError QORAMonitorInterface::GetTargetSelectionLayoutID(unsigned int* layout) {
    return getTarget(*this, kTargetLayout, layout);
}

OxError QORAMonitorInterface::SetTargetSelectionMode(unsigned int mode) {
    return setTarget(*this, kTargetMode, mode, mode == kNoEntry);
}

OxError QORAMonitorInterface::SetTargetSelectionInputPort(OxCtrlInputPort port) {
    // Port 0 clears the entry. The converted value is then ignored, because setTarget replaces it
    // with 0.
    return setTarget(*this, kTargetPort, ConvertOxcIPToPortValue(port, false), port == 0);
}

OxError QORAMonitorInterface::SetTargetSelectionLayoutID(unsigned int layout) {
    return setTarget(*this, kTargetLayout, layout, layout == kNoEntry);
}

// Writes a zero block of the item's full size. The zero flag word marks the three entries as
// invalid, so nothing has to be read beforehand.
OxError QORAMonitorInterface::ClearTargetSelection() {
    unsigned long size = 0;
    const OxError rc = GetFixedData(kTargetSelection, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    return SetData(kTargetSelection, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedZQActiveWindow() { return Supported(kZQActiveWindow); }

OxError QORAMonitorInterface::GetZQActiveWindow(OxCtrlZQActiveWindow* value) {
    return GetValueAs(kZQActiveWindow, value);
}

OxError QORAMonitorInterface::SetZQActiveWindow(OxCtrlZQActiveWindow value) {
    return SetValue(kZQActiveWindow, value, 0);
}

signed char QORAMonitorInterface::SupportedZQPbyPLayout() { return Supported(kZQPbyPLayout); }

OxError QORAMonitorInterface::GetZQPbyPLayout(OxCtrlZQPbyPLayout* value) {
    return GetValueAs(kZQPbyPLayout, value);
}

OxError QORAMonitorInterface::SetZQPbyPLayout(OxCtrlZQPbyPLayout value) {
    return SetValue(kZQPbyPLayout, value, 0);
}

signed char QORAMonitorInterface::SupportedEnableWholeWindowColorSetting() {
    return Supported(kWholeWindowColor);
}

OxError QORAMonitorInterface::GetEnableWholeWindowColorSetting(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kWholeWindowColor, &value);
    if (done(rc) && on != nullptr) {
        *on = value == 1 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetEnableWholeWindowColorSetting(signed char on) {
    return SetValue(kWholeWindowColor, on ? 1 : 0, 0);
}
