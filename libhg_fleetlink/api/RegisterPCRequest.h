// "RegisterPC": registers the PC and asks for its PC code.
#pragma once

#include "api/RequestBase.h"

namespace hg {
namespace fleetlink {
namespace api {

class RegisterPCRequest : public RequestBase {
public:
    RegisterPCRequest();
    // Report with the full PCInfo under the registration rule for PCCode, then Updated.
    std::string createXMLString() override;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
