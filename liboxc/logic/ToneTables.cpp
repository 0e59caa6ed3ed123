// Tone tables and front LUTs: the 8-bit and 10-bit tables behind the table select (item 27) and
// the table page (item 28), the LUT switches, and the front LUT in 518-byte pages.
//
// A value above the table's maximum is written as the luminance-warning mark where the monitor
// has that warning; elsewhere it is clamped to the maximum (a wrapped word would turn a slightly
// too bright entry into near black), and values below 0 or not numbers are written as 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"
#include "logic/ToneTables.h"

using oxc::done;

namespace {

// Converts tone curves between doubles, where 1.0 is the table's maximum, and the integer words of
// the monitor. The 8-bit and 10-bit tables share one data item, so a select must go out before
// each page is read or written. The front LUT has its own item: a read needs a select block first,
// while a written page names its depth, colour and page itself. Entries pass through EncodeEntry
// and decode, which agree on how the luminance-warning mark is treated. Transfers stop at the
// first failure, so pages already sent stay in the monitor.
constexpr _OxID kTableSelect = 27;
constexpr _OxID kTableData = 28;
constexpr _OxID kLUTSwitch = 0xff02000d;
constexpr _OxID kFrontLUT = 0xff01010f;
constexpr _OxID kLuminanceWarning = 0xff010113;
using oxc::tonelut::kFrontLUTBlock;
using oxc::tonelut::kFrontLUTPageEntries;
constexpr unsigned int kLUT10Max = 65472;  // 10 bits left-aligned in 16
// Returned by decode in place of a fraction. It is far above 1.0, so writing it back through
// EncodeEntry gives the mark again where the warning exists.
constexpr unsigned int kWarningMark = 32768;

uint64_t encode(double value, uint64_t maximum, bool marker, uint64_t mark) {
    return oxc::tonelut::EncodeEntry(value, maximum, marker, mark);
}

// maximum must not be 0. Without the marker a raw value above the maximum is simply a fraction
// above 1.0.
double decode(uint64_t raw, uint64_t maximum, bool marker) {
    if (marker && raw > maximum) {
        return kWarningMark;
    }
    return static_cast<double>(raw) / static_cast<double>(maximum);
}

// Returns 0 for an unknown kind, which SetTableSelect uses to refuse it before anything is sent.
int colourBit(OxCtrlLUTKind kind) {
    switch (kind) {
        case 1: return 0x10;
        case 2: return 0x20;
        case 3: return 0x40;
        default: return 0;
    }
}

// The front LUT's maximum: the caller's, or the depth left-aligned in the container word. `empty`
// becomes what a table without pages answers: 0 for a computed maximum, 0x80000000 for the
// caller's. False for a depth that does not fit the container or a maximum of 0.
bool frontMaximum(OxCtrlBitDepth depth, unsigned int container, unsigned long* maximum, OxError* empty) {
    *empty = *maximum == 0 ? oxc::kOk : oxc::kFailed;
    // Only a maximum of 0 is computed; one from the caller is taken as it is, without looking at
    // the depth. Depth 10 in a 16-bit container gives 1023 << 6 = 65472. The 64-bit shift keeps
    // the steps in range for containers up to 32 bits.
    if (*maximum == 0 && depth >= 0 && static_cast<unsigned int>(depth) < container && container <= 32) {
        *maximum = static_cast<unsigned long>(((uint64_t{1} << depth) - 1) << (container - static_cast<unsigned int>(depth)));
    }
    return *maximum != 0;
}

}  // namespace

uint64_t oxc::tonelut::EncodeEntry(double value, uint64_t maximum, bool marker, uint64_t mark) {
    // Written as a negated comparison because NaN fails every comparison; value <= 0.0 would let
    // it through to the cast.
    if (!(value > 0.0)) {
        return 0;  // also NaN
    }
    // Adding 0.5 makes the later cast round to nearest: with a maximum of 255, 0.5 gives 128.0 and
    // so 128.
    const double scaled = static_cast<double>(maximum) * value + 0.5;
    // Compared as doubles before the cast, since converting a double too large for the integer is
    // undefined. A value that still rounds to the maximum is not "above": with 255, 1.001 gives
    // 255.755 and stays 255, while 1.002 gives 256.01 and becomes the mark or the clamped maximum.
    if (scaled >= static_cast<double>(maximum) + 1.0) {
        return marker ? mark : maximum;
    }
    return static_cast<uint64_t>(scaled);
}

