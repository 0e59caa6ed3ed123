// Tone LUTs and front LUTs of the facade: which command family carries a table on this monitor,
// the scale the capability profile gives it, the two 8-bit encodings, and comparing curves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/facade/tonelut.h"

using oxc::done;
using oxc::negative;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstTrue;

namespace {

constexpr OxError kCountMismatch = 0x8000001bu;
constexpr OxError kOutOfRange = 0x8000000au;
constexpr unsigned long kTableDataScale = 65280;  // 0xFF00: 8 bits left-aligned in 16
constexpr double kToneGamma = 2.2;
constexpr OxCtrlLumaform kLinearMode = 10;  // its compressed tables hold linear levels

// A missing profile or a tag read with a non-zero result counts as the type being absent, so the
// tone LUT members then take the plain word form.
bool hasType(const QORAMonitorProfile* profile, _OXPROFILE_LUTDATATYPE type) {
    std::vector<_OXPROFILE_LUTDATATYPE> types;
    if (profile == nullptr || profile->GetTagLUTDataType(&types) != 0) return false;
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The first object whose monitor takes front LUT pages (item 0xff01010f).
QORAMonitorInterface* frontGammaDataObject(const std::vector<QORAMonitorInterface*>& objects) {
    for (QORAMonitorInterface* object : objects) {
        if (object->ExistsFrontGammaDataCommand()) return object;
    }
    return nullptr;
}

// Stays 0 without a profile. Callers must treat 0 as no known scale, not as a level to divide by.
unsigned long maxLevel(const QORAMonitorProfile* profile) {
    unsigned long level = 0;
    if (profile != nullptr) profile->GetTagLUTMaxLevel(&level);
    return level;
}

// The table-data form of the 8-bit tables: its scale (the profile's LUT maximum level, or 8 bits
// left-aligned in 16 on monitors with a colour-patch depth) and whether it travels in steps.
struct TableData {
    unsigned int scale;
    signed char reduced;
};

// A non-zero colour-patch depth takes precedence over the profile's maximum level. Without a
// profile the result is scale 0 and not reduced.
TableData tableData(const QORAMonitorProfile* profile) {
    const unsigned long scale = profile && profile->GetColorPatchBitDepth() != 0 ? kTableDataScale : maxLevel(profile);
    return {static_cast<unsigned int>(scale), static_cast<signed char>(profile && profile->IsInputGammaReducedFormat())};
}

}  // namespace

bool QORAMonitor::hasLUTDataType(_OXPROFILE_LUTDATATYPE type) const { return hasType(profile(), type); }

namespace oxc::tonelut {

// Inverse of EncodeCompressed apart from truncation. With gamma 1.0, the word 0x0BFC has mantissa
// 1020 and shift 2, so the level is 1020 / 4 / 1020 = 0.25.
double DecodeCompressed(unsigned short raw, double gamma) {
    const double level = (raw & 0x3FF) / std::ldexp(1.0, (raw >> 10) & 0xF) / 1020.0;
    return std::pow(level, gamma);
}

// Values outside 0..1 are refused in both forms: above 1.0 the mantissa would spill into the
// shift bits and below 0 the power gives no number.
OxError EncodeCompressed(double value, double gamma, unsigned short* raw) {
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value >= 0.0 && value <= 1.0)) return kOutOfRange;
    double v = std::pow(value, 1.0 / gamma) * 1020.0;
    int shift = 0;
    // Doubling until the mantissa reaches 512 uses all ten bits for dark levels, and since only
    // values below 512 are doubled it stays under 1024. With gamma 1.0, 0.25 starts at 255 and
    // ends as 1020 with shift 2. The limit of 15 is what four shift bits hold; it also ends the
    // loop for 0, which becomes 0x3C00 and decodes to 0 again.
    while (v < 512.0 && shift < 15) {
        v *= 2.0;
        ++shift;
    }
    *raw = static_cast<unsigned short>(static_cast<unsigned int>(v) | (shift << 10));
    return 0;
}

// Adding 0.5 before the truncating cast rounds to nearest: 0.5 with a maximum of 1023 gives 511.5,
// stored as 512.
OxError EncodePlain(double value, unsigned long maximum, unsigned short* raw) {
    if (!(value >= 0.0 && value <= 1.0)) return kOutOfRange;
    *raw = static_cast<unsigned short>(static_cast<unsigned long>(maximum * value + 0.5));
    return 0;
}

}  // namespace oxc::tonelut

