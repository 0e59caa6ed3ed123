#include "task/TaskBase.h"

#include <Poco/Exception.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "api/HttpTransport.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/Proxy.h"

namespace hg {
namespace fleetlink {
namespace {

std::atomic<bool> runningClientSession{false};

}  // namespace

void SetRunningClientSession(bool running) {
    runningClientSession = running;
}
bool GetRunningClientSession() {
    return runningClientSession;
}

namespace task {
namespace {

std::atomic<bool> willExit_{false};

// The session of the exchange under way, so that an abort from another thread reaches it. It
// is let go when the exchange ends: a session kept until process exit would free its TLS
// state after the TLS library has been shut down.
std::mutex clientSessionLock;
std::shared_ptr<api::InterruptibleSession> clientSessionBk;

class SessionInUse {
public:
    explicit SessionInUse(const std::shared_ptr<api::InterruptibleSession>& session)
        : session_(session) {
        std::lock_guard<std::mutex> guard(clientSessionLock);
        clientSessionBk = session;
    }
    ~SessionInUse() {
        std::lock_guard<std::mutex> guard(clientSessionLock);
        if (clientSessionBk == session_)
            clientSessionBk.reset();
    }
    SessionInUse(const SessionInUse&) = delete;
    SessionInUse& operator=(const SessionInUse&) = delete;

private:
    std::shared_ptr<api::InterruptibleSession> session_;
};

}  // namespace

void LogFailure(const std::string& tag, const Poco::Exception& e) {
    Poco::LogStream& log = GetLogStream();
    (dynamic_cast<const LoggedFailure*>(&e) ? log.information() : log.error())
        << tag << e.message() << std::endl;
}

TaskBase::TaskBase(const std::string& taskName) : name(taskName) {}

TaskBase::~TaskBase() = default;

// A failure that a task does not handle itself ends that task only: it is logged, the task
// counts as cancelled, and the loop goes on with its next tick.
bool TaskBase::run() {
    try {
        return runTask();
    } catch (...) {
        logEscapedError();
    }
    cancel();
    return true;
}

void TaskBase::logEscapedError() const {
    Poco::LogStream& log = GetLogStream();
    try {
        throw;
    } catch (const LoggedFailure& e) {
        LogFailure("<" + name.value + "> ", e);
    } catch (const Poco::Exception& e) {
        log.error() << "<" << name.value << "> " << e.displayText() << std::endl;
    } catch (const std::exception& e) {
        log.error() << "<" << name.value << "> " << e.what() << std::endl;
    } catch (...) {
        log.error() << "<" << name.value << "> Unknown error." << std::endl;
    }
}

void TaskBase::cancel() {
    cancelled = true;
}

void TaskBase::setWillExit(bool willExit) {
    willExit_ = willExit;
}

bool TaskBase::isWillExit() const {
    return willExit_;
}

std::string TaskBase::runClientSession(const Poco::URI& url, api::RequestBase* request) {
    if (willExit_)
        return {};
    SetRunningClientSession(true);
    try {
        const std::string body = request->createPostString();
        if (body.empty())
            throw Poco::Exception("Cannot create post parameter.");
        std::shared_ptr<Poco::Net::HTTPRequest> httpRequest = request->createHttpRequest(url, body);
        if (!httpRequest)
            throw Poco::Exception("Cannot create HTTP request.");
        const config::Proxy& proxy = *config::Proxy::Inst();
        std::shared_ptr<api::InterruptibleSession> session =
            api::OpenSession(url,
                             api::ProxySettings{proxy.Host.value, proxy.Port.value,
                                                proxy.Username.value, proxy.Password.value},
                             GetHttpsVerification(), GetCAFilePath());
        SessionInUse inUse(session);
        const config::DetailConfig& settings = *config::DetailConfig::Inst();
        api::SendRequest(*session, *httpRequest, body,
                         api::Timeouts::FromSeconds(
                             settings.ConnectTimeout.value, settings.SendTimeout.value,
                             settings.ReceiveTimeout.value, settings.ConnectTimeoutRetry.value),
                         [] { return GetRunningClientSession(); });
        api::HttpReply reply = api::ReceiveReply(*session);
        if (reply.status != Poco::Net::HTTPResponse::HTTP_OK)
            GetLogStream().error() << "<ClientSession> HTTP response status is "
                                   << static_cast<int>(reply.status) << "." << std::endl;
        SetRunningClientSession(false);
        return std::move(reply.body);
    } catch (const Poco::Exception& e) {
        // A TLS failure fails this exchange only: certificates are verified on every one.
        // Some failures of the network layer carry no message of their own: their kind is
        // named then, so that no line is empty.
        const std::string message = e.message().empty() ? e.displayText() : e.message();
        const bool stop = !message.empty() && message.back() == '.';
        GetLogStream().error() << "<ClientSession> " << message << (stop ? " " : ". ")
                               << api::FailureSentence(e, url) << std::endl;
        SetRunningClientSession(false);
        throw LoggedFailure(message, e.code());
    }
}

void TaskBase::abortClientSession() {
    std::shared_ptr<api::InterruptibleSession> session;
    {
        std::lock_guard<std::mutex> guard(clientSessionLock);
        session = clientSessionBk;
    }
    if (!session)
        return;
    if (session->interrupt())
        GetLogStream().information() << "<ClientSession> Aborted client session." << std::endl;
    else
        GetLogStream().warning()
            << "<ClientSession> Failed to abort the process because the socket state is invalid."
            << std::endl;
    SetRunningClientSession(false);
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
