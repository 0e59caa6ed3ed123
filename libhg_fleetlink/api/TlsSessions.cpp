#include "api/TlsSessions.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/CATrust.h"
#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "api/UrlText.h"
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

using SteadyClock = std::chrono::steady_clock;

std::chrono::microseconds Micro(const Poco::Timespan& span) {
    return std::chrono::microseconds(span.totalMicroseconds());
}

// The bounds of one phase of a session (its TLS handshake; its request; the wait for its reply):
// the phase's own end, and how long each wait for the server may last from its beginning, each
// with the line that says it passed.
struct Bounds {
    SteadyClock::time_point end;
    std::string endLine;
    SteadyClock::duration wait = SteadyClock::duration::zero();  // zero: no bound of its own
    std::string waitLine = {};

    // The bound that passes first while a wait that began then is under way (max(): none is).
    std::pair<SteadyClock::time_point, const std::string*> first(
        SteadyClock::time_point began) const {
        if (wait > SteadyClock::duration::zero() && began != SteadyClock::time_point::max() &&
            began + wait < end)
            return {began + wait, &waitLine};
        return {end, &endLine};
    }

    // The first moment, as seen now, at which a bound could pass: the first one's for the wait
    // under way; between waits, also a wait's from now (the next one begins no sooner).
    SteadyClock::time_point nextLook(SteadyClock::time_point began,
                                     SteadyClock::time_point now) const {
        const SteadyClock::time_point when = first(began).first;
        if (began == SteadyClock::time_point::max() && wait > SteadyClock::duration::zero())
            return std::min(when, now + wait);
        return when;
    }
};

// A session as the watchdog sees it: what it shuts down when a bound passes, and when the
// session's wait for the server under way began. The session stores that moment as each wait
// begins and ends, and the watchdog reads it only when it looks: a wait costs no lock and no
// wake-up of the watchdog.
class Expiring {
public:
    static constexpr SteadyClock::rep kNoWait = std::numeric_limits<SteadyClock::rep>::max();

    virtual void expire(const std::string& line) = 0;

    SteadyClock::time_point waitBegan() const {
        return SteadyClock::time_point(
            SteadyClock::duration(began_.load(std::memory_order_acquire)));
    }
    void markWait(SteadyClock::time_point now) {
        began_.store(now.time_since_epoch().count(), std::memory_order_release);
    }
    void markNoWait() { began_.store(kNoWait, std::memory_order_release); }

protected:
    ~Expiring() = default;

private:
    std::atomic<SteadyClock::rep> began_{kNoWait};
};

// One thread for the process that ends connections whose time is up. It starts with the first
// bounds; entries are removed by their owners before they go away. Each entry holds the bounds
// of its session's phase, armed once per phase; the thread sleeps until the first moment one of
// them could pass and then looks at when the session's wait under way began: a wait that began
// later has a later end, so it sleeps again until then. Its time is the steady clock's, or a
// test's (SetTransportClock).
class Watchdog {
public:
    static Watchdog& Inst() {
        // Never destroyed: sessions may end while the process exits.
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }

    // A test's clock is read without the lock, as its observer is told: it may take locks of its
    // own, or hold a session's thread between two waits while the test moves the time.
    SteadyClock::time_point now() {
        if (!testClock_.load(std::memory_order_acquire))
            return SteadyClock::now();
        TransportClock clock;
        {
            std::lock_guard<std::mutex> guard(lock_);
            clock = clock_;
        }
        return clock ? clock() : SteadyClock::now();
    }

