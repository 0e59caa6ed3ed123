/*
 * Carries the monitor interface over HID: an operation becomes one or more calls of the panel I/O
 * library on the handle its object holds. Most members pass through the small helpers FD, GV, SV,
 * GD and SD, which convert between the interface's types and the library's; scaled values, LUT
 * pages, the input port and the EDID need several calls in a fixed order. The objects sit in one
 * process-wide list that owns them: finding and adding fill it, removing and releasing delete
 * them, so a pointer taken from it ends there. Nothing here locks the list, so calls that change
 * it must not overlap with others.
 */
#include "core/QORAHIDMonitor.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <libHIDpanelio.h>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"

using oxc::done;

namespace {

using namespace oxc::item;

// The identity block begins with an 8-byte serial and the product name follows, so 8 is both the
// smallest usable size and the offset of the name.
constexpr unsigned long kIdentityMinimum = 8;
constexpr unsigned long kProductChars = 16;  // the caller's product field holds 16 and a zero
// A device-chosen block size beyond this is not an identity or port block.
constexpr unsigned long kBlockLimit = 0x10000;
// The fixed pattern an EDID base block starts with. GetEDID decides by it whether a selector
// delivered an EDID.
constexpr unsigned char kEdidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::vector<QORAMonitorInterface*>& allOxHIDMonitor() {
    // Created on first use and handed out by reference, so the callers in this file all change the
    // same list in place.
    static auto* list = new std::vector<QORAMonitorInterface*>();  // objects outlive exit
    return *list;
}

OxHandle h(void* handle) {
    return static_cast<OxHandle>(handle);
}

OxError GV(void* handle, _OxID item, long* out) {
    // The caller's value seeds the variable, so if the library writes nothing the caller gets its
    // own value back. A null `out` still performs the read and drops the result.
    int64_t v = out != nullptr ? *out : 0;
    const OxError rc = OxHIDGetValue(h(handle), item, &v);
    if (out != nullptr) {
        *out = static_cast<long>(v);
    }
    return rc;
}

OxError SV(void* handle, _OxID item, long value, signed char noRangeCheck) {
    return OxHIDSetValue(h(handle), item, value, noRangeCheck);
}

OxError GD(void* handle, _OxID item, void* buffer, unsigned long length) {
    return OxHIDGetData(h(handle), item, buffer, length);
}

OxError SD(void* handle, _OxID item, const void* data, unsigned long length,
           signed char noRangeCheck) {
    return OxHIDSetData(h(handle), item, data, length, noRangeCheck);
}

// The flag means "no range check", hence the inverted sense: checking on is 0 and checking off is
// 1.
constexpr signed char kCheckOn = 0;
constexpr signed char kCheckOff = 1;

// Reads the identity item of one device into serial and product; false when the device does
// not offer it or the read is not done with at least the 8 serial bytes.
bool readIdentity(void* handle, std::string* serial, std::string* product) {
    bool supported = false;
    uint64_t size = 0;
    // The size comes from the device, so it is asked for first and bounded before the allocation:
    // the lower limit guarantees a full serial, the upper one keeps a nonsense size from
    // allocating a huge block.
    if (oxc::negative(OxHIDGetFixedData(h(handle), kIdentity, nullptr, nullptr, &supported, &size)) ||
        !supported || size < kIdentityMinimum || size > kBlockLimit) {
        return false;
    }
    std::vector<unsigned char> block(size, 0);
    if (!done(OxHIDGetData(h(handle), kIdentity, block.data(), size))) {
        return false;
    }
    return QORAHIDMonitor::SplitIdentity(block.data(), size, serial, product);
}

}  // namespace

// The identity is copied here once, so later questions about serial and product cause no device
// traffic. The handle is kept as given.
QORAHIDMonitor::QORAHIDMonitor(void* handle, std::string serial, std::string product)
    : handle_(handle), serial_(std::move(serial)), product_(std::move(product)) {}

bool QORAHIDMonitor::SplitIdentity(const unsigned char* block, unsigned long size,
                                   std::string* serial, std::string* product) {
    if (block == nullptr || size < kIdentityMinimum) {
        return false;
    }
    // The product is the monitor's name for every caller: a zero-terminated text of at most
    // kProductChars characters, the size of the caller's field. A longer name (or one with a zero
    // byte inside) is known by what the field can show, so that the name a caller is given finds
    // the monitor again.
    unsigned long end = kIdentityMinimum;
    // Three things end the name: the end of the block, 16 characters or a zero byte. A block of
    // exactly 8 bytes gives an empty product and still succeeds.
    while (end < size && end - kIdentityMinimum < kProductChars && block[end] != 0x00) {
        ++end;
    }
    // Padding goes after the cut, because the cut itself can leave a space at the end. For example
    // "AB" followed by two spaces and a zero becomes "AB"; a name of spaces alone becomes empty.
    while (end > kIdentityMinimum && block[end - 1] == 0x20) {
        --end;
    }
    *serial = std::string(reinterpret_cast<const char*>(block), kIdentityMinimum);
    *product = std::string(reinterpret_cast<const char*>(block) + kIdentityMinimum,
                           end - kIdentityMinimum);
    return true;
}

