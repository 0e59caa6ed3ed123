// Operating controls and calibration timing: usage time, virtual keys, key lock, audio mute,
// saving the current settings, the calibration execution and alert times and the state.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace oxc::item;

namespace {

// Carries the operating controls to the monitor, mostly by binding a public member to its item
// code and packing or unpacking little-endian blocks. The execution times for G5 live in record
// files instead: g5Record picks file and record, g5File checks them, and the WithFile members
// transfer the bytes. Features with several areas or routes either rewrite a whole block or select
// the area first and then transfer, so the order of those calls matters. Support differs by model,
// which is why some members ask Supported() before choosing a format.
constexpr char kG5Times[] = "MON655";
// Second file that receives the times of modes 28 to 30 whenever they are set; reading uses the
// first file only.
constexpr char kG5TimesCopy[] = "MON376";
constexpr char kG5NoModeTime[] = "MON454";

// The file and record of a mode's execution time: modes 28 to 30 in records 8 to 10, the mode
// -1 in record 0 of its own file; false for any other mode.
bool g5Record(OxCtrlLumaform mode, const char** file, unsigned int* record) {
    if (mode >= 28 && mode <= 30) {
        *file = kG5Times;
        *record = static_cast<unsigned int>(mode - 20);
        return true;
    }
    if (mode == -1) {
        *file = kG5NoModeTime;
        *record = 0;
        return true;
    }
    return false;
}

// The record size of an execution-time file, checked for `record`: false with the member's
// result in `rc` when the record cannot be reached.
bool g5File(QORAMonitorInterface& o, char const* name, unsigned int record, unsigned int* size,
            OxError* rc) {
    unsigned int count = 0;
    *size = 0;
    *rc = o.FSGetFileSize(name, size, &count);
    // The time takes the first two bytes of a record, so a shorter record cannot hold it. A size
    // of 0 is reported as kNotSupported whatever the query returned.
    if (!done(*rc) || *size < 2) {
        if (*size == 0) {
            *rc = oxc::kNotSupported;
        }
        return false;
    }
    return count != 0 && record < count;
}

}  // namespace

OxError QORAMonitorInterface::GetUsageTimeV2(OXC_USAGETIME* usage) {
    // Five bytes: a 32-bit hour count, then the minutes in byte 4. The hours here are wider than
    // the 16-bit ones of GetUsageTime.
    unsigned char block[5] = {};
    const OxError rc = GetData(kUsageTimeV2, block, sizeof block);
    if (done(rc) && usage != nullptr) {
        usage->hours = lebytes_to_uint32(block);
        usage->minutes = block[4];
    }
    return rc;
}

OxError QORAMonitorInterface::GetUsageTime(unsigned short* hours, unsigned char* minutes) {
    return GetUsageTime(kUsageTime, hours, minutes);
}

OxError QORAMonitorInterface::SetVirtualKey(unsigned long const& key) {
    return SetVirtualKey(kVirtualKey, key);
}

OxError QORAMonitorInterface::GetAllKeyLock(signed char* on) {
    return GetAllKeyLock(kAllKeyLock, on);
}

OxError QORAMonitorInterface::SetAllKeyLock(signed char on) {
    return SetAllKeyLock(kAllKeyLock, on);
}

signed char QORAMonitorInterface::SupportedAudioMuteSetting() {
    return Supported(kAudioMute);
}

OxError QORAMonitorInterface::GetAudioMuteSetting(OxCtrlAudioMuteSetting* value) {
    if (value == nullptr) {
        return oxc::kBadArgument;
    }
    return GetValueAs(kAudioMute, value);
}

OxError QORAMonitorInterface::SetAudioMuteSetting(OxCtrlAudioMuteSetting value) {
    return SetValue(kAudioMute, value, 0);
}

