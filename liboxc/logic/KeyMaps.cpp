/*
 * Stores a map of keys and values in a fixed-size monitor file and reads it back. Encode packs the
 * map behind a header holding a marker and a checksum, and Decode verifies both before it unpacks
 * the entries. The file methods ask for the size first, because a record always fills the whole
 * file, and then pass the bytes through these two functions. The application and SDK data share
 * this path and differ only in the file name.
 */
#include "logic/KeyMaps.h"

#include <cstring>
#include <string>

#include "logic/ByteHelpers.h"

using oxc::done;

namespace {

constexpr char kSDKFile[] = "BAK328";
constexpr char kApplicationFile[] = "BAK196";
constexpr unsigned char kMagic[4] = {0x41, 0x50, 0x50, 0x00};

}  // namespace

namespace oxc::keymap {

// Each entry is a key length byte, the key, a two-byte value length with the low byte first, and
// the value. The caller's record is changed only once all entries fit, so an error leaves it as it
// was.
OxError Encode(const QORAMonitorInterface::KeyMap& map, unsigned int recordSize,
               std::vector<unsigned char>* record) {
    if (recordSize <= kHeaderSize) {
        return kNotSupported;
    }
    const size_t bodyLength = recordSize - kHeaderSize;
    std::vector<unsigned char> body(bodyLength, 0);
    size_t position = 0;
    for (const auto& [key, value] : map) {
        if (key.empty() || key.size() > 0xFF || value.size() > 0xFFFF) {
            return kBadArgument;
        }
        // Empty values are left out, since Decode treats a value length of 0 as an error. Such a
        // key is missing after a round trip.
        if (value.empty()) {
            continue;
        }
        // The test uses >= to keep at least one zero byte after the last entry, which is where
        // Decode stops. A 3-byte key with a 5-byte value takes 11 bytes and so needs a body of at
        // least 12.
        if (position + key.size() + value.size() + 3 >= bodyLength) {
            return kTooLong;
        }
        body[position++] = static_cast<unsigned char>(key.size());
        std::memcpy(body.data() + position, key.data(), key.size());
        position += key.size();
        write_lebytes_uint16(body.data() + position, static_cast<unsigned short>(value.size()));
        position += 2;
        std::memcpy(body.data() + position, value.data(), value.size());
        position += value.size();
    }
    record->assign(kMagic, kMagic + 4);
    record->resize(kHeaderSize);
    // The checksum goes in bytes 4 and 5 and covers the whole body, zero padding included.
    write_lebytes_uint16(record->data() + 4, QORAMonitorInterface::GetChecksum(body));
    record->insert(record->end(), body.begin(), body.end());
    return 0;
}

// Adds to the map without clearing it: a key already present gets the new value, and entries read
// before an error remain.
OxError Decode(const std::vector<unsigned char>& record, QORAMonitorInterface::KeyMap* map) {
    if (record.size() <= kHeaderSize || std::memcmp(record.data(), kMagic, 4) != 0) {
        return kNoHeader;
    }
    const std::vector<unsigned char> body(record.begin() + kHeaderSize, record.end());
    if (lebytes_to_uint16(record.data() + 4) != QORAMonitorInterface::GetChecksum(body)) {
        return kChecksum;
    }
    const size_t length = body.size();
    size_t position = 0;
    while (position < length) {
        const size_t k = body[position];
        if (k == 0) {
            break;
        }
        // Makes sure that the key and the length field lie inside the body before either is read.
        if (position + k + 3 >= length) {
            return kTooLong;
        }
        const char* keyBytes = reinterpret_cast<const char*>(body.data() + position + 1);
        // The key ends at its first zero byte, even if its stored length is greater.
        const std::string key(keyBytes, strnlen(keyBytes, k));
        const size_t n = lebytes_to_uint16(body.data() + position + 1 + k);
        const size_t end = position + 3 + k + n;
        if (end >= length) {
            return kTooLong;
        }
        if (n == 0) {
            return kFailed;
        }
        (*map)[key].assign(body.begin() + static_cast<long>(position + 3 + k),
                           body.begin() + static_cast<long>(end));
        position = end;
    }
    return 0;
}

}  // namespace oxc::keymap

