// The CAL data of a monitor in its stored forms. The CAL data is the monitor's MonitorInfo
// record as XML text. Models that keep it as one blob hold the zlib stream of the whole text
// in slot 0 of the monitor's calibration-data file; models that keep records
// (SupportsMultiRecord) split the text into records, record 0 holding everything but the
// colour modes and records 1 to 10 one colour mode each (its settings and its calibration
// result), as many as the text has colour modes, and keep every record in the monitor's slot
// of the same number and, encrypted, in an external file of its own in the
// AdjustmentDataPath folder. The slots after the last record hold none.
#pragma once

#include <string>
#include <vector>

#include <oxerror.h>

namespace hg {
namespace fleetlink {
namespace device {

// The number of records of the record form: 11.
unsigned GetRecordCount();

// Every text is measured before a document is built from it: one nested more than 32 elements
// deep, or holding more than 16,384 elements or 1 MB of text (element text and attribute names
// and values, defaults included), with a document type that declares an entity, or with a
// processing instruction after anything else (a comment, a document type, an element), which
// the data model's reader refuses, raises CALDataRefused (RecordCodec.h); the largest the
// agent writes nests 10 deep and holds about 3,500 elements, no document type and no
// processing instruction but the XML declaration. Copies between documents take time in
// proportion to the nodes copied.
//
// The same measure alone, for a text that is kept as text (the one-blob form) and read later
// by the data model's reader (tinyxml2), which is more lenient in some ways and reads the bytes
// otherwise in others: raises CALDataRefused beyond the bounds, for a text that is not XML to
// its end (the empty text, no CAL data, passes), for a text that is not UTF-8 (a UTF-16 text,
// with or without its byte-order mark) or declares another encoding, and for a document type
// other than a bare "<!DOCTYPE name>", so that whatever passes the reader builds, within the
// bounds.
void CheckCALDataBounds(const std::string& calDataXml);
//
// The text of record `index` (0 to 10) cut from a MonitorInfo text. A CDATA value that holds
// "]]>" is written as two sections that meet inside it. Every record is read back before it is
// given out. Raises the XML parser's exception for text that is not XML, and OxErrorException
// (0x80000000) for a MonitorInfo without the colour-mode settings (with their Version and
// MinorVersion) or the calibration results, with fewer colour modes than the index asks for,
// or whose record would not read back as the nodes it was cut from (a MonitorInfo in a
// default namespace, say, whose names the record would carry with a prefix).
std::string CreateRecordsXMLStringByCALDataXMLString(std::string calDataXml, unsigned index);
// Every record that a MonitorInfo text needs: record 0 and one record per colour mode, in the
// order of the colour-mode settings. Raises as above, and OxErrorException (0x80000000) for
// more colour modes than records 1 to 10 hold or a record longer than kMaxRecordTextLength,
// which a read would refuse.
std::vector<std::string> CreateRecordsXMLStringsByCALDataXMLString(const std::string& calDataXml);
// The MonitorInfo text joined from the first `count` record texts, record 0 first. Raises the
// XML parser's exception for a record that is not XML, and OxErrorException (0x80000000) for
// a count beyond the records, a record 0 without the two lists or a colour-mode record
// without a colour mode.
std::string CreateCALDataXMLStringByRecordsXMLString(std::vector<std::string> records,
                                                     unsigned count);

// The file name made safe to join to a folder: "/", NUL and control characters become "_".
// Raises Poco::InvalidArgumentException for an empty name, "." and "..".
std::string SafeFileName(const std::string& name);
// The external file of record `index` of a monitor: the AdjustmentDataPath folder, "/", then
// product name, serial, "Adjustmentdata" and the index in decimal, made safe by
// SafeFileName. Raises Poco::InvalidArgumentException when no folder is set.
std::string CreateExternalFilePath(const std::string& serial, const std::string& model, int index);

// The 32 hash bytes of a record's external file; false (hash untouched) when the file is
// missing, unreadable, or too short to hold the record that its header describes.
bool GetCALDataHashByRecordIndexFromExternalFile(const std::string& serial,
                                                 const std::string& model, int index,
                                                 std::vector<unsigned char>& hash);
// The record text of a record's external file; false when the file is missing or cannot be
// decoded (recordXml then untouched).
bool GetCALDataXMLStringByRecordIndexFromExternalFile(const std::string& serial,
                                                      const std::string& model, int index,
                                                      std::string& recordXml);
// Replaces a record's external file with the encrypted record, readable and writable by the
// owner only. The new content goes to a fresh file beside it that is renamed into place, so
// a symbolic link in its place is replaced, never followed, and a failure leaves the old file
// whole. Returns 0; 0x80000000, with a warning that names the reason, when the file cannot be
// written (a missing folder, a name the file system refuses). Never raises.
OxError SaveCALDataToExternalFile(const std::string& serial, const std::string& model, int index,
                                  const std::vector<unsigned char>& hash,
                                  const std::string& recordXml);

// The one-blob form in slot 0 of `slotSize` bytes: the length of the data + 2 (16 bits,
// little-endian), the data, zero bytes to the end of the slot. Raises OxErrorException
// (0x80000000) when the data does not fit (length + 2 must stay below the slot size).
std::vector<unsigned char> PackCALDataSlot(const std::vector<unsigned char>& data, size_t slotSize);
// The data of slot 0; empty when the slot starts 0xFF 0xFF or its length does not lie
// strictly between 2 and the slot size.
std::vector<unsigned char> UnpackCALDataSlot(const std::vector<unsigned char>& slot);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
