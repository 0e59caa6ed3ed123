// The exported item interface: item code -> usage pair -> HID transport.
#include "libHIDpanelio.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "ReportCallback.h"
#include "UsageGetter.h"

namespace hidpanelio {
namespace {

// Data bytes the device answered to the last OxHIDGetData of the calling thread.
thread_local uint64_t tAnswered = 0;

// A failure on its way to the exported function, carrying its result code.
class ItemError : public std::exception {
public:
    explicit ItemError(OxError code) : code_(code) {}
    OxError code() const { return code_; }
    const char* what() const noexcept override { return "item transfer failed"; }

private:
    OxError code_;
};

// Leaves by an exception, so it may only run below guarded(), which turns the code back into a
// return value.
void require(bool condition, OxError code) {
    if (!condition) {
        throw ItemError(code);
    }
}

bool failed(OxError result) {
    return OxErrorIsNegative(result);
}

// Nothing may leave the library as an exception.
template <class Body>
OxError guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const ItemError& error) {
        return error.code();
    } catch (...) {
        // Anything else, such as a failed allocation while the item table is built, becomes the
        // general failure.
        return OX_ERR_FAILED;
    }
}

// The pair of an item; a code the table lacks goes on as (0, 0), which no monitor offers.
UsageData pairOf(_OxID item) {
    UsageData pair;
    // The result can be ignored: for an unknown code the lookup leaves both outputs untouched, so
    // the pair keeps its zeros.
    UsageGetter::GetInstance().GetUsageData(item, &pair.usagePage, &pair.usage);
    return pair;
}

// What the transport knows of the item's report.
struct ReportFacts {
    // The start values are the pessimistic ones: facts the transport never filled in read as a
    // failed query of an item that is not offered.
    OxError result = OX_ERR_FAILED;
    int64_t logicalMax = 0;
    int64_t logicalMin = 0;
    uint8_t notSupported = 1;
    uint64_t byteLength = 0;  // data bytes, without the report id
    int16_t reportCount = 0;

    bool singleValue() const { return reportCount == 1; }
    // Both ends belong to the range: with 0 to 100, 100 passes and 101 does not.
    bool inRange(int64_t value) const { return value >= logicalMin && value <= logicalMax; }
};

ReportFacts reportFacts(OxHandle handle, const UsageData& pair) {
    ReportFacts facts;
    facts.result = OxGetFixedDataEx(handle, pair.usagePage, pair.usage, nullptr, &facts.logicalMax,
                                    &facts.logicalMin, &facts.notSupported, &facts.byteLength,
                                    nullptr, &facts.reportCount, nullptr);
    return facts;
}

// Facts of an item that must be a single offered value.
ReportFacts singleValueFacts(OxHandle handle, const UsageData& pair) {
    const ReportFacts facts = reportFacts(handle, pair);
    // The query's result comes first, because after a failure notSupported may still hold its
    // start value and would give the wrong reason. The transport's own code is replaced here,
    // while setData passes it on.
    require(!failed(facts.result), OX_ERR_FAILED);
    require(!facts.notSupported, OX_ERR_NOT_SUPPORTED);
    // One int64_t carries one value, so an item of several values must go through the data
    // functions.
    require(facts.singleValue(), OXHID_ERR_LENGTH);
    return facts;
}

OxError checkResult(OxHandle handle, const UsageData& pair) {
    return OxCheckResult(handle, pair.usagePage, pair.usage);
}

// The little-endian value of the data's first bytes (at most 8; missing bytes are 0).
int64_t leadingValue(const void* data, uint64_t length) {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, data, std::min<uint64_t>(length, sizeof bytes));
    uint64_t value = 0;
    // From the highest byte down, so the result does not depend on the host's byte order: the
    // bytes 2C 01 give 0x012C, that is 300.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return static_cast<int64_t>(value);
}

OxError setData(OxHandle handle, _OxID item, const void* data, uint64_t length,
                signed char rangeCheckOff, bool askResult) {
    require(handle != nullptr && data != nullptr, OX_ERR_ARGUMENT);
    UsageData pair;
    // Unlike pairOf, an unknown code stops here and never reaches the transport.
    require(UsageGetter::GetInstance().GetUsageData(item, &pair.usagePage, &pair.usage),
            OX_ERR_NOT_SUPPORTED);
    const ReportFacts facts = reportFacts(handle, pair);
    require(!failed(facts.result), facts.result);
    require(!facts.notSupported, OX_ERR_NOT_SUPPORTED);
    // An item of several values may be written short but not long: with a byteLength of 4, 3 bytes
    // pass and 5 are refused. Its values are not range checked, whatever rangeCheckOff says. For a
    // single value the length is left to the transport, and only the range is checked.
    if (!facts.singleValue()) {
        require(length <= facts.byteLength, OXHID_ERR_LENGTH);
    } else if (rangeCheckOff == 0) {
        require(facts.inRange(leadingValue(data, length)), OX_ERR_ARGUMENT);
    }
    const OxError result = OxSetFeatureArray(handle, pair.usagePage, pair.usage, data, length);
    // A failed write keeps the transport's own code; the monitor is asked for its command result
    // only after a write that went through.
    return askResult && !failed(result) ? checkResult(handle, pair) : result;
}

}  // namespace
}  // namespace hidpanelio

using namespace hidpanelio;

