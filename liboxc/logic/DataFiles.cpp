// Plain monitor files: QZD and calibration-data records (opaque to the library), usage time
// per brightness level, the network-port switch and the media-emulation selection per mode.
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr char kQZD[] = "AIC651";
constexpr char kCalData[] = "AIC652";
constexpr char kUsageTime[] = "BAK400";
constexpr char kEthernet[] = "PRM534";
constexpr char kEthernetBackup[] = "BAK534";
constexpr char kEthernetPresence[] = "BAK003";
constexpr char kMediaEmuSelection[] = "PRM070";
// Has to match the array length in the signature of FSGetUsageTimeEachBrightness, since it bounds
// the loop that fills the caller's table.
constexpr unsigned int kBrightnessLevels = 10;

}  // namespace

namespace {

// A caller's record for an opaque data file is written only when the file has that record and
// the record holds every byte given: the store would keep the front of a longer one and drop the
// rest without a word.
OxError recordHolds(QORAMonitorInterface& o, const char* name, unsigned int record, unsigned int length) {
    unsigned int size = 0, count = 0;
    const OxError rc = o.FSGetFileSize(name, &size, &count);
    if (!done(rc)) return rc;
    // Records count from 0, so with 4 records the last valid one is 3.
    if (record >= count) return oxc::kBadArgument;
    // Shorter data is accepted; only data longer than the record is refused, with a code that
    // differs from the one for a missing record.
    if (length > size) return oxc::kWrongSize;
    return oxc::kOk;
}

}  // namespace

OxError QORAMonitorInterface::FSGetQZDSize(unsigned int* recordSize, unsigned int* recordCount) {
    return FSGetFileSize(kQZD, recordSize, recordCount);
}

OxError QORAMonitorInterface::FSGetQZDData(unsigned int record, unsigned char* out,
                                           unsigned int length) {
    return FSGetFileDataWithOffset(kQZD, record, out, length, 0);
}

OxError QORAMonitorInterface::FSSetQZDData(unsigned int record, const unsigned char* data,
                                           unsigned int length) {
    if (data == nullptr) {
        return oxc::kBadArgument;
    }
    // The file's size is asked for before each write, so a record that does not exist or is too
    // small is refused before any page is sent.
    const OxError room = recordHolds(*this, kQZD, record, length);
    if (!done(room)) return room;
    return FSSetFileData(kQZD, record, data, length);
}

OxError QORAMonitorInterface::FSGetCalDataSize(unsigned int* recordSize, unsigned int* recordCount) {
    return FSGetFileSize(kCalData, recordSize, recordCount);
}

OxError QORAMonitorInterface::FSGetCalDataData(unsigned int record, unsigned char* out,
                                               unsigned int length) {
    return FSGetFileDataWithOffset(kCalData, record, out, length, 0);
}

OxError QORAMonitorInterface::FSGetCalDataDataWithOffset(unsigned int record, unsigned char* out,
                                                         unsigned int length, unsigned int offset) {
    return FSGetFileDataWithOffset(kCalData, record, out, length, offset);
}

OxError QORAMonitorInterface::FSSetCalDataData(unsigned int record, const unsigned char* data,
                                               unsigned int length) {
    if (data == nullptr) {
        return oxc::kBadArgument;
    }
    // The same guard as for the QZD file; its error code goes to the caller unchanged.
    const OxError room = recordHolds(*this, kCalData, record, length);
    if (!done(room)) return room;
    return FSSetFileData(kCalData, record, data, length);
}

signed char QORAMonitorInterface::FSSupportedUsageTimeEachBrightness() {
    unsigned int size = 0;
    unsigned int count = 0;
    // Supported means that the file exists with at least ten records of at least 4 bytes, which is
    // what the reader below takes. A failed query counts as not supported.
    return done(FSGetFileSizeWithCheckSize(kUsageTime, &size, &count, 4, kBrightnessLevels)) ? 1 : 0;
}

