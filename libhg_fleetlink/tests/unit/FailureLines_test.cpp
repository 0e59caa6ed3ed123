// The line a task logs for a failure that ends its work: what failed, at the level it deserves,
// also for an exception that carries no message.
#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <functional>
#include <stdexcept>

#include "TestSupport.h"
#include "api/FailureLines.h"
#include "task/TaskBase.h"

namespace {

using hg::fleetlink::task::LoggedFailure;
using hg::fleetlink::task::TaskBase;

class Failing : public TaskBase {
public:
    explicit Failing(std::function<void()> fail) : TaskBase("FailingTask"), fail_(std::move(fail)) {}
    bool runTask() override {
        fail_();
        return true;
    }

private:
    std::function<void()> fail_;
};

// A failure that reaches a task's own handler (LogFailure) or escapes to run()'s catch-all: the
// line names the failure, never a bare tag.
TEST(FailureLines, EachFailureSaysWhatFailed) {
    const struct Case {
        const char* name;
        std::function<void()> fail;
        const char* line;  // the log line's ending
    } cases[] = {
        {"a message", [] { throw Poco::Exception("Cannot create post parameter."); },
         "[Error]\t<FailingTask> Exception: Cannot create post parameter."},
        {"an exception without a message", [] { throw Poco::NullPointerException(); },
         "[Error]\t<FailingTask> Poco::NullPointerException while running the task."},
        {"a failure logged where it happened", [] { throw LoggedFailure("Session failed."); },
         "[Information]\t<FailingTask> Session failed."},
        {"a standard exception without a message", [] { throw std::runtime_error(""); },
         "[Error]\t<FailingTask> Unknown error while running the task."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fleetlink_test::LogCapture log;
        Failing task(c.fail);
        EXPECT_TRUE(task.run());
        EXPECT_TRUE(task.cancelled.value);
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << text;
    }

    fleetlink_test::LogCapture log;
    hg::fleetlink::task::LogFailure("<CommandSetBTask> ", Poco::NullPointerException(),
                                    "running command set B");
    EXPECT_TRUE(log.has("Error",
                        "<CommandSetBTask> Poco::NullPointerException while running command set B."))
        << log.text();
}

}  // namespace

namespace {

// A reply that is not a success names whose it is: a 407 is a proxy's, never the server's, and
// names the proxy where one is set; any other status is the server's.
TEST(FailureLines, A407NamesTheProxyAndAnyOtherStatusTheServer) {
    using hg::fleetlink::api::ReplyStatusLine;
    const struct {
        int status;
        const char* proxyHost;
        unsigned proxyPort;
        const char* line;
    } cases[] = {
        {407, "proxy.example.com", 3128,
         "The proxy http://proxy.example.com:3128 answered with the HTTP status 407 (Proxy "
         "Authentication Required): it takes no request without a user and password it accepts "
         "(Proxy.xml's Username and EncryptedPassword). Server https://s.test/."},
        {407, "", 0,
         "A proxy on the way (none is set) answered with the HTTP status 407 (Proxy "
         "Authentication Required): it takes no request without a user and password it accepts "
         "(Proxy.xml's Username and EncryptedPassword). Server https://s.test/."},
        {407, "proxy.example.com", 0, "A proxy on the way (none is set) answered"},
        {406, "proxy.example.com", 3128, "HTTP response status is 406. Server https://s.test/."},
        {408, "", 0, "HTTP response status is 408. Server https://s.test/."},
        {500, "proxy.example.com", 3128, "HTTP response status is 500. Server https://s.test/."},
    };
    for (const auto& c : cases) {
        const std::string line =
            ReplyStatusLine(c.status, "https://s.test/", c.proxyHost, c.proxyPort);
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << c.status << " " << c.proxyHost << ": " << line;
    }
}

}  // namespace
