// Saving the monitor's adjustments (the current mode, numbered slots, the media-emulation LUT
// slots) and resetting groups of settings, the 3D LUT and the media-emulation LUTs. Every
// command is a value written to one of a few command items.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/QORAModeProfile.h"
#include "core/Timing.h"
#include "core/Utility.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// The codes written to this item fall into groups: 10, 11 and 13 to 16 are single commands, 289 to
// 292 save into numbered slots, and the ranges from 642 and from 675 are bases to which a
// media-emulation slot number is added.
constexpr _OxID kSaveCode = 82;        // save codes
constexpr _OxID kSaveGroup = 116;      // save groups
// Also written when save code 11 fails on a monitor without modes; see SaveWithFallback.
constexpr _OxID kSaveFallback = 153;   // 1 when a group save fails
constexpr _OxID kReset = 117;
constexpr _OxID kGammaSelect = 112;    // mode + 768 when the current mode is saved
constexpr _OxID kModeSave = 0xff01004e;
constexpr _OxID kModeItem = 0xff0000f3;
constexpr _OxID k3DLUTSelection = 0xff0100cf;
constexpr _OxID kHLGSystemGamma = 0xff010114;
constexpr _OxID kBlackInsertion = 0xff0100c5;
constexpr _OxID kJRVPriority = 0xff010069;
constexpr _OxID kInputPort = 0x71;
constexpr _OxID kFlagWord = 0x01;

constexpr long kModeSaveBase = 768;
constexpr long kSlotSave = 288;        // 289 to 292: slots 1 to 4
// The 3D codes start here and the 1D codes at 675, which leaves room for 3D slots 0 to 32 (642 +
// 32 = 674) before the two ranges meet.
constexpr long kEmu3DSave = 642;
constexpr long kEmu1DSave = 675;
constexpr OxError kNoSlot = 0x80000015u;

// Byte 0 of the HLG system gamma block: the switch.
OxError hlgSwitch(QORAMonitorInterface& o, std::vector<unsigned char>* block) {
    unsigned long size = 0;
    // The size comes from the monitor, so the whole block is held and can later be written back
    // with its other bytes as they were.
    const OxError rc = o.GetFixedSize(kHLGSystemGamma, &size, 1);
    if (!done(rc)) return rc;
    block->assign(size, 0);
    return o.GetData(kHLGSystemGamma, block->data(), size);
}

// The shown input: the port words item, or bit 3 of the flag word on older monitors.
OxError portSelect(QORAMonitorInterface& o, int* port) {
    OxError rc = o.GetPortSelect(kInputPort, port);
    // Only these two codes lead on to the flag word; another error from the first item goes
    // straight back to the caller.
    if (rc == oxc::kNotSupported || rc == oxc::kFailed) rc = o.GetPortSelect(kFlagWord, port);
    return rc;
}

}  // namespace

// If the first write fails, its error is dropped and the caller gets the result of the fallback
// write, so a good result can mean that only the fallback was accepted. noRangeCheck applies to
// the first write alone.
OxError QORAMonitorInterface::SaveWithFallback(_OxID item, long value, signed char noRangeCheck) {
    const OxError rc = SetValue(item, value, noRangeCheck);
    if (done(rc)) return rc;
    return SetValue(kSaveFallback, 1, 1);
}

// With modes, the mode number plus 768 goes to two items in turn, so mode 5 is sent as 773 to
// both, and group save 0 closes the sequence. A step that fails ends it there, and this path does
// not use the fallback item.
OxError QORAMonitorInterface::SaveCurrentMode() {
    if (!SupportedMode()) return SaveWithFallback(kSaveCode, 11, 0);
    unsigned int mode = 0;
    OxError rc = GetMode(&mode);
    if (!done(rc)) return rc;
    rc = SetValue(kModeSave, mode + kModeSaveBase, 0);
    if (!done(rc)) return rc;
    bool hlgOn = false;
    std::vector<unsigned char> hlg;
    if (Supported(kHLGSystemGamma)) {
        // Read before the gamma selection is written, so that a switch that was on can be put back
        // afterwards, whatever that write does to it.
        rc = hlgSwitch(*this, &hlg);
        if (!done(rc)) return rc;
        hlgOn = hlg[0] == 1;
    }
    rc = SetValue(kGammaSelect, mode + kModeSaveBase, 0);
    if (!done(rc)) return rc;
    if (hlgOn) {
        hlg[0] = 1;
        rc = SetData(kHLGSystemGamma, hlg.data(), hlg.size(), 0);
        if (!done(rc)) return rc;
    }
    // Must stay last: the mode, the gamma selection and the HLG switch have to be in place before
    // the group is saved.
    return SetValue(kSaveGroup, 0, 0);
}

