// The monitors' device file store (page 0xFF02): small named files of fixed-size parameters,
// moved in self-describing 522-byte atomic records or by selection and streamed blocks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "guard.h"
#include "manage.h"
#include "numtext.h"

namespace {

constexpr uint16_t kPage = 0xFF02;
// Usages within the page. 194, 195, 196 and 199 serve the selection method: choose, describe, then
// stream blocks of 128 or 512 bytes. 253 and 254 carry the atomic records.
constexpr uint16_t kSelect = 194, kInfo = 195, kBlock128 = 196, kBlock512 = 199, kAtomicRead = 253,
                   kAtomicWrite = 254;
// An atomic record is a 10-byte header (name 6, parameter 2, block number 2) followed by 512 data
// bytes: 10 + 512 = 522.
constexpr size_t kAtomicData = 512, kAtomicRecord = 522;

// Ten bytes: the name at 0, the parameter at 6 and two zero bytes at 8. Exactly six characters are
// copied with no search for a terminator, so name must have six readable bytes.
std::vector<uint8_t> selectionRecord(const char* name, uint16_t parameter) {
    std::vector<uint8_t> r(10, 0);
    std::memcpy(r.data(), name, 6);
    snx2::put16(r.data() + 6, parameter);
    return r;
}

std::vector<uint8_t> ConvertToAtomicDataFormat(const char* name, uint16_t parameter, uint16_t block,
                                               const uint8_t* data) {
    std::vector<uint8_t> r(kAtomicRecord, 0);
    std::memcpy(r.data(), name, 6);
    snx2::put16(r.data() + 6, parameter);
    snx2::put16(r.data() + 8, block);
    // A read request passes null and keeps the data area zero; a write must supply a full 512
    // bytes, which is why the setter pads its last block first.
    if (data) std::memcpy(r.data() + 10, data, kAtomicData);
    return r;
}

// Selects with parameter 0 and then with the wanted one, stopping if the first step returns
// anything but 0. The blocks that follow carry no name or position, so another selection in
// between would change what they refer to.
OxError select(CSNX2Manage& m, int index, const char* name, uint16_t parameter) {
    std::vector<uint8_t> rec = selectionRecord(name, 0);
    OxError r = m.DoSetCommandRaw(index, kPage, kSelect, rec.data(), rec.size());
    if (r != 0) return r;
    rec = selectionRecord(name, parameter);
    return m.DoSetCommandRaw(index, kPage, kSelect, rec.data(), rec.size());
}

// Usage and size of the selection method's data blocks.
std::pair<uint16_t, size_t> blockUsage(CSNX2Manage& m, int index) {
    // Starting at 0 means 512-byte blocks are used unless the device reports usage 199 as not
    // supported.
    uint8_t notSupported = 0;
    m.DoGetFixedDataCommandRaw(index, kPage, kBlock512, nullptr, nullptr, nullptr, &notSupported,
                               nullptr);
    return notSupported ? std::make_pair(kBlock128, size_t{128}) : std::make_pair(kBlock512, size_t{512});
}

}  // namespace

extern "C" {

bool SNX2P_FSSupported(int index, const char* name) {
    return snx2::guardedBool([&] {
        if (!name) return false;
        CSNX2Manage& m = deviceManage();
        const std::vector<uint8_t> rec = selectionRecord(name, 0);
        if (m.DoSetCommandRaw(index, kPage, kSelect, rec.data(), rec.size()) != 0) return false;
        uint8_t answer[10] = {};
        if (m.DoGetCommandRaw(index, kPage, kSelect, answer, sizeof answer) != 0) return false;
        // The device is taken to know the file if it gives the selected name back; a failed
        // transfer in either direction also yields false.
        return std::memcmp(answer, name, 6) == 0;
    });
}

OxError SNX2P_FSGetFileSize(int index, const char* name, uint32_t* size, uint32_t* count) {
    return snx2::guarded([&]() -> OxError {
        if (!name || !size || !count) return 0x80000001;
        CSNX2Manage& m = deviceManage();
        const std::vector<uint8_t> rec = selectionRecord(name, 0);
        m.DoSetCommandRaw(index, kPage, kSelect, rec.data(), rec.size());
        uint8_t info[16] = {};
        m.DoGetCommandRaw(index, kPage, kInfo, info, sizeof info);
        // The transfer results above are ignored: info starts zeroed, so this name check is what
        // catches a failed or foreign answer. Size is then read at byte 6 and count at byte 8, as
        // 16-bit values of at most 65535.
        if (std::memcmp(info, name, 6) != 0) return 0x80000000;
        *size = snx2::le16(info + 6);
        *count = snx2::le16(info + 8);
        return 0;
    });
}

bool SNX2P_FSHasAtomicCommand(int index) {
    return snx2::guardedBool([&] {
        // Preset to 1, the opposite of blockUsage, so a query that leaves the flag alone means no
        // atomic support and the selection method is used.
        uint8_t notSupported = 1;
        deviceManage().DoGetFixedDataCommandRaw(index, kPage, kAtomicRead, nullptr, nullptr,
                                                nullptr, &notSupported, nullptr);
        return notSupported == 0;
    });
}

OxError SNX2P_FSGetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  void* destination, uint32_t size) {
    return snx2::guarded([&]() -> OxError {
        if (!name || !destination) return 0x80000001;
        // Must come before the block count: with size 0 the unsigned size - 1 would wrap to
        // 4294967295 and give 8388608 blocks.
        if (size == 0) return 0;  // nothing to move
        CSNX2Manage& m = deviceManage();
        auto* out = static_cast<uint8_t*>(destination);
        // Rounds up: 512 bytes need 1 block, 513 need 2. For 1000 bytes the count is 999 / 512 + 1
        // = 2, and the last copy takes 1000 - 512 = 488 bytes.
        const uint32_t blocks = (size - 1) / kAtomicData + 1;
        OxError r = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            const auto request = ConvertToAtomicDataFormat(name, parameter, static_cast<uint16_t>(b), nullptr);
            // The request is written to the same usage that is then read, naming file, parameter
            // and block for the answer that follows.
            r = m.DoSetCommandRaw(index, kPage, kAtomicRead, request.data(), request.size());
            if (OxErrorIsNegative(r)) return r;
            std::vector<uint8_t> answer(kAtomicRecord, 0);
            r = m.DoGetCommandRaw(index, kPage, kAtomicRead, answer.data(), answer.size());
            if (OxErrorIsNegative(r)) return r;
            // The answer must repeat the 10 header bytes; otherwise it belongs to another file,
            // parameter or block and is not copied. Blocks copied earlier stay in the destination.
            if (std::memcmp(answer.data(), request.data(), 10) != 0) return 0x80000000;
            const size_t offset = size_t{b} * kAtomicData;
            std::memcpy(out + offset, answer.data() + 10, std::min(kAtomicData, size - offset));
        }
        return r;
    });
}

