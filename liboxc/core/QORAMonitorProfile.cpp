/*
 * Turns a monitor's capability tag block into one in-memory record and answers capability queries
 * from it. The tag reads work on the calling thread's parsed block, so the block constructor has a
 * strict order: parse, take the per-model starting record, fill its gaps from tags, run the init
 * steps, then release. The other constructor starts from per-model data and derives its colour
 * temperatures from the mask alone. Both build two lists of colour modes with their function
 * words, which the function queries search. Queries return 0 on success, and those that produce
 * lists mostly append to the caller's vector.
 */
#include "core/QORAMonitorProfile.h"

#include <algorithm>

#include <libproftag.h>

#include "core/OxResult.h"
#include "core/Utility.h"
#include "logic/ByteHelpers.h"
#include "logic/Conversions.h"

namespace {

constexpr unsigned long kTagBlockLimit = 0xFFFF;  // the parser takes a 16-bit length

// Tags of the function words, in mode order; 0 where a mode has no tag.
constexpr uint16_t kFunctionTags[48] = {
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,  // 0-13
    34, 38, 39, 40,                                          // 14-17
    43, 44, 45, 46, 49, 50, 51,                              // 18-24
    0,  0,  0,                                               // 25-27: per-model data only
    55, 56, 57, 58,                                          // 28-31
    60, 61, 62,                                              // 32-34
    64, 68, 70, 74, 75, 77, 78, 79, 80, 84, 85, 86, 88,      // 35-47
};

// Zero means "not known yet", so a value already in the field wins over the tag, and an absent tag
// leaves the 0. The cast keeps only what fits the field: a tag longer than four bytes loses its
// upper bytes in a uint32_t.
template <typename T>
void readIfZero(T& field, uint16_t tag) {
    if (field == 0) {
        field = static_cast<T>(GetTagLongValue(tag));
    }
}

// For fields where 0 is a real answer, -1 marks the gap instead. The all-ones fallback narrows to
// -1, so an absent tag leaves the field unset, while a one-byte tag holding 0xFF reads as 255.
void readIfUnset(int32_t& field, uint16_t tag) {
    if (field == -1) {
        field = static_cast<int32_t>(GetTagLongValue(tag, static_cast<uint64_t>(-1)));
    }
}

}  // namespace

// The first byte is the lowest: bytes 34 12 (hex) give 0x1234, or 4660. The fallback is returned
// for a zero-length or failed read as well as for an absent tag, because GetTagArrayValue answers
// all three with an empty vector.
uint64_t GetTagLongValue(uint16_t tag, uint64_t fallback) {
    const std::vector<uint8_t> bytes = GetTagArrayValue(tag);
    if (bytes.empty()) {
        return fallback;
    }
    uint64_t value = 0;
    // Bytes after the eighth are ignored; shifting a 64-bit value by 64 or more would be
    // undefined.
    for (std::size_t k = 0; k < bytes.size() && k < 8; ++k) {
        value |= static_cast<uint64_t>(bytes[k]) << (8 * k);
    }
    return value;
}

// Asks for the size first, then for the data into a buffer of that size. It depends on the block
// last parsed on this thread, so it belongs between ParseTagBlock and OxpReleaseTagData.
std::vector<uint8_t> GetTagArrayValue(uint16_t tag) {
    const OXP_TAG id = tag;
    uint16_t size = 0;
    if (OxpGetTagDataSize(&id, &size) != 0 || size == 0) {
        return {};
    }
    std::vector<uint8_t> bytes(size);
    if (OxpGetTagData(&id, bytes.data(), &size) != 0) {
        return {};
    }
    // The vector keeps the length from the first call; whatever the second call leaves in size is
    // not used.
    return bytes;
}

bool ParseTagBlock(const unsigned char* data, unsigned long size) {
    if (data == nullptr || size > kTagBlockLimit) {
        // A block a tag block cannot be is not read in part: no tag of it, nor of an earlier
        // block of this thread, may answer.
        OxpReleaseTagData();
        return false;
    }
    // Narrowing is lossless only because of the limit check above; without it a size of 65,540
    // would turn into 4.
    const uint16_t length = static_cast<uint16_t>(size);
    return OxpTagParse(data, &length) == 0;
}

