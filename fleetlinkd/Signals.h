// The signals that an administrator or a service manager may send, from the program's first
// instant to its end. SIGTERM and SIGINT stop it; SIGHUP, SIGUSR1 and SIGUSR2 never end it (a
// store to a monitor must not be cut): each gets one notice line on the console (the standard
// error, or the journal) by the path and lock of the agent's lines there (tried again for up
// to a second while another line is being written; left out and counted where neither the
// journal nor standard error takes it at once: the signals' thread never waits on a line), and
// the agent runs on. It reads its settings at the start only, so SIGHUP reloads nothing.
//
// Before that, in the same instant, each standard descriptor (0, 1, 2) that the program was
// started without is opened on /dev/null: whatever a library opens next would otherwise take
// its number, and the console's lines would go into it.
//
// The five are blocked before any code of the program's libraries runs (their static
// initialisers included) and are taken with sigwait by a thread of their own, started before
// the program opens any file: a signal that comes while the program starts waits for that
// thread and can neither end the program by its default action nor be lost.
#pragma once

#include <signal.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <fleetlink/Application.h>

namespace fleetlinkd {

// The five signals, blocked in the calling thread (the threads it starts later inherit the
// block). Blocked already at this point unless the program was started without its first
// instants (the block is also made before the libraries' initialisers run).
sigset_t BlockTakenSignals();

// SIGTTOU and SIGTTIN ignored, as a daemon ignores them: an agent started in the background of
// a terminal (with stty tostop) writes its lines there instead of being stopped, with its work
// and its signals, at its first line.
void IgnoreTerminalStops();

class Signals {
public:
    // Takes the signals from now on. Until attach(), a stop ends the program at once with 0:
    // the start has written nothing that a stop must finish (the lock, the settings and the
    // log are set up, and the log may block), so `endAtOnce` runs and the process ends at once
    // whatever the main thread is doing.
    Signals(const sigset_t& signals, hg::fleetlink::Application& application,
            std::function<void()> endAtOnce);
    // Stops taking them; a stop that came meanwhile has ended what it ends.
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // From now on a stop ends the agent's work in order: every wait of the agent that only
    // passes time, then the agent's loop (Application::exit); the main thread starts nothing
    // after it.
    void attach();

    // Runs the step unless the program is stopping; false when it is. A stop that comes
    // meanwhile waits for the step.
    bool unlessStopped(const std::function<void()>& step);
    bool stopping();
    // Until the stop has ended the agent's loop.
    void waitUntilStopped();

private:
    void takeSignals(const sigset_t& signals);

    hg::fleetlink::Application& application_;
    const std::function<void()> endAtOnce_;
    std::mutex lock_;
    std::condition_variable stoppedChanged_;
    bool attached_ = false;
    bool leaving_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    std::thread taker_;  // last: it uses the members above
};

}  // namespace fleetlinkd