// ---- Generic item slots ----------------------------------------------------------------------

OxError QORAHIDMonitor::FD(_OxID item, long* max, long* min, signed char* supported,
                           unsigned long* size) {
    // A null output is passed on as null, so the library is asked only for what the caller wants.
    // Results are copied only when the result is exactly 0; otherwise, even for the warning, the
    // caller's variables keep what they held. Callers therefore start them from a value that means
    // "nothing known", such as 0.
    int64_t a = 0;
    int64_t b = 0;
    bool s = false;
    uint64_t n = 0;
    const OxError rc = OxHIDGetFixedData(h(handle_), item, max ? &a : nullptr, min ? &b : nullptr,
                                         supported ? &s : nullptr, size ? &n : nullptr);
    if (rc == 0) {
        if (max) *max = static_cast<long>(a);
        if (min) *min = static_cast<long>(b);
        if (supported) *supported = s ? 1 : 0;
        if (size) *size = static_cast<unsigned long>(n);
    }
    return rc;
}

OxError QORAHIDMonitor::GetFixedData(_OxID item, long* max, long* min, signed char* supported,
                                     unsigned long* size) {
    return FD(item, max, min, supported, size);
}
OxError QORAHIDMonitor::GetValue(_OxID item, long* value) {
    return GV(handle_, item, value);
}
OxError QORAHIDMonitor::SetValue(_OxID item, long value, signed char noRangeCheck) {
    return SV(handle_, item, value, noRangeCheck);
}
OxError QORAHIDMonitor::GetData(_OxID item, unsigned char* buffer, unsigned long length) {
    return GD(handle_, item, buffer, length);
}
OxError QORAHIDMonitor::GetWholeData(_OxID item, unsigned char* buffer, unsigned long length) {
    const OxError rc = GD(handle_, item, buffer, length);
    // A read can count as done and still bring fewer bytes than asked for: 128 wanted and 100
    // answered becomes kWrongSize here, while GetData returns the library's result without
    // comparing. The count is asked without a handle, so this has to follow directly after the
    // read it belongs to.
    if (done(rc) && OxHIDGetDataAnswered() < length) {
        return oxc::kWrongSize;
    }
    return rc;
}
OxError QORAHIDMonitor::SetData(_OxID item, unsigned char* data, unsigned long length,
                                signed char noRangeCheck) {
    return SD(handle_, item, data, length, noRangeCheck);
}
OxError QORAHIDMonitor::SetDataNoCheckResult(_OxID item, unsigned char* data, unsigned long length,
                                             signed char noRangeCheck) {
    return OxHIDSetDataNoCheckResult(h(handle_), item, data, length, noRangeCheck);
}

OxError QORAHIDMonitor::ReportON(OxReportOnProc onReport, OxReportOffProc onEnd, void* context) {
    // The HID layer's callbacks carry its handle first; ours carry the caller's context.
    return OxHIDReportON(h(handle_), reinterpret_cast<OxHIDReportOnCallback>(onReport),
                         reinterpret_cast<OxHIDReportOffCallback>(onEnd), context);
}
OxError QORAHIDMonitor::ReportOFF() {
    return OxHIDReportOFF(h(handle_));
}
signed char QORAHIDMonitor::SupportedCriticalSection() {
    return OxHIDSupportsCriticalSection(h(handle_)) ? 1 : 0;
}
OxError QORAHIDMonitor::EnterCriticalSection() {
    return OxHIDEnterCriticalSection(h(handle_));
}
OxError QORAHIDMonitor::ExitCriticalSection() {
    return OxHIDExitCriticalSection(h(handle_));
}
// Lends the handle without giving up or duplicating it. AddMonitorInstanveAndGetMonitor compares
// these handles to recognise a device that is already listed.
OxError QORAHIDMonitor::GetHandle(void** handle) {
    if (handle == nullptr) {
        return oxc::kFailed;
    }
    *handle = handle_;
    return 0;
}

// ---- Typed slots: one HID call each ------------------------------------------------------------

#define OXC_SUPPORTED(Name)                                                      \
    OxError QORAHIDMonitor::Name(_OxID const& item, signed char* supported) {    \
        return FD(item, nullptr, nullptr, supported, nullptr);                   \
    }
// These ask for the support flag alone. Since FD writes it only on 0, the caller should preset the
// flag and not read an answer out of a failed call.
OXC_SUPPORTED(SupportedColorTemperature)
OXC_SUPPORTED(SupportedLumaform)
OXC_SUPPORTED(SupportedGamma)
OXC_SUPPORTED(SupportedLUTPage)
OXC_SUPPORTED(SupportedLUTData)
OXC_SUPPORTED(SupportedVirtualKey)
OXC_SUPPORTED(SupportedUsageTime)
OXC_SUPPORTED(SupportedGlowsteer)
OXC_SUPPORTED(SupportedGlowstOperation)
OXC_SUPPORTED(SupportedContrastEnhancer)
OXC_SUPPORTED(SupportedPower)
OXC_SUPPORTED(SupportedPortSelect)
OXC_SUPPORTED(SupportedAllKeyLock)
OXC_SUPPORTED(SupportedInputSignalMode)
#undef OXC_SUPPORTED

