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
// Its command line holds "-Setting value" pairs; anything else ends it with EX_USAGE (64) and
// one usage line on the standard error before it starts anything (CommandLine.h), --check or
// not. --version and --help print to the standard output and end with 0. --check looks at the
// configuration as a start would read it, by the same steps, and changes nothing: 0 when a start
// would register and report with the server named, EX_CONFIG (78) otherwise. Each of the three
// ends with EX_IOERR (74) when what it prints cannot be written whole (a full disk, a closed
// standard output).
// One agent per data folder: a program started while another runs on the folder (with
// whatever settings), or that cannot hold the folder's lock, ends at once with 1, before it
// writes a log line or touches a monitor (SingleAgent.h).
// In fallback mode a loop that ends by itself (a configuration that stops the agent, such as a
// missing Connection.xml) ends the program with EX_CONFIG (78), so that a service manager
// starts it again later; in hot-plug mode the program then waits idle for its stop.
#include <signal.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstdio>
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

// Reads the settings as every start does: detail_config.xml, then the command line's pairs
// (words[0] is the program), then the version the agent reports.
void ReadSettings(hg::fleetlink::Application& application, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    application.initWithArgs(static_cast<int>(words.size()), argv.data());
    application.setOption("ApplicationVersion", hg::fleetlink::Application::Version());
}

// The text on the standard output; 0, or EX_IOERR when it could not be written whole.
int Print(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? 0 : EX_IOERR;
}

// --check: the settings read by the start's own steps, looked at and changed in nothing. The
// data folder is judged as a start judges it before it takes its lock, and no lock is taken, so
// that a check runs beside a running agent. A signal ends a check as it ends any command. The
// problems (the lines the agent would log: errors, warnings, and notices of what a start would
// change) go to the standard error; the report (every setting, the server, the unit, the
// verdict) to the standard output. A report that could not be written whole is EX_IOERR,
// whatever the verdict: nobody saw it (a standard output the program was started without
// refuses every write, Signals.cpp).
int RunCheck(const fleetlinkd::CommandLine& line, const sigset_t& takenSignals) {
    ::sigprocmask(SIG_UNBLOCK, &takenSignals, nullptr);
    bool refused = false;
    if (const std::string refusal = fleetlinkd::DataFolderRefusal(); !refusal.empty()) {
        hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleError,
                                        ("fleetlinkd: " + refusal).c_str());
        refused = true;
    }
    hg::fleetlink::Application application;
    application.lookOnly(STDERR_FILENO);
    ReadSettings(application, line.settings);
    bool reportWritten = false;
    const bool startWouldGoOn = application.checkConfiguration(STDOUT_FILENO, &reportWritten);
    if (!reportWritten)
        return EX_IOERR;
    return startWouldGoOn && !refused ? 0 : EX_CONFIG;
}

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
    const fleetlinkd::CommandLine line = fleetlinkd::ReadCommandLine(arguments);
    // Wherever the word stands, before --check or after it: the program is not what was asked.
    if (!line.mistake.empty()) {
        hg::fleetlink::WriteConsoleLine(hg::fleetlink::ConsoleError,
                                        fleetlinkd::UsageLine(line.mistake).c_str());
        return EX_USAGE;
    }
    if (line.mode == fleetlinkd::Mode::Check)
        return RunCheck(line, takenSignals);
    if (line.mode == fleetlinkd::Mode::Version)
        return Print(std::string("fleetlinkd ") + hg::fleetlink::Application::Version() + "\n");
    if (line.mode == fleetlinkd::Mode::Help)
        return Print(fleetlinkd::HelpText());
    // Destroyed last: the lock holds until everything else of the agent has ended.
    fleetlinkd::DataFolderLock dataFolderLock;
    hg::fleetlink::Application application;
    // Before any file is opened: a stop that comes while the lock, the settings or the log are
    // set up ends the program there.
    fleetlinkd::Signals signals(takenSignals, application,
                                [&dataFolderLock] { dataFolderLock.emptyForEnd(); });
    if (!dataFolderLock.take())
        return 1;
    ReadSettings(application, line.settings);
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
