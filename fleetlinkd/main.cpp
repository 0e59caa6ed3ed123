// fleetlinkd: the agent as a background program. It starts the agent library's polling loop
// in one of two ways:
//   hot-plug mode, when USB hot-plug notification can be had and the inter-process monitor
//   lock starts: the loop runs on the agent's worker thread, and the monitors are searched
//   again whenever one of the maker's monitors is plugged in or out;
//   fallback mode otherwise: the loop runs on the main thread and finds the monitors itself.
// SIGTERM and SIGINT end it cleanly in both modes, at any moment from the start on: the
// start-up searches and the hot-plug searches stop waiting, the loop finishes its cycle (a
// server exchange in progress is aborted), the log is closed, and the program returns 0.
// One agent runs per data folder: a program started while another runs on the folder (with
// whatever arguments) ends at once with 1, before it writes a log line or touches a monitor.
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <fleetlink/Application.h>
#include <fleetlink/MonitorManagement.h>
#include <oxlock.h>

#include "DeviceNotificationProc.h"
#include "SingleAgent.h"

namespace {

// The stop signals are blocked in every thread (the mask is set before any thread starts and
// is inherited) and taken with sigwait, so that the agent is stopped from an ordinary thread
// rather than from a signal handler.
sigset_t BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// A thread of its own waits for the stop signal from the moment the log is set up, so that a
// stop during the start-up searches ends them at once. The stop ends every wait of the agent
// that only passes time and then the agent's loop (Application::exit); the main thread starts
// nothing after it.
class StopSignal {
public:
    StopSignal(hg::fleetlink::Application& application, const sigset_t& signals)
        : application_(application), waiter_([this, signals] { waitForSignal(signals); }) {}
    ~StopSignal() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            leaving_ = true;
        }
        // Wakes the waiting thread when no signal came; it then leaves the agent alone.
        pthread_kill(waiter_.native_handle(), SIGTERM);
        waiter_.join();
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Runs the step unless the program is stopping; false when it is. A stop that comes
    // meanwhile waits for the step.
    bool unlessStopped(const std::function<void()>& step) {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return false;
        step();
        return true;
    }
    bool stopping() {
        std::lock_guard<std::mutex> guard(lock_);
        return stopping_;
    }

    // Until the stop has ended the agent's loop.
    void waitUntilStopped() {
        std::unique_lock<std::mutex> guard(lock_);
        stoppedChanged_.wait(guard, [this] { return stopped_; });
    }

private:
    void waitForSignal(const sigset_t& signals) {
        int signal = 0;
        sigwait(&signals, &signal);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (leaving_)
                return;
            stopping_ = true;
        }
        fleetlinkd::StopNotificationWaits();
        application_.exit();
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        stoppedChanged_.notify_all();
    }

    hg::fleetlink::Application& application_;
    std::mutex lock_;
    std::condition_variable stoppedChanged_;
    bool leaving_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread waiter_;  // last: it uses the members above
};

int RunHotPlugMode(hg::fleetlink::Application& application, StopSignal& stop) {
    application.setOption("EnableMonitorManagement", "false");
    DNHelperHandle notification = DNHelperSetupDeviceNotification();
    DNHelperRegisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc, nullptr);
    InitializeMonitors();
    stop.unlessStopped([&] { application.run(true); });
    // The program runs until it is told to stop, also when the loop has ended by itself.
    stop.waitUntilStopped();
    DNHelperUnregisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc);
    DNHelperCleanupDeviceNotification(notification);
    OXLRelease();
    return 0;
}

// The reason for the fallback goes to the standard error, beside the console lines of the
// agent's log: the agent library offers the program no way to write to its log.
int RunFallbackMode(hg::fleetlink::Application& application, StopSignal& stop,
                    const char* reason) {
    std::fprintf(stderr, "fleetlinkd: %s: fallback mode, the agent loop runs on the main thread.\n",
                 reason);
    if (stop.unlessStopped([] {}))
        application.run(false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!fleetlinkd::TakeDataFolderLock())
        return 1;
    const sigset_t stopSignals = BlockStopSignals();
    hg::fleetlink::Application application;
    application.initWithArgs(argc, argv);
    application.setOption("ApplicationVersion", hg::fleetlink::Application::Version());
    // The log first: it says at once that the agent starts, before the searches below.
    application.applyConfig();
    StopSignal stop(application, stopSignals);
    EnableCompatibilityMode();
    if (stop.stopping())
        return 0;
    if (!DNHelperSupportsDeviceNotification())
        return RunFallbackMode(application, stop, "USB hot-plug notification is not available");
    if (static_cast<int32_t>(OXLInit()) < 0)
        return RunFallbackMode(application, stop, "the inter-process monitor lock did not start");
    return RunHotPlugMode(application, stop);
}
