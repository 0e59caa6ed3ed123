// The CAL data of a monitor in its calibration-data file and in the external files.
#include "device/CalDataStore.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cstdint>

#include <oxctrl.h>

#include "app/Logger.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

constexpr OxError kFailed = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
// The hash and the lengths of a record lie in its first 512 bytes.
constexpr unsigned kHeaderReadLength = 512;
// The slot lengths are 16-bit numbers; anything larger is not a slot the agent can use.
constexpr unsigned kMaxSlotSize = 0x10000;
// The key-lock state that holds the monitor's keys while the CAL data is written.
constexpr OxCtrlKeyLockState kKeysLockedForStore = 2;

struct Slots {
    unsigned size = 0;   // bytes of one slot
    unsigned count = 0;  // slots of the file
};

// The file's slot size and count, with `index` checked against them.
Slots SlotsFor(const std::string& serial, const std::string& model, int index) {
    Slots slots;
    HG_OX_CHECK(OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &slots.size, &slots.count));
    if (index < 0 || static_cast<unsigned>(index) >= slots.count)
        HG_OX_CHECK(kBadArgument);
    if (slots.size > kMaxSlotSize)
        HG_OX_CHECK(kFailed);
    return slots;
}

std::vector<unsigned char> ReadSlot(const std::string& serial, const std::string& model,
                                    int index, unsigned length) {
    std::vector<unsigned char> bytes(length, 0);
    if (length > 0)
        HG_OX_CHECK(OxCtrlFSGetCalDataData(serial.c_str(), model.c_str(),
                                           static_cast<unsigned>(index), bytes.data(), length));
    return bytes;
}

// The header of the slot's first bytes; false when they cannot hold one.
bool HeaderOf(const std::vector<unsigned char>& bytes, RecordHeader& header) {
    if (bytes.size() < kRecordHeaderLength)
        return false;
    header = ReadRecordHeader(bytes.data(), bytes.size(), RecordByteOrder::Monitor);
    return true;
}

bool HoldsWholeRecord(const RecordHeader& header, size_t slotSize) {
    try {
        CheckRecordLengths(header, slotSize);
        return true;
    } catch (const OxErrorException&) {
        return false;
    }
}

// The slot of the one-blob form: the monitor's result, or 0x80000000 for a file without
// slots.
OxError BlobSlot(const std::string& serial, const std::string& model, Slots& slots) {
    const OxError sized =
        OxCtrlFSGetCalDataSize(serial.c_str(), model.c_str(), &slots.size, &slots.count);
    if (IsOxDone(sized) && slots.count == 0)
        return kFailed;
    return sized;
}

}  // namespace

