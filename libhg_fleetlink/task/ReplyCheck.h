// What every session task does first with the server's reply text.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace task {

// Logs the reply at debug level (carriage returns removed, codes masked) and checks that it
// answers the request: raises Poco::Exception "Invalid command type received. <name>" with
// the reply's command name (empty when it is not XML) when that is not the expected one.
void CheckReplyCommand(const std::string& reply, const std::string& expected);

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
