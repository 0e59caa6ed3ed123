// The application facade driving the loop in-process against the stand-in server: the results
// of run, pause and resume from the embedder's thread, running without Connection.xml, and who
// searches the monitors and starts the monitor lock. The loop's tick waits are held by the test,
// so every step happens at a known tick.
#include <oxlock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

using hg::fleetlink::Application;
using Kinds = std::vector<std::string>;

// Holds the loop at its tick wait until the test lets it go on; counts the ticks that arrived.
class StepClock {
public:
    StepClock() {
        hg::fleetlink::task::SetSleeper(
            [](std::chrono::microseconds) { std::this_thread::sleep_for(kPause); });
        hg::fleetlink::task::SetTickSleeper([this](std::chrono::microseconds) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_ || allowed_ > passed_; });
            ++passed_;
        });
    }
    ~StepClock() {
        open();
        hg::fleetlink::task::SetSleeper(nullptr);
        hg::fleetlink::task::SetTickSleeper(nullptr);
    }
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    // Waits until the loop has come to its n-th tick wait.
    bool waitForTick(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, hg::testing::kHangLimit, [&] { return arrived_ >= n; });
    }
    void allow(int ticks) {
        std::lock_guard<std::mutex> lock(mutex_);
        allowed_ += ticks;
        changed_.notify_all();
    }
    // Lets every tick pass from now on.
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    static constexpr std::chrono::microseconds kPause{200};
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0, allowed_ = 0, passed_ = 0;
    bool open_ = false;
};

// Whether an end of the loop has been asked for and not yet taken up by the loop.
bool LoopEndPending() {
    struct Reader : hg::fleetlink::task::TaskBase {
        Reader() : TaskBase("Reader") {}
        bool runTask() override { return true; }
    } reader;
    return reader.isWillExit();
}