    // The owner's bounds from now on, in place of those it had.
    void arm(Expiring* owner, Bounds bounds) {
        const SteadyClock::time_point current = now();
        BoundObserver observer;
        std::pair<SteadyClock::time_point, std::string> told;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const SteadyClock::time_point began = owner->waitBegan();
            const auto [when, line] = bounds.first(began);
            told = {when, *line};
            // The thread sleeps until it would look next: only an earlier look wakes it.
            if (bounds.nextLook(began, current) < wakeAt_)
                changed_.notify_all();
            deadlines_[owner] = std::move(bounds);
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
            observer = observer_;
        }
        if (observer)
            observer(told.second, told.first);
    }

    // Whether a test's clock is in use, whose observer is told each wait as it begins.
    bool observed() const { return testClock_.load(std::memory_order_acquire); }

    // A wait of the owner's began: the observer is told its bound.
    void tellWait(Expiring* owner) {
        BoundObserver observer;
        std::pair<SteadyClock::time_point, std::string> told;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = deadlines_.find(owner);
            if (it == deadlines_.end() || !observer_)
                return;
            const auto [when, line] = it->second.first(owner->waitBegan());
            told = {when, *line};
            observer = observer_;
        }
        observer(told.second, told.first);
    }

    // After this returns, the owner is not called any more.
    void disarm(Expiring* owner) {
        std::lock_guard<std::mutex> guard(lock_);
        deadlines_.erase(owner);
    }

    void setClock(TransportClock clock, BoundObserver observer) {
        std::lock_guard<std::mutex> guard(lock_);
        testClock_.store(static_cast<bool>(clock), std::memory_order_release);
        clock_ = std::move(clock);
        observer_ = std::move(observer);
        changed_.notify_all();
    }

    int clockMoved() {
        const SteadyClock::time_point current = now();
        std::lock_guard<std::mutex> guard(lock_);
        int expired = 0;
        expireDue(current, &expired);
        return expired;
    }

private:
    Watchdog() = default;

    // Ends the connections whose time is up at now (counted in expired); when to look again.
    // With the lock held.
    SteadyClock::time_point expireDue(SteadyClock::time_point now, int* expired) {
        SteadyClock::time_point next = SteadyClock::time_point::max();
        for (auto it = deadlines_.begin(); it != deadlines_.end();) {
            // Read after the time: a wait seen under way has lasted at least until now.
            const SteadyClock::time_point began = it->first->waitBegan();
            const Bounds& bounds = it->second;
            const auto [when, line] = bounds.first(began);
            if (now < when) {
                next = std::min(next, bounds.nextLook(began, now));
                ++it;
                continue;
            }
            Expiring* owner = it->first;
            const std::string passed = *line;
            it = deadlines_.erase(it);
            owner->expire(passed);
            ++*expired;
        }
        return next;
    }

    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            // A test's clock moves only in clockMoved, which passes the bounds itself: were this
            // thread to pass one too, woken as the clock moved, the test's count would miss it.
            if (clock_) {
                wakeAt_ = SteadyClock::time_point::min();
                changed_.wait(guard);
                continue;
            }
            int expired = 0;
            wakeAt_ = expireDue(SteadyClock::now(), &expired);
            if (wakeAt_ == SteadyClock::time_point::max())
                changed_.wait(guard);
            else
                changed_.wait_until(guard, wakeAt_);
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::map<Expiring*, Bounds> deadlines_;
    std::thread thread_;
    // When the thread looks next, as it last reckoned; min() while it does not reckon.
    SteadyClock::time_point wakeAt_ = SteadyClock::time_point::min();
    std::atomic<bool> testClock_{false};
    TransportClock clock_;
    BoundObserver observer_;
};

// The one client TLS context and the TLS sessions to offer again, per server. Never destroyed:
// its TLS state must not be freed after the TLS library has shut down at exit.
struct TlsState {
    std::mutex lock;
    Poco::Net::Context::Ptr context;
    bool verify = true;
    std::string caFile;
    std::vector<long long> caStamp;  // CAStamp
    std::map<std::string, Poco::Net::Session::Ptr> sessions;

    static TlsState& Inst() {
        static TlsState* state = new TlsState;
        return *state;
    }
};

// What the certificate check of this thread's TLS handshake refused, as the framework's
// verification callback reports it; error 0 when it refused nothing.
struct RefusedCertificate {
    int error = 0;
    std::string text;     // OpenSSL's words for the error
    std::string subject;  // the certificate's subject (ShownName)
    std::string names;    // the names it holds (CertificateNames)
};
thread_local RefusedCertificate tRefused;

// A value of a certificate's name as UTF-8; false where it is no text (its coding is broken).
bool NameText(const X509_NAME_ENTRY* entry, std::string& text) {
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(const_cast<X509_NAME_ENTRY*>(entry)));
    if (length < 0) {
        ERR_clear_error();
        return false;
    }
    text.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
    return true;
}

