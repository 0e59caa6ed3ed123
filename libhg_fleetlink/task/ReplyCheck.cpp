#include "task/ReplyCheck.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include <algorithm>

#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace task {

void CheckReplyCommand(const std::string& reply, const std::string& expected) {
    std::string shown = reply;
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    GetLogStream().debug() << "[Received XML data]\n" << api::MaskCodes(shown) << std::endl;
    const std::string command = api::ResponseBase::PreparseCommandType(reply);
    if (command != expected)
        throw Poco::Exception(Poco::format("Invalid command type received. <%s>", command));
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
