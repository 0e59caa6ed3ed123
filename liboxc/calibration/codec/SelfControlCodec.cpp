/*
 * Translates the small self-calibration controls between the monitor's bytes and the caller's
 * values. The colour mode conversions search one shared table in either direction, while the other
 * functions work on a block or value passed in and keep no state. The mutex functions just judge
 * or build a block; reading it, deciding and writing it back in that order is up to the caller.
 */
#include "calibration/codec/SelfControlCodec.h"

#include "logic/ByteHelpers.h"

namespace qora_oxc {

namespace {

struct ControlRow {
    long raw;
    unsigned int code;
    OxCtrlLumaform mode;
};
// No value repeats within a column, so a search by raw value, code or mode finds at most one row.
constexpr ControlRow kControl[] = {{0, 1, 28}, {1, 2, 29}, {2, 4, 30}, {15, 0x8000, -1}};

}  // namespace

bool SelfMutexMayLock(const unsigned char* block, size_t size, uint8_t owner) {
    codec::requireSize(size, kSelfMutexSize);
    return block[0] == 0 || block[0] == owner;
}

bool SelfMutexMayUnlock(const unsigned char* block, size_t size, uint8_t owner) {
    codec::requireSize(size, kSelfMutexSize);
    // An owner of 0 would match a free block, so a host needs a nonzero number of its own.
    return block[0] == owner;
}

CodecBytes EncodeSelfMutex(uint8_t owner, uint8_t value) {
    return {owner, value};
}

std::optional<unsigned int> SelfControlCodeFromRaw(long raw) {
    for (const ControlRow& r : kControl) {
        if (r.raw == raw) {
            return r.code;
        }
    }
    return std::nullopt;
}

// The fallback 0 is also the raw value of code 1, so the result alone does not show that a code
// was unknown; SelfControlCodeToMode does.
long SelfControlCodeToRaw(unsigned int code) {
    for (const ControlRow& r : kControl) {
        if (r.code == code) {
            return r.raw;
        }
    }
    return 0;
}

std::optional<OxCtrlLumaform> SelfControlCodeToMode(unsigned int code) {
    for (const ControlRow& r : kControl) {
        if (r.code == code) {
            return r.mode;
        }
    }
    return std::nullopt;
}

std::optional<unsigned int> SelfControlModeToCode(OxCtrlLumaform mode) {
    for (const ControlRow& r : kControl) {
        if (r.mode == mode) {
            return r.code;
        }
    }
    return std::nullopt;
}

CodecBytes EncodeSelfIndex(OxCtrlLumaform mode, int index) {
    // Mode -1 narrows to 255, which DecodeSelfIndex turns back into -1. The index keeps its low
    // byte, so 256 is stored as 0.
    return {static_cast<unsigned char>(mode), static_cast<unsigned char>(index)};
}

void DecodeSelfIndex(const unsigned char* block, size_t size, OxCtrlLumaform& mode, int& index) {
    codec::requireSize(size, kSelfIndexSize);
    mode = block[0] == 255 ? -1 : block[0];
    index = block[1];
}

std::vector<unsigned int> DecodeSelfPairing(const unsigned char* block, size_t size) {
    // Any length is accepted, one entry per byte; an empty block gives an empty list.
    std::vector<unsigned int> modes(size);
    for (size_t i = 0; i < size; ++i) {
        modes[i] = block[i] == 255 ? 0xFFFFFFFFu : block[i];
    }
    return modes;
}

CodecBytes UpdateSelfPairing(const unsigned char* block, size_t size, const unsigned int* modes,
                             size_t count, bool& changed) {
    // Starting from a copy keeps the pairing of targets beyond `count`.
    CodecBytes out(block, block + size);
    changed = false;
    for (size_t i = 0; i < size && i < count; ++i) {
        const auto b = static_cast<unsigned char>(modes[i]);
        // Compared before the byte is overwritten, and once true it stays true.
        changed = changed || out[i] != b;
        out[i] = b;
    }
    return out;
}

std::vector<signed char> SelfEnableFlags(unsigned long mask, size_t count) {
    // The cap also keeps the shift below within the width of the mask. Mask 5 with count 4 gives
    // 1, 0, 1, 0.
    std::vector<signed char> flags(count < 16 ? count : 16);
    for (size_t i = 0; i < flags.size(); ++i) {
        flags[i] = (mask >> i) & 1u ? 1 : 0;
    }
    return flags;
}

unsigned long SelfEnableMask(const std::vector<signed char>& flags) {
    unsigned long mask = 0;
    for (size_t i = 0; i < flags.size() && i < 16; ++i) {
        if (flags[i] != 0) {
            mask |= 1ul << i;
        }
    }
    return mask;
}

CodecBytes EncodeAmbientLight(double lux, const colour& c) {
    CodecBytes block(kAmbientLightSize, 0);
    // The fraction is cut, not rounded: 250.9 lux is stored as 250.
    write_lebytes_uint16(block.data(),
                         static_cast<uint16_t>(static_cast<uint64_t>(codec::integerPart(lux))));
    write_lebytes_uint16(block.data() + 2, codec::scaledU16(c.x, 10000.0));
    write_lebytes_uint16(block.data() + 4, codec::scaledU16(c.y, 10000.0));
    return block;
}

void DecodeAmbientLight(const unsigned char* block, size_t size, double* lux, colour* c) {
    codec::requireSize(size, kAmbientLightSize);
    const double illuminance = lebytes_to_uint16(block);
    // Either output may be null when the caller does not want it.
    if (lux) {
        *lux = illuminance;
    }
    if (c) {
        // The monitors' own constant, not a longer pi.
        c->Y = illuminance / 3.1415926535;
        c->x = lebytes_to_uint16(block + 2) / 10000.0;
        c->y = lebytes_to_uint16(block + 4) / 10000.0;
    }
}

OxCtrlUsageTimeWithRTC DecodeUsageTimeWithRTC(const unsigned char* block, size_t size) {
    codec::requireSize(size, kUsageTimeWithRTCSize);
    OxCtrlUsageTimeWithRTC t{};
    t.hours = lebytes_to_uint32(block);
    t.minutes = block[4];
    t.clockValue = lebytes_to_uint16(block + 5);
    return t;
}

uint8_t SelfAgingTimeByte(unsigned int value) {
    // Without the limit, 300 would be stored as 44.
    return value > 255 ? 255 : static_cast<uint8_t>(value);
}

}  // namespace qora_oxc