#define OXC_RANGE(Name)                                                                        \
    OxError QORAHIDMonitor::Name(_OxID const& item, signed char* supported, long* max, long* min) { \
        return FD(item, max, min, supported, nullptr);                                          \
    }
OXC_RANGE(GetFixedDataBrightness)
OXC_RANGE(GetFixedData6ColorsHue)
OXC_RANGE(GetFixedData6ColorsSaturation)
OXC_RANGE(GetFixedDataContrast)
#undef OXC_RANGE

OxError QORAHIDMonitor::GetFixedDataGain(_OxID const& item, signed char* supported, long* max,
                                         long* min, OxCtrlRGBParameter const&) {
    // The colour parameter is ignored: the item code alone decides which gain is asked for, here
    // as in GetGain and SetGain.
    return FD(item, max, min, supported, nullptr);
}

#define OXC_URANGE(Name)                                                                       \
    OxError QORAHIDMonitor::Name(_OxID const& item, signed char* supported, unsigned long* max, \
                                 unsigned long* min) {                                          \
        long a = max ? static_cast<long>(*max) : 0;                                             \
        long b = min ? static_cast<long>(*min) : 0;                                             \
        unsigned long size = 0;                                                                  \
        const OxError rc = FD(item, max ? &a : nullptr, min ? &b : nullptr, supported, &size);  \
        if (rc == 0) {                                                                          \
            if (max) *max = static_cast<unsigned long>(a);                                      \
            if (min) *min = static_cast<unsigned long>(b);                                      \
        }                                                                                       \
        return rc;                                                                              \
    }
// FD works with signed longs, so the limits pass through local copies and reach the caller's
// unsigned variables only on 0. The size is requested as well and then dropped.
OXC_URANGE(GetFixedDataClock)
OXC_URANGE(GetFixedDataClockPhase)
OXC_URANGE(GetFixedDataHPosition)
OXC_URANGE(GetFixedDataVPosition)
OXC_URANGE(GetFixedDataAudioVolume)
#undef OXC_URANGE

OxError QORAHIDMonitor::GetFixedDataMonitorProfile(_OxID const& item, signed char* supported,
                                                   unsigned long* size) {
    // The size given here is what a caller needs to allocate the buffer for GetMonitorprofile.
    return FD(item, nullptr, nullptr, supported, size);
}

#define OXC_GET(Name, Type)                                              \
    OxError QORAHIDMonitor::Name(_OxID const& item, Type* value) {       \
        long v = 0;                                                      \
        const OxError rc = GV(handle_, item, &v);                        \
        if (value) *value = static_cast<Type>(v);                        \
        return rc;                                                       \
    }
// The output is written whatever the result is. A failed read that leaves v alone therefore shows
// up as 0, which can also be a real setting, so callers must go by the result code.
OXC_GET(GetColorTemperature, unsigned long)
OXC_GET(GetLumaform, unsigned long)
OXC_GET(Get6ColorsHue, unsigned long)
OXC_GET(Get6ColorsSaturation, unsigned long)
OXC_GET(GetGamma, unsigned long)
OXC_GET(GetGlowstOperation, OxCtrlGlowstOperation)
OXC_GET(GetContrastEnhancer, OxCtrlContrastEnhancer)
OXC_GET(GetClock, unsigned long)
OXC_GET(GetClockPhase, unsigned long)
OXC_GET(GetHPosition, unsigned long)
OXC_GET(GetVPosition, unsigned long)
OXC_GET(GetInputSignalMode, OxCtrlInputSignalMode)
#undef OXC_GET

OxError QORAHIDMonitor::GetGain(_OxID const& item, unsigned long* value, OxCtrlRGBParameter const&) {
    long v = 0;
    const OxError rc = GV(handle_, item, &v);
    if (value) *value = static_cast<unsigned long>(v);
    return rc;
}

#define OXC_SET(Name, Type)                                                       \
    OxError QORAHIDMonitor::Name(_OxID const& item, Type value) {                 \
        return SV(handle_, item, static_cast<long>(value), kCheckOn);             \
    }
