// Picture settings of the facade.
#include <cmath>
#include <utility>
#include <vector>

#include "core/QORAMonitor.h"

using oxc::negative;

// ---- Gamma selection ---------------------------------------------------------------------------

// First success over the objects; with none, a plain failure rather than the last object's code.
OxError QORAMonitor::OxSupportedGamma(signed char* flag) {
    for (QORAMonitorInterface* object : interfaces_) {
        const OxError rc = object->SupportedGamma(flag);
        if (!negative(rc)) {
            return rc;
        }
    }
    return oxc::kFailed;
}

// ---- Brightness and contrast -------------------------------------------------------------------

OxError QORAMonitor::OxGetBrightness(double* ratio, unsigned long* step) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetBrightness(ratio, step);
    });
}
// The ratio, the step and byStep go on together and unchanged; no range is checked at this level.
OxError QORAMonitor::OxSetBrightness(double const& ratio, unsigned long const& step,
                                     signed char const& byStep) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetBrightness(ratio, step, byStep);
    });
}
OxError QORAMonitor::OxGetContrast(double* ratio, unsigned long* step) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetContrast(ratio, step);
    });
}
OxError QORAMonitor::OxSetContrast(double const& ratio, unsigned long const& step,
                                   signed char const& byStep) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetContrast(ratio, step, byStep);
    });
}

// The default step comes from the profile; a profile without one gets the usual middle of the
// range (100 of 100, 70 of 140, else half the range).
OxError QORAMonitor::OxGetFixedDataContrast(signed char* supported, long* max, long* min,
                                            long* defaultStep) {
    // The profile's default is stored before the range is read, with 0 meaning none. If the range
    // read then fails, *defaultStep holds that value or 0, while *max and *min are untouched.
    if (defaultStep != nullptr) {
        unsigned int fromProfile = 0;
        if (profile_) profile_->GetTagDefaultContrast(&fromProfile);
        *defaultStep = static_cast<long>(fromProfile);
    }
    // Locals take the bounds because the fallback below needs them even when the caller passes
    // null for max or min.
    long hi = 0, lo = 0;
    const OxError rc = oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetFixedDataContrast(supported, &hi, &lo);
    });
    if (negative(rc)) return rc;
    if (max) *max = hi;
    if (min) *min = lo;
    // The fallback runs after the range is known. For example, a range of 0 to 255 gives 127 by
    // integer division, while an upper bound of 140 gives 70 whatever the lower bound is.
    if (defaultStep != nullptr && *defaultStep == 0) {
        *defaultStep = hi == 100 ? 100 : hi == 140 ? 70 : (hi - lo) / 2;
    }
    return rc;
}

// Red, green and blue on the first object; the bounds left are the blue channel's.
OxError QORAMonitor::OxGetFixedDataGain(signed char* supported, long* max, long* min) {
    if (interfaces_.empty()) return oxc::kFailed;
    // All three channels must answer and be supported; the first that is not ends the loop with
    // kFailed. Each pass writes the same max and min, so on failure they may hold the bounds of an
    // earlier channel.
    for (OxCtrlRGBParameter channel = 0; channel < 3; ++channel) {
        signed char flag = 0;
        const OxError rc = interfaces_.front()->GetFixedDataGain(&flag, max, min, channel);
        // Stored before the test, so after kFailed the caller sees the flag of the channel that
        // ended the loop.
        if (supported) *supported = flag;
        if (negative(rc) || !flag) return oxc::kFailed;
    }
    return oxc::kOk;
}

// ---- Colour temperature --------------------------------------------------------------------------

