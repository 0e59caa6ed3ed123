// Small shared pieces of the command layer: the transfer kinds and the mode guards.
#ifndef SNX2_COMMAND_H
#define SNX2_COMMAND_H

#include <cstring>
#include <vector>

#include "guard.h"
#include "manage.h"
#include "numtext.h"

namespace snx2 {

inline CSNX2Manage& reg() { return deviceManage(); }

// Framed get with the wait for the command result.
inline OxError get(int index, uint16_t page, uint16_t usage, uint8_t* data, size_t n) {
    return reg().DoGetCommand(index, page, usage, data, n, 1);
}
inline OxError getNoWait(int index, uint16_t page, uint16_t usage, uint8_t* data, size_t n) {
    return reg().DoGetCommand(index, page, usage, data, n, 0);
}
// Framed set with the pause and the wait for the command result.
inline OxError set(int index, uint16_t page, uint16_t usage, const uint8_t* data, size_t n) {
    return reg().DoSetCommand(index, page, usage, data, n, 1, 1);
}
inline OxError setNoPause(int index, uint16_t page, uint16_t usage, const uint8_t* data, size_t n) {
    return reg().DoSetCommand(index, page, usage, data, n, 1, 0);
}
inline OxError setNoWait(int index, uint16_t page, uint16_t usage, const uint8_t* data, size_t n) {
    return reg().DoSetCommand(index, page, usage, data, n, 0, 1);
}
inline OxError rawGet(int index, uint16_t page, uint16_t usage, uint8_t* data, size_t n) {
    return reg().DoGetCommandRaw(index, page, usage, data, n);
}
inline OxError rawSet(int index, uint16_t page, uint16_t usage, const uint8_t* data, size_t n) {
    return reg().DoSetCommandRaw(index, page, usage, data, n);
}
// The usage's not-supported flag, starting set.
inline bool supported(int index, uint16_t page, uint16_t usage) {
    uint8_t notSupported = 1;
    reg().DoGetFixedDataCommandRaw(index, page, usage, nullptr, nullptr, nullptr, &notSupported,
                                   nullptr);
    return notSupported == 0;
}

// Polls a device's status word while it reads busy (0xFFFE), 100 ms apart, at most `rounds`
// times. Answers the failing read's result, or 0 with the last word (`busy` when the rounds ran
// out on a busy word).
struct Status {
    OxError result = 0;
    uint16_t word = 0;
    bool busy = false;
};
Status pollStatus(int index, uint16_t page, uint16_t usage, int rounds);

// Guards of the commands that depend on the sensor mode.
inline bool factoryGuard(int index) { return reg().ExistTargetDevice(index) && reg().IsFactoryMode(index); }
inline bool runGuard(int index) { return reg().ExistTargetDevice(index) && !reg().IsFactoryMode(index); }
inline bool clipOnGuard(int index) { return reg().IsSNX2(index) && !reg().IsFactoryMode(index); }

constexpr OxError kFailed = 0x80000000, kRange = 0x80000001, kNotSupported = 0x80000007;

}  // namespace snx2

#endif  // SNX2_COMMAND_H