// Lays out one page for writing: a 6-byte header, then 4 bytes per entry. Byte 0 stays 0, where
// SelectFrontLUTPage puts 1. The caller provides kFrontLUTBlock bytes.
void oxc::tonelut::BuildFrontLUTPage(int depth, unsigned int colour, unsigned int page,
                                     double const* in, unsigned int count, uint64_t maximum,
                                     bool marker, uint64_t mark, unsigned char* block) {
    // The same buffer is used for page after page, so old entries must go before a page that is
    // only partly filled.
    std::fill(block, block + kFrontLUTBlock, 0);
    write_lebytes_uint16(&block[1], 0xFFF0);
    block[3] = static_cast<unsigned char>(depth);
    block[4] = static_cast<unsigned char>(colour);
    block[5] = static_cast<unsigned char>(page);
    for (unsigned int j = 0; j < kFrontLUTPageEntries; ++j) {
        const unsigned int i = kFrontLUTPageEntries * page + j;
        // Entries beyond the curve stay 0, and in is never read past count.
        if (i >= count) break;
        write_lebytes_uint32(&block[6 + 4 * j],
                             static_cast<unsigned int>(EncodeEntry(in[i], maximum, marker, mark)));
    }
}

// A null pointer changes the question: kLUTPage2 is asked about instead of kLUTPage, and the
// answer is only in the result code.
OxError QORAMonitorInterface::SupportedLUTPage(signed char* supported) {
    if (supported != nullptr) {
        return SupportedLUTPage(oxc::item::kLUTPage, supported);
    }
    signed char unused = 0;
    return SupportedLUTPage(oxc::item::kLUTPage2, &unused);
}

// Follows the same rule for null as SupportedLUTPage and asks about the same two items.
OxError QORAMonitorInterface::SupportedLUTData(signed char* supported) {
    if (supported != nullptr) {
        return SupportedLUTPage(oxc::item::kLUTPage, supported);
    }
    signed char unused = 0;
    return SupportedLUTPage(oxc::item::kLUTPage2, &unused);
}

signed char QORAMonitorInterface::SupportedLUTEnabled() {
    return Supported(kLUTSwitch);
}

// Both switches share one word, bit 0 for the front and bit 4 for the second; after a failed read
// neither output is written.
OxError QORAMonitorInterface::GetLUTEnabled(signed char* front, signed char* second) {
    long word = 0;
    const OxError rc = GetValue(kLUTSwitch, &word);
    if (!done(rc)) {
        return rc;
    }
    if (front != nullptr) *front = (word & 0x01) ? 1 : 0;
    if (second != nullptr) *second = (word & 0x10) ? 1 : 0;
    return rc;
}

// Always writes both switches, 17 for both on. To change one, read the pair first and pass the
// other back. Negative arguments count as off.
OxError QORAMonitorInterface::SetLUTEnabled(signed char front, signed char second) {
    return SetValue(kLUTSwitch, (front > 0 ? 1 : 0) + (second > 0 ? 16 : 0), 0);
}

// Chooses which table and page the next transfer of kTableData concerns. The second byte combines
// three things: type 1, kind 2 and the flag give 0x01 | 0x20 | 0x80 = 0xA1.
OxError QORAMonitorInterface::SetTableSelect(TableSelectTargetApp app, TableSelectLUTType type,
                                             OxCtrlLUTKind kind, int page, signed char flag) {
    const int colour = colourBit(kind);
    if (colour == 0) {
        return oxc::kNotSupported;
    }
    unsigned char block[4] = {static_cast<unsigned char>(app),
                              static_cast<unsigned char>((type & 0x0F) | colour | (flag ? 0x80 : 0)),
                              static_cast<unsigned char>(page), 0};
    return SetData(kTableSelect, block, sizeof block, 0);
}

