// The transport's bounds against the stand-in server: a peer that never answers fails the
// exchange within its time-out with a line that names what timed out, and the TLS context and
// the TLS session are made once and used again.
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <fstream>
#include <future>

#include <hg/testing/FakeServer.h>
#include <hg/testing/HangGuard.h>

#include "../unit/TestSupport.h"
#include "ProtocolSupport.h"
#include "api/HttpTransport.h"
#include "api/RegisterPCRequest.h"
#include "task/TaskBase.h"

using namespace hg::fleetlink;
using hg::testing::FakeServer;
using hg::testing::FakeServerOptions;

namespace {

class Exchange : public task::TaskBase {
public:
    Exchange() : TaskBase("ExchangeTest") {}
    bool runTask() override { return true; }
};

class BoundsTest : public ::testing::Test {
protected:
    void SetUp() override { protocol_test::ResetSettings(); }
    void TearDown() override { protocol_test::ResetSettings(); }

    fleetlink_test::LogCapture log_{"information"};
};

// A peer that accepts the connection and then says nothing: over TLS the handshake counts
// against the connect time-out; over plain HTTP the reply against the receive time-out. Either
// way that time-out of a second ends the exchange, with a line that says what timed out: the
// other time-outs are an hour, so only the right one can end it before the hang limit.
TEST_F(BoundsTest, ASilentPeerFailsAtItsTimeOutNamingIt) {
    struct Case {
        const char* scheme;
        int connect, send, receive;
        const char* line;
    };
    const Case cases[] = {
        {"https", 1, 3600, 3600,
         "<ClientSession> The TLS handshake with the server did not finish within the connect "
         "time-out (1 s)."},
        {"http", 3600, 3600, 1, "<ClientSession> Receiving the reply from the server timed out."},
    };
    FakeServerOptions options;
    options.silent = true;
    FakeServer server(options);
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        config::DetailConfig& settings = *config::DetailConfig::Inst();
        settings.ConnectTimeout = c.connect;
        settings.SendTimeout = c.send;
        settings.ReceiveTimeout = c.receive;
        const Poco::URI url(std::string(c.scheme) + "://127.0.0.1:" +
                            std::to_string(server.port()) + "/");
        auto exchange = std::async(std::launch::async, [&url] {
            api::RegisterPCRequest request;
            try {
                Exchange().runClientSession(url, &request);
            } catch (const Poco::Exception&) {
                return true;
            }
            return false;
        });
        if (!hg::testing::ReadyBeforeHang(exchange)) {
            task::TaskBase::abortClientSession();
            ADD_FAILURE() << "hung: no time-out ended the exchange";
        }
        EXPECT_TRUE(exchange.get()) << "the exchange did not fail";
        EXPECT_NE(log_.text().find(c.line), std::string::npos) << log_.text();
    }
}

TEST_F(BoundsTest, OneTlsContextUntilItsSettingsOrCaFileChange) {
    fleetlink_test::TempFolder folder;
    const std::string ca = folder.path() + "/ca.pem";
    FakeServer server;
    std::ifstream in(server.caFile());
    std::ofstream(ca) << in.rdbuf();

    const Poco::Net::Context::Ptr first = api::SharedClientContext(true, ca);
    EXPECT_EQ(first.get(), api::SharedClientContext(true, ca).get());
    const Poco::Net::Context::Ptr relaxed = api::SharedClientContext(false, ca);
    EXPECT_NE(first.get(), relaxed.get());
    EXPECT_EQ(relaxed.get(), api::SharedClientContext(false, ca).get());
    std::ofstream(ca, std::ios::app) << "\n";  // the authority file changes
    EXPECT_NE(relaxed.get(), api::SharedClientContext(false, ca).get());
}

TEST_F(BoundsTest, LaterExchangesResumeTheTlsSession) {
    FakeServer server;
    config::DetailConfig::Inst()->CertificateFile = server.caFile();
    for (int i = 0; i < 3; ++i) {
        api::RegisterPCRequest request;
        EXPECT_FALSE(Exchange().runClientSession(Poco::URI(server.url()), &request).empty());
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].tlsResumed);
    EXPECT_TRUE(requests[1].tlsResumed);
    EXPECT_TRUE(requests[2].tlsResumed);
}

}  // namespace