namespace {

using TemperatureTable = std::vector<std::pair<unsigned short, unsigned long>>;
using GammaTable = std::vector<std::pair<unsigned short, double>>;

// Added to values that do not fit the plain range of the index; on its own it stands for the value
// 0.
constexpr OxCtrlColorTemperatureIndex kNativeIndex = 0x10000000;

// Turns a direct temperature value into the index callers see: 0 becomes 0x10000000, 6500 stays
// 6500, and 0xff00 becomes 0x1000ff00. OxSetColorTemperatureIndex reverses this, so the two must
// change together.
OxCtrlColorTemperatureIndex encodeTemperature(unsigned long value) {
    if (value == 0) return kNativeIndex;
    if (value > 0xfeff) return kNativeIndex + static_cast<OxCtrlColorTemperatureIndex>(value);
    return static_cast<OxCtrlColorTemperatureIndex>(value);
}

// The pair nearest to `kelvin`: below the first pair the first, above the last the last; a tie
// goes to the lower pair.
size_t nearestTemperature(const TemperatureTable& table, unsigned long kelvin) {
    // The table must not be empty, since its first pair is read here, and its temperatures must
    // rise, since the search below stops at the first pair that is not under `kelvin`.
    if (kelvin <= table.front().second) return 0;
    for (size_t i = 1; i < table.size(); ++i) {
        if (table[i].second < kelvin) continue;
        if (i == 1) return 1;
        const unsigned long above = table[i].second - kelvin;
        const unsigned long below = kelvin - table[i - 1].second;
        // With 5000, 6000 and 7000 in the table, 6600 lies 400 below the third pair and 600 above
        // the second, so the third wins; 6500 is 500 from both and takes the second.
        return above < below ? i : i - 1;
    }
    // Reached when `kelvin` is above every pair, which includes a table of one pair.
    return table.size() - 1;
}

// (code, gamma) special curves the monitor reports beside the power-law gammas.
constexpr std::pair<unsigned short, double> kSpecialGammas[] = {
    {255, -1}, {253, -2}, {248, -3}, {10, -4}, {11, -5}, {12, -6}, {13, -7}};

}  // namespace

// Decides which of two routes the temperature methods take: the value itself sent to the object,
// or a code translated through the profile's table. The dispatch result is dropped because
// `direct` starts at 0, so an unanswered question selects the table route. The objects are asked
// again on each call; nothing is remembered.
bool QORAMonitor::directColorTemperature() {
    signed char direct = 0;
    oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SupportedColorTemperatureDirect(&direct);
    });
    return direct != 0;
}

// Covers both the direct form and the code form, so a set flag does not tell which one applies;
// directColorTemperature answers that.
OxError QORAMonitor::OxSupportedColorTemperature(signed char* flag) {
    return oxc::dispatch::twoStage(
        interfaces_, flag,
        [&](QORAMonitorInterface& o) { return o.SupportedColorTemperatureDirect(flag); },
        [&](QORAMonitorInterface& o) { return o.SupportedColorTemperature(flag); });
}

OxError QORAMonitor::OxEnumColorTemperature(unsigned long index, unsigned long* kelvin) {
    if (!profile_) return oxc::kFailed;
    const std::vector<uint16_t> list = profile_->supportsColorTemperatures();
    if (index >= list.size()) return oxc::kEndOfList;
    if (kelvin) *kelvin = list[index];
    return oxc::kOk;
}

OxError QORAMonitor::OxGetColorTemperature(unsigned long* kelvin) {
    if (directColorTemperature()) {
        return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetColorTemperatureDirect(kelvin);
        });
    }
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        unsigned long code = 0;
        rc = object->GetColorTemperature(&code);
        if (negative(rc)) continue;
        TemperatureTable table;
        if (!profile_ || negative(profile_->GetTagColorTemperature(&table))) continue;
        // The object reported a code, not a temperature. The first pair with exactly that code
        // supplies the kelvin value: a pair (5, 6500) turns code 5 into 6500.
        for (const auto& pair : table) {
            if (pair.first == code) {
                if (kelvin) *kelvin = pair.second;
                return rc;
            }
        }
    }
    return rc;
}