// ---- LUT switches, 10-bit tables and capabilities ------------------------------------------

signed char QORAMonitor::OxSupportedLUTEnabled() {
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedLUTEnabled(); });
}

OxError QORAMonitor::OxGetLUTEnabled(signed char* front, signed char* second) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetLUTEnabled(front, second); });
}

OxError QORAMonitor::OxSetLUTEnabled(signed char front, signed char second) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetLUTEnabled(front, second); });
}

signed char QORAMonitor::OxSupportedFrontLUTEnabled() {
    return OxSupportedLUTEnabled();
}

OxError QORAMonitor::OxGetFrontLUTEnabled(signed char* enabled) {
    return OxGetLUTEnabled(enabled, nullptr);
}

// The set command takes both switches at once, so the current state is read first and the second
// switch is sent back as it was. If that read fails, nothing is written.
OxError QORAMonitor::OxSetFrontLUTEnabled(signed char enabled) {
    signed char front = 0;
    signed char second = 0;
    const OxError rc = OxGetLUTEnabled(&front, &second);
    if (!done(rc)) return rc;
    // Compared as on or off rather than by value: any non-zero front state equals any enabled
    // value above 0. When they agree, the write is skipped and the result of the read is returned.
    if ((front != 0) == (enabled > 0)) return rc;
    return OxSetLUTEnabled(enabled, second);
}

OxError QORAMonitor::OxGetLUT10bit(double (*first)[1024], double (*second)[1024], double (*third)[1024]) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetLUT10bit(first, second, third); });
}

OxError QORAMonitor::OxSetLUT10bit(double const (*first)[1024], double const (*second)[1024],
                                   double const (*third)[1024]) {
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetLUT10bit(first, second, third); });
}

// The profile has to list data type 2 before the interface objects are asked. OxSupportedLUT8bit
// and ShouldUseTableDataCommands ask the objects directly, so they can see 10-bit support that
// this member denies.
signed char QORAMonitor::OxSupportedLUT10bit() {
    if (!hasType(profile_.get(), 2)) return 0;
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedLUT10bit(); });
}

// An object with 10-bit support counts as 8-bit support as well. Otherwise the flag decides, and
// it stays 0 when no object fills it in.
signed char QORAMonitor::OxSupportedLUT8bit() {
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedLUT10bit(); })) return 1;
    signed char flag = 0;
    firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SupportedLUTData(&flag); });
    return flag;
}

// The answer comes from the profile alone. When the kind list cannot be read, *supported is left
// unwritten, so callers have to set it beforehand, as CheckLUTType does.
OxError QORAMonitor::OxSupportedLUT(signed char* supported, OxCtrlLUTKind kind) {
    std::vector<int> kinds;
    if (!profile_ || profile_->GetTagLUTKindData(&kinds) != 0) return oxc::kFailed;
    if (supported != nullptr) {
        *supported = std::find(kinds.begin(), kinds.end(), kind) != kinds.end() ? 1 : 0;
    }
    return 0;
}

// An unknown depth, from a missing profile or a reported 0, is given as 16, and the call succeeds
// in either case.
OxError QORAMonitor::OxGetFrontLUTPrecision(OxCtrlBitDepth* depth) {
    const int bits = profile_ ? profile_->GetColorCircuitBitDepth() : 0;
    if (depth != nullptr) *depth = bits == 0 ? 16 : bits;
    return 0;
}

// ---- Which commands carry the tables ------------------------------------------------------

// The compressed words hold levels to the power 1/2.2, linear ones in colour mode 10.
double QORAMonitor::toneGamma() {
    // If the mode cannot be read, the gamma falls back to 2.2. OxGetLUT and OxSetLUT both take
    // their gamma from here, so a curve written in one colour mode and read in another decodes
    // differently.
    OxCtrlLumaform mode = 0;
    return done(OxGetLumaform(&mode)) && mode == kLinearMode ? 1.0 : kToneGamma;
}

// Table-data commands need 10-bit support plus either colour mode 7 or 11 or the absence of LUT
// pages. With 10-bit support, pages reported and neither mode present, the answer is false. The
// page flag starts at 0, so an object list that leaves it unset counts as having no pages.
bool QORAMonitor::ShouldUseTableDataCommands() {
    signed char pages = 0;
    firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SupportedLUTPage(&pages); });
    const bool tenBit = firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedLUT10bit(); });
    const bool modes = OxHasLumaform(7) || OxHasLumaform(11);
    return tenBit && (modes || pages == 0);
}

