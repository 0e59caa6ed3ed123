// What every session task does first with the server's reply text.
#pragma once

#include <memory>
#include <string>

#include "api/ResponseBase.h"

namespace hg {
namespace fleetlink {
namespace task {

// Logs the reply at debug level (one bounded line, codes masked), parses it once within the
// bounds of any reply (a Poco::DataException refuses it otherwise) and checks that it answers
// the request: raises Poco::Exception "Invalid command type received. <name>" with the reply's
// command name (empty when it is not XML; shown as a bounded text) when that is not
// the expected one, and one that says what the reply is instead when it cannot be an answer of
// the protocol (an HTML page, a text that is not XML). Returns the parsed reply for the reply
// class.
std::unique_ptr<api::ReplyDocument> CheckReplyCommand(const std::string& reply,
                                                      const std::string& expected);

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
