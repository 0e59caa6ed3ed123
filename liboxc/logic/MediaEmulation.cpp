// Media emulation: which emulation table (a 3D LUT and a 1D LUT of 1021 points per colour)
// the current colour mode uses, and the 1D table itself, which travels through the monitor's
// gamma memory (page number item 114, 64 entries per page in item 115).
#include <algorithm>
#include <vector>

#include "core/QORAModeProfile.h"
#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kMediaEmuSelection = 0xff0100f5;  // byte 0: 3D raw code, byte 1: 1D raw code
constexpr _OxID kGammaMemoryPage = 114;
constexpr _OxID kGammaMemoryData = 115;
// kNoSlot answers a request to switch on in a mode that has no table slot, kEmulationOff a request
// to read a table while its emulation is off.
constexpr OxError kNoSlot = 0x80000015u;
constexpr OxError kEmulationOff = 0x80000014u;
constexpr unsigned int kEntriesPerPage = 64;
constexpr size_t kPoints = 1021;
constexpr double kFullScale = 65280.0;
constexpr long kTailLimit = 65472;

// Enabled: a selection below 127 taken as unsigned 16 bits (none is -1).
signed char enabled(short selection) {
    return static_cast<unsigned short>(selection) < 127;
}

}  // namespace

OxError QORAMonitorInterface::GetMediaEmuSelection(short* selection1D, short* selection3D) {
    unsigned char raw[2] = {};
    const OxError rc = GetData(kMediaEmuSelection, raw, sizeof raw);
    if (!done(rc)) return rc;
    // Raw codes are one above the selection, with 0 for none: raw 0 becomes -1, 1 becomes 0 and
    // 255 becomes 254. The 3D code comes first in the block although the 1D selection comes first
    // in the arguments.
    if (selection3D) *selection3D = static_cast<short>(raw[0] - 1);
    if (selection1D) *selection1D = static_cast<short>(raw[1] - 1);
    return rc;
}

OxError QORAMonitorInterface::SetMediaEmuSelection(short selection1D, short selection3D) {
    unsigned char raw[2] = {static_cast<unsigned char>(selection3D + 1),
                            static_cast<unsigned char>(selection1D + 1)};
    return SetData(kMediaEmuSelection, raw, sizeof raw, 0);
}

OxError QORAMonitorInterface::GetMediaEmuEnable(signed char* enabled1D, signed char* enabled3D) {
    short a = -1, b = -1;
    const OxError rc = GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    if (enabled1D) *enabled1D = enabled(a);
    if (enabled3D) *enabled3D = enabled(b);
    return rc;
}

OxError QORAMonitorInterface::GetMediaEmuEnable1DLUT(signed char* on) {
    return GetMediaEmuEnable(on, nullptr);
}

OxError QORAMonitorInterface::GetMediaEmuEnable3DLUT(signed char* on) {
    return GetMediaEmuEnable(nullptr, on);
}

// Raw 0 means none and gives all ones, 1 to 127 give 0 to 126, and from 128 on the index equals
// the raw code, so 127 is left out.
unsigned int QORAMonitorInterface::ConvertRawValueToMediaEmuSelectionIndex(unsigned int raw) {
    if (raw == 0) return 0xFFFFFFFFu;
    return raw < 128 ? raw - 1 : raw;
}

OxError QORAMonitorInterface::GetMediaEmuSelectionDirect(unsigned int* index1D, unsigned int* index3D) {
    short a = -1, b = -1;
    const OxError rc = GetMediaEmuSelection(&a, &b);
    // Same numbering as ConvertRawValueToMediaEmuSelectionIndex, but starting from the selection,
    // which is the raw code less 1: selection 127 is raw 128 and gives index 128. If the read
    // fails before setting them, both selections are still -1 and the outputs say none beside the
    // error.
    auto direct = [](short s) {
        if (s < 0) return 0xFFFFFFFFu;
        return s >= 127 ? static_cast<unsigned int>(s) + 1 : static_cast<unsigned int>(s);
    };
    if (index1D) *index1D = direct(a);
    if (index3D) *index3D = direct(b);
    return rc;
}

