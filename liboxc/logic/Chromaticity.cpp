// System chromaticity (one record, or all records of the monitor) and colour disabling, with
// the save-and-restore of colour disabling and the 3D LUT switch around a luminance update.
#include <chrono>
#include <memory>
#include <vector>

#include "core/Timing.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Moves chromaticities between the caller's structures and 16-byte records, singly or as a table
// whose length is taken from the size of its item. The luminance update uses a pair of calls: the
// first notes and switches off colour and the 3D LUT and hands out a heap record, the second puts
// both back from that record and frees it. Gain definitions are read as one block after a page
// select and paired with a fixed list of temperatures.
constexpr _OxID kSystemChromaticity = 0xff010050;
constexpr _OxID kSystemChromaticityRollback = 0xff010051;
constexpr _OxID kSystemChromaticityTable = 0xff01011f;
constexpr _OxID kSystemChromaticityTableRollback = 0xff010120;
constexpr _OxID kColorDisable = 0xff010052;
constexpr _OxID kToneCurveState = 0xff020049;
constexpr _OxID k3DLUTEnable = 0xff0100b0;
constexpr unsigned long kRecord = 16;  // eight 16-bit words: red, green, blue, white x and y

// What a luminance update switched off: colour disabling was on, the 3D LUT was on.
struct CandelaUpdateSavedState {
    // Holds 0 or 1, so it can be passed straight back to DisableColor as the flag.
    unsigned char colourDisabled;
    // Set to 1 without asking when the monitor has no 3D LUT; the restore then does not use it.
    unsigned char lut3DEnabled;
};

// Returns false when the colours cannot be converted, and the record is then left untouched. The
// record must have room for 16 bytes.
bool toRecord(PrimaryColours const& colours, unsigned char* record) {
    unsigned short raw[8];
    if (!QORAMonitorInterface::ConvertPrimaryColoursToRaw(colours, raw)) return false;
    for (int i = 0; i < 8; ++i) write_lebytes_uint16(record + 2 * i, raw[i]);
    return true;
}

void fromRecord(const unsigned char* record, unsigned short* raw) {
    for (int i = 0; i < 8; ++i) raw[i] = lebytes_to_uint16(record + 2 * i);
}

}  // namespace

signed char QORAMonitorInterface::SupportedSystemChromaticity() {
    return Supported(kSystemChromaticity);
}

// The number of records follows from the item size: 64 bytes give 64 / 16 = 4. The two table calls
// below compare their count with this one.
OxError QORAMonitorInterface::GetSystemChromaticityAllCount(unsigned int* count) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kSystemChromaticityTable, &size, kRecord);
    if (done(rc) && count != nullptr) *count = static_cast<unsigned int>(size / kRecord);
    return rc;
}

OxError QORAMonitorInterface::GetSystemChromaticity(PrimaryColours* colours) {
    unsigned char record[kRecord] = {};
    const OxError rc = GetData(kSystemChromaticity, record, kRecord);
    if (done(rc) && colours != nullptr) {
        unsigned short raw[8];
        fromRecord(record, raw);
        const PrimaryColours read = ConvertRawToPrimaryColours(raw);
        // The coordinates are copied one by one and only after a good read, so a failed call
        // leaves the caller's structure as it was.
        colours->red.x = read.red.x;
        colours->red.y = read.red.y;
        colours->green.x = read.green.x;
        colours->green.y = read.green.y;
        colours->blue.x = read.blue.x;
        colours->blue.y = read.blue.y;
        colours->white.x = read.white.x;
        colours->white.y = read.white.y;
    }
    return rc;
}

OxError QORAMonitorInterface::SetSystemChromaticity(PrimaryColours const& colours) {
    unsigned char record[kRecord];
    if (!toRecord(colours, record)) return oxc::kBadArgument;
    return SetData(kSystemChromaticity, record, kRecord, 0);
}

