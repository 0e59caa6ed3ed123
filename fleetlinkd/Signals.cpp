#include "Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <fleetlink/ConsoleLines.h>

#include "DeviceNotificationProc.h"

namespace fleetlinkd {
namespace {

constexpr int kTaken[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

// The dynamic loader runs an executable's pre-initialisers before the initialisers of every
// library it loaded (the sanitizers' runtime aside), so the signals are blocked before any of
// the libraries' code runs: a SIGHUP that comes while they start up stays pending instead of
// ending the program. A plain system call on the kernel's signal set: the C library and the
// sanitizers' runtime may not be set up yet, and neither needs to be.
void BlockAtLoad(int, char**, char**) {
    for (int fd = 0; fd <= 2; ++fd) {
        // The lowest free number is the one the open takes: the closed ones are filled in order.
        // Standard error is opened for reading, as the C library fills it for a set-id program:
        // every line written there fails as on the closed one, and the console counts it.
        if (::syscall(SYS_fcntl, fd, F_GETFD) < 0)
            ::syscall(SYS_openat, AT_FDCWD, "/dev/null", fd == STDERR_FILENO ? O_RDONLY : O_RDWR);
    }
    unsigned long set = 0;
    for (const int signal : kTaken)
        set |= 1UL << (signal - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &set, nullptr, sizeof set);
}

__attribute__((section(".preinit_array"), used)) void (*const kBlockAtLoad)(int, char**,
                                                                            char**) = &BlockAtLoad;

bool IsStopSignal(int signal) {
    return signal == SIGTERM || signal == SIGINT;
}

// The line of a signal that does not stop the agent; the agent runs on.
std::string IgnoredLine(int signal) {
    return signal == SIGHUP
               ? "fleetlinkd: SIGHUP: the agent has nothing to reload (it reads its settings "
                 "when it starts); it runs on."
               : std::string("fleetlinkd: ") + (signal == SIGUSR1 ? "SIGUSR1" : "SIGUSR2") +
                     ": the agent takes no action on it; it runs on.";
}

// The line as a notice on the console, through the path and lock of the agent's own lines
// there (fleetlink/ConsoleLines.h), so that it never runs into one of them. The thread that
// takes the signals never waits on a line: a stop after this signal must still be taken. The
// console never waits for it on the journal or standard error (a line they do not take at once
// is left out and counted); false only while another thread's line is going out.
bool Tell(const std::string& line) {
    return hg::fleetlink::TryWriteConsoleLine(hg::fleetlink::ConsoleNotice, line.c_str());
}

// A line that could not be told while another thread's line went out is tried again between
// the waits for the next signal, this often for this long, then left out.
constexpr long kRetryNanoseconds = 10'000'000;
constexpr int kRetries = 100;

}  // namespace

sigset_t BlockTakenSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kTaken)
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void IgnoreTerminalStops() {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    for (const int signal : {SIGTTOU, SIGTTIN})
        ::sigaction(signal, &ignored, nullptr);
}

Signals::Signals(const sigset_t& signals, hg::fleetlink::Application& application,
                 std::function<void()> endAtOnce)
    : application_(application),
      endAtOnce_(std::move(endAtOnce)),
      taker_([this, signals] { takeSignals(signals); }) {}

Signals::~Signals() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        leaving_ = true;
    }
    // Wakes the taking thread when no signal came; it then leaves the agent alone.
    pthread_kill(taker_.native_handle(), SIGTERM);
    taker_.join();
}

void Signals::attach() {
    std::lock_guard<std::mutex> guard(lock_);
    attached_ = true;
}

bool Signals::unlessStopped(const std::function<void()>& step) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_)
        return false;
    step();
    return true;
}

bool Signals::stopping() {
    std::lock_guard<std::mutex> guard(lock_);
    return stopping_;
}

void Signals::waitUntilStopped() {
    std::unique_lock<std::mutex> guard(lock_);
    stoppedChanged_.wait(guard, [this] { return stopped_; });
}

void Signals::takeSignals(const sigset_t& signals) {
    std::string untold;  // the latest signal's line, while the console could not take it
    int retries = 0;
    for (;;) {
        int signal = 0;
        if (untold.empty()) {
            if (sigwait(&signals, &signal) != 0)
                continue;
        } else {
            const timespec pause{0, kRetryNanoseconds};
            signal = sigtimedwait(&signals, nullptr, &pause);
            if (signal < 0) {
                if (Tell(untold) || ++retries == kRetries)
                    untold.clear();
                continue;
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (leaving_)
                return;
            if (IsStopSignal(signal)) {
                if (!attached_) {
                    // The main thread may wait in the start for good (a log that blocks): the
                    // process ends from here, under the guard, so that attach() cannot let
                    // the agent's work begin meanwhile. Nothing else is written: the standard
                    // error may be what blocks. The system call itself ends it, here and now,
                    // also where a sanitizer's runtime would first finish work of its own.
                    endAtOnce_();
                    ::syscall(SYS_exit_group, 0);
                }
                stopping_ = true;
                break;
            }
        }
        const std::string line = IgnoredLine(signal);
        untold = Tell(line) ? std::string() : line;
        retries = 0;
    }
    StopNotificationWaits();
    application_.exit();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    stoppedChanged_.notify_all();
}

}  // namespace fleetlinkd
