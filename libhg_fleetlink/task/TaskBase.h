// The base of every agent task (run, cancel, the end request shared by all tasks) and the
// agent's one synchronous transport to the management server, used on the loop thread.
// Another thread can abort the exchange in progress.
#pragma once

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <cstdint>
#include <string>

#include <hg/property.h>

#include "api/RequestBase.h"

namespace hg {
namespace fleetlink {

// Whether an exchange of runClientSession is in progress.
void SetRunningClientSession(bool running);
bool GetRunningClientSession();

// The longest time of the exchange that reports results after the end request: the connect
// (with the TLS handshake), the sending and the receiving together.
constexpr int LastSessionConnectSeconds = 2;
constexpr int LastSessionSendSeconds = 1;
constexpr int LastSessionReceiveSeconds = 2;
constexpr int LastSessionLimitSeconds =
    LastSessionConnectSeconds + LastSessionSendSeconds + LastSessionReceiveSeconds;

namespace task {

// A failure whose error line has been logged already where it happened: a failed exchange
// with the server, or a task run inside another that failed. Whoever catches it further up
// logs it at information level only, so that one failure gives one error line.
class LoggedFailure : public Poco::Exception {
public:
    explicit LoggedFailure(const std::string& message, int code = 0)
        : Poco::Exception(message, code) {}
    const char* className() const noexcept override { return "LoggedFailure"; }
    Poco::Exception* clone() const override { return new LoggedFailure(*this); }
    void rethrow() const override { throw *this; }
};

// An exchange that was not started because the agent is stopping: asked for, so its line is
// at information level.
class ExchangeRefused : public LoggedFailure {
public:
    using LoggedFailure::LoggedFailure;
    const char* className() const noexcept override { return "ExchangeRefused"; }
    Poco::Exception* clone() const override { return new ExchangeRefused(*this); }
    void rethrow() const override { throw *this; }
};

// What failed, for a log line: the exception's message, or, when it has none, its class name
// and the operation ("running the command set").
std::string FailureText(const Poco::Exception& e, const std::string& operation);

// The line of a failure that ends a task's work: "<tag> " and FailureText (the tag with its
// brackets and blank), at error level, or at information level for a LoggedFailure.
void LogFailure(const std::string& tag, const Poco::Exception& e, const std::string& operation);

class TaskBase {
public:
    hg::property<std::string> name;
    hg::property<bool> cancelled{false};  // the task failed or was stopped
    hg::property<int32_t> status{0};      // a result number for the caller

    explicit TaskBase(const std::string& name);
    virtual ~TaskBase();
    virtual bool runTask() = 0;

    // runTask(); an error that escapes it is logged and cancels the task, and run() then
    // returns true, so that the caller goes on.
    bool run();
    // Logs the error being handled, with the task's name as its tag; call it only inside a
    // catch block.
    void logEscapedError() const;
    void cancel();

    // The end request shared by every task. Setting it also ends the exchange under way.
    void setWillExit(bool willExit);
    bool isWillExit() const;
    // The application's exit: the end request, and every wait that only passes time ends
    // (StopWaits), also on the other threads of the process.
    static void requestExit();
    // A new run of the loop: such waits last again, unless an end request is still pending.
    static void resumeWaitsUnlessExiting();

    // One exchange: the request as a form POST to the URL over plain HTTP or TLS (by the
    // scheme), through the proxy of Proxy.xml, with the time-outs of the settings; one retry
    // after a connect time-out. Returns the reply body, URI-decoded, of a reply with a 2xx
    // status. A reply with any other status fails the exchange: one error line names the
    // status, the server's URL and what the body says (the server's message, or what it is
    // when it is not an answer of the protocol, such as an HTML page), and nothing of it is
    // returned. A failure is logged, with the server's URL and its cause, and raised as a
    // LoggedFailure with the same message. Once the end was requested nothing is sent: an
    // information line, and ExchangeRefused is raised.
    std::string runClientSession(const Poco::URI& url, api::RequestBase* request);
    // The results of a command set: an ordinary exchange, or, when the end request stands as
    // it begins (also when it came after the caller last looked), the one exchange that still
    // runs after the end request, so that commands that ran are reported. That one has a
    // deadline of its own, LastSessionLimitSeconds at most from the connect to the reply, and
    // is not retried.
    std::string runResultsSession(const Poco::URI& url, api::RequestBase* request);
    // Ends the exchange under way from any thread: its connection is shut down, or, when it
    // has none yet, it never connects. Nothing when no exchange is under way.
    static void abortClientSession();

    // Whether the latest exchange of this task got as far as a connection to the server, over
    // which its request went out in part or whole: the server may then have acted on it, however
    // the exchange ended. False when it ended before (no connection, no TLS session, a proxy
    // that refused it, an exchange not started).
    bool requestSent() const { return requestSent_; }

private:
    bool requestSent_ = false;
    enum class SessionKind { Ordinary, Results };
    std::string exchange(const Poco::URI& url, api::RequestBase* request, SessionKind kind);
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
