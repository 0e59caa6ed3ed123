// Shared bits of the stand-in libraries.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <map>
#include <string>

// The calls a scripted stand-in received, in order and comma-separated, and the status each
// scripted failing call answers with (0 for the others).
template <typename Status>
struct StandinCalls {
    std::string names;
    std::map<std::string, Status> failing;
    Status called(const char* name) {
        if (!names.empty())
            names += ',';
        names += name;
        const auto f = failing.find(name);
        return f == failing.end() ? Status(0) : f->second;
    }
};
#endif

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
// A name that only has to be there: the measurement library binds it and never calls it here.
#define STANDIN_NAME_ONLY(name) \
    STANDIN_EXPORT int name() { return 0; }