// The 48 words lie in three arrays of 18, 17 and 13, so mode 20 is functions18[2] and mode 40 is
// functions35[5]. Callers here dereference the result without a test and must therefore stay below
// 48.
uint32_t* _OXPROFILES_TAGDATA::functionWord(unsigned int mode) {
    if (mode < 18) return &functions0[mode];
    if (mode < 35) return &functions18[mode - 18];
    if (mode < 48) return &functions35[mode - 35];
    return nullptr;
}

// ---- Construction ------------------------------------------------------------------------------

QORAMonitorProfile::QORAMonitorProfile(const unsigned char* data, const unsigned long& size,
                                       const std::string& model, signed char has3DLUT) {
    initMembers();
    // Before the block is read every number is 0, the five "none" fields included.
    record_.brightnessCurveType = 0;
    record_.daisyChain = 0;
    std::fill(std::begin(record_.pbypLayout), std::end(record_.pbypLayout), 0);
    if (ParseTagBlock(data, size)) {
        // A fresh record has -1 in the five "none" fields, which leaves them open to readIfUnset,
        // unlike the zeros set above for a block that cannot be read.
        _OXPROFILES_TAGDATA start;
        // This must come before readTags: the tags only fill fields that are still empty, and that
        // is how per-model additions win over the block.
        record_ = GetAdditionalData(model, start, has3DLUT);
        readTags();
    }
    // The init steps run even when the parse failed. Those that read tags must all stay above the
    // release below.
    initLUTTypeData();
    initSupportsColorTemperatures(true);
    initSupportsInputPort();
    initPortName();
    init3DLUTParams();
    initMediaEmu();
    initUSBCAltModePort();
    initD65CRT();
    initSPTestPatterns();
    initSelfScheduleType();
    OxpReleaseTagData();
    // Works from record_ alone, so it can follow the release, but it needs the masks and function
    // words in their final state.
    ParseLumaformData();
}

// The caller's record is filled first and then serves as the base for the additions, so it must
// not be null. No block is parsed here, hence the false passed to the colour temperature step.
QORAMonitorProfile::QORAMonitorProfile(_OXPROFILES_TAGDATA* record, const std::string& model) {
    initMembers();
    GetParsedTagData(model, record);
    record_ = GetAdditionalData(model, *record, 0);
    ParseLumaformData();
    initSupportsColorTemperatures(false);
}

// Has to run before GetAdditionalData, which is a non-static member and can set these fields
// itself; readTags later tests the panel revision and native resolution for 0 before replacing
// them.
void QORAMonitorProfile::initMembers() {
    gridCount_ = 0;
    panelRevision_ = 0;
    nativeH_ = nativeV_ = 0;
    sensorX_ = sensorY_ = 0;
    mediaEmu_ = 0;
    std::fill(std::begin(rect_), std::end(rect_), 0);
}