// An empty table leaves no pair to choose: 0x80000007, and nothing is sent.
OxError QORAMonitor::OxSetColorTemperature(unsigned long kelvin) {
    if (directColorTemperature()) {
        return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetColorTemperatureDirect(kelvin);
        });
    }
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        TemperatureTable table;
        // A missing profile is noted as a failure and the loop goes on, so the call ends with
        // kFailed and nothing sent.
        if (!profile_) {
            rc = oxc::kFailed;
            continue;
        }
        const OxError read = profile_->GetTagColorTemperature(&table);
        if (negative(read)) {
            rc = read;
            continue;
        }
        // Returning at once loses nothing: the table comes from the shared profile, not from the
        // object, so the next object would be given the same one.
        if (table.empty()) return oxc::kNotSupported;
        if (kelvin == table.front().first) return object->SetColorTemperature(kelvin);
        // What is sent is the code of the chosen pair, not the temperature. A failure moves on to
        // the next object, for which the table is read afresh.
        rc = object->SetColorTemperature(table[nearestTemperature(table, kelvin)].first);
        if (!negative(rc)) return rc;
    }
    return rc;
}

OxError QORAMonitor::OxEnumColorTemperatureIndex(unsigned long index,
                                                 OxCtrlColorTemperatureIndex* out) {
    // The return code is ignored; the flag starts at 0, so a query that does not set it reads as
    // unsupported. Both that and a missing profile give kEndOfList here, whereas
    // OxEnumColorTemperature reports a missing profile as kFailed.
    signed char supported = 0;
    OxSupportedColorTemperatureIndex(&supported);
    if (!supported || !profile_) return oxc::kEndOfList;
    const std::vector<uint16_t> list = profile_->supportsColorTemperatures();
    if (index >= list.size()) return oxc::kEndOfList;
    if (out) *out = encodeTemperature(list[index]);
    return oxc::kOk;
}

OxError QORAMonitor::OxGetColorTemperatureIndex(OxCtrlColorTemperatureIndex* out) {
    // The index form has no table route: without direct support it is refused, even where
    // OxGetColorTemperature could still answer through codes.
    if (!directColorTemperature()) return oxc::kNotSupported;
    unsigned long value = 0;
    const OxError rc = oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetColorTemperatureDirect(&value);
    });
    if (rc != oxc::kFailed && out) *out = encodeTemperature(value);
    return rc;
}

OxError QORAMonitor::OxSetColorTemperatureIndex(OxCtrlColorTemperatureIndex index) {
    // encodeTemperature does not produce 0, since a value of 0 is encoded as 0x10000000, so an
    // index of 0 is refused as a bad argument.
    if (index == 0) return oxc::kBadArgument;
    if (!directColorTemperature()) return oxc::kNotSupported;
    // From 0x10000000 upwards the low 16 bits are the value: 0x10000000 gives 0 and 0x1000ff00
    // gives 0xff00. A smaller index, such as 6500, is already the value.
    const unsigned long value = index > 0x0fffffff ? static_cast<unsigned long>(index & 0xFFFF)
                                                   : static_cast<unsigned long>(static_cast<uint32_t>(index));
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetColorTemperatureDirect(value);
    });
}

// ---- Gamma ---------------------------------------------------------------------------------------

OxError QORAMonitor::OxEnumGamma(unsigned long index, double* gamma) {
    GammaTable table;
    if (!profile_ || negative(profile_->GetTagGamma(product_, &table))) return oxc::kFailed;
    if (index >= table.size()) return oxc::kEndOfList;
    // A negative entry marks a special curve and not an exponent; OxSetGamma accepts such a value
    // back and looks for it by equality.
    if (gamma) *gamma = table[index].second;
    return oxc::kOk;
}

OxError QORAMonitor::OxEnumGammaIndex(unsigned long index, OxCtrlGammaIndex* out) {
    GammaTable table;
    if (!profile_ || negative(profile_->GetTagGamma(product_, &table))) return oxc::kFailed;
    if (index >= table.size()) return oxc::kEndOfList;
    const unsigned short code = table[index].first;
    // Codes below 208 move up by one, so 0 becomes 1 and 207 becomes 208, which keeps 0 out of the
    // results; a code such as 253 is passed on unchanged.
    if (out) *out = code < 208 ? code + 1 : code;
    return oxc::kOk;
}

