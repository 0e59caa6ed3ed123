// The stand-in management server (fakeserver.py) and a tinyproxy, run as child processes of a
// test.
//
// FakeServer starts the server on a free port of 127.0.0.1 with a certificate authority made
// in a fresh temporary folder (or in a folder shared with another FakeServer), and reads back
// what it recorded. The destructor stops the server and removes the folder.
//
// TinyProxy starts Debian's tinyproxy on a free port of 127.0.0.1 with Basic authentication
// and its own log, from which a test learns what went through it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <hg/testing/TemporaryFolder.h>

namespace hg::testing {

struct FakeServerOptions {
    std::string script;            // JSON text of the answer script; empty for the built-ins
    std::string tlsCert = "good";  // "good", "untrusted", "wronghost" or "expired"
    bool plain = false;            // serve plain HTTP instead of HTTPS
    bool silent = false;           // accept connections and never answer (no TLS handshake)
    bool deaf = false;  // accept connections, make the TLS handshake (over HTTPS), then read
                        // nothing and never answer
    std::filesystem::path caDir;  // certificate folder to use; empty for a fresh one
};

// One recorded request.
struct RecordedRequest {
    std::string path;
    std::string body;                                   // the raw form body
    std::string command;                                // form field Command
    std::string param;                                  // form field Param, decoded
    std::string type;                                   // the Type attribute of Param's root
    std::string serial, product;                        // of Param's Monitor element
    std::string formError, xmlError;                    // what the server could not decode
    std::vector<std::string> keys;                      // the form's field names, in parse_qs order
    bool tlsResumed = false;                            // the connection resumed a TLS session
    std::string header(const std::string& name) const;  // "" when absent
    std::vector<std::pair<std::string, std::string>> headers;
};

class FakeServer {
public:
    explicit FakeServer(const FakeServerOptions& options = {});
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" + path (http for a plain server); host may be "localhost".
    std::string url(const std::string& path = "/", const std::string& host = "127.0.0.1") const;
    // The authority's certificate, for the client's CA file.
    std::string caFile() const { return (caDir_ / "ca.pem").string(); }
    const std::filesystem::path& caDir() const { return caDir_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Every request recorded so far, in arrival order.
    std::vector<RecordedRequest> requests() const;

    // Rules ({"rules": [...]}) that the server puts before all of its rules at its next
    // request: the next commands of a client that is already running. Rules given again
    // before the server took the earlier ones replace them.
    void addRules(const std::string& rules);

private:
    std::filesystem::path folder_;
    std::filesystem::path caDir_;
    std::filesystem::path record_;
    std::filesystem::path nextRules_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool plain_ = false;
};

class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    int port() const { return port_; }
    // The proxy's log so far.
    std::string log() const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};


}  // namespace hg::testing