OxError QORAMonitorInterface::GetSystemChromaticityAll(PrimaryColours* colours, unsigned int count) {
    unsigned int n = 0;
    const OxError rc = GetSystemChromaticityAllCount(&n);
    if (!done(rc)) return rc;
    // The count must equal the monitor's exactly, since the table moves as one block. Callers ask
    // GetSystemChromaticityAllCount first and size their array by it.
    if (count != n || colours == nullptr) return oxc::kBadArgument;
    std::vector<unsigned char> block(static_cast<size_t>(count) * kRecord);
    const OxError read = GetData(kSystemChromaticityTable, block.data(), block.size());
    if (!done(read)) return read;
    for (unsigned int i = 0; i < count; ++i) {
        unsigned short raw[8];
        fromRecord(block.data() + i * kRecord, raw);
        colours[i] = ConvertRawToPrimaryColours(raw);
    }
    return oxc::kOk;
}

OxError QORAMonitorInterface::SetSystemChromaticityAll(PrimaryColours const* colours,
                                                       unsigned int count) {
    unsigned int n = 0;
    const OxError rc = GetSystemChromaticityAllCount(&n);
    if (!done(rc)) return rc;
    if (count != n || colours == nullptr) return oxc::kBadArgument;
    std::vector<unsigned char> block(static_cast<size_t>(count) * kRecord);
    for (unsigned int i = 0; i < count; ++i) {
        // All records are converted before anything is sent, so one colour that cannot be
        // converted leaves the monitor's table unwritten.
        if (!toRecord(colours[i], block.data() + i * kRecord)) return oxc::kBadArgument;
    }
    return SetData(kSystemChromaticityTable, block.data(), block.size(), 0);
}

// A rollback is started by writing 1 to an item of its own; the argument is not used.
OxError QORAMonitorInterface::RollbackSystemChromaticity(char) {
    return SetValue(kSystemChromaticityRollback, 1, 0);
}

OxError QORAMonitorInterface::RollbackSystemChromaticityAll() {
    return SetValue(kSystemChromaticityTableRollback, 1, 0);
}

signed char QORAMonitorInterface::SupportedColorDisabling() {
    return Supported(kColorDisable);
}

OxError QORAMonitorInterface::GetColorDisable(signed char* disabled) {
    long value = 0;
    const OxError rc = GetValue(kColorDisable, &value);
    if (done(rc) && disabled != nullptr) *disabled = static_cast<signed char>(value & 0xFF);
    return rc;
}

OxError QORAMonitorInterface::DisableColor(signed char flag, signed char* old, unsigned int wait) {
    long before = 0;
    // The old value has to be read before the write below replaces it. A failed read does not stop
    // the switch: `old` is then left alone and the result is that of the write.
    const OxError read = GetValue(kColorDisable, &before);
    if (done(read) && old != nullptr) *old = static_cast<signed char>(before & 0xFF);
    const OxError rc = SetValue(kColorDisable, flag, 0);
    // The wait applies only when colour goes from enabled to disabled, or when the earlier state
    // could not be read. With flag 1, an old value of 0 and wait 500, the tone curve item is set
    // and the call sleeps 500 ms; with an old value of 1 it returns at once.
    if (flag == 1 && (!done(read) || before == 0) && wait != 0) {
        SetValue(kToneCurveState, 1, 0);
        oxc::timing::sleepFor(std::chrono::milliseconds(wait));
    }
    return rc;
}

OxError QORAMonitorInterface::Enable3DLUT(signed char on) {
    return SetValue(k3DLUTEnable, on != 0 ? 1 : 0, 0);
}

