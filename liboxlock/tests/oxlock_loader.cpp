// A program that loads the lock library at run time (dlopen) and unloads it again (dlclose), as a
// plug-in host would, driven line by line as oxlock_probe is:
//   load | unload | init | release | short F S WAIT | unshort F S | sigbus | exit
// Every answer is a result code in hex ("0x80000000" for a call while the library is not
// loaded). "load" opens the library named by the program's one argument; "unload" closes it.
// "sigbus" sends the process SIGBUS, which it does not handle: it ends by it.
//
// A program whose own fork handlers were registered before it loaded the library (their prepare
// handlers then run after the library's, their child handlers before it):
//   guard | guarded-storm F S N TEXT | atfork F S | atfork-answer | fork DIR | no-kcmp |
//   undumpable | stall-forks SECONDS | requests-beside-a-fork F S
// "stall-forks SECONDS" registers a prepare handler that sleeps that long, as one that waits for a
// lock of the program's (a fork is under way for the library meanwhile, its own handler having
// run); "requests-beside-a-fork F S" has a new thread fork once (a child that ends at once) while
// this thread takes and gives back the short and the order lock of F S without pause until the
// fork returned, and answers "<requests> <requests that failed>".
// "guard", "guarded-storm", "no-kcmp" and "undumpable" act as oxlock_probe's do, through the
// library found with dlsym. "atfork F S" registers a fork handler that takes the short lock of F
// S in the child (through the library loaded by then); "atfork-answer" answers what that request
// answered. "fork DIR" makes a child by fork that reads its commands from the named pipe DIR/in
// and answers on DIR/out (the test made both), beginning with "ready"; the parent answers the
// child's process id.
#include <oxlock.h>

#include <dlfcn.h>
#include <fcntl.h>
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

// "fork": 0 in the child, which serves the test's pipes from now on; -1 when none was made.
pid_t MakeChild(const std::string& folder) {
    std::cout.flush();
    const pid_t child = fork();
    if (child != 0)
        return child;
    const int in = open((folder + "/in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((folder + "/out").c_str(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0 || dup2(in, 0) != 0 || dup2(out, 1) != 1)
        std::_Exit(126);
    close(in);
    close(out);
    std::cout << "ready" << std::endl;
    return 0;
}

unsigned stallSeconds = 0;

void Stall() {
    sleep(stallSeconds);
}

std::string RequestsBesideAFork(const std::string& first, const std::string& second) {
    program_parts::LockCalls calls{};
    if (!FindCalls(&calls))
        return "0x80000000";
    std::atomic<bool> forked{false};
    std::thread forking([&] {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        if (child > 0)
            waitpid(child, nullptr, 0);
        forked.store(true);
    });
    const char* app = "Huegate";
    long requests = 0, failed = 0;
    while (!forked.load()) {
        const OxError answers[] = {calls.shortLock(app, first.c_str(), second.c_str(), 0),
                                   calls.shortUnlock(app, first.c_str(), second.c_str()),
                                   calls.orderLock(app, first.c_str(), second.c_str()),
                                   calls.orderUnlock(app, first.c_str(), second.c_str())};
        for (const OxError answer : answers)
            failed += answer != 0 ? 1 : 0;
        requests += 4;
    }
    forking.join();
    return std::to_string(requests) + " " + std::to_string(failed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, first, second;
        in >> cmd >> first >> second;
        OxError r = 0xffffffffu;
        if (cmd == "load") {
            library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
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
        } else if (cmd == "atfork-answer") {
            r = program_parts::childLockAnswer.load();
        } else if (cmd == "fork") {
            const pid_t child = MakeChild(first);
            if (child == 0)
                continue;
            r = child < 0 ? 0x80000000u : static_cast<OxError>(child);
        } else if (cmd == "stall-forks") {
            stallSeconds = static_cast<unsigned>(std::strtoul(first.c_str(), nullptr, 10));
            r = pthread_atfork(&Stall, nullptr, nullptr) == 0 ? 0 : 0x80000000u;
        } else if (cmd == "requests-beside-a-fork") {
            std::cout << RequestsBesideAFork(first, second) << std::endl;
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
