#include "api/HttpTransport.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/String.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/PathTrust.h"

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
    std::string subject;  // the certificate's subject
    std::string names;    // the names it holds (CertificateNames)
};
thread_local RefusedCertificate tRefused;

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
        }
        if (text.empty())
            continue;
        if (++count <= kMostShown)
            names.push_back(EscapeForLog(text, 255));
    }
    GENERAL_NAMES_free(alternatives);
    if (count == 0 && certificate) {
        char common[256] = "";
        if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common,
                                      sizeof common) > 0 &&
            common[0] != '\0') {
            names.push_back(EscapeForLog(common, 255));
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
    tRefused.subject = args.certificate().subjectName();
    tRefused.names = CertificateNames(args.certificate().certificate());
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
        // What to put in the URL instead.
        return "certificate for another host name (the certificate holds " + refused.names + ")";
    default:
        break;
    }
    return cause + " (" + refused.text + ": " + refused.subject + ")" + hint;
}

// The certificate authorities that the CertificateFile setting names, as read and judged for
// one context: the file's text, or the text of each hashed file of the folder.
struct CAFile {
    std::vector<std::string> pems;
};

// Why a CA file cannot be used, after "The CertificateFile <path> cannot be used: ".
class CARefusal {
public:
    explicit CARefusal(std::string cause) : cause_(std::move(cause)) {}
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

constexpr int kMaxCALinks = 40;  // as the kernel's own resolution (ELOOP)
// More than any folder of authorities holds (a system's holds a few hundred).
constexpr std::size_t kMaxCAFolderFiles = 10000;
const char kTrustRule[] =
    "the agent trusts only authorities in files of root or of its own user that group and "
    "others cannot write, in folders nobody else can change";

std::string ErrorCause(int error) {
    if (error == ENOENT || error == ENOTDIR)
        return "not found";
    if (error == EACCES || error == EPERM)
        return "permission denied";
    return std::strerror(error);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        throw CARefusal(std::string("the working folder cannot be looked at (") +
                        std::strerror(errno) + ")");
    return std::string(cwd) + "/" + path;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The name of a file in a folder of hashed certificates, as "openssl rehash" (or c_rehash) makes
// them and as the TLS library looks them up: eight lower-case hexadecimal digits, ".", then a
// number for a certificate or "r" and a number for a revocation list. The library reads no
// other name there, so neither does the agent.
bool IsHashedName(const char* name) {
    size_t i = 0;
    for (; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    if (name[i++] != '.')
        return false;
    if (name[i] == 'r')
        ++i;
    const size_t digits = i;
    while (name[i] >= '0' && name[i] <= '9')
        ++i;
    return i > digits && name[i] == '\0';
}

// The hashed names of the folder open at fd (which stays open), sorted; empty when it cannot
// be listed.
std::vector<std::string> HashedNames(int fd) {
    std::vector<std::string> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (IsHashedName(entry->d_name))
            names.emplace_back(entry->d_name);
        if (names.size() > kMaxCAFolderFiles)
            break;
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Opens what the path leads to for reading, judging on the way what could change it: every
// folder from "/" down to the one that holds the name (config::JudgePath), and every symbolic
// link, which must be root's or the agent's user's (a link in a sticky folder such as /tmp may
// be anybody's), with the folders of its target judged the same way. The last name is opened
// without following a link and without blocking, and judged on that descriptor before any open
// that could wait: a named pipe of another user (put there in a folder open to all, say) is
// refused at once, so nothing waits for a writer that never comes. A pipe of root's or of the
// agent's user is opened again, blocking, only when pipes are allowed (the CertificateFile
// itself; a file of a folder must be a regular file): nobody else can put another file at its
// name. `reached` tells the path of what was opened.
int OpenJudged(const std::string& path, bool pipeAllowed, std::string& reached) {
    const std::string named = Absolute(path);
    std::string current = named;
    for (int links = 0;; ++links) {
        if (const config::PathDoubt doubt = config::JudgePath(FolderOf(current)))
            throw CARefusal(doubt.text());
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0)
            throw CARefusal(ErrorCause(errno));
        if (!S_ISLNK(st.st_mode))
            break;
        if (st.st_uid != 0 && st.st_uid != ::geteuid())
            throw CARefusal((current == named ? std::string("it") : current) +
                            " is a symbolic link of user " + std::to_string(st.st_uid) +
                            ", who could point it anywhere");
        if (links >= kMaxCALinks)
            throw CARefusal("it leads through more than 40 symbolic links");
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (n < 0)
            throw CARefusal(ErrorCause(errno));
        const std::string to(target.data(), static_cast<size_t>(n));
        current = !to.empty() && to[0] == '/' ? to : FolderOf(current) + "/" + to;
    }
    reached = current;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    int fd = ::open(current.c_str(), flags | O_NONBLOCK);
    if (fd < 0)
        throw CARefusal(errno == ELOOP ? "it became a symbolic link while it was read"
                                       : ErrorCause(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return fd;  // the caller judges it, or why it cannot be looked at
    ::close(fd);
    const std::string it = current == named ? std::string("it") : current;
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        throw CARefusal(it + " is a named pipe of user " + std::to_string(st.st_uid) + " (mode " +
                        config::OctalMode(st.st_mode) +
                        "), who could send any authority through it");
    if (!pipeAllowed)
        throw CARefusal(it + " is a named pipe, not a regular file");
    fd = ::open(current.c_str(), flags);
    struct stat again {};
    if (fd >= 0 && (::fstat(fd, &again) != 0 || again.st_dev != st.st_dev ||
                    again.st_ino != st.st_ino)) {
        ::close(fd);
        throw CARefusal(it + " was replaced while it was opened");
    }
    if (fd < 0)
        throw CARefusal(ErrorCause(errno));
    return fd;
}

// Reads the rest of the file (at most `room` bytes more) and closes it.
void ReadWhole(int fd, std::size_t room, std::string& text) {
    char buffer[8192];
    ssize_t n = 0;
    const std::size_t limit = text.size() + room;
    while (text.size() < limit) {
        n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    const int error = errno;
    ::close(fd);
    if (n < 0)
        throw CARefusal(ErrorCause(error));
}

bool HoldsCertificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> first(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    ERR_clear_error();
    return first != nullptr;
}

// The hashed files of a CA folder (fd, judged already), each judged as a CertificateFile is
// (what its link leads to as well) and read from the descriptor it was judged on: the TLS
// library, given the folder, would read them by name whenever it looks an authority up,
// following links, and judge nothing. Any file at fault refuses the whole folder.
void ReadCAFolder(const std::string& folder, int fd, CAFile& ca) {
    struct stat info {};
    const bool looked = ::fstat(fd, &info) == 0;
    const int error = errno;
    const std::vector<std::string> names = looked ? HashedNames(fd) : std::vector<std::string>();
    ::close(fd);
    if (!looked)
        throw CARefusal(ErrorCause(error));
    // A sticky folder keeps others from replacing a file, not from adding one of their own.
    if (!config::OtherWriters(info).empty())
        throw CARefusal("the folder " + folder + " could be changed by other users (owner " +
                        std::to_string(info.st_uid) + ", mode " + config::OctalMode(info.st_mode) +
                        "), who could add an authority of their own; " + kTrustRule);
    if (names.size() > kMaxCAFolderFiles)
        throw CARefusal("the folder holds more than " + std::to_string(kMaxCAFolderFiles) +
                        " hashed files");
    std::size_t bytes = 0;
    bool certificate = false;
    for (const std::string& name : names) {
        const std::string entry = folder + "/" + name;
        std::string reached;
        int file = -1;
        try {
            file = OpenJudged(entry, false, reached);
        } catch (const CARefusal& refusal) {
            throw CARefusal("its file " + entry + ": " + refusal.cause());
        }
        const std::string shown = reached == entry ? entry : entry + " (a link to " + reached + ")";
        struct stat st {};
        if (::fstat(file, &st) != 0) {
            const int error = errno;
            ::close(file);
            throw CARefusal("its file " + shown + ": " + ErrorCause(error));
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(file);
            throw CARefusal("its file " + shown + " is not a regular file");
        }
        if (const std::string distrust = config::OtherWriters(st); !distrust.empty()) {
            ::close(file);
            throw CARefusal("its file " + shown + ": " + distrust + "; " + kTrustRule);
        }
        std::string pem;
        try {
            ReadWhole(file, kMaxCAFileBytes - bytes, pem);
        } catch (const CARefusal& refusal) {
            throw CARefusal("its file " + shown + ": " + refusal.cause());
        }
        bytes += pem.size();
        if (bytes >= kMaxCAFileBytes)
            throw CARefusal("its files hold more than " + std::to_string(kMaxCAFileBytes) +
                            " bytes");
        certificate = certificate || HoldsCertificate(pem);
        ca.pems.push_back(std::move(pem));
    }
    if (!certificate)
        throw CARefusal(
            "the folder holds no certificate under a hashed name (such as "
            "1a2b3c4d.0, as \"openssl rehash\" makes them)");
}

// Reads the CA file, or the folder of hashed certificates, that the CertificateFile setting
// names, judging everything it is read through (OpenJudged) and what it reached on the
// descriptor it reads: another user's file, or one that group and others may write, could make
// the agent trust a server of anybody's choosing, so it is refused like one the TLS library
// could not use, with the cause in an administrator's words. Only the bytes read here are
// trusted: nothing is read again by name. A pipe of the agent's own is read like a file.
CAFile ReadCAFile(const std::string& path) {
    CAFile ca;
    if (path.empty())
        return ca;
    try {
        std::string reached;
        const int fd = OpenJudged(path, true, reached);
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            ::close(fd);
            throw CARefusal(ErrorCause(error));
        }
        if (S_ISDIR(info.st_mode)) {
            ReadCAFolder(reached, fd, ca);
            return ca;
        }
        if (const std::string distrust = config::OtherWriters(info); !distrust.empty()) {
            ::close(fd);
            throw CARefusal(distrust +
                            "; the agent trusts only authorities in a file of root or of its "
                            "own user that group and others cannot write");
        }
        std::string pem;
        ReadWhole(fd, kMaxCAFileBytes, pem);
        if (!HoldsCertificate(pem))
            throw CARefusal("not a certificate");
        ca.pems.push_back(std::move(pem));
        return ca;
    } catch (const CARefusal& refusal) {
        throw Poco::FileException("The CertificateFile " + path +
                                  " cannot be used: " + refusal.cause() + ".");
    }
}

// What tells a changed CA file or folder, so that it is read and judged again: of the path,
// and in a folder of hashed certificates of each hashed name (the name and what it leads to),
// the size, the times (the change time moves with the owner and the mode too) and which file
// it is; of each folder above the path, what it is judged by: which folder it is, its owner and
// its mode (its times move with every file made or removed in it, /tmp's all the time).
std::vector<long long> CAStamp(const std::string& path) {
    std::vector<long long> stamp;
    if (path.empty())
        return stamp;
    enum class Look { Name, Target, Folder };
    const auto add = [&stamp](const std::string& name, Look look) {
        struct stat st {};
        if ((look == Look::Target ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0) {
            stamp.insert(stamp.end(), {-1, errno});
            return st;
        }
        const auto nanoseconds = [](const struct timespec& t) {
            return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
        };
        if (look == Look::Folder)
            stamp.insert(stamp.end(),
                         {static_cast<long long>(st.st_mode), static_cast<long long>(st.st_uid),
                          static_cast<long long>(st.st_ino), static_cast<long long>(st.st_dev)});
        else
            stamp.insert(stamp.end(), {static_cast<long long>(st.st_size), nanoseconds(st.st_mtim),
                                       nanoseconds(st.st_ctim), static_cast<long long>(st.st_ino),
                                       static_cast<long long>(st.st_dev)});
        return st;
    };
    std::string absolute;
    try {
        absolute = Absolute(path);
    } catch (const CARefusal&) {
        absolute = path;
    }
    for (size_t slash = absolute.find('/'); slash != std::string::npos;
         slash = absolute.find('/', slash + 1))
        add(slash == 0 ? "/" : absolute.substr(0, slash), Look::Folder);
    add(absolute, Look::Name);
    if (S_ISDIR(add(absolute, Look::Target).st_mode)) {
        const int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        for (const std::string& name : fd >= 0 ? HashedNames(fd) : std::vector<std::string>()) {
            add(absolute + "/" + name, Look::Name);
            add(absolute + "/" + name, Look::Target);
        }
        if (fd >= 0)
            ::close(fd);
    }
    return stamp;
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
        tPresented.clear();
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
    const std::vector<long long> stamp = CAStamp(caFile);
    std::lock_guard<std::mutex> guard(tls.lock);
    if (!tls.context || tls.verify != verify || tls.caFile != caFile || tls.caStamp != stamp) {
        tls.context = MakeClientContext(verify, ReadCAFile(caFile));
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

namespace {

// The position after the scheme that starts the URL's text and its colon; npos when it starts
// with none.
std::size_t SchemeEnd(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::string::npos;
    std::size_t i = 1;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i < url.size() && url[i] == ':' ? i + 1 : std::string::npos;
}

// The URL's text as the log shows it: its scheme (with the "//" after it) as written, then only
// what follows the last "@" of the text. Whatever stands between the two may be a user name and
// a password, whatever characters the password holds and whatever a parser made of them (a
// port, a path, a fragment), so none of it is shown. Control characters are escaped.
std::string MaskedUrlText(const std::string& text) {
    std::size_t from = UrlAuthorityStart(text);
    if (from == std::string::npos)
        from = SchemeEnd(text);
    if (from == std::string::npos)
        from = 0;
    const std::size_t at = text.rfind('@');
    std::string shown = text.substr(0, from);
    shown += at != std::string::npos && at >= from ? text.substr(at + 1) : text.substr(from);
    return EscapeForLog(shown);
}

}  // namespace

std::size_t UrlAuthorityStart(const std::string& url) {
    const std::size_t end = SchemeEnd(url);
    return end != std::string::npos && url.compare(end, 2, "//") == 0 ? end + 2 : std::string::npos;
}

std::string ShownUrl(const Poco::URI& url) {
    Poco::URI shown(url);
    shown.setUserInfo("");
    return MaskedUrlText(shown.toString());
}

std::string ShownUrl(const std::string& url) {
    try {
        // The parser's form (the scheme and host in lower case), masked the same way.
        const Poco::URI parsed(url);
        if (!parsed.getHost().empty() && UrlAuthorityStart(url) != std::string::npos)
            return ShownUrl(parsed);
    } catch (const Poco::SyntaxException&) {
        // Masked as text.
    }
    return MaskedUrlText(url);
}

std::string NonProtocolBody(const std::string& body) {
    std::size_t start = 0;
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start])))
        ++start;
    if (start == body.size())
        return std::string();
    if (body[start] != '<')
        return "a text that is not XML (\"" + EscapeForLog(body.substr(start, 80), 80) +
               (body.size() - start > 80 ? "...\")" : "\")");
    // HTML: a document type of html, or a first element named html, in any case; what comes
    // before it (a declaration, comments) is markup of its own.
    const std::string head = Poco::toLower(body.substr(start, 4096));
    bool html = head.find("<!doctype html") != std::string::npos;
    for (std::size_t at = head.find('<'); !html && at != std::string::npos;
         at = head.find('<', at + 1)) {
        const char next = at + 1 < head.size() ? head[at + 1] : '\0';
        if (next == '?' || next == '!')
            continue;
        html = head.compare(at + 1, 4, "html") == 0 &&
               (at + 5 >= head.size() || !std::isalnum(static_cast<unsigned char>(head[at + 5])));
        break;
    }
    if (!html)
        return std::string();
    // Its title, blanks and line breaks made one blank.
    const std::string lowered = Poco::toLower(body.substr(start, LogDocumentLimit));
    const std::size_t open = lowered.find("<title");
    const std::size_t from = open == std::string::npos ? open : lowered.find('>', open);
    const std::size_t to = from == std::string::npos ? from : lowered.find("</title", from);
    std::string title;
    if (to != std::string::npos) {
        for (std::size_t i = from + 1; i < to; ++i) {
            const char c = body[start + i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!title.empty() && title.back() != ' ')
                    title += ' ';
            } else {
                title += c;
            }
        }
        while (!title.empty() && title.back() == ' ')
            title.pop_back();
    }
    return title.empty() ? "an HTML page"
                         : "an HTML page titled \"" + EscapeForLog(title, 200) + "\"";
}

std::string FailureLine(const Poco::Exception& e, const Poco::URI& url) {
    std::string cause = FailureCause(e);
    std::string own = e.message().empty() ? e.displayText() : e.message();
    while (!own.empty() && (own.back() == '.' || own.back() == ' '))
        own.pop_back();
    // The network layer's words may quote the host; for a URL whose text hides a user name or
    // password, what the parser took as the host may be a piece of them.
    const std::string host = url.getHost();
    if (!host.empty() &&
        (!url.getUserInfo().empty() || url.toString().find('@') != std::string::npos) &&
        Poco::toLower(own).find(Poco::toLower(host)) != std::string::npos)
        own.clear();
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
        HttpReply reply;
        reply.status = response.getStatus();
        if (!IsSuccessStatus(reply.status)) {
            // Read only for the server's reason, which a line may show: its first part, as it
            // came, decoded where it decodes (an HTML page may hold a "%" of its own).
            std::string& body = reply.body;
            char buffer[8192];
            while (body.size() < LogDocumentLimit &&
                   (in.read(buffer, static_cast<std::streamsize>(
                                        std::min(sizeof buffer, LogDocumentLimit - body.size()))) ||
                    in.gcount() > 0))
                body.append(buffer, static_cast<std::size_t>(in.gcount()));
            std::string decoded = body;
            try {
                DecodeInPlace(decoded);
                body.swap(decoded);
            } catch (const Poco::SyntaxException&) {
                // Shown as it came.
            }
            return reply;
        }
        const bool sized = response.hasContentLength();
        if (sized && (response.getContentLength64() < 0 ||
                      static_cast<std::size_t>(response.getContentLength64()) > MaxReplyBytes))
            throw Poco::DataException("The reply is too long.");
        // The body is decoded and measured as it arrives: a reply beyond the bounds of any
        // reply is refused before it takes more memory than a real one.
        ReplyMeter meter;
        std::string& decoded = reply.body;
        std::string pending;  // received, not decoded yet
        std::string head;     // the first bytes received, as they came
        std::size_t received = 0;
        auto take = [&](std::size_t count) {
            std::string part = pending.substr(0, count);
            pending.erase(0, count);
            DecodeInPlace(part);
            meter.feed(part.data(), part.size());
            decoded += part;
        };
        char buffer[8192];
        try {
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                received += static_cast<std::size_t>(in.gcount());
                if (received > MaxReplyBytes)
                    throw Poco::DataException("The reply is too long.");
                pending.append(buffer, static_cast<std::size_t>(in.gcount()));
                if (head.size() < LogDocumentLimit)
                    head.append(buffer, std::min(static_cast<std::size_t>(in.gcount()),
                                                 LogDocumentLimit - head.size()));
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
        } catch (const Poco::SyntaxException&) {
            // A page of a web server or a proxy (whose "%" is its own) is named as what it is.
            const std::string other = NonProtocolBody(head);
            if (!other.empty())
                throw Poco::DataFormatException(
                    "The reply is not an answer of the management server's protocol but " + other +
                    ".");
            throw;
        }
        session.finished();
        return reply;
    } catch (const Poco::Exception&) {
        RethrowNamed(session, "Receiving the reply from the server timed out.");
    }
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