// Fills what the per-model data left open. Most fields follow the zero rule of readIfZero; the
// exceptions are handled one by one.
void QORAMonitorProfile::readTags() {
    _OXPROFILES_TAGDATA& r = record_;
    readIfZero(r.lutMaxLevel, 2);
    const std::vector<uint8_t> tag5 = GetTagArrayValue(5);
    // The first four bytes of tag 5 are the mask for codes 0-31. Later bytes go to
    // lumaformMaskHigh further down, and each half is tested separately, so a preset low half does
    // not block the high one.
    if (r.lumaformMask == 0) {
        for (std::size_t k = 0; k < tag5.size() && k < 4; ++k) {
            r.lumaformMask |= static_cast<uint64_t>(tag5[k]) << (8 * k);
        }
    }
    readIfZero(r.colorTemperatureMask, 6);
    readIfZero(r.colorAdjustmentMask, 7);
    readIfZero(r.tag10, 10);
    readIfZero(r.lutDataTypeMask, 13);
    readIfZero(r.gammaMask, 14);
    readIfZero(r.virtualKeyMask, 15);
    readIfZero(r.tag16, 16);
    readIfZero(r.tag17, 17);
    for (unsigned int mode = 0; mode < 48; ++mode) {
        // A tag number of 0 is only a placeholder in the table, so modes 25-27 keep the words they
        // already have.
        if (kFunctionTags[mode] != 0) {
            readIfZero(*r.functionWord(mode), kFunctionTags[mode]);
        }
    }
    readIfZero(r.gammaMask2, 42);
    readIfZero(r.specialGammaMask, 63);
    readIfZero(r.numModes, 81);
    readIfZero(r.gamutMask, 82);
    if (r.lumaformMaskHigh == 0 && tag5.size() > 4) {
        // The shift starts again at 0 here: bit 0 of byte 4 becomes bit 0 of the high mask, which
        // stands for code 32.
        for (std::size_t k = 4; k < tag5.size() && k < 12; ++k) {
            r.lumaformMaskHigh |= static_cast<uint64_t>(tag5[k]) << (8 * (k - 4));
        }
    }
    readIfZero(r.mediaEmuExtensions, 89);
    readIfZero(r.colorPanel, 1);
    readIfZero(r.reducedFormats, 33);
    readIfZero(r.rearGammaMaxColor, 72);
    readIfZero(r.rearGammaMaxMono, 73);
    readIfZero(r.colorPatchBitDepth, 95);
    readIfZero(r.colorCircuitBitDepth, 96);
    readIfZero(r.pbypType, 65);
    readIfUnset(r.brightnessCurveType, 100);
    readIfUnset(r.daisyChain, 102);
    readIfUnset(r.pbypLayout[0], 103);
    readIfUnset(r.pbypLayout[1], 104);
    readIfUnset(r.pbypLayout[2], 105);
    if (panelRevision_ == 0) {
        panelRevision_ = static_cast<uint16_t>(GetTagLongValue(3));
    }
    const std::vector<uint8_t> tag92 = GetTagArrayValue(92);
    // The rectangle is overwritten whenever the tag has its full eight bytes, with no test for an
    // earlier value. A shorter tag is ignored as a whole.
    if (tag92.size() >= 8) {
        for (int i = 0; i < 4; ++i) {
            rect_[i] = lebytes_to_uint16(&tag92[2 * i]);
        }
    }
    const std::vector<uint8_t> tag76 = GetTagArrayValue(76);
    // The two numbers are replaced as a pair even if just one is 0, so they never mix two sources.
    // Bytes 80 07 38 04 (hex) give 1920 and 1080.
    if ((nativeH_ == 0 || nativeV_ == 0) && tag76.size() >= 4) {
        nativeH_ = lebytes_to_uint16(&tag76[0]);
        nativeV_ = lebytes_to_uint16(&tag76[2]);
    }
}

// Supplies default kinds only when none are set. Modes 28, 29 and 30 must all be present to count,
// whereas mode 7 or mode 11 alone is enough, as is a nonzero numModes.
void QORAMonitorProfile::initLUTTypeData() {
    const _OXPROFILES_TAGDATA& r = record_;
    const uint64_t calibrationModes = (1u << 28) | (1u << 29) | (1u << 30);
    if (r.lutKinds.empty() &&
        ((r.lumaformMask & calibrationModes) == calibrationModes || r.numModes != 0 ||
         (r.lumaformMask & ((1u << 7) | (1u << 11))) != 0)) {
        record_.lutKinds = {1, 2, 3};
    }
}

