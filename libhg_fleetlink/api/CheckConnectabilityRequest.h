// "CheckConnectability": asks whether a connection code may connect.
#pragma once

#include <string>

#include "api/RequestBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class CheckConnectabilityRequest : public RequestBase {
public:
    explicit CheckConnectabilityRequest(const std::string& connectionCode);
    // Report with PCInfo holding only ConnectionCode, then Updated.
    std::string createXMLString() override;

    const std::string& connectionCode() const { return connectionCode_; }

private:
    std::string connectionCode_;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