OxError QORAMonitorInterface::SetMediaEmuSelectionDirect(unsigned int index1D, unsigned int index3D) {
    short a = -1, b = -1;
    const OxError rc = GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    // Takes an index back to its selection: 126 stays 126 and 128 becomes 127.
    auto selection = [](unsigned int index) -> short {
        if (index == 0xFFFFFFFFu) return -1;
        return static_cast<short>(index > 126 ? index - 1 : index);
    };
    const short want1D = selection(index1D), want3D = selection(index3D);
    if (want1D != a || want3D != b) {
        const OxError w = SetMediaEmuSelection(want1D, want3D);
        if (!done(w)) return w;
    }
    return oxc::kOk;
}

short QORAMonitorInterface::GetMediaEmuSelectionForCurrentColorMode(QORAModeProfile const* profile,
                                                                    std::string const& model) {
    // Without mode support or a profile the slot comes from the code that GetLumaform delivers:
    // 28, 29 and 30 give slots 0, 1 and 2. code starts at 0, so a call that does not set it ends
    // in -1.
    if (!SupportedMode() || profile == nullptr) {
        unsigned long code = 0;
        GetLumaform(&code);
        return code >= 28 && code <= 30 ? static_cast<short>(code - 28) : -1;
    }
    const long total = profile->GetNumModes();
    const long cal = profile->GetNumModesOfCalFlavor();
    const long sync = model == "ZA132" ? 0 : profile->GetNumModesOfSyncSignalFlavor();
    unsigned int mode = 0;
    if (!done(GetMode(&mode))) return -1;
    // The modes counted by cal are taken to sit just before the sync ones at the end of the list.
    // With total 10, cal 3 and sync 1 they begin at 6, so mode 7 is slot 1, while mode 9 lies past
    // them and gives -1.
    const long slot = static_cast<long>(mode) - (total - cal - sync);
    return slot >= 0 && slot < cal ? static_cast<short>(slot) : -1;
}

OxError QORAMonitorInterface::SetMediaEmuEnable(signed char on1D, signed char on3D,
                                                QORAModeProfile const* profile,
                                                std::string const& model) {
    short a = -1, b = -1;
    OxError rc = GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    unsigned char raw[2] = {0, 0};
    // Both tables use the slot of the current mode. Switching both off needs no slot, so it also
    // works in a mode that has none, and two zero codes are sent.
    if (on1D || on3D) {
        const short slot = GetMediaEmuSelectionForCurrentColorMode(profile, model);
        if (slot < 0) return kNoSlot;
        const short want1D = on1D ? slot : -1, want3D = on3D ? slot : -1;
        if (want1D == a && want3D == b) return oxc::kOk;
        raw[0] = on3D ? static_cast<unsigned char>(slot + 1) : 0;
        raw[1] = on1D ? static_cast<unsigned char>(slot + 1) : 0;
    }
    rc = SetData(kMediaEmuSelection, raw, sizeof raw, 0);
    return done(rc) ? oxc::kOk : rc;
}

namespace {

// Switches one emulation of the current mode (`threeD`: the 3D table, else the 1D table) and
// keeps the other as it is.
OxError setOneEmulation(QORAMonitorInterface& o, bool threeD, signed char on,
                        QORAModeProfile const* profile, std::string const& model) {
    short a = -1, b = -1;
    OxError rc = o.GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    // Both bytes go out together, so they start from the codes just read and only the one chosen
    // by threeD is replaced. With a = 2 and b = -1, switching the 3D table on in slot 2 turns {0,
    // 3} into {3, 3}.
    unsigned char raw[2] = {static_cast<unsigned char>(b + 1), static_cast<unsigned char>(a + 1)};
    unsigned char& mine = raw[threeD ? 0 : 1];
    mine = 0;
    if (on) {
        const short slot = o.GetMediaEmuSelectionForCurrentColorMode(profile, model);
        if (slot < 0) return kNoSlot;
        if (slot == (threeD ? b : a)) return oxc::kOk;
        mine = static_cast<unsigned char>(slot + 1);
    }
    rc = o.SetData(kMediaEmuSelection, raw, sizeof raw, 0);
    return done(rc) ? oxc::kOk : rc;
}

}  // namespace

OxError QORAMonitorInterface::SetMediaEmuEnable1DLUT(signed char on, QORAModeProfile const* profile,
                                                     std::string const& model) {
    return setOneEmulation(*this, false, on, profile, model);
}

