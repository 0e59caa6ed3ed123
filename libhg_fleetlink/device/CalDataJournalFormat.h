// The byte form of a CAL data store's journal (CalDataJournal.h): the helpers that the
// recovery shares with the encoder and the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

// The monitor writes its file store in pages of 128 or 512 bytes, padding the last page of a
// write with zeros; a write that ends on a 512-byte boundary is whole on either.
constexpr size_t kWholePages = 512;

uint32_t Crc32(const unsigned char* data, size_t length);
size_t ChunkCount(size_t length);
size_t RoundUp(size_t length, size_t unit);
// Whether the bytes end in the SHA-256 of everything before it.
bool HasWholeDigest(const std::string& bytes);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
