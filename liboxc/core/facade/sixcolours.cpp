// Six-colour hue and saturation of one colour as a value centred on zero. Monitors whose
// profile has the six-colour matrix realise them through the sector matrices; the others keep
// raw values in the hue and saturation items, centred here on half their range.
#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;

namespace {

// Selects the hue or the saturation call inside the shared helpers, so both quantities follow the
// same read and write paths.
enum class Kind { Hue, Saturation };

// Matrix colour index (hue order) and control colour of each slot of OXC_6COLORS_VALUE.
struct Colour {
    int matrix;
    int control;
};
// The first number goes to the matrix calls, the second to the control calls and the value slots,
// and the two cannot be swapped: yellow is matrix index 1 but slot 5, while slot 1 is green.
constexpr Colour kRed{0, 0}, kGreen{2, 1}, kBlue{4, 2}, kCyan{3, 3}, kMagenta{5, 4}, kYellow{1, 5};
// The order the six are moved in by the all-colour members; the last one's result is theirs.
constexpr Colour kAllOrder[] = {kRed, kYellow, kGreen, kCyan, kBlue, kMagenta};

OxError rawRange(QORAMonitor& m, Kind kind, long* max, long* min) {
    signed char supported = 0;
    return kind == Kind::Hue ? m.OxGetFixedData6ColorsHue(&supported, max, min, 0)
                             : m.OxGetFixedData6ColorsSaturation(&supported, max, min, 0);
}

// With the matrix, the value passes through without an offset; only the raw branch subtracts half
// the range. setCentred mirrors this, so both must change together.
OxError getCentred(QORAMonitor& m, Kind kind, Colour c, long* value) {
    const auto& objects = m.interfaces();
    if (m.has6ColorsMatrix()) {
        // With no interface objects the read succeeds and leaves *value untouched; getAll then
        // stores the 0 it started from.
        if (objects.empty()) return 0;
        return firstDone(objects, [&](QORAMonitorInterface& o) {
            return kind == Kind::Hue ? o.Get6ColorsHueWithMatrix(c.matrix, value)
                                     : o.Get6ColorsSaturationWithMatrix(c.matrix, value);
        });
    }
    long max = 0, min = 0;
    rawRange(m, kind, &max, &min);
    unsigned long raw = 0;
    const OxError rc = kind == Kind::Hue ? m.OxGet6ColorsHue(&raw, c.control) : m.OxGet6ColorsSaturation(&raw, c.control);
    // For a range of 0 to 100 the half is 50, so raw 70 reads as 20. An odd width truncates: 0 to
    // 255 gives 127, so the centred values run from -127 to 128, the same limits the range members
    // report.
    if (done(rc) && value != nullptr) *value = static_cast<long>(raw) - (max - min) / 2;
    return rc;
}

OxError setCentred(QORAMonitor& m, Kind kind, Colour c, long value) {
    const auto& objects = m.interfaces();
    if (m.has6ColorsMatrix()) {
        if (objects.empty()) return 0;
        return firstDone(objects, [&](QORAMonitorInterface& o) {
            return kind == Kind::Hue ? o.Set6ColorsHueWithMatrix(c.matrix, value)
                                     : o.Set6ColorsSaturationWithMatrix(c.matrix, value);
        });
    }
    long max = 0, min = 0;
    rawRange(m, kind, &max, &min);
    long centred = 0;
    // Undoes the shift of getCentred: 20 with a range of 0 to 100 becomes raw 70. A sum that does
    // not fit a long is refused here, before anything is sent.
    if (__builtin_add_overflow(value, (max - min) / 2, &centred)) return oxc::kBadArgument;
    const unsigned long raw = static_cast<unsigned long>(centred);
    return kind == Kind::Hue ? m.OxSet6ColorsHue(raw, c.control) : m.OxSet6ColorsSaturation(raw, c.control);
}

// A failed colour keeps whatever its slot held before, and the loop still goes on to the others.
// The caller therefore cannot tell from the result, which is magenta's, whether an earlier slot
// was filled.
OxError getAll(QORAMonitor& m, Kind kind, OXC_6COLORS_VALUE* values) {
    OxError rc = 0;
    for (const Colour& c : kAllOrder) {
        long v = 0;
        rc = getCentred(m, kind, c, &v);
        if (values != nullptr && done(rc)) values->value[c.control] = v;
    }
    return rc;
}

// Every colour is attempted even if an earlier one failed, so a failure can leave the six partly
// changed.
OxError setAll(QORAMonitor& m, Kind kind, const OXC_6COLORS_VALUE& values) {
    OxError rc = 0;
    for (const Colour& c : kAllOrder) rc = setCentred(m, kind, c, static_cast<long>(values.value[c.control]));
    return rc;
}

}  // namespace

#define OXC_SIX_COLOUR(name, colour)                                                                     \
    OxError QORAMonitor::OxGet##name##Hue2(long* value) { return getCentred(*this, Kind::Hue, colour, value); } \
    OxError QORAMonitor::OxSet##name##Hue2(long value) { return setCentred(*this, Kind::Hue, colour, value); }  \
    OxError QORAMonitor::OxGet##name##Saturation2(long* value) {                                         \
        return getCentred(*this, Kind::Saturation, colour, value);                                       \
    }                                                                                                    \
    OxError QORAMonitor::OxSet##name##Saturation2(long value) {                                          \
        return setCentred(*this, Kind::Saturation, colour, value);                                       \
    }

OXC_SIX_COLOUR(Red, kRed)
OXC_SIX_COLOUR(Green, kGreen)
OXC_SIX_COLOUR(Blue, kBlue)
OXC_SIX_COLOUR(Cyan, kCyan)
OXC_SIX_COLOUR(Magenta, kMagenta)
OXC_SIX_COLOUR(Yellow, kYellow)
#undef OXC_SIX_COLOUR

OxError QORAMonitor::OxGet6ColorsAllHue2(OXC_6COLORS_VALUE* values) { return getAll(*this, Kind::Hue, values); }
OxError QORAMonitor::OxSet6ColorsAllHue2(OXC_6COLORS_VALUE values) { return setAll(*this, Kind::Hue, values); }
OxError QORAMonitor::OxGet6ColorsAllSaturation2(OXC_6COLORS_VALUE* values) {
    return getAll(*this, Kind::Saturation, values);
}
OxError QORAMonitor::OxSet6ColorsAllSaturation2(OXC_6COLORS_VALUE values) {
    return setAll(*this, Kind::Saturation, values);
}
