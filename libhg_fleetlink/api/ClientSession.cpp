/*
 * Runs one HTTP exchange on a detached worker and lets a caller block on it while another thread
 * may abort. The request is turned into plain data on the caller's thread, the worker opens the
 * session, sends, receives and reports once to the observer, and the blocking wrapper wakes its
 * caller from that report. Locks nest in one order: observer lock first, then the wrapper's state
 * lock. The session lock makes an abort and the publishing of a new session see each other.
 */
#include "api/ClientSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <thread>

#include "api/LogMask.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {

// What the worker needs, made on the caller's thread while the request is alive.
struct ClientSessionAsync::Prepared {
    std::string body;
    std::shared_ptr<Poco::Net::HTTPRequest> request;
    // Masked XML for the debug log; left empty when debug logging is off, which makes the worker
    // skip the line.
    std::string document;
    api::Timeouts timeouts;
    // A failure while building the request, rethrown on the worker so that it reaches the observer
    // the same way as a failed exchange.
    std::exception_ptr error;
};

std::shared_ptr<ClientSessionAsync> ClientSessionAsync::newClientSessionAsync(
    const std::string& url, const std::string& proxyHost, unsigned proxyPort,
    const std::string& proxyUser, const std::string& proxyPassword, bool verify,
    const std::string& caFile) {
    // The constructor is private, so make_shared could not call it; shared ownership is required
    // because the worker uses shared_from_this.
    return std::shared_ptr<ClientSessionAsync>(new ClientSessionAsync(
        url, api::ProxySettings{proxyHost, proxyPort, proxyUser, proxyPassword}, verify, caFile));
}

ClientSessionAsync::ClientSessionAsync(const std::string& url, const api::ProxySettings& proxy,
                                       bool verify, const std::string& caFile)
    : uri_(url), proxy_(proxy), verify_(verify), caFile_(caFile) {}

void ClientSessionAsync::setObserver(ClientSessionAsyncObserver* observer) {
    // The worker holds this same lock during onComplete, so a change of observer waits for a call
    // under way.
    std::lock_guard<std::mutex> guard(observerLock_);
    observer_ = observer;
}

void ClientSessionAsync::sendRequestAsync(unsigned connectMs, unsigned sendMs, unsigned receiveMs,
                                          unsigned retryConnectMs, api::RequestBase* request) {
    Prepared prepared;
    prepared.timeouts =
        api::Timeouts::FromMilliseconds(connectMs, sendMs, receiveMs, retryConnectMs);
    try {
        prepared.body = request->createPostString();
        if (prepared.body.empty())
            throw Poco::Exception("Cannot create post parameter.");
        prepared.request = request->createHttpRequest(uri_, prepared.body);
        if (!prepared.request)
            throw Poco::Exception("Cannot create HTTP request.");
        if (api::DebugLogged()) {
            // Masking covers only this second rendering; the body to be sent was built before it.
            api::SecretsMasked masked;
            prepared.document = request->createXMLString();
        }
    } catch (...) {
        prepared.error = std::current_exception();
    }
    {
        // Set before the thread exists, so that a wait begun after this call returns cannot take
        // the request for one that was not started.
        std::lock_guard<std::mutex> guard(sessionLock_);
        started_ = true;
    }
    // A detached thread cannot be joined: finished_ is what tells of its end.
    std::thread([self = shared_from_this(), prepared = std::move(prepared)] {
        self->run(prepared);
    }).detach();
}

api::InterruptibleSession& ClientSessionAsync::openSession() {
    // Opened without the session lock, so an abort can get in meanwhile and end a wait through the
    // stop descriptor.
    std::unique_ptr<api::InterruptibleSession> opened =
        api::OpenSession(uri_, proxy_, verify_, caFile_, stop_.fd());
    std::lock_guard<std::mutex> guard(sessionLock_);
    // An abort during the opening found no session to interrupt. Checking the flag under the lock
    // that publishes the session closes that gap: either the abort sees the session or this line
    // sees the abort.
    if (aborted_)
        throw Poco::Net::ConnectionAbortedException("The session was aborted.");
    session_ = std::move(opened);
    return *session_;
}

