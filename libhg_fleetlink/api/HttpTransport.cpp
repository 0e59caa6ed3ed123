#include "api/HttpTransport.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SocketImpl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "app/Logger.h"
#include "config/DetailConfig.h"

namespace hg {
namespace fleetlink {

std::string GetCAFilePath() {
    return config::DetailConfig::Inst()->CertificateFile.value;
}

bool GetHttpsVerification() {
    return config::DetailConfig::Inst()->HttpsVerification.value;
}

int GetHttpsContextUsage() {
    return 0;
}

std::string OSSLGetVersionText() {
    return "unknown (use openssl installed to system)";
}

bool OSSLShouldSetDefaultSearchPath() {
    return false;
}

int OSSLSetDefaultSearchPath(const char*) {
    return -1;
}

namespace api {

const char* const ClientCipherList =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL:!eNULL:!MD5:!DSS:!PSK:!SRP";

namespace {

// Keeps a duplicate of the connected socket's descriptor, so that another thread can shut
// the connection down without touching the session's socket object or its TLS state.
template <class Base>
class Interruptible final : public Base, public InterruptibleSession {
public:
    template <class... Args>
    explicit Interruptible(Args&&... args) : Base(std::forward<Args>(args)...) {}
    ~Interruptible() override {
        if (fd_ >= 0)
            ::close(fd_);
    }

    Poco::Net::HTTPClientSession& session() override { return *this; }

    bool interrupt() override {
        std::lock_guard<std::mutex> guard(lock_);
        interrupted_ = true;
        if (fd_ < 0)
            return false;
        ::shutdown(fd_, SHUT_RDWR);
        return true;
    }

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (interrupted_)
                throw Poco::Net::ConnectionAbortedException("The session was aborted.");
        }
        Base::connect(address);
        std::lock_guard<std::mutex> guard(lock_);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::fcntl(this->socket().impl()->sockfd(), F_DUPFD_CLOEXEC, 0);
        if (interrupted_) {
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
            throw Poco::Net::ConnectionAbortedException("The session was aborted.");
        }
    }

private:
    std::mutex lock_;
    int fd_ = -1;
    bool interrupted_ = false;
};

}  // namespace

InterruptibleSession::~InterruptibleSession() = default;

Timeouts Timeouts::FromMilliseconds(unsigned connect, unsigned send, unsigned receive,
                                    unsigned retryConnect) {
    auto span = [](unsigned ms) {
        return Poco::Timespan(static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000);
    };
    return {span(connect), span(send), span(receive), span(retryConnect)};
}

Timeouts Timeouts::FromSeconds(int connect, int send, int receive, int retryConnect) {
    auto span = [](int s) { return Poco::Timespan(s > 0 ? s : 0, 0); };
    return {span(connect), span(send), span(receive), span(retryConnect)};
}

Poco::Net::Context::Ptr CreateClientContext(bool verify, const std::string& caFile) {
    static std::once_flag sslReady;
    std::call_once(sslReady, [] { Poco::Net::initializeSSL(); });
    Poco::Net::Context::Params params;
    params.caLocation = caFile;
    // Strict: the host name is checked for every server, loopback names included.
    params.verificationMode =
        verify ? Poco::Net::Context::VERIFY_STRICT : Poco::Net::Context::VERIFY_NONE;
    params.verificationDepth = 9;
    params.loadDefaultCAs = true;
    params.cipherList = ClientCipherList;
    Poco::Net::Context::Ptr context(new Poco::Net::Context(
        static_cast<Poco::Net::Context::Usage>(GetHttpsContextUsage()), params));
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    return context;
}

std::unique_ptr<InterruptibleSession> OpenSession(const Poco::URI& uri, const ProxySettings& proxy,
                                                  bool verify, const std::string& caFile) {
    std::unique_ptr<InterruptibleSession> opened;
    if (uri.getScheme() == "https") {
        opened = std::make_unique<Interruptible<Poco::Net::HTTPSClientSession>>(
            uri.getHost(), uri.getPort(), CreateClientContext(verify, caFile));
    } else {
        opened = std::make_unique<Interruptible<Poco::Net::HTTPClientSession>>(uri.getHost(),
                                                                               uri.getPort());
    }
    if (!proxy.host.empty() && proxy.port != 0 && proxy.port <= 0xFFFF) {
        Poco::Net::HTTPClientSession& session = opened->session();
        session.setProxy(proxy.host, static_cast<Poco::UInt16>(proxy.port));
        if (!proxy.user.empty() && !proxy.password.empty())
            session.setProxyCredentials(proxy.user, proxy.password);
    }
    return opened;
}

void SendRequest(Poco::Net::HTTPClientSession& session, Poco::Net::HTTPRequest& request,
                 const std::string& body, const Timeouts& timeouts,
                 const std::function<bool()>& mayRetry) {
    auto send = [&] {
        std::ostream& out = session.sendRequest(request);
        out << body;
        out.flush();
        if (!out.good())
            throw Poco::IOException("The request body could not be sent.");
    };
    session.setTimeout(timeouts.connect, timeouts.send, timeouts.receive);
    try {
        send();
    } catch (const Poco::TimeoutException& e) {
        if (e.message().rfind("connect timed out", 0) != 0 || !mayRetry())
            throw;
        GetLogStream().information() << "<ClientSession> Retry send request." << std::endl;
        session.setTimeout(timeouts.retryConnect, timeouts.send, timeouts.receive);
        send();
    }
}

HttpReply ReceiveReply(Poco::Net::HTTPClientSession& session) {
    Poco::Net::HTTPResponse response;
    std::istream& in = session.receiveResponse(response);
    const bool sized = response.hasContentLength();
    if (sized && (response.getContentLength64() < 0 ||
                  static_cast<std::size_t>(response.getContentLength64()) > MaxReplyBytes))
        throw Poco::DataException("The reply is too long.");
    std::string raw;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        raw.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (raw.size() > MaxReplyBytes)
            throw Poco::DataException("The reply is too long.");
    }
    if (in.bad() ||
        (sized && raw.size() != static_cast<std::size_t>(response.getContentLength64())))
        throw Poco::IOException("The reply ended early.");
    HttpReply reply;
    reply.status = response.getStatus();
    Poco::URI::decode(raw, reply.body, false);
    return reply;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