OxError QORAMonitorInterface::SetLUT8bitTableSelect(OxCtrlLUTKind kind, int page, signed char flag) {
    return SetTableSelect(1, 1, kind, page, flag);
}

// Differs from the 8-bit select in the table type, 2 instead of 1, and never sets the flag.
OxError QORAMonitorInterface::SetLUT10bitTableSelect(OxCtrlLUTKind kind, int page) {
    return SetTableSelect(1, 2, kind, page, 0);
}

signed char QORAMonitorInterface::SupportedLUT10bit() {
    return Supported(kTableSelect);
}

// Checks the size of the data item before selecting, so a monitor whose pages are smaller than
// minimum is left untouched. It always selects page 0, since the 8-bit table fits in one page.
OxError QORAMonitorInterface::SelectTablePage(TableSelectTargetApp app, TableSelectLUTType type,
                                              OxCtrlLUTKind kind, signed char flag,
                                              unsigned long minimum, unsigned long* size) {
    const OxError rc = GetFixedSize(kTableData, size, minimum);
    if (!done(rc)) return rc;
    return SetTableSelect(app, type, kind, 0, flag);
}

bool oxc::tonelut::LuminanceWarning(QORAMonitorInterface& monitor) {
    return monitor.Supported(kLuminanceWarning) != 0;
}

// Reads the 8-bit table as fractions of maximum. In the step form the page holds one byte per
// entry with the increase over the one before, otherwise a 16-bit word per entry.
OxError QORAMonitorInterface::GetLUT8bitData(OxCtrlLUTKind kind, double (*out)[256],
                                             unsigned int maximum, signed char flag,
                                             signed char stepForm) {
    if (out == nullptr || maximum == 0) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    // 256 entries need 256 bytes as steps and 512 as words; a smaller page would be read past its
    // end below.
    OxError rc = SelectTablePage(1, 1, kind, flag, stepForm ? 256 : 512, &size);
    if (!done(rc)) return rc;
    std::vector<unsigned char> page(size, 0);
    rc = GetData(kTableData, page.data(), size);
    if (!done(rc)) return rc;
    if (stepForm) {
        unsigned int sum = 0;
        for (int i = 0; i < 256; ++i) {
            // The running sum restores the entries: steps 0, 4, 5 give 0, 4, 9, each then divided
            // by maximum.
            sum += page[i];
            (*out)[i] = static_cast<double>(sum) / maximum;
        }
    } else {
        // The mark is honoured only if it lies above maximum; otherwise a normal entry could be
        // mistaken for it.
        const bool marker = oxc::tonelut::LuminanceWarning(*this) && FrontLUTLuminanceWarningValue(16) > maximum;
        for (int i = 0; i < 256; ++i) {
            (*out)[i] = decode(lebytes_to_uint16(&page[2 * i]), maximum, marker);
        }
    }
    return rc;
}

