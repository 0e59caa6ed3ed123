// Shared bits of the stand-in libraries.
#pragma once

#include <stdint.h>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
// A name that only has to be there: the measurement library binds it and never calls it here.
#define STANDIN_NAME_ONLY(name) \
    STANDIN_EXPORT int name() { return 0; }