void QORAMonitorProfile::initSupportsColorTemperatures(bool fromTags) {
    colorTemperatures_.clear();
    const std::vector<uint8_t> tag59 = fromTags ? GetTagArrayValue(59) : std::vector<uint8_t>{};
    // Tag 59 describes a range plus special values and takes precedence over the bit mask for this
    // list.
    if (tag59.size() >= 8) {
        const uint16_t low = lebytes_to_uint16(&tag59[0]);
        const uint16_t high = lebytes_to_uint16(&tag59[2]);
        const uint16_t step = lebytes_to_uint16(&tag59[4]);
        const uint16_t special = lebytes_to_uint16(&tag59[6]);
        // A step of 0, or a maximum the step would pass by wrapping, ends the walk.
        for (uint32_t v = low; v <= high; v += step) {
            colorTemperatures_.push_back(static_cast<uint16_t>(v));
            if (step == 0) break;
        }
        // Special values sit at the top of the 16-bit range, apart from bit 0, which gives 0. For
        // bits 1-13 the negative result wraps: bit 1 gives -48, stored as 65488, and bit 13 gives
        // 65500.
        for (int i = 0; i < 16; ++i) {
            if (!(special & (1u << i))) continue;
            uint16_t value = 0;
            if (i == 0) value = 0;
            else if (i <= 13) value = static_cast<uint16_t>(i - 49);
            else value = i == 14 ? 0xFFFD : 0xFFFE;
            colorTemperatures_.push_back(value);
        }
        std::sort(colorTemperatures_.begin(), colorTemperatures_.end());
        return;
    }
    if (record_.colorTemperatureMask == 0 && fromTags) {
        record_.colorTemperatureMask = GetTagLongValue(6);
    }
    const uint64_t mask = record_.colorTemperatureMask;
    // Bits 1-11 run from 4000 to 9000 in steps of 500. Bit 12 interrupts the series with 9300, so
    // the formula for later bits has a lower base: bit 13 gives 3000 + 6500 = 9500.
    for (int i = 0; i < 32; ++i) {
        if (!(mask & (1ull << i))) continue;
        if (i == 0) colorTemperatures_.push_back(0);
        else if (i <= 11) colorTemperatures_.push_back(static_cast<uint16_t>(3500 + 500 * i));
        else if (i == 12) colorTemperatures_.push_back(9300);
        else if (i == 15) { if (mask & (1ull << 16)) colorTemperatures_.push_back(10500); }
        else if (i == 25) {}
        else if (i == 26) colorTemperatures_.push_back(5400);
        else if (i == 31) { colorTemperatures_.push_back(0xFFFE); break; }
        else colorTemperatures_.push_back(static_cast<uint16_t>(3000 + 500 * i));
    }
    // Bit order is not value order: bit 26 adds 5400 after larger values, so the list needs
    // sorting.
    std::sort(colorTemperatures_.begin(), colorTemperatures_.end());
}

// Tag 83 is preferred because its entries carry a calibration mode as well as a port; tag 66 is
// the fallback for ports alone. With neither, the ports from the per-model data stay.
void QORAMonitorProfile::initSupportsInputPort() {
    bool calibration = true;
    std::vector<uint8_t> tag = GetTagArrayValue(83);
    if (tag.empty()) {
        tag = GetTagArrayValue(66);
        calibration = false;
    }
    if (tag.empty()) {
        return;
    }
    QORAInputPort ports(0, 1);
    std::vector<std::pair<int, uint32_t>> modes;
    // An incomplete last entry is dropped: ten bytes give two entries.
    for (std::size_t i = 0; (i + 1) * 4 <= tag.size(); ++i) {
        // The low half is the port value and the high half the calibration mode, so 0x00020101
        // means port value 257 with mode 2.
        const uint32_t entry = lebytes_to_uint32(&tag[i * 4]);
        if (ports.size() < i + 1) ports.resize(i + 1, 0);
        ports[i] = static_cast<int>(entry & 0xFFFF);
        if (calibration) modes.emplace_back(static_cast<int>(entry & 0xFFFF), entry >> 16);
    }
    record_.inputPorts = ports;
    // When the ports came from tag 66 this list is empty and clears any calibration modes set
    // earlier.
    record_.portCalModes = modes;
}

// Each entry takes 18 bytes: a 16-bit port value and 16 bytes of text. The tag replaces the whole
// list, and a tag too short for one entry leaves it empty, which makes GetTagInputPort fall back
// to inputPorts.
void QORAMonitorProfile::initPortName() {
    const std::vector<uint8_t> tag = GetTagArrayValue(101);
    if (tag.empty()) {
        return;
    }
    record_.portNames.clear();
    for (std::size_t at = 0; at + 18 <= tag.size(); at += 18) {
        const char* text = reinterpret_cast<const char*>(&tag[at + 2]);
        // The text may fill all 16 bytes without a terminator, so its length is bounded by
        // strnlen.
        record_.portNames.emplace_back(ConvertPortValueToOxcIP(lebytes_to_uint16(&tag[at]), false),
                                       std::string(text, strnlen(text, 16)));
    }
}

void QORAMonitorProfile::init3DLUTParams() {
    const uint64_t count = GetTagLongValue(71);
    if (count != 0) {
        // The levels are derived from the stored 16-bit count, so the two must be set together.
        gridCount_ = static_cast<uint16_t>(count);
        gridLevels_ = GetSpecific3DLUTGridLevels(gridCount_);
    }
}

void QORAMonitorProfile::initMediaEmu() {
    const uint64_t v = GetTagLongValue(67);
    if (v != 0) mediaEmu_ = static_cast<uint32_t>(v);
}

