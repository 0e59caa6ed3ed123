/*
 * Turns the text of one record into its stored bytes and back. The monitor path deflates the text
 * and puts a header in front; the external path encrypts the text to hexadecimal before the same
 * two steps. Decoding runs in reverse and depends on its order: ReadRecordHeader only parses,
 * CheckRecordLengths has to pass before the payload is touched, InflateRecord bounds the output,
 * and for an external file the hash is compared last, on the decrypted text. The two paths write
 * their header numbers in opposite byte orders, so a blob has to be read with the order it was
 * built with.
 */
#include "utils/RecordCodec.h"

#include <zlib.h>

#include <Poco/Exception.h>

#include <algorithm>
#include <limits>

#include <hgsys/Numbers.h>

#include "config/DataCipher.h"
#include "device/OxErrorException.h"
#include "utils/SHA256.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// Shared by Refuse and CALDataRefused, so the code alone does not tell damaged data from data
// beyond the bounds; only the exception class does.
constexpr OxError kRecordFailure = 0x80000000u;
constexpr size_t kInflateChunk = 64 * 1024;
// zlib counts in unsigned int; larger inputs are fed in steps of this size.
constexpr size_t kZlibStep = std::numeric_limits<uInt>::max() / 2;

[[noreturn]] void Refuse(const std::string& what) {
    throw OxErrorException("CAL data record: " + what, kRecordFailure);
}

// The lowest byte goes first for Monitor and last for ExternalFile: 41 in two bytes is 29 00 or 00
// 29 in hexadecimal. Bits above the width are dropped, so the caller makes sure that the value
// fits.
void PutNumber(unsigned char* out, uint64_t value, size_t width, RecordByteOrder order) {
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (order == RecordByteOrder::Monitor ? i : width - 1 - i);
        out[i] = static_cast<unsigned char>(value >> shift);
    }
}

// Mirrors PutNumber, for widths up to 4, as the result has 32 bits. The bytes 29 00 read in
// Monitor order give 41, but in ExternalFile order 10,496.
uint32_t GetNumber(const unsigned char* in, size_t width, RecordByteOrder order) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (order == RecordByteOrder::Monitor ? i : width - 1 - i);
        value |= static_cast<uint32_t>(in[i]) << shift;
    }
    return value;
}

const unsigned char* Bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string DeflateRecord(const std::string& bytes) {
    if (bytes.size() > kZlibStep)
        Refuse("text too long to compress");
    // compressBound gives the worst-case size, so compress2 cannot run out of room. It takes the
    // capacity in length and leaves there the number of bytes written, to which the string is then
    // cut.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &length, Bytes(bytes),
                  static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        Refuse("compression failed");
    out.resize(length);
    return out;
}

CALDataRefused::CALDataRefused(const std::string& reason)
    : OxErrorException("CAL data: " + reason, kRecordFailure) {}

