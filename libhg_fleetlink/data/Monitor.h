// The part of a client report that describes one monitor, written in four depths: serial and
// product only, with usage time and colour mode, with the firmware versions, and with the
// detail block (settings, resolution, input ports, stored monitor information and
// self-calibration results). The remote-command results follow in every depth but the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hg/DataObject.h>

#include "data/RemoteCommand.h"
#include "data/SelfCalibrationResult.h"

namespace hg {
namespace fleetlink {
namespace data {

class Monitor : public hg::DataObject {
public:
    hg::property<std::string> serialNumber;        // MonitorSerial
    hg::property<std::string> productName;         // MonitorProduct
    hg::property<uint32_t> usageTime;              // CurrentUsageTime, hours
    hg::property<uint32_t> colorMode;              // CurrentColorMode, index
    hg::property<std::string> systemFirmware;      // FirmwareVersion/System
    hg::property<std::string> controllerFirmware;  // FirmwareVersion/Controller
    hg::property<std::string> dpFirmware;          // FirmwareVersion/DP
    hg::property<uint32_t> jrvPriority;            // JRVPriority
    hg::property<uint32_t> rangeExtension;         // RangeExtension
    hg::property<uint32_t> superWhite;             // SuperWhite
    hg::property<uint32_t> keyLock;                // KeyLock
    hg::property<uint32_t> screenWidth;            // ScreenResolution/Width, pixels
    hg::property<uint32_t> screenHeight;           // ScreenResolution/Height, pixels
    std::vector<uint32_t> inputPorts;              // InputPort/Port
    hg::property<std::string> monitorStore;        // the monitor's CAL data text
    SelfCalibrationResult selfCalibrationResult;
    RemoteCommand remoteCommand;  // the results of the commands that ran

    Monitor();
    ~Monitor() override;

    // Reads nothing: the record travels from the agent to the server only.
    bool parseXMLElement(hg::XMLElement element) override;
    // The serial-only form.
    hg::XMLElement appendXMLElement(hg::XMLNode& parent) const override;
    hg::XMLElement appendXMLElement(hg::XMLNode& parent, bool serialOnly, bool detail,
                                    bool firmware) const;
};

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
