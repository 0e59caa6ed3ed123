// The key-map record of the application and SDK data files: the magic "APP\0", a 16-bit
// checksum of the body and the body, a list of (key length, key, value length, value) entries
// ended by a zero key length.
#ifndef OXC_LOGIC_KEYMAPS_H
#define OXC_LOGIC_KEYMAPS_H

#include <vector>

#include "logic/QORAMonitorInterface.h"

namespace oxc::keymap {

constexpr unsigned int kHeaderSize = 6;
constexpr OxError kNoHeader = 0x80000005u;
constexpr OxError kTooLong = 0x80000011u;
constexpr OxError kChecksum = 0x80000016u;

// A whole record of `recordSize` bytes. kTooLong when the map does not fit (at least one zero
// byte must follow the last entry); kBadArgument for a key or value the length fields cannot
// carry. Entries with an empty value are not written: they would end the list for a reader.
OxError Encode(const QORAMonitorInterface::KeyMap& map, unsigned int recordSize,
               std::vector<unsigned char>* record);
// Merges the entries of a record into `map`: kNoHeader, kChecksum, kTooLong for an entry that
// runs past the body, kFailed for an entry with an empty value; entries before an error stay.
OxError Decode(const std::vector<unsigned char>& record, QORAMonitorInterface::KeyMap* map);

}  // namespace oxc::keymap

#endif