OxError GetCALDataHashByRecordIndexFromMonitor(const std::string& serial,
                                               const std::string& model, int index,
                                               std::vector<unsigned char>& hash) {
    try {
        const Slots slots = SlotsFor(serial, model, index);
        const std::vector<unsigned char> bytes =
            ReadSlot(serial, model, index, std::min(kHeaderReadLength, slots.size));
        RecordHeader header;
        if (HeaderOf(bytes, header) && !IsEmptyMonitorRecord(header) &&
            header.version == kRecordFormatVersion && HoldsWholeRecord(header, slots.size))
            hash = header.hash;
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError GetCALDataXMLStringByRecordIndexFromMonitor(const std::string& serial,
                                                    const std::string& model, int index,
                                                    std::string& recordXml) {
    try {
        const Slots slots = SlotsFor(serial, model, index);
        const std::vector<unsigned char> first =
            ReadSlot(serial, model, index, std::min(kHeaderReadLength, slots.size));
        RecordHeader header;
        if (!HeaderOf(first, header) || IsEmptyMonitorRecord(header))
            return 0;
        // A record that claims more than its slot is refused rather than read short.
        CheckRecordLengths(header, slots.size);
        const size_t length = header.headerLength + size_t{header.payloadLength};
        const std::vector<unsigned char> record =
            ReadSlot(serial, model, index, static_cast<unsigned>(length));
        std::string text = DecodeMonitorRecord(record.data(), record.size());
        recordXml.swap(text);
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError SaveCALDataToMonitor(const std::string& serial, const std::string& model, int index,
                             const std::vector<unsigned char>& hash,
                             const std::string& recordXml) {
    try {
        const Slots slots = SlotsFor(serial, model, index);
        const std::vector<unsigned char> blob = EncodeMonitorRecord(hash, recordXml);
        if (blob.size() > slots.size) {
            GetLogStream().warning() << serial << "(" << model << ") CAL data record " << index
                                     << " of " << blob.size() << " bytes exceeds its slot of "
                                     << slots.size << " bytes" << std::endl;
            HG_OX_CHECK(kFailed);
        }
        HG_OX_CHECK(OxCtrlFSSetCalDataData(serial.c_str(), model.c_str(),
                                           static_cast<unsigned>(index), blob.data(),
                                           static_cast<unsigned>(blob.size())));
        return 0;
    } catch (const OxErrorException& e) {
        return e.result();
    }
}

OxError MonitorControl::getCALData(std::vector<unsigned char>& data) {
    Slots slots;
    const OxError sized = BlobSlot(serial.value, model.value, slots);
    if (!IsOxDone(sized))
        return sized;
    if (slots.size < 3 || slots.size > kMaxSlotSize)
        return kFailed;
    std::vector<unsigned char> slot(slots.size, 0);
    const OxError read = OxCtrlFSGetCalDataData(serial.value.c_str(), model.value.c_str(), 0,
                                                slot.data(), slots.size);
    if (!IsOxDone(read))
        return read;
    data = UnpackCALDataSlot(slot);
    return read;
}

OxError MonitorControl::setCALData(const std::vector<unsigned char>& data) {
    Slots slots;
    const OxError sized = BlobSlot(serial.value, model.value, slots);
    if (!IsOxDone(sized))
        return sized;
    std::vector<unsigned char> slot;
    try {
        slot = PackCALDataSlot(data, slots.size);
    } catch (const OxErrorException& e) {
        return e.result();
    }
    return OxCtrlFSSetCalDataData(serial.value.c_str(), model.value.c_str(), 0, slot.data(),
                                  static_cast<unsigned>(slot.size()));
}

OxError MonitorControl::getCALDataString(std::string& calDataXml) {
    const std::string& s = serial.value;
    const std::string& m = model.value;
    if (!SupportsMultiRecord(m)) {
        std::vector<unsigned char> bytes;
        const OxError r = getCALData(bytes);
        if (!IsOxDone(r))
            return r;
        if (!bytes.empty()) {
            try {
                calDataXml = InflateRecord(bytes.data(), bytes.size());
            } catch (const Poco::Exception&) {
                calDataXml.clear();
                return kFailed;
            }
        }
        setMonitorInfoCache(calDataXml);
        return r;
    }

    std::vector<std::string> records(GetRecordCount());
    try {
        for (unsigned i = 0; i < records.size(); ++i) {
            const int index = static_cast<int>(i);
            std::vector<unsigned char> monitorHash;
            HG_OX_CHECK(GetCALDataHashByRecordIndexFromMonitor(s, m, index, monitorHash));
            std::vector<unsigned char> fileHash;
            std::string text;
            // The external copy stands in for the monitor's only when it carries the
            // monitor's hash and its decrypted text really is the text of that hash: a file
            // with a copied header and other text is not trusted.
            if (!monitorHash.empty() &&
                GetCALDataHashByRecordIndexFromExternalFile(s, m, index, fileHash) &&
                fileHash == monitorHash &&
                GetCALDataXMLStringByRecordIndexFromExternalFile(s, m, index, text) &&
                SHA256::Of(text) == monitorHash) {
                records[i].swap(text);
                continue;
            }
            HG_OX_CHECK(GetCALDataXMLStringByRecordIndexFromMonitor(s, m, index, records[i]));
        }
        const bool complete = std::none_of(records.begin(), records.end(),
                                           [](const std::string& r) { return r.empty(); });
        calDataXml = complete
                         ? CreateCALDataXMLStringByRecordsXMLString(records, GetRecordCount())
                         : std::string();
    } catch (...) {
        calDataXml.clear();
        return kFailed;
    }
    setMonitorInfoCache(calDataXml);
    return 0;
}

OxError MonitorControl::setCALDataString(const std::string& calDataXml) {
    const std::string& s = serial.value;
    const std::string& m = model.value;
    OxCtrlKeyLockState saved = 0;
    bool savedRead = false;
    OxError r = 0;
    try {
        HG_OX_CHECK(OxCtrlGetKeyLockState(s.c_str(), m.c_str(), &saved));
        savedRead = true;
        HG_OX_CHECK(OxCtrlSetKeyLockState(s.c_str(), m.c_str(), kKeysLockedForStore));
        if (!SupportsMultiRecord(m)) {
            const std::string compressed = DeflateRecord(calDataXml);
            r = setCALData(std::vector<unsigned char>(compressed.begin(), compressed.end()));
            if (!IsOxDone(r)) {
                OxCtrlSetKeyLockState(s.c_str(), m.c_str(), saved);
                return r;
            }
        } else {
            for (unsigned i = 0; i < GetRecordCount(); ++i) {
                const int index = static_cast<int>(i);
                const std::string recordXml = CreateRecordsXMLStringByCALDataXMLString(calDataXml, i);
                const std::vector<unsigned char> newHash = SHA256::Of(recordXml);
                std::vector<unsigned char> monitorHash;
                HG_OX_CHECK(GetCALDataHashByRecordIndexFromMonitor(s, m, index, monitorHash));
                // The monitor's copy is the reference and goes first; an unchanged record is
                // not written again.
                if (newHash != monitorHash)
                    HG_OX_CHECK(SaveCALDataToMonitor(s, m, index, newHash, recordXml));
                // The external copy only saves monitor traffic on later reads: when it
                // cannot be written the next read takes the record from the monitor.
                try {
                    SaveCALDataToExternalFile(s, m, index, newHash, recordXml);
                } catch (const Poco::Exception& e) {
                    GetLogStream().warning()
                        << s << "(" << m << ") Failed to write the external CAL data file "
                        << index << ": " << e.displayText() << std::endl;
                }
            }
            r = 0;
        }
    } catch (...) {
        // Only a key-lock state that was read is written back: never unlock keys that the
        // user had locked.
        if (savedRead)
            OxCtrlSetKeyLockState(s.c_str(), m.c_str(), saved);
        return kFailed;
    }
    setMonitorInfoCache(calDataXml);
    OxCtrlSetKeyLockState(s.c_str(), m.c_str(), saved);
    return r;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