OxError QORAMonitorInterface::CurrentSave(OxCtrlSaveUsage usage, unsigned short value) {
    // Indexed by the usage value, so the order of this table is part of the interface; the range
    // test below keeps the index within its three items.
    static const _OxID items[] = {kSaveValue, kSave, kSaveAlternate};
    if (usage < 0 || usage > 2) {
        return oxc::kFailed;
    }
    return CurrentSave(items[usage], value);
}

signed char QORAMonitorInterface::SupportedCalibrationExecutionTime() {
    // True when one of the three formats exists. The getter and setter try them in this same
    // order, so a new format has to be added in all three members.
    return Supported(kCalibrationExecutionTime) || Supported(kCalibrationExecutionTime32) ||
                   Supported(kCalibrationExecutionTime16)
               ? 1 : 0;
}

OxError QORAMonitorInterface::GetCalibrationExecutionTime(unsigned long* value) {
    if (Supported(kCalibrationExecutionTime)) {
        return GetValueAs(kCalibrationExecutionTime, value);
    }
    unsigned char block[4] = {};
    if (Supported(kCalibrationExecutionTime32)) {
        const OxError rc = GetData(kCalibrationExecutionTime32, block, 4);
        if (done(rc) && value != nullptr) {
            *value = lebytes_to_uint32(block);
        }
        return rc;
    }
    // The 16-bit item is the last resort and is not tested first; if the monitor lacks it, the
    // result of this read is what tells the caller.
    const OxError rc = GetData(kCalibrationExecutionTime16, block, 2);
    if (done(rc) && value != nullptr) {
        *value = lebytes_to_uint16(block);
    }
    return rc;
}

OxError QORAMonitorInterface::SetCalibrationExecutionTime(unsigned long value) {
    if (Supported(kCalibrationExecutionTime)) {
        return SetValue(kCalibrationExecutionTime, static_cast<long>(value), 0);
    }
    unsigned char block[4] = {};
    if (Supported(kCalibrationExecutionTime32)) {
        write_lebytes_uint32(block, static_cast<unsigned int>(value));
        return SetData(kCalibrationExecutionTime32, block, 4, 0);
    }
    // Only the low 16 bits fit this item, so the value should stay within 65535 on models that use
    // it.
    write_lebytes_uint16(block, static_cast<unsigned short>(value));
    return SetData(kCalibrationExecutionTime16, block, 2, 0);
}

OxError QORAMonitorInterface::GetCalibrationExecutionTimeForG5(OxCtrlLumaform mode,
                                                              unsigned long* value) {
    const char* file = nullptr;
    unsigned int record = 0;
    if (!g5Record(mode, &file, &record)) {
        return oxc::kBadArgument;
    }
    // A mode without a record has already been refused, so the file name is set here.
    return GetCalibrationExecutionTimeForG5WithFile(file, record, value);
}

OxError QORAMonitorInterface::GetCalibrationExecutionTimeForG5WithFile(char const* name,
                                                                      unsigned int record,
                                                                      unsigned long* value) {
    unsigned int size = 0;
    OxError rc = 0;
    if (!g5File(*this, name, record, &size, &rc)) {
        return rc;
    }
    // The buffer has the full record size because the file is read by whole records, though only
    // the first two bytes carry the time.
    std::vector<unsigned char> bytes(size, 0);
    rc = FSGetFileData(name, record, bytes.data(), size);
    if (done(rc) && value != nullptr) {
        *value = lebytes_to_uint16(bytes.data());
    }
    return rc;
}

OxError QORAMonitorInterface::SetCalibrationExecutionTimeForG5(OxCtrlLumaform mode,
                                                              unsigned long value) {
    const char* file = nullptr;
    unsigned int record = 0;
    if (!g5Record(mode, &file, &record)) {
        return oxc::kBadArgument;
    }
    const OxError rc = SetCalibrationExecutionTimeForG5WithFile(file, record, value);
    // Only modes 28 to 30 go on to the copy, and only after the first write succeeded. Mode -1 has
    // a single file and is finished here.
    if (file != kG5Times || !done(rc)) {
        return rc;
    }
    // The same record number is used in the copy. If this second write fails, its error is
    // returned while the first file already holds the new time.
    return SetCalibrationExecutionTimeForG5WithFile(kG5TimesCopy, record, value);
}