// These send the value with the range check on, so judging whether it fits the item is left to the
// HID library and its refusal comes back as the result.
OXC_SET(SetColorTemperature, unsigned long)
OXC_SET(SetLumaform, unsigned long const&)
OXC_SET(Set6ColorsHue, unsigned long const&)
OXC_SET(Set6ColorsSaturation, unsigned long const&)
OXC_SET(SetGamma, unsigned long)
OXC_SET(SetVirtualKey, unsigned long const&)
OXC_SET(SetGlowstOperation, OxCtrlGlowstOperation const&)
OXC_SET(SetContrastEnhancer, OxCtrlContrastEnhancer const&)
OXC_SET(SetClock, unsigned long const&)
OXC_SET(SetClockPhase, unsigned long const&)
OXC_SET(SetHPosition, unsigned long const&)
OXC_SET(SetVPosition, unsigned long const&)
OXC_SET(SetPower, signed char)
OXC_SET(SetAllKeyLock, signed char)
#undef OXC_SET

OxError QORAHIDMonitor::SetGain(_OxID const& item, unsigned long const& value,
                                OxCtrlRGBParameter const&) {
    return SV(handle_, item, static_cast<long>(value), kCheckOn);
}

OxError QORAHIDMonitor::SetAudioVolume(_OxID const& item, unsigned long const& value) {
    // Unlike the setters above, the volume goes out with the range check off.
    return SV(handle_, item, static_cast<long>(value), kCheckOff);
}

OxError QORAHIDMonitor::GetMonitorprofile(_OxID const& item, unsigned char* buffer,
                                          unsigned long const& size) {
    // The buffer must hold at least `size` bytes; GetFixedDataMonitorProfile tells how many the
    // item has.
    return GD(handle_, item, buffer, size);
}

// ---- Slots with logic of their own -----------------------------------------------------------

OxError QORAHIDMonitor::GetSerialProduct(_OxID const&, std::string* serial, std::string* product) {
    // Answers from the copies made at construction, whatever the item. RemoveMonitorInstance
    // ignores the result because this cannot fail.
    if (serial) *serial = serial_;
    if (product) *product = product_;
    return 0;
}

// Reads a setting both as the raw step and as a fraction of its maximum: v = 50 with a maximum of
// 200 gives step 50 and ratio 0.25. `unsupported` is the code for a missing item, and
// `testZeroMax` chooses whether a maximum of 0 is a failure or simply gives ratio 0.
OxError QORAHIDMonitor::scaledGet(_OxID item, double* ratio, unsigned long* step,
                                  OxError unsupported, bool testZeroMax) {
    long max = 0;
    signed char supported = 0;
    // The result is not looked at because the flag starts at 0 and is set only on success: a
    // failed query thus ends in `unsupported` like a missing item.
    FD(item, &max, nullptr, &supported, nullptr);
    if (!supported) {
        return unsupported;
    }
    if (testZeroMax && max == 0) {
        return oxc::kFailed;
    }
    long v = 0;
    const OxError rc = GV(handle_, item, &v);
    if (step) *step = static_cast<unsigned long>(v);
    if (ratio) *ratio = max != 0 ? static_cast<double>(static_cast<unsigned long>(v)) / max : 0.0;
    return rc;
}

OxError QORAHIDMonitor::GetBrightness(_OxID const& item, double* ratio, unsigned long* step) {
    // Brightness reports a missing item or a zero maximum as a plain failure. Contrast below names
    // a missing item kNotSupported and lets a zero maximum through with ratio 0.
    return scaledGet(item, ratio, step, oxc::kFailed, true);
}

OxError QORAHIDMonitor::GetContrast(_OxID const& item, double* ratio, unsigned long* step) {
    return scaledGet(item, ratio, step, oxc::kNotSupported, false);
}

OxError QORAHIDMonitor::scaledSet(_OxID item, double const& ratio, unsigned long const& step,
                                  signed char const& byStep, bool needsSupport) {
    // A step is already in the monitor's own units, so it needs no maximum; the ratio is not even
    // looked at in this case.
    if (byStep) {
        return SV(handle_, item, static_cast<long>(step), kCheckOn);
    }
    if (!(ratio >= 0.0) || !(ratio <= 1e9)) {  // also refuses not-a-number and infinity
        return oxc::kBadArgument;
    }
    long max = 0;
    signed char supported = 0;
    // Brightness passes null for the flag, so support is neither asked nor tested; contrast does
    // both.
    const OxError rc = FD(item, &max, nullptr, needsSupport ? &supported : nullptr, nullptr);
    // Without the maximum the write would be 0: a transient failure must not darken the panel.
    if (!done(rc)) {
        return rc;
    }
    if (needsSupport && !supported) {
        return oxc::kNotSupported;
    }
    // A ratio above 1 gives a value past the maximum, which the range check refuses.
    long value = 0;
    // Rounds to the nearest step: a maximum of 200 and a ratio of 0.333 give 66.6, which goes out
    // as 67. A product that a long cannot hold is refused instead of converted.
    if (!oxc::roundedIn<long>(max * ratio, LONG_MIN, LONG_MAX, &value)) {
        return oxc::kBadArgument;
    }
    return SV(handle_, item, value, kCheckOn);
}

OxError QORAHIDMonitor::SetBrightness(_OxID const& item, double const& ratio,
                                      unsigned long const& step, signed char const& byStep) {
    return scaledSet(item, ratio, step, byStep, false);
}

