// What both transports to the management server share: the TLS settings, opening an HTTP or
// HTTPS session (through a proxy when one is given), sending a request with one retry after a
// connect time-out, and reading a bounded, URI-decoded reply.
#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hg {
namespace fleetlink {

// The CertificateFile setting, or the empty text.
std::string GetCAFilePath();
// The HttpsVerification setting (default true).
bool GetHttpsVerification();
// The usage of the client TLS context: 0, client use.
int GetHttpsContextUsage();
// The system's OpenSSL is used as installed: these report that and change nothing.
std::string OSSLGetVersionText();
bool OSSLShouldSetDefaultSearchPath();
int OSSLSetDefaultSearchPath(const char* path);

namespace api {

// The largest reply body that is read; a longer one fails the exchange.
constexpr std::size_t MaxReplyBytes = 16u * 1024u * 1024u;

// The only cipher suites offered below TLS 1.3 (whose suites are all current): forward-secret
// key exchange with authenticated encryption.
extern const char* const ClientCipherList;

struct ProxySettings {
    std::string host;
    unsigned port = 0;  // 0: no proxy
    std::string user;
    std::string password;
};

struct Timeouts {
    Poco::Timespan connect, send, receive, retryConnect;
    static Timeouts FromMilliseconds(unsigned connect, unsigned send, unsigned receive,
                                     unsigned retryConnect);
    static Timeouts FromSeconds(int connect, int send, int receive, int retryConnect);
};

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

// An HTTP or HTTPS client session that another thread can interrupt: interrupt() shuts the
// connection down, so a connect, a handshake, a read or a write under way fails at once, and a
// connection begun after it is refused. The session itself stays with its one user thread.
//
// The session also bounds its exchange in time: the TLS handshake must end within the
// connect time-out, and once connected the exchange must end within the send and receive
// time-outs together. When a bound passes the connection is shut down and expiry() names
// what timed out. TLS connections use the process's one client context and offer the TLS
// session of the previous exchange with the same server for resumption.
class InterruptibleSession {
public:
    virtual ~InterruptibleSession();
    virtual Poco::Net::HTTPClientSession& session() = 0;
    // Returns false when nothing could be shut down because no connection was begun yet.
    virtual bool interrupt() = 0;
    // The time-outs of the next connection (connect) and of the exchange (send, receive).
    virtual void setTimeouts(const Poco::Timespan& connect, const Poco::Timespan& send,
                             const Poco::Timespan& receive) = 0;
    // Empty, or the line that names the bound that passed.
    virtual std::string expiry() const = 0;
    // The exchange ended well: its TLS session may be offered again.
    virtual void finished() = 0;
};

// The process's client TLS context for these settings: the CA file (empty for none) and the
// system's CAs; with verify, the server's certificate chain and host name are checked on every
// connection; at least TLS 1.2 with ClientCipherList. It is made once and made anew only when
// the settings or the CA file (its size or modification time) change. A CA file that cannot
// be used raises Poco::FileException whose message names the file and the cause: "not found",
// "permission denied" or "not a certificate" (no PEM certificate in it).
Poco::Net::Context::Ptr SharedClientContext(bool verify, const std::string& caFile);

// A session for the URL's scheme ("https" for TLS, "http" plain) to its host and port (the
// scheme's port when none is given), through the proxy when its host is not empty and its port
// not 0, with credentials when both user and password are not empty. No connection is made
// yet. Any other scheme raises Poco::UnknownURISchemeException: nothing is sent to such a URL,
// least of all the codes in clear.
std::unique_ptr<InterruptibleSession> OpenSession(const Poco::URI& uri, const ProxySettings& proxy,
                                                  bool verify, const std::string& caFile);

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

// Why an exchange with the server failed, in the words an administrator acts on: "host not
// found", "connection refused", "timed out", "certificate expired", "certificate of an unknown
// authority" and the like, with what the certificate check saw; empty for other failures.
std::string FailureCause(const Poco::Exception& e);

// Where the authority (user information, host and port) of the URL's text begins: after its
// scheme and the "//" that must follow it; npos when the text has no scheme followed by "//"
// ("https:u:pw@host" has none).
std::size_t UrlAuthorityStart(const std::string& url);

// The URL as the log shows it: its scheme, then only what follows the last "@" of its text, so
// that no piece of a user name or password ever reaches a line, whatever characters it holds
// ('#', '?', '/', '@', ':', '%', blanks) and whatever the parser made of them (a port, a path, a
// fragment). Control characters are escaped.
std::string ShownUrl(const Poco::URI& url);
// The same for a URL's text, whether it parses or not.
std::string ShownUrl(const std::string& url);

// What a reply body is when it cannot be an answer of the agent's protocol (an XML document),
// in the words of a log line: "an HTML page titled "404 Not Found"", "an HTML page" or "a text
// that is not XML ("...")". Empty when it may be one (it starts with "<" and is not HTML) and
// for a body of blanks only.
std::string NonProtocolBody(const std::string& body);

// The log line of a failed exchange (after its tag), with one cause: the failure's own words
// where they tell more than the cause, then "Server <URL>: <cause>." ("Server <URL>." when
// FailureCause knows none, or when the own words say it already).
std::string FailureLine(const Poco::Exception& e, const Poco::URI& url);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