// A certificate's name (its subject) as RFC 2253 writes one, in the certificate's order
// ("CN=host,O=Org\, Ltd"). Each value has the registered secrets hidden before the escapes: a
// secret that holds a character they change ("," as "\,") is hidden all the same.
std::string ShownName(const X509_NAME* name) {
    std::string shown;
    int lastSet = -1;
    for (int i = 0; name && i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0)
            shown += set == lastSet ? '+' : ',';
        lastSet = set;
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        const int nid = OBJ_obj2nid(object);
        if (nid != NID_undef) {
            shown += OBJ_nid2sn(nid);
        } else {
            char dotted[128] = "";
            OBJ_obj2txt(dotted, sizeof dotted, object, 1);
            shown += dotted;
        }
        shown += '=';
        std::string value;
        if (!NameText(entry, value)) {
            shown += "(no text)";
            continue;
        }
        value = MaskSecrets(value);
        for (size_t at = 0; at < value.size(); ++at) {
            const char c = value[at];
            if ((c != '\0' && std::strchr(",+\"\\<>;", c)) || (c == '#' && at == 0) ||
                (c == ' ' && (at == 0 || at + 1 == value.size())))
                shown += '\\';
            shown += c;
        }
    }
    return shown;
}

// The host names and addresses a server certificate is for, as the host-name check reads them:
// its subject's alternative names, or, when it has none, its subject's common name. "the names
// a, b", "the name a" or "no host name".
std::string CertificateNames(const X509* certificate) {
    constexpr int kMostShown = 8;
    std::vector<std::string> names;
    int count = 0;
    auto* alternatives = static_cast<GENERAL_NAMES*>(
        certificate ? X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)
                    : nullptr);
    for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
        std::string text;
        if (name->type == GEN_DNS) {
            const ASN1_STRING* dns = name->d.dNSName;
            text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                        static_cast<size_t>(ASN1_STRING_length(dns)));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            char address[INET6_ADDRSTRLEN] = "";
            const int length = ASN1_STRING_length(ip);
            if (length == 4 || length == 16)
                ::inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), address,
                            sizeof address);
            text = address;
            // An address whose bytes hold a secret would show it in another writing.
            const std::string bytes(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ip)),
                                    static_cast<size_t>(std::max(length, 0)));
            if (!text.empty() && MaskSecrets(bytes) != bytes)
                text = "***";
        }
        if (text.empty())
            continue;
        if (++count <= kMostShown)
            names.push_back(BoundForLog(text, 255));
    }
    GENERAL_NAMES_free(alternatives);
    if (count == 0 && certificate) {
        // Read whole, as UTF-8, and bounded after its secrets are hidden.
        const X509_NAME* subject = X509_get_subject_name(certificate);
        const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        std::string common;
        if (at >= 0 && NameText(X509_NAME_get_entry(subject, at), common) && !common.empty()) {
            names.push_back(BoundForLog(common, 255));
            count = 1;
        }
    }
    ERR_clear_error();
    if (count == 0)
        return "no host name";
    std::string text = count == 1 ? "the name " : "the names ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i];
    if (count > kMostShown)
        text += " and " + std::to_string(count - kMostShown) + " more";
    return text;
}

// The names of the certificate the server of this thread's TLS handshake presented, as
// CertificateNames gives them; empty when none was verified (a resumed session).
thread_local std::string tPresented;

// The chain check of every handshake: notes the names of the server's certificate, then checks
// the chain as the TLS library would.
int VerifyNotingNames(X509_STORE_CTX* store, void*) {
    tPresented = CertificateNames(X509_STORE_CTX_get0_cert(store));
    return X509_verify_cert(store);
}

void RecordRefusal(const void*, Poco::Net::VerificationErrorArgs& args) {
    // The first refusal is the one that counts: later ones follow from it.
    if (tRefused.error != 0)
        return;
    tRefused.error = args.errorNumber();
    tRefused.text = args.errorMessage();
    tRefused.subject = ShownName(X509_get_subject_name(args.certificate().certificate()));
    tRefused.names = CertificateNames(args.certificate().certificate());
}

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
            hint =
                "; the CertificateFile setting names the authorities trusted beside the system's";
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            // What to put in the URL instead.
            return "certificate for another host name (the certificate holds " + refused.names +
                   ")";
        default:
            break;
    }
    // The subject is the peer's own text, of any length (720 OUs, then one of its words).
    return cause + " (" + refused.text + ": " + BoundForLog(refused.subject) + ")" + hint;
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

