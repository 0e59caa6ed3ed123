#include "api/CheckConnectabilityRequest.h"

#include "api/LogMask.h"

namespace hg {
namespace fleetlink {
namespace api {

CheckConnectabilityRequest::CheckConnectabilityRequest(const std::string& connectionCode)
    : RequestBase(1, "CheckConnectability"), connectionCode_(connectionCode) {}

std::string CheckConnectabilityRequest::createXMLString() {
    // The session that sends this request logs the document itself.
    return buildDocument("<CheckConnectability> ", false, [this](hg::XMLElement& root) {
        root.appendChild("PCInfo").appendChildString("ConnectionCode",
                                                     SecretsMasked::Field(connectionCode_));
    });
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