// Works out which of the codes 289 to 292 belong to the picture state now shown. When no rule
// matches, the list stays empty, the result is kFailed and the caller's codes are left untouched.
OxError QORAMonitorInterface::GetSaveParameterFromCurrentState(std::vector<long>& codes) {
    std::vector<long> list;
    long max = 0;
    signed char hasModes = 0;
    GetFixedData(kModeItem, &max, nullptr, &hasModes, nullptr);
    if (hasModes && max > 0) {
        unsigned int mode = 0;
        if (done(GetMode(&mode))) {
            const long m = static_cast<long>(mode);
            // Only the three highest modes have a slot, and slot 1 is not reachable this way. With
            // max = 10, mode 8 gives 290, mode 9 gives 291 and mode 10 gives 292; mode 7 ends in
            // kFailed, as does a mode that can't be read.
            if (m == max - 2) list = {290};
            else if (m == max - 1) list = {291};
            else if (m == max) list = {292};
        }
    } else {
        unsigned long code = 0;
        OxError rc = GetLumaform(&code);
        if (!done(rc)) return rc;
        int port = 0;
        rc = portSelect(*this, &port);
        if (!done(rc)) return rc;
        signed char blackInsertion = 0;
        rc = GetFixedData(kBlackInsertion, nullptr, nullptr, &blackInsertion, nullptr);
        if (oxc::negative(rc)) return rc;
        const signed char jrv = Supported(kJRVPriority);
        const long t = static_cast<long>(code);
        // The order of these tests matters, because the same lumaform code means different slots
        // on different monitors: 28 gives 290 here but 289 in the last branches. Once this branch
        // or the black-insertion one is taken, the later rules no longer apply.
        if (jrv) {
            if (t >= 28 && t <= 30) list = {t - 28 + 290};
        } else if (blackInsertion) {
            // The one case with two codes, so SaveIntoSlots saves the same state into slots 2 and
            // 3.
            if (t == 7) list = {290, 291};
        } else if (t == 7 && (port == 0 || port == 1)) {
            // For codes 7 and 10 the slot also depends on the input. Code 7 on port 1 gives 292,
            // code 10 on port 1 gives 291, and on a port other than 0 or 1 neither code has a
            // slot.
            list = {port == 0 ? 290L : 292L};
        } else if (t == 10 && (port == 0 || port == 1)) {
            list = {port == 0 ? 289L : 291L};
        } else if (t == 22 || t == 28) {
            list = {289};
        } else if (t == 23 || t == 29) {
            list = {290};
        } else if (t == 24 || t == 30) {
            list = {291};
        }
    }
    if (list.empty()) return oxc::kFailed;
    codes = list;
    return oxc::kOk;
}

OxError QORAMonitorInterface::SaveIntoSlots() {
    std::vector<long> codes;
    OxError rc = GetSaveParameterFromCurrentState(codes);
    if (oxc::negative(rc)) return rc;
    const bool selection = Supported(k3DLUTSelection) != 0;
    for (long code : codes) {
        rc = SetValue(kSaveCode, code, 0);
        // The selection item takes the plain slot number, so code 290 selects 290 - 288 = 2. With
        // two codes, the later one stays selected.
        if (selection) SetValue(k3DLUTSelection, code - kSlotSave, 0);
    }
    return rc;
}

// profile and product matter only for parameters 3 and 4, where they help to find the
// media-emulation slot; Restore3DLUT can therefore pass an empty product with parameter 2.
OxError QORAMonitorInterface::Save(OxCtrlSaveParameter parameter, QORAModeProfile const* profile,
                                   std::string const& product) {
    switch (parameter) {
    case 0: return SaveCurrentMode();
    case 1: return SaveWithFallback(kSaveGroup, 0, 0);
    case 2: return SaveIntoSlots();
    case 3:
    case 4: {
        const short slot = GetMediaEmuSelectionForCurrentColorMode(profile, product);
        if (slot < 0) return kNoSlot;
        // Parameter 3 is the 1D LUT and 4 the 3D LUT: slot 2 is saved with 677 or 644.
        return SetValue(kSaveCode, (parameter == 3 ? kEmu1DSave : kEmu3DSave) + slot, 0);
    }
    case 5: return SaveWithFallback(kSaveGroup, 17, 0);
    case 6: return SaveWithFallback(kSaveGroup, 19, 0);
    case 7: return SetValue(kSaveCode, 13, 0);
    case 8: return SetValue(kSaveCode, 14, 0);
    case 9: return SaveWithFallback(kSaveGroup, 22, 1);
    case 10: return SaveWithFallback(kSaveGroup, 18, 0);
    case 11: return SetValue(kSaveGroup, 20, 1);
    case 12: return SaveWithFallback(kSaveGroup, 10, 1);
    default: return oxc::kBadArgument;
    }
}

