#include "task/TaskBase.h"

#include <Poco/Exception.h>

#include <cxxabi.h>

#include <hgsys/StopSwitch.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "api/FailureLines.h"
#include "api/HttpTransport.h"
#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "api/UrlText.h"
#include "app/Logger.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/Proxy.h"
#include "device/MonitorTurns.h"
#include "task/Sleeper.h"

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

// The end request and the exchange under way are one state under one lock. An end request
// either comes first, and the exchange does not start, or finds the exchange, with or without
// its connection, and ends it: shut down when it is connected, never connecting when not yet.
struct ExchangeState {
    std::mutex lock;
    bool willExit = false;
    bool active = false;   // an exchange has started and not ended
    bool aborted = false;  // the exchange under way was aborted
    // Its session, once opened. It is let go when the exchange ends: a session kept until
    // process exit would free its TLS state after the TLS library has been shut down.
    std::shared_ptr<api::InterruptibleSession> session;
    // On with an abort, for the waits before the session is there (the CA file's pipe).
    hgsys::StopSwitch stop;

    // Ends the exchange under way; false when there is none, or it was ended already. Called
    // with the lock held.
    bool abortLocked() {
        if (!active || aborted)
            return false;
        aborted = true;
        stop.stop();
        if (session)
            session->interrupt();
        return true;
    }
};

const char kRefusedText[] = "The agent is stopping: the exchange is not started.";
const char kFailedText[] = "The exchange with the server failed.";

ExchangeState& State() {
    // Never destroyed: an exchange may still end while the process exits.
    static ExchangeState* state = new ExchangeState;
    return *state;
}

// The exchange under way, from its start to its end on every path.
class ExchangeInUse {
public:
    explicit ExchangeInUse(bool last) : last_(last) {}
    ~ExchangeInUse() {
        ExchangeState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.active = false;
        state.aborted = false;
        state.session.reset();
    }
    ExchangeInUse(const ExchangeInUse&) = delete;
    ExchangeInUse& operator=(const ExchangeInUse&) = delete;

    // The session is made reachable for an abort; one that came before it is carried out now.
    void attach(const std::shared_ptr<api::InterruptibleSession>& session) {
        ExchangeState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        state.session = session;
        if (state.aborted)
            session->interrupt();
    }
    // Whether a connect that timed out may be tried again: never after an abort, nor for the
    // last exchange, whose deadline has no room for it.
    bool mayRetry() const {
        ExchangeState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        return !last_ && !state.aborted && !state.willExit;
    }
    // Whether the exchange was aborted on request (a stop or a pause of the agent).
    bool aborted() const {
        ExchangeState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        return state.aborted;
    }

private:
    bool last_;
};

// The server's URL as the log shows it: from its text in Connection.xml when the exchange is
// with that URL, else from the parsed URL. The parser turns a "%40" of the path into an "@",
// which its form cannot tell from an "@" that ended a password (ShownUrl).
std::string ShownServerUrl(const Poco::URI& url) {
    const std::string& text = config::Connection::Inst()->URL.value;
    try {
        if (!text.empty() && Poco::URI(text) == url)
            return api::ShownUrl(text);
    } catch (const Poco::SyntaxException&) {
        // Not the URL of this exchange.
    }
    return api::ShownUrl(url);
}

// What the body of a reply that is not a success says, for the end of its line: the server's
// Message when it is an answer of the protocol, or what it is when it is not one (an HTML
// page, with its title); nothing for an empty body or a protocol answer without a message.
std::string ServerReason(const std::string& body) {
    if (const std::string other = api::NonProtocolBody(body); !other.empty())
        return " The reply is not an answer of the management server's protocol but " + other + ".";
    if (body.empty())
        return std::string();
    try {
        const api::ReplyDocument document(body);
        if (!document.isXML())
            return " The reply is not an answer of the management server's protocol: it is not "
                   "XML.";
        std::string message;
        document.root().getStringValue("Message", message);
        if (!message.empty())
            return api::ServerMessageEnd(api::BoundForLog(message));
    } catch (const Poco::Exception&) {
        return " The reply is beyond the bounds of any answer of the management server.";
    }
    return std::string();
}

}  // namespace

std::string FailureText(const Poco::Exception& e, const std::string& operation) {
    if (!e.message().empty())
        return e.message();
    // Some failures carry no message (a missing object, a bare library error): what failed is
    // then said by the exception's class and the operation.
    std::string name = e.className();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    if (status == 0 && readable)
        name = readable.get();
    return name + " while " + operation + ".";
}

void LogFailure(const std::string& tag, const Poco::Exception& e, const std::string& operation) {
    Poco::LogStream& log = GetLogStream();
    (dynamic_cast<const LoggedFailure*>(&e) ? log.information() : log.error())
        << tag << FailureText(e, operation) << std::endl;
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
        LogFailure("<" + name.value + "> ", e, "running the task");
    } catch (const Poco::Exception& e) {
        log.error() << "<" << name.value << "> "
                    << (e.message().empty() ? FailureText(e, "running the task") : e.displayText())
                    << std::endl;
    } catch (const std::exception& e) {
        const std::string what = e.what();
        log.error() << "<" << name.value << "> "
                    << (what.empty() ? "Unknown error while running the task." : what) << std::endl;
    } catch (...) {
        log.error() << "<" << name.value << "> Unknown error." << std::endl;
    }
}

void TaskBase::cancel() {
    cancelled = true;
}

