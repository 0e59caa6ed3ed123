// Linked into every test program that runs agent code: such a program talks to whatever
// monitors its libusb-0.1 finds, so it must see only the simulated bus. Before any test runs,
// a libusb-0.1 mapped from anywhere but the simulator's folder ends the program with a message
// (the simulator's folder belongs first on LD_LIBRARY_PATH, as the test's CMake sets it).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#ifndef HG_USBSIM_DIR
#error "HG_USBSIM_DIR must name the folder of the simulated libusb-0.1"
#endif

namespace {

// The path of the libusb-0.1 mapped into this process that does not come from the
// simulator's folder; empty when there is none.
std::string ForeignLibusb() {
    const std::string simulated = std::string(HG_USBSIM_DIR) + "/";
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string::size_type path = line.find('/');
        if (path == std::string::npos || line.find("libusb-0.1.so", path) == std::string::npos)
            continue;
        if (line.compare(path, simulated.size(), simulated) != 0)
            return line.substr(path);
    }
    return {};
}

__attribute__((constructor)) void RefuseTheSystemBus() {
    const std::string foreign = ForeignLibusb();
    if (foreign.empty())
        return;
    std::fprintf(stderr,
                 "This test program runs agent code and must see only the simulated USB bus, "
                 "but it loaded %s; put %s first on LD_LIBRARY_PATH.\n",
                 foreign.c_str(), HG_USBSIM_DIR);
    _exit(2);
}

}  // namespace