OxError QORAHIDMonitor::SetContrast(_OxID const& item, double const& ratio,
                                    unsigned long const& step, signed char const& byStep) {
    return scaledSet(item, ratio, step, byStep, true);
}

// Gives the first of four consecutive page numbers for each LUT kind from 0 to 10. Each entry of
// selector0 is the one of selector1 plus 128, so a change to one array belongs in the other too.
// Several kinds share a first page: 1, 4 and 8 all give 4 in selector1 and so select the same
// pages.
std::map<OxCtrlLUTKind, unsigned int> QORAHIDMonitor::GetMapPageLUT(signed char table) {
    static const unsigned int selector1[] = {0, 4, 8, 12, 4, 40, 44, 48, 4, 8, 12};
    static const unsigned int selector0[] = {128, 132, 136, 140, 132, 168, 172, 176, 132, 136, 140};
    std::map<OxCtrlLUTKind, unsigned int> pages;
    // An unknown table yields an empty map, which lutPages reports as kFailed without sending
    // anything.
    if (table != 0 && table != 1) {
        return pages;
    }
    const unsigned int* first = table == 1 ? selector1 : selector0;
    for (OxCtrlLUTKind kind = 0; kind <= 10; ++kind) {
        pages[kind] = first[kind];
    }
    return pages;
}

// Moves a 256-entry LUT of 16-bit values as four pages of 128 bytes. For each page the number is
// written to `pageItem` first and the data then goes through `dataItem`, so the two steps must
// stay paired and in this order. Nothing is rolled back: when the third page of a write fails, the
// first two are already in the monitor.
template <typename Buffer>
OxError QORAHIDMonitor::lutPages(_OxID pageItem, _OxID dataItem, Buffer& pages, OxCtrlLUTKind kind,
                                 signed char table, bool write) {
    const auto map = GetMapPageLUT(table);
    const auto found = map.find(kind);
    if (found == map.end()) {
        return oxc::kFailed;
    }
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned int page = found->second + i;
        OxError rc = SV(handle_, pageItem, page, kCheckOff);
        // Some devices may take the page number only as a two-byte field; kWrongSize is the sign
        // to send it again that way, low byte first. Page 132 becomes the bytes 132, 0.
        if (rc == oxc::kWrongSize) {
            const unsigned char bytes[2] = {static_cast<unsigned char>(page % 256), 0};
            rc = SD(handle_, pageItem, bytes, 2, kCheckOff);
        }
        // Any page that did not go through ends the table with its result: a LUT with a page
        // left out is not a LUT written (or read).
        if (!done(rc)) {
            return rc;
        }
        unsigned char* slot = pages[i];
        rc = write ? SD(handle_, dataItem, slot, 128, kCheckOff) : GD(handle_, dataItem, slot, 128);
        if (!done(rc)) {
            return rc;
        }
    }
    // A warning from a single step counts as done and is not passed on, so a complete transfer is
    // exactly 0. GetLUT relies on this when it tests for anything else.
    return 0;
}

OxError QORAHIDMonitor::GetLUT(_OxID const& pageItem, _OxID const& dataItem,
                               unsigned short (*values)[256], OxCtrlLUTKind kind,
                               signed char const& table) {
    unsigned char pages[4][128] = {};
    const OxError rc = lutPages(pageItem, dataItem, pages, kind, table, false);
    if (rc != 0) {
        return rc;
    }
    if (values != nullptr) {
        // Entry 130 sits in page 130 / 64 = 2 at byte (130 % 64) * 2 = 4. The caller's table is
        // filled only after all four pages have arrived, so a failed read leaves it as it was.
        for (int i = 0; i < 256; ++i) {
            (*values)[i] = lebytes_to_uint16(&pages[i / 64][(i % 64) * 2]);
        }
    }
    return 0;
}

OxError QORAHIDMonitor::SetLUT(_OxID const& pageItem, _OxID const& dataItem,
                               unsigned short const (*values)[256], OxCtrlLUTKind kind,
                               signed char const& table) {
    unsigned char pages[4][128] = {};
    if (values != nullptr) {
        // The same layout as in GetLUT, entry by entry; the two must be changed together or a
        // table read back would differ from the one written.
        for (int i = 0; i < 256; ++i) {
            write_lebytes_uint16(&pages[i / 64][(i % 64) * 2], (*values)[i]);
        }
    }
    return lutPages(pageItem, dataItem, pages, kind, table, true);
}

OxError QORAHIDMonitor::GetUsageTime(_OxID const& item, unsigned short* hours, unsigned char* minutes) {
    unsigned char block[4] = {};
    const OxError rc = GD(handle_, item, block, sizeof block);
    // Hours are in the first two bytes, low byte first, and minutes in the third: 0x10, 0x27, 0x1E
    // mean 10000 hours and 30 minutes. Only these two codes hold the outputs back; other results,
    // errors included, still write them.
    if (rc != oxc::kNotSupported && rc != oxc::kFailed) {
        if (hours) *hours = lebytes_to_uint16(block);
        if (minutes) *minutes = block[2];
    }
    return rc;
}

