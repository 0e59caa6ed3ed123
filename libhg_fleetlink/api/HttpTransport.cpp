#include "api/HttpTransport.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Delegate.h>
#include <Poco/String.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"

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

using SteadyClock = std::chrono::steady_clock;

// More than any bundle of authorities holds; the rest of a longer file is not looked at.
constexpr std::size_t kMaxCAFileBytes = 16u * 1024u * 1024u;

std::chrono::microseconds Micro(const Poco::Timespan& span) {
    return std::chrono::microseconds(span.totalMicroseconds());
}

// What the watchdog shuts down when its time is up.
class Expiring {
public:
    virtual void expire() = 0;

protected:
    ~Expiring() = default;
};

// One thread for the process that ends connections whose time is up. It starts with the first
// deadline; entries are removed by their owners before they go away.
class Watchdog {
public:
    static Watchdog& Inst() {
        // Never destroyed: sessions may end while the process exits.
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }

    void arm(Expiring* owner, SteadyClock::time_point when) {
        std::lock_guard<std::mutex> guard(lock_);
        deadlines_[owner] = when;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }

    // After this returns, the owner is not called any more.
    void disarm(Expiring* owner) {
        std::lock_guard<std::mutex> guard(lock_);
        deadlines_.erase(owner);
    }

private:
    Watchdog() = default;

    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            if (deadlines_.empty()) {
                changed_.wait(guard);
                continue;
            }
            auto first = deadlines_.begin();
            for (auto it = deadlines_.begin(); it != deadlines_.end(); ++it) {
                if (it->second < first->second)
                    first = it;
            }
            const SteadyClock::time_point when = first->second;  // the entry may go meanwhile
            if (SteadyClock::now() < when) {
                changed_.wait_until(guard, when);
                continue;
            }
            Expiring* owner = first->first;
            deadlines_.erase(first);
            owner->expire();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<Expiring*, SteadyClock::time_point> deadlines_;
    std::thread thread_;
};

// The one client TLS context and the TLS sessions to offer again, per server. Never destroyed:
// its TLS state must not be freed after the TLS library has shut down at exit.
struct TlsState {
    std::mutex lock;
    Poco::Net::Context::Ptr context;
    bool verify = true;
    std::string caFile;
    std::array<long long, 5> caStamp{-1, -1, -1, -1, -1};  // FileStamp
    std::map<std::string, Poco::Net::Session::Ptr> sessions;

    static TlsState& Inst() {
        static TlsState* state = new TlsState;
        return *state;
    }
};