void QORAMonitorProfile::initUSBCAltModePort() {
    const std::vector<uint8_t> tag = GetTagArrayValue(97);
    if (tag.size() < 2) return;
    for (std::size_t at = 0; at + 2 <= tag.size(); at += 2) {
        usbcPorts_.push_back(ConvertPortValueToOxcIP(lebytes_to_uint16(&tag[at]), false));
    }
}

void QORAMonitorProfile::initD65CRT() {
    d65_ = colour{};
    const std::vector<uint8_t> tag = GetTagArrayValue(98);
    if (tag.size() >= 4) {
        // Coordinates are stored in ten-thousandths: 3127 becomes 0.3127. hasD65CRT needs both to
        // be above 0.
        d65_.x = lebytes_to_int16(&tag[0]) / 10000.0;
        d65_.y = lebytes_to_int16(&tag[2]) / 10000.0;
    }
}

void QORAMonitorProfile::initSPTestPatterns() {
    // Only the lowest bit counts: a tag value of 3 means supported, 2 means not.
    centreCross_ = static_cast<uint8_t>(GetTagLongValue(99) & 1u);
}

void QORAMonitorProfile::initSelfScheduleType() {
    scheduleTypes_.clear();
    for (uint8_t b : GetTagArrayValue(87)) scheduleTypes_.push_back(b);
}

// Builds the lists that the mode queries search. Keys are single bits, counted from code 32 in the
// high list, so code 34 is stored there under key 4. The words are copied, so a later change to
// record_ would not show until this runs again.
void QORAMonitorProfile::ParseLumaformData() {
    modesLow_.clear();
    modesHigh_.clear();
    for (unsigned int n = 0; n < 32; ++n) {
        if (record_.lumaformMask & (1ull << n)) {
            modesLow_.emplace_back(1u << n, *record_.functionWord(n));
        }
    }
    // Stops at code 47, because functionWord returns null from 48 on and the result is
    // dereferenced.
    for (unsigned int n = 0; n < 16; ++n) {
        if (record_.lumaformMaskHigh & (1ull << n)) {
            modesHigh_.emplace_back(1u << n, *record_.functionWord(32 + n));
        }
    }
}

// ---- Answers -----------------------------------------------------------------------------------

OxError QORAMonitorProfile::GetTagLUTMaxLevel(unsigned long* out) const {
    if (out) *out = record_.lutMaxLevel;
    return 0;
}

// Counting set bits gives the bit depth for a maximum of the form 2^n - 1, such as 1023, which
// gives 10. Only the low 32 bits are counted.
unsigned int QORAMonitorProfile::GetLUTMaxValueBitCount() const {
    return static_cast<unsigned int>(__builtin_popcount(static_cast<uint32_t>(record_.lutMaxLevel)));
}

OxError QORAMonitorProfile::GetTagDefaultContrast(unsigned int* out) const {
    if (out) *out = record_.defaultContrast;
    return 0;
}

OxError QORAMonitorProfile::GetTagNumModes(unsigned int* out) const {
    if (out) *out = record_.numModes;
    return 0;
}

OxError QORAMonitorProfile::GetTagLUTKindData(std::vector<int>* out) const {
    if (out) *out = record_.lutKinds;
    return 0;
}

OxError QORAMonitorProfile::GetTagPortCalMode(std::vector<std::pair<int, unsigned int>>* out) const {
    if (out) out->assign(record_.portCalModes.begin(), record_.portCalModes.end());
    return 0;
}

// Named ports take precedence over the plain list. Names are stored under converted port codes, so
// each code is converted back to a port value here.
OxError QORAMonitorProfile::GetTagInputPort(QORAInputPort* out) const {
    if (out == nullptr) return 0;
    if (record_.portNames.empty()) {
        *out = record_.inputPorts;
        return 0;
    }
    QORAInputPort ports(0, 1);
    for (std::size_t i = 0; i < record_.portNames.size(); ++i) {
        if (ports.size() < i + 1) ports.resize(i + 1, 0);
        ports[i] = ConvertOxcIPToPortValue(record_.portNames[i].first, false);
    }
    *out = ports;
    return 0;
}