// The tests run from general to specific, and the first that passes ends the check: a kind the
// profile does not list is refused, then colour mode 28 or a product name starting with ZA is
// enough, and only then is the gamma list searched.
OxError QORAMonitor::CheckLUTType(OxCtrlLUTKind kind) {
    signed char flag = 0;
    const OxError rc = OxSupportedLUT(&flag, kind);
    if (!negative(rc) && flag == 0) return oxc::kNotSupported;
    if (OxHasLumaform(28)) return 0;
    if (product_.compare(0, 2, "ZA") == 0) return 0;
    // The gamma list of the capability profile, walked for the special gamma -1.0.
    std::vector<std::pair<unsigned short, double>> gammas;
    if (!profile_ || profile_->GetTagGamma(product_, &gammas) != 0) return oxc::kFailed;
    for (const auto& entry : gammas) {
        if (entry.second == -1.0) return 0;
    }
    return oxc::kEndOfList;
}

// ---- 8-bit tone LUTs ----------------------------------------------------------------------

OxError QORAMonitor::OxGetLUT(const char* /*serial*/, const char* /*product*/, OxCtrlLUTKind kind,
                              double (*lut)[256], const signed char& flag) {
    if (lut == nullptr) return oxc::kNoBuffer;
    // This route leaves before CheckLUTType and the word decoding below; the interface object
    // receives the scale and does the conversion itself.
    if (ShouldUseTableDataCommands()) {
        const TableData table = tableData(profile_.get());
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetLUT8bitData(kind, lut, table.scale, flag, table.reduced);
        });
    }
    OxError rc = CheckLUTType(kind);
    if (rc != 0) return rc;
    unsigned short raw[256] = {};
    rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetLUT(&raw, kind, flag); });
    if (!done(rc)) return rc;
    // Data type 1 marks compressed words, which carry their own scale of 1020; other tables hold
    // plain words that need the profile's maximum level.
    if (hasType(profile_.get(), 1)) {
        const double gamma = toneGamma();
        for (int i = 0; i < 256; ++i) (*lut)[i] = oxc::tonelut::DecodeCompressed(raw[i], gamma);
    } else {
        const unsigned long level = maxLevel(profile_.get());
        // Without a maximum level the division below would give infinities or NaN instead of a
        // curve.
        if (level == 0) return oxc::kFailed;
        for (int i = 0; i < 256; ++i) (*lut)[i] = static_cast<double>(raw[i]) / level;
    }
    return 0;
}

OxError QORAMonitor::OxSetLUT(const char* /*serial*/, const char* /*product*/, OxCtrlLUTKind kind,
                              const double (*lut)[256], const signed char& flag) {
    if (lut == nullptr) return oxc::kNoBuffer;
    if (ShouldUseTableDataCommands()) {
        const TableData table = tableData(profile_.get());
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetLUT8bitData(kind, lut, table.scale, flag, table.reduced);
        });
    }
    OxError rc = CheckLUTType(kind);
    if (rc != 0) return rc;
    unsigned short raw[256] = {};
    // The whole table is encoded before the send at the end, so one value outside 0 to 1 returns
    // an error with nothing written to the monitor.
    if (hasType(profile_.get(), 1)) {
        const double gamma = toneGamma();
        for (int i = 0; i < 256; ++i) {
            rc = oxc::tonelut::EncodeCompressed((*lut)[i], gamma, &raw[i]);
            if (rc != 0) return rc;
        }
    } else {
        const unsigned long level = maxLevel(profile_.get());
        for (int i = 0; i < 256; ++i) {
            rc = oxc::tonelut::EncodePlain((*lut)[i], level, &raw[i]);
            if (rc != 0) return rc;
        }
    }
    const unsigned short (*table)[256] = &raw;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetLUT(table, kind, flag); });
}

// ---- Front LUTs ---------------------------------------------------------------------------

signed char QORAMonitor::OxSupportedFrontLUT(OxCtrlBitDepth depth) {
    // Native front LUT support is asked for first, at whatever depth. Only 10 and 8 can fall back
    // to the ordinary tables, so 12 depends wholly on the interface objects.
    if (firstTrue(interfaces_, [&](QORAMonitorInterface& o) { return o.SupportedFrontLUT(depth); })) return 1;
    if (depth == 10) return OxSupportedLUT10bit();
    if (depth == 8) return OxSupportedLUT8bit();
    return 0;
}