// For callers that know the slot, where Save looks it up. The numbers 3 and 4 differ from the
// reset parameters, in which 4 is the 1D LUT and 5 the 3D LUT.
OxError QORAMonitorInterface::SaveAtIndex(OxCtrlSaveParameter parameter, unsigned int slot) {
    if (parameter == 3) return SaveMediaEmu1DLUT(static_cast<int>(slot));
    if (parameter == 4) return SaveMediaEmu3DLUT(static_cast<int>(slot));
    return oxc::kBadArgument;
}

OxError QORAMonitorInterface::SaveMediaEmu1DLUT(int slot) {
    if (slot < 0) return kNoSlot;
    return SetValue(kSaveCode, kEmu1DSave + slot, 0);
}

OxError QORAMonitorInterface::SaveMediaEmu3DLUT(int slot) {
    if (slot < 0) return kNoSlot;
    return SetValue(kSaveCode, kEmu3DSave + slot, 0);
}

OxError QORAMonitorInterface::SetCalModeColorMatrixFromDICOMCB() { return SetValue(kSaveCode, 15, 0); }
OxError QORAMonitorInterface::SetCalModeColorMatrixFromDICOMBB() { return SetValue(kSaveCode, 16, 0); }

OxError QORAMonitorInterface::Reset(OxCtrlResetParameter parameter, unsigned short grid,
                                    QORAModeProfile const* profile, std::string const& product) {
    switch (parameter) {
    case 1:
        // Save code 10 is the second way to do this reset, used when the reset item is absent or
        // refuses the value.
        if (Supported(kReset) && !oxc::negative(SetValue(kReset, 1, 0))) return oxc::kOk;
        return SetValue(kSaveCode, 10, 0);
    case 3: return Reset3DLUT(grid, profile);
    // A negative slot is passed on deliberately far: the reset then only switches the LUT off and
    // writes no table.
    case 4: return ResetMediaEmu1DLUT(GetMediaEmuSelectionForCurrentColorMode(profile, product));
    case 5:
        return ResetMediaEmu3DLUT(grid, GetMediaEmuSelectionForCurrentColorMode(profile, product));
    // Parameters without a case of their own go unchanged to the reset item.
    default: return SetValue(kReset, parameter, 0);
    }
}

OxError QORAMonitorInterface::ResetAtIndex(OxCtrlResetParameter parameter, unsigned short grid,
                                           unsigned int slot) {
    if (parameter == 4) return ResetMediaEmu1DLUT(static_cast<int>(slot));
    if (parameter == 5) return ResetMediaEmu3DLUT(grid, static_cast<int>(slot));
    return oxc::kBadArgument;
}

// Monitors with a LUT selection need no table transfer; the others get the factory table through
// Restore3DLUT, the only path that uses grid and profile.
OxError QORAMonitorInterface::Reset3DLUT(unsigned short grid, QORAModeProfile const* profile) {
    if (Supported3DLUTSelection()) {
        long raw = 0;
        GetValue(kJRVPriority, &raw);
        const bool second = raw == 1;  // priority 2
        // The other selection is written first, so the second write is a real change even if the
        // wanted one was already active. With raw = 1 the sequence is 0, then 1; otherwise it is
        // 1, then 0.
        Set3DLUTSelectionDirect(second ? 0 : 1);
        oxc::timing::sleepFor(std::chrono::milliseconds(100));
        return Set3DLUTSelectionDirect(second ? 1 : 0);
    }
    if (Supported3DLUT()) return Restore3DLUT(grid, profile);
    return oxc::kNotSupported;
}

// The factory table becomes the working table when the two differ, and is saved.
OxError QORAMonitorInterface::Restore3DLUT(unsigned short grid, QORAModeProfile const* profile) {
    const size_t n = static_cast<size_t>(grid) * grid * grid;
    // A grid of 0 would give empty tables, which would compare as equal and pass for a finished
    // reset.
    if (n == 0) return oxc::kBadArgument;
    std::vector<OXC_3DLUT_VALUE_DIRECT> factory(n), working(n);
    const signed char fast = Supported3DLUTFast() ? 1 : 0;
    // The last argument picks the table: 1 reads the factory one, 0 the working one.
    OxError rc = Get3DLUT(factory.data(), grid, fast, static_cast<signed char>(1));
    if (!done(rc)) return rc;
    rc = Get3DLUT(working.data(), grid, fast, static_cast<signed char>(0));
    if (!done(rc)) return rc;
    if (std::equal(factory.begin(), factory.end(), working.begin(),
                   [](const OXC_3DLUT_VALUE_DIRECT& a, const OXC_3DLUT_VALUE_DIRECT& b) {
                       return a.R == b.R && a.G == b.G && a.B == b.B;
                   })) {
        // Equal tables end here, with nothing written or saved.
        return oxc::kOk;
    }
    rc = Set3DLUT(factory.data(), grid, fast);
    if (oxc::negative(rc)) return rc;
    return Save(2, profile, "");
}

