// A program that loads the lock library at run time (dlopen) and unloads it again (dlclose), as a
// plug-in host would, driven line by line as oxlock_probe is:
//   load | unload | init | release | short F S WAIT | unshort F S | sigbus | exit
// Every answer is a result code in hex ("0x80000000" for a call while the library is not
// loaded). "load" opens the library named by the program's one argument; "unload" closes it.
// "sigbus" sends the process SIGBUS, which it does not handle: it ends by it.
#include <oxlock.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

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
            const auto lock =
                Find<OxError (*)(const char*, const char*, const char*, int8_t)>("OXLShortProcLock");
            r = lock ? lock("Huegate", first.c_str(), second.c_str(), static_cast<int8_t>(wait))
                     : 0x80000000u;
        } else if (cmd == "unshort") {
            const auto unlock =
                Find<OxError (*)(const char*, const char*, const char*)>("OXLShortProcUnlock");
            r = unlock ? unlock("Huegate", first.c_str(), second.c_str()) : 0x80000000u;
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