OxError QORAMonitor::OxGetFrontLUTSize(OxCtrlBitDepth depth, unsigned int* size) {
    if (!OxSupportedFrontLUT(depth)) {
        if (size != nullptr) *size = 0;
        return oxc::kNotSupported;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetFrontLUTSize(depth, size); });
}


// The result is the raw number that stands for 1.0 at this depth, which OxIsEqualLUT uses as its
// scale. *value is written on failure too.
OxError QORAMonitor::OxGetFrontLUTMaxRawValue(OxCtrlBitDepth depth, unsigned int* value) {
    unsigned int v = 0;
    OxError rc = 0;
    if (QORAMonitorInterface* object = frontGammaDataObject(interfaces_)) {
        if (profile_ && depth == profile_->GetColorPatchBitDepth()) {
            v = static_cast<unsigned int>(maxLevel(profile_.get()));
        } else {
            rc = oxc::kNotSupported;
        }
        // A depth other than the colour-patch depth also arrives here with 0, so the object's own
        // answer replaces the kNotSupported set above.
        if (v == 0) {
            const unsigned int container = profile_ ? static_cast<unsigned int>(profile_->GetColorCircuitBitDepth()) : 0;
            rc = object->GetFrontLUTMaxValue(depth, container, &v);
        }
    } else if (depth == 10) {
        if (OxSupportedLUT10bit()) {
            // 0xFFC0 is 1023 x 64, ten set bits at the top of a 16-bit word.
            v = 0xFFC0;
        } else {
            rc = oxc::kNotSupported;
        }
    } else if (depth == 8) {
        if (!OxSupportedLUT8bit()) {
            rc = oxc::kNotSupported;
        } else {
            v = static_cast<unsigned int>(maxLevel(profile_.get()));
            // Follows the scale tableData picks, so raw values match what the table-data commands
            // use. Compressed tables without a profile level take 1020, the divisor of
            // DecodeCompressed.
            if (ShouldUseTableDataCommands()) {
                if (profile_ && profile_->GetColorPatchBitDepth() != 0) v = kTableDataScale;
            } else if (v == 0 && hasType(profile_.get(), 1)) {
                v = 1020;
            }
        }
    } else {
        rc = oxc::kNotSupported;
    }
    if (value != nullptr) *value = v;
    return rc;
}

OxError QORAMonitor::OxGetFrontLUT(OxCtrlBitDepth depth, double* c1, double* c2, double* c3,
                                   unsigned int count) {
    // A front LUT page object takes every depth, and the 10-bit and 8-bit fallbacks below are then
    // not tried.
    if (frontGammaDataObject(interfaces_) != nullptr) {
        const unsigned long scale = profile_ && static_cast<unsigned int>(depth) == profile_->GetLUTMaxValueBitCount()
                                        ? maxLevel(profile_.get()) : 0;
        const unsigned int container = profile_ ? static_cast<unsigned int>(profile_->GetColorCircuitBitDepth()) : 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.GetFrontLUT(depth, c1, c2, c3, count, container, scale);
        });
    }
    double* curves[3] = {c1, c2, c3};
    if (depth == 10) {
        if (!OxSupportedLUT10bit()) return oxc::kNotSupported;
        // The 10-bit read fills whole tables of 1024, while the caller's arrays may hold only
        // count entries, so it goes through buffers. A null curve is passed on as null and left
        // out of the copy.
        std::vector<double> buffers(3 * 1024, 0.0);
        auto table = [&](int k) {
            return curves[k] ? reinterpret_cast<double (*)[1024]>(&buffers[1024 * k]) : nullptr;
        };
        const OxError rc = OxGetLUT10bit(table(0), table(1), table(2));
        if (done(rc)) {
            // A smaller count gives the first entries of the table, not a resampled curve: 256
            // yields entries 0 to 255 of 1024.
            const unsigned int n = std::min(count, 1024u);
            for (int k = 0; k < 3; ++k) {
                if (curves[k]) std::copy_n(&buffers[1024 * k], n, curves[k]);
            }
        }
        return rc;
    }
    if (depth == 8) {
        if (!OxSupportedLUT8bit()) return oxc::kNotSupported;
        const unsigned int n = std::min(count, 256u);
        OxError rc = 0;
        bool first = true;
        for (int k = 0; k < 3; ++k) {
            if (curves[k] == nullptr) continue;
            if (!first && !done(rc)) return rc;
            first = false;
            double buffer[256] = {};
            const signed char flag = 0;
            // The LUT kind is the curve's position plus 1, so skipping a null c1 still reads c2 as
            // kind 2.
            rc = OxGetLUT(serial_.c_str(), product_.c_str(), k + 1, &buffer, flag);
            std::copy_n(buffer, n, curves[k]);
        }
        return rc;
    }
    return oxc::kNotSupported;
}

