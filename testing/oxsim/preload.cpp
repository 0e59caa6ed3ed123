// Plugs simulated monitors into a program that does not know about them: preloaded into the
// program (with the simulated libusb-0.1 first on its library path), it loads the scene named
// by HG_OXSIM_SCENE (a model or a layout file of the simulated monitor) before main runs, and
// keeps it for the life of the process.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "oxsim/oxsim.h"

namespace {

oxsim::Bus* scene = nullptr;  // reachable until exit: the monitors stay plugged

__attribute__((constructor)) void LoadScene() {
    const char* file = std::getenv("HG_OXSIM_SCENE");
    if (file == nullptr || *file == '\0')
        return;
    try {
        scene = new oxsim::Bus;
        scene->loadScene(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oxsim scene %s: %s\n", file, e.what());
    }
}

}  // namespace
