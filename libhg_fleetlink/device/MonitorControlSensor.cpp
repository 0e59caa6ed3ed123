// The reference instrument that a monitor's built-in sensor was last correlated with, read
// through the measurement library.
#include <cstdio>
#include <cstring>

#include <libpanelsense.h>
#include <meterbay.h>

#include "app/Utilities.h"
#include "device/ModelLists.h"
#include "device/OxErrorException.h"
#include "device/MonitorControl.h"

namespace hg {
namespace fleetlink {
namespace device {

OxError MonitorControl::getCorrelationInfo(hg::CorrelationInfo& info) const {
    // The oldest generation keeps no correlation in its sensor.
    if (isG5()) return OXC_ERR_NOT_SUPPORTED;
    hg::CorrelationInfo read;
    read.version.unset();
    read.minorVersion.unset();
    read.hdrSupported = SupportsHDR(model.value);

    void* hid = nullptr;
    void* md = nullptr;
    OxError r = OxCtrlGetHIDHandle(serial.value.c_str(), model.value.c_str(), &hid);
    if (IsOxDone(r) && hid != nullptr) MDOpenWithHIDHandle(hid, &md);
    void* sensor = md != nullptr ? MDGetHIDHandle(md) : nullptr;
    r = setColorSensorDataIndex(sensor, false);
    if (IsOxDone(r)) {
        SNX2_Date date{};
        int id = 0;
        char description[33] = {0};
        r = SNX2H_GetCriterionSensorDescription(sensor, &date, &id, description);
        if (IsOxDone(r) && id != 0) {
            read.version = 1u;
            read.minorVersion = 0u;
            char text[16];
            std::snprintf(text, sizeof text, "%d", id);
            read.referenceSensorId = std::string(text);
            // The serial text ends at its first zero byte, or at the end of the field.
            read.referenceSensorSerial =
                std::string(description, strnlen(description, sizeof description));
            read.correlationDate = ConvertSNX2DateToCorrelationDateString(date);
        }
    }
    info = read;
    MDClose(&md);
    return r;
}

OxError MonitorControl::setColorSensorDataIndex(void* sensor, bool factory) const {
    if (sensor == nullptr) return OXC_ERR_FAILED;
    OxError r = SNX2H_SetColorSensorDataIndex(sensor, factory ? 0 : 3, 0);
    if (IsOxDone(r)) return r;
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    if (!OxCtrlSupportedJRVPriority(s, m))
        return SNX2H_SetColorSensorDataIndex2(sensor, factory ? 0 : 1, 0);
    OxCtrlJRVPriority priority = 0;
    r = OxCtrlGetJRVPriority(s, m, &priority);
    if (!IsOxDone(r)) return r;
    return SNX2H_SetColorSensorDataIndex2(sensor, factory ? 0 : 1, priority == 2 ? 1 : 0);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