OxError QORAMonitorInterface::SetMediaEmuEnable3DLUT(signed char on, QORAModeProfile const* profile,
                                                     std::string const& model) {
    return setOneEmulation(*this, true, on, profile, model);
}

OxError QORAMonitorInterface::GetMediaEmu3DLUTDirect(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N) {
    short b = -1;
    const OxError rc = GetMediaEmuSelection(nullptr, &b);
    if (!done(rc)) return rc;
    if (b > 126) return oxc::kFailed;
    if (b < 0) return kEmulationOff;
    const OxError read = Get3DLUT(lut, N, 1, static_cast<short>(0), 0);
    return done(read) ? oxc::kOk : read;
}

OxError QORAMonitorInterface::SetMediaEmu3DLUTDirect(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N) {
    short b = -1;
    const OxError rc = GetMediaEmuSelection(nullptr, &b);
    if (!done(rc)) return rc;
    // Unlike the read, the write is not stopped by a selection of none, so a table can be sent
    // while the emulation is off.
    if (b > 126) return oxc::kFailed;
    const OxError written = Set3DLUT(lut, N, 1, static_cast<short>(0), 0);
    return done(written) ? oxc::kOk : written;
}

bool QORAMonitorInterface::GetGammaMemoryPage(unsigned int kind, unsigned int index, int colour,
                                              bool high, unsigned int* first, unsigned int* count) const {
    if (kind != 3) return false;
    // Each colour has 16 pages and each index 48, three colours' worth: index 0 covers 256 to 271
    // for colour 1, 272 to 287 for colour 2 and 288 to 303 for colour 3, and index 1 starts at
    // 304. A colour other than 2 or 3 is taken as 1.
    const unsigned int base = colour == 2 ? 272 : colour == 3 ? 288 : 256;
    unsigned int page = index * 48 + base;
    if (high) page |= 0x8000;
    if (first) *first = page;
    if (count) *count = 16;
    return true;
}

OxError QORAMonitorInterface::GetGammaMemoryData(unsigned int kind, unsigned int index, int colour,
                                                 bool high, unsigned short* out, unsigned short outCount) {
    unsigned int first = 0, count = 0;
    if (!GetGammaMemoryPage(kind, index, colour, high, &first, &count)) return oxc::kFailed;
    // The pages are gathered here first, so a transfer that fails halfway leaves the caller's
    // buffer untouched.
    std::vector<unsigned short> entries(static_cast<size_t>(count) * kEntriesPerPage);
    for (unsigned int p = 0; p < count; ++p) {
        unsigned char page[2];
        write_lebytes_uint16(page, static_cast<unsigned short>(first + p));
        OxError rc = SetData(kGammaMemoryPage, page, sizeof page, 0);
        if (!done(rc)) return rc;
        unsigned char data[2 * kEntriesPerPage] = {};
        rc = GetData(kGammaMemoryData, data, sizeof data);
        if (!done(rc)) return rc;
        for (unsigned int e = 0; e < kEntriesPerPage; ++e) {
            entries[p * kEntriesPerPage + e] = lebytes_to_uint16(data + 2 * e);
        }
    }
    if (out == nullptr || outCount < entries.size()) return oxc::kWrongSize;
    std::copy(entries.begin(), entries.end(), out);
    return oxc::kOk;
}

OxError QORAMonitorInterface::SetGammaMemoryData(unsigned int kind, unsigned int index, int colour,
                                                 bool high, unsigned short const* in, unsigned short count) {
    unsigned int first = 0, pages = 0;
    if (!GetGammaMemoryPage(kind, index, colour, high, &first, &pages)) return oxc::kFailed;
    // At least 16 * 64 = 1024 entries are needed, checked before the first page is sent; further
    // entries are not used.
    if (in == nullptr || count < pages * kEntriesPerPage) return oxc::kBadArgument;
    for (unsigned int p = 0; p < pages; ++p) {
        unsigned char page[2];
        write_lebytes_uint16(page, static_cast<unsigned short>(first + p));
        OxError rc = SetData(kGammaMemoryPage, page, sizeof page, 0);
        if (!done(rc)) return rc;
        unsigned char data[2 * kEntriesPerPage];
        for (unsigned int e = 0; e < kEntriesPerPage; ++e) {
            write_lebytes_uint16(data + 2 * e, in[p * kEntriesPerPage + e]);
        }
        rc = SetData(kGammaMemoryData, data, sizeof data, 0);
        if (!done(rc)) return rc;
    }
    return oxc::kOk;
}