Poco::Net::Context::Ptr MakeClientContext(bool verify, const CAFile& ca) {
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
    // The certificates are added from what was read and judged, never read again by name.
    params.caLocation = std::string();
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
    SSL_CTX_set_cert_verify_callback(context->sslContext(), &VerifyNotingNames, nullptr);
    for (const std::string& pem : ca.pems)
        TrustAuthorities(*context, pem);
    return context;
}

// What bounds each wait of a session's sockets for the server: a receive or a send, from its
// beginning to its end.
class WaitBounds {
public:
    virtual void waitBegins(bool receiving) = 0;
    virtual void waitEnds() = 0;

protected:
    ~WaitBounds() = default;
};

// Leads a session's sockets to the session's bounds while the session lives (the sockets may
// outlive it by a little, as it is taken apart). Used on the session's one thread.
class WaitLink {
public:
    explicit WaitLink(WaitBounds* bounds) : bounds_(bounds) {}
    void cut() { bounds_ = nullptr; }

    template <class Call>
    int wait(bool receiving, Call call) {
        if (!bounds_)
            return call();
        bounds_->waitBegins(receiving);
        struct Ends {
            WaitLink& link;
            ~Ends() {
                if (link.bounds_)
                    link.bounds_->waitEnds();
            }
        } ends{*this};
        return call();
    }

private:
    WaitBounds* bounds_;
};

// The plain socket of a session: each receive and send is a bounded wait.
class BoundedSocketImpl final : public Poco::Net::StreamSocketImpl {
public:
    BoundedSocketImpl(Poco::Net::SocketAddress::Family family, std::shared_ptr<WaitLink> link)
        : StreamSocketImpl(family), link_(std::move(link)) {}

    int sendBytes(const void* buffer, int length, int flags = 0) override {
        return link_->wait(false,
                           [&] { return StreamSocketImpl::sendBytes(buffer, length, flags); });
    }
    int receiveBytes(void* buffer, int length, int flags = 0) override {
        return link_->wait(true,
                           [&] { return StreamSocketImpl::receiveBytes(buffer, length, flags); });
    }

private:
    const std::shared_ptr<WaitLink> link_;
};

// The TLS socket of a session, over its plain one: each receive and send is a bounded wait.
class BoundedSecureSocketImpl final : public Poco::Net::SecureStreamSocketImpl {
public:
    BoundedSecureSocketImpl(Poco::Net::StreamSocketImpl* plain, Poco::Net::Context::Ptr context,
                            std::shared_ptr<WaitLink> link)
        : SecureStreamSocketImpl(plain, std::move(context)), link_(std::move(link)) {}

    using SecureStreamSocketImpl::connectSSL;

    int sendBytes(const void* buffer, int length, int flags = 0) override {
        return link_->wait(
            false, [&] { return SecureStreamSocketImpl::sendBytes(buffer, length, flags); });
    }
    int receiveBytes(void* buffer, int length, int flags = 0) override {
        return link_->wait(
            true, [&] { return SecureStreamSocketImpl::receiveBytes(buffer, length, flags); });
    }

private:
    const std::shared_ptr<WaitLink> link_;
};

// A TLS socket over an implementation of the session's.
class BoundedSecureSocket final : public Poco::Net::SecureStreamSocket {
public:
    explicit BoundedSecureSocket(BoundedSecureSocketImpl* impl) : SecureStreamSocket(impl) {}
};

