// Plugs simulated monitors into a program that does not know about them: preloaded into the
// program (with the simulated libusb-0.1 first on its library path), it loads the scene named
// by HG_OXSIM_SCENE (a model or a layout file of the simulated monitor) before main runs, and
// keeps it for the life of the process. With HG_OXSIM_CONTROL naming a control file, a test
// can unplug and plug the monitors, and read and change them, while the program runs
// (scene_control.h).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "oxsim/oxsim.h"
#include "scene_control.h"

namespace {

oxsim::Bus* scene = nullptr;  // reachable until exit: the monitors stay plugged

// At exit the simulator's own data goes with this library, before the libraries that the
// program loaded after it: those may still talk to a monitor from their destructors (a sensor
// library lets go of its sensors). The monitors leave the bus first, so that such talk fails
// as with a monitor unplugged instead of reaching freed data.
void UnplugScene() {
    for (size_t i = 0; i < scene->size(); ++i)
        scene->monitor(i).unplug();
}

__attribute__((constructor)) void LoadScene() {
    const char* file = std::getenv("HG_OXSIM_SCENE");
    if (file == nullptr || *file == '\0')
        return;
    try {
        scene = new oxsim::Bus;
        scene->loadScene(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oxsim scene %s: %s\n", file, e.what());
        return;
    }
    std::atexit(UnplugScene);
    const char* control = std::getenv("HG_OXSIM_CONTROL");
    if (control != nullptr && *control != '\0')
        oxsim::watchControlFile(*scene, control);
}

}  // namespace