// A switch that cannot be thrown ends the update before the luminance is written: what was
// already switched is put back, the record is freed and the failure returned, so a caller never
// writes a luminance with colour processing in an unknown state.
OxError QORAMonitorInterface::DisableColorForCandelaUpdate(void** state, unsigned int wait) {
    // On success the caller owns the record in `*state` and must hand it to
    // RestoreDisableColorForCandelaUpdate. On failure `*state` is not written.
    if (state == nullptr) return oxc::kBadArgument;
    auto saved = std::make_unique<CandelaUpdateSavedState>();
    long value = 0;
    GetValue(kColorDisable, &value);
    saved->colourDisabled = value != 0;
    const bool has3DLUT = Supported3DLUT() != 0;
    if (has3DLUT) {
        // Preset to 1 because the result of the read is not checked: if the read leaves the value
        // alone, the LUT counts as on and is switched on again later.
        value = 1;
        GetValue(k3DLUTEnable, &value);
        saved->lut3DEnabled = value != 0;
    } else {
        saved->lut3DEnabled = 1;
    }
    // Both states must have been noted before this point, since the next two calls overwrite them.
    OxError rc = DisableColor(1, nullptr, wait);
    if (!done(rc)) return rc;
    rc = Enable3DLUT(0);
    if (!done(rc)) {
        // Colour goes back to its noted state without a wait, as no luminance will be written.
        DisableColor(static_cast<signed char>(saved->colourDisabled), nullptr, 0);
        return rc;
    }
    *state = saved.release();
    return oxc::kOk;
}

// Takes only a pointer made by DisableColorForCandelaUpdate. After kOk the record is freed and the
// pointer must not be used again.
OxError QORAMonitorInterface::RestoreDisableColorForCandelaUpdate(void* state, unsigned int wait) {
    if (state == nullptr) return oxc::kBadArgument;
    auto* saved = static_cast<CandelaUpdateSavedState*>(state);
    const OxError rc = DisableColor(static_cast<signed char>(saved->colourDisabled), nullptr, wait);
    if (Supported3DLUT()) Enable3DLUT(static_cast<signed char>(saved->lut3DEnabled));
    if (!done(rc)) return oxc::kFailed;  // the caller still holds the record and may retry
    delete saved;
    return oxc::kOk;
}

// ---- Gain definitions ------------------------------------------------------------------------

namespace {
constexpr _OxID kGainDefinitionPage = 0xff0200dc;
constexpr _OxID kGainDefinitions = 0xff0200dd;  // 25 entries of red, green, blue
// The position matches the entry number in the gain block, so the order must not change. The steps
// are uneven at the start, and 9300 stands between 9000 and 9500.
constexpr unsigned long kDefinitionKelvin[25] = {0,    4000,  4500,  5000,  5500,  6000,  6500,
                                                 7000, 7500,  8000,  8500,  9000,  9300,  9500,
                                                 10000, 10500, 11000, 11500, 12000, 12500, 13000,
                                                 13500, 14000, 14500, 15000};
}  // namespace

signed char QORAMonitorInterface::SupportedGainDefinition() { return Supported(kGainDefinitions); }
signed char QORAMonitorInterface::SupportedGainDefinitionPage() { return Supported(kGainDefinitionPage); }

// The soft success (a result of another command) counts as a failure here: the page select
// must have taken effect before the definitions are read.
OxError QORAMonitorInterface::GetGainDefinition(OxCtrlGainDefinition (*definitions)[25]) {
    if (SupportedGainDefinitionPage()) {
        unsigned char page[2];
        write_lebytes_uint16(page, 4);
        const OxError rc = SetData(kGainDefinitionPage, page, sizeof page, 0);
        if (oxc::negative(rc)) return rc;
    }
    // 25 entries of 3 bytes. Entry 12, for example, takes bytes 36, 37 and 38 and gets 9300 from
    // the table.
    unsigned char block[75] = {};
    const OxError rc = GetData(kGainDefinitions, block, sizeof block);
    if (oxc::negative(rc) || definitions == nullptr) return rc;
    for (int i = 0; i < 25; ++i) {
        (*definitions)[i] = {block[3 * i], block[3 * i + 1], block[3 * i + 2], kDefinitionKelvin[i]};
    }
    return rc;
}
