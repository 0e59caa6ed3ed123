#include "api/ClientReportRequest.h"

#include <Poco/Format.h>

#include "api/MonitorResolution.h"
#include "app/Logger.h"
#include "data/PCInfo.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

// One monitor read of the report: a result that does not count as done ends the gathering.
void Check(OxError result, int stepTag) {
    if (IsOxDone(result))
        return;
    GetLogStream().debug() << "Error at: " << stepTag << std::endl;
    throw OxErrorException(Poco::format("Error: %?i.", result), result);
}

}  // namespace

ClientReportRequest::ClientReportRequest(const RequestType& requestType, const std::string& serial,
                                         const std::string& product)
    : RequestBase(1, "ClientReport"), type(requestType) {
    monitor.serialNumber = serial;
    monitor.productName = product;
}

std::string ClientReportRequest::typeString() const {
    switch (type.value) {
        case PCInfo:
            return "PCInfo";
        case SimpleMonitorInfo:
            return "SimpleMonitorInfo";
        case DetailMonitorInfo:
            return "DetailMonitorInfo";
        case CommandSetA:
            return "CommandSetA";
        case CommandSetB:
            return "CommandSetB";
    }
    return {};
}

bool ClientReportRequest::isMinimumInfo() const {
    return type.value == CommandSetA;
}

bool ClientReportRequest::isRequiredSimpleInfo() const {
    return type.value >= SimpleMonitorInfo && type.value <= CommandSetB;
}

bool ClientReportRequest::isRequiredFirmwareVersion() const {
    return type.value == SimpleMonitorInfo || type.value == DetailMonitorInfo ||
           type.value == CommandSetB;
}

bool ClientReportRequest::isRequiredDetailInfo() const {
    return type.value == DetailMonitorInfo || type.value == CommandSetB;
}

bool ClientReportRequest::isRequiredRemoteCommand() const {
    return type.value == CommandSetA || type.value == CommandSetB;
}

bool ClientReportRequest::hasSerialProduct() const {
    return !monitor.serialNumber.value.empty() && !monitor.productName.value.empty();
}

OxError ClientReportRequest::getMonitorInfo() {
    if (!isRequiredSimpleInfo())
        return 0;
    const std::string& serial = monitor.serialNumber.value;
    const std::string& product = monitor.productName.value;
    device::MonitorControl::Ptr control =
        device::MonitorControl::GetMonitorControl(serial, product);
    if (control.isNull()) {
        GetLogStream().error() << "=======getMonitorInfo======= The monitor is not found. Monitor: "
                               << product << "(" << serial << ")" << std::endl;
        return 0x80000001;
    }
    try {
        unsigned int hours = 0;
        Check(control->getUsageTimeHours(&hours), 61);
        monitor.usageTime = hours;
        unsigned int mode = 0;
        Check(control->getColorModeIndex(&mode), 66);
        monitor.colorMode = mode;
        if (isRequiredFirmwareVersion())
            Check(control->getFirmwareVersion(monitor), 70);
        if (isRequiredDetailInfo()) {
            Check(control->getDetailMonitorInfo(monitor), 75);
            unsigned int width = 0, height = 0;
            if (!GetMonitorResolution(serial, product, &width, &height))
                width = height = 0;
            monitor.screenWidth = width;
            monitor.screenHeight = height;
            Check(control->getInputPort(monitor), 88);
            std::string calData;
            // Stored CAL data that cannot be decoded (the read logs why) leaves the monitor in
            // the report, without CAL data, round after round; a monitor that does not answer
            // ends the gathering.
            const OxError read = control->getCALDataString(calData);
            if (!IsOxDone(read) && control->calDataUndecodable())
                calData.clear();
            else
                Check(read, 92);
            // CAL data that is not XML is reported as read and left on the monitor: a report
            // never erases what a monitor has stored.
            if (!calData.empty() && !hg::XMLDocument().parseXMLString(calData))
                GetLogStream().warning()
                    << product << "(" << serial
                    << ") The CAL data is not XML; the monitor keeps it." << std::endl;
            monitor.monitorStore = calData;
            Check(control->getSelfCalibrationResultData(monitor.selfCalibrationResult), 103);
        }
    } catch (const OxErrorException& e) {
        // The one error line of this failure: the callers that give up on the monitor for it
        // log their own lines at information level only.
        GetLogStream().error() << Poco::format("=======getMonitorInfo======= [%d] ",
                                               static_cast<int>(e.result()))
                               << e.message() << " Monitor: " << product << "(" << serial << ")"
                               << std::endl;
        return e.result();
    }
    return 0;
}

std::string ClientReportRequest::createXMLString() {
    return buildDocument("<ClientReportRequest> ", true, [this](hg::XMLElement& root) {
        root.setAttributeString("Type", typeString());
        data::PCInfo().appendXMLElement(root, false, isMinimumInfo());
        if (hasSerialProduct()) {
            monitor.hdrSupported = device::SupportsHDR(monitor.productName.value);
            monitor.appendXMLElement(root, !isRequiredSimpleInfo(), isRequiredDetailInfo(),
                                     isRequiredFirmwareVersion());
        }
    });
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
