// What a failed exchange with the server says in the log: its cause in an administrator's
// words, and what a reply is when it cannot be an answer of the agent's protocol.
#pragma once

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// Why an exchange with the server failed, in the words an administrator acts on: "host not
// found", "connection refused", "timed out", "certificate expired", "certificate of an unknown
// authority" and the like, with what the certificate check saw; empty for other failures.
std::string FailureCause(const Poco::Exception& e);

// What a reply body is when it cannot be an answer of the agent's protocol (an XML document),
// in the words of a log line: "an HTML page titled "404 Not Found"", "an HTML page" or "a text
// that is not XML ("...")". Empty when it may be one (it starts with "<" and is not HTML) and
// for a body of blanks only.
std::string NonProtocolBody(const std::string& body);

// The end of a failure line that quotes the server's message, given as the log shows it
// (BoundForLog): " The server's message: "<message>"."; empty for an empty message.
std::string ServerMessageEnd(const std::string& shownMessage);

// The network layer's own words about a failed exchange (its message, or its text where it has
// none) where a line may show them. They may quote any piece of the URL or of the proxy's host
// (the parser's host, a port, a path), so they are given only where the URL rule shows the URL
// whole and its parsed host is plain, and the proxy's host (a host and a port given) is plain
// too, or where they are the agent's own (OwnWords); empty otherwise.
std::string FailureWords(const Poco::Exception& e, const Poco::URI& url,
                         const std::string& proxyHost = "", unsigned proxyPort = 0);

// The start of the line of a reply whose status is not a success (after its tag): "HTTP response
// status is <N>. Server <shown>." A 407 (Proxy Authentication Required) is a proxy's answer,
// never the server's: the line names the proxy by the URL rule where one is set (a host and a
// port given), else says that a proxy on the way answered.
std::string ReplyStatusLine(int status, const std::string& shown, const std::string& proxyHost,
                            unsigned proxyPort);

// The log line of a failed exchange (after its tag), with one cause: the failure's own words
// (FailureWords, without their final dots) where they tell more than the cause, then "Server
// <URL>: <cause>." ("Server <URL>." when FailureCause knows none, or when the own words say it
// already).
std::string FailureLine(const Poco::Exception& e, const Poco::URI& url);
// The same with the URL as the line shows it (ShownUrl of the text it was parsed from). Where
// the exchange went through a proxy (a host and a port given), the line names it after the
// server, by the URL rule ("Server <URL> through the proxy http://<host>:<port>: <cause>.").
std::string FailureLine(const Poco::Exception& e, const Poco::URI& url, const std::string& shown,
                        const std::string& proxyHost = "", unsigned proxyPort = 0);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
