// One CAL data record in the monitor's calibration-data file: its hash, its text and its
// storing. The monitor's copy is the reference; the external files (MonitorUtils.h) are a
// fast local copy used only when they carry the monitor's hash.
//
// Everything read here comes from the monitor: a slot index beyond the file's slot count and
// a record whose lengths run past the slot are refused.
#pragma once

#include <string>
#include <vector>

#include <oxerror.h>

namespace hg {
namespace fleetlink {
namespace device {

// The 32 hash bytes of slot `index`, read from the first 512 bytes of the slot. hash stays
// untouched when the slot holds no record (header length 0 or 0xFFFF, version other than 1,
// or lengths beyond the slot). 0x80000001 for an index beyond the file's slots, or the
// monitor's result.
OxError GetCALDataHashByRecordIndexFromMonitor(const std::string& serial,
                                               const std::string& model, int index,
                                               std::vector<unsigned char>& hash);
// The record text of slot `index`; recordXml stays untouched when the slot holds no record.
// 0x80000000 for a record whose lengths run past the slot or whose payload does not inflate.
OxError GetCALDataXMLStringByRecordIndexFromMonitor(const std::string& serial,
                                                    const std::string& model, int index,
                                                    std::string& recordXml);
// Writes the record (41-byte header with the hash, zlib payload) at the start of slot
// `index`; 0x80000000 when it does not fit the slot.
OxError SaveCALDataToMonitor(const std::string& serial, const std::string& model, int index,
                             const std::vector<unsigned char>& hash,
                             const std::string& recordXml);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
