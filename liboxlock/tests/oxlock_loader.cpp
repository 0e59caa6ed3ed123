// A program that loads the lock library at run time (dlopen) and unloads it again (dlclose), as a
// plug-in host would, driven line by line as oxlock_probe is:
//   load | unload | init | release | short F S WAIT | unshort F S | sigbus | exit
// Every answer is a result code in hex ("0x80000000" for a call while the library is not
// loaded). "load" opens the library named by the program's one argument; "unload" closes it.
// "sigbus" sends the process SIGBUS, which it does not handle: it ends by it.
//
// A program whose own fork handlers were registered before it loaded the library (their prepare
// handlers then run after the library's, their child handlers before it):
//   guard | guarded-storm F S N TEXT | atfork F S | atfork-reopen F S | atfork-answer | fork DIR |
//   no-kcmp | undumpable | stall-forks FIFO | stalled-fork TEXT | stalled-fork-child DIR |
//   stalled-fork-join | stalled-fork-cancel | requests-and-forks F S N TEXT
// "stall-forks FIFO" registers a prepare handler that, in the thread "stalled-fork" makes, waits
// for a line on the named pipe FIFO, as one that waits for a lock of the program's (a fork is
// under way for the library meanwhile, its own handler having run); "stalled-fork TEXT" makes
// that thread, whose fork's child looks whether it has a descriptor or a mapping of a file whose
// path holds TEXT, and answers once the thread waits in the handler; "stalled-fork-child DIR"
// does the same with a child that serves the pipes in DIR as the child of "fork DIR" does.
// "stalled-fork-join" waits for that thread's end and answers 0x0 when its fork returned and its
// child held no such file (or ended with 0);
// "stalled-fork-cancel" cancels the thread in the handler (its fork never returns) and answers
// once it ended. "requests-and-forks F S N TEXT" takes and gives back the order lock of each of
// the monitors F0 S .. F<N-1> S while a new thread forks children at random instants of it, each
// of which looks as above and ends; it answers "<requests> <requests that failed> <children>
// <children that held such a file>".
// "guard", "guarded-storm", "no-kcmp" and "undumpable" act as oxlock_probe's do, through the
// library found with dlsym. "atfork F S" registers a fork handler that takes the short lock of F
// S in the child (through the library loaded by then); "atfork-reopen F S" one that first joins
// the library and closes what the child inherited of F S's files (ProgramParts.h);
// "atfork-answer" answers what that request answered. "fork DIR" makes a child by fork that reads
// its commands from the named pipe DIR/in and answers on DIR/out (the test made both), beginning
// with "ready"; the parent answers the child's process id.
#include <oxlock.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "ProgramParts.h"

