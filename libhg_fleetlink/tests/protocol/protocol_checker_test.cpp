// The connectability checker against the stand-in management server: each of its result codes
// from the matching answer or fault, aborts from another thread, and its busy session.
#include <gtest/gtest.h>

#include <fleetlink/ConnectabilityChecker.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <hg/testing/FakeServer.h>
#include <hg/testing/HangGuard.h>

#include "../unit/TestSupport.h"
#include "ProtocolSupport.h"

using namespace hg::fleetlink;
using hg::testing::FakeServer;
using hg::testing::FakeServerOptions;
using protocol_test::Outline;

namespace {

class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override { protocol_test::ResetSettings(); }
    void TearDown() override { protocol_test::ResetSettings(); }

    static int Check(const std::string& url, const std::string& code = "CONN-1") {
        return ConnectabilityChecker(url.c_str(), "", 0, "", "", code.c_str()).check();
    }

    static void WaitForRequest(const FakeServer& server) {
        while (server.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    fleetlink_test::LogCapture log_{"debug"};
};

TEST_F(CheckerTest, EachAnswerAndFaultGivesItsCode) {
    struct Case {
        const char* rule;
        int code;
    } cases[] = {
        {R"({"connectability": "1"})", ConnectabilityChecker::Connectable},
        {R"({"connectability": "0"})", ConnectabilityChecker::NotConnectable},
        {R"({"value": ""})", ConnectabilityChecker::NotConnectable},
        {R"({"body": "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>Hello<br></body></html>"})",
         ConnectabilityChecker::NoFunction},
        {R"({"reply_command": "ClientReport", "connectability": "1"})",
         ConnectabilityChecker::NoFunction},
        {R"({"status": 404, "body": "<html><body>Not Found</body></html>"})",
         ConnectabilityChecker::ErrorReply},
        {R"({"status": 500, "connectability": "1"})", ConnectabilityChecker::ErrorReply},
        {R"({"omit": ["Updated"]})", ConnectabilityChecker::ErrorReply},
        {R"({"body": ""})", ConnectabilityChecker::EmptyReply},
        {R"({"body": "Connectability 100% given"})", ConnectabilityChecker::NetworkError},
        {R"({"drop": true})", ConnectabilityChecker::NetworkError},
        // Last: only its time-out of a second ends the wait for an answer held back an hour.
        {R"({"delay": 3600})", ConnectabilityChecker::Timeout},
    };
    std::string rules;
    for (const Case& c : cases) {
        std::string rule = c.rule;
        rules += (rules.empty() ? "" : ",") + rule.insert(1, "\"times\": 1, ");
    }
    FakeServerOptions options;
    options.script = "{\"rules\": [" + rules + "]}";
    FakeServer server(options);
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    for (const Case& c : cases) {
        if (c.code == ConnectabilityChecker::Timeout)
            config::DetailConfig::Inst()->ReceiveTimeout = 1;
        EXPECT_EQ(Check(server.url()), c.code) << c.rule;
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].command, "CheckConnectability");
    EXPECT_EQ(Outline(requests[0].param),
              "Report[Version=1](PCInfo(ConnectionCode),Updated[TimezoneOffset=330])");
    EXPECT_EQ(protocol_test::TextAt(requests[0].param, "PCInfo/ConnectionCode"), "CONN-1");
    EXPECT_TRUE(log_.has("Information", "<ConnectabilityChecker> Start checking."));
    EXPECT_TRUE(log_.has("Information", "<ConnectabilityChecker> End checking."));
    EXPECT_TRUE(log_.has(
        "Error", "<ConnectabilityChecker> Not found CheckConnectability function in server."));
    // An HTTP status error names the URL.
    for (const char* status : {"404", "500"}) {
        EXPECT_TRUE(
            log_.has("Error", std::string("<ConnectabilityChecker> HTTP response status is ") +
                                  status + ". Server " + server.url() + "."))
            << status;
    }
    // The session logs the document with the code masked.
    EXPECT_EQ(log_.text().find("CONN-1"), std::string::npos);
    EXPECT_NE(log_.text().find("<ConnectionCode>***</ConnectionCode>"), std::string::npos);
}

// Only a success is the server's answer: every other status gives ErrorReply, also with a body
// that answers CheckConnectability in full, and a success at either end of the 2xx class is
// still read. (An interim 100 is passed over by the HTTP layer, which then finds no answer.)
TEST_F(CheckerTest, OnlyASuccessStatusIsTheServersVerdict) {
    struct Case {
        int status;
        int code;
    } cases[] = {
        {100, ConnectabilityChecker::NetworkError}, {101, ConnectabilityChecker::ErrorReply},
        {199, ConnectabilityChecker::ErrorReply},   {200, ConnectabilityChecker::Connectable},
        {201, ConnectabilityChecker::Connectable},  {299, ConnectabilityChecker::Connectable},
        {300, ConnectabilityChecker::ErrorReply},   {301, ConnectabilityChecker::ErrorReply},
        {302, ConnectabilityChecker::ErrorReply},   {307, ConnectabilityChecker::ErrorReply},
        {399, ConnectabilityChecker::ErrorReply},   {400, ConnectabilityChecker::ErrorReply},
        {503, ConnectabilityChecker::ErrorReply},
    };
    std::string rules;
    for (const Case& c : cases) {
        rules += std::string(rules.empty() ? "" : ",") + R"({"times": 1, "connectability": "1", )" +
                 R"("status": )" + std::to_string(c.status) + "}";
    }
    FakeServerOptions options;
    options.script = "{\"rules\": [" + rules + "]}";
    FakeServer server(options);
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    for (const Case& c : cases) {
        EXPECT_EQ(Check(server.url()), c.code) << c.status;
        EXPECT_EQ(
            log_.has("Error", "<ConnectabilityChecker> HTTP response status is " +
                                  std::to_string(c.status) + ". Server " + server.url() + "."),
            c.code == ConnectabilityChecker::ErrorReply)
            << c.status;
    }
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(CheckerTest, APlainURLNeedsNoCertificate) {
    FakeServerOptions options;
    options.plain = true;
    FakeServer server(options);
    config::DetailConfig::Inst()->CertificateFile = std::string("/no/such/ca.pem");
    EXPECT_EQ(Check(server.url()), ConnectabilityChecker::Connectable);
    // With TLS the missing CA file fails the session.
    EXPECT_EQ(Check("https://127.0.0.1:" + std::to_string(server.port()) + "/"),
              ConnectabilityChecker::NetworkError);
}

TEST_F(CheckerTest, AnUntrustedServerAndAnUnknownHostAreNetworkFailures) {
    FakeServerOptions options;
    options.tlsCert = "untrusted";
    FakeServer untrusted(options);
    config::DetailConfig::Inst()->CertificateFile = (untrusted.caDir() / "ca.pem").string();
    EXPECT_EQ(Check(untrusted.url()), ConnectabilityChecker::NetworkError);
    EXPECT_TRUE(untrusted.requests().empty());
    EXPECT_EQ(Check("https://host.that-does-not.exist.invalid/"),
              ConnectabilityChecker::HostNotFound);
}

TEST_F(CheckerTest, AnAddressThatDoesNotAnswerTimesOutAfterTheRetry) {
    protocol_test::Unanswered unanswered;
    config::DetailConfig::Inst()->ConnectTimeout = 1;
    config::DetailConfig::Inst()->ConnectTimeoutRetry = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check("https://127.0.0.1:" + std::to_string(unanswered.port()) + "/"),
              ConnectabilityChecker::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_TRUE(log_.has("Information", "<ClientSession> Retry send request."));
}

// The server holds back its answer for an hour and the receive time-out is an hour too: only
// the abort can end the check before the hang limit, and it says so (not a time-out, not the
// server's answer).
TEST_F(CheckerTest, AnAbortFromAnotherThreadEndsTheWait) {
    FakeServerOptions options;
    options.script = R"({"rules": [{"delay": 3600}]})";
    auto server = std::make_unique<FakeServer>(options);
    config::DetailConfig::Inst()->CertificateFile = server->caFile();
    config::DetailConfig::Inst()->ReceiveTimeout = 3600;
    const std::string url = server->url();
    ConnectabilityChecker checker(url.c_str(), nullptr, 0, nullptr, nullptr, "CONN-1");
    auto result = std::async(std::launch::async, [&] { return checker.check(); });
    WaitForRequest(*server);
    checker.abort();
    if (!hg::testing::ReadyBeforeHang(result)) {
        ADD_FAILURE() << "hung: the abort did not end the wait";
        server.reset();  // the check ends with its connection
    }
    EXPECT_EQ(result.get(), ConnectabilityChecker::Aborted);
    EXPECT_TRUE(log_.has("Information", "<ConnectabilityChecker> Abort."));
    // The checker carried its one request: another check is an error reply.
    EXPECT_EQ(checker.check(), ConnectabilityChecker::ErrorReply);
}

TEST_F(CheckerTest, AnAbortBeforeTheCheckSendsNothing) {
    FakeServer server;
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    const std::string url = server.url();
    ConnectabilityChecker checker(url.c_str(), "", 0, "", "", "CONN-1");
    checker.abort();
    EXPECT_EQ(checker.check(), ConnectabilityChecker::ErrorReply);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CheckerTest, ASecondCheckWhileTheFirstWaitsFindsTheSessionBusy) {
    // The server answers the first check only when the test lets it, after the second.
    fleetlink_test::TempFolder folder;
    const std::filesystem::path pace = std::filesystem::path(folder.path()) / "pace";
    FakeServerOptions options;
    options.script = R"({"rules": [{"pace": {"file": ")" + pace.string() + R"("}}]})";
    FakeServer server(options);
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    const std::string url = server.url();
    ConnectabilityChecker checker(url.c_str(), "", 0, "", "", "CONN-1");
    auto first = std::async(std::launch::async, [&] { return checker.check(); });
    WaitForRequest(server);
    EXPECT_EQ(checker.check(), ConnectabilityChecker::NoFunction);
    protocol_test::Release(pace, 1 << 20);
    EXPECT_EQ(first.get(), ConnectabilityChecker::Connectable);
    // After the first check the session has served its request.
    EXPECT_EQ(checker.check(), ConnectabilityChecker::ErrorReply);
}

TEST_F(CheckerTest, TheCheckGoesThroughTheProxy) {
    FakeServer server;
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    hg::testing::TinyProxy proxy("agent", "s3cret");
    const std::string url = server.url();
    auto check = [&](const char* password) {
        return ConnectabilityChecker(url.c_str(), "127.0.0.1", static_cast<unsigned>(proxy.port()),
                                     "agent", password, "CONN-1")
            .check();
    };
    EXPECT_EQ(check("s3cret"), ConnectabilityChecker::Connectable);
    EXPECT_EQ(check("wrong"), ConnectabilityChecker::NetworkError);
    // A user without a password sends no credentials, which this proxy requires.
    EXPECT_EQ(check(""), ConnectabilityChecker::NetworkError);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos);
}

// A proxy host that an embedding program gives with a user and password before it, as
// http_proxy has them (not a plain host): nothing is sent, and the error line shows the proxy by
// the URL rule, neither the user's password nor the proxy's, wherever it comes.
TEST_F(CheckerTest, AProxyHostWithAPasswordBeforeItSendsNothingAndShowsNoPassword) {
    FakeServer server;
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    hg::testing::TinyProxy proxy("agent", "Pw5ecret");
    const std::string url = server.url();
    const std::string host = "agent:Pw5ecret@127.0.0.1";
    EXPECT_EQ(ConnectabilityChecker(url.c_str(), host.c_str(), static_cast<unsigned>(proxy.port()),
                                    "agent", "Pw5ecret", "CONN-1")
                  .check(),
              ConnectabilityChecker::NetworkError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos);
    const std::string shown = "http://...@127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_TRUE(log_.has("Error",
                         "<ConnectabilityChecker> The proxy's host is not a plain host name or "
                         "address; nothing is sent. Server " +
                             url + " through the proxy " + shown + "."))
        << log_.text();
    EXPECT_EQ(log_.text().find("Pw5ecret"), std::string::npos);
}

}  // namespace
