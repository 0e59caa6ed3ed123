// A process that drives the lock library on command, so tests can run several real processes
// against one lock. Reads one command per line from stdin and answers each with one line:
//   init | release | order F S | unorder F S | short F S WAIT | unshort F S | long F S |
//   unlong F S | plant F S KIND VALUE | move F S KIND | handler SIGNAL RESTART |
//   handled | churn F S WAIT TAKES FILE | exit
// Every answer is the result code in hex, e.g. "0x8000000e".
// "handler" installs a handler for the signal (its number) that counts the signals it handles,
// with SA_RESTART when RESTART is 1; "handled" answers the count (in hex).
// Started with the argument "side" (and descriptors 3 and 4 open), the probe also reads commands
// from 3 on a thread of its own, which blocks every signal it can (so that a signal sent to the
// process reaches the thread that runs the library), and answers each on 4: "handler SIGNAL RESTART" as above, and
// "setgid", which sets the group to what it is (the C library then has every thread of the
// process run a handler of its own, one that restarts calls).
// "churn" takes the short lock (waiting when WAIT is 1) and gives it back until it took it TAKES
// times; while it holds, it counts itself in the holders' count kept in the first four bytes of
// FILE (a file of the test's), and counts a second holder whenever it finds somebody counted
// there as it enters. It answers "<takes> <busy answers> <failures> <second holders>". "plant"
// makes the POSIX semaphore of that lock with sem_open, open to all and holding VALUE, as a program
// that does not use the library could; it answers 0x0, or 0x80000000 when the semaphore is there
// already or cannot be made. "move" renames that semaphore's file aside, as its owner may in
// /dev/shm: 0x0 when it could. "exit" (or the end of the input) ends the process without
// OXLRelease: whatever it holds, it has not given back.
#include <oxlock.h>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <hgsys/LockFolder.h>

#include "HoldersCount.h"

namespace {

OxError Plant(const std::string& first, const std::string& second, const std::string& kind,
              unsigned value) {
    const mode_t mask = umask(0);
    sem_t* sem = sem_open(hgsys::lockSemaphoreName(first, second, kind).c_str(), O_CREAT | O_EXCL,
                          0666, value);
    umask(mask);
    if (sem == SEM_FAILED)
        return 0x80000000u;
    sem_close(sem);
    return 0;
}

volatile sig_atomic_t handled = 0;

void CountSignal(int) {
    handled = handled + 1;
}

OxError InstallHandler(int signal, bool restart) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    return sigaction(signal, &action, nullptr) == 0 ? 0 : 0x80000000u;
}

OxError Side(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "setgid")
        return setgid(getgid()) == 0 ? 0 : 0x80000000u;
    if (cmd == "handler") {
        int signal = 0, restart = 0;
        in >> signal >> restart;
        return in ? InstallHandler(signal, restart == 1) : 0x80000000u;
    }
    return 0xffffffffu;
}

// Serves the side channel.
void StartSide() {
    if (fcntl(3, F_GETFD) < 0 || fcntl(4, F_GETFD) < 0)
        std::abort();
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([] {
        FILE* in = fdopen(3, "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            char answer[16];
            const int n = std::snprintf(answer, sizeof answer, "0x%x\n", Side(line));
            if (write(4, answer, static_cast<size_t>(n)) != n)
                break;
        }
    }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string Churn(const std::string& first, const std::string& second, int wait, long takes,
                  const std::string& file) {
    HoldersCount holders(file);
    if (!holders.usable())
        return "0x80000000";
    long taken = 0, busy = 0, failures = 0, overlaps = 0;
    while (taken < takes && failures < takes) {
        const OxError r =
            OXLShortProcLock("Huegate", first.c_str(), second.c_str(), static_cast<int8_t>(wait));
        if (r == 0) {
            if (!holders.Enter())
                ++overlaps;
            // Held briefly: others ask meanwhile.
            HoldersCount::HoldBriefly();
            holders.Leave();
            if (OXLShortProcUnlock("Huegate", first.c_str(), second.c_str()) != 0)
                ++failures;
            ++taken;
        } else if (r == OXL_ERROR_SHORT_BUSY || r == OXL_ERROR_LONG_BUSY) {
            ++busy;
        } else {
            ++failures;
        }
    }
    return std::to_string(taken) + " " + std::to_string(busy) + " " + std::to_string(failures) +
           " " + std::to_string(overlaps);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "side")
        StartSide();
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, first, second;
        in >> cmd >> first >> second;
        OxError r = 0xffffffffu;
        const char* app = "Huegate";
        if (cmd == "init") {
            r = OXLInit();
        } else if (cmd == "release") {
            r = OXLRelease();
        } else if (cmd == "order") {
            r = OXLOrderLock(app, first.c_str(), second.c_str());
        } else if (cmd == "unorder") {
            r = OXLOrderUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "short") {
            int wait = 0;
            in >> wait;
            r = OXLShortProcLock(app, first.c_str(), second.c_str(), static_cast<int8_t>(wait));
        } else if (cmd == "unshort") {
            r = OXLShortProcUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "long") {
            r = OXLLongProcLock(app, first.c_str(), second.c_str());
        } else if (cmd == "unlong") {
            r = OXLLongProcUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "plant") {
            std::string kind;
            unsigned value = 0;
            in >> kind >> value;
            r = in ? Plant(first, second, kind, value) : 0x80000000u;
        } else if (cmd == "move") {
            std::string kind;
            in >> kind;
            const std::string path = hgsys::lockSemaphorePath(first, second, kind);
            r = rename(path.c_str(), (path + ".moved").c_str()) == 0 ? 0 : 0x80000000u;
        } else if (cmd == "handler") {
            int signal = 0, restart = 0;
            std::istringstream numbers(line.substr(cmd.size()));
            numbers >> signal >> restart;
            r = numbers ? InstallHandler(signal, restart == 1) : 0x80000000u;
        } else if (cmd == "handled") {
            r = static_cast<OxError>(handled);
        } else if (cmd == "churn") {
            int wait = 0;
            long takes = 0;
            std::string file;
            in >> wait >> takes >> file;
            std::cout << (in ? Churn(first, second, wait, takes, file) : "0x80000000") << std::endl;
            continue;
        } else if (cmd == "exit") {
            return 0;
        }
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%x", r);
        std::cout << answer << std::endl;
    }
    return 0;
}
