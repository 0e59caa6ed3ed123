// One request to the management server on a thread of its own, so that another thread can
// abort it while the caller waits. ClientSessionAsync does the exchange on a worker thread and
// reports the outcome to an observer; ClientSession wraps it into a blocking call. A session
// carries exactly one request.
#pragma once

#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <hgsys/StopSwitch.h>

#include "api/HttpTransport.h"
#include "api/RequestBase.h"

namespace hg {
namespace fleetlink {

// The reply as it came: the status is passed on for the caller to judge. A body comes whole
// only with a success (api::IsSuccessStatus); with any other status it is only the start of
// it, for a line that gives the server's reason, and never an answer to take.
struct ClientSessionResponse {
    Poco::Net::HTTPResponse::HTTPStatus status = Poco::Net::HTTPResponse::HTTP_OK;
    std::string body;
};

class ClientSessionAsyncObserver {
public:
    // Called once per request on the worker thread: the reply, or status 500 with the
    // exchange's exception.
    virtual void onComplete(const ClientSessionResponse& response, std::exception_ptr error) = 0;

protected:
    ~ClientSessionAsyncObserver() = default;
};

class ClientSessionAbortException : public std::runtime_error {
public:
    ClientSessionAbortException() : std::runtime_error("ClientSession is aborted.") {}
};

class ClientSessionAsync : public std::enable_shared_from_this<ClientSessionAsync> {
public:
    static std::shared_ptr<ClientSessionAsync> newClientSessionAsync(
        const std::string& url, const std::string& proxyHost, unsigned proxyPort,
        const std::string& proxyUser, const std::string& proxyPassword, bool verify,
        const std::string& caFile);

    // Sets or clears the observer; once cleared it is never called again, and no call of it
    // is under way when this returns.
    void setObserver(ClientSessionAsyncObserver* observer);
    // Builds the body and the HTTP request now, then sends them on a new worker thread and
    // returns. The worker keeps this object alive until it ends and never touches the request.
    void sendRequestAsync(unsigned connectMs, unsigned sendMs, unsigned receiveMs,
                          unsigned retryConnectMs, api::RequestBase* request);
    // Shuts the connection of the request under way down; a connection not made yet is never
    // made. Any thread.
    void abortClientSession();
    // Returns once the worker thread has finished (at once when none was started).
    void waitUntilFinished();

private:
    struct Prepared;
    ClientSessionAsync(const std::string& url, const api::ProxySettings& proxy, bool verify,
                       const std::string& caFile);
    void run(const Prepared& prepared);
    api::InterruptibleSession& openSession();

    const Poco::URI uri_;
    const api::ProxySettings proxy_;
    const bool verify_;
    const std::string caFile_;

    std::mutex observerLock_;
    ClientSessionAsyncObserver* observer_ = nullptr;

    std::mutex sessionLock_;  // guards session_, aborted_, started_ and finished_
    std::condition_variable finishedSignal_;
    std::unique_ptr<api::InterruptibleSession> session_;
    // On with the abort, for the waits before the session is there (the CA file's pipe).
    hgsys::StopSwitch stop_;
    bool aborted_ = false;
    bool started_ = false;
    bool finished_ = false;
};

class ClientSession : private ClientSessionAsyncObserver {
public:
    ClientSession(const std::string& url, const std::string& proxyHost, unsigned proxyPort,
                  const std::string& proxyUser, const std::string& proxyPassword, bool verify,
                  const std::string& caFile);
    // Waits for the worker of an aborted request to wind down (the abort has shut its
    // connection, so this is quick once it was connected).
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Blocks until the reply is there. Status 102 at once while another call is under way;
    // 400 when the session has served its request or was aborted. Throws
    // ClientSessionAbortException after an abort, and the exchange's own exception on failure.
    ClientSessionResponse sendRequest(unsigned connectMs, unsigned sendMs, unsigned receiveMs,
                                      unsigned retryConnectMs, api::RequestBase* request);
    // Any thread; nothing when there is no request to abort any more.
    void abortClientSession();

private:
    void onComplete(const ClientSessionResponse& response, std::exception_ptr error) override;

    std::shared_ptr<ClientSessionAsync> async_;    // until used or aborted
    std::shared_ptr<ClientSessionAsync> started_;  // the one whose worker ran
    ClientSessionResponse response_;
    std::exception_ptr error_;
    std::mutex requestLock_;
    std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool aborted_ = false;
    bool waiting_ = false;
};

}  // namespace fleetlink
}  // namespace hg
