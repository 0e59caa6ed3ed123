/*
 * Carries sensor commands over USB as feature reports. The framed calls first ask whether the
 * usage exists, then move a report two bytes longer than the caller's data: a get drops those two
 * bytes, a set fills them with the PIN held by the base class. The raw calls pass the caller's
 * buffer through as it is, so their callers build and parse the whole report themselves. The
 * device handle must be set before any of these calls.
 */
#include "control.h"

#include <vector>

#include "clock.h"

// The flag starts at 0, so a usage counts as supported unless the query sets it; the query's own
// result is not looked at.
bool CSNX2ControlUSB::unsupported(uint16_t page, uint16_t usage) {
    uint8_t notSupported = 0;
    OxGetFixedData(handle_, page, usage, nullptr, nullptr, nullptr, &notSupported, nullptr);
    return notSupported != 0;
}

OxError CSNX2ControlUSB::DoGetCommand(uint16_t page, uint16_t usage, uint8_t* data,
                                      uint64_t length) {
    if (unsupported(page, usage)) return 0x80000007;
    std::vector<uint8_t> buffer(length + 2, 0);
    const OxError r = OxGetFeatureArray(handle_, page, usage, buffer.data(), length + 2);
    // Copied whatever the transfer returned, so data is overwritten even on failure and the caller
    // must check the result first. A zero length leaves data untouched, and it may then be null.
    if (length != 0) std::copy(buffer.begin() + 2, buffer.end(), data);
    return r;
}

OxError CSNX2ControlUSB::DoSetCommand(uint16_t page, uint16_t usage, const uint8_t* data,
                                      uint64_t length, signed char wait) {
    if (unsupported(page, usage)) return 0x80000007;
    std::vector<uint8_t> buffer(length + 2, 0);
    // High byte first: a PIN of 0x1234 is sent as 0x12, 0x34.
    buffer[0] = static_cast<uint8_t>(GetPIN() >> 8);
    buffer[1] = static_cast<uint8_t>(GetPIN() & 0xFF);
    if (length != 0) std::copy(data, data + length, buffer.begin() + 2);
    const OxError r = OxSetFeatureArray(handle_, page, usage, buffer.data(), buffer.size());
    // The 100 ms pause follows a failed transfer too, and delays the caller's thread.
    if (wait) snx2::sleepMs(100);
    return r;
}

OxError CSNX2ControlUSB::DoGetCommandRaw(uint16_t page, uint16_t usage, uint8_t* data,
                                         uint64_t length) {
    return OxGetFeatureArray(handle_, page, usage, data, length);
}

OxError CSNX2ControlUSB::DoSetCommandRaw(uint16_t page, uint16_t usage, const uint8_t* data,
                                         uint64_t length) {
    return OxSetFeatureArray(handle_, page, usage, data, length);
}

OxError CSNX2ControlUSB::DoGetFixedDataCommandRaw(uint16_t page, uint16_t usage, uint8_t* reportId,
                                                  int64_t* logicalMax, int64_t* logicalMin,
                                                  uint8_t* notSupported, uint64_t* byteLength) {
    return OxGetFixedData(handle_, page, usage, reportId, logicalMax, logicalMin, notSupported,
                          byteLength);
}
