// "ClientReport": reports the PC and one monitor, and carries the results of remote commands.
// The request type decides how much of the monitor is gathered (getMonitorInfo) and written.
#pragma once

#include <cstdint>
#include <string>

#include <oxerror.h>

#include "api/RequestBase.h"
#include "data/Monitor.h"

namespace hg {
namespace fleetlink {
namespace api {

class ClientReportRequest : public RequestBase {
public:
    enum RequestType : uint32_t {
        PCInfo = 0,
        SimpleMonitorInfo = 1,
        DetailMonitorInfo = 2,
        CommandSetA = 3,
        CommandSetB = 4,
    };

    hg::property<RequestType> type;
    data::Monitor monitor;  // serial and product set by the constructor

    ClientReportRequest(const RequestType& type, const std::string& serial,
                        const std::string& product);

    // Fills the monitor record from the monitor as the type asks: 0 on success (also when the
    // type needs nothing), else the result code of the first operation that failed; what was
    // read before it stays in the record.
    OxError getMonitorInfo();
    std::string createXMLString() override;

    // The Type attribute: "PCInfo", "SimpleMonitorInfo", "DetailMonitorInfo", "CommandSetA",
    // "CommandSetB"; empty for any other value.
    std::string typeString() const;
    bool isMinimumInfo() const;              // CommandSetA
    bool isRequiredSimpleInfo() const;       // every type but PCInfo
    bool isRequiredFirmwareVersion() const;  // Simple, Detail, CommandSetB
    bool isRequiredDetailInfo() const;       // Detail, CommandSetB
    bool isRequiredRemoteCommand() const;    // CommandSetA, CommandSetB
    bool hasSerialProduct() const;           // both serial and product are not empty
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