extern "C" {

int OxHIDFind(void) {
    return OxFind();
}

OxError OxHIDRetrieve(int index, OxHandle* handle) {
    return OxRetrieve(index, handle);
}

OxError OxHIDRelease(void) {
    OxRelease();
    return guarded([] {
        // Needs every other call to have ended, since a lookup on another thread would read a
        // freed table. The next lookup builds it again.
        UsageGetter::DestructInstance();
        return OX_OK;
    });
}

OxError OxHIDGetFixedData(OxHandle handle, _OxID item, int64_t* logicalMax, int64_t* logicalMin,
                          bool* supported, uint64_t* byteLength) {
    return guarded([&] {
        const UsageData pair = pairOf(item);
        // Stays 1 unless the transport clears it, so an answer that leaves it alone reads as not
        // supported. On a failure the caller's flag is not written at all.
        uint8_t notSupported = 1;
        const OxError result =
            OxGetFixedData(handle, pair.usagePage, pair.usage, nullptr, logicalMax, logicalMin,
                           supported != nullptr ? &notSupported : nullptr, byteLength);
        require(!failed(result), OX_ERR_FAILED);
        if (supported != nullptr) {
            *supported = notSupported == 0;
        }
        return OX_OK;
    });
}

OxError OxHIDGetData(OxHandle handle, _OxID item, void* buffer, uint64_t length) {
    return guarded([&] {
        require(buffer != nullptr, OX_ERR_ARGUMENT);
        const UsageData pair = pairOf(item);
        const ReportFacts facts = reportFacts(handle, pair);
        // Without facts the transfer is still tried; the transport has the last word.
        if (!failed(facts.result)) {
            require(!facts.notSupported, OX_ERR_NOT_SUPPORTED);
            // The opposite of the rule in setData: a read needs room for the whole report. With a
            // byteLength of 128, a buffer of 64 is refused and one of 200 passes. A single value
            // is read with any length.
            require(facts.singleValue() || length >= facts.byteLength, OXHID_ERR_LENGTH);
        }
        // Cleared before the transfer, so that a failed one leaves 0 and not the count of an
        // earlier read.
        tAnswered = 0;
        require(!failed(OxGetFeatureArray(handle, pair.usagePage, pair.usage, buffer, length)),
                OX_ERR_FAILED);
        // Fetched before checkResult, whose own exchange with the monitor could replace the
        // transport's last length.
        tAnswered = OxGetLastAnswerLength();
        // The buffer is already filled here, so a caller can get an error from the command result
        // together with data.
        return checkResult(handle, pair);
    });
}

uint64_t OxHIDGetDataAnswered(void) {
    return tAnswered;
}

OxError OxHIDGetValue(OxHandle handle, _OxID item, int64_t* value) {
    return guarded([&] {
        require(value != nullptr, OX_ERR_ARGUMENT);
        const UsageData pair = pairOf(item);
        // Called for its checks alone; the facts themselves are not needed for a read.
        singleValueFacts(handle, pair);
        // The transport takes an unsigned pointer; the signed and unsigned forms of one type may
        // share storage, so the cast is allowed and the bits arrive unchanged.
        require(!failed(OxGetFeatureValue(handle, pair.usagePage, pair.usage,
                                          reinterpret_cast<uint64_t*>(value))),
                OX_ERR_FAILED);
        return checkResult(handle, pair);
    });
}

OxError OxHIDSetData(OxHandle handle, _OxID item, const void* data, uint64_t length,
                     signed char rangeCheckOff) {
    return guarded([&] { return setData(handle, item, data, length, rangeCheckOff, true); });
}

OxError OxHIDSetDataNoCheckResult(OxHandle handle, _OxID item, const void* data, uint64_t length,
                                  signed char rangeCheckOff) {
    return guarded([&] { return setData(handle, item, data, length, rangeCheckOff, false); });
}

OxError OxHIDSetValue(OxHandle handle, _OxID item, int64_t value, signed char rangeCheckOff) {
    return guarded([&] {
        const UsageData pair = pairOf(item);
        const ReportFacts facts = singleValueFacts(handle, pair);
        // Any nonzero rangeCheckOff lets the value through unchecked; the item must still be a
        // single offered value.
        require(rangeCheckOff != 0 || facts.inRange(value), OX_ERR_ARGUMENT);
        require(!failed(OxSetFeatureValue(handle, pair.usagePage, pair.usage,
                                          static_cast<uint64_t>(value))),
                OX_ERR_FAILED);
        return checkResult(handle, pair);
    });
}

bool OxHIDSupportsCriticalSection(OxHandle handle) {
    return handle != nullptr && OxSupportsCriticalSection(handle);
}

OxError OxHIDEnterCriticalSection(OxHandle handle) {
    // Tested in place and not with require(), whose exception would escape, as there is no
    // guarded() here.
    return handle != nullptr ? OxEnterCriticalSection(handle) : OX_ERR_ARGUMENT;
}

OxError OxHIDExitCriticalSection(OxHandle handle) {
    return handle != nullptr ? OxExitCriticalSection(handle) : OX_ERR_ARGUMENT;
}

OxError OxHIDReportON(OxHandle handle, OxHIDReportOnCallback onReport, OxHIDReportOffCallback onEnd,
                      void* userData) {
    return guarded([&] {
        // On the heap, because the transport uses the context after this call has returned. Until
        // the transport accepts it, it is owned here and freed on failure; a failed start must
        // therefore not call ReportOff as well, which would delete it twice.
        auto context = std::make_unique<OxHIDReportCallback>(onReport, onEnd, userData);
        const OxError result = OxReportON(handle, OxHIDReportCallback::ReportOn,
                                          OxHIDReportCallback::ReportOff, context.get());
        if (!failed(result)) {
            context.release();  // the transport ends the reports through ReportOff
        }
        return result;
    });
}

OxError OxHIDReportOFF(OxHandle handle) {
    // The context is not freed here: that happens in ReportOff, when the transport calls it.
    return OxReportOFF(handle);
}

uint32_t OxHIDVersion(void) {
    return 0x0103000F;
}

}  // extern "C"
