// The transport's bounds against the stand-in server: a peer that never answers fails the
// exchange within its time-out with a line that names what timed out, a reply that never comes
// ends the exchange after one wait of the receive time-out, and the TLS context and the TLS
// session are made once and used again.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fleetlink/Application.h>
#include <fleetlink/ConnectabilityChecker.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <hg/testing/FakeServer.h>
#include <hg/testing/HangGuard.h>
#include <hgsys/StopSwitch.h>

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

// A request whose document is so many bytes long.
class BulkyRequest : public api::RequestBase {
public:
    explicit BulkyRequest(std::size_t bytes) : RequestBase(1, "RegisterPC"), bytes_(bytes) {}
    std::string createXMLString() override {
        return "<Report>" + std::string(bytes_, 'x') + "</Report>";
    }

private:
    std::size_t bytes_;
};

// A task's exchange with the URL, on a thread of its own: whether it failed. A PC registration,
// or with bulk, a request of so many bytes.
std::future<bool> ExchangeFails(const std::string& url, std::size_t bulk = 0) {
    return std::async(std::launch::async, [url, bulk] {
        api::RegisterPCRequest registration;
        BulkyRequest bulky(bulk);
        try {
            Exchange().runClientSession(Poco::URI(url),
                                        bulk ? static_cast<api::RequestBase*>(&bulky)
                                             : static_cast<api::RequestBase*>(&registration));
        } catch (const Poco::Exception&) {
            return true;
        }
        return false;
    });
}

// More bytes than a connection's buffers on this machine hold, the sender's and the receiver's
// at the most the kernel lets them grow: a request so long waits for a peer that reads nothing.
std::size_t MoreThanTheSocketBuffers() {
    std::size_t bytes = 1 << 20;
    for (const char* file : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
        std::size_t least = 0, initial = 0, most = 0;
        if (std::ifstream(file) >> least >> initial >> most)
            bytes += most;
        else
            bytes += 32 << 20;
    }
    return bytes;
}

class BoundsTest : public ::testing::Test {
protected:
    void SetUp() override { protocol_test::ResetSettings(); }
    void TearDown() override { protocol_test::ResetSettings(); }

    fleetlink_test::LogCapture log_{"information"};
};

// A peer that accepts the connection and then says nothing: over TLS the handshake counts
// against the connect time-out; over plain HTTP the reply against the receive time-out. One that
// reads nothing either (after the TLS handshake, over TLS) makes a request longer than the
// connection's buffers wait for room, which counts against the send time-out. Each way that
// time-out of a second ends the exchange, with a line that says what timed out: the other
// time-outs are an hour, so only the right one can end it before the hang limit (the socket's
// own time-outs, which back the transport's bounds up, end a wait later and name no time-out).
TEST_F(BoundsTest, ASilentPeerFailsAtItsTimeOutNamingIt) {
    FakeServerOptions options;
    options.silent = true;
    FakeServer silent(options);
    options.silent = false;
    options.deaf = true;
    options.caDir = silent.caDir();
    FakeServer deaf(options);
    const std::size_t bulk = MoreThanTheSocketBuffers();
    struct Case {
        const char* scheme;
        const FakeServer& server;
        int connect, send, receive;
        std::size_t bulk;  // the request's bytes; 0: a PC registration
        const char* line;
    };
    const Case cases[] = {
        {"https", silent, 1, 3600, 3600, 0,
         "<ClientSession> The TLS handshake with the server did not finish within the connect "
         "time-out (1 s)."},
        {"http", silent, 3600, 3600, 1, 0,
         "<ClientSession> Receiving the reply from the server timed out (1 s)."},
        {"https", deaf, 3600, 1, 3600, bulk,
         "<ClientSession> Sending the request to the server timed out (1 s)."},
        {"http", silent, 3600, 1, 3600, bulk,
         "<ClientSession> Sending the request to the server timed out (1 s)."},
    };
    config::DetailConfig::Inst()->CertificateFile = silent.caFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + (c.bulk ? ", a long request" : ""));
        config::DetailConfig& settings = *config::DetailConfig::Inst();
        settings.ConnectTimeout = c.connect;
        settings.SendTimeout = c.send;
        settings.ReceiveTimeout = c.receive;
        const std::size_t logged = log_.text().size();
        auto exchange = ExchangeFails(
            std::string(c.scheme) + "://127.0.0.1:" + std::to_string(c.server.port()) + "/",
            c.bulk);
        if (!hg::testing::ReadyBeforeHang(exchange)) {
            task::TaskBase::abortClientSession();
            ADD_FAILURE() << "hung: no time-out ended the exchange";
        }
        EXPECT_TRUE(exchange.get()) << "the exchange did not fail";
        EXPECT_NE(log_.text().find(c.line, logged), std::string::npos)
            << log_.text().substr(logged);
    }
}

