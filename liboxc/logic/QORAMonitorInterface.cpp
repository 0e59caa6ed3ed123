/*
 * Implements the shared helpers and the thin feature members that supply an item code and pass the
 * call to the transport slots. Support questions all end in GetFixedData, and the flag-word
 * members work on single bits of one shared value. The LUT members try a second pair of items when
 * the monitor lacks the first. No state is kept here, so each call goes to the transport again.
 */
#include "logic/QORAMonitorInterface.h"

#include "logic/ItemCodes.h"

using oxc::done;

using namespace oxc::item;

// The flag starts at 0 so that a query which fails without writing it reads as not supported.
signed char QORAMonitorInterface::Supported(_OxID item) {
    signed char supported = 0;
    GetFixedData(item, nullptr, nullptr, &supported, nullptr);
    return supported;
}

// `size` must not be null. It keeps the reported size even when that is refused as too small.
OxError QORAMonitorInterface::GetFixedSize(_OxID item, unsigned long* size, unsigned long minimum) {
    const OxError rc = GetFixedData(item, nullptr, nullptr, nullptr, size);
    if (!done(rc)) {
        return rc;
    }
    // The zero test matters when `minimum` is 0, which would otherwise let an empty item through.
    if (*size == 0 || *size < minimum) {
        return oxc::kNotSupported;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedFlag01() {
    return Supported(kFlagWord);
}

OxError QORAMonitorInterface::GetFlag01(int bit, signed char* on) {
    long word = 0;
    const OxError rc = GetValue(kFlagWord, &word);
    if (!done(rc)) {
        return rc;
    }
    // `bit` must be 0 to 31, as a larger shift is undefined. Bit 4 gives the mask 16.
    const long mask = static_cast<long>(static_cast<int32_t>(1u << bit));
    *on = (word & mask) > 0 ? 1 : 0;
    return 0;
}

// Reads the word first so that the other flags are written back as they were: setting bit 12 in
// 0x2000 writes 0x3000. If the read fails, nothing is written.
OxError QORAMonitorInterface::SetFlag01(int bit, signed char on) {
    long word = 0;
    const OxError rc = GetValue(kFlagWord, &word);
    if (!done(rc)) {
        return rc;
    }
    const long mask = static_cast<long>(static_cast<int32_t>(1u << bit));
    word = on ? (word | mask) : (word & ~mask);
    return SetValue(kFlagWord, word, 0);
}

signed char QORAMonitorInterface::SupportedInputPort() {
    return Supported(kInputPort);
}

OxError QORAMonitorInterface::GetSerialProduct(std::string* serial, std::string* product) {
    return GetSerialProduct(kIdentity, serial, product);
}

OxError QORAMonitorInterface::GetFixedDataMonitorProfile(signed char* supported, unsigned long* size) {
    return GetFixedDataMonitorProfile(kMonitorProfile, supported, size);
}

OxError QORAMonitorInterface::GetMonitorprofile(unsigned char* buffer, unsigned long const& size) {
    return GetMonitorprofile(kMonitorProfile, buffer, size);
}

OxError QORAMonitorInterface::GetFixedDataModeProfile(signed char* supported, unsigned long* size) {
    return GetFixedData(kModeProfile, nullptr, nullptr, supported, size);
}

OxError QORAMonitorInterface::GetModeProfile(unsigned char* buffer, unsigned long const& size) {
    return GetData(kModeProfile, buffer, size);
}

signed char QORAMonitorInterface::Supported3DLUT() {
    return Supported(oxc::item::k3DLUT);
}

OxError QORAMonitorInterface::GetLUT(unsigned short (*raw)[256], OxCtrlLUTKind kind,
                                     signed char const& table) {
    OxError rc = GetLUT(kLUTPage, kLUTData, raw, kind, table);
    // Only kNotSupported leads to the second pair; any other failure is returned at once, so a
    // transfer error is not hidden by a second attempt.
    if (rc == oxc::kNotSupported) {
        rc = GetLUT(kLUTPage2, kLUTData2, raw, kind, table);
    }
    return rc;
}

OxError QORAMonitorInterface::SetLUT(unsigned short const (*raw)[256], OxCtrlLUTKind kind,
                                     signed char const& table) {
    OxError rc = SetLUT(kLUTPage, kLUTData, raw, kind, table);
    // Same fallback as in GetLUT, so a table is read and written through the same pair of items.
    if (rc == oxc::kNotSupported) {
        rc = SetLUT(kLUTPage2, kLUTData2, raw, kind, table);
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedGenericReport() {
    return Supported(0xff010108);
}

// `user` is passed on as the slot's context argument.
OxError QORAMonitorInterface::StartReport(OxReportOnProc onReport, OxReportOffProc onEnd, void* user) {
    return ReportON(onReport, onEnd, user);
}

OxError QORAMonitorInterface::StopReport() {
    return ReportOFF();
}
