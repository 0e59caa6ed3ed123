// The exported interface. Every function resolves its handle through the device list and
// catches everything: nothing is thrown across the library boundary.
#include "libpanelio.h"

#include "CHIDMonitor.h"
#include "qsdkb.h"

using namespace panelio;

namespace {

// Runs body and turns an exception of whatever type into onFailure, so the extern "C" functions
// below can be called from C code. Result is deduced from the first argument alone and the body's
// value converts to it: guarded(0, ...) yields an int, guarded(0u, ...) an unsigned.
template <typename Result, typename Body>
Result guarded(Result onFailure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

// Resolves the handle and runs body on its monitor. A null, unknown or released handle and an
// exception inside body both come back as kFailed, so a caller cannot tell the two apart.
template <typename Body>
OxError withMonitor(OxHandle handle, Body body) noexcept {
    return guarded(kFailed, [&]() -> OxError {
        // This shared_ptr keeps the monitor object alive until body has returned, even if another
        // thread releases or refreshes the list meanwhile. Holding a plain pointer instead would
        // let the object vanish in the middle of a transfer.
        const std::shared_ptr<CHIDMonitor> monitor = lookup(handle);
        return monitor ? body(*monitor) : kFailed;
    });
}

// The caller's out pointers bundled for write(). A null member means the caller does not want that
// value; the functions without Ex in their name pass null for reportSize and reportCount.
struct Outs {
    uint8_t* reportId;
    int64_t* logicalMax;
    int64_t* logicalMin;
    uint8_t* notSupported;
    uint64_t* byteLength;
    int16_t* reportSize;
    int16_t* reportCount;
};

// Copies the facts that were found to the pointers that were given. notSupported is written
// whenever its pointer is set, the others only if their have flag is set too. A variable whose
// fact is absent keeps its old value, so callers should initialise theirs.
void write(const FixedData& f, const Outs& o) {
    if (o.notSupported)
        *o.notSupported = f.notSupported ? 1 : 0;
    if (o.reportId && f.haveReportId)
        *o.reportId = f.reportId;
    if (o.logicalMax && f.haveMax)
        *o.logicalMax = f.logicalMax;
    if (o.logicalMin && f.haveMin)
        *o.logicalMin = f.logicalMin;
    if (o.byteLength && f.haveLength)
        *o.byteLength = f.byteLength;
    if (o.reportSize && f.haveSize)
        *o.reportSize = f.reportSize;
    if (o.reportCount && f.haveCount)
        *o.reportCount = f.reportCount;
}

// Common path of the four fixed-data functions: raw asks the plain USB descriptor, otherwise the
// monitor picks the layer by its model.
OxError fixedData(OxHandle handle, bool raw, uint16_t page, uint16_t usage, const Outs& outs) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        FixedData f;
        const OxError rc = raw ? m.fixedDataRaw(page, usage, &f) : m.fixedData(page, usage, &f);
        // On failure nothing is written, not even notSupported, so the return code has to be
        // checked before the out values are used.
        if (rc == kOk)
            write(f, outs);
        return rc;
    });
}

}  // namespace

extern "C" {

// ---- search ---------------------------------------------------------------------------------

int OxFindEx(uint32_t flags) {
    // An exception gives 0, the same answer as a search without a match.
    return guarded(0, [&] {
        const auto vendors = qsdkb::GetVendorIDs();
        const auto products = qsdkb::GetProductIDs(flags);
        int count = 0;
        // The CERR that findEx returns is dropped; the caller learns only the count, which
        // includes matching devices listed by earlier searches.
        qsdkb::findEx(&count, &vendors, &products);
        return count;
    });
}

int OxFind(void) {
    return OxFindEx(OX_FAMILY_MONITOR);
}

OxError OxRetrieveEx(uint32_t flags, int index, OxHandle* handle) {
    return guarded(kFailed, [&] {
        const auto vendors = qsdkb::GetVendorIDs();
        const auto products = qsdkb::GetProductIDs(flags);
        // The detailed code, such as kBadIndex for an index past the last match, is reduced to
        // kFailed here.
        return qsdkb::retrieveEx(index, handle, &vendors, &products).ok() ? kOk : kFailed;
    });
}

OxError OxRetrieve(int index, OxHandle* handle) {
    return OxRetrieveEx(OX_FAMILY_MONITOR, index, handle);
}

OxError OxReleaseEx(uint32_t flags) {
    // The failure value is kOk as well, which is how the function keeps its promise to return 0 in
    // all cases.
    return guarded(kOk, [&] {
        const auto vendors = qsdkb::GetVendorIDs();
        const auto products = qsdkb::GetProductIDs(flags);
        qsdkb::releaseEx(&vendors, &products);
        return kOk;
    });
}

OxError OxRelease(void) {
    return OxReleaseEx(OX_FAMILY_MONITOR);
}

int OxUpdateEx(uint32_t flags) {
    return guarded(0, [&] {
        const auto vendors = qsdkb::GetVendorIDs();
        const auto products = qsdkb::GetProductIDs(flags);
        int count = 0;
        qsdkb::updateEx(&count, &vendors, &products);
        return count;
    });
}

int OxUpdate(void) {
    return OxUpdateEx(OX_FAMILY_MONITOR);
}

unsigned OxDrawSearchPause(void) {
    // If the draw throws, the caller gets a pause of 0.
    return guarded(0u, [] { return qsdkb::drawSearchPause(); });
}

OxError OxGetNumDevices(int* count) {
    return guarded(kFailed, [&] { return qsdkb::getDeviceNum(count).ok() ? kOk : kFailed; });
}

// ---- report facts ---------------------------------------------------------------------------

OxError OxGetFixedDataRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                          uint8_t* reportId, int64_t* logicalMax, int64_t* logicalMin,
                          uint8_t* notSupported, uint64_t* byteLength) {
    // The page and usage are dereferenced before the handle is resolved, so null has to be refused
    // here; guarded() catches exceptions, not a bad memory access.
    if (!usagePage || !usage)
        return kFailed;
    return fixedData(
        handle, true, *usagePage, *usage,
        {reportId, logicalMax, logicalMin, notSupported, byteLength, nullptr, nullptr});
}