// Ends a loop held at its tick wait from another thread, as an embedder does, and lets the loop
// go on only once the end is asked for, so that no further cycle runs.
void ExitHeldLoop(Application& app, StepClock& clock) {
    std::thread stopper([&] { app.exit(); });
    const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (!LoopEndPending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.open();
    stopper.join();
}

// Lets the loop run the given number of tick waits, then asks it to end; counts the waits.
class CountingClock {
public:
    explicit CountingClock(int ticks) : limit_(ticks) {
        hg::fleetlink::task::SetSleeper(
            [](std::chrono::microseconds) { std::this_thread::sleep_for(kPause); });
        hg::fleetlink::task::SetTickSleeper([this](std::chrono::microseconds) {
            if (++ticks_ == limit_)
                RequestLoopEnd();
            std::this_thread::sleep_for(kPause);
        });
    }
    ~CountingClock() {
        hg::fleetlink::task::SetSleeper(nullptr);
        hg::fleetlink::task::SetTickSleeper(nullptr);
    }
    CountingClock(const CountingClock&) = delete;
    CountingClock& operator=(const CountingClock&) = delete;
    int ticks() const { return ticks_; }

private:
    static constexpr std::chrono::microseconds kPause{200};
    int limit_;
    std::atomic<int> ticks_{0};
};

// The agent's command line for the root, with extra options.
class CommandLine {
public:
    CommandLine(const AgentRoot& agent, const std::vector<std::string>& extra) {
        std::filesystem::create_directories(agent.root() / "state");
        args_ = agent.arguments();
        args_.insert(args_.end(), extra.begin(), extra.end());
        for (std::string& a : args_)
            argv_.push_back(a.data());
    }
    int argc() { return static_cast<int>(argv_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

const char kEveryTick[] = R"({"rules": [
    {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";

TEST(AgentApplication, RunResults) {
    AgentRoot agent(kEveryTick);
    CommandLine line(agent, {});
    StepClock clock;
    auto events = std::make_shared<std::vector<std::string>>();
    Application app;
    app.setOption("LogFile", agent.logFile().c_str());
    app.addObserver(new RecordingObserver(events));
    app.applyConfig();

    // Not initialised: 1, after the start lines.
    EXPECT_EQ(1, app.run(false));
    EXPECT_THAT(ReadFile(agent.logFile()),
                ::testing::HasSubstr("<Application> Not initialized yet."));

    // An exit with no loop returns at once; the request stays, and the next loop ends at its
    // first tick without a polling cycle.
    app.exit();
    app.initWithArgs(line.argc(), line.argv());
    app.applyConfig();
    clock.open();
    EXPECT_EQ(0, app.run(false));
    EXPECT_TRUE(agent.requestKinds().empty());
    EXPECT_TRUE(events->empty());

    // On the worker thread: 0 at once; while it runs, any further run gives 1, silently.
    StepClock held;
    app.applyConfig();
    EXPECT_EQ(0, app.run(true));
    ASSERT_TRUE(held.waitForTick(1));
    EXPECT_EQ(1, app.run(true));
    EXPECT_EQ(1, app.run(false));
    ExitHeldLoop(app, held);
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo"}), agent.requestKinds());
    EXPECT_EQ(std::vector<std::string>{"InitialProcess"}, *events);
    EXPECT_EQ(0, Count(ReadFile(agent.logFile()), "<Application> Already launched."));

    // A loop running on another thread of the embedder: a second run here gives 1 and says so.
    StepClock again;
    app.applyConfig();
    std::atomic<int> loopResult{-1};
    std::thread loop([&] { loopResult = app.run(false); });
    ASSERT_TRUE(again.waitForTick(1));
    EXPECT_EQ(1, app.run(false));
    ExitHeldLoop(app, again);
    loop.join();
    EXPECT_EQ(0, loopResult.load());
    EXPECT_EQ(1, Count(ReadFile(agent.logFile()), "<Application> Already launched."));

    // With its implementation gone, a second facade object does nothing and gives its fallbacks.
    auto first = std::make_unique<Application>();
    first.reset();
    EXPECT_EQ(1, app.run(false));
    EXPECT_FALSE(app.tryLockMonitorControl(0));
    EXPECT_EQ(0, app.setOpenSSLLegacySearchPath("/nowhere"));
    EXPECT_EQ(nullptr, app.newConnectabilityChecker("https://127.0.0.1/", "", 0, "", "", ""));
    app.pause();
    app.resume();
    app.exit();
}

// While paused the loop ticks without polling cycles; resume brings them back, and an exit
// while paused still ends the loop at its next tick.
TEST(AgentApplication, PauseStopsPollingCyclesUntilResume) {
    AgentRoot agent(kEveryTick);
    CommandLine line(agent, {});
    StepClock clock;
    Application app;
    app.initWithArgs(line.argc(), line.argv());
    app.applyConfig();
    ASSERT_EQ(0, app.run(true));
    ASSERT_TRUE(clock.waitForTick(1));
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo"}), agent.requestKinds());

    app.pause();
    clock.allow(3);
    ASSERT_TRUE(clock.waitForTick(4));
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo"}), agent.requestKinds()) << "ticks without cycles";

    app.resume();
    clock.allow(2);
    ASSERT_TRUE(clock.waitForTick(6));
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo", "PCInfo"}), agent.requestKinds());

    app.pause();
    clock.allow(1);
    ASSERT_TRUE(clock.waitForTick(7));
    ExitHeldLoop(app, clock);
    EXPECT_EQ(4u, agent.requestKinds().size());
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(2, Count(log, "<Application> Pause."));
    EXPECT_EQ(1, Count(log, "<Application> Resume."));
    EXPECT_EQ(1, Count(log, "<Application> Exit."));
}

// A pause while a server exchange is under way aborts it and returns once the cycle is over;
// after resume the loop reports again.
TEST(AgentApplication, PauseAbortsTheExchangeInProgress) {
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "times": 1, "delay": 60},
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})");
    CommandLine line(agent, {});
    StepClock clock;
    Application app;
    app.initWithArgs(line.argc(), line.argv());
    app.setOption("PollingInterval", "1");  // the aborted answer would have set it
    app.applyConfig();
    ASSERT_EQ(0, app.run(true));
    const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
    while (agent.requestKinds().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ((Kinds{"RegisterPC", "PCInfo"}), agent.requestKinds()) << "the answer is held back";

    app.pause();
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(1, Count(log, "<ClientSession> Aborted client session."));
    EXPECT_EQ(1, Count(log, "<ClientReport> PCInfo Session failed."));

    app.resume();
    clock.allow(1);
    ASSERT_TRUE(clock.waitForTick(2));
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo"}), agent.requestKinds());
    ExitHeldLoop(app, clock);
}

// Without a usable Connection.xml the loop ends at once unless RunWithoutConnectionFile is on;
// with it on, the loop runs on without any server exchange, says so once, and still tells the
// observers that the start is done. A config.xml that cannot be written ends nothing either,
// with the setting on or off: the PC is not registered (a code the server gave could not be
// kept), and each round says why.
TEST(AgentApplication, RunWithoutConnectionFile) {
    struct Case {
        const char* name;
        bool connectionFile;
        bool runWithout;
        int ticks;  // that arrived at the tick wait
        Kinds kinds;
        bool initialProcess;
        int saysSo;
    };
    const Case cases[] = {
        {"no Connection.xml", false, false, 0, {}, false, 0},
        {"no Connection.xml, run without", false, true, 5, {}, true, 1},
        {"config.xml cannot be written", true, false, 5, {}, true, 0},
        {"config.xml cannot be written, run without", true, true, 5, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent(kEveryTick);
        if (!c.connectionFile)
            std::filesystem::remove(agent.connectionFile());
        // config.xml cannot be written below a plain file.
        const std::filesystem::path blocker = agent.root() / "blocker";
        std::ofstream(blocker.string()) << "not a folder";
        CommandLine line(agent, {"-ConfigFile", (blocker / "config.xml").string()});
        CountingClock clock(5);
        auto events = std::make_shared<std::vector<std::string>>();
        {
            Application app;
            app.initWithArgs(line.argc(), line.argv());
            app.setOption("RunWithoutConnectionFile", c.runWithout ? "true" : "false");
            app.addObserver(new RecordingObserver(events));
            app.applyConfig();
            EXPECT_EQ(0, app.run(false));
        }

        EXPECT_EQ(c.ticks, clock.ticks());
        EXPECT_EQ(c.kinds, agent.requestKinds());
        EXPECT_EQ(c.initialProcess ? 1 : 0,
                  std::count(events->begin(), events->end(), std::string("InitialProcess")));
        const std::string log = ReadFile(agent.logFile());
        EXPECT_EQ(c.saysSo, Count(log, "<Application> Run without Connection file."));
        EXPECT_EQ(1, Count(log, "<Application> Exit."));
        EXPECT_EQ(c.connectionFile, Count(log, "[Error]\t<RegisterPC> This PC is not "
                                               "registered, since the PC code the server gives "
                                               "could not be kept in config.xml") > 0);
    }
}

// With monitor management on, the loop searches the monitors before it starts and in every
// client report, starts the monitor lock and releases it at the end. Off (as the executable's
// hot-plug mode sets it), the loop neither searches nor touches the lock that the executable
// started, so the lock is still there for the executable to release.
TEST(AgentApplication, MonitorManagementDecidesWhoSearchesAndHoldsTheLock) {
    const struct {
        bool on;
        int searches;
        OxError releaseAfterwards;
    } cases[] = {{true, 3, OXL_ERROR_FAILED}, {false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        AgentRoot agent(kEveryTick);
        CommandLine line(agent, {});
        std::atomic<int> searches{0}, lists{0};
        hg::fleetlink::device::SetMonitorSource([&](bool find) {
            ++(find ? searches : lists);
            return std::vector<hg::fleetlink::device::monitor_t>();
        });
        ASSERT_EQ(0u, OXLInit());  // as the executable starts it
        CountingClock clock(2);
        {
            Application app;
            app.initWithArgs(line.argc(), line.argv());
            app.setOption("EnableMonitorManagement", c.on ? "true" : "false");
            // Only the client reports' lists are counted here.
            app.setOption("EnableSubMonitoring", "false");
            app.applyConfig();
            EXPECT_EQ(0, app.run(false));
        }
        hg::fleetlink::device::SetMonitorSource(nullptr);

        EXPECT_EQ(c.searches, searches.load());
        EXPECT_EQ(c.on ? 0 : 2, lists.load()) << "the client reports take the list as it is";
        EXPECT_EQ(c.releaseAfterwards, OXLRelease());
        EXPECT_EQ((Kinds{"RegisterPC", "PCInfo", "PCInfo"}), agent.requestKinds());
    }
}

// An exit asked for while no loop runs holds for the next run: that run ends at its first tick
// without waiting, neither the start pause nor a monitor search's pauses (the stop cut those
// waits short, and the run does not bring them back). The run after it waits again.
TEST(AgentApplication, AnExitBeforeTheRunKeepsItsWaitsCutShort) {
    AgentRoot agent(kEveryTick);
    CommandLine line(agent, {});
    std::mutex lock;
    std::vector<std::chrono::microseconds> waits;
    int ticks = 0;
    hg::fleetlink::task::SetSleeper([&](std::chrono::microseconds duration) {
        std::lock_guard<std::mutex> guard(lock);
        waits.push_back(duration);
    });
    hg::fleetlink::task::SetTickSleeper([&](std::chrono::microseconds) {
        std::lock_guard<std::mutex> guard(lock);
        if (++ticks == 1)
            RequestLoopEnd();
    });
    Application app;
    app.initWithArgs(line.argc(), line.argv());
    app.applyConfig();
    app.exit();
    EXPECT_EQ(0, app.run(false));
    const std::vector<std::chrono::microseconds> waitsOfTheStoppedRun = waits;
    const int ticksOfTheStoppedRun = ticks;
    app.applyConfig();
    EXPECT_EQ(0, app.run(false));
    hg::fleetlink::task::SetSleeper(nullptr);
    hg::fleetlink::task::SetTickSleeper(nullptr);

    EXPECT_EQ(std::vector<std::chrono::microseconds>{}, waitsOfTheStoppedRun);
    EXPECT_EQ(0, ticksOfTheStoppedRun);
    EXPECT_EQ(1, ticks);
    EXPECT_EQ(1, std::count(waits.begin(), waits.end(), std::chrono::microseconds(100000)))
        << "the start pause";
    EXPECT_EQ((Kinds{"RegisterPC", "PCInfo"}), agent.requestKinds());
}

}  // namespace
}  // namespace agent_test
