// Six-colour hue and saturation of one colour, as a signed value centred on the middle of the
// monitor's range, and the centred ranges.
#include "api/Dispatch.h"

using oxc::api::Dispatch;

namespace {

enum class Kind { Hue, Saturation };

OxError range(const char* serial, const char* product, Kind kind, signed char* supported, long* max,
              long* min, signed char seventh) {
    return Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return kind == Kind::Hue ? m.OxGetFixedData6ColorsHue(supported, max, min, seventh)
                                 : m.OxGetFixedData6ColorsSaturation(supported, max, min, seventh);
    });
}

signed char supported(const char* serial, const char* product, Kind kind, signed char seventh) {
    signed char flag = 0;
    const OxError rc = range(serial, product, kind, &flag, nullptr, nullptr, seventh);
    return oxc::negative(rc) ? 0 : flag;
}

// The centre of a raw range: (maximum + minimum + 1) / 2.
OxError centre(const char* serial, const char* product, Kind kind, int colour, long* middle) {
    signed char flag = 0;
    long max = 0, min = 0;
    // Colour number 6 asks for the range with seventh set to 1, other numbers with 0, so the
    // centre comes from the range that goes with the colour.
    const OxError rc = range(serial, product, kind, &flag, &max, &min, colour == 6);
    // The middle is written only after a non-negative result. A raw range of 0 to 200 gives 201 /
    // 2 = 100, and 0 to 255 gives 256 / 2 = 128.
    if (oxc::negative(rc)) return oxc::kFailed;
    *middle = (max + min + 1) / 2;
    return rc;
}

OxError get(const char* serial, const char* product, Kind kind, long* value, int colour) {
    unsigned long raw = 0;
    const OxError read = Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return kind == Kind::Hue ? m.OxGet6ColorsHue(&raw, colour) : m.OxGet6ColorsSaturation(&raw, colour);
    });
    // The raw read must pass done, while the range request fails only on a negative result; on
    // success the range request's code is the one returned.
    if (!oxc::done(read)) return oxc::kFailed;
    long middle = 0;
    const OxError rc = centre(serial, product, kind, colour, &middle);
    if (oxc::negative(rc)) return rc;
    // The cast comes before the subtraction so that a raw value below the middle turns negative:
    // raw 50 in a range of 0 to 200 gives 50 - 100 = -50. With a null pointer both requests still
    // run.
    if (value) *value = static_cast<long>(raw) - middle;
    return rc;
}

// The reverse of get: it asks for the range on each call, adds the middle and sends the raw sum,
// so -50 in a range of 0 to 200 becomes 50.
OxError set(const char* serial, const char* product, Kind kind, long value, int colour) {
    long middle = 0;
    if (oxc::negative(centre(serial, product, kind, colour, &middle))) return oxc::kFailed;
    long centred = 0;
    // Signed overflow is undefined in C++, so the sum is checked: the largest long plus a middle
    // of 100 is refused before the set request is made.
    if (__builtin_add_overflow(value, middle, &centred)) return oxc::kBadArgument;
    const unsigned long raw = static_cast<unsigned long>(centred);
    return Dispatch<OxError>(oxc::kFailed, serial, product, [&](QORAMonitor& m) {
        return kind == Kind::Hue ? m.OxSet6ColorsHue(raw, colour) : m.OxSet6ColorsSaturation(raw, colour);
    });
}

}  // namespace

extern "C" {

OXCTRL_API signed char OxCtrlSupported6ColorsHue(const char* serial, const char* product, signed char seventh) {
    return supported(serial, product, Kind::Hue, seventh);
}

OXCTRL_API signed char OxCtrlSupported6ColorsSaturation(const char* serial, const char* product,
                                                        signed char seventh) {
    return supported(serial, product, Kind::Saturation, seventh);
}

OXCTRL_API OxError OxCtrlGetRange6ColorsHue(const char* serial, const char* product, long* maximum,
                                            long* minimum, signed char seventh) {
    signed char flag = 0;
    long max = 0, min = 0;
    const OxError rc = range(serial, product, Kind::Hue, &flag, &max, &min, seventh);
    if (oxc::negative(rc)) return rc;
    if (!flag) return oxc::kNotSupported;
    // The half width rounds down: 0 to 200 gives 100 to -100, while 0 to 255 has a half of 127 and
    // gives 128 to -127.
    const long half = (max - min) / 2;
    if (maximum) *maximum = max - half;
    if (minimum) *minimum = min - half;
    return rc;
}

OXCTRL_API OxError OxCtrlGetRange6ColorsSaturation(const char* serial, const char* product, long* maximum,
                                                   long* minimum, signed char seventh) {
    signed char flag = 0;
    long max = 0, min = 0;
    const OxError rc = range(serial, product, Kind::Saturation, &flag, &max, &min, seventh);
    if (oxc::negative(rc)) return oxc::kFailed;
    if (!flag) return oxc::kNotSupported;
    // The half width rounds up here, unlike for hue: 0 to 255 has a half of 128 and gives 127 to
    // -128. Sharing one formula would change one of the two answers when max - min is odd.
    const long half = (max - min + 1) / 2;
    if (maximum) *maximum = max - half;
    if (minimum) *minimum = min - half;
    return rc;
}

OXCTRL_API OxError OxCtrlGet6ColorsHue(const char* serial, const char* product, long* value,
                                       OxCtrlSixColorsHue colour) {
    return get(serial, product, Kind::Hue, value, colour);
}

OXCTRL_API OxError OxCtrlGet6ColorsSaturation(const char* serial, const char* product, long* value,
                                              OxCtrlSixColorsSaturation colour) {
    return get(serial, product, Kind::Saturation, value, colour);
}

OXCTRL_API OxError OxCtrlSet6ColorsHue(const char* serial, const char* product, long value,
                                       OxCtrlSixColorsHue colour) {
    return set(serial, product, Kind::Hue, value, colour);
}

// Takes the same signed offset that OxCtrlGet6ColorsSaturation yields, so a value read there can
// be written back as it is while the range stays the same.
OXCTRL_API OxError OxCtrlSet6ColorsSaturation(const char* serial, const char* product, long value,
                                              OxCtrlSixColorsSaturation colour) {
    return set(serial, product, Kind::Saturation, value, colour);
}

}  // extern "C"