void ClientSessionAsync::run(const Prepared& prepared) {
    ClientSessionResponse response;
    std::exception_ptr error;
    try {
        if (prepared.error)
            std::rethrow_exception(prepared.error);
        GetLogStream().information() << "<ClientSession> Send request." << std::endl;
        if (!prepared.document.empty())
            GetLogStream().debug()
                << FormatLog("[Request XML data] " + prepared.document, false) << std::endl;
        api::InterruptibleSession& session = openSession();
        // The callback answers false once the request was aborted. It takes the session lock, so
        // it must not be called with that lock held.
        api::SendRequest(session, *prepared.request, prepared.body, prepared.timeouts, [this] {
            std::lock_guard<std::mutex> guard(sessionLock_);
            return !aborted_;
        });
        GetLogStream().information() << "<ClientSession> Receive response." << std::endl;
        api::HttpReply reply = api::ReceiveReply(session);
        if (api::DebugLogged())
            GetLogStream().debug()
                << FormatLog("[Received XML data] " + api::MaskDocumentForLog(reply.body), false)
                << std::endl;
        response.status = reply.status;
        response.body = std::move(reply.body);
    } catch (...) {
        error = std::current_exception();
        response = {Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, {}};
    }
    {
        std::lock_guard<std::mutex> guard(observerLock_);
        if (observer_)
            observer_->onComplete(response, error);
    }
    // The session is taken apart before the end is told: whoever waits for it may end the
    // process next, and the session's buffers go back to the HTTP library's pool, which the
    // process's exit destroys.
    std::unique_ptr<api::InterruptibleSession> used;
    {
        // Moved out under the lock, so a late abort finds no session instead of one being
        // destroyed; the destruction itself runs unlocked.
        std::lock_guard<std::mutex> guard(sessionLock_);
        used = std::move(session_);
    }
    used.reset();
    std::lock_guard<std::mutex> guard(sessionLock_);
    finished_ = true;
    finishedSignal_.notify_all();
}

void ClientSessionAsync::abortClientSession() {
    std::lock_guard<std::mutex> guard(sessionLock_);
    // The flag and the switch are set even without a session, so that an opening still under way
    // gives up.
    aborted_ = true;
    stop_.stop();
    if (!session_)
        return;
    GetLogStream().information() << "<ClientSession> Abort." << std::endl;
    // Called under the lock, which keeps the worker from taking the session away meanwhile.
    session_->interrupt();
}

void ClientSessionAsync::waitUntilFinished() {
    std::unique_lock<std::mutex> guard(sessionLock_);
    finishedSignal_.wait(guard, [this] { return !started_ || finished_; });
}

ClientSession::ClientSession(const std::string& url, const std::string& proxyHost,
                             unsigned proxyPort, const std::string& proxyUser,
                             const std::string& proxyPassword, bool verify,
                             const std::string& caFile)
    : async_(ClientSessionAsync::newClientSessionAsync(url, proxyHost, proxyPort, proxyUser,
                                                       proxyPassword, verify, caFile)) {
    // Set here, before any worker runs, not under the state lock: the worker takes the state
    // lock inside the observer lock (onComplete), so the other order would be an inversion.
    async_->setObserver(this);
}

ClientSession::~ClientSession() {
    // Waits after a normal reply too, because the worker still takes its session apart after
    // onComplete.
    if (started_)
        started_->waitUntilFinished();
}

ClientSessionResponse ClientSession::sendRequest(unsigned connectMs, unsigned sendMs,
                                                 unsigned receiveMs, unsigned retryConnectMs,
                                                 api::RequestBase* request) {
    // A second caller is turned away with 102 rather than queued; the lock is held until the first
    // call returns.
    std::unique_lock<std::mutex> exclusive(requestLock_, std::try_to_lock);
    if (!exclusive.owns_lock())
        return {Poco::Net::HTTPResponse::HTTP_PROCESSING, {}};
    // Held from here until the wait releases it, so a very fast completion cannot set waiting_ to
    // false before it was set to true.
    std::unique_lock<std::mutex> state(stateLock_);
    if (!async_)
        return {Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, {}};
    waiting_ = true;
    started_ = async_;
    async_->sendRequestAsync(connectMs, sendMs, receiveMs, retryConnectMs, request);
    stateChanged_.wait(state, [this] { return !waiting_; });
    // Tested before error_, so that an aborted exchange shows as an abort and not as the
    // connection error it caused.
    if (aborted_)
        throw ClientSessionAbortException();
    // Used up, whether it succeeded or failed: a further call gets 400 and an abort returns at
    // once.
    async_.reset();
    if (error_)
        std::rethrow_exception(error_);
    return response_;
}

void ClientSession::onComplete(const ClientSessionResponse& response, std::exception_ptr error) {
    std::lock_guard<std::mutex> state(stateLock_);
    response_ = response;
    error_ = error;
    waiting_ = false;
    stateChanged_.notify_all();
}

void ClientSession::abortClientSession() {
    std::shared_ptr<ClientSessionAsync> async;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (!async_)
            return;
        // Taking the pointer under the lock lets one abort win; a second one finds it empty and
        // returns.
        async = std::move(async_);
        aborted_ = true;
    }
    // Outside the state lock: a completion under way holds the observer lock and waits for
    // the state lock, so taking the observer lock here while holding it would deadlock.
    async->abortClientSession();
    async->setObserver(nullptr);
    std::lock_guard<std::mutex> state(stateLock_);
    // With the observer cleared no completion may come any more, so the blocked sendRequest is
    // woken here.
    waiting_ = false;
    stateChanged_.notify_all();
}

}  // namespace fleetlink
}  // namespace hg