OxError QORAMonitorInterface::SetLUT8bitData(OxCtrlLUTKind kind, double const (*in)[256],
                                             unsigned int maximum, signed char flag,
                                             signed char stepForm) {
    if (in == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    OxError rc = SelectTablePage(1, 1, kind, flag, stepForm ? 256 : 512, &size);
    if (!done(rc)) return rc;
    std::vector<unsigned char> page(size, 0);
    if (stepForm) {
        uint64_t previous = 0;
        for (int i = 0; i < 256; ++i) {
            // The marker is off here because a mark has no place in a chain of differences; values
            // that are too high are clamped.
            const uint64_t v = encode((*in)[i], maximum, false, 0);
            // Differences are taken between rounded entries, so rounding errors do not add up. One
            // byte holds each step, so the curve must not fall and no step may exceed 255.
            page[i] = static_cast<unsigned char>(i == 0 ? v : v - previous);
            previous = v;
        }
    } else {
        // The same condition as in GetLUT8bitData, so that a mark written here is recognised when
        // the table is read back.
        const bool marker = oxc::tonelut::LuminanceWarning(*this) && FrontLUTLuminanceWarningValue(16) > maximum;
        for (int i = 0; i < 256; ++i) {
            write_lebytes_uint16(&page[2 * i],
                                 static_cast<unsigned short>(encode((*in)[i], maximum, marker, 0xFFFF)));
        }
    }
    return SetData(kTableData, page.data(), size, 0);
}

// Four pages of 256 words make the 1024 entries; entry j of page p goes to 256 * p + j. If a later
// page fails, the earlier part of *out has already been filled.
OxError QORAMonitorInterface::GetLUT10bitData(OxCtrlLUTKind kind, double (*out)[1024]) {
    if (out == nullptr) return oxc::kBadArgument;
    const bool marker = oxc::tonelut::LuminanceWarning(*this);
    OxError rc = oxc::kFailed;
    for (int p = 0; p < 4; ++p) {
        // Must precede the read in each round, as the data item itself carries no page number.
        rc = SetLUT10bitTableSelect(kind, p);
        if (!done(rc)) return rc;
        unsigned char page[512] = {};
        rc = GetData(kTableData, page, sizeof page);
        if (!done(rc)) return rc;
        for (int j = 0; j < 256; ++j) {
            (*out)[256 * p + j] = decode(lebytes_to_uint16(&page[2 * j]), kLUT10Max, marker);
        }
    }
    return rc;
}

// Mirrors GetLUT10bitData page by page. A failure in the middle leaves the table in the monitor
// partly new, so the whole curve has to be written again.
OxError QORAMonitorInterface::SetLUT10bitData(OxCtrlLUTKind kind, double const (*in)[1024]) {
    if (in == nullptr) return oxc::kBadArgument;
    const bool marker = oxc::tonelut::LuminanceWarning(*this);
    OxError rc = oxc::kFailed;
    for (int p = 0; p < 4; ++p) {
        rc = SetLUT10bitTableSelect(kind, p);
        if (!done(rc)) return rc;
        unsigned char page[512] = {};
        for (int j = 0; j < 256; ++j) {
            write_lebytes_uint16(&page[2 * j], static_cast<unsigned short>(
                                                   encode((*in)[256 * p + j], kLUT10Max, marker, 0xFFFF)));
        }
        rc = SetData(kTableData, page, sizeof page, 0);
        if (!done(rc)) return rc;
    }
    return rc;
}

// Null tables are skipped, so single colours can be read. With three nulls nothing is transferred
// and the starting value kBadArgument is returned.
OxError QORAMonitorInterface::GetLUT10bit(double (*first)[1024], double (*second)[1024],
                                          double (*third)[1024]) {
    double (*tables[3])[1024] = {first, second, third};
    OxError rc = oxc::kBadArgument;
    for (int k = 0; k < 3; ++k) {
        if (tables[k] == nullptr) continue;
        // Kinds count from 1, the array from 0.
        rc = GetLUT10bitData(k + 1, tables[k]);
        if (!done(rc)) return rc;
    }
    return rc;
}

// Colours are written one after the other; if the second fails, the first is already changed.
OxError QORAMonitorInterface::SetLUT10bit(double const (*first)[1024], double const (*second)[1024],
                                          double const (*third)[1024]) {
    double const (*tables[3])[1024] = {first, second, third};
    OxError rc = oxc::kBadArgument;
    for (int k = 0; k < 3; ++k) {
        if (tables[k] == nullptr) continue;
        rc = SetLUT10bitData(k + 1, tables[k]);
        if (!done(rc)) return rc;
    }
    return rc;
}

signed char QORAMonitorInterface::ExistsFrontGammaDataCommand() {
    return Supported(kFrontLUT);
}

// Only 8, 10 and 12 bits have a size. For other depths *size is set to 0 besides the kNotSupported
// result, so no old value is left in it.
OxError QORAMonitorInterface::GetFrontLUTSize(OxCtrlBitDepth depth, unsigned int* size) {
    unsigned int n = 0;
    switch (depth) {
        case 8: n = 256; break;
        case 10: n = 1024; break;
        case 12: n = 4096; break;
        default: break;
    }
    if (size != nullptr) *size = n;
    return n == 0 ? oxc::kNotSupported : oxc::kOk;
}

// The largest code of the depth, moved to the top of the container: depth 12 in 16 bits gives 4095
// << 4 = 65520. The depth must be smaller than the container.
OxError QORAMonitorInterface::GetFrontLUTMaxValue(OxCtrlBitDepth depth, unsigned int container,
                                                  unsigned int* value) {
    if (depth < 0 || container > 32 || static_cast<unsigned int>(depth) >= container) {
        if (value != nullptr) *value = 0;
        return oxc::kFailed;
    }
    const uint64_t v = ((uint64_t{1} << depth) - 1) << (container - static_cast<unsigned int>(depth));
    if (value != nullptr) *value = static_cast<unsigned int>(v);
    return oxc::kOk;
}

// Sends a block of full size with only its header filled. The 1 in byte 0 marks it as a select;
// pages written by BuildFrontLUTPage have 0 there.
OxError QORAMonitorInterface::SelectFrontLUTPage(OxCtrlBitDepth depth, LutColorIndex colour,
                                                 unsigned long page) {
    std::vector<unsigned char> block(kFrontLUTBlock, 0);
    block[0] = 1;
    write_lebytes_uint16(&block[1], 0xFFF0);
    block[3] = static_cast<unsigned char>(depth);
    block[4] = static_cast<unsigned char>(colour);
    block[5] = static_cast<unsigned char>(page);
    return SetData(kFrontLUT, block.data(), kFrontLUTBlock, 0);
}

// Selects the first page at this depth and reads it back; the depth is supported if byte 0 of the
// answer is 1. *supported is not written after a failure, so callers preset it.
OxError QORAMonitorInterface::CheckSupportsFrontGammaData(OxCtrlBitDepth depth, signed char* supported) {
    OxError rc = SelectFrontLUTPage(depth, 0, 0);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block(kFrontLUTBlock, 0);
    rc = GetData(kFrontLUT, block.data(), kFrontLUTBlock);
    if (done(rc) && supported != nullptr) {
        *supported = block[0] == 1 ? 1 : 0;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedFrontLUT(OxCtrlBitDepth depth) {
    if (!Supported(kFrontLUT)) return 0;
    signed char supported = 0;
    // The result code can be ignored because supported starts at 0 and changes only after a good
    // read.
    CheckSupportsFrontGammaData(depth, &supported);
    return supported;
}

// Reads up to count entries of one colour into out, going through the pages that size requires. A
// result of 1 means that count ran out before the last page.
OxError QORAMonitorInterface::GetFrontLUTData(OxCtrlBitDepth depth, LutColorIndex colour, double* out,
                                              unsigned int count, unsigned int container,
                                              unsigned int size, unsigned long maximum) {
    OxError rc = oxc::kOk;
    if (!frontMaximum(depth, container, &maximum, &rc)) return oxc::kBadArgument;
    const bool marker = oxc::tonelut::LuminanceWarning(*this) && FrontLUTLuminanceWarningValue(container) > maximum;
    // Rounds up, so a last page that is only partly used is still transferred.
    const unsigned int pages = (size + kFrontLUTPageEntries - 1) / kFrontLUTPageEntries;
    if (pages == 0) return rc;
    if (static_cast<int>(count) <= 0) return 1;
    unsigned int remaining = count;
    std::vector<unsigned char> block(kFrontLUTBlock, 0);
    for (unsigned int p = 0; p < pages; ++p) {
        // A page that cannot be selected would leave stale entries behind a passing result.
        rc = SelectFrontLUTPage(depth, colour, p);
        if (!done(rc)) return rc;
        // Clears the previous page, so an answer that fills less than the block gives zeros, not
        // repeated entries.
        std::fill(block.begin(), block.end(), 0);
        rc = GetData(kFrontLUT, block.data(), kFrontLUTBlock);
        if (!done(rc)) return rc;
        // The last page may hold more entries than the caller has room for, so the copy stops at
        // what remains.
        const unsigned int n = remaining < kFrontLUTPageEntries ? remaining : kFrontLUTPageEntries;
        for (unsigned int j = 0; j < n; ++j) {
            out[kFrontLUTPageEntries * p + j] = decode(lebytes_to_uint32(&block[6 + 4 * j]), maximum, marker);
        }
        remaining -= n;
        if (remaining == 0 && p + 1 < pages) return 1;
    }
    return rc;
}

// Depths 9 and 11 pass the range test but have no size, so GetFrontLUTSize turns them away. The
// curves are optional; if all are null, kNoBuffer is returned.
OxError QORAMonitorInterface::GetFrontLUT(OxCtrlBitDepth depth, double* first, double* second,
                                          double* third, unsigned int count, unsigned int container,
                                          unsigned long maximum) {
    unsigned int size = 0;
    if (depth < 8 || depth > 12 || !done(GetFrontLUTSize(depth, &size))) return oxc::kBadArgument;
    if (count == 0) return oxc::kWrongSize;
    double* curves[3] = {first, second, third};
    OxError rc = oxc::kNoBuffer;
    for (unsigned int k = 0; k < 3; ++k) {
        if (curves[k] == nullptr) continue;
        // maximum is passed by value, so one computed inside for a curve does not carry over to
        // the next.
        rc = GetFrontLUTData(depth, k, curves[k], count, container, size, maximum);
        if (!done(rc)) return rc;
    }
    return rc;
}

OxError QORAMonitorInterface::SetFrontLUTData(OxCtrlBitDepth depth, LutColorIndex colour,
                                              double const* in, unsigned int count,
                                              unsigned int container, unsigned int size,
                                              unsigned long maximum) {
    OxError rc = oxc::kOk;
    if (!frontMaximum(depth, container, &maximum, &rc)) return oxc::kBadArgument;
    // The mark depends on the container width and is used only if it lies above the maximum, as
    // GetFrontLUTData expects when it reads the table back.
    const uint64_t mark = FrontLUTLuminanceWarningValue(container);
    const bool marker = oxc::tonelut::LuminanceWarning(*this) && mark > maximum;
    const unsigned int pages = (size + kFrontLUTPageEntries - 1) / kFrontLUTPageEntries;
    std::vector<unsigned char> block(kFrontLUTBlock, 0);
    for (unsigned int p = 0; p < pages; ++p) {
        // No select goes out before a write, because each block carries its depth, colour and page
        // in the header.
        oxc::tonelut::BuildFrontLUTPage(depth, colour, p, in, count, maximum, marker, mark, block.data());
        rc = SetData(kFrontLUT, block.data(), kFrontLUTBlock, 0);
        if (!done(rc)) return rc;
    }
    return rc;
}

OxError QORAMonitorInterface::SetFrontLUT(OxCtrlBitDepth depth, double const* first,
                                          double const* second, double const* third,
                                          unsigned int count, unsigned int container,
                                          unsigned long maximum) {
    unsigned int size = 0;
    if (depth < 8 || depth > 12 || !done(GetFrontLUTSize(depth, &size))) return oxc::kBadArgument;
    // Stricter than GetFrontLUT: a write must supply the complete table, since missing entries
    // would be sent as 0.
    if (count != size) return 0x8000001bu;
    double const* curves[3] = {first, second, third};
    // All curves are checked before the first is sent, so a NaN in the third cannot leave the
    // other two already changed. EncodeEntry alone would turn it into 0 without a word.
    for (double const* curve : curves) {
        if (curve != nullptr && !oxc::noneIsNaN(curve, count)) return oxc::kBadArgument;
    }
    // Returned if all three curves are null; otherwise the first write replaces it.
    OxError rc = 0x8000001au;
    for (unsigned int k = 0; k < 3; ++k) {
        if (curves[k] == nullptr) continue;
        rc = SetFrontLUTData(depth, k, curves[k], count, container, count, maximum);
        if (!done(rc)) return rc;
    }
    return rc;
}