std::string InflateRecord(const unsigned char* data, size_t size, size_t limit) {
    if (size > kZlibStep)
        Refuse("payload too long");
    // The zeroed structure leaves zlib's allocator pointers null, which makes inflateInit use its
    // default ones.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        Refuse("inflate cannot start");
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    // The output never grows past one byte beyond the limit: that byte tells a text of exactly
    // `limit` bytes from a longer one.
    std::string out;
    int result = Z_OK;
    // With the default limit of 262,144 the output can grow by four chunks of 65,536 and then by
    // one of a single byte. A text of exactly the limit leaves that byte unused and ends the
    // stream; a longer one fills it and stops the loop.
    while (result == Z_OK && out.size() <= limit) {
        const size_t start = out.size();
        const size_t chunk = std::min(kInflateChunk, limit + 1 - start);
        out.resize(start + chunk);
        stream.next_out = reinterpret_cast<Bytef*>(&out[start]);
        stream.avail_out = static_cast<uInt>(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what inflate left unused of the chunk, so only bytes really written stay in
        // the string and the next pass starts right after them.
        out.resize(start + chunk - stream.avail_out);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;  // the input ended before the stream did
    }
    // Freed before the checks below, so that a refusal does not leak the inflate state.
    inflateEnd(&stream);
    // Tested before the result: a text that is too long stops the loop with the stream unfinished,
    // and would otherwise be reported as a damaged payload rather than as CALDataRefused.
    if (out.size() > limit)
        throw CALDataRefused("the record inflates to more than " + std::to_string(limit) +
                             " bytes");
    if (result != Z_STREAM_END)
        Refuse("payload does not inflate");
    return out;
}

std::string EncryptRecordText(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    const std::string cipher = config::CreateDataCipher()->encryptString(text);
    std::string hex(cipher.size() * 2, '\0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and its shifted value no
        // valid index into the digits.
        const auto byte = static_cast<unsigned char>(cipher[i]);
        hex[2 * i] = digits[byte >> 4];
        hex[2 * i + 1] = digits[byte & 0x0F];
    }
    return hex;
}

std::string DecryptRecordText(const std::string& hex) {
    // An even length guarantees that every high digit has a low one, so the index 2 * i + 1 stays
    // inside the text.
    if (hex.size() % 2 != 0)
        throw Poco::DataFormatException("CAL data record: odd number of hexadecimal digits");
    std::string cipher(hex.size() / 2, '\0');
    for (size_t i = 0; i < cipher.size(); ++i) {
        const int high = hgsys::HexDigitValue(hex[2 * i]);
        const int low = hgsys::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw Poco::DataFormatException("CAL data record: text is not hexadecimal");
        cipher[i] = static_cast<char>(high << 4 | low);
    }
    return config::CreateDataCipher()->decryptString(cipher);
}

std::vector<unsigned char> BuildRecordBlob(RecordByteOrder order,
                                           const std::vector<unsigned char>& hash,
                                           const std::string& payload) {
    if (hash.size() != kRecordHashLength)
        throw Poco::InvalidArgumentException("CAL data record: the hash is not 32 bytes");
    // Keeps header plus payload within 32 bits, so the length also fits its four-byte field.
    if (payload.size() > std::numeric_limits<uint32_t>::max() - kRecordHeaderLength)
        Refuse("payload too long");
    // The zero fill supplies bytes 7 and 40, which nothing below writes. A payload of 100 bytes
    // makes a blob of 141, with the hash in bytes 8 to 39 and the payload from byte 41.
    std::vector<unsigned char> blob(kRecordHeaderLength + payload.size(), 0);
    blob[0] = kRecordFormatVersion;
    PutNumber(&blob[1], kRecordHeaderLength, 2, order);
    PutNumber(&blob[3], payload.size(), 4, order);
    std::copy(hash.begin(), hash.end(), blob.begin() + kRecordHashOffset);
    std::copy(payload.begin(), payload.end(), blob.begin() + kRecordHeaderLength);
    return blob;
}

RecordHeader ReadRecordHeader(const unsigned char* data, size_t size, RecordByteOrder order) {
    if (size < kRecordHeaderLength)
        Refuse("shorter than its header");
    RecordHeader header;
    header.version = data[0];
    header.headerLength = static_cast<uint16_t>(GetNumber(data + 1, 2, order));
    header.payloadLength = GetNumber(data + 3, 4, order);
    header.hash.assign(data + kRecordHashOffset, data + kRecordHashOffset + kRecordHashLength);
    return header;
}

bool IsEmptyMonitorRecord(const RecordHeader& header) {
    return header.headerLength == 0 || header.headerLength == 0xFFFF;
}

void CheckRecordLengths(const RecordHeader& header, size_t available) {
    if (header.headerLength < kRecordHeaderLength)
        Refuse("header length " + std::to_string(header.headerLength) + " too short");
    if (header.payloadLength == 0)
        Refuse("empty payload");
    // Added in 64 bits: in 32 bits a header length of 41 and a payload length of 0xFFFFFFFF would
    // wrap to 40 and pass the test below.
    const uint64_t end = uint64_t{header.headerLength} + header.payloadLength;
    if (end > available)
        Refuse("header length " + std::to_string(header.headerLength) + " and payload length " +
               std::to_string(header.payloadLength) + " exceed the " + std::to_string(available) +
               " bytes that hold the record");
}

std::vector<unsigned char> EncodeMonitorRecord(const std::vector<unsigned char>& hash,
                                               const std::string& text) {
    return BuildRecordBlob(RecordByteOrder::Monitor, hash, DeflateRecord(text));
}

std::string DecodeMonitorRecord(const unsigned char* slot, size_t size) {
    const RecordHeader header = ReadRecordHeader(slot, size, RecordByteOrder::Monitor);
    // Has to come before CheckRecordLengths, which would raise for a header length of 0 where an
    // unused slot should give an empty text.
    if (IsEmptyMonitorRecord(header))
        return std::string();
    CheckRecordLengths(header, size);
    // The payload is found through the stored header length, not the constant 41, so a record with
    // a longer header is read as well.
    return InflateRecord(slot + header.headerLength, header.payloadLength);
}

// Encryption comes first because ciphertext hardly compresses, while its hexadecimal form uses
// only 16 characters and deflate wins back much of the doubling. The hash is stored as given and
// has to be that of the plain text, or DecodeExternalRecord rejects the file.
std::vector<unsigned char> EncodeExternalRecord(const std::vector<unsigned char>& hash,
                                                const std::string& text) {
    return BuildRecordBlob(RecordByteOrder::ExternalFile, hash,
                           DeflateRecord(EncryptRecordText(text)));
}

// Inflating is limited to 2 * (262,144 + 16) = 524,320 characters, since the payload is
// hexadecimal text here and the default limit would refuse large but valid records.
std::string DecodeExternalRecord(const std::string& file) {
    const RecordHeader header =
        ReadRecordHeader(Bytes(file), file.size(), RecordByteOrder::ExternalFile);
    CheckRecordLengths(header, file.size());
    // The hexadecimal text of the ciphertext: two digits a byte, one block of padding at most.
    std::string text = DecryptRecordText(InflateRecord(
        Bytes(file) + header.headerLength, header.payloadLength, 2 * (kMaxRecordTextLength + 16)));
    // The header's hash is what the store compares with the monitor's copy; a file whose text
    // is not the one that hash names (put together from two files, or forged) is not used.
    if (SHA256::Of(text) != header.hash)
        throw Poco::DataFormatException("CAL data record: the text does not match its hash");
    return text;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