OxError QORAMonitor::OxGetGamma(double* gamma) {
    OxError rc = oxc::kFailed;
    // Set once an object has delivered a code. From then on a later object's failed read no longer
    // replaces `rc`, which keeps the result of the table lookup.
    bool read = false;
    for (QORAMonitorInterface* object : interfaces_) {
        unsigned long code = 0;
        const OxError got = object->GetGamma(&code);
        if (negative(got)) {
            if (!read) rc = got;
            continue;
        }
        GammaTable table;
        rc = profile_ ? profile_->GetTagGamma(product_, &table) : oxc::kFailed;
        read = true;
        if (!negative(rc)) {
            // The profile's table has precedence over the built-in list: if it has a pair for code
            // 10, that gamma is reported and not the built-in -4.
            for (const auto& pair : table) {
                if (pair.first == code) {
                    if (gamma) *gamma = pair.second;
                    return rc;
                }
            }
        }
        // Codes the table does not resolve are looked up here: 253 is reported as -2 and 13 as -7.
        // A code found in neither place sends the loop to the next object.
        for (const auto& special : kSpecialGammas) {
            if (special.first == code) {
                if (gamma) *gamma = special.second;
                return rc;
            }
        }
    }
    return rc;
}

// A table with no power-law gamma to fall back on (empty, or only special curves) leaves no
// pair to choose: 0x80000007, and nothing is sent.
OxError QORAMonitor::OxSetGamma(double gamma) {
    GammaTable table;
    // An unreadable table is kNotSupported here, while the enumerating methods report the same
    // condition as kFailed.
    if (!profile_ || negative(profile_->GetTagGamma(product_, &table))) return oxc::kNotSupported;
    if (table.empty()) return oxc::kNotSupported;
    // -1 means no pair chosen yet. One of the three branches may fill it in; if none does, the
    // fallback after them takes over.
    long chosen = -1;
    // A negative request names a special curve, for which a nearest neighbour has no meaning, so
    // it must match an entry. The tolerance of 1e-8 absorbs floating-point noise. A curve that is
    // not listed leaves the choice to the fallback.
    if (gamma < 0) {
        for (size_t i = 0; i < table.size(); ++i) {
            if (std::fabs(table[i].second - gamma) < 1e-8) {
                chosen = static_cast<long>(i);
                break;
            }
        }
    } else if (table.front().second >= gamma) {
        // The request is at least 0 in this branch, so the first pair, being no smaller, is a
        // power-law gamma too.
        chosen = 0;
    } else {
        // Relies on the power-law gammas rising. With 1.5, 2.0 and 2.5, a request of 2.25 stops at
        // 2.5, finds both neighbours 0.25 away and takes the lower, 2.0; 2.3 takes 2.5.
        for (size_t i = 1; i < table.size(); ++i) {
            if (table[i].second < gamma) continue;
            const double above = std::fabs(table[i].second - gamma);
            const double below = std::fabs(table[i - 1].second - gamma);
            chosen = static_cast<long>(above < below ? i : i - 1);
            break;
        }
    }
    // Reached by a request above every entry or by an unlisted special curve. The walk runs
    // backwards to the last power-law gamma: with 1.8, 2.2, 2.6, -1 and -2, a request of 3.0
    // passes over the two special curves and selects 2.6.
    if (chosen < 0) {
        for (size_t i = table.size(); i-- > 0;) {
            if (table[i].second >= 0) {
                chosen = static_cast<long>(i);
                break;
            }
        }
        if (chosen < 0) return oxc::kNotSupported;
    }
    // The table serves to pick the code; the gamma sent may therefore differ from the one asked
    // for, and the caller is not told which pair was used.
    const unsigned long code = table[static_cast<size_t>(chosen)].first;
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetGamma(code);
    });
}

// ---- Chromaticity of the primaries -----------------------------------------------------------

OxError QORAMonitor::OxGetFixedDataChromaticity(signed char* supported, double* max, double* min) {
    if (interfaces_.empty()) return oxc::kFailed;
    // Follows the rule of OxGetFixedDataGain: one channel that fails or is unsupported fails the
    // whole query, and after a success max and min are those of channel 2.
    for (OxCtrlRGBParameter channel = 0; channel < 3; ++channel) {
        signed char flag = 0;
        const OxError rc = interfaces_.front()->GetFixedDataChromaticity(&flag, max, min, channel);
        if (supported) *supported = flag;
        if (negative(rc) || !flag) return oxc::kFailed;
    }
    return oxc::kOk;
}