void TaskBase::setWillExit(bool willExit) {
    ExchangeState& state = State();
    bool aborted = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.willExit = willExit;
        if (willExit)
            aborted = state.abortLocked();
    }
    if (aborted) {
        GetLogStream().information() << "<ClientSession> Aborted client session." << std::endl;
        SetRunningClientSession(false);
    }
}

bool TaskBase::isWillExit() const {
    ExchangeState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.willExit;
}

void TaskBase::requestExit() {
    ExchangeState& state = State();
    bool aborted = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        StopWaits();
        state.willExit = true;
        aborted = state.abortLocked();
    }
    // Work on a monitor that waits for a search does not start any more.
    device::WakeMonitorTurns();
    if (aborted) {
        GetLogStream().information() << "<ClientSession> Aborted client session." << std::endl;
        SetRunningClientSession(false);
    }
}

void TaskBase::resumeWaitsUnlessExiting() {
    ExchangeState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.willExit)
        ResumeWaits();
}

std::string TaskBase::runClientSession(const Poco::URI& url, api::RequestBase* request) {
    return exchange(url, request, SessionKind::Ordinary);
}

std::string TaskBase::runResultsSession(const Poco::URI& url, api::RequestBase* request) {
    return exchange(url, request, SessionKind::Results);
}

std::string TaskBase::exchange(const Poco::URI& url, api::RequestBase* request, SessionKind kind) {
    const std::string shown = ShownServerUrl(url);
    requestSent_ = false;
    bool last = false;
    {
        ExchangeState& state = State();
        std::unique_lock<std::mutex> guard(state.lock);
        last = state.willExit && kind == SessionKind::Results;
        if (state.willExit && !last) {
            guard.unlock();
            // Asked for, as an abort is: no error.
            GetLogStream().information() << "<ClientSession> " << kRefusedText << std::endl;
            throw ExchangeRefused(kRefusedText);
        }
        state.active = true;
        state.aborted = false;
        state.session.reset();
        state.stop.resume();
    }
    ExchangeInUse inUse(last);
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
                             GetHttpsVerification(), GetCAFilePath(), State().stop.fd());
        inUse.attach(session);
        const config::DetailConfig& settings = *config::DetailConfig::Inst();
        api::Timeouts timeouts = api::Timeouts::FromSeconds(
            settings.ConnectTimeout.value, settings.SendTimeout.value,
            settings.ReceiveTimeout.value, settings.ConnectTimeoutRetry.value);
        if (last) {
            const api::Timeouts limit = api::Timeouts::FromSeconds(
                LastSessionConnectSeconds, LastSessionSendSeconds, LastSessionReceiveSeconds, 0);
            timeouts.connect = std::min(timeouts.connect, limit.connect);
            timeouts.send = std::min(timeouts.send, limit.send);
            timeouts.receive = std::min(timeouts.receive, limit.receive);
        }
        // Once connected, the server may have the request, whatever happens to the exchange.
        try {
            api::SendRequest(*session, *httpRequest, body, timeouts,
                             [&inUse] { return inUse.mayRetry(); });
        } catch (...) {
            requestSent_ = session->connectedOnce();
            throw;
        }
        requestSent_ = true;
        api::HttpReply reply = api::ReceiveReply(*session);
        if (!api::IsSuccessStatus(reply.status)) {
            // The server did not answer the request: nothing in its reply is taken, however
            // well it reads (a PC code, commands), and the exchange fails with one line.
            const int status = static_cast<int>(reply.status);
            const config::Proxy& proxy = *config::Proxy::Inst();
            GetLogStream().error()
                << "<ClientSession> "
                << api::ReplyStatusLine(status, shown, proxy.Host.value, proxy.Port.value)
                << ServerReason(reply.body) << std::endl;
            throw LoggedFailure(std::string(status == 407 ? "A proxy" : "The server") +
                                " answered with the HTTP status " + std::to_string(status) +
                                "; nothing in its reply is taken.");
        }
        SetRunningClientSession(false);
        return std::move(reply.body);
    } catch (const LoggedFailure&) {
        SetRunningClientSession(false);
        throw;
    } catch (const Poco::Exception& e) {
        // A TLS failure fails this exchange only: certificates are verified on every one.
        // Some failures of the network layer carry no message of their own: their kind is
        // named then, so that no line is empty.
        // An exchange aborted on request (a stop or a pause) is no error; how its connection
        // ended then is the abort's doing, not the server's, and the callers say so too.
        // The failure goes on to the task with words that the URL rule lets through only: the
        // network layer's may quote what the rule hides of the URL (a host that is a password
        // and the rest), and the task logs them again.
        const bool aborted = inUse.aborted();
        const config::Proxy& proxy = *config::Proxy::Inst();
        const std::string words = api::FailureWords(e, url, proxy.Host.value, proxy.Port.value);
        const std::string message = aborted         ? "The agent aborted the exchange itself."
                                    : words.empty() ? std::string(kFailedText)
                                                    : words;
        if (aborted)
            GetLogStream().information()
                << "<ClientSession> " << message << " Server " << shown << "." << std::endl;
        else
            GetLogStream().error()
                << "<ClientSession> "
                << api::FailureLine(e, url, shown, proxy.Host.value, proxy.Port.value) << std::endl;
        SetRunningClientSession(false);
        throw LoggedFailure(message, e.code());
    }
}

void TaskBase::abortClientSession() {
    ExchangeState& state = State();
    bool aborted = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        aborted = state.abortLocked();
    }
    if (!aborted)
        return;
    GetLogStream().information() << "<ClientSession> Aborted client session." << std::endl;
    SetRunningClientSession(false);
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
