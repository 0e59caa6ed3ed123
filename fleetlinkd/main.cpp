// fleetlinkd: the agent as a background program. It starts the agent library's polling loop
// in one of two ways:
//   hot-plug mode, when USB hot-plug notification can be had and the inter-process monitor
//   lock starts: the loop runs on the agent's worker thread, and the monitors are searched
//   again whenever one of the maker's monitors is plugged in or out;
//   fallback mode otherwise: the loop runs on the main thread and finds the monitors itself.
// SIGTERM and SIGINT end it cleanly in both modes: the loop finishes its cycle (a server
// exchange in progress is aborted), the log is closed, and the program returns 0.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fleetlink/Application.h>
#include <fleetlink/MonitorManagement.h>
#include <oxlock.h>

#include "DeviceNotificationProc.h"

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

void WaitForStopSignal(const sigset_t& signals) {
    int signal = 0;
    sigwait(&signals, &signal);
}

int RunHotPlugMode(hg::fleetlink::Application& application, const sigset_t& stopSignals) {
    application.setOption("EnableMonitorManagement", "false");
    DNHelperHandle notification = DNHelperSetupDeviceNotification();
    DNHelperRegisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc, nullptr);
    InitializeMonitors();
    application.applyConfig();
    application.run(true);
    // The program runs until it is told to stop, also when the loop has ended by itself.
    WaitForStopSignal(stopSignals);
    application.exit();
    DNHelperUnregisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc);
    DNHelperCleanupDeviceNotification(notification);
    OXLRelease();
    return 0;
}

// The reason for the fallback goes to the standard error, beside the console lines of the
// agent's log: the log itself is set up only by applyConfig, and the agent library offers the
// program no way to write to it.
int RunFallbackMode(hg::fleetlink::Application& application, const sigset_t& stopSignals,
                    const char* reason) {
    std::fprintf(stderr, "fleetlinkd: %s: fallback mode, the agent loop runs on the main thread.\n",
                 reason);
    application.applyConfig();
    std::atomic<bool> loopEnded{false};
    std::thread stopper([&] {
        WaitForStopSignal(stopSignals);
        if (!loopEnded)
            application.exit();
    });
    application.run(false);
    loopEnded = true;
    // Wakes the stopper when the loop ended by itself; it then leaves the agent alone.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t stopSignals = BlockStopSignals();
    hg::fleetlink::Application application;
    application.initWithArgs(argc, argv);
    application.setOption("ApplicationVersion", hg::fleetlink::Application::Version());
    EnableCompatibilityMode();
    if (!DNHelperSupportsDeviceNotification())
        return RunFallbackMode(application, stopSignals,
                               "USB hot-plug notification is not available");
    if (static_cast<int32_t>(OXLInit()) < 0)
        return RunFallbackMode(application, stopSignals,
                               "the inter-process monitor lock did not start");
    return RunHotPlugMode(application, stopSignals);
}