// Adds the body up as 16-bit words, low byte first, and keeps the lowest 16 bits. An odd last byte
// counts as a low byte: 01 02 03 gives 0x0201 + 0x0003 = 0x0204.
unsigned short QORAMonitorInterface::GetChecksum(std::vector<unsigned char> const& body) {
    unsigned int sum = 0;
    for (size_t i = 0; i < body.size(); i += 2) {
        const unsigned int high = i + 1 < body.size() ? body[i + 1] : 0;
        sum += body[i] | (high << 8);
    }
    return static_cast<unsigned short>(sum);
}

signed char QORAMonitorInterface::FSSupportedApplicationData(const char* name) {
    unsigned int size = 0;
    unsigned int count = 0;
    const OxError rc = FSGetFileSize(name, &size, &count);
    // The file needs room for at least one body byte after the header; reading, writing and
    // resetting make the same test.
    return done(rc) && count != 0 && size > oxc::keymap::kHeaderSize ? 1 : 0;
}

signed char QORAMonitorInterface::FSSupportedApplicationData() {
    return FSSupportedApplicationData(kApplicationFile);
}

signed char QORAMonitorInterface::FSSupportedSDKData() {
    return FSSupportedApplicationData(kSDKFile);
}

OxError QORAMonitorInterface::FSGetApplicationData(const char* name, KeyMap* map) {
    if (map == nullptr) {
        return oxc::kNoBuffer;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    if (!done(FSGetFileSize(name, &size, &count)) || count == 0 ||
        size <= oxc::keymap::kHeaderSize) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> record(size, 0);
    const OxError rc = FSGetFileData(name, 0, record.data(), size);
    if (!done(rc)) {
        return rc;
    }
    const OxError parsed = oxc::keymap::Decode(record, map);
    // Decode's error comes first; if there is none, the file read's own return code is passed on.
    return parsed != 0 ? parsed : rc;
}

OxError QORAMonitorInterface::FSGetApplicationData(KeyMap* map) {
    return FSGetApplicationData(kApplicationFile, map);
}

OxError QORAMonitorInterface::FSGetSDKData(KeyMap* map) {
    return FSGetApplicationData(kSDKFile, map);
}

OxError QORAMonitorInterface::FSSetApplicationData(const char* name, KeyMap const& map) {
    unsigned int size = 0;
    unsigned int count = 0;
    if (!done(FSGetFileSize(name, &size, &count)) || count == 0 ||
        size <= oxc::keymap::kHeaderSize) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> record;
    const OxError rc = oxc::keymap::Encode(map, size, &record);
    if (rc != 0) {
        return rc;
    }
    // Encode pads the record to exactly the file's size, so size bytes can be taken from it.
    return FSSetFileData(name, 0, record.data(), size);
}

OxError QORAMonitorInterface::FSSetApplicationData(KeyMap const& map) {
    return FSSetApplicationData(kApplicationFile, map);
}

OxError QORAMonitorInterface::FSSetSDKData(KeyMap const& map) {
    return FSSetApplicationData(kSDKFile, map);
}

OxError QORAMonitorInterface::FSResetApplicationData(const char* name) {
    unsigned int size = 0;
    unsigned int count = 0;
    if (!done(FSGetFileSize(name, &size, &count)) || count == 0 ||
        size <= oxc::keymap::kHeaderSize) {
        return oxc::kNotSupported;
    }
    // Filling with 0xFF destroys the marker, so a later read returns kNoHeader instead of an empty
    // map.
    const std::vector<unsigned char> record(size, 0xFF);
    return FSSetFileData(name, 0, record.data(), size);
}

OxError QORAMonitorInterface::FSResetApplicationData() {
    return FSResetApplicationData(kApplicationFile);
}

OxError QORAMonitorInterface::FSResetSDKData() {
    return FSResetApplicationData(kSDKFile);
}