#define OXC_FLAG(Name)                                                  \
    OxError QORAHIDMonitor::Name(_OxID const& item, signed char* on) {  \
        long v = 0;                                                     \
        const OxError rc = GV(handle_, item, &v);                       \
        if (on) *on = v != 0 ? 1 : 0;                                   \
        return rc;                                                      \
    }
// Any non-zero reading counts as on and is reported as 1. As with the number getters, the output
// is written even when the read failed.
OXC_FLAG(GetGlowsteer)
OXC_FLAG(GetPower)
OXC_FLAG(GetAllKeyLock)
#undef OXC_FLAG

OxError QORAHIDMonitor::SetGlowsteer(_OxID const& item, signed char const& on) {
    // Folds any non-zero value to 1, whereas SetPower and SetAllKeyLock pass the caller's value on
    // as it is.
    return SV(handle_, item, on ? 1 : 0, kCheckOn);
}

OxError QORAHIDMonitor::GetPortSelect(_OxID const& item, int* value) {
    // The item selects between two sources: a single bit of the flag word, giving 0 or 1, or the
    // port block, giving a 16-bit number. A flag word of 0x0C has bit 0x08 set and gives 1.
    if (item == kFlagWord) {
        long v = 0;
        const OxError rc = GV(handle_, kFlagWord, &v);
        if (done(rc) && value) *value = (v & 0x08) ? 1 : 0;
        return rc;
    }
    if (item != kInputPort) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    const OxError rc = GetFixedData(kInputPort, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    // Two bytes are the least that can hold the port number, and the device chose the size, so it
    // is bounded before the allocation. FD leaves the size at 0 when it copies nothing, which ends
    // here too.
    if (size < 2 || size > kBlockLimit) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> block(size, 0);
    const OxError read = GD(handle_, kInputPort, block.data(), size);
    // Only the first two bytes of the block are used, although the whole block is read.
    if (done(read) && value) *value = lebytes_to_uint16(block.data());
    return read;
}

OxError QORAHIDMonitor::SetPortSelect(_OxID const& item, int const& value) {
    if (item == kFlagWord) {
        long v = 0;
        // The word carries other bits besides this one, so it must be read before it can be
        // written; without a reading nothing is sent. Any failure of the read is reported as
        // kBadArgument.
        if (!done(GV(handle_, kFlagWord, &v))) {
            return oxc::kBadArgument;
        }
        // Only the value 1 sets the bit; any other clears it. From 0x15, a value of 1 gives 0x1D,
        // and 0 turns that back into 0x15.
        v = value == 1 ? (v | 0x08) : (v & ~0x08L);
        return SV(handle_, kFlagWord, v, kCheckOn);
    }
    if (item != kInputPort) {
        return oxc::kBadArgument;
    }
    unsigned char bytes[2];
    write_lebytes_uint16(bytes, static_cast<unsigned short>(value));
    // Writing takes just the two-byte port number, not the full block that GetPortSelect reads.
    return SD(handle_, kInputPort, bytes, 2, kCheckOn);
}

OxError QORAHIDMonitor::GetAudioVolume(_OxID const& item, unsigned long* value) {
    if (value == nullptr) {
        return oxc::kBadArgument;
    }
    long max = 0;
    // The maximum is needed to tell how wide the value is: up to 255 only the low byte of the
    // reading counts. With a maximum of 100, a reading of 0x0132 gives 0x32, which is 50.
    OxError rc = FD(item, &max, nullptr, nullptr, nullptr);
    // The test is negative() and not done(), so the warning also ends the call, here and after the
    // read, and `value` stays untouched.
    if (oxc::negative(rc)) {
        return rc;
    }
    long v = 0;
    rc = GV(handle_, item, &v);
    if (oxc::negative(rc)) {
        return rc;
    }
    *value = max <= 255 ? static_cast<unsigned long>(v & 0xFF) : static_cast<unsigned long>(v);
    return rc;
}

OxError QORAHIDMonitor::GetFixedDataChromaticity(_OxID const& item, signed char* supported,
                                                 double* max, double* min) {
    long a = 0;
    long b = 0;
    const OxError rc = FD(item, &a, &b, supported, nullptr);
    // The limits are in units of 1/10000, so 10000 means 1.0. They are delivered only when all
    // three pointers are given; with one missing, neither limit is written.
    if (!oxc::negative(rc) && supported && max && min) {
        *max = a / 10000.0;
        *min = b / 10000.0;
    }
    return rc;
}

OxError QORAHIDMonitor::GetChromaticity(_OxID const& item, double* x, double* y) {
    unsigned char block[4] = {};
    const OxError rc = GD(handle_, item, block, sizeof block);
    if (done(rc)) {
        // x comes first and y second, each as a 16-bit word with its low byte first: 0x37, 0x0C is
        // 3127 and gives 0.3127.
        if (x) *x = lebytes_to_uint16(block) / 10000.0;
        if (y) *y = lebytes_to_uint16(block + 2) / 10000.0;
    }
    return rc;
}

OxError QORAHIDMonitor::SetChromaticity(_OxID const& item, double const& x, double const& y) {
    // Coordinates in units of 1/10000 as unsigned 16-bit words: 0 to 6.5535.
    unsigned short rx = 0, ry = 0;
    // The fraction beyond four decimals is cut off, not rounded: 0.31275 is sent as 3127. Both
    // coordinates are tested before the write, so one bad value means that neither is sent.
    if (!oxc::integerPartIn<unsigned short>(x * 10000, 0, 65535, &rx) ||
        !oxc::integerPartIn<unsigned short>(y * 10000, 0, 65535, &ry)) {
        return oxc::kBadArgument;
    }
    unsigned char block[4];
    write_lebytes_uint16(block, rx);
    write_lebytes_uint16(block + 2, ry);
    return SD(handle_, item, block, sizeof block, kCheckOn);
}

OxError QORAHIDMonitor::SupportedGreenGlanceSense(_OxID const&, signed char* supported) {
    // The caller's item is ignored in favour of the fixed one. The query's result is dropped and 0
    // returned, so the flag is the only answer and must be preset by the caller.
    GetFixedData(kGreenGlance, nullptr, nullptr, supported, nullptr);
    return 0;
}

OxError QORAHIDMonitor::GetGreenGlanceSense(_OxID const&, signed char* on) {
    unsigned char block[4] = {};
    const OxError rc = GetData(kGreenGlance, block, sizeof block);
    // The third byte of the four holds the state; SetGreenGlanceSense writes the same layout with
    // the other bytes 0.
    if (done(rc) && on) *on = block[2] != 0 ? 1 : 0;
    return rc;
}

OxError QORAHIDMonitor::SetGreenGlanceSense(_OxID const&, signed char on) {
    unsigned char block[4] = {0, 0, static_cast<unsigned char>(on ? 1 : 0), 0};
    return SetData(kGreenGlance, block, sizeof block, kCheckOn);
}

OxError QORAHIDMonitor::CurrentSave(_OxID const& item, unsigned short value) {
    unsigned char bytes[2];
    // The value travels as a two-byte data block, low byte first, and not through SetValue.
    write_lebytes_uint16(bytes, value);
    return SD(handle_, item, bytes, 2, kCheckOn);
}

OxError QORAHIDMonitor::GetEDID(unsigned char (*edid)[256]) {
    unsigned char block[256] = {};
    // Selectors are tried in this order until one yields the EDID header; 0 comes last. Results of
    // the two calls are not tested because the header decides: a block that a failed read leaves
    // unchanged is either the initial zeros or content that has already failed the comparison. The
    // device stays on the selector that matched.
    for (long selector : {1, 2, 3, 4, 5, 0}) {
        SV(handle_, kEdidSelector, selector, kCheckOn);
        GD(handle_, kEdidBlock, block, sizeof block);
        if (std::memcmp(block, kEdidHeader, sizeof kEdidHeader) == 0) {
            // With a null `edid` the call still tells by its 0 that an EDID was found.
            if (edid) std::memcpy(*edid, block, sizeof block);
            return 0;
        }
    }
    return oxc::kFailed;
}

// ---- Operations this transport does not carry --------------------------------------------------

OxError QORAHIDMonitor::SupportedPowerSaveState(_OxID const&, signed char*) { return oxc::kNotSupported; }
OxError QORAHIDMonitor::GetPowerSaveState(_OxID const&, signed char*) { return oxc::kNotSupported; }
// Like kNotSupported above, kNotImplemented is negative and is not the warning, so firstDone and
// firstSuccess move on to the monitor's next interface object. The output parameters are left
// untouched.
OxError QORAHIDMonitor::SupportedInputAuto(_OxID const&, signed char*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetInputAuto(_OxID const&, signed char*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::SetInputAuto(_OxID const&, signed char) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetFixedDataBlackLevel(_OxID const&, signed char*, long*, long*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetBlackLevel(_OxID const&, long*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::SetBlackLevel(_OxID const&, long const&) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetFixedDataPowerResolution(_OxID const&, signed char*, unsigned long*, unsigned long*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetPowerResolution(_OxID const&, unsigned long*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::SetPowerResolution(_OxID const&, unsigned long const&) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::SupportedMonitorMutex(_OxID const&, signed char*) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::GetMonitorMutex(_OxID const&, signed char*, signed char) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::ReleaseMonitorMutex(_OxID const&, signed char*, signed char) { return oxc::kNotImplemented; }
OxError QORAHIDMonitor::EachReset(_OxID const&, OxCtrlResetKind) { return oxc::kNotImplemented; }

// ---- The class-wide list -----------------------------------------------------------------------

const std::vector<QORAMonitorInterface*>& QORAHIDMonitor::GetAllHIDMonitor() {
    // This is the live list, not a copy: finding, adding, removing or releasing changes it under
    // the caller, and iterators into it do not survive that.
    return allOxHIDMonitor();
}

// Appends the devices found now without comparing them with those already listed, so a fresh
// search belongs after ReleaseAllHIDMonitor. The return value is the length of the whole list,
// which includes earlier entries.
unsigned long QORAHIDMonitor::FindAllHIDMonitor() {
    auto& list = allOxHIDMonitor();
    const int n = OxHIDFind();
    for (int i = 0; i < n; ++i) {
        OxHandle handle = nullptr;
        // A device that cannot be retrieved is passed over, so that one bad entry does not hide
        // the others.
        if (oxc::negative(OxHIDRetrieve(i, &handle))) {
            continue;
        }
        std::string serial;
        std::string product;
        if (!readIdentity(handle, &serial, &product)) {
            continue;  // no usable identity: not a monitor this library can name
        }
        // The list takes ownership; the object lives until RemoveMonitorInstance or
        // ReleaseAllHIDMonitor deletes it.
        list.push_back(new QORAHIDMonitor(handle, serial, product));
    }
    return list.size();
}

// Adds one device by its handle and returns the new object, which the list owns and the caller
// must not delete. Null means that the handle was null, that it is already listed or that the
// device gave no usable identity; in these cases the caller's strings stay as they were.
QORAMonitorInterface* QORAHIDMonitor::AddMonitorInstanveAndGetMonitor(void* handle,
                                                                      std::string* serial,
                                                                      std::string* product) {
    if (handle == nullptr) {
        return nullptr;
    }
    auto& list = allOxHIDMonitor();
    // Devices are told apart by handle and not by name, and before the identity is read, so a
    // repeated add causes no device traffic.
    for (QORAMonitorInterface* object : list) {
        void* held = nullptr;
        if (object->GetHandle(&held) == 0 && held == handle) {
            return nullptr;
        }
    }
    std::string s;
    std::string p;
    if (!readIdentity(handle, &s, &p)) {
        return nullptr;
    }
    auto* object = new QORAHIDMonitor(handle, s, p);
    list.push_back(object);
    if (serial) *serial = s;
    if (product) *product = p;
    return object;
}

OxError QORAHIDMonitor::RemoveMonitorInstance(const std::string& serial, const std::string& product) {
    auto& list = allOxHIDMonitor();
    // Stays at kFailed unless at least one object matches. The comparison is exact and uses the
    // product as SplitIdentity shortened it, so a name longer than 16 characters finds nothing.
    OxError result = oxc::kFailed;
    // Every object of the monitor goes: one left behind would keep its handle in the list and
    // refuse the next add of that device.
    for (auto it = list.begin(); it != list.end();) {
        std::string s;
        std::string p;
        (*it)->GetSerialProduct(&s, &p);
        if (s == serial && p == product) {
            // The object has to be deleted while the iterator still points at its entry; erase
            // then returns the position of the next one, which is why only the other branch
            // advances.
            delete *it;
            it = list.erase(it);
            result = 0;
        } else {
            ++it;
        }
    }
    return result;
}

OxError QORAHIDMonitor::ReleaseAllHIDMonitor() {
    // The library is released first and its result kept for the caller. The objects are deleted
    // and the list emptied even when that failed, so pointers handed out earlier are invalid after
    // this call in either case.
    const OxError rc = OxHIDRelease();
    auto& list = allOxHIDMonitor();
    for (QORAMonitorInterface* object : list) {
        delete object;
    }
    // Without this the list would go on holding pointers to deleted objects, and the next search
    // would append to them.
    list.clear();
    return rc;
}

// ---- The two-point basis gradient of the automatic brightness ----------------------------------

OxError QORAHIDMonitor::GetFixedData2PtGlwstBasisGrad(_OxID const& item, signed char* supported,
                                                      _OX2PTGLWST_BASISGRAD*,
                                                      _OX2PTGLWST_BASISGRAD*) {
    long max = 0;
    long min = 0;
    unsigned long size = 0;
    const OxError result = FD(item, &max, &min, supported, &size);
    // FD may have set the flag, but the item counts as supported only with a data size of exactly
    // 4; a size of 2, for example, takes the flag back to 0. The result is 0 even after a failed
    // query.
    if (!oxc::negative(result) && size != 4 && supported != nullptr) {
        *supported = 0;
    }
    return 0;
}

OxError QORAHIDMonitor::Get2PtGlwstBasisGrad(_OxID const&, _OX2PTGLWST_BASISGRAD*,
                                             _OX2PTGLWST_BASISGRAD*) {
    return 0;
}

OxError QORAHIDMonitor::Set2PtGlwstBasisGrad(_OxID const&, _OX2PTGLWST_BASISGRAD const&,
                                             _OX2PTGLWST_BASISGRAD const&) {
    return 0;
}