// Switches the 1D LUT off while keeping the 3D selection b, then fills the slot with a straight
// ramp. If no 1D LUT is selected, it returns kOk without touching the slot. The result is that of
// the selection change, not of the table writes.
OxError QORAMonitorInterface::ResetMediaEmu1DLUT(int slot) {
    short a = -1, b = -1;
    OxError rc = GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    if (a < 0) return oxc::kOk;
    const OxError r = SetMediaEmuSelection(-1, b);
    if (slot < 0) return r;
    std::vector<unsigned short> identity(1024);
    for (size_t i = 0; i < identity.size(); ++i) {
        // Spreads 0 to 1023 over 0 to 65535 and cuts off the fraction: entry 1 becomes 64, entry
        // 512 becomes 32799 and entry 1023 exactly 65535.
        identity[i] = static_cast<unsigned short>(i / 1023.0 * 65535.0);
    }
    for (int colour = 1; colour <= 3; ++colour) {
        SetGammaMemoryData(3, static_cast<unsigned int>(slot), colour, true, identity.data(), 1024);
    }
    return r;
}

// The counterpart for the 3D LUT: it keeps the 1D selection a, and the identity is built from the
// grid's own levels, which need not be evenly spaced.
OxError QORAMonitorInterface::ResetMediaEmu3DLUT(unsigned short grid, int slot) {
    short a = -1, b = -1;
    OxError rc = GetMediaEmuSelection(&a, &b);
    if (!done(rc)) return rc;
    if (b < 0) return oxc::kOk;
    const OxError r = SetMediaEmuSelection(a, -1);
    if (slot < 0) return r;
    const std::vector<uint16_t> levels = GetSpecific3DLUTGridLevels(grid);
    if (levels.size() != grid) return r;  // no identity for a grid without known levels
    std::vector<OXC_3DLUT_VALUE_DIRECT> lut(static_cast<size_t>(grid) * grid * grid);
    auto scale = [](uint16_t level) {
        // Maps 0 to 255 onto 0 to 65535, a factor of 257, so 128 becomes 32896. Adding 0.5 rounds,
        // so a product just below a whole number isn't cut down by one.
        return static_cast<uint16_t>(static_cast<long>(level / 255.0 * 65535.0 + 0.5));
    };
    for (size_t i = 0; i < grid; ++i) {
        for (size_t j = 0; j < grid; ++j) {
            for (size_t k = 0; k < grid; ++k) {
                // The third index runs fastest and the first slowest: with grid 17, the point (1,
                // 2, 3) lies at (1 * 17 + 2) * 17 + 3 = 326.
                lut[(i * grid + j) * grid + k] = {scale(levels[i]), scale(levels[j]), scale(levels[k])};
            }
        }
    }
    Set3DLUT(lut.data(), grid, 1, static_cast<short>(slot), 1);
    return r;
}

// ---- Calibration-data copy between inputs ---------------------------------------------------

namespace {
constexpr _OxID kCalibrationDataCopy = 0xff0100a5;
}  // namespace

signed char QORAMonitorInterface::SupportedCalibrationDataCopy() {
    return Supported(kCalibrationDataCopy);
}

// Ports of one group share a code, so 20 and 21 both give 0. code may be null when only the check
// is wanted, and it is left alone for a port outside the groups.
OxError QORAMonitorInterface::ConvertInputPortFroCopyCalData(OxCtrlInputPort port, unsigned char* code) {
    unsigned char c = 0;
    if (port == 20 || port == 21) c = 0;
    else if (port == 10 || port == 11) c = 1;
    else if (port >= 50 && port <= 53) c = 2;
    else return oxc::kNotSupported;
    if (code) *code = c;
    return oxc::kOk;
}

OxError QORAMonitorInterface::CopyCalibrationData(OxCtrlInputPort source, OxCtrlInputPort destination) {
    // Source first, destination second: copying from port 20 to port 50 sends {0, 2}. Nothing is
    // sent unless both ports convert.
    unsigned char block[2] = {};
    if (!done(ConvertInputPortFroCopyCalData(source, &block[0])) ||
        !done(ConvertInputPortFroCopyCalData(destination, &block[1]))) {
        return oxc::kNotSupported;
    }
    return SetData(kCalibrationDataCopy, block, sizeof block, 0);
}