// Whether the server has recorded so many requests before the hang limit.
bool WaitForRequests(const FakeServer& server, std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (server.requests().size() < count) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A clock of the test's for the transport's bounds: its time passes only as the test moves it,
// and each bound is seen as it begins, with the time it began at. The test may hold the next
// thread of the transport's that reads the time (a session's, as a wait begins, before the wait
// counts as under way) until it lets it go.
class BoundsClock {
public:
    using Time = std::chrono::steady_clock::time_point;

    BoundsClock() : test_(std::this_thread::get_id()) {
        api::SetTransportClock([this] { return read(); },
                               [this](const std::string& line, Time end) {
                                   std::lock_guard<std::mutex> guard(lock_);
                                   bounds_.push_back({line, end, now_});
                                   changed_.notify_all();
                               });
    }
    ~BoundsClock() {
        letGo();
        api::SetTransportClock(nullptr);
    }
    BoundsClock(const BoundsClock&) = delete;
    BoundsClock& operator=(const BoundsClock&) = delete;

    Time now() {
        std::lock_guard<std::mutex> guard(lock_);
        return now_;
    }
    // The bounds begun so far whose line starts so, each as its time from the clock's start.
    std::vector<std::chrono::microseconds> begun(const std::string& start) {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::chrono::microseconds> lengths;
        for (const auto& [line, end, at] : bounds_) {
            if (line.rfind(start, 0) == 0)
                lengths.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(end - kStart));
        }
        return lengths;
    }
    // Waits until a bound whose line starts so has begun, at so long after the clock's start or
    // later; false when none did before the hang limit.
    bool waitForBound(const std::string& start,
                      std::chrono::microseconds since = std::chrono::microseconds(0)) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, hg::testing::kHangLimit, [&] {
            for (const Bound& bound : bounds_) {
                if (bound.line.rfind(start, 0) == 0 && bound.at >= kStart + since)
                    return true;
            }
            return false;
        });
    }
    // Moves the time to so long after the clock's start; how many bounds passed.
    int moveTo(std::chrono::microseconds sinceStart) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            now_ = kStart + sinceStart;
        }
        return api::TransportClockMoved();
    }
    // The next reading of the time on a thread other than the test's waits until letGo().
    void holdNextReading() {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = true;
        held_ = false;
    }
    // Whether a reading is held before the hang limit.
    bool waitUntilHeld() {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, hg::testing::kHangLimit, [&] { return held_; });
    }
    void letGo() {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = false;
        changed_.notify_all();
    }

private:
    // The time as the transport reads it.
    Time read() {
        std::unique_lock<std::mutex> guard(lock_);
        if (hold_ && std::this_thread::get_id() != test_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(guard, hg::testing::kHangLimit, [&] { return !hold_; });
        }
        return now_;
    }

    static constexpr Time kStart = Time() + std::chrono::hours(1);
    const std::thread::id test_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool hold_ = false;  // the next reading on another thread waits
    bool held_ = false;  // one does
    struct Bound {
        std::string line;
        Time end;
        Time at;  // when it began
    };
    Time now_ = kStart;
    std::vector<Bound> bounds_;
};

// A TLS and a plain stand-in server, the TLS one's authority trusted, whose answers come as the
// test lets them.
struct PacedServers {
    PacedServers() : plain(PlainOptions()) {
        config::DetailConfig::Inst()->CertificateFile = secure.caFile();
    }
    static FakeServerOptions PlainOptions() {
        FakeServerOptions options;
        options.plain = true;
        return options;
    }
    // The server's next answer comes as the test lets it through the file (protocol_test::
    // Release). A file of its own for each exchange: the server's side of an exchange that
    // ended may still wait for its own.
    std::filesystem::path paceNextAnswer(FakeServer& server) {
        const std::filesystem::path pace =
            std::filesystem::path(folder.path()) / ("pace-" + std::to_string(++rounds));
        server.addRules(R"({"rules": [{"times": 1, "pace": {"file": ")" + pace.string() +
                        R"("}}]})");
        return pace;
    }

    fleetlink_test::TempFolder folder;
    FakeServer secure;
    FakeServer plain;
    int rounds = 0;
};

