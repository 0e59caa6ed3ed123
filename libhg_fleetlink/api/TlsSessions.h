// The TLS context and the sessions of the transport to the management server: the TLS
// settings, the process's one client context, and HTTP or HTTPS client sessions (through a
// proxy when one is given) that another thread can interrupt and that bound their exchange in
// time.
#pragma once

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <chrono>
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

// An HTTP or HTTPS client session that another thread can interrupt: interrupt() shuts the
// connection down, so a connect, a handshake, a read or a write under way fails at once, and a
// connection begun after it is refused. The session itself stays with its one user thread.
//
// The session also bounds its exchange in time: the TLS handshake must end within the
// connect time-out; once connected, each wait for the reply (its header, each read of its
// body) ends within the receive time-out and each wait for room for the request within the
// send time-out, and the whole exchange must end within the send and receive time-outs
// together. When a bound passes the connection is shut down and expiry() names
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
    // Whether a connection to the server (its TLS handshake done, where there is one) was made
    // at any time: until then no byte of a request can have reached the server.
    virtual bool connectedOnce() const = 0;
};

// The clock of the sessions' bounds, and what a test sees of them. Bounds are measured on the
// steady clock; a test may give a clock of its own, whose time passes only as the test moves
// it, and an observer that is told each bound as it begins (on the thread that begins it): its
// line (what timed out, should it pass) and when it passes on that clock. A session's bounds:
// the handshake's within the connect time-out, then each wait of the exchange (for the reply
// within the receive time-out, for room for the request within the send time-out, from the
// wait's beginning), none past the exchange's. The observer is told the handshake's, the
// exchange's as it connects, and each wait's (only under a test's clock: otherwise a wait is no
// more than a mark of when it began). The clock is read with no lock of the transport held, on
// the thread that wants the time: a session's reads it as each of its waits begins, before that
// wait counts as under way, so a test's clock may hold the session there, between two waits,
// while the test moves the time. Null clock: the steady clock again.
using TransportClock = std::function<std::chrono::steady_clock::time_point()>;
using BoundObserver =
    std::function<void(const std::string& line, std::chrono::steady_clock::time_point end)>;
void SetTransportClock(TransportClock clock, BoundObserver observer = nullptr);
// A test moved its clock: the bounds whose time is up now pass at once; how many did. Under a
// test's clock bounds pass only here.
int TransportClockMoved();

// The process's client TLS context for these settings: the CA file (empty for none) and the
// system's CAs; with verify, the server's certificate chain and host name are checked on every
// connection; at least TLS 1.2 with ClientCipherList. It is made once and made anew only when
// the settings or the CA file (its size or modification time) change. A CA file that cannot
// be used raises Poco::FileException whose message names the file and the cause: "not found",
// "permission denied" or "not a certificate" (no PEM certificate in it). A CA file read from a
// pipe waits for its writer until stop (a descriptor, -1 for none) is readable, which raises
// Poco::Net::ConnectionAbortedException.
Poco::Net::Context::Ptr SharedClientContext(bool verify, const std::string& caFile, int stop = -1);

// A session for the URL's scheme ("https" for TLS, "http" plain) to its host and port (the
// scheme's port when none is given), through the proxy when its host is not empty and its port
// not 0, with credentials when both user and password are not empty. No connection is made
// yet. Any other scheme raises Poco::UnknownURISchemeException: nothing is sent to such a URL,
// least of all the codes in clear. A server host or a proxy host that is not plain (IsPlainHost:
// it may be a user name and password, which a resolver would be sent as a name) raises
// Poco::InvalidArgumentException, whose message shows no piece of it. stop ends a wait for the
// CA file's pipe (SharedClientContext).
std::unique_ptr<InterruptibleSession> OpenSession(const Poco::URI& uri, const ProxySettings& proxy,
                                                  bool verify, const std::string& caFile,
                                                  int stop = -1);

// A handshake that the certificate check refused, with its cause in an administrator's words.
class RefusedCertificateException : public Poco::Net::CertificateValidationException {
public:
    RefusedCertificateException(const std::string& message, std::string cause)
        : Poco::Net::CertificateValidationException(message), cause_(std::move(cause)) {}
    const char* className() const noexcept override { return "RefusedCertificateException"; }
    Poco::Exception* clone() const override { return new RefusedCertificateException(*this); }
    void rethrow() const override { throw *this; }
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

// What marks a failure whose words are the agent's own, made of nothing a URL, the network
// layer or a server gave: a line shows them beside any URL, whatever the URL rule hides of it
// (FailureWords).
class OwnWords {
public:
    virtual ~OwnWords() = default;
};

// A failure of the given kind with the agent's own words.
template <class Kind>
class Own : public Kind, public OwnWords {
public:
    using Kind::Kind;
    Poco::Exception* clone() const override { return new Own(*this); }
    void rethrow() const override { throw *this; }
};

// A time-out of the socket layer (whose message is often empty) as a line that names what
// timed out; the watchdog's line when it ended the exchange. Called in a catch block: the
// failure caught is raised again so.
[[noreturn]] void RethrowNamed(const InterruptibleSession& session, const char* what);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
