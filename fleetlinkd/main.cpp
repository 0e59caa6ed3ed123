// fleetlinkd: the agent as a background program. It starts the agent library's polling loop
// in one of two ways:
//   hot-plug mode, when USB hot-plug notification can be had and the inter-process monitor
//   lock starts: the loop runs on the agent's worker thread, and the monitors are searched
//   again whenever one of the maker's monitors is plugged in or out;
//   fallback mode otherwise: the loop runs on the main thread and finds the monitors itself.
// SIGTERM and SIGINT end it cleanly in both modes, at any moment from its first instant on:
// during the start (the lock, the settings, the log) the program ends at once; afterwards the
// start-up searches and the hot-plug searches stop waiting, the loop finishes its cycle (a
// server exchange in progress is aborted), the log is closed, and the program returns 0.
// SIGHUP, SIGUSR1 and SIGUSR2 never end it, and no terminal stops it (Signals.h).
// Its command line holds "-Setting value" pairs only; anything else ends it with EX_USAGE (64)
// and one usage line before it starts anything (CommandLine.h).
// One agent per data folder: a program started while another runs on the folder (with
// whatever settings), or that cannot hold the folder's lock, ends at once with 1, before it
// writes a log line or touches a monitor (SingleAgent.h).
// In fallback mode a loop that ends by itself (a configuration that stops the agent, such as a
// missing Connection.xml) ends the program with EX_CONFIG (78), so that a service manager
// starts it again later; in hot-plug mode the program then waits idle for its stop.
#include <sysexits.h>

#include <string>
#include <vector>

#include <fleetlink/Application.h>
#include <fleetlink/ConsoleLines.h>
#include <fleetlink/MonitorManagement.h>
#include <oxlock.h>

#include "CommandLine.h"
#include "DeviceNotificationProc.h"
#include "Signals.h"
#include "SingleAgent.h"

namespace {

int RunHotPlugMode(hg::fleetlink::Application& application, fleetlinkd::Signals& signals) {
    application.setOption("EnableMonitorManagement", "false");
    DNHelperHandle notification = DNHelperSetupDeviceNotification();
    DNHelperRegisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc, nullptr);
    InitializeMonitors();
    signals.unlessStopped([&] { application.run(true); });
    // The program runs until it is told to stop, also when the loop has ended by itself.
    signals.waitUntilStopped();
    DNHelperUnregisterDeviceNotification(notification, &fleetlinkd::DeviceNotificationProc);
    DNHelperCleanupDeviceNotification(notification);
    OXLRelease();
    return 0;
}

// The reason for the fallback goes to the console, as a warning beside the console lines of the
// agent's log: the agent library offers the program no way to write to its log.
int RunFallbackMode(hg::fleetlink::Application& application, fleetlinkd::Signals& signals,
                    const char* reason) {
    const std::string line = std::string("fleetlinkd: ") + reason +
                             ": fallback mode, the agent loop runs on the main thread.";
    hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleWarning, line.c_str());
    if (signals.unlessStopped([] {}))
        application.run(false);
    // Unless a stop ended it, the loop ended by itself: the configuration stopped the agent (the
    // log says what to mend). A status of 0 would tell a service manager that all is well.
    return signals.stopping() ? 0 : EX_CONFIG;
}

}  // namespace

int main(int argc, char** argv) {
    // First: a signal that comes at once waits for the thread that takes it.
    const sigset_t takenSignals = fleetlinkd::BlockTakenSignals();
    // Before the first line: a terminal stops no background agent.
    fleetlinkd::IgnoreTerminalStops();
    const std::vector<std::string> arguments(argv, argv + (argc > 0 ? argc : 0));
    if (const std::string mistake = fleetlinkd::CommandLineMistake(arguments); !mistake.empty()) {
        hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleError,
                                        fleetlinkd::UsageLine(mistake).c_str());
        return EX_USAGE;
    }
    // Destroyed last: the lock holds until everything else of the agent has ended.
    fleetlinkd::DataFolderLock dataFolderLock;
    hg::fleetlink::Application application;
    // Before any file is opened: a stop that comes while the lock, the settings or the log are
    // set up ends the program there.
    fleetlinkd::Signals signals(takenSignals, application,
                                [&dataFolderLock] { dataFolderLock.emptyForEnd(); });
    if (!dataFolderLock.take())
        return 1;
    application.initWithArgs(argc, argv);
    application.setOption("ApplicationVersion", hg::fleetlink::Application::Version());
    // The log first: it says at once that the agent starts, before the searches below.
    application.applyConfig();
    signals.attach();
    EnableCompatibilityMode();
    if (signals.stopping())
        return 0;
    if (!DNHelperSupportsDeviceNotification())
        return RunFallbackMode(application, signals, "USB hot-plug notification is not available");
    if (static_cast<int32_t>(OXLInit()) < 0)
        return RunFallbackMode(application, signals, "the inter-process monitor lock did not start");
    return RunHotPlugMode(application, signals);
}
