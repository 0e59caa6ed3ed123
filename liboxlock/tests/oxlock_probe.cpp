// A process that drives the lock library on command, so tests can run several real processes
// against one lock. Reads one command per line from stdin and answers each with one line:
//   init | release | order F S | unorder F S | short F S WAIT | unshort F S | long F S |
//   unlong F S | name TEXT | exit
// Every answer is the result code in hex, e.g. "0x8000000e" ("name" gives the process the
// name that /proc shows for it and answers 0x0).
#include <oxlock.h>

#include <sys/prctl.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main() {
    std::string line;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, first, second;
        int wait = 0;
        in >> cmd >> first >> second >> wait;
        OxError r = 0xffffffffu;
        const char* app = "Huegate";
        if (cmd == "init")
            r = OXLInit();
        else if (cmd == "release")
            r = OXLRelease();
        else if (cmd == "order")
            r = OXLOrderLock(app, first.c_str(), second.c_str());
        else if (cmd == "unorder")
            r = OXLOrderUnlock(app, first.c_str(), second.c_str());
        else if (cmd == "short")
            r = OXLShortProcLock(app, first.c_str(), second.c_str(), static_cast<int8_t>(wait));
        else if (cmd == "unshort")
            r = OXLShortProcUnlock(app, first.c_str(), second.c_str());
        else if (cmd == "long")
            r = OXLLongProcLock(app, first.c_str(), second.c_str());
        else if (cmd == "unlong")
            r = OXLLongProcUnlock(app, first.c_str(), second.c_str());
        else if (cmd == "name")
            r = prctl(PR_SET_NAME, line.substr(5).c_str()) == 0 ? 0 : 0x80000000u;
        else if (cmd == "exit")
            return 0;
        char answer[16];
        std::snprintf(answer, sizeof answer, "0x%x", r);
        std::cout << answer << std::endl;
    }
    return 0;
}
