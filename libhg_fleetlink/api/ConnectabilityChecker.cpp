#include <fleetlink/ConnectabilityChecker.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <atomic>

#include "api/CheckConnectabilityRequest.h"
#include "api/ClientSession.h"
#include "api/FailureLines.h"
#include "api/HttpTransport.h"
#include "api/LogSecrets.h"
#include "api/ResponseBase.h"
#include "api/UrlText.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"

namespace hg {
namespace fleetlink {
namespace {

const char* Text(const char* text) {
    return text ? text : "";
}

unsigned Milliseconds(int seconds) {
    return seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
}

}  // namespace

class ConnectabilityCheckerImpl {
public:
    ConnectabilityCheckerImpl(const char* url, const char* proxyHost, unsigned proxyPort,
                              const char* proxyUser, const char* proxyPassword,
                              const char* connectionCode)
        : server(Text(url)),
          shown(api::ShownUrl(std::string(Text(url)))),
          proxyHost(Text(proxyHost)),
          proxyPort(proxyPort),
          request(Text(connectionCode)),
          session(Text(url), Text(proxyHost), proxyPort, Text(proxyUser), Text(proxyPassword),
                  GetHttpsVerification(), GetCAFilePath()) {}

    int check();

    const Poco::URI server;
    // As the log shows it, from its text: the parser's form cannot tell a "%40" of the path
    // from an "@" that ended a password (ShownUrl).
    const std::string shown;
    // The proxy, for the line of a failure.
    const std::string proxyHost;
    const unsigned proxyPort;
    api::CheckConnectabilityRequest request;
    ClientSession session;
    // A check under way: a second one meanwhile gets the answer of a busy checker at once, and
    // the session's own word for busy never reaches the reading of the server's status.
    std::atomic<bool> checking{false};
};

int ConnectabilityCheckerImpl::check() {
    if (checking.exchange(true)) {
        // What a reply without the function gives, with its line.
        return api::CheckConnectabilityResponse().getStatus();
    }
    struct Done {
        std::atomic<bool>& checking;
        ~Done() { checking = false; }
    } done{checking};
    const config::DetailConfig& settings = *config::DetailConfig::Inst();
    try {
        ClientSessionResponse reply = session.sendRequest(
            Milliseconds(settings.ConnectTimeout.value), Milliseconds(settings.SendTimeout.value),
            Milliseconds(settings.ReceiveTimeout.value),
            Milliseconds(settings.ConnectTimeoutRetry.value), &request);
        if (!api::IsSuccessStatus(reply.status)) {
            // Only a success is the server's answer: a redirect, an interim or an error status
            // is not, however well its body reads (a 302 whose body says "Connectable").
            GetLogStream().error() << "<ConnectabilityChecker> "
                                   << api::ReplyStatusLine(static_cast<int>(reply.status), shown,
                                                           proxyHost, proxyPort)
                                   << std::endl;
            return ConnectabilityChecker::ErrorReply;
        }
        api::CheckConnectabilityResponse response;
        if (!response.parseXMLString(reply.body))
            return ConnectabilityChecker::ErrorReply;
        if (reply.status == Poco::Net::HTTPResponse::HTTP_OK && reply.body.empty())
            return ConnectabilityChecker::EmptyReply;
        return response.getStatus();
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<ConnectabilityChecker> "
                               << api::FailureLine(e, server, shown, proxyHost, proxyPort)
                               << std::endl;
        if (dynamic_cast<const Poco::TimeoutException*>(&e))
            return ConnectabilityChecker::Timeout;
        if (dynamic_cast<const Poco::Net::HostNotFoundException*>(&e))
            return ConnectabilityChecker::HostNotFound;
        return ConnectabilityChecker::NetworkError;
    } catch (const ClientSessionAbortException&) {
        return ConnectabilityChecker::Aborted;
    }
}

ConnectabilityChecker::ConnectabilityChecker(const char* url, const char* proxyHost,
                                             unsigned proxyPort, const char* proxyUser,
                                             const char* proxyPassword, const char* connectionCode)
    : impl_(nullptr) {
    try {
        // Each may come back in a line: the proxy's reply, the server's message.
        api::RegisterUrlSecrets(Text(url));
        api::RegisterCredentials(Text(proxyUser), Text(proxyPassword));
        api::RegisterSecret(Text(connectionCode));
        impl_ = new ConnectabilityCheckerImpl(url, proxyHost, proxyPort, proxyUser, proxyPassword,
                                              connectionCode);
    } catch (const std::exception& e) {
        GetLogStream().error() << "<ConnectabilityChecker> " << e.what() << std::endl;
    }
}

ConnectabilityChecker::~ConnectabilityChecker() {
    delete impl_;
}

int ConnectabilityChecker::check() {
    GetLogStream().information() << "<ConnectabilityChecker> Start checking." << std::endl;
    int result = NetworkError;
    try {
        if (impl_)
            result = impl_->check();
    } catch (const std::exception& e) {
        GetLogStream().error() << "<ConnectabilityChecker> " << e.what() << std::endl;
    } catch (...) {
        GetLogStream().error() << "<ConnectabilityChecker> Unknown failure." << std::endl;
    }
    GetLogStream().information() << "<ConnectabilityChecker> End checking." << std::endl;
    return result;
}

void ConnectabilityChecker::abort() {
    try {
        GetLogStream().information() << "<ConnectabilityChecker> Abort." << std::endl;
        if (impl_)
            impl_->session.abortClientSession();
    } catch (...) {
        // An abort that cannot be delivered leaves the check to end by its time-outs.
    }
}

}  // namespace fleetlink
}  // namespace hg
