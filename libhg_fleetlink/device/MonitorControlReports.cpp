// The values of one monitor that the client report carries, and the names of instruments.
#include "device/MonitorControl.h"

#include <vector>

#include "device/MonitorReports.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

// The answer is written to *on whatever the call returned, and value starts at 0, so a call that
// fails without writing reads as off. Callers look at the returned code before they use *on. A
// null pointer asks for the code alone.
OxError MonitorControl::getPower(bool* on) {
    signed char value = 0;
    const OxError r = OxCtrlGetPower(serial.value.c_str(), model.value.c_str(), &value);
    if (on != nullptr)
        *on = value != 0;
    return r;
}

// Unlike getPower, the caller's number is touched only after a done read, so a failure leaves the
// earlier hours in place.
OxError MonitorControl::getUsageTimeHours(unsigned int* hours) {
    OXC_USAGETIME usage{};
    const OxError r = OxCtrlGetUsageTime(serial.value.c_str(), model.value.c_str(), &usage);
    if (IsOxDone(r) && hours != nullptr)
        *hours = usage.hours;
    return r;
}

// Callers keep value within the range of unsigned short, since the cast drops the higher bits.
OxError MonitorControl::setTimeoutKeyLock(unsigned int value) const {
    return OxCtrlSetTimeoutKeyLock(serial.value.c_str(), model.value.c_str(),
                                   static_cast<unsigned short>(value));
}

// Each optional field is first replaced by a fresh property, so an unsupported feature or a value
// outside the accepted range leaves nothing behind from an earlier read. The library counts these
// settings from 1 and the report from 0. A failed check ends the lambda, and the fields after it
// keep their old contents.
OxError MonitorControl::getDetailMonitorInfo(data::Monitor& monitor) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    return CatchOxError([&] {
        monitor.jrvPriority = hg::property<uint32_t>();
        if (OxCtrlSupportedJRVPriority(s, m)) {
            OxCtrlJRVPriority priority = 0;
            HG_OX_CHECK(OxCtrlGetJRVPriority(s, m, &priority));
            // 1 becomes 0 and 2 becomes 1; any other priority stays unreported.
            if (priority == 1 || priority == 2)
                monitor.jrvPriority = priority - 1;
        }
        monitor.rangeExtension = hg::property<uint32_t>();
        // The type text must match monitorType() of the G5 class exactly; for that type the field
        // stays empty even where the library supports the setting.
        if (OxCtrlSupportedRangeExtension(s, m) && monitorType() != "SelfCalibrationG5") {
            OxCtrlRangeExtension value = 0;
            HG_OX_CHECK(OxCtrlGetRangeExtension(s, m, &value));
            if (value >= 1 && value <= 5)
                monitor.rangeExtension = static_cast<uint32_t>(value - 1);
        }
        monitor.superWhite = hg::property<uint32_t>();
        if (OxCtrlSupportedRangeExtensionSetting(s, m)) {
            OxCtrlRangeExtensionRange value = 0;
            HG_OX_CHECK(OxCtrlGetRangeExtensionSetting(s, m, &value));
            // The accepted values 1 to 3 are reported as 0 to 2.
            if (value >= 1 && value <= 3)
                monitor.superWhite = static_cast<uint32_t>(value - 1);
        }
        OxCtrlKeyLockState lock = 0;
        HG_OX_CHECK(OxCtrlGetKeyLockState(s, m, &lock));
        // State 1 is reported as 1, states 2 and 10 both as 2, and any other state as 0.
        monitor.keyLock = lock == 1 ? 1u : (lock == 2 || lock == 10) ? 2u : 0u;
        return OxError{0};
    });
}

// The records are read first and then turned into one text by the library, which SetFirmwareTexts
// splits. No records is a failure, while an empty text size returns the code of the done read and
// leaves the monitor's firmware fields as they were.
OxError MonitorControl::getFirmwareVersion(data::Monitor& monitor) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    const unsigned int count = OxCtrlGetOSDDisplayFirmwareVersionsCount(s, m);
    if (count == 0)
        return kOxFailed;
    std::vector<OxCtrlOSDDisplayFirmwareVersion> records(count);
    OxError r = OxCtrlGetOSDDisplayFirmwareVersions(s, m, records.data(), count);
    if (!IsOxDone(r))
        return r;
    const unsigned int size = OxCtrlGetOSDDisplayFirmwareVersionsStringSize(count);
    if (size == 0)
        return r;
    std::vector<char> buffer(size + 1, '\0');  // one spare byte keeps the text terminated
    r = OxCtrlGetOSDDisplayFirmwareVersionsString(records.data(), count, buffer.data(), size);
    if (!IsOxDone(r))
        return r;
    // Building the string from the pointer stops at the first zero byte, so the unused rest of the
    // buffer does not end up in the last field.
    SetFirmwareTexts(monitor, std::string(buffer.data()));
    return r;
}