// What tells a changed CA file: its size and times (the change time moves with its owner and
// mode too) and which file the name leads to.
std::array<long long, 5> FileStamp(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return {-1, -1, -1, -1, -1};
    const auto nanoseconds = [](const struct timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    return {static_cast<long long>(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim), static_cast<long long>(info.st_ino),
            static_cast<long long>(info.st_dev)};
}

// What the certificate check of this thread's TLS handshake refused, as the framework's
// verification callback reports it; error 0 when it refused nothing.
struct RefusedCertificate {
    int error = 0;
    std::string text;     // OpenSSL's words for the error
    std::string subject;  // the certificate's subject
};
thread_local RefusedCertificate tRefused;

void RecordRefusal(const void*, Poco::Net::VerificationErrorArgs& args) {
    // The first refusal is the one that counts: later ones follow from it.
    if (tRefused.error != 0)
        return;
    tRefused.error = args.errorNumber();
    tRefused.text = args.errorMessage();
    tRefused.subject = args.certificate().subjectName();
}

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

std::string RefusalCause(const RefusedCertificate& refused) {
    std::string cause = "certificate refused";
    std::string hint;
    switch (refused.error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        cause = "certificate expired";
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        cause = "certificate not valid yet";
        hint = "; is the PC's clock right?";
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        cause = "certificate of an unknown authority";
        hint = "; the CertificateFile setting names the authorities trusted beside the system's";
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        cause = "certificate for another host name";
        break;
    default:
        break;
    }
    return cause + " (" + refused.text + ": " + refused.subject + ")" + hint;
}

// The certificate authorities that the CertificateFile setting names, as read for one context.
struct CAFile {
    bool folder = false;  // a folder of hashed certificates, which the TLS library reads
    std::string pem;      // the file's certificates
};

// Reads the CA file, following links as /etc/ssl/certs holds them, and judges what it reached on
// the descriptor it reads: another user's file, or one that group and others may write, could
// make the agent trust a server of anybody's choosing, so it is refused like one the TLS
// library could not use, with the cause in an administrator's words (the library itself would
// name the file alone). A pipe of the agent's own is read like a file.
CAFile ReadCAFile(const std::string& path) {
    CAFile ca;
    if (path.empty())
        return ca;
    const auto refuse = [&](const std::string& cause) {
        throw Poco::FileException("The CertificateFile " + path + " cannot be used: " + cause +
                                  ".");
    };
    const auto cause = [](int error) -> std::string {
        if (error == ENOENT || error == ENOTDIR)
            return "not found";
        if (error == EACCES || error == EPERM)
            return "permission denied";
        return std::strerror(error);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        refuse(cause(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        refuse(cause(error));
    }
    if (const std::string distrust = config::OtherWriters(info); !distrust.empty()) {
        ::close(fd);
        refuse(distrust + "; the agent trusts only authorities in a file of root or of its own "
                          "user that group and others cannot write");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        ca.folder = true;
        return ca;
    }
    char buffer[8192];
    ssize_t n = 0;
    while (ca.pem.size() < kMaxCAFileBytes) {
        n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ca.pem.append(buffer, static_cast<size_t>(n));
    }
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        refuse(cause(readError));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(ca.pem.data(), static_cast<int>(ca.pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> first(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    ERR_clear_error();
    if (!first)
        refuse("not a certificate");
    return ca;
}

// Adds the certificates (and revocation lists) of the PEM text to the context's store.
void TrustAuthorities(Poco::Net::Context& context, const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    STACK_OF(X509_INFO)* infos =
        bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509)
            X509_STORE_add_cert(store, info->x509);
        if (info->crl)
            X509_STORE_add_crl(store, info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
}

Poco::Net::Context::Ptr MakeClientContext(bool verify, const std::string& caFile,
                                          const CAFile& ca) {
    static std::once_flag sslReady;
    std::call_once(sslReady, [] {
        Poco::Net::initializeSSL();
        // The framework reports a refused server certificate through one of these events,
        // each on the thread whose handshake refused it.
        Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
        manager.ServerVerificationError += Poco::delegate(&RecordRefusal);
        manager.ClientVerificationError += Poco::delegate(&RecordRefusal);
    });
    Poco::Net::Context::Params params;
    // A file's certificates are added from what was read and judged, not read again by name.
    params.caLocation = ca.folder ? caFile : std::string();
    // Strict: the host name is checked for every server, loopback names included.
    params.verificationMode =
        verify ? Poco::Net::Context::VERIFY_STRICT : Poco::Net::Context::VERIFY_NONE;
    params.verificationDepth = 9;
    params.loadDefaultCAs = true;
    params.cipherList = ClientCipherList;
    Poco::Net::Context::Ptr context(new Poco::Net::Context(
        static_cast<Poco::Net::Context::Usage>(GetHttpsContextUsage()), params));
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    context->enableSessionCache(true);
    if (!ca.pem.empty())
        TrustAuthorities(*context, ca.pem);
    return context;
}

// Keeps a duplicate of the connected socket's descriptor, so that another thread (an abort,
// or the watchdog) can shut the connection down without touching the session's socket object
// or its TLS state.
template <class Base>
class Interruptible final : public Base, public InterruptibleSession, private Expiring {
public:
    template <class... Args>
    explicit Interruptible(Poco::Net::Context::Ptr context, Args&&... args)
        : Base(std::forward<Args>(args)...), context_(std::move(context)) {}
    ~Interruptible() override {
        Watchdog::Inst().disarm(this);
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

    void setTimeouts(const Poco::Timespan& connect, const Poco::Timespan& send,
                     const Poco::Timespan& receive) override {
        connectTimeout_ = connect;
        exchangeTime_ = send + receive;
        this->setTimeout(connect, send, receive);
        sendTimeout_ = send;
        receiveTimeout_ = receive;
    }

    std::string expiry() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return expiry_;
    }

    void finished() override {
        if (!context_ || !secure_)
            return;
        Poco::Net::Session::Ptr resumable = secure_->currentSession();
        TlsState& tls = TlsState::Inst();
        std::lock_guard<std::mutex> guard(tls.lock);
        if (resumable && tls.context == context_)
            tls.sessions[serverKey()] = resumable;
    }

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        refuseWhenInterrupted();
        try {
            if (context_ && this->getProxyHost().empty()) {
                connectSecurely(address);
            } else if (!context_) {
                // The socket is made before the connect, so that an interruption reaches a
                // connect under way too.
                Poco::Net::StreamSocket socket(address.family());
                keepDescriptor(socket.impl()->sockfd());
                this->attachSocket(socket);
                try {
                    Base::connect(address);
                } catch (const Poco::Exception&) {
                    this->close();  // a retry connects anew
                    throw;
                }
            } else {
                // Through a proxy the tunnel and the handshake are made by the base (an
                // interruption reaches them only once they are made, else their time-out ends
                // them); the exchange bound still applies from the moment the connection is
                // there.
                Base::connect(address);
                keepDescriptor(this->socket().impl()->sockfd());
            }
        } catch (const Poco::Exception&) {
            refuseWhenInterrupted();
            throw;
        }
        bound(SteadyClock::now() + Micro(exchangeTime_),
              "The exchange with the server did not finish within the send and receive "
              "time-outs (" +
                  std::to_string(exchangeTime_.totalSeconds()) + " s).");
    }

private:
    void expire() override {
        std::lock_guard<std::mutex> guard(lock_);
        expiry_ = pendingExpiry_;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
    }

    void bound(SteadyClock::time_point when, const std::string& line) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pendingExpiry_ = line;
        }
        Watchdog::Inst().arm(this, when);
    }

    void refuseWhenInterrupted() {
        std::lock_guard<std::mutex> guard(lock_);
        if (interrupted_)
            throw Poco::Net::ConnectionAbortedException("The session was aborted.");
    }

    void keepDescriptor(int fd) {
        std::lock_guard<std::mutex> guard(lock_);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (interrupted_) {
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
            throw Poco::Net::ConnectionAbortedException("The session was aborted.");
        }
    }

    std::string serverKey() const {
        return this->getHost() + ":" + std::to_string(this->getPort());
    }

    // The TCP connection within the connect time-out, then the TLS handshake within what is
    // left of it, offering the previous TLS session with this server.
    void connectSecurely(const Poco::Net::SocketAddress& address) {
        const auto start = SteadyClock::now();
        Poco::Net::StreamSocket plain(address.family());
        keepDescriptor(plain.impl()->sockfd());
        plain.connect(address, connectTimeout_);
        // The watchdog ends the handshake; the socket's own time-outs only back it up.
        const Poco::Timespan backup = connectTimeout_ + Poco::Timespan(2, 0);
        plain.setReceiveTimeout(backup);
        plain.setSendTimeout(backup);
        bound(start + Micro(connectTimeout_),
              "The TLS handshake with the server did not finish within the connect time-out (" +
                  std::to_string(connectTimeout_.totalSeconds()) + " s).");
        Poco::Net::Session::Ptr offered;
        {
            TlsState& tls = TlsState::Inst();
            std::lock_guard<std::mutex> guard(tls.lock);
            auto it = tls.sessions.find(serverKey());
            if (it != tls.sessions.end() && tls.context == context_)
                offered = it->second;
        }
        tRefused = RefusedCertificate();
        try {
            Poco::Net::SecureStreamSocket secure =
                Poco::Net::SecureStreamSocket::attach(plain, this->getHost(), context_, offered);
            secure.completeHandshake();
            secure.setReceiveTimeout(receiveTimeout_);
            secure.setSendTimeout(sendTimeout_);
            secure.setNoDelay(true);
            this->attachSocket(secure);
            secure_ = std::make_unique<Poco::Net::SecureStreamSocket>(secure);
        } catch (const Poco::Exception& e) {
            Watchdog::Inst().disarm(this);
            const std::string line = expiry();
            if (!line.empty())
                throw Poco::TimeoutException(line);
            if (tRefused.error != 0)
                throw RefusedCertificateException(e.message(), RefusalCause(tRefused));
            throw;
        }
    }

    Poco::Net::Context::Ptr context_;  // null for plain HTTP
    std::unique_ptr<Poco::Net::SecureStreamSocket> secure_;
    Poco::Timespan connectTimeout_{10, 0};
    Poco::Timespan sendTimeout_{180, 0};
    Poco::Timespan receiveTimeout_{180, 0};
    Poco::Timespan exchangeTime_{360, 0};
    mutable std::mutex lock_;
    int fd_ = -1;
    bool interrupted_ = false;
    std::string pendingExpiry_;
    std::string expiry_;
};

// A time-out of the socket layer (whose message is often empty) as a line that names what
// timed out; the watchdog's line when it ended the exchange.
[[noreturn]] void RethrowNamed(const InterruptibleSession& session, const char* what) {
    const std::string line = session.expiry();
    try {
        throw;
    } catch (const Poco::TimeoutException& e) {
        if (!line.empty())
            throw Poco::TimeoutException(line);
        if (e.message().rfind("connect timed out", 0) == 0)
            throw;
        throw Poco::TimeoutException(what);
    } catch (const Poco::Net::NoMessageException&) {
        if (!line.empty())
            throw Poco::TimeoutException(line);
        throw Poco::Net::NoMessageException("The server closed the connection without a reply.");
    } catch (const Poco::Net::SSLException& e) {
        if (!line.empty())
            throw Poco::TimeoutException(line);
        // The TLS library's words for a server that hung up without a word.
        if (e.message().find("unexpected eof") != std::string::npos)
            throw Poco::Net::NoMessageException(
                "The server closed the connection without a reply.");
        throw;
    } catch (const Poco::Exception& e) {
        if (!line.empty())
            throw Poco::TimeoutException(line);
        throw;
    }
}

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

Poco::Net::Context::Ptr SharedClientContext(bool verify, const std::string& caFile) {
    TlsState& tls = TlsState::Inst();
    const auto stamp = FileStamp(caFile);
    std::lock_guard<std::mutex> guard(tls.lock);
    if (!tls.context || tls.verify != verify || tls.caFile != caFile || tls.caStamp != stamp) {
        tls.context = MakeClientContext(verify, caFile, ReadCAFile(caFile));
        tls.verify = verify;
        tls.caFile = caFile;
        tls.caStamp = stamp;
        tls.sessions.clear();
    }
    return tls.context;
}

std::unique_ptr<InterruptibleSession> OpenSession(const Poco::URI& uri, const ProxySettings& proxy,
                                                  bool verify, const std::string& caFile) {
    std::unique_ptr<InterruptibleSession> opened;
    // The parser keeps the scheme in lower case: "HTTPS" is TLS too.
    if (uri.getScheme() == "https") {
        Poco::Net::Context::Ptr context = SharedClientContext(verify, caFile);
        opened = std::make_unique<Interruptible<Poco::Net::HTTPSClientSession>>(
            context, uri.getHost(), uri.getPort(), context);
    } else if (uri.getScheme() == "http") {
        opened = std::make_unique<Interruptible<Poco::Net::HTTPClientSession>>(
            nullptr, uri.getHost(), uri.getPort());
    } else {
        throw Poco::UnknownURISchemeException("The URL's scheme \"" + uri.getScheme() +
                                              "\" is neither https nor http; nothing is sent.");
    }
    if (!proxy.host.empty() && proxy.port != 0 && proxy.port <= 0xFFFF) {
        Poco::Net::HTTPClientSession& session = opened->session();
        session.setProxy(proxy.host, static_cast<Poco::UInt16>(proxy.port));
        if (!proxy.user.empty() && !proxy.password.empty())
            session.setProxyCredentials(proxy.user, proxy.password);
    }
    return opened;
}

void SendRequest(InterruptibleSession& session, Poco::Net::HTTPRequest& request,
                 const std::string& body, const Timeouts& timeouts,
                 const std::function<bool()>& mayRetry) {
    auto send = [&] {
        try {
            std::ostream& out = session.session().sendRequest(request);
            out << body;
            out.flush();
            if (!out.good())
                throw Poco::IOException("The request body could not be sent.");
        } catch (const Poco::Exception&) {
            RethrowNamed(session, "Sending the request to the server timed out.");
        }
    };
    session.setTimeouts(timeouts.connect, timeouts.send, timeouts.receive);
    try {
        send();
    } catch (const Poco::TimeoutException& e) {
        if (e.message().rfind("connect timed out", 0) != 0 || !mayRetry())
            throw;
        GetLogStream().information() << "<ClientSession> Retry send request." << std::endl;
        session.setTimeouts(timeouts.retryConnect, timeouts.send, timeouts.receive);
        send();
    }
}

void DecodeInPlace(std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        char c = text[in];
        if (c == '%') {
            const int high = in + 1 < text.size() ? hex(text[in + 1]) : -1;
            const int low = in + 2 < text.size() ? hex(text[in + 2]) : -1;
            if (high < 0 || low < 0)
                throw Poco::SyntaxException("URI encoding: not a hex digit");
            c = static_cast<char>(high * 16 + low);
            in += 2;
        }
        text[out++] = c;
    }
    text.resize(out);
}

std::string FailureCause(const Poco::Exception& e) {
    if (const auto* refused = dynamic_cast<const RefusedCertificateException*>(&e))
        return refused->cause();
    if (dynamic_cast<const Poco::Net::DNSException*>(&e))
        return "host not found";
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return "connection refused";
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return "timed out";
    if (dynamic_cast<const Poco::Net::CertificateValidationException*>(&e))
        return "certificate for another host name";
    if (dynamic_cast<const Poco::Net::NoMessageException*>(&e) ||
        dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
        return "the server closed the connection";
    if (dynamic_cast<const Poco::Net::SSLException*>(&e))
        return "TLS handshake failed";
    if (dynamic_cast<const Poco::Net::NetException*>(&e) &&
        e.displayText().find("unreachable") != std::string::npos)
        return "host unreachable";
    return std::string();
}

std::string ShownUrl(const Poco::URI& url) {
    Poco::URI shown(url);
    shown.setUserInfo("");
    return shown.toString();
}

std::string ShownUrl(const std::string& url) {
    try {
        const Poco::URI parsed(url);
        if (!parsed.getHost().empty())
            return EscapeForLog(ShownUrl(parsed));
    } catch (const Poco::SyntaxException&) {
        // Masked as text below.
    }
    std::string shown = url;
    const size_t scheme = shown.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = std::min(shown.find_first_of("?#", from), shown.size());
    const size_t at = end > from ? shown.rfind('@', end - 1) : std::string::npos;
    if (at != std::string::npos && at >= from)
        shown.erase(from, at + 1 - from);
    return EscapeForLog(shown);
}

std::string FailureLine(const Poco::Exception& e, const Poco::URI& url) {
    std::string cause = FailureCause(e);
    std::string own = e.message().empty() ? e.displayText() : e.message();
    while (!own.empty() && (own.back() == '.' || own.back() == ' '))
        own.pop_back();
    const std::string lowered = Poco::toLower(own);
    if (!cause.empty()) {
        // The network layer's own words for these are the cause again, or an address that the
        // URL names already.
        const bool sameAgain =
            lowered == cause || lowered.rfind("connect timed out", 0) == 0 ||
            dynamic_cast<const Poco::Net::DNSException*>(&e) ||
            dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e) ||
            dynamic_cast<const Poco::Net::CertificateValidationException*>(&e);
        if (sameAgain)
            own.clear();
        else if (lowered.find(cause) != std::string::npos)
            cause.clear();
    }
    return (own.empty() ? "" : own + ". ") + "Server " + ShownUrl(url) +
           (cause.empty() ? "" : ": " + cause) + ".";
}

HttpReply ReceiveReply(InterruptibleSession& session) {
    try {
        Poco::Net::HTTPResponse response;
        std::istream& in = session.session().receiveResponse(response);
        const bool sized = response.hasContentLength();
        if (sized && (response.getContentLength64() < 0 ||
                      static_cast<std::size_t>(response.getContentLength64()) > MaxReplyBytes))
            throw Poco::DataException("The reply is too long.");
        HttpReply reply;
        reply.status = response.getStatus();
        // The body is decoded and measured as it arrives: a reply beyond the bounds of any
        // reply is refused before it takes more memory than a real one.
        ReplyMeter meter;
        std::string& decoded = reply.body;
        std::string pending;  // received, not decoded yet
        std::size_t received = 0;
        auto take = [&](std::size_t count) {
            std::string part = pending.substr(0, count);
            pending.erase(0, count);
            DecodeInPlace(part);
            meter.feed(part.data(), part.size());
            decoded += part;
        };
        char buffer[8192];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            received += static_cast<std::size_t>(in.gcount());
            if (received > MaxReplyBytes)
                throw Poco::DataException("The reply is too long.");
            pending.append(buffer, static_cast<std::size_t>(in.gcount()));
            // A percent sequence cut by the read waits for its rest.
            std::size_t complete = pending.size();
            if (complete >= 1 && pending[complete - 1] == '%')
                complete -= 1;
            else if (complete >= 2 && pending[complete - 2] == '%')
                complete -= 2;
            take(complete);
        }
        if (in.bad() ||
            (sized && received != static_cast<std::size_t>(response.getContentLength64()))) {
            // The body's stream keeps the socket's failure to itself.
            const Poco::Exception* failure = session.session().networkException();
            if (failure && dynamic_cast<const Poco::TimeoutException*>(failure))
                throw Poco::TimeoutException();
            throw Poco::IOException("The reply ended early.");
        }
        take(pending.size());
        session.finished();
        return reply;
    } catch (const Poco::Exception&) {
        RethrowNamed(session, "Receiving the reply from the server timed out.");
    }
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
