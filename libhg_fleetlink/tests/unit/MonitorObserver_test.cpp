/*
 * Checks that notifications posted to Poco's default notification center reach an
 * ApplicationObserver through a MonitorObserver bridge, with their arguments intact and on the
 * posting thread. A recording observer turns each callback into a line of text in a vector owned
 * by the test, which is then compared with literal expected lines. One test posts the full set
 * from a second thread, the other checks order and removal with several bridges. The center is
 * shared by the whole process, so handlers added in a test have to be removed before its bridges
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <Poco/NotificationCenter.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/MonitorObserver.h"
#include "app/Notifications.h"
#include "app/Thread.h"

using namespace hg::fleetlink;

namespace {

// Writes down every callback with its arguments and the thread it ran on.
class RecordingObserver : public ApplicationObserver {
public:
    // Neither pointer is owned: the vector and the flag must outlive the observer, because the
    // destructor still writes through the flag.
    RecordingObserver(std::vector<std::string>* calls, const std::string& name, bool* deleted)
        : calls_(calls), name_(name), deleted_(deleted) {}
    ~RecordingObserver() override { *deleted_ = true; }

    void didChangeMonitorXML(const char* s, const char* p) override {
        add("didChangeMonitorXML", s, p, "");
    }
    void didChangeAssetInfo(const char* s, const char* p, const char* a) override {
        add("didChangeAssetInfo", s, p, a);
    }
    void willExecutePreProcess(const char* s, const char* p) override {
        add("willExecutePreProcess", s, p, "");
    }
    void didExecutePreProcess(const char* s, const char* p, OxError r) override {
        add("didExecutePreProcess", s, p, std::to_string(r));
    }
    void willExecutePostProcess(const char* s, const char* p) override {
        add("willExecutePostProcess", s, p, "");
    }
    // The result and the text share the last field, split by a comma: result 0 with "done" is
    // recorded as "0,done".
    void didExecutePostProcess(const char* s, const char* p, OxError r, const char* t) override {
        add("didExecutePostProcess", s, p, std::to_string(r) + "," + t);
    }
    void didExecuteCancel(const char* s, const char* p, const char* t) override {
        add("didExecuteCancel", s, p, t);
    }
    void didChangeColorMode(const char* s, const char* p, uint32_t m) override {
        add("didChangeColorMode", s, p, std::to_string(m));
    }
    void didChangeProfile(const char* s, const char* p, const char* f, ErrorCode e) override {
        add("didChangeProfile", s, p, std::string(f) + "," + std::to_string(e));
    }
    void didCheckProfileMatching(const char* s, const char* p, bool m) override {
        add("didCheckProfileMatching", s, p, std::to_string(m));
    }
    // Each flag becomes one digit, so true, false, true is recorded as "101" and a swap of two
    // unequal flags shows up in the comparison.
    void didCheckSignalMatching(const char* s, const char* p, bool r, bool c, bool e) override {
        add("didCheckSignalMatching", s, p,
            std::to_string(r) + std::to_string(c) + std::to_string(e));
    }
    void didFinishInitialProcess() override { add("didFinishInitialProcess", "", "", ""); }

    // Overwritten by each callback, so after a run it holds the thread of the last one only.
    unsigned long lastThread = 0;

private:
    // Builds one line such as "A:didChangeColorMode(S1,P1)7". The text is copied into the vector,
    // so it stays valid after the notification and its strings are gone.
    void add(const std::string& callback, const std::string& s, const std::string& p,
             const std::string& rest) {
        lastThread = GetCurrentThreadID();
        calls_->push_back(name_ + ":" + callback + "(" + s + "," + p + ")" + rest);
    }
    std::vector<std::string>* calls_;
    std::string name_;
    bool* deleted_;
};

// Posts one notification of each kind in the order of kExpected; the two lists have to be changed
// together. The center takes ownership of each new object and calls the handlers before
// postNotification returns, so when this function ends every callback has run.
void PostAll() {
    Poco::NotificationCenter& centre = Poco::NotificationCenter::defaultCenter();
    centre.postNotification(new MonitorInfoXMLChangeNotification("S1", "P1"));
    centre.postNotification(new AssetInfoChangeNotification("S1", "P1", "<Asset/>"));
    centre.postNotification(new WillPreProcessExecuteNotification("S1", "P1"));
    // The top bit is set to show that the result stays unsigned on its way: it must be recorded as
    // 2147483649, not as a negative number.
    centre.postNotification(new PreProcessExecuteNotification("S1", "P1", 0x80000001u));
    centre.postNotification(new WillPostProcessExecuteNotification("S1", "P1"));
    centre.postNotification(new PostProcessExecuteNotification("S1", "P1", 0, "done"));
    centre.postNotification(new CancelExecuteNotification("S1", "P1", ""));
    centre.postNotification(new MonitorColorModeChangeNotification("S1", "P1", 7));
    centre.postNotification(
        new ApplicationChangeProfileNotification("S1", "P1", "/p/a.icc", ErrorCodeNoProfile));
    centre.postNotification(new ProfileMatchingNotification("S1", "P1", true));
    centre.postNotification(new SignalMatchingNotification("S1", "P1", true, false, true));
    centre.postNotification(new InitialProcessNotification);
}

// Lines without the observer's name, which the test puts in front. The empty text of the cancel
// notification leaves nothing after the bracket.
const std::vector<std::string> kExpected = {
    "didChangeMonitorXML(S1,P1)",        "didChangeAssetInfo(S1,P1)<Asset/>",
    "willExecutePreProcess(S1,P1)",      "didExecutePreProcess(S1,P1)2147483649",
    "willExecutePostProcess(S1,P1)",     "didExecutePostProcess(S1,P1)0,done",
    "didExecuteCancel(S1,P1)",           "didChangeColorMode(S1,P1)7",
    "didChangeProfile(S1,P1)/p/a.icc,2", "didCheckProfileMatching(S1,P1)1",
    "didCheckSignalMatching(S1,P1)101",  "didFinishInitialProcess(,)",
};

// The loop thread of the agent, posting every notification.
class Poster : public ThreadDelegateInterface {
public:
    void* proc() override {
        id = GetCurrentThreadID();
        PostAll();
        done = true;
        return nullptr;
    }
    unsigned long id = 0;
    // Set after the posts and read by the test's thread. Being atomic, it also makes the plain id
    // and the recorded calls visible to a thread that has seen it true.
    std::atomic<bool> done{false};
};

TEST(MonitorObserver, EveryNotificationReachesTheObserverOnThePostingThread) {
    std::vector<std::string> calls;
    bool deleted = false;
    // The raw pointer is kept to read lastThread later; it is valid only until the bridge is
    // reset.
    auto* observer = new RecordingObserver(&calls, "A", &deleted);
    auto bridge = std::make_unique<MonitorObserver>(observer);
    AddMonitorObserverHandlers(*bridge);

    Poster poster;
    Thread loop;
    ASSERT_TRUE(loop.begin(&poster));
    while (!poster.done)  // end() before the body started would skip it
        sched_yield();
    loop.end();

    // Stops the test on a wrong count, since the loop below would otherwise index past the end of
    // a shorter vector.
    ASSERT_EQ(calls.size(), kExpected.size());
    for (size_t i = 0; i < kExpected.size(); ++i)
        EXPECT_EQ(calls[i], "A:" + kExpected[i]);
    EXPECT_EQ(observer->lastThread, poster.id);
    EXPECT_NE(poster.id, GetCurrentThreadID());

    RemoveMonitorObserverHandlers(*bridge);
    PostAll();
    EXPECT_EQ(calls.size(), kExpected.size());  // removed: nothing more
    EXPECT_FALSE(deleted);
    bridge.reset();
    EXPECT_TRUE(deleted);  // the bridge owns the observer
}

TEST(MonitorObserver, ObserversAreCalledInTheOrderTheyWereAdded) {
    // Declared before the bridges and so destroyed after them: the observers still write their
    // deleted flags when the bridges go at the end of the test.
    std::vector<std::string> calls;
    bool deletedA = false, deletedB = false;
    MonitorObserver a(new RecordingObserver(&calls, "A", &deletedA));
    MonitorObserver b(new RecordingObserver(&calls, "B", &deletedB));
    MonitorObserver none(nullptr);  // ignores every notification
    // Added first, so the calls to A and B also show that a bridge without an observer does not
    // keep a notification from those behind it.
    AddMonitorObserverHandlers(none);
    AddMonitorObserverHandlers(a);
    AddMonitorObserverHandlers(b);
    Poco::NotificationCenter::defaultCenter().postNotification(
        new MonitorColorModeChangeNotification("S", "P", 3));
    EXPECT_EQ(calls, (std::vector<std::string>{"A:didChangeColorMode(S,P)3",
                                               "B:didChangeColorMode(S,P)3"}));
    RemoveMonitorObserverHandlers(a);
    calls.clear();
    Poco::NotificationCenter::defaultCenter().postNotification(new InitialProcessNotification);
    EXPECT_EQ(calls, std::vector<std::string>{"B:didFinishInitialProcess(,)"});
    RemoveMonitorObserverHandlers(b);
    RemoveMonitorObserverHandlers(none);
    // Proves that the removals, the one for the bridge without an observer included, left no
    // handler in the shared center.
    EXPECT_FALSE(Poco::NotificationCenter::defaultCenter().hasObservers());
}

}  // namespace
