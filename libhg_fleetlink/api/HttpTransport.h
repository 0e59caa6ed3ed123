// The exchange with the management server: sending a request with one retry after a connect
// time-out, and reading a bounded, URI-decoded reply, over the sessions of TlsSessions.h.
#pragma once

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <cstddef>
#include <functional>
#include <string>

#include "api/FailureLines.h"
#include "api/TlsSessions.h"
#include "api/UrlText.h"

namespace hg {
namespace fleetlink {
namespace api {

// The largest reply body that is read; a longer one fails the exchange.
constexpr std::size_t MaxReplyBytes = 16u * 1024u * 1024u;

struct HttpReply {
    Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_OK;
    // URI-decoded; a "+" stays a plus sign. For a status that is not a success, only what a
    // line may show of it: its first LogDocumentLimit bytes, decoded where they decode.
    std::string body;
};

// A status of the 2xx class: the only replies whose body the agent takes.
inline bool IsSuccessStatus(Poco::Net::HTTPResponse::HTTPStatus status) {
    return status >= 200 && status <= 299;
}

// Sends the request and the body with the time-outs. A Poco::TimeoutException whose message
// starts with "connect timed out" is retried once with the retry-connect time-out when
// mayRetry() says so; every other failure is passed on, a time-out with a message that names
// what timed out.
void SendRequest(InterruptibleSession& session, Poco::Net::HTTPRequest& request,
                 const std::string& body, const Timeouts& timeouts,
                 const std::function<bool()>& mayRetry);

// Receives the reply and reads its whole body (at most MaxReplyBytes, else a
// Poco::DataException), URI-decoded (a stray "%" raises Poco::SyntaxException). A time-out
// raises a Poco::TimeoutException that names what timed out. A reply whose status is not a
// success is read only in part (HttpReply), and raises nothing for its body.
HttpReply ReceiveReply(InterruptibleSession& session);

// Decodes percent sequences in place (a "+" stays a plus sign); a "%" not followed by two
// hexadecimal digits raises Poco::SyntaxException.
void DecodeInPlace(std::string& text);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
