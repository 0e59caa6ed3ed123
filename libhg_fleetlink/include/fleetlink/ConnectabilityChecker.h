// Tests whether a management server URL, a proxy and a connection code work together: one
// CheckConnectability request, sent with the agent's time-outs and TLS settings.
//
// Only a success status (2xx) is the server's answer: any other status (1xx, a 3xx redirect,
// 4xx, 5xx) gives 4, whatever its body says.
//
// Call check() on one thread; abort() may be called from any other. A checker carries one
// request: a second check() after the first has returned gives 4; one made while the first
// waits gives 3 at once.
#pragma once

#include <fleetlink/Export.h>

namespace hg {
namespace fleetlink {

class ConnectabilityCheckerImpl;

class FLEETLINK_API ConnectabilityChecker {
public:
    // Result codes of check().
    enum Result {
        Connectable = 0,     // a 2xx reply answers CheckConnectability with "1"
        NotConnectable = 1,  // a 2xx reply answers CheckConnectability with anything else
        Aborted = 2,         // abort() ended the request
        NoFunction = 3,      // a 2xx reply that is not XML, names another command or none
        ErrorReply = 4,      // any status other than 2xx, or a reply that fails to parse
        Timeout = 5,
        HostNotFound = 6,
        NetworkError = 7,  // any other network or TLS failure
        EmptyReply = 8,    // status 200 with an empty body
    };

    // All texts are copied; an empty proxy host or a proxy port of 0 means no proxy. The
    // HttpsVerification and CertificateFile settings are read now.
    ConnectabilityChecker(const char* url, const char* proxyHost, unsigned proxyPort,
                          const char* proxyUser, const char* proxyPassword,
                          const char* connectionCode);
    ~ConnectabilityChecker();
    ConnectabilityChecker(const ConnectabilityChecker&) = delete;
    ConnectabilityChecker& operator=(const ConnectabilityChecker&) = delete;

    // Blocks until the outcome is there; one of the codes above.
    int check();
    // Makes a running check() return 2 within about 100 ms.
    void abort();

private:
    ConnectabilityCheckerImpl* impl_;
};

}  // namespace fleetlink
}  // namespace hg
