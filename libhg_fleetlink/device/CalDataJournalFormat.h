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
// What names a journal in a torn mark, 32 bytes for any bytes: the SHA-256 that ends a whole
// journal; the SHA-256 of all the bytes of one that fails its checksum (cut to any length, even
// to nothing, or changed), which a put-back of a whole journal matches only when they are that
// journal's bytes before its digest.
std::string JournalDigest(const std::string& bytes);
// Whether the bytes are the placeholder that a store writes at its journal's name, and removes
// again, before any monitor write (CheckCalDataStoreCanBegin): zero bytes only.
bool IsStorePlaceholder(const std::string& bytes);

// The content of a monitor's torn mark (CalDataTornMarkPath in CalDataJournal.h).
struct TornMarkContent {
    std::string serial;
    std::string model;
    std::string journalDigest;  // of the journal whose saved data the monitor did not take back
};
std::string EncodeTornMark(const TornMarkContent& mark);
// False for bytes that are not one whole mark of version 1.
bool DecodeTornMark(const std::string& bytes, TornMarkContent& mark);

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
