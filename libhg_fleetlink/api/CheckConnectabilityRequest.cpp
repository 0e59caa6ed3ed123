#include "api/CheckConnectabilityRequest.h"

namespace hg {
namespace fleetlink {
namespace api {

CheckConnectabilityRequest::CheckConnectabilityRequest(const std::string& connectionCode)
    : RequestBase(1, "CheckConnectability"), connectionCode_(connectionCode) {}

std::string CheckConnectabilityRequest::createXMLString() {
    // The session that sends this request logs the document itself.
    return buildDocument("<CheckConnectability> ", false, [this](hg::XMLElement& root) {
        root.appendChild("PCInfo").appendChildString("ConnectionCode", connectionCode_);
    });
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
