#include "MiLibraries.h"

namespace {

// Returning from these handlers leaves the connection marked broken instead of exiting.
void keepRunning(Display*, void*) {}
int ignoreConnectionLoss(Display*) {
    return 0;
}

}  // namespace

void MiLibX11::keepProcessOnConnectionLoss(Display* display) const {
    using ExitSetter = void (*)(Display*, XIOErrorExitHandler, void*);
    using HandlerSetter = XIOErrorHandler (*)(XIOErrorHandler);
    auto setExit = reinterpret_cast<ExitSetter>(symbol("XSetIOErrorExitHandler"));
    auto setHandler = reinterpret_cast<HandlerSetter>(symbol("XSetIOErrorHandler"));
    if (!setExit || !setHandler)
        return;
    setExit(display, keepRunning, nullptr);
    // The library's default handler exits on its own; replace only that one, never a handler
    // the embedding application installed.
    const XIOErrorHandler current = setHandler(nullptr);
    const XIOErrorHandler libraryDefault = setHandler(current);
    if (current == libraryDefault)
        setHandler(ignoreConnectionLoss);
}
