// The stored byte forms of one CAL data record: a 41-byte header with the record text's
// SHA-256 and a payload. The monitor's copy holds the zlib stream of the text with the header
// in little-endian order; the external file holds the zlib stream of the lowercase hexadecimal
// text of the AES-256 ciphertext of the text, with the header in big-endian order.
//
// Header: version 1 (1 byte), header length 41 (2), payload length (4), 0 (1), SHA-256 of the
// plain record text (32), 0 (1).
//
// Everything read here comes from a monitor or a file: every length is checked against the
// bytes that hold it, and a record that does not fit is refused rather than read short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

constexpr uint8_t kRecordFormatVersion = 1;
constexpr size_t kRecordHeaderLength = 41;
constexpr size_t kRecordHashOffset = 8;
constexpr size_t kRecordHashLength = 32;
// The largest record text that a payload may inflate to. The largest record the agent writes,
// a colour mode with its settings and a calibration result with full 1024-entry tables, is
// about 60 KB of text; a payload that inflates beyond four times that is not one of its
// records and is refused before more is inflated.
constexpr size_t kMaxRecordTextLength = 256u * 1024u;
// The same for the whole CAL data text of the one-blob form: the largest the agent writes, ten
// colour modes with every result filled, is about 450 KB.
constexpr size_t kMaxCALDataTextLength = 1024u * 1024u;

// Stored CAL data beyond the bounds of anything the agent writes (too deep, too many elements,
// too much text once inflated): the data is refused before it is built, and the monitor counts
// as holding no CAL data. Carries 0x80000000 like any other failed read.
class CALDataRefused : public OxErrorException {
public:
    explicit CALDataRefused(const std::string& reason);
};

enum class RecordByteOrder { Monitor, ExternalFile };

struct RecordHeader {
    uint8_t version = 0;
    uint16_t headerLength = 0;
    uint32_t payloadLength = 0;
    std::vector<unsigned char> hash;  // bytes 8 to 39
};

// The zlib stream (default level) of the bytes.
std::string DeflateRecord(const std::string& bytes);
// Inflates one whole zlib stream. Raises OxErrorException (0x80000000) for a stream that is
// damaged or cut short, and CALDataRefused as soon as the text grows beyond `limit` bytes.
std::string InflateRecord(const unsigned char* data, size_t size,
                          size_t limit = kMaxRecordTextLength);

// AES-256-ECB with PKCS #7 padding under the DataEncryptionKey setting, as lowercase
// hexadecimal text without line breaks.
std::string EncryptRecordText(const std::string& text);
// The reverse. Raises a Poco::Exception for text that is not hexadecimal or a ciphertext that
// does not decrypt with valid padding.
std::string DecryptRecordText(const std::string& hex);

// Header and payload; hash must hold 32 bytes (Poco::InvalidArgumentException otherwise).
std::vector<unsigned char> BuildRecordBlob(RecordByteOrder order,
                                           const std::vector<unsigned char>& hash,
                                           const std::string& payload);
// Reads the header fields of the first bytes of a blob (at least 41 of them; fewer raise
// OxErrorException with 0x80000000). Nothing is checked beyond that.
RecordHeader ReadRecordHeader(const unsigned char* data, size_t size, RecordByteOrder order);
// Whether a monitor slot's header says that the slot holds no record (header length 0 or
// 0xFFFF).
bool IsEmptyMonitorRecord(const RecordHeader& header);
// Raises OxErrorException (0x80000000) unless the header's lengths describe a record that
// lies wholly inside `available` bytes: a header length of at least 41 and a payload that is
// not empty and ends within them.
void CheckRecordLengths(const RecordHeader& header, size_t available);

// The monitor's copy of a record text with the given hash.
std::vector<unsigned char> EncodeMonitorRecord(const std::vector<unsigned char>& hash,
                                               const std::string& text);
// The record text of a monitor slot of `size` bytes (the slot's size, or at least header
// length + payload length bytes read from it); empty when the slot holds no record. Raises
// OxErrorException (0x80000000) for lengths beyond the slot or a payload that does not inflate,
// CALDataRefused for a text beyond kMaxRecordTextLength.
std::string DecodeMonitorRecord(const unsigned char* slot, size_t size);

// The external file's bytes of a record text with the given hash.
std::vector<unsigned char> EncodeExternalRecord(const std::vector<unsigned char>& hash,
                                                const std::string& text);
// The record text of an external file's bytes. Raises a Poco::Exception when the file is
// shorter than its lengths say, its payload is empty or does not inflate, the text does not
// decrypt, or the decrypted text's SHA-256 is not the hash of the header.
std::string DecodeExternalRecord(const std::string& file);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