OxError SNX2P_FSSetFileDataAtomic(int index, const char* name, uint16_t parameter,
                                  const void* source, uint32_t size) {
    return snx2::guarded([&]() -> OxError {
        if (!name || !source) return 0x80000001;
        if (size == 0) return 0;
        CSNX2Manage& m = deviceManage();
        const auto* in = static_cast<const uint8_t*>(source);
        const uint32_t blocks = (size - 1) / kAtomicData + 1;
        OxError r = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t data[kAtomicData] = {};
            const size_t offset = size_t{b} * kAtomicData;
            // Copies into a zeroed 512-byte buffer, so the tail of a short last block goes out as
            // zeros and the source is not read past size.
            std::memcpy(data, in + offset, std::min(kAtomicData, size - offset));
            const auto rec = ConvertToAtomicDataFormat(name, parameter, static_cast<uint16_t>(b), data);
            r = m.DoSetCommandRaw(index, kPage, kAtomicWrite, rec.data(), rec.size());
            // Stops at the first negative result; blocks already written stay on the device. Other
            // nonzero results let the loop go on, and the last one is returned.
            if (OxErrorIsNegative(r)) return r;
        }
        return r;
    });
}

// The selection method reports its first failing transfer (the blocks before it stay moved).
OxError SNX2P_FSGetFileData(int index, const char* name, uint16_t parameter, void* destination,
                            uint32_t size) {
    return snx2::guarded([&]() -> OxError {
        if (!name || !destination) return 0x80000001;
        // Asked anew on each call. The atomic path accepts non-negative results and goes on, while
        // the selection path below stops at any nonzero one.
        if (SNX2P_FSHasAtomicCommand(index))
            return SNX2P_FSGetFileDataAtomic(index, name, parameter, destination, size);
        CSNX2Manage& m = deviceManage();
        if (OxError r = select(m, index, name, parameter)) return r;
        const auto [usage, blockSize] = blockUsage(m, index);
        auto* out = static_cast<uint8_t*>(destination);
        std::vector<uint8_t> block(blockSize);
        // For 300 bytes in 128-byte blocks the offsets are 0, 128 and 256, and the last copy takes
        // 44 bytes. With size 0 the selection is still made but no block is read.
        for (size_t offset = 0; offset < size; offset += blockSize) {
            std::fill(block.begin(), block.end(), 0);
            if (OxError r = m.DoGetCommandRaw(index, kPage, usage, block.data(), blockSize)) return r;
            std::memcpy(out + offset, block.data(), std::min<size_t>(blockSize, size - offset));
        }
        return 0;
    });
}

// The last block of the selection method is zero after the data, whatever the block size.
OxError SNX2P_FSSetFileData(int index, const char* name, uint16_t parameter, const void* source,
                            uint32_t size) {
    return snx2::guarded([&]() -> OxError {
        if (!name || !source) return 0x80000001;
        if (SNX2P_FSHasAtomicCommand(index))
            return SNX2P_FSSetFileDataAtomic(index, name, parameter, source, size);
        CSNX2Manage& m = deviceManage();
        if (OxError r = select(m, index, name, parameter)) return r;
        const auto [usage, blockSize] = blockUsage(m, index);
        const auto* in = static_cast<const uint8_t*>(source);
        std::vector<uint8_t> block(blockSize);
        for (size_t offset = 0; offset < size; offset += blockSize) {
            std::fill(block.begin(), block.end(), 0);
            std::memcpy(block.data(), in + offset, std::min<size_t>(blockSize, size - offset));
            // Sends the full block size even for a short tail. The device is given no byte count
            // here, so the order of the blocks is what places the data.
            if (OxError r = m.DoSetCommandRaw(index, kPage, usage, block.data(), blockSize)) return r;
        }
        return 0;
    });
}

}  // extern "C"