// The list is emptied before the first call, so a failed read leaves no ports rather than those of
// an earlier report.
OxError MonitorControl::getInputPort(data::Monitor& monitor) {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    monitor.inputPorts.clear();
    const unsigned int count = OxCtrlGetInputPortCount(s, m);
    if (count == 0)
        return kOxFailed;
    std::vector<OxCtrlInputPort> ports(count, 0);
    const OxError r = OxCtrlGetInputPorts(s, m, ports.data(), count);
    if (static_cast<int32_t>(r) < 0)
        return kOxFailed;  // a warned read is not trusted either
    for (OxCtrlInputPort port : ports)
        monitor.inputPorts.push_back(static_cast<uint32_t>(port));
    return 0;
}

// Splits at '-' into system, controller and DP firmware, in that order. "12-3-45-6" gives "12",
// "3" and "45", and the fourth part is dropped; "12" fills the system field alone.
void SetFirmwareTexts(data::Monitor& monitor, const std::string& text) {
    hg::property<std::string>* fields[] = {&monitor.systemFirmware, &monitor.controllerFirmware,
                                           &monitor.dpFirmware};
    // All three are cleared first, because the loop below stops at the last part and would
    // otherwise leave old texts in the remaining fields.
    for (auto* field : fields) {
        field->value.clear();
        field->unset();
    }
    size_t start = 0;
    for (auto* field : fields) {
        // After a trailing '-' start equals the text's length, which substr accepts: "7-" gives
        // "7" and an empty controller text.
        const size_t end = text.find('-', start);
        *field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Returns the id of the first matching bit in table order, not in numeric order: a mask of 0x50
// gives 305, since 0x40 is tested before 0x10. No sensor and a mask without a listed bit both give
// 0.
MDDeviceID GetSensorID(const std::string& serial, const std::string& model) {
    unsigned long mask = 0;
    if (!OxCtrlHasSensor(serial.c_str(), model.c_str(), &mask))
        return 0;
    static const struct {
        unsigned long bit;
        MDDeviceID id;
    } kKinds[] = {{0x02, 301}, {0x40, 305}, {0x10, 303}, {0x20, 304}};
    for (const auto& kind : kKinds) {
        if (mask & kind.bit)
            return kind.id;
    }
    return 0;
}

// Several ids share one name, so a name cannot be turned back into an id. An id that is not
// listed, including the 0 of GetSensorID, gives an empty text; 301, 303, 304 and 305 are the ids
// GetSensorID can return.
std::string ConvertSensorIdToName(MDDeviceID id, bool) {
    switch (id) {
        case 1: case 15: return "i1Pro 2";
        case 2: return "i1Display / Tintcrest WQ1";
        case 3: return "OPTIX XR / DTP94 / DTP94B";
        case 4: return "Spyder2";
        case 5: case 7: return "Spyder3 / VY1";
        case 6: return "ColorMunki";
        case 8: return "Chroma 5";
        case 9: return "Clip-On Hover Sensor";
        case 11: return "i1Display Pro / ColorChecker Display Pro / Display Pro HL";
        case 12: case 13: return "Spyder4 / VY2";
        case 14: return "DISCUS";
        case 17: case 18: return "Spyder5 / VY3";
        case 20: return "i1 Studio / ColorChecker Studio";
        case 21: case 22: return "SpyderX / VY4";
        case 23: return "i1Pro 3";
        case 24: return "MYIRO-1";
        case 26: return "SpyderX2";
        case 101: return "CS-1000";
        case 102: return "CS-200";
        case 103: return "CA-310";
        case 104: return "CS-2000 / CS-2000A";
        case 105: return "SR-3";
        case 106: return "PM 5639";
        case 107: return "PR-655 / PR-680";
        case 108: return "K-10 / K-10A";
        case 111: return "CR-100";
        case 112: return "CR-250";
        case 113: return "CR-300";
        case 114: return "SR-UL1R";
        case 115: return "CR-120";
        case 116: return "CA-410";
        case 155: return "specbos 1211";
        case 158: return "spectraval 1501 / 1511";
        case 301: case 303: case 304: case 305: return "Built-In";
        default: return "";
    }
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