// The two failures differ: kNotSupported means the monitor has no port names at all, kFailed that
// this port is not among them.
OxError QORAMonitorProfile::GetTagPortName(OxCtrlInputPort port, std::string* out) const {
    if (record_.portNames.empty()) return oxc::kNotSupported;
    for (const auto& entry : record_.portNames) {
        if (entry.first == port) {
            if (out) *out = entry.second;
            return 0;
        }
    }
    return oxc::kFailed;
}

// Turns the single-bit keys back into code numbers: key 4 in the high list gives 2 + 32 = 34.
// Codes are added to whatever the caller's vector already holds.
OxError QORAMonitorProfile::GetTagLumaform(std::vector<OxCtrlLumaform>* out) const {
    if (out == nullptr) return 0;
    for (const auto& entry : modesLow_) {
        for (int n = 0; n < 32; ++n) {
            if (entry.first & (1u << n)) out->push_back(n);
        }
    }
    for (const auto& entry : modesHigh_) {
        for (int n = 0; n < 32; ++n) {
            if (entry.first & (1u << n)) out->push_back(n + 32);
        }
    }
    return 0;
}

// The fixed lists keep the order written here, which is not numeric, and do not consult the mode
// masks. A code taken from them can therefore still fail in GetTagSupportedFunction if the profile
// has no entry for it.
OxError QORAMonitorProfile::GetTagLumaform(std::vector<OxCtrlLumaform>* out,
                                           const std::string& model) const {
    static const std::vector<OxCtrlLumaform> kLargeAndMedical = {3, 32, 4, 19, 18, 20, 21, 28, 29, 30};
    static const std::vector<OxCtrlLumaform> kWithPaper = {22, 23, 24, 34, 32, 4, 28, 29, 30};
    static const std::vector<OxCtrlLumaform> kWithPaperOnly = {22, 23, 24, 34, 4, 28, 29, 30};
    if (out == nullptr) return 0;
    const std::vector<OxCtrlLumaform>* fixed = nullptr;
    if (model == "ZA114" || model == "ZA124" || model == "ZA115" || model == "ZA125") {
        fixed = &kLargeAndMedical;
    } else if (model == "ZC101" || model == "ZC103") {
        fixed = &kWithPaper;
    } else if (model == "ZB101") {
        fixed = &kWithPaperOnly;
    }
    if (fixed == nullptr) return GetTagLumaform(out);
    out->insert(out->end(), fixed->begin(), fixed->end());
    return 0;
}

// Keys are compared whole, so mode must be exactly one bit. The word is written only on success.
OxError QORAMonitorProfile::lookUp(const ModeList& list, _OXPROFILE_FC_MODE mode, uint64_t* word) {
    if (list.empty()) return oxc::kFailed;
    for (const auto& entry : list) {
        if (entry.first == mode) {
            *word = entry.second;
            return 0;
        }
    }
    return oxc::kFailed;
}

OxError QORAMonitorProfile::GetTagSupportedFunction(const OxCtrlLumaform& mode,
                                                    OXC_FC_INFORMATION* out) const {
    // The range check keeps both shifts below within 0-31. Codes 48-63 pass it but find no entry,
    // since the high list ends at code 47.
    if (mode < 0 || mode > 63) return oxc::kFailed;
    uint64_t word = 0;
    const OxError rc = mode < 32 ? lookUp(modesLow_, 1u << mode, &word)
                                 : lookUp(modesHigh_, 1u << (mode - 32), &word);
    if (rc != 0) return rc;
    if (out) {
        // Bits 10-13 of the word are skipped, so flags 10 and 11 come from bits 14 and 15. A word
        // of 0x4001 sets flag 0 and flag 10.
        static const int bits[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15};
        for (int i = 0; i < 12; ++i) out->flag[i] = (word >> bits[i]) & 1u;
    }
    return 0;
}

OxError QORAMonitorProfile::ConvertFCModeToFunctionsTag(OxCtrlLumaform mode, unsigned int* out) const {
    if (mode < 0 || mode > 63) return oxc::kFailed;
    uint64_t word = 0;
    const OxError rc = mode < 32 ? lookUp(modesLow_, 1u << mode, &word)
                                 : lookUp(modesHigh_, 1u << (mode - 32), &word);
    if (rc == 0 && out) *out = static_cast<unsigned int>(word);
    return rc;
}