OxError OxGetFixedDataExRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                            uint8_t* reportId, int64_t* logicalMax, int64_t* logicalMin,
                            uint8_t* notSupported, uint64_t* byteLength, int16_t* reportSize,
                            int16_t* reportCount, void*) {
    if (!usagePage || !usage)
        return kFailed;
    return fixedData(
        handle, true, *usagePage, *usage,
        {reportId, logicalMax, logicalMin, notSupported, byteLength, reportSize, reportCount});
}

OxError OxGetFixedData(OxHandle handle, int usagePage, int usage, uint8_t* reportId,
                       int64_t* logicalMax, int64_t* logicalMin, uint8_t* notSupported,
                       uint64_t* byteLength) {
    // The casts keep the low 16 bits, so a page that was sign-extended on its way into an int
    // still works: -208 becomes 0xFF30. Larger values wrap without an error: 0x1FF30 also becomes
    // 0xFF30.
    return fixedData(
        handle, false, static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage),
        {reportId, logicalMax, logicalMin, notSupported, byteLength, nullptr, nullptr});
}

OxError OxGetFixedDataEx(OxHandle handle, int usagePage, int usage, uint8_t* reportId,
                         int64_t* logicalMax, int64_t* logicalMin, uint8_t* notSupported,
                         uint64_t* byteLength, int16_t* reportSize, int16_t* reportCount, void*) {
    return fixedData(
        handle, false, static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage),
        {reportId, logicalMax, logicalMin, notSupported, byteLength, reportSize, reportCount});
}

// ---- data transfer --------------------------------------------------------------------------

OxError OxGetFeatureArrayRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             void* buffer, const uint64_t* length) {
    // Only the pointers dereferenced in this function are checked; buffer goes on to getArrayRaw
    // as it came.
    if (!usagePage || !usage || !length)
        return kFailed;
    return withMonitor(
        handle, [&](CHIDMonitor& m) { return m.getArrayRaw(*usagePage, *usage, buffer, *length); });
}

OxError OxSetFeatureArrayRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             const void* data, const uint64_t* length) {
    if (!usagePage || !usage || !length)
        return kFailed;
    return withMonitor(
        handle, [&](CHIDMonitor& m) { return m.setArrayRaw(*usagePage, *usage, data, *length); });
}

OxError OxGetFeatureValueRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             uint64_t* value) {
    if (!usagePage || !usage)
        return kFailed;
    // value is passed through unchecked, so what a null value means is decided by getValueRaw.
    return withMonitor(handle,
                       [&](CHIDMonitor& m) { return m.getValueRaw(*usagePage, *usage, value); });
}

OxError OxSetFeatureValueRaw(OxHandle handle, const uint16_t* usagePage, const uint16_t* usage,
                             const uint64_t* value) {
    if (!usagePage || !usage)
        return kFailed;
    return withMonitor(handle,
                       [&](CHIDMonitor& m) { return m.setValueRaw(*usagePage, *usage, value); });
}

OxError OxGetFeatureArray(OxHandle handle, int usagePage, int usage, void* buffer,
                          uint64_t length) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        return m.getArray(static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage), buffer,
                          length);
    });
}

uint64_t OxGetLastAnswerLength(void) {
    // No handle is involved, so the length does not say which device it came from. Read it on the
    // thread that did the array read, before that thread reads again.
    return panelio::lastAnswerLength();
}

OxError OxSetFeatureArray(OxHandle handle, int usagePage, int usage, const void* data,
                          uint64_t length) {
    // setArray picks the plain or the tunnelled path by the device's model; setArrayRaw above
    // leaves no such choice.
    return withMonitor(handle, [&](CHIDMonitor& m) {
        return m.setArray(static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage), data,
                          length);
    });
}

