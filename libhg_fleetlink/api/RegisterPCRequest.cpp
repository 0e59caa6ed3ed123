/*
 * Builds the registration document by letting PCInfo write itself into the root that buildDocument
 * supplies, with the masked debug copy switched on.
 */
#include "api/RegisterPCRequest.h"

#include "data/PCInfo.h"

namespace hg {
namespace fleetlink {
namespace api {

RegisterPCRequest::RegisterPCRequest() : RequestBase(1, "RegisterPC") {}

std::string RegisterPCRequest::createXMLString() {
    return buildDocument("<RegisterPCRequest> ", true, [](hg::XMLElement& root) {
        data::PCInfo().appendXMLElement(root, true, false);
    });
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