bool QORAMonitorProfile::IsSupportedFunctionOfLumaform(OxCtrlLumaform mode,
                                                       OxCtrlFCFunction function) const {
    unsigned int word = 0;
    if (ConvertFCModeToFunctionsTag(mode, &word) != 0) return false;
    // The remainder keeps the shift within the word: function 33 tests bit 1.
    return (word >> (static_cast<unsigned int>(function) % 32)) & 1u;
}

OxError QORAMonitorProfile::GetTagColorTemperature(
    std::vector<std::pair<unsigned short, unsigned long>>* out) const {
    if (out == nullptr) return 0;
    const uint64_t mask = record_.colorTemperatureMask;
    // Places a value whose bit position does not match its rank in front of the first larger
    // entry. With 5000 and 5500 listed, 5400 lands between them. It returns at once because the
    // insertion invalidates the iterator.
    auto insertBefore = [out](unsigned short index, unsigned long kelvin) {
        for (auto it = out->begin(); it != out->end(); ++it) {
            if (it->second > kelvin) {
                out->insert(it, {index, kelvin});
                return;
            }
        }
    };
    // Pairs each value with its bit number, so bit 4 gives index 4 and 5500. Bit 31 is reported
    // under index 255 instead.
    for (int i = 0; i < 32; ++i) {
        if (!(mask & (1ull << i))) continue;
        const auto idx = static_cast<unsigned short>(i);
        if (i == 0) out->emplace_back(0, 0);
        else if (i <= 11) out->emplace_back(idx, 3500 + 500 * i);
        else if (i == 12) out->emplace_back(12, 9300);
        else if (i == 15) out->emplace_back(15, (mask & (1ull << 25)) ? 10500 : 0);
        else if (i == 25) {}
        else if (i == 26) insertBefore(26, 5400);
        else if (i == 27) insertBefore(27, 8100);
        else if (i == 31) { out->emplace_back(255, 0xFFFE); break; }
        else out->emplace_back(idx, 3000 + 500 * i);
    }
    return 0;
}

// Results are the mask bits themselves, not their positions: 0x80000005 gives 1, 4 and 0x80000000.
// Bits 5-30 are not reported.
OxError QORAMonitorProfile::GetTagColorAdjustment(std::vector<_OXPROFILE_COLORADJUSTMENT>* out) const {
    if (out == nullptr) return 0;
    for (int i = 0; i < 5; ++i) {
        if (record_.colorAdjustmentMask & (1u << i)) out->push_back(1u << i);
    }
    if (record_.colorAdjustmentMask & 0x80000000u) out->push_back(0x80000000u);
    return 0;
}

OxError QORAMonitorProfile::GetTagLUTDataType(std::vector<_OXPROFILE_LUTDATATYPE>* out) const {
    if (out == nullptr) return 0;
    if (record_.lutDataTypeMask & 1u) out->push_back(1);
    if (record_.lutDataTypeMask & 2u) out->push_back(2);
    return 0;
}

OxError QORAMonitorProfile::GetTagVirtualuKey(std::vector<_OXPROFILE_VIRTUALKEY>* out) const {
    if (out == nullptr) return 0;
    for (int i = 0; i < 16; ++i) {
        if (record_.virtualKeyMask & (1u << i)) out->push_back(1u << i);
    }
    return 0;
}

