// Six-colour lightness, all six at once or one colour at a time, relative to the middle of the
// monitor's range.
#include "api/Dispatch.h"

using oxc::api::Dispatch;

namespace {

// Exports the lightness calls as thin wrappers: a lambda names one QORAMonitor member, and
// Dispatch finds the monitor by serial and product, locks it and runs the lambda. The lambdas
// capture by reference, which works because Dispatch calls them before it returns. The calls for a
// single colour are stamped out by a macro and share two helpers that take the colour as an index.
OxError colourLightness(const char* serial, const char* product, int colour, long* value) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxGetColourLightness(colour, value); });
}

// An OxErrorException from the member comes back as its own code; other exceptions and an unknown
// monitor give kFailed.
OxError setColourLightness(const char* serial, const char* product, int colour, long value) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxSetColourLightness(colour, value); });
}

}  // namespace

extern "C" {

OXCTRL_API signed char OxCtrlSupported6ColorsLightness(const char* serial, const char* product) {
    signed char flag = 0;
    long max = 0, min = 0;
    const OxError rc = Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedData6ColorsLightness(&flag, &max, &min);
    });
    // A negative result overrides whatever the member left in flag, so a failed call and a missing
    // feature look the same to the caller.
    return oxc::negative(rc) ? 0 : flag;
}

OXCTRL_API OxError OxCtrlGetRange6ColorsLightness(const char* serial, const char* product, long* maximum,
                                                  long* minimum) {
    // The member reports support and range together; the flag is needed for the call and then
    // dropped.
    signed char flag = 0;
    return Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return m.OxGetFixedData6ColorsLightness(&flag, maximum, minimum);
    });
}

OXCTRL_API OxError OxCtrlGet6ColorsAllLightness(const char* serial, const char* product, OXC_6COLORS_VALUE* values) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxGet6ColorsAllLightness(values); });
}

OXCTRL_API OxError OxCtrlSet6ColorsAllLightness(const char* serial, const char* product, OXC_6COLORS_VALUE values) {
    return Dispatch<OxError>(oxc::kFailed, serial, product,
                             [&](QORAMonitor& m) { return m.OxSet6ColorsAllLightness(values); });
}

// Pastes Name into two exported functions, so Red yields OxCtrlGetRedLightness and
// OxCtrlSetRedLightness.
#define OXC_COLOUR_LIGHTNESS(Name, colour)                                                          \
    OXCTRL_API OxError OxCtrlGet##Name##Lightness(const char* serial, const char* product, long* value) { \
        return colourLightness(serial, product, colour, value);                                     \
    }                                                                                               \
    OXCTRL_API OxError OxCtrlSet##Name##Lightness(const char* serial, const char* product, long value) { \
        return setColourLightness(serial, product, colour, value);                                  \
    }

// The number is handed to the monitor member unchanged, so altering it would point an exported
// name at another colour.
OXC_COLOUR_LIGHTNESS(Red, 0)
OXC_COLOUR_LIGHTNESS(Green, 1)
OXC_COLOUR_LIGHTNESS(Blue, 2)
OXC_COLOUR_LIGHTNESS(Cyan, 3)
OXC_COLOUR_LIGHTNESS(Magenta, 4)
OXC_COLOUR_LIGHTNESS(Yellow, 5)

#undef OXC_COLOUR_LIGHTNESS

}  // extern "C"