// Keeps a duplicate of the connected socket's descriptor, so that another thread (an abort,
// or the watchdog) can shut the connection down without touching the session's socket object
// or its TLS state.
template <class Base>
class Interruptible final : public Base,
                            public InterruptibleSession,
                            private Expiring,
                            private WaitBounds {
public:
    template <class... Args>
    explicit Interruptible(Poco::Net::Context::Ptr context, Args&&... args)
        : Base(std::forward<Args>(args)...), context_(std::move(context)) {}
    ~Interruptible() override {
        link_->cut();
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
        // The watchdog ends each wait (waitBegins); the socket's own time-outs only back it up.
        // Left to end a wait themselves they would not end it in time: over TLS a read waits
        // its whole time-out for the first bytes, then the framework polls for them as long
        // again.
        this->setTimeout(connect, send + kBackupTime, receive + kBackupTime);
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

    bool connectedOnce() const override { return connectedOnce_; }

protected:
    void connect(const Poco::Net::SocketAddress& address) override {
        exchanging_ = false;
        refuseWhenInterrupted();
        try {
            if (context_ && this->getProxyHost().empty()) {
                connectSecurely(address);
            } else if (!context_) {
                // The socket is made before the connect, so that an interruption reaches a
                // connect under way too.
                Poco::Net::StreamSocket socket(new BoundedSocketImpl(address.family(), link_));
                keepDescriptor(socket.impl()->sockfd());
                this->attachSocket(socket);
                try {
                    Base::connect(address);
                } catch (const Poco::Exception&) {
                    this->close();  // a retry connects anew
                    throw;
                }
            } else {
                // Through a proxy the tunnel is made by the base (an interruption reaches it only
                // once it is made, else its time-out ends it); the handshake is made in it as
                // without a proxy.
                Poco::Net::StreamSocket tunnel = this->proxyConnect();
                keepDescriptor(tunnel.impl()->sockfd());
                handshake(tunnel, Watchdog::Inst().now());
            }
        } catch (const Poco::Exception&) {
            refuseWhenInterrupted();
            throw;
        }
        exchangeEnd_ = Watchdog::Inst().now() + Micro(exchangeTime_);
        exchanging_ = true;
        connectedOnce_ = true;
        armPhase(false);
    }

private:
    // More than the watchdog needs to end a wait whose time is up.
    static constexpr Poco::Timespan::TimeDiff kBackupTime = 2000000;  // microseconds

    void expire(const std::string& line) override {
        std::lock_guard<std::mutex> guard(lock_);
        expiry_ = line;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
    }

    // The exchange's phase from now on: sending the request, or waiting for the reply
    // (receiving). Each wait for the server in it ends within its time-out, and the whole
    // exchange within the send and receive time-outs together, whichever comes first.
    void armPhase(bool receiving) {
        receiving_ = receiving;
        const Poco::Timespan& timeout = receiving ? receiveTimeout_ : sendTimeout_;
        Watchdog::Inst().arm(
            this, {exchangeEnd_,
                   "The exchange with the server did not finish within the send and receive "
                   "time-outs (" +
                       std::to_string(exchangeTime_.totalSeconds()) + " s).",
                   Micro(timeout),
                   std::string(receiving ? "Receiving the reply from the server timed out ("
                                         : "Sending the request to the server timed out (") +
                       std::to_string(timeout.totalSeconds()) + " s)."});
    }

    // A wait for the server that begins now: for the reply (receiving) or for room for the
    // request. The watchdog is armed anew only as the exchange passes from its request to its
    // reply; within a phase a wait only marks when it began.
    void waitBegins(bool receiving) override {
        Watchdog& watchdog = Watchdog::Inst();
        markWait(watchdog.now());
        if (!exchanging_)
            return;
        if (receiving != receiving_)
            armPhase(receiving);
        else if (watchdog.observed())
            watchdog.tellWait(this);
    }

    // Between two waits only the exchange's bound holds: the time the agent takes with what
    // came is no wait for the server.
    void waitEnds() override { markNoWait(); }

    void refuseWhenInterrupted() {
        std::lock_guard<std::mutex> guard(lock_);
        if (interrupted_)
            throw Own<Poco::Net::ConnectionAbortedException>("The session was aborted.");
    }

    void keepDescriptor(int fd) {
        std::lock_guard<std::mutex> guard(lock_);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (interrupted_) {
            if (fd_ >= 0)
                ::shutdown(fd_, SHUT_RDWR);
            throw Own<Poco::Net::ConnectionAbortedException>("The session was aborted.");
        }
    }

    std::string serverKey() const {
        return this->getHost() + ":" + std::to_string(this->getPort());
    }

    // The TCP connection within the connect time-out, then the TLS handshake within what is
    // left of it.
    void connectSecurely(const Poco::Net::SocketAddress& address) {
        const auto start = Watchdog::Inst().now();
        Poco::Net::StreamSocket plain(address.family());
        keepDescriptor(plain.impl()->sockfd());
        plain.connect(address, connectTimeout_);
        handshake(plain, start);
    }

    // The TLS handshake over the connection, which began at start, within what is left of the
    // connect time-out, offering the previous TLS session with this server.
    void handshake(Poco::Net::StreamSocket& plain, SteadyClock::time_point start) {
        // The watchdog ends the handshake; the socket's own time-outs only back it up.
        const Poco::Timespan backup = connectTimeout_ + Poco::Timespan(2, 0);
        plain.setReceiveTimeout(backup);
        plain.setSendTimeout(backup);
        Watchdog::Inst().arm(this,
                             {start + Micro(connectTimeout_),
                              "The TLS handshake with the server did not finish within the connect "
                              "time-out (" +
                                  std::to_string(connectTimeout_.totalSeconds()) + " s)."});
        Poco::Net::Session::Ptr offered;
        {
            TlsState& tls = TlsState::Inst();
            std::lock_guard<std::mutex> guard(tls.lock);
            auto it = tls.sessions.find(serverKey());
            if (it != tls.sessions.end() && tls.context == context_)
                offered = it->second;
        }
        tRefused = RefusedCertificate();
        tPresented.clear();
        try {
            // As the framework attaches a TLS socket to a connected one, with an implementation
            // whose waits are bounded.
            auto* impl = new BoundedSecureSocketImpl(
                static_cast<Poco::Net::StreamSocketImpl*>(plain.impl()), context_, link_);
            BoundedSecureSocket secure(impl);
            secure.setPeerHostName(this->getHost());
            secure.useSession(offered);
            impl->connectSSL();
            secure.completeHandshake();
            secure.setReceiveTimeout(receiveTimeout_ + kBackupTime);
            secure.setSendTimeout(sendTimeout_ + kBackupTime);
            secure.setNoDelay(true);
            this->attachSocket(secure);
            secure_ = std::make_unique<Poco::Net::SecureStreamSocket>(secure);
        } catch (const Poco::Exception& e) {
            Watchdog::Inst().disarm(this);
            const std::string line = expiry();
            if (!line.empty())
                throw Own<Poco::TimeoutException>(line);
            if (tRefused.error != 0)
                throw RefusedCertificateException(e.message(), RefusalCause(tRefused));
            // The framework's own host-name check, after a chain that verified.
            if (dynamic_cast<const Poco::Net::CertificateValidationException*>(&e) &&
                !tPresented.empty())
                throw RefusedCertificateException(
                    e.message(),
                    "certificate for another host name (the certificate holds " + tPresented + ")");
            throw;
        }
    }

    Poco::Net::Context::Ptr context_;  // null for plain HTTP
    std::unique_ptr<Poco::Net::SecureStreamSocket> secure_;
    Poco::Timespan connectTimeout_{10, 0};
    Poco::Timespan sendTimeout_{180, 0};
    Poco::Timespan receiveTimeout_{180, 0};
    Poco::Timespan exchangeTime_{360, 0};
    // Once connected: when the exchange's time is up, and the line that says so.
    SteadyClock::time_point exchangeEnd_ = SteadyClock::time_point::max();
    // Used on the session's thread only: whether the exchange is connected, and its phase.
    bool exchanging_ = false;
    bool connectedOnce_ = false;
    bool receiving_ = false;
    const std::shared_ptr<WaitLink> link_ =
        std::make_shared<WaitLink>(static_cast<WaitBounds*>(this));
    mutable std::mutex lock_;
    int fd_ = -1;
    bool interrupted_ = false;
    std::string expiry_;
};

}  // namespace

