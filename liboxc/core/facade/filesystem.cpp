// Single keys of the SDK and application data stores: each access reads the whole store, and
// each change writes the whole store back, under the monitor's lock.
#include <cstring>

#include "core/QORAMonitor.h"
#include "logic/KeyMaps.h"

using oxc::done;

namespace {

using KeyMap = QORAMonitorInterface::KeyMap;
using Reader = OxError (QORAMonitorInterface::*)(KeyMap*);
using Writer = OxError (QORAMonitorInterface::*)(KeyMap const&);

// Reads the whole store into a map through the given member and picks one key from it. `length`
// carries the room in `buffer` on the way in and the number of bytes on the way out; a null
// `buffer` asks for the size alone.
OxError readKey(const oxc::dispatch::Interfaces& objects, Reader read, const char* key,
                unsigned char* buffer, unsigned int* length) {
    if (length == nullptr || key == nullptr) {
        return oxc::kBadArgument;
    }
    KeyMap map;
    const OxError rc = oxc::dispatch::firstDone(
        objects, [&](QORAMonitorInterface& o) { return (o.*read)(&map); });
    if (!done(rc)) {
        *length = 0;
        return rc;
    }
    const auto found = map.find(key);
    // A missing key keeps the result of the successful read; only the length of 0 shows it, just
    // as for an empty value.
    if (found == map.end()) {
        *length = 0;
        return rc;
    }
    const std::vector<unsigned char>& value = found->second;
    if (buffer == nullptr) {
        *length = static_cast<unsigned int>(value.size());
        return rc;
    }
    // A short buffer gets the beginning of the value and still a success: room for 4 and a value
    // of 10 bytes copies 4 and reports 4. Ask for the size first to get the whole value.
    const size_t n = std::min<size_t>(*length, value.size());
    std::memcpy(buffer, value.data(), n);
    *length = static_cast<unsigned int>(n);
    return rc;
}

// Reads the store, changes one key in the map and writes the whole map back, so the other keys
// survive only because they were read first.
OxError writeKey(const oxc::dispatch::Interfaces& objects, Reader read, Writer write,
                 const char* key, const unsigned char* data, unsigned int length) {
    if (key == nullptr) {
        return oxc::kBadArgument;
    }
    KeyMap map;
    const OxError rc = oxc::dispatch::firstDone(
        objects, [&](QORAMonitorInterface& o) { return (o.*read)(&map); });
    // A store without its header (never written, or reset) starts afresh. A store that fails
    // its checksum still holds other applications' keys: it is not overwritten.
    if (!done(rc) && rc != oxc::keymap::kNoHeader) {
        return rc;
    }
    // Null data or a length of 0 removes the key, so an empty value cannot be stored. Removing a
    // key that is not there still writes the store.
    if (data != nullptr && length > 0) {
        map[key].assign(data, data + length);
    } else {
        map.erase(key);
    }
    return oxc::dispatch::firstDone(objects,
                                    [&](QORAMonitorInterface& o) { return (o.*write)(map); });
}

}  // namespace

OxError QORAMonitor::OxFSGetSDKDataForKey(const char* key, unsigned char* buffer,
                                          unsigned int* size) {
    return readKey(interfaces_, &QORAMonitorInterface::FSGetSDKData, key, buffer, size);
}

OxError QORAMonitor::OxPrivateFSGetApplicationDataForKey(const char* key, unsigned char* buffer,
                                                         unsigned int* size) {
    // The cast names the member that takes a KeyMap pointer, the signature readKey calls.
    return readKey(interfaces_,
                   static_cast<Reader>(&QORAMonitorInterface::FSGetApplicationData), key, buffer,
                   size);
}

OxError QORAMonitor::OxFSSetSDKDataForKey(const char* key, const unsigned char* data,
                                          unsigned int size) {
    // Reader and writer must belong to the same store; a mixed pair would replace one store with
    // the contents of the other.
    return writeKey(interfaces_, &QORAMonitorInterface::FSGetSDKData,
                    &QORAMonitorInterface::FSSetSDKData, key, data, size);
}

OxError QORAMonitor::OxPrivateFSSetApplicationDataForKey(const char* key, const unsigned char* data,
                                                         unsigned int size) {
    return writeKey(interfaces_, static_cast<Reader>(&QORAMonitorInterface::FSGetApplicationData),
                    static_cast<Writer>(&QORAMonitorInterface::FSSetApplicationData), key, data,
                    size);
}