OxError QORAMonitorInterface::SetCalibrationExecutionTimeForG5WithFile(char const* name,
                                                                      unsigned int record,
                                                                      unsigned long value) {
    unsigned int size = 0;
    OxError rc = 0;
    if (!g5File(*this, name, record, &size, &rc)) {
        return rc;
    }
    // The record is written whole: the time in the first two bytes, of which only the low 16 bits
    // are kept, and zeros in the rest.
    std::vector<unsigned char> bytes(size, 0);
    write_lebytes_uint16(bytes.data(), static_cast<unsigned short>(value));
    return FSSetFileData(name, record, bytes.data(), size);
}

signed char QORAMonitorInterface::SupportedCalibrationAlertTime() {
    return Supported(kCalibrationAlertTime);
}

OxError QORAMonitorInterface::GetCalibrationAlertTime(unsigned long* value) {
    return GetValueAs(kCalibrationAlertTime, value);
}

OxError QORAMonitorInterface::SetCalibrationAlertTime(unsigned long value) {
    return SetValue(kCalibrationAlertTime, static_cast<long>(value), 0);
}

signed char QORAMonitorInterface::SupportedCalibrationState() {
    return Supported(kCalibrationState);
}

OxError QORAMonitorInterface::GetCalibrationState(signed char* on) {
    long raw = 0;
    // Read as a plain number first because only a raw 1 counts as on; 0 and any other value give
    // 0.
    const OxError rc = GetValue(kCalibrationState, &raw);
    if (done(rc) && on != nullptr) {
        *on = raw == 1 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetCalibrationState(signed char on) {
    // Any nonzero argument is sent as 1, the one value the getter reads back as on.
    return SetValue(kCalibrationState, on ? 1 : 0, 0);
}

OxError QORAMonitorInterface::GetFixedDataAudioVolume(signed char* supported, unsigned long* max,
                                                      unsigned long* min) {
    return GetFixedDataAudioVolume(kAudioVolume, supported, max, min);
}

OxError QORAMonitorInterface::GetAudioVolume(unsigned long* value) {
    return GetAudioVolume(kAudioVolume, value);
}

OxError QORAMonitorInterface::SetAudioVolume(unsigned long const& value) {
    return SetAudioVolume(kAudioVolume, value);
}

// The wait argument is passed on unchanged; a caller that takes the mutex gives it back through
// ReleaseMonitorMutex, which uses the same item.
OxError QORAMonitorInterface::GetMonitorMutex(signed char* taken, signed char wait) {
    return GetMonitorMutex(kMonitorMutex, taken, wait);
}

OxError QORAMonitorInterface::ReleaseMonitorMutex(signed char* released, signed char wait) {
    return ReleaseMonitorMutex(kMonitorMutex, released, wait);
}

OxError QORAMonitorInterface::EachReset(OxCtrlResetKind kind) {
    return EachReset(kEachReset, kind);
}

signed char QORAMonitorInterface::SupportedFirmwareVersionBAndP() {
    return Supported(kFirmwareBoardAndPanel);
}

// ---- Pixel error analyser ----------------------------------------------------------------------

namespace {

// Bytes per area. The last 16-bit value that is read starts at byte 16, so the record is used to
// its end.
constexpr unsigned long kAnalyzerRecord = 18;

// Start puts 1 in byte 0 and the two parameters at bytes 2 and 4. Stop leaves the whole record
// zero, so its parameters are ignored.
void analyzerRecord(unsigned char* out, bool start, unsigned short first, unsigned short second) {
    std::fill(out, out + kAnalyzerRecord, 0);
    if (start) {
        out[0] = 1;
        write_lebytes_uint16(out + 2, first);
        write_lebytes_uint16(out + 4, second);
    }
}

// Start and stop: with target selection the monitor takes one record; otherwise the whole block,
// every other area's record 0xFF (left as it is).
OxError writeAnalyzer(QORAMonitorInterface& o, unsigned int area, bool start, unsigned short first,
                      unsigned short second) {
    // In this branch the area argument is not used: the record goes to the target the monitor has
    // selected, which must be set beforehand.
    if (o.Supported(kTargetSelection)) {
        unsigned char record[kAnalyzerRecord];
        analyzerRecord(record, start, first, second);
        return o.SetData(kPixelErrorAnalyzer, record, kAnalyzerRecord, 0);
    }
    unsigned long size = 0;
    const OxError rc = o.GetFixedData(kPixelErrorAnalyzer, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    if (size < kAnalyzerRecord) {
        return oxc::kNotSupported;
    }
    // The area count follows from the block size: 54 bytes make three areas, so area 2 is the last
    // and starts at byte 36.
    if (area >= size / kAnalyzerRecord) {
        return oxc::kBadArgument;
    }
    // The fill has to come before the record is placed, since zeros in another area's record would
    // be a stop command for it.
    std::vector<unsigned char> block(size, 0xFF);
    analyzerRecord(block.data() + area * kAnalyzerRecord, start, first, second);
    return o.SetData(kPixelErrorAnalyzer, block.data(), size, 0);
}

}  // namespace

signed char QORAMonitorInterface::SupportedPixelErrorAnalyzer() {
    return Supported(kPixelErrorAnalyzer);
}

OxError QORAMonitorInterface::StartPixelErrorAnalyzer(unsigned int area, unsigned short first,
                                                      unsigned short second) {
    return writeAnalyzer(*this, area, true, first, second);
}

OxError QORAMonitorInterface::StopPixelErrorAnalyzer(unsigned int area) {
    return writeAnalyzer(*this, area, false, 0, 0);
}

OxError QORAMonitorInterface::GetPixelErrorAnalyzerInfo(unsigned int area,
                                                        OxCtrlPixelErrorAnalyzerInfo* info) {
    unsigned long size = 0;
    OxError rc = GetFixedData(kPixelErrorAnalyzer, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    if (size < kAnalyzerRecord) {
        return oxc::kNotSupported;
    }
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kPixelErrorAnalyzer, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    // With target selection the answer for the selected target is at the start of the block, so
    // the offset stays 0 and the area is not checked.
    unsigned long at = 0;
    if (!Supported(kTargetSelection)) {
        if (area >= size / kAnalyzerRecord) {
            return oxc::kBadArgument;
        }
        at = area * kAnalyzerRecord;
    }
    if (info != nullptr) {
        const unsigned char* r = block.data() + at;
        info->state = r[0];
        // Bits 0 and 1 of the second byte are separate flags: 3 sets both, 2 sets only flag2.
        info->flag1 = r[1] & 1u ? 1 : 0;
        info->flag2 = r[1] & 2u ? 1 : 0;
        static const int offsets[7] = {2, 6, 8, 10, 12, 14, 16};  // the second start parameter is not reported
        for (int i = 0; i < 7; ++i) {
            info->value[i] = lebytes_to_uint16(r + offsets[i]);
        }
    }
    return rc;
}

// ---- Image stability ---------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedIISMode() {
    return Supported(kIISMode);
}

OxError QORAMonitorInterface::GetIISMode(OxCtrlIISMode* mode) {
    return GetValueAs(kIISMode, mode);
}

OxError QORAMonitorInterface::SetIISMode(OxCtrlIISMode mode) {
    return SetValue(kIISMode, mode, 0);
}

signed char QORAMonitorInterface::SupportedModeForCustomIIS() {
    return Supported(kIISCustomModes);
}

// The block has one byte per route, so its size is the number of routes. The count is written even
// when the query fails, from a size that starts at 0.
OxError QORAMonitorInterface::GetColorRouteCount(unsigned int* count) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(kIISCustomModes, &size, 1);
    if (count != nullptr) {
        *count = static_cast<unsigned int>(size);
    }
    return rc;
}

OxError QORAMonitorInterface::GetModeForCustomIIS(unsigned int route, unsigned int* mode) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kIISCustomModes, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    // Valid routes run from 0 to size - 1; the check keeps the index below inside the block.
    if (route >= size) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kIISCustomModes, block.data(), size);
    if (done(rc) && mode != nullptr) {
        *mode = block[route];
    }
    return rc;
}