OxError QORAMonitor::OxGetChromaticity(OXC_CHROM* value, OxCtrlRGBParameter channel) {
    // Needed before the dispatch, because the addresses of the structure's x and y are formed from
    // this pointer.
    if (value == nullptr) return oxc::kBadArgument;
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetChromaticity(&value->x, &value->y, channel);
    });
}

OxError QORAMonitor::OxSetChromaticity(OXC_CHROM value, OxCtrlRGBParameter channel) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.SetChromaticity(value.x, value.y, channel);
    });
}

// ---- Colour gamut, colour disabling --------------------------------------------------------------

OxError QORAMonitor::OxEnumGamutIndex(unsigned long index, OxCtrlGamutIndex* out) {
    std::vector<unsigned short> list;
    if (!profile_ || negative(profile_->GetTagGamut(&list))) return oxc::kFailed;
    if (index >= list.size()) return oxc::kEndOfList;
    // The index is one above the stored number, so entry 0 is reported as 1 and 0 does not occur
    // as a result.
    if (out) *out = list[index] + 1;
    return oxc::kOk;
}

// Colour disabling without the previous state, paced like the form that reports it.
OxError QORAMonitor::OxSetColorDisable(signed char flag) {
    // The wait depends on the product alone, so it is worked out once and shared by all objects
    // tried.
    const unsigned int wait = oxc::dispatch::GetTCWait(product_);
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.DisableColor(flag, nullptr, wait);
    });
}

// ---- Six-colour lightness, centred on the middle of the item's range -----------------------------

OxError QORAMonitor::OxGetFixedData6ColorsLightness(signed char* supported, long* max, long* min) {
    long hi = 0, lo = 0;
    const OxError rc = oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetFixedData6ColorsLightness(supported, &hi, &lo);
    });
    if (negative(rc)) return rc;
    // The caller's scale is the raw one minus this centre: 0 to 200 becomes -100 to 100. An odd
    // sum rounds down, so 0 to 255 has centre 127 and becomes -127 to 128. The read and write
    // methods below use the same formula and must keep doing so, or values would drift from these
    // bounds.
    const long centre = (hi + lo) / 2;
    if (max) *max = hi - centre;
    if (min) *min = lo - centre;
    return rc;
}

OxError QORAMonitor::OxGet6ColorsAllLightness(OXC_6COLORS_VALUE* values) {
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        signed char supported = 0;
        long hi = 0, lo = 0;
        // The range and the values must come from the same object, since the centre derived from
        // one is subtracted from the other.
        rc = object->GetFixedData6ColorsLightness(&supported, &hi, &lo);
        if (negative(rc)) continue;
        // The raw values go into a local, so a failed read leaves the caller's structure as it
        // was.
        OXC_6COLORS_VALUE read{};
        rc = object->Get6ColorsLightness(&read);
        if (!oxc::done(rc)) continue;
        const long centre = (hi + lo) / 2;
        if (values) {
            // In a raw range of 0 to 200 the centre is 100, so a raw 150 is reported as 50 and a
            // raw 80 as -20.
            for (int i = 0; i < 6; ++i) values->value[i] = read.value[i] - centre;
        }
        return rc;
    }
    return rc;
}

OxError QORAMonitor::OxSet6ColorsAllLightness(OXC_6COLORS_VALUE values) {
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        signed char supported = 0;
        long hi = 0, lo = 0;
        rc = object->GetFixedData6ColorsLightness(&supported, &hi, &lo);
        if (negative(rc)) continue;
        // The centre is added back here, the reverse of OxGet6ColorsAllLightness: with a range of
        // 0 to 200, 50 goes out as 150.
        const long centre = (hi + lo) / 2;
        OXC_6COLORS_VALUE raw = values;
        for (int i = 0; i < 6; ++i) {
            // A sum that overflows ends the call before anything is sent, so the six colours are
            // written together or not at all. The partly shifted copy is simply dropped.
            if (__builtin_add_overflow(raw.value[i], centre, &raw.value[i])) return oxc::kBadArgument;
        }
        // The first object whose range can be read decides the outcome: its code is returned even
        // when the write fails, and later objects are not tried.
        return object->Set6ColorsLightness(raw);
    }
    return rc;
}

