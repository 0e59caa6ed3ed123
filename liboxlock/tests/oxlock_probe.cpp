// A process that drives the lock library on command, so tests can run several real processes
// against one lock. Reads one command per line from stdin and answers each with one line:
//   init | release | order F S | unorder F S | short F S WAIT | unshort F S | long F S |
//   unlong F S | name TEXT | plant F S KIND VALUE | move F S KIND | exit
// Every answer is the result code in hex, e.g. "0x8000000e" ("name" gives the process the
// name that /proc shows for it and answers 0x0). "plant" makes the POSIX semaphore of that lock
// with sem_open, open to all and holding VALUE, as a program that does not use the library
// could; it answers 0x0, or 0x80000000 when the semaphore is there already or cannot be made.
// "move" renames that semaphore's file aside, as its owner may in /dev/shm: 0x0 when it could.
// "exit" (or the end of the input) ends the process without OXLRelease: whatever it holds, it
// has not given back.
#include <oxlock.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include <hgsys/LockFolder.h>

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

}  // namespace

int main() {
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
        } else if (cmd == "name") {
            r = prctl(PR_SET_NAME, line.substr(5).c_str()) == 0 ? 0 : 0x80000000u;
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
        } else if (cmd == "exit") {
            return 0;
        }
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%x", r);
        std::cout << answer << std::endl;
    }
    return 0;
}
