// Command sets on a monitor that stays while another monitor is plugged in and out every half
// second, against the same sets without plug events. Two simulated monitors A and B in this
// process; the hot-plug callback of fleetlinkd handles each event in turn on a thread of its
// own as the program's hot-plug thread does (0.5 s, a monitor search, 1 s, a search), the
// events queuing meanwhile. The polling thread runs A's command sets back to back: each of a
// set's three commands takes its turn as the agent's commands do, finds A's control object,
// reads from A and keeps the monitor 20 ms more (a real monitor's transfers take that long);
// the set's report to the server then takes 100 ms without a turn. Everything waits real time: the searches' random pauses, their retries and
// their waits for screens (without a display none is found, as on a host without a desktop).
// Counters:
//   sets_per_min_still, sets_per_min_events   A's sets per minute without and with the events;
//   ratio                                      the second over the first;
//   longest_turn_wait_ms                       the longest wait of a command for its turn;
//   searches                                   monitor searches made during the events;
//   commands_without_monitor                   commands that found no control object for A.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/hg_fleetlink_hotplug_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <fleetlink/MonitorManagement.h>

#include "DeviceNotificationProc.h"
#include "device/MonitorControl.h"
#include "device/MonitorTurns.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kA[] = "PA000001";
const char kB[] = "PB000001";
const char kProduct[] = "ZA134";
constexpr auto kEventPause = std::chrono::milliseconds(500);
constexpr auto kCommandTime = std::chrono::milliseconds(20);
constexpr auto kReportTime = std::chrono::milliseconds(100);

struct Sets {
    double perMinute = 0;
    Clock::duration longestWait{};
    int withoutMonitor = 0;
};

// A's command sets, back to back, for the window.
Sets RunSets(Clock::duration window) {
    Sets sets;
    int count = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < window) {
        for (int command = 0; command < 3; ++command) {
            const auto asked = Clock::now();
            hg::fleetlink::device::MonitorWork turn;
            const auto waited = Clock::now() - asked;
            if (waited > sets.longestWait)
                sets.longestWait = waited;
            auto control = hg::fleetlink::device::MonitorControl::GetMonitorControl(kA, kProduct);
            if (!turn.held() || !control) {
                ++sets.withoutMonitor;
                continue;
            }
            unsigned index = 0;
            bool on = false;
            control->getColorModeIndex(&index);
            control->getPower(&on);
            std::this_thread::sleep_for(kCommandTime);
        }
        std::this_thread::sleep_for(kReportTime);
        ++count;
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
    sets.perMinute = count / minutes;
    return sets;
}

// The hot-plug thread: handles the queued events one after the other.
class HotPlugThread {
public:
    HotPlugThread() : thread_([this] { run(); }) {}
    ~HotPlugThread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ended_ = true;
        }
        changed_.notify_all();
        fleetlinkd::StopNotificationWaits();
        thread_.join();
    }
    void post() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++queued_;
        }
        changed_.notify_all();
    }
    int searches() const { return searches_; }

private:
    void run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [this] { return ended_ || queued_ > 0; });
                if (ended_)
                    return;
                --queued_;
            }
            DNHelperDeviceData data{};
            data.vendorId = fleetlinkd::kMakerVendorId;
            data.productId = 0x4001;
            fleetlinkd::DeviceNotificationProc(DNHelperEvent(1), data, nullptr);
            searches_ += 2;
        }
    }
    std::mutex lock_;
    std::condition_variable changed_;
    int queued_ = 0;
    bool ended_ = false;
    std::atomic<int> searches_{0};
    std::thread thread_;
};

void BM_SetsDuringPlugEvents(benchmark::State& state) {
    const auto window = std::chrono::seconds(state.range(0));
    ::unsetenv("DISPLAY");
    oxsim::Bus bus;
    oxsim::Overrides a, b;
    a.serial = kA;
    b.serial = kB;
    bus.load("proc-selfv5", a);
    oxsim::Monitor& other = bus.load("proc-selfv5", b);
    if (InitializeMonitors() != 2) {
        state.SkipWithError("the two monitors were not found");
        return;
    }
    Sets still, events;
    int searches = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        still = RunSets(window);
        HotPlugThread hotPlug;
        std::atomic<bool> done{false};
        std::thread plugs([&] {
            while (!done) {
                std::this_thread::sleep_for(kEventPause);
                if (other.plugged())
                    other.unplug();
                else
                    other.plug();
                hotPlug.post();
            }
        });
        events = RunSets(window);
        done = true;
        plugs.join();
        searches = hotPlug.searches();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["sets_per_min_still"] = still.perMinute;
    state.counters["sets_per_min_events"] = events.perMinute;
    state.counters["ratio"] = still.perMinute > 0 ? events.perMinute / still.perMinute : 0;
    state.counters["longest_turn_wait_ms"] =
        std::chrono::duration<double, std::milli>(events.longestWait).count();
    state.counters["searches"] = searches;
    state.counters["commands_without_monitor"] = still.withoutMonitor + events.withoutMonitor;
    hg::fleetlink::task::StopWaits();
}
BENCHMARK(BM_SetsDuringPlugEvents)
    ->Arg(30)
    ->ArgName("window_seconds")
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