OxError QORAMonitorInterface::SetModeForCustomIIS(unsigned int route, unsigned int mode) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kIISCustomModes, &size, 1);
    if (!done(rc)) {
        return rc;
    }
    if (route >= size) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    // The modes of all routes are sent together, so the current block is read first; without it,
    // setting one route would overwrite the others with 0.
    rc = GetData(kIISCustomModes, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    // A route has one byte, so modes above 255 do not fit.
    block[route] = static_cast<unsigned char>(mode);
    return SetData(kIISCustomModes, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedIISArea() {
    return Supported(kIISArea);
}

OxError QORAMonitorInterface::GetIISAreaCount(unsigned int* count) {
    long max = 0;
    // The maximum of the selection item serves as the number of areas, which makes the valid
    // numbers 0 to max - 1, as SetIISAreaID checks.
    const OxError rc = GetFixedData(kIISAreaSelect, &max, nullptr, nullptr, nullptr);
    if (count != nullptr) {
        *count = static_cast<unsigned int>(max);
    }
    return rc;
}

OxError QORAMonitorInterface::SetIISAreaID(unsigned int area) {
    long max = 0;
    const OxError rc = GetFixedData(kIISAreaSelect, &max, nullptr, nullptr, nullptr);
    if (!done(rc)) {
        return rc;
    }
    if (static_cast<long>(area) >= max) {
        return oxc::kBadArgument;
    }
    // The selection stays in the monitor after this call, and the next transfer of kIISArea
    // applies to it.
    return SetValue(kIISAreaSelect, static_cast<long>(area), 0);
}

OxError QORAMonitorInterface::GetIISArea(unsigned int area, OxCtrlIISArea* value) {
    // kIISArea carries no area number, so the area has to be selected before the read. The
    // selection is not put back afterwards.
    OxError rc = SetIISAreaID(area);
    if (!done(rc)) {
        return rc;
    }
    unsigned char block[12] = {};
    rc = GetData(kIISArea, block, sizeof block);
    if (done(rc) && value != nullptr) {
        for (int i = 0; i < 3; ++i) value->field[i] = block[i];
        // Fields 0 to 2 are single bytes, byte 3 is skipped, and fields 3 to 6 are 16-bit values
        // at bytes 4, 6, 8 and 10.
        for (int i = 0; i < 4; ++i) value->field[3 + i] = lebytes_to_uint16(block + 4 + 2 * i);
    }
    return rc;
}

OxError QORAMonitorInterface::SetIISArea(unsigned int area, OxCtrlIISArea const& value) {
    // Selecting first also checks the area number, so nothing is written when it is out of range
    // or the selection fails.
    OxError rc = SetIISAreaID(area);
    if (!done(rc)) {
        return rc;
    }
    // Uses the same layout as GetIISArea, with byte 3 sent as 0. The first three fields are cut to
    // 8 bits and the other four to 16.
    unsigned char block[12] = {};
    for (int i = 0; i < 3; ++i) block[i] = static_cast<unsigned char>(value.field[i]);
    for (int i = 0; i < 4; ++i) {
        write_lebytes_uint16(block + 4 + 2 * i, static_cast<unsigned short>(value.field[3 + i]));
    }
    return SetData(kIISArea, block, sizeof block, 0);
}
