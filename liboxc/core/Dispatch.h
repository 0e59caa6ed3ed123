// The dispatch rules of the facade: whom a QORAMonitor member asks among its interface objects,
// in which order, when it stops and what it returns. A rule keeps no state between calls.
#ifndef OXC_CORE_DISPATCH_H
#define OXC_CORE_DISPATCH_H

#include <string>
#include <vector>

#include "logic/QORAMonitorInterface.h"

namespace oxc::dispatch {

using Interfaces = std::vector<QORAMonitorInterface*>;

// First result that is done (not negative, or the warning); else the last object's result.
// A monitor without objects answers 0x80000000.
template <typename Op>
OxError firstDone(const Interfaces& objects, Op op) {
    OxError rc = kFailed;
    for (QORAMonitorInterface* object : objects) {
        rc = op(*object);
        if (done(rc)) {
            break;
        }
    }
    return rc;
}

// First result that is not negative: the warning moves on to the next object.
template <typename Op>
OxError firstSuccess(const Interfaces& objects, Op op) {
    OxError rc = kFailed;
    for (QORAMonitorInterface* object : objects) {
        rc = op(*object);
        if (!negative(rc)) {
            break;
        }
    }
    return rc;
}

// True at the first true answer.
template <typename Op>
signed char firstTrue(const Interfaces& objects, Op op) {
    for (QORAMonitorInterface* object : objects) {
        if (op(*object)) {
            return 1;
        }
    }
    return 0;
}

// A capability question with a direct and an indexed form: the second runs only when the first
// left the flag false.
template <typename First, typename Second>
OxError twoStage(const Interfaces& objects, signed char* flag, First first, Second second) {
    const OxError rc = firstDone(objects, first);
    if (flag != nullptr && *flag) {
        return rc;
    }
    return firstDone(objects, second);
}

// A check before any device traffic: false answers `refusal` and sends nothing.
template <typename Rule>
OxError gated(bool allowed, OxError refusal, Rule rule) {
    return allowed ? rule() : refusal;
}

// Only the first object.
template <typename Op>
OxError firstObject(const Interfaces& objects, Op op) {
    return objects.empty() ? kFailed : op(*objects.front());
}

// Wait in milliseconds after colour switches for the models that need it; exact names only.
unsigned int GetTCWait(const std::string& product);

}  // namespace oxc::dispatch

#endif