OxError QORAMonitor::OxSetFrontLUT(OxCtrlBitDepth depth, const double* c1, const double* c2,
                                   const double* c3, unsigned int count) {
    if (frontGammaDataObject(interfaces_) != nullptr) {
        const unsigned long scale = profile_ && static_cast<unsigned int>(depth) == profile_->GetLUTMaxValueBitCount()
                                        ? maxLevel(profile_.get()) : 0;
        const unsigned int container = profile_ ? static_cast<unsigned int>(profile_->GetColorCircuitBitDepth()) : 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetFrontLUT(depth, c1, c2, c3, count, container, scale);
        });
    }
    const double* curves[3] = {c1, c2, c3};
    if (depth == 10) {
        if (!OxSupportedLUT10bit()) return oxc::kNotSupported;
        // Unlike the read, which shortens its copy, a write needs a full table. Extra entries are
        // accepted and ignored.
        if (count < 1024) return kCountMismatch;
        std::vector<double> buffers(3 * 1024, 0.0);
        // Each call fills its own third of the buffer, so the order in which the three arguments
        // are evaluated does not matter.
        auto table = [&](int k) -> const double (*)[1024] {
            if (!curves[k]) return nullptr;
            std::copy_n(curves[k], 1024, &buffers[1024 * k]);
            return reinterpret_cast<const double (*)[1024]>(&buffers[1024 * k]);
        };
        return OxSetLUT10bit(table(0), table(1), table(2));
    }
    if (depth == 8) {
        if (!OxSupportedLUT8bit()) return oxc::kNotSupported;
        if (count < 256) return kCountMismatch;
        OxError rc = 0;
        for (int k = 0; k < 3; ++k) {
            if (curves[k] == nullptr) continue;
            // The previous curve's result is tested before the next is sent. If c2 fails, c3 is
            // not sent, but c1 stays written.
            if (!done(rc)) return rc;
            double buffer[256];
            std::copy_n(curves[k], 256, buffer);
            const signed char flag = 0;
            rc = OxSetLUT(serial_.c_str(), product_.c_str(), k + 1, &buffer, flag);
        }
        return rc;
    }
    return oxc::kNotSupported;
}

signed char QORAMonitor::OxIsEqualLUT(OxCtrlLUTType type, const double* a, const double* b,
                                      unsigned int count, unsigned int limit) {
    if (a == nullptr || b == nullptr) return 0;
    unsigned long scale = 0;
    if (type == 0) {
        // The depth is not given, so it is inferred from the length: the first of 8, 10 and 12
        // whose table size equals count supplies the scale.
        for (OxCtrlBitDepth depth : {8, 10, 12}) {
            unsigned int size = 0;
            if (negative(OxGetFrontLUTSize(depth, &size)) || size != count) continue;
            unsigned int maximum = 0;
            if (negative(OxGetFrontLUTMaxRawValue(depth, &maximum))) return 0;
            scale = maximum;
            break;
        }
    } else if (type == 16) {
        if (profile_ && profile_->getMediaEmu() != 0 && count == 1021) scale = kTableDataScale;
    } else {
        return 0;
    }
    // With scale 0 every finite value would round to raw 0 and unlike curves would compare as
    // equal.
    if (scale == 0) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        // The bound of 1e6 keeps the scaled value well inside long long, since the scale fits 32
        // bits. NaN differs even from itself, so a NaN entry makes the curves unequal.
        if (!std::isfinite(a[i]) || !std::isfinite(b[i]) || std::fabs(a[i]) > 1e6 || std::fabs(b[i]) > 1e6) {
            // No raw value to compare: only identical values match.
            if (a[i] != b[i]) return 0;
            continue;
        }
        // Differences count in raw steps: at scale 65280, 0.5 becomes 32640 and 0.50001 becomes
        // 32641, equal for a limit of 1 but not for 0.
        const long long ra = static_cast<long long>(a[i] * scale + 0.5);
        const long long rb = static_cast<long long>(b[i] * scale + 0.5);
        if (std::llabs(ra - rb) > static_cast<long long>(limit)) return 0;
    }
    return 1;
}