// One colour: 0 red, 1 green, 2 blue, 3 cyan, 4 magenta, 5 yellow.
OxError QORAMonitor::OxGetColourLightness(int colour, long* value) {
    // `colour` must be 0 to 5, as it indexes the six values directly. The zeroed structure means
    // that a failed read leaves *value at 0.
    OXC_6COLORS_VALUE all{};
    const OxError rc = OxGet6ColorsAllLightness(&all);
    if (value) *value = static_cast<long>(all.value[colour]);
    return rc;
}

OxError QORAMonitor::OxSetColourLightness(int colour, long value) {
    OXC_6COLORS_VALUE all{};
    // The monitor takes all six colours in one write, so the present ones are read first and a
    // single entry is replaced. Going on after a failed read would set the other five to 0.
    const OxError rc = OxGet6ColorsAllLightness(&all);
    if (!oxc::done(rc)) return rc;
    all.value[colour] = value;
    return OxSet6ColorsAllLightness(all);
}

// ---- Six-colour hue and saturation ---------------------------------------------------------------


namespace {

// The seventh item alone, or colours 0 to 5 in turn on the first object: the first failure or
// unsupported colour ends it with 0x80000000; the bounds left are colour 5's.
template <typename Range>
OxError sixRanges(const std::vector<QORAMonitorInterface*>& objects, signed char* supported, long* max,
                  long* min, signed char seventh, Range range) {
    if (objects.empty()) return oxc::kFailed;
    QORAMonitorInterface& first = *objects.front();
    // The seventh item has number 6, just after the six colours. Its flag and code go straight to
    // the caller, without the conversion to kFailed that the loop applies.
    if (seventh) return (first.*range)(supported, max, min, 6);
    for (int colour = 0; colour < 6; ++colour) {
        signed char flag = 0;
        const OxError rc = (first.*range)(&flag, max, min, colour);
        // The flag is stored before this test, so after kFailed *supported belongs to the colour
        // that stopped the loop, not to the six as a whole.
        if (supported) *supported = flag;
        if (negative(rc) || !flag) return oxc::kFailed;
    }
    return oxc::kOk;
}

using RangeOf = OxError (QORAMonitorInterface::*)(signed char*, long*, long*, int32_t);

}  // namespace

OxError QORAMonitor::OxGetFixedData6ColorsHue(signed char* supported, long* max, long* min,
                                              signed char seventh) {
    // The bounds stay raw here, unlike those of OxGetFixedData6ColorsLightness, which are centred.
    return sixRanges(interfaces_, supported, max, min, seventh,
                     static_cast<RangeOf>(&QORAMonitorInterface::GetFixedData6ColorsHue));
}

OxError QORAMonitor::OxGetFixedData6ColorsSaturation(signed char* supported, long* max, long* min,
                                                     signed char seventh) {
    return sixRanges(interfaces_, supported, max, min, seventh,
                     static_cast<RangeOf>(&QORAMonitorInterface::GetFixedData6ColorsSaturation));
}

OxError QORAMonitor::OxGet6ColorsHue(unsigned long* value, OxCtrlSixColorsHue colour) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Get6ColorsHue(value, colour);
    });
}
// Sets one colour without reading the others first, unlike lightness, where a single change
// rewrites all six. The value is passed on as given, with no centre added.
OxError QORAMonitor::OxSet6ColorsHue(unsigned long const& value, OxCtrlSixColorsHue colour) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Set6ColorsHue(value, colour);
    });
}
OxError QORAMonitor::OxGet6ColorsSaturation(unsigned long* value, OxCtrlSixColorsSaturation colour) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Get6ColorsSaturation(value, colour);
    });
}
// Works as for hue: one colour per call, in the object's own scale.
OxError QORAMonitor::OxSet6ColorsSaturation(unsigned long const& value, OxCtrlSixColorsSaturation colour) {
    return oxc::dispatch::firstSuccess(interfaces_, [&](QORAMonitorInterface& o) {
        return o.Set6ColorsSaturation(value, colour);
    });
}
