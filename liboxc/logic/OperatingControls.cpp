// Operating controls and calibration timing: usage time, virtual keys, key lock, audio mute,
// saving the current settings, the calibration execution and alert times and the state.
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace oxc::item;

namespace {

constexpr char kG5Times[] = "MON655";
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
    static const _OxID items[] = {kSaveValue, kSave, kSaveAlternate};
    if (usage < 0 || usage > 2) {
        return oxc::kFailed;
    }
    return CurrentSave(items[usage], value);
}

signed char QORAMonitorInterface::SupportedCalibrationExecutionTime() {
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
    if (file != kG5Times || !done(rc)) {
        return rc;
    }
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
    const OxError rc = GetValue(kCalibrationState, &raw);
    if (done(rc) && on != nullptr) {
        *on = raw == 1 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetCalibrationState(signed char on) {
    return SetValue(kCalibrationState, on ? 1 : 0, 0);
}