// A reply that never comes (the server holds it back for an hour) ends the exchange after one
// wait of the receive time-out N, on the transport's clock: from the moment the reply is asked
// for, N less a microsecond passes no bound, N passes the one that ends the exchange, and it says
// so. For each exchange (a task's and the connectability check), over TLS and plain HTTP, with N
// from detail_config.xml, from the command line (over the file's) and by default, as the
// agent's start reads them. Over TLS a wait used to take 2 N: the socket's own time-out, then the
// framework's poll as long again.
TEST_F(BoundsTest, AReplyThatNeverComesEndsAfterOneWaitOfTheReceiveTimeOut) {
    struct Source {
        const char* name;
        const char* file;                 // detail_config.xml's ReceiveTimeout; null: no file
        std::vector<std::string> option;  // on the command line
        int seconds;
    };
    const Source sources[] = {
        {"detail_config.xml", "2700", {}, 2700},
        {"command line", "2700", {"-ReceiveTimeout", "3600"}, 3600},
        {"default", nullptr, {}, 180},
    };
    FakeServerOptions options;
    options.script = R"({"rules": [{"delay": 3600}]})";
    FakeServer secure(options);
    options.plain = true;
    FakeServer plain(options);
    fleetlink_test::TempFolder root;
    const std::filesystem::path dataFolder =
        std::filesystem::path(root.path()) / "var/opt/QORA/Huegate Fleetlink";
    std::filesystem::create_directories(dataFolder);
    ::setenv("HG_SYSTEM_ROOT", root.path().c_str(), 1);
    struct Round {
        const Source& source;
        FakeServer* server;
        bool checker;
    };
    std::vector<Round> rounds;
    for (const Source& source : sources) {
        for (FakeServer* server : {&secure, &plain}) {
            for (const bool checker : {false, true})
                rounds.push_back({source, server, checker});
        }
    }
    for (const auto& [source, server, checker] : rounds) {
        SCOPED_TRACE(std::string(source.name) + ", " + server->url() +
                     (checker ? ", connectability check" : ", a task's exchange"));
        std::filesystem::remove(dataFolder / "detail_config.xml");
        if (source.file) {
            std::ofstream(dataFolder / "detail_config.xml")
                << "<?xml version=\"1.0\"?>\n<DetailConfig Version=\"1\"><ReceiveTimeout>"
                << source.file << "</ReceiveTimeout></DetailConfig>\n";
            std::filesystem::permissions(
                dataFolder / "detail_config.xml",
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        std::vector<std::string> words = {"fleetlinkd", "-CertificateFile", secure.caFile()};
        words.insert(words.end(), source.option.begin(), source.option.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        Application().initWithArgs(static_cast<int>(argv.size()), argv.data());
        if (config::DetailConfig::Inst()->ReceiveTimeout.value != source.seconds) {
            ADD_FAILURE() << "the start read ReceiveTimeout "
                          << config::DetailConfig::Inst()->ReceiveTimeout.value;
            continue;
        }

        const std::size_t asked = server->requests().size();
        BoundsClock clock;
        const std::string url = server->url();
        auto exchange = !checker ? ExchangeFails(url) : std::async(std::launch::async, [&url] {
            return ConnectabilityChecker(url.c_str(), "", 0, "", "", "CONN-1").check() ==
                   ConnectabilityChecker::Timeout;
        });
        // The server has taken the request, and the reply is asked for.
        const std::string line = "Receiving the reply from the server timed out";
        const bool waiting = clock.waitForBound(line) && WaitForRequests(*server, asked + 1);
        const std::chrono::microseconds wait = std::chrono::seconds(source.seconds);
        bool ended = false;
        if (waiting) {
            EXPECT_EQ(0, clock.moveTo(wait - std::chrono::microseconds(1)));
            ended = clock.moveTo(wait) == 1;
        }
        if (!ended) {
            ADD_FAILURE() << (waiting ? "no bound passed after one wait"
                                      : "no wait for the reply began");
            clock.moveTo(std::chrono::hours(1000));  // past every bound: the rest is moot
            exchange.wait();
            break;
        }
        if (!hg::testing::ReadyBeforeHang(exchange)) {
            ADD_FAILURE() << "hung: the bound did not end the exchange";
            task::TaskBase::abortClientSession();
            break;
        }
        EXPECT_TRUE(exchange.get()) << "the exchange did not fail on its time-out";
        EXPECT_EQ(server->requests().size(), asked + 1);
        for (const std::chrono::microseconds length : clock.begun(line))
            EXPECT_EQ(length.count(), wait.count());
        EXPECT_NE(log_.text().find(
                      std::string(checker ? "<ConnectabilityChecker> " : "<ClientSession> ") +
                      line + " (" + std::to_string(source.seconds) + " s). Server " + url),
                  std::string::npos)
            << log_.text();
    }
    ::unsetenv("HG_SYSTEM_ROOT");
}

// A reply that comes a byte at a time ends at the first bound on the transport's clock: a wait
// for the server within the receive time-out from that wait's own beginning, the whole exchange
// within the send and receive time-outs, whichever passes first. The server sends a byte only
// as the test lets it, after it has moved the clock, so that each wait begins at a known time
// and how fast the bytes come decides nothing; a microsecond before the bound none passes, at
// it one does and says which. Over TLS and plain HTTP.
TEST_F(BoundsTest, AReplyByTheByteEndsAtItsLastWaitsOrTheExchangesBound) {
    struct Case {
        const char* bound;
        int send, receive;
        std::vector<int> steps;  // seconds: the clock moves there, then a byte comes
        int passes;              // seconds: when the bound passes
        const char* line;
    };
    const Case cases[] = {
        {"a wait's", 3600, 10, {8}, 18, "Receiving the reply from the server timed out (10 s)."},
        {"the exchange's",
         10,
         10,
         {8, 16},
         20,
         "The exchange with the server did not finish within the send and receive time-outs "
         "(20 s)."},
    };
    PacedServers servers;
    for (const Case& c : cases) {
        for (FakeServer* server : {&servers.secure, &servers.plain}) {
            SCOPED_TRACE(std::string(c.bound) + " bound, " + server->url());
            const std::filesystem::path pace = servers.paceNextAnswer(*server);
            config::DetailConfig::Inst()->SendTimeout = c.send;
            config::DetailConfig::Inst()->ReceiveTimeout = c.receive;
            const std::size_t logged = log_.text().size();
            BoundsClock clock;
            const std::string url = server->url();
            auto exchange = ExchangeFails(url);
            bool waiting = clock.waitForBound("Receiving the reply from the server");
            for (const int step : c.steps) {
                if (!waiting)
                    break;
                EXPECT_EQ(0, clock.moveTo(std::chrono::seconds(step)));
                protocol_test::Release(pace, 1);
                waiting = clock.waitForBound("", std::chrono::seconds(step));
            }
            const std::chrono::microseconds passes = std::chrono::seconds(c.passes);
            if (waiting) {
                EXPECT_EQ(0, clock.moveTo(passes - std::chrono::microseconds(1)));
                EXPECT_EQ(1, clock.moveTo(passes));
            } else {
                ADD_FAILURE() << "no wait began after a byte came";
            }
            clock.moveTo(std::chrono::hours(1000));  // past every bound: the rest is moot
            if (!hg::testing::ReadyBeforeHang(exchange)) {
                ADD_FAILURE() << "hung: the bound did not end the exchange";
                task::TaskBase::abortClientSession();
                break;
            }
            EXPECT_TRUE(exchange.get()) << "the exchange did not fail on its bound";
            EXPECT_NE(log_.text().find(std::string("<ClientSession> ") + c.line + " Server " + url,
                                       logged),
                      std::string::npos)
                << log_.text().substr(logged);
        }
    }
}

// Between two waits for the reply only the exchange's bound holds: the time the agent takes with
// a part of the reply is no wait for the server. The server sends the reply's first byte; the
// transport, about to wait for the next, is held as it reads the time, and meanwhile the clock
// moves to where the first wait's bound would pass: none does. The next wait has a bound of its
// own from its beginning, and the exchange completes once the rest comes. Over TLS and plain
// HTTP.
TEST_F(BoundsTest, TheTimeBetweenTwoWaitsOfAReplyCountsAgainstNoWait) {
    PacedServers servers;
    config::DetailConfig::Inst()->SendTimeout = 3600;
    config::DetailConfig::Inst()->ReceiveTimeout = 600;
    const std::chrono::microseconds wait = std::chrono::seconds(600);
    const std::string line = "Receiving the reply from the server timed out";
    for (FakeServer* server : {&servers.secure, &servers.plain}) {
        SCOPED_TRACE(server->url());
        const std::filesystem::path pace = servers.paceNextAnswer(*server);
        BoundsClock clock;
        auto exchange = ExchangeFails(server->url());
        bool held = clock.waitForBound(line);
        if (held) {
            clock.holdNextReading();
            protocol_test::Release(pace, 1);
            held = clock.waitUntilHeld();
        }
        if (held) {
            EXPECT_EQ(0, clock.moveTo(wait));
        } else {
            ADD_FAILURE() << "no wait for the reply began, or none after its first byte";
        }
        clock.letGo();
        protocol_test::Release(pace, 1 << 20);
        if (!hg::testing::ReadyBeforeHang(exchange)) {
            ADD_FAILURE() << "hung: the rest of the reply did not end the exchange";
            task::TaskBase::abortClientSession();
            break;
        }
        EXPECT_FALSE(exchange.get()) << "the exchange failed";
        // The first wait from the clock's start, each later one from the moved time.
        const std::vector<std::chrono::microseconds> bounds = clock.begun(line);
        EXPECT_GE(bounds.size(), 2u);
        for (std::size_t i = 0; i < bounds.size(); ++i)
            EXPECT_EQ(bounds[i].count(), (i == 0 ? 1 : 2) * wait.count()) << i;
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

// Whether this process has the file open.
bool OpenHere(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == path)
            return true;
    }
    return false;
}

// An administrator's pipe at the CertificateFile's name is read as its writer sends (in pieces,
// the exchange then made with what came); with no writer, a stop ends the wait, and nothing
// else does.
TEST_F(BoundsTest, ACAFilePipeIsReadAsItsWriterSendsOrUntilAStop) {
    FakeServer server;
    std::ifstream in(server.caFile());
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fleetlink_test::TempFolder folder;
    const std::filesystem::path pipe = std::filesystem::path(folder.path()) / "ca.pem";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    auto writer = std::async(std::launch::async, [&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
        const size_t half = pem.size() / 2;
        const bool sent = fd >= 0 && ::write(fd, pem.data(), half) == static_cast<ssize_t>(half) &&
                          ::write(fd, pem.data() + half, pem.size() - half) ==
                              static_cast<ssize_t>(pem.size() - half);
        if (fd >= 0)
            ::close(fd);
        return sent;
    });
    config::DetailConfig::Inst()->CertificateFile = pipe.string();
    api::RegisterPCRequest request;
    EXPECT_FALSE(Exchange().runClientSession(Poco::URI(server.url()), &request).empty());
    ASSERT_TRUE(hg::testing::ReadyBeforeHang(writer));
    EXPECT_TRUE(writer.get());

    // No writer: the reader waits until the stop is raised.
    const std::filesystem::path silent = std::filesystem::path(folder.path()) / "silent.pem";
    ASSERT_EQ(::mkfifo(silent.c_str(), 0600), 0);
    hgsys::StopSwitch stop;
    auto reader = std::async(std::launch::async, [&] {
        try {
            api::SharedClientContext(true, silent.string(), stop.fd());
        } catch (const Poco::Net::ConnectionAbortedException&) {
            return std::string("aborted");
        } catch (const Poco::Exception& e) {
            return e.displayText();
        }
        return std::string("read");
    });
    const auto limit = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (!OpenHere(silent) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the reader did not wait for the pipe's writer";
    stop.stop();
    ASSERT_TRUE(hg::testing::ReadyBeforeHang(reader));
    EXPECT_EQ(reader.get(), "aborted");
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