OxError OxGetFeatureValue(OxHandle handle, int usagePage, int usage, uint64_t* value) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        return m.getValue(static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage), value);
    });
}

OxError OxSetFeatureValue(OxHandle handle, int usagePage, int usage, uint64_t value) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        return m.setValue(static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage), value);
    });
}

OxError OxCheckResult(OxHandle handle, int usagePage, int usage) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        return m.checkResult(static_cast<uint16_t>(usagePage), static_cast<uint16_t>(usage));
    });
}

OxError SetFeature(bool array, OxHandle handle, uint16_t usagePage, uint16_t usage,
                   const void* data, uint64_t length) {
    // Calls the tunnel directly, without the model choice that setArray and setValue make. The
    // caller must already know that the device is a reduced-model monitor.
    return withMonitor(
        handle, [&](CHIDMonitor& m) { return m.tunnelSet(array, usagePage, usage, data, length); });
}

OxError GetFeature(bool array, OxHandle handle, uint16_t usagePage, uint16_t usage, void* data,
                   uint64_t length) {
    return withMonitor(
        handle, [&](CHIDMonitor& m) { return m.tunnelGet(array, usagePage, usage, data, length); });
}

// ---- handle facts ---------------------------------------------------------------------------

OxError OxGetVendorID(OxHandle handle, uint16_t* vendorId) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        // Checked after the handle has been resolved; both errors give kFailed, and the caller's
        // variable is written only on success.
        if (!vendorId)
            return kFailed;
        *vendorId = m.getVendorID();
        return kOk;
    });
}

OxError OxGetProductID(OxHandle handle, uint16_t* productId) {
    return withMonitor(handle, [&](CHIDMonitor& m) {
        if (!productId)
            return kFailed;
        *productId = m.getProductID();
        return kOk;
    });
}

// ---- monitor lock and PIN -------------------------------------------------------------------

bool OxSupportsCriticalSection(OxHandle handle) {
    // The yes or no travels through withMonitor as an OxError: 1 for yes, kOk for no. Comparing
    // with 1 also turns kFailed into false, so an unknown handle reads as "no lock offered" and
    // not as true.
    return withMonitor(handle, [](CHIDMonitor& m) {
               return m.support(kTunnelPage, kLockUsage) ? OxError{1} : kOk;
           }) == 1;
}

OxError OxEnterCriticalSection(OxHandle handle) {
    return withMonitor(handle, [](CHIDMonitor& m) { return m.enterCriticalSection(); });
}

OxError OxExitCriticalSection(OxHandle handle) {
    return withMonitor(handle, [](CHIDMonitor& m) { return m.exitCriticalSection(); });
}

OxError OxGetCriticalSectionID(OxHandle handle, uint16_t* owner) {
    // owner is handed on as it is; the check for null is left to criticalSectionId.
    return withMonitor(handle, [&](CHIDMonitor& m) { return m.criticalSectionId(owner); });
}

bool OxIsExclusiveMode(OxHandle handle) {
    // Same encoding as in OxSupportsCriticalSection: only 1 means true, so false can also mean
    // that the handle is no longer valid.
    return withMonitor(handle,
                       [](CHIDMonitor& m) { return m.isExclusiveMode() ? OxError{1} : kOk; }) == 1;
}

OxError OxSetPINCode(int pin) {
    // Only the low 16 bits count, so 0x10000 acts like 0 and clears the override.
    const auto low = static_cast<uint16_t>(pin & 0xFFFF);
    // Read as a signed number, 0x8000 to 0xFFFF are negative and pass, 0 passes too, and 1 to
    // 0x7FFF are positive and refused. For example 0x9001 is -28671 and is accepted, while 0x1234
    // is 4660 and is refused.
    if (static_cast<int16_t>(low) > 0)
        return OX_ERR_ARGUMENT;
    // One atomic value for the whole process: it is not tied to a handle, and threads see either
    // the old PIN or the new one.
    specificPINCode.store(low);
    return kOk;
}

// ---- input reports and functions of other platforms -----------------------------------------

OxError OxReportON(OxHandle, OxInputReportCallback, OxReportEndCallback, void*) {
    // The arguments are ignored: the handle is not looked up and the callbacks are not kept, so
    // even a stale handle gets OX_ERR_PLATFORM and not kFailed.
    return OX_ERR_PLATFORM;
}
OxError OxReportOFF(OxHandle) {
    return OX_ERR_PLATFORM;
}
OxError OxGetVersion(void) {
    return OX_ERR_PLATFORM;
}
OxError OxGetFixedDataN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxGetFeatureArrayN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxSetFeatureArrayN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxSetFeatureValueN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxReportONN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxReportOFFN(void) {
    return OX_ERR_PLATFORM;
}
OxError OxGetDevicePath(void) {
    // Unlike its neighbours this one reports success, yet it has no out parameter and delivers no
    // path.
    return 0;
}

uint32_t OxVersion(void) {
    return 0x02020801u;
}

}  // extern "C"