OxError QORAMonitorInterface::GetMediaEmu1DLUTColor_1021(int colour, double (*values)[1021]) {
    // The memory holds 1024 entries per colour, but only the first 1021 are points of the curve;
    // the three after them are the tail that MediaEmu1DLUTEntries adds. An entry of 65280 reads as
    // 1.0 and the largest, 65535, as about 1.004.
    std::vector<unsigned short> entries(1024);
    const OxError rc = GetGammaMemoryData(3, 0, colour, false, entries.data(), 1024);
    if (!done(rc)) return rc;
    if (values != nullptr) {
        for (size_t i = 0; i < kPoints; ++i) (*values)[i] = entries[i] / kFullScale;
    }
    return rc;
}

// The three entries past the 1021 points continue the curve's last step; the extrapolated end
// is held within 0..65472, so a falling tail cannot wrap round to a bright value.
bool QORAMonitorInterface::MediaEmu1DLUTEntries(double const (*values)[1021], unsigned short* entries) {
    for (size_t i = 0; i < kPoints; ++i) {
        // A point that does not fit after scaling refuses the whole curve instead of being
        // clipped.
        if (!oxc::roundedIn<unsigned short>((*values)[i] * kFullScale, 0, 65535, &entries[i])) return false;
    }
    const long a = entries[1020], b = entries[1019];
    // c lies three steps beyond the last point, a + 3 * (a - b), and the two entries between
    // divide that distance evenly, also when c has been held. With a = 65280 and b = 65216 the
    // tail is 65344, 65408, 65472. With a = 10 and b = 30, c would be -50 and is held at 0; x is
    // then -10 / 3 and the tail is 7, 3, 0.
    long c = 4 * a - 3 * b;
    if (c > kTailLimit) c = kTailLimit;
    if (c < 0) c = 0;
    const double x = static_cast<double>(c - a) / 3.0;
    entries[1023] = static_cast<unsigned short>(c);
    entries[1021] = static_cast<unsigned short>(static_cast<long>(a + x + 0.5));
    entries[1022] = static_cast<unsigned short>(static_cast<long>(a + 2 * x + 0.5));
    return true;
}

OxError QORAMonitorInterface::SetMediaEmu1DLUTColor_1021(int colour, double const (*values)[1021]) {
    if (values == nullptr) return oxc::kBadArgument;
    std::vector<unsigned short> entries(1024);
    if (!MediaEmu1DLUTEntries(values, entries.data())) return oxc::kBadArgument;
    return SetGammaMemoryData(3, 0, colour, false, entries.data(), 1024);
}

OxError QORAMonitorInterface::GetMediaEmu1DLUT_1021(double (*first)[1021], double (*second)[1021],
                                                    double (*third)[1021]) {
    signed char on = 0;
    // The table is read only while the 1D emulation is enabled. A curve passed as null still has
    // its colour read but is not filled.
    OxError rc = GetMediaEmuEnable1DLUT(&on);
    if (!done(rc)) return rc;
    if (!on) return kEmulationOff;
    double (*curves[])[1021] = {first, second, third};
    for (int colour = 1; colour <= 3; ++colour) {
        rc = GetMediaEmu1DLUTColor_1021(colour, curves[colour - 1]);
        if (!done(rc)) return rc;
    }
    return oxc::kOk;
}

OxError QORAMonitorInterface::SetMediaEmu1DLUT_1021(double const (*first)[1021],
                                                    double const (*second)[1021],
                                                    double const (*third)[1021]) {
    double const (*curves[])[1021] = {first, second, third};
    // All three curves are checked before the first is written: a table is written whole.
    for (auto curve : curves) {
        // A trial conversion whose entries are thrown away; SetMediaEmu1DLUTColor_1021 converts
        // again when writing. A transfer can still fail later and leave the earlier colours new
        // and the later ones old.
        std::vector<unsigned short> entries(1024);
        if (curve == nullptr || !MediaEmu1DLUTEntries(curve, entries.data())) return oxc::kBadArgument;
    }
    for (int colour = 1; colour <= 3; ++colour) {
        const OxError rc = SetMediaEmu1DLUTColor_1021(colour, curves[colour - 1]);
        if (!done(rc)) return rc;
    }
    return oxc::kOk;
}