[[noreturn]] void RethrowNamed(const InterruptibleSession& session, const char* what) {
    const std::string line = session.expiry();
    try {
        throw;
    } catch (const Poco::TimeoutException& e) {
        if (!line.empty())
            throw Own<Poco::TimeoutException>(line);
        if (e.message().rfind("connect timed out", 0) == 0)
            throw;
        throw Own<Poco::TimeoutException>(what);
    } catch (const Poco::Net::NoMessageException&) {
        if (!line.empty())
            throw Own<Poco::TimeoutException>(line);
        throw Own<Poco::Net::NoMessageException>(
            "The server closed the connection without a reply.");
    } catch (const Poco::Net::SSLException& e) {
        if (!line.empty())
            throw Own<Poco::TimeoutException>(line);
        // The TLS library's words for a server that hung up without a word.
        if (e.message().find("unexpected eof") != std::string::npos)
            throw Own<Poco::Net::NoMessageException>(
                "The server closed the connection without a reply.");
        throw;
    } catch (const Poco::Exception& e) {
        if (!line.empty())
            throw Own<Poco::TimeoutException>(line);
        throw;
    }
}

InterruptibleSession::~InterruptibleSession() = default;

void SetTransportClock(TransportClock clock, BoundObserver observer) {
    Watchdog::Inst().setClock(std::move(clock), std::move(observer));
}

