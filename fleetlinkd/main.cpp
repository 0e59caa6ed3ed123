// fleetlinkd: the agent as a background program. It starts the agent library's polling loop
// in one of two ways:
//   hot-plug mode, when USB hot-plug notification can be had and the inter-process monitor
//   lock starts: the loop runs on the agent's worker thread, and the monitors are searched
//   again whenever one of the maker's monitors is plugged in or out;
//   fallback mode otherwise: the loop runs on the main thread and finds the monitors itself.
// SIGTERM and SIGINT end it cleanly in both modes, at any moment from the start on: the
// start-up searches and the hot-plug searches stop waiting, the loop finishes its cycle (a
// server exchange in progress is aborted), the log is closed, and the program returns 0.
// SIGHUP, SIGUSR1 and SIGUSR2, which an administrator or a service manager may send, never end
// it (a store to a monitor must not be cut): each gets one line on the standard error, and the
// agent runs on. It reads its settings at the start only, so SIGHUP reloads nothing.
// One agent runs per data folder: a program started while another runs on the folder (with
// whatever arguments), or that may not open the folder's lock file, ends at once with 1,
// before it writes a log line or touches a monitor.
// In fallback mode a loop that ends by itself (a configuration that stops the agent, such as a
// missing Connection.xml) ends the program with EX_CONFIG (78), so that a service manager
// starts it again later; in hot-plug mode the program then waits idle for its stop.
#include <pthread.h>
#include <signal.h>
#include <sysexits.h>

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

// The signals that the program takes are blocked in every thread (the mask is set before any
// thread starts and is inherited) and taken with sigwait, so that the agent is stopped from an
// ordinary thread rather than from a signal handler, and a signal that would end the process by
// default (SIGHUP, SIGUSR1, SIGUSR2) is only told about.
sigset_t BlockTakenSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

bool IsStopSignal(int signal) {
    return signal == SIGTERM || signal == SIGINT;
}

// A signal that does not stop the agent: one line, on the standard error as the program's other
// lines before and beside its log (the agent library offers the program no way to write to its
// log); the agent runs on.
void TellIgnored(int signal) {
    if (signal == SIGHUP) {
        std::fprintf(stderr,
                     "fleetlinkd: SIGHUP: the agent has nothing to reload (it reads its settings "
                     "when it starts); it runs on.\n");
    } else {
        std::fprintf(stderr, "fleetlinkd: %s: the agent takes no action on it; it runs on.\n",
                     signal == SIGUSR1 ? "SIGUSR1" : "SIGUSR2");
    }
}

// A thread of its own takes the signals from the moment the log is set up, so that a stop
// during the start-up searches ends them at once; the others it tells about and waits on. The
// stop ends every wait of the agent that only passes time and then the agent's loop
// (Application::exit); the main thread starts nothing after it.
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
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (leaving_)
                    return;
                if (IsStopSignal(signal)) {
                    stopping_ = true;
                    break;
                }
            }
            TellIgnored(signal);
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
    // Unless a stop ended it, the loop ended by itself: the configuration stopped the agent (the
    // log says what to mend). A status of 0 would tell a service manager that all is well.
    return stop.stopping() ? 0 : EX_CONFIG;
}

}  // namespace

int main(int argc, char** argv) {
    // First: a signal that comes at once waits for the thread that takes it.
    const sigset_t takenSignals = BlockTakenSignals();
    // Destroyed last: the lock holds until everything else of the agent has ended.
    fleetlinkd::DataFolderLock dataFolderLock;
    if (!dataFolderLock.take())
        return 1;
    hg::fleetlink::Application application;
    application.initWithArgs(argc, argv);
    application.setOption("ApplicationVersion", hg::fleetlink::Application::Version());
    // The log first: it says at once that the agent starts, before the searches below.
    application.applyConfig();
    StopSignal stop(application, takenSignals);
    EnableCompatibilityMode();
    if (stop.stopping())
        return 0;
    if (!DNHelperSupportsDeviceNotification())
        return RunFallbackMode(application, stop, "USB hot-plug notification is not available");
    if (static_cast<int32_t>(OXLInit()) < 0)
        return RunFallbackMode(application, stop, "the inter-process monitor lock did not start");
    return RunHotPlugMode(application, stop);
}
