// Plugs simulated monitors into a program that does not know about them: preloaded into the
// program (with the simulated libusb-0.1 first on its library path), it loads the scene named
// by HG_OXSIM_SCENE (a model or a layout file of the simulated monitor) before main runs, and
// keeps it for the life of the process. With HG_OXSIM_CONTROL naming a control file, a test
// can unplug and plug the monitors, and read and change them, while the program runs
// (scene_control.h); HG_OXSIM_STATE names a state file of control lines that is run on the
// scene before main, and that a cut which kills the program fills first.
// HG_OXSIM_SLEEP_SCALE (a number above 0, at most 1) shortens every pause the program takes by
// sleeping (nanosleep, usleep) and every time-out of ppoll (the agent's waits that a stop
// ends wait so): the waits that a monitor asks for between its commands, and the program's own
// ticks, pass faster, as on a test's injected clock. The control line "stretch-waits" makes the
// time-outs of ppoll alone longer again, from then on: the waits that a stop must end then
// outlast any limit of the test, which shows whether the stop ended them.
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "oxsim/oxsim.h"
#include "scene_control.h"

namespace {

// ---- pauses ---------------------------------------------------------------------------------

double sleepScale = 1.0;
// The factor of "stretch-waits": ppoll's time-outs only.
std::atomic<uint64_t> waitStretch{1};

void ReadSleepScale() {
    const char* text = std::getenv("HG_OXSIM_SLEEP_SCALE");
    if (text == nullptr || *text == '\0')
        return;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end != text && *end == '\0' && scale > 0.0 && scale <= 1.0)
        sleepScale = scale;
    else
        std::fprintf(stderr, "oxsim: HG_OXSIM_SLEEP_SCALE %s is not a number in (0, 1]\n", text);
}

timespec Scaled(const timespec& pause, double factor = 1.0) {
    const double seconds =
        (static_cast<double>(pause.tv_sec) + static_cast<double>(pause.tv_nsec) * 1e-9) *
        sleepScale * factor;
    timespec out;
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = static_cast<long>((seconds - static_cast<double>(out.tv_sec)) * 1e9);
    return out;
}

using Nanosleep = int (*)(const timespec*, timespec*);

Nanosleep RealNanosleep() {
    static const Nanosleep real = reinterpret_cast<Nanosleep>(dlsym(RTLD_NEXT, "nanosleep"));
    return real;
}

// ---- the scene ------------------------------------------------------------------------------

oxsim::Bus* scene = nullptr;  // reachable until exit: the monitors stay plugged

// At exit the simulator's own data goes with this library, before the libraries that the
// program loaded after it: those may still talk to a monitor from their destructors (a sensor
// library lets go of its sensors). The monitors leave the bus first, so that such talk fails
// as with a monitor unplugged instead of reaching freed data.
// The control thread is stopped first, so that no command of a test plugs a monitor back or
// reads one while the scene goes.
void UnplugScene() {
    oxsim::stopWatchingControlFile();
    for (size_t i = 0; i < scene->size(); ++i)
        scene->monitor(i).unplug();
}

__attribute__((constructor)) void LoadScene() {
    ReadSleepScale();
    oxsim::setWaitStretcher([](uint64_t factor) { waitStretch = factor; });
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
    const char* state = std::getenv("HG_OXSIM_STATE");
    if (state != nullptr && *state != '\0')
        oxsim::loadStateFile(*scene, state);
    const char* control = std::getenv("HG_OXSIM_CONTROL");
    if (control != nullptr && *control != '\0')
        oxsim::watchControlFile(*scene, control);
}

}  // namespace

extern "C" int nanosleep(const timespec* pause, timespec* left) {
    if (pause == nullptr || sleepScale == 1.0)
        return RealNanosleep()(pause, left);
    const timespec scaled = Scaled(*pause);
    return RealNanosleep()(&scaled, left);
}

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    static const Ppoll real = reinterpret_cast<Ppoll>(dlsym(RTLD_NEXT, "ppoll"));
    const uint64_t stretch = waitStretch.load();
    if (timeout == nullptr || (sleepScale == 1.0 && stretch == 1))
        return real(fds, count, timeout, mask);
    const timespec scaled = Scaled(*timeout, static_cast<double>(stretch));
    return real(fds, count, &scaled, mask);
}

extern "C" int usleep(useconds_t microseconds) {
    const timespec pause{static_cast<time_t>(microseconds / 1000000),
                         static_cast<long>(microseconds % 1000000) * 1000};
    return nanosleep(&pause, nullptr);
}
