/*
 * Writes one monitor's record into the report's XML, from the fields as they stand at the call.
 * The shorter overload hands over to the longer one, which appends to a single root element and
 * returns early or goes on as its flags say. The nested records, for the stored information,
 * self-calibration and remote commands, get this object's HDR flag before they write themselves.
 */
#include "data/Monitor.h"

#include <hg/MonitorInfo.h>

namespace hg {
namespace fleetlink {
namespace data {

Monitor::Monitor() : DataObject(1, 0) {}
Monitor::~Monitor() = default;

bool Monitor::parseXMLElement(hg::XMLElement) {
    return false;
}

// With serialOnly true the longer form returns before it looks at the other two flags.
hg::XMLElement Monitor::appendXMLElement(hg::XMLNode& parent) const {
    return appendXMLElement(parent, true, false, false);
}

hg::XMLElement Monitor::appendXMLElement(hg::XMLNode& parent, bool serialOnly, bool detail,
                                         bool firmware) const {
    hg::XMLElement root = appendRootXMLElement("Monitor", parent);
    root.appendChildString("MonitorSerial", serialNumber, false);
    root.appendChildString("MonitorProduct", productName, false);
    if (serialOnly)
        return root;
    root.appendChildUInt("CurrentUsageTime", usageTime, false);
    root.appendChildUInt("CurrentColorMode", colorMode, false);
    if (firmware) {
        hg::XMLElement versions = root.appendChild("FirmwareVersion");
        versions.appendChildString("System", systemFirmware.value);
        versions.appendChildString("Controller", controllerFirmware.value);
        versions.appendChildString("DP", dpFirmware.value);
    }
    if (detail) {
        root.appendChildUInt("JRVPriority", jrvPriority.value);
        root.appendChildUInt("RangeExtension", rangeExtension.value);
        root.appendChildUInt("SuperWhite", superWhite.value);
        root.appendChildUInt("KeyLock", keyLock.value);
        hg::XMLElement resolution = root.appendChild("ScreenResolution");
        resolution.appendChildUInt("Width", screenWidth.value);
        resolution.appendChildUInt("Height", screenHeight.value);
        hg::XMLElement ports = root.appendChild("InputPort");
        // Id is the port's position in the list, from 0: ports 17 and 15 give Port 17 with Id 0
        // and Port 15 with Id 1.
        for (size_t i = 0; i < inputPorts.size(); ++i)
            ports.appendChildUInt("Port", inputPorts[i])
                .setAttributeUInt("Id", static_cast<uint32_t>(i));
        hg::XMLElement store = root.appendChild("MonitorStore");
        // The stored text is parsed and written again as elements, not copied in. Empty or
        // unparsable text leaves MonitorStore without content.
        if (!monitorStore.value.empty()) {
            hg::MonitorInfo stored;
            stored.hdrSupported = hdrSupported;
            if (stored.parseXMLString(monitorStore.value))
                stored.appendXMLElement(store);
        }
        // Assigned inside a const method, so the flag has to stay mutable in the base class.
        selfCalibrationResult.hdrSupported = hdrSupported;
        selfCalibrationResult.appendXMLElement(root);
    }
    remoteCommand.hdrSupported = hdrSupported;
    remoteCommand.appendXMLElement(root);
    return root;
}

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
