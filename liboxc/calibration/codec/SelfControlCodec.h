// The small self-calibration controls as the monitor's values and blocks: the monitor-side
// mutex (item 0xFF030080), the control colour mode (0xFF030081), the self index (0xFF030084),
// target pairing (0xFF030027), the target enable mask (0xFF03002A or 0xFF030021), ambient light
// (0xFF030002, 0xFF030053), the usage time with real-time clock (0xFF030092) and the aging time
// (0xFF0300E0). A block shorter than its fields is refused with 0x80000003; failures are thrown
// as oxc::OxErrorException.
#ifndef OXC_CALIBRATION_CODEC_SELFCONTROLCODEC_H
#define OXC_CALIBRATION_CODEC_SELFCONTROLCODEC_H

#include <cstddef>
#include <optional>
#include <vector>

#include "calibration/codec/CodecBytes.h"
#include "oxctrl_selfcal_types.h"

namespace qora_oxc {

// Mutex block {owner, value}; owner 0 is free. The host may take it when it is free or its own,
// and give it back ({0, 0}) only when it is its own. Between hosts the read and the write must
// run inside the monitor's critical section where the monitor offers one, or two hosts can both
// see it free.
constexpr size_t kSelfMutexSize = 2;
bool SelfMutexMayLock(const unsigned char* block, size_t size, uint8_t owner);
bool SelfMutexMayUnlock(const unsigned char* block, size_t size, uint8_t owner);
CodecBytes EncodeSelfMutex(uint8_t owner, uint8_t value);

// Control colour mode: raw 0, 1, 2, 15 <-> code 1, 2, 4, 0x8000 <-> colour mode 28, 29, 30, -1.
// A raw value or code outside the table has none.
std::optional<unsigned int> SelfControlCodeFromRaw(long raw);
// Code 4 -> 2, 0x8000 -> 15, 2 -> 1, anything else 0.
long SelfControlCodeToRaw(unsigned int code);
std::optional<OxCtrlLumaform> SelfControlCodeToMode(unsigned int code);
std::optional<unsigned int> SelfControlModeToCode(OxCtrlLumaform mode);

// Self index block {colour mode (255 = -1), index within the mode}.
constexpr size_t kSelfIndexSize = 2;
CodecBytes EncodeSelfIndex(OxCtrlLumaform mode, int index);
void DecodeSelfIndex(const unsigned char* block, size_t size, OxCtrlLumaform& mode, int& index);

// Pairing: one byte per target, the paired colour mode, 255 = none (-1).
std::vector<unsigned int> DecodeSelfPairing(const unsigned char* block, size_t size);
// The block with the first min(size, count) bytes replaced by the low bytes of `modes`;
// `changed` tells whether any byte differs.
CodecBytes UpdateSelfPairing(const unsigned char* block, size_t size, const unsigned int* modes,
                             size_t count, bool& changed);

// Enable mask: bit i = target i enabled, 16 targets.
std::vector<signed char> SelfEnableFlags(unsigned long mask, size_t count);
unsigned long SelfEnableMask(const std::vector<signed char>& flags);

// Ambient light {lux, x x 10000, y x 10000}. Reading sets Y to lux / 3.1415926535 and x, y,
// leaving the colour's other members; writing keeps the integer part of the lux.
constexpr size_t kAmbientLightSize = 6;
CodecBytes EncodeAmbientLight(double lux, const colour& c);
void DecodeAmbientLight(const unsigned char* block, size_t size, double* lux, colour* c);

// {hours (32-bit), minutes (8-bit), clock count (16-bit)}.
constexpr size_t kUsageTimeWithRTCSize = 7;
OxCtrlUsageTimeWithRTC DecodeUsageTimeWithRTC(const unsigned char* block, size_t size);

// Aging times are one byte each: larger values are written as 255.
uint8_t SelfAgingTimeByte(unsigned int value);

}  // namespace qora_oxc

#endif