// Chooses one of two encodings of the gamma list, then adds the special curves. The second mask is
// consulted only when the first is 0.
OxError QORAMonitorProfile::GetTagGamma(const std::string& model,
                                        std::vector<std::pair<unsigned short, double>>* out) const {
    if (out == nullptr) return 0;
    std::vector<std::pair<unsigned short, double>> list;
    if (record_.gammaMask != 0) {
        for (int i = 0; i < 16; ++i) {
            if (!(record_.gammaMask & (1u << i))) continue;
            // Steps of 0.2 from 1.4, so bit 4 means 2.2. Entries that are not a plain exponent
            // carry a negative value and a high index.
            if (i <= 8) list.emplace_back(i, 1.4 + 0.2 * i);
            else if (i == 13) list.emplace_back(253, -2.0);
            else if (i == 15) { list.emplace_back(255, -1.0); break; }
        }
        if (model == "ZA101" || model == "ZA102" || model == "ZA103") {
            // For these models every entry is rewritten by its place in the list, whatever bit it
            // came from: three entries become 1.8, 2.0 and 2.2 under indexes 0, 1 and 2.
            for (std::size_t k = 0; k < list.size(); ++k) {
                list[k] = {static_cast<unsigned short>(k), 1.8 + 0.2 * k};
            }
        }
    } else if (static_cast<uint32_t>(record_.gammaMask2) != 0) {
        const auto mask = static_cast<uint32_t>(record_.gammaMask2);
        for (int i = 0; i < 32; ++i) {
            if (!(mask & (1u << i))) continue;
            // This form is twice as fine, so 2.2 is bit 8 here rather than bit 4.
            if (i <= 16) list.emplace_back(i, 1.4 + 0.1 * i);
            else if (i == 29) list.emplace_back(253, -2.0);
            else if (i == 31) {
                if (record_.numModes == 0) list.emplace_back(255, -1.0);
                break;
            }
        }
    }
    // Bits 16-24 map to indexes 256-264 and bits 25-31 to 267-273; 265 and 266 are left out.
    for (int i = 16; i < 32; ++i) {
        if (record_.specialGammaMask & (1u << i)) {
            list.emplace_back(static_cast<unsigned short>(i <= 24 ? i + 240 : i + 242), -3.0);
        }
    }
    // The list is built locally so that the renumbering above cannot touch entries the caller
    // already had.
    out->insert(out->end(), list.begin(), list.end());
    return 0;
}

// Unlike the virtual keys, gamuts are returned as bit positions: a mask of 5 gives 0 and 2.
OxError QORAMonitorProfile::GetTagGamut(std::vector<unsigned short>* out) const {
    if (out == nullptr) return 0;
    for (unsigned short b = 0; b < 16; ++b) {
        if (record_.gamutMask & (1u << b)) out->push_back(b);
    }
    return 0;
}

OxError QORAMonitorProfile::GetTagSelfScheduleType(std::vector<OxCtrlSelfCalibrationScheduleType>* out) const {
    if (out) out->insert(out->end(), scheduleTypes_.begin(), scheduleTypes_.end());
    return 0;
}

OxError QORAMonitorProfile::GetMediaEmuExtension(signed char* out, unsigned int index) const {
    if (index > 7) return oxc::kFailed;
    if (out) *out = (record_.mediaEmuExtensions >> index) & 1u;
    return 0;
}

OxError QORAMonitorProfile::GetCalWindowRect(OxCtrlColorPatchRect* rect) const {
    // A zero in either of the last two numbers means there is no usable rectangle, which is also
    // the state when no values were read.
    if (rect_[2] == 0 || rect_[3] == 0) return oxc::kFailed;
    if (rect) *rect = {rect_[0], rect_[1], rect_[2], rect_[3]};
    return 0;
}

// The value is written even when the answer is kNotSupported, so the caller's variable then holds
// 0.
OxError QORAMonitorProfile::GetRearGammaMaxColor(unsigned int* out) const {
    if (out) *out = record_.rearGammaMaxColor;
    return record_.rearGammaMaxColor == 0 ? oxc::kNotSupported : 0;
}

OxError QORAMonitorProfile::GetRearGammaMaxMono(unsigned int* out) const {
    if (out) *out = record_.rearGammaMaxMono;
    return record_.rearGammaMaxMono == 0 ? oxc::kNotSupported : 0;
}

// Mode 0 needs no capability and always gives 1. A result of -1 can mean an unset field or a mode
// not listed here, such as 2.
int QORAMonitorProfile::GetPbyPLayoutSupport(OxCtrlSplitDisplayMode mode) const {
    switch (mode) {
        case 0: return 1;
        case 1: return record_.pbypLayout[0];
        case 3: return record_.pbypLayout[1];
        case 4: return record_.pbypLayout[2];
        default: return -1;
    }
}

// ---- Capabilities without a tag -----------------------------------------------------------------

OxError QORAMonitorProfile::GetTagFrontKey(_OXPROFILE_FRONTKEY*) const {
    return 0;
}

OxError QORAMonitorProfile::GetTagSound(_OXPROFILE_SOUND*) const {
    return 0;
}

OxError QORAMonitorProfile::GetTagVirtualuKeyEX(_OXPROFILE_VIRTUALKEY_EX*) const {
    return 0;
}

OxError QORAMonitorProfile::GetTagHotkeyFunction(_OXPROFILE_HOTKEYFUNCTION*) const {
    return 0;
}