namespace {

void* library = nullptr;

template <typename Function>
Function Find(const char* name) {
    return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

OxError Call(const char* name) {
    const auto function = Find<OxError (*)()>(name);
    return function ? function() : 0x80000000u;
}

using Lock = OxError (*)(const char*, const char*, const char*);
using ShortLock = program_parts::ShortLockCall;

// The library's calls as the loaded library has them; false while a call is missing.
bool FindCalls(program_parts::LockCalls* calls) {
    *calls = {Find<OxError (*)()>("OXLInit"),      Find<OxError (*)()>("OXLRelease"),
              Find<Lock>("OXLOrderLock"),          Find<Lock>("OXLOrderUnlock"),
              Find<ShortLock>("OXLShortProcLock"), Find<Lock>("OXLShortProcUnlock"),
              Find<Lock>("OXLLongProcLock"),       Find<Lock>("OXLLongProcUnlock")};
    return calls->init && calls->release && calls->orderLock && calls->orderUnlock &&
           calls->shortLock && calls->shortUnlock && calls->longLock && calls->longUnlock;
}

// Turns the process to the test's pipes in the folder: it reads its commands from DIR/in and
// answers on DIR/out from now on, beginning with "ready".
void TurnToThePipes(const std::string& folder) {
    const int in = open((folder + "/in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((folder + "/out").c_str(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1)
        std::_Exit(126);
    // Either may have been given 0 or 1 itself (the child's start closed a file there).
    if (in > 1)
        close(in);
    if (out > 1)
        close(out);
    std::cout << "ready" << std::endl;
}

// "fork": 0 in the child, which serves the test's pipes from now on; -1 when none was made.
pid_t MakeChild(const std::string& folder) {
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0)
        TurnToThePipes(folder);
    return child;
}

// A child just made: 3 when it holds a file whose path holds the text, else 0.
[[noreturn]] void LookAndEnd(const std::string& text) {
    _exit(program_parts::HoldsAFileNamed(text.c_str()) ? 3 : 0);
}

// "stall-forks", "stalled-fork": the prepare handler, which stalls the fork of one thread.
int stallFifo = -1;
thread_local bool stallThisFork = false;
std::atomic<bool> stalling{false};
std::string stalledText;
std::string stalledFolder;  // "stalled-fork-child": the folder of the child's pipes
pthread_t stalledThread{};
bool stalledMade = false;
int stalledForkStatus = -1;

void StallIfAsked() {
    if (!stallThisFork)
        return;
    stalling.store(true);
    char c;
    while (read(stallFifo, &c, 1) < 0 && errno == EINTR) {
    }
}

int Serve();

void* StalledFork(void*) {
    stallThisFork = true;
    std::cout.flush();
    const pid_t child = fork();
    if (child == 0 && !stalledFolder.empty()) {
        TurnToThePipes(stalledFolder);
        std::_Exit(Serve());
    }
    if (child == 0)
        LookAndEnd(stalledText);
    int status = -1;
    if (child > 0)
        waitpid(child, &status, 0);
    stalledForkStatus = status;
    return nullptr;
}

std::string RequestsAndForks(const std::string& first, const std::string& second, long monitors,
                             const std::string& text) {
    program_parts::LockCalls calls{};
    if (!FindCalls(&calls))
        return "0x80000000";
    std::atomic<bool> over{false};
    long children = 0, holding = 0;
    std::thread forking([&] {
        program_parts::RandomPause pause;
        while (!over.load()) {
            pause();
            const pid_t child = fork();
            if (child == 0)
                LookAndEnd(text);
            int status = -1;
            if (child < 0 || waitpid(child, &status, 0) != child)
                break;
            ++children;
            holding += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
    });
    const char* app = "Huegate";
    long requests = 0, failed = 0;
    for (long i = 0; i < monitors; ++i) {
        const std::string monitor = first + std::to_string(i);
        failed += calls.orderLock(app, monitor.c_str(), second.c_str()) != 0 ? 1 : 0;
        failed += calls.orderUnlock(app, monitor.c_str(), second.c_str()) != 0 ? 1 : 0;
        requests += 2;
    }
    over.store(true);
    forking.join();
    return std::to_string(requests) + " " + std::to_string(failed) + " " +
           std::to_string(children) + " " + std::to_string(holding);
}

const char* libraryPath = nullptr;

// The commands, one a line, until the input ends or "exit".
int Serve() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, first, second;
        in >> cmd >> first >> second;
        OxError r = 0xffffffffu;
        if (cmd == "load") {
            library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
            r = library ? 0 : 0x80000000u;
        } else if (cmd == "unload") {
            r = library && dlclose(library) == 0 ? 0 : 0x80000000u;
            library = nullptr;
        } else if (cmd == "init") {
            r = Call("OXLInit");
        } else if (cmd == "release") {
            r = Call("OXLRelease");
        } else if (cmd == "short") {
            int wait = 0;
            in >> wait;
            const auto lock = Find<ShortLock>("OXLShortProcLock");
            r = lock ? lock("Huegate", first.c_str(), second.c_str(), static_cast<int8_t>(wait))
                     : 0x80000000u;
        } else if (cmd == "unshort") {
            const auto unlock = Find<Lock>("OXLShortProcUnlock");
            r = unlock ? unlock("Huegate", first.c_str(), second.c_str()) : 0x80000000u;
        } else if (cmd == "guard") {
            r = program_parts::GuardForks();
        } else if (cmd == "guarded-storm") {
            long forks = 0;
            std::string text;
            in >> forks >> text;
            program_parts::LockCalls calls{};
            if (!in || !FindCalls(&calls)) {
                r = 0x80000000u;
            } else {
                std::cout << program_parts::GuardedStorm(calls, first, second, forks, text)
                          << std::endl;
                continue;
            }
        } else if (cmd == "atfork") {
            r = program_parts::LockInEveryChild(first, second,
                                                [] { return Find<ShortLock>("OXLShortProcLock"); });
        } else if (cmd == "atfork-reopen") {
            r = program_parts::LockInEveryChild(
                first, second, [] { return Find<ShortLock>("OXLShortProcLock"); },
                [] { return Find<program_parts::InitCall>("OXLInit"); });
        } else if (cmd == "atfork-answer") {
            r = program_parts::childLockAnswer.load();
        } else if (cmd == "fork") {
            const pid_t child = MakeChild(first);
            if (child == 0)
                continue;
            r = child < 0 ? 0x80000000u : static_cast<OxError>(child);
        } else if (cmd == "stall-forks") {
            stallFifo = open(first.c_str(), O_RDWR | O_CLOEXEC);
            r = stallFifo >= 0 && pthread_atfork(&StallIfAsked, nullptr, nullptr) == 0
                    ? 0
                    : 0x80000000u;
        } else if (cmd == "stalled-fork" || cmd == "stalled-fork-child") {
            (cmd == "stalled-fork" ? stalledText : stalledFolder) = first;
            stalledMade =
                !stalledMade && pthread_create(&stalledThread, nullptr, &StalledFork, nullptr) == 0;
            while (stalledMade && !stalling.load())
                sched_yield();
            r = stalledMade ? 0 : 0x80000000u;
        } else if (cmd == "stalled-fork-join" || cmd == "stalled-fork-cancel") {
            if (cmd == "stalled-fork-cancel" && stalledMade)
                pthread_cancel(stalledThread);
            const bool joined = stalledMade && pthread_join(stalledThread, nullptr) == 0;
            stalledMade = false;
            r = joined && (cmd == "stalled-fork-cancel" ||
                           (WIFEXITED(stalledForkStatus) && WEXITSTATUS(stalledForkStatus) == 0))
                    ? 0
                    : 0x80000000u;
        } else if (cmd == "requests-and-forks") {
            long monitors = 0;
            std::string text;
            in >> monitors >> text;
            std::cout << (in ? RequestsAndForks(first, second, monitors, text) : "0x80000000")
                      << std::endl;
            continue;
        } else if (cmd == "no-kcmp") {
            r = program_parts::RefuseKcmp();
        } else if (cmd == "undumpable") {
            r = program_parts::BeNotDumpable();
        } else if (cmd == "sigbus") {
            kill(getpid(), SIGBUS);
            r = 0;
        } else if (cmd == "exit") {
            return 0;
        }
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%x", r);
        std::cout << answer << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    libraryPath = argv[1];
    std::cout << "ready" << std::endl;
    return Serve();
}