OxError QORAMonitorInterface::FSGetUsageTimeEachBrightness(unsigned int (*table)[10]) {
    if (table == nullptr) {
        return oxc::kNoBuffer;
    }
    OxError rc = 0;
    for (unsigned int i = 0; i < kBrightnessLevels; ++i) {
        unsigned char bytes[4] = {};
        // Record i holds the time for level i, and its first four bytes are the 32-bit value.
        rc = FSGetFileDataWithOffset(kUsageTime, i, bytes, sizeof bytes, 0);
        if (!done(rc)) {
            // Stops at the first record that cannot be read. Entries before it are already in the
            // caller's table and later ones keep their old values, so the table is complete only
            // on success.
            return rc;
        }
        (*table)[i] = lebytes_to_uint32(bytes);
    }
    return rc;
}

signed char QORAMonitorInterface::FSSupportedEthernetEnable() {
    unsigned int size = 0;
    unsigned int count = 0;
    // Two files must both exist with at least one byte: the switch itself and the presence file.
    // The second query overwrites `size` and `count`, which is harmless as only the result codes
    // matter.
    return done(FSGetFileSizeWithCheckSize(kEthernet, &size, &count, 1, 1)) &&
                   done(FSGetFileSizeWithCheckSize(kEthernetPresence, &size, &count, 1, 1))
               ? 1 : 0;
}

OxError QORAMonitorInterface::FSGetEthernetEnable(signed char* on) {
    if (on == nullptr) {
        return oxc::kNoBuffer;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    // Checks the switch file alone; the presence file matters only to the support query above.
    const OxError query = FSGetFileSizeWithCheckSize(kEthernet, &size, &count, 1, 1);
    if (!done(query)) {
        return query;
    }
    unsigned char byte = 0;
    const OxError rc = FSGetFileDataWithOffset(kEthernet, 0, &byte, 1, 0);
    if (done(rc)) {
        *on = static_cast<signed char>(byte);
    }
    return rc;
}

OxError QORAMonitorInterface::FSSetEthernetEnable(signed char on) {
    const unsigned char byte = static_cast<unsigned char>(on);
    // The working copy goes first, so a failure here leaves the backup untouched. If the backup
    // write fails instead, the caller gets an error although the working copy already holds the
    // new value.
    const OxError rc = FSSetFileData(kEthernet, 0, &byte, 1);
    if (!done(rc)) {
        return rc;  // the backup follows only a written working copy
    }
    return FSSetFileData(kEthernetBackup, 0, &byte, 1);
}

signed char QORAMonitorInterface::FSSupportedMediaEmuSelectionFile() {
    unsigned int size = 0;
    unsigned int count = 0;
    // The record size must be exactly 2, not just at least 2 as in the minimum checks above. The
    // number of records is not looked at here.
    return done(FSGetFileSize(kMediaEmuSelection, &size, &count)) && size == 2 ? 1 : 0;
}

OxError QORAMonitorInterface::FSGetMediaEmuSelectionPage(unsigned int record,
                                                         std::vector<unsigned char>* page) {
    if (page == nullptr) {
        return oxc::kNoBuffer;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    const OxError query = FSGetFileSize(kMediaEmuSelection, &size, &count);
    if (!done(query)) {
        return query;
    }
    // The checks run from file to record, each with its own result: a failed query passes on its
    // code, another record size means not supported, and a record past the end is a bad argument.
    if (size != 2) {
        return oxc::kNotSupported;
    }
    if (record >= count) {
        return oxc::kBadArgument;
    }
    unsigned char bytes[2] = {};
    const OxError rc = FSGetFileDataWithOffset(kMediaEmuSelection, record, bytes, 2, 0);
    if (done(rc)) {
        // The vector is replaced only after a good read; on an error it keeps its former content.
        page->assign(bytes, bytes + 2);
    }
    return rc;
}