int TransportClockMoved() {
    return Watchdog::Inst().clockMoved();
}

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

Poco::Net::Context::Ptr SharedClientContext(bool verify, const std::string& caFile, int stop) {
    TlsState& tls = TlsState::Inst();
    const std::vector<long long> stamp = CAStamp(caFile);
    std::lock_guard<std::mutex> guard(tls.lock);
    if (!tls.context || tls.verify != verify || tls.caFile != caFile || tls.caStamp != stamp) {
        tls.context = MakeClientContext(verify, ReadCAFile(caFile, stop));
        tls.verify = verify;
        tls.caFile = caFile;
        tls.caStamp = stamp;
        tls.sessions.clear();
    }
    return tls.context;
}

std::unique_ptr<InterruptibleSession> OpenSession(const Poco::URI& uri, const ProxySettings& proxy,
                                                  bool verify, const std::string& caFile,
                                                  int stop) {
    std::unique_ptr<InterruptibleSession> opened;
    const bool web = uri.getScheme() == "https" || uri.getScheme() == "http";
    // Only a plain host is handed to the resolver: what a parser took for the host may be a
    // user name and password ("http://ops%3Apw%40host/").
    if (web && !IsPlainHost(uri.getHost()))
        throw Own<Poco::InvalidArgumentException>(
            "The server's host is not a plain host name or address; nothing is sent");
    // The parser keeps the scheme in lower case: "HTTPS" is TLS too.
    if (uri.getScheme() == "https") {
        Poco::Net::Context::Ptr context = SharedClientContext(verify, caFile, stop);
        opened = std::make_unique<Interruptible<Poco::Net::HTTPSClientSession>>(
            context, uri.getHost(), uri.getPort(), context);
    } else if (uri.getScheme() == "http") {
        opened = std::make_unique<Interruptible<Poco::Net::HTTPClientSession>>(
            nullptr, uri.getHost(), uri.getPort());
    } else {
        // Where the URL rule hides any of the URL, what the parser took for its scheme may be
        // a user name ("admin://pa/ss@host/"), which no line names (ShownUrl).
        const std::string named = ShownWhole(uri.toString())
                                      ? " \"" + BoundForLog(uri.getScheme()) + "\""
                                      : std::string();
        throw Own<Poco::UnknownURISchemeException>("The URL's scheme" + named +
                                                   " is neither https nor http; nothing is sent.");
    }
    if (!proxy.host.empty() && proxy.port != 0 && proxy.port <= 0xFFFF) {
        // Only a plain name or address is handed on: anything else (a user's password before
        // the host, "ops:secret@proxy") the resolver would be sent as a name, and the network
        // layer would quote.
        if (!IsPlainHost(proxy.host))
            throw Own<Poco::InvalidArgumentException>(
                "The proxy's host is not a plain host name or address; nothing is sent");
        Poco::Net::HTTPClientSession& session = opened->session();
        session.setProxy(proxy.host, static_cast<Poco::UInt16>(proxy.port));
        if (!proxy.user.empty() && !proxy.password.empty()) {
            // Whoever gave them, a proxy may repeat them in any reply.
            RegisterCredentials(proxy.user, proxy.password);
            session.setProxyCredentials(proxy.user, proxy.password);
        }
    }
    return opened;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
