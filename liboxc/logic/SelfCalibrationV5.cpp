// Self-calibration V5 objects on one interface: their creation with the support bytes of what
// the monitor offers, and reading and writing them whole. Monitors with the V5 category-ID
// items carry the objects there; the others carry what the older fixed formats hold (target V3,
// result V4, the first result setting), so that a caller always works with the V5 objects.
#include <memory>

#include "calibration/SelfCalV5Objects.h"
#include "calibration/V5Transfer.h"
#include "logic/QORAMonitorInterface.h"

using namespace qora_oxc;

namespace {

// Moves targets, results and result settings between a caller's V5 objects and the monitor. A read
// creates an object with its support bytes, then handOut runs a lambda that fills the values, from
// parsed categories if the V5 item exists and otherwise field by field from an older struct. A
// write runs inside guarded and takes the same fork the other way round. Both wrappers turn an
// OxErrorException into its error code. The support queries at the end test the same items as the
// reads and writes, so the lists of items have to be kept in step.
constexpr _OxID kTargetV5 = 0xFF03002B;
constexpr _OxID kResultV5 = 0xFF030071;
constexpr _OxID kSettingV5 = 0xFF030070;
constexpr _OxID kTargetV2 = 0xFF030026;
constexpr _OxID kTargetV1 = 0xFF030020;
constexpr _OxID kResultV3 = 0xFF03005E;
constexpr _OxID kResultV2 = 0xFF030058;
constexpr _OxID kResultV1 = 0xFF030050;
constexpr _OxID kSettingV1 = 0xFF030057;
constexpr _OxID kLimited109 = 0xFF01011A;
// A V5 result block larger than this carries has-measured-black and the Limited109 colours.
constexpr unsigned long kResultV5BaseSize = 148;

// Runs `fill` on a new object; hands the object out only when everything passed, so a caller
// never sees a half-filled one.
template <typename Object, typename Fill>
OxError handOut(Object** out, Object* created, Fill fill) {
    // Takes ownership before anything else, so the object is freed on an error code and on an
    // exception alike. Only the release at the end passes it to the caller.
    std::unique_ptr<Object> object(created);
    *out = nullptr;
    // Other exceptions, such as a failed allocation, are not turned into a code and travel on to
    // the caller; the object is freed in that case too.
    try {
        const OxError rc = fill(object->v);
        if (!oxc::done(rc))
            return rc;
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    }
    *out = object.release();
    // Any code that done() accepts is reported as a plain 0 here.
    return 0;
}

// For writes, where there is no object to hand over. Unlike handOut, it passes the operation's own
// code through unchanged.
template <typename Op>
OxError guarded(Op op) {
    try {
        // The exception may come from a check, a serializer or the transfer itself; all of them
        // run inside this call.
        return op();
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    }
}

}  // namespace

// ---- creation ------------------------------------------------------------------------------

OxError QORAMonitorInterface::CreateSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, unsigned int lutLength,
                                                    bool category0Only) {
    // Once this check has passed, the call returns 0 with a new object that belongs to the caller.
    // GetCurrentSelfCalTargetV5 relies on that.
    if (out == nullptr)
        return oxc::kNoBuffer;
    const unsigned char v5 = Supported(kTargetV5) ? 1 : 0;
    // Looks at kTargetV2 and not at kTargetV1, so a monitor with just the V1 item gets 0 for gamut
    // clipping and enable below.
    const unsigned char v3 = Supported(kTargetV2) ? 1 : 0;
    auto* target = new OxCtrlSelfCalTargetV5;
    SelfCalTargetV5Values& t = target->v;
    // Starts with everything marked as supported, after which the exceptions are set one by one. A
    // property added later counts as supported until a line here says otherwise.
    t.support.fill(1);
    for (unsigned p : {kTargetID, kTargetBlackLuminance, kTargetCalPriority, kTargetHLGSystemGamma,
                       kTargetHLGClipping, kTargetLUTAdjustable, kTargetLUTThreshold, kTargetLUTValue})
        t.support[p] = v5;
    // Carried by the V5 item as well as by the older one, so either is enough.
    t.support[kTargetGamutClipping] = v5 || v3;
    t.support[kTargetLimited109Optimization] = Supported(kLimited109) ? 1 : 0;
    // Follows the older item alone: a monitor with kTargetV5 and no kTargetV2 gets 0, one with
    // both gets 1.
    t.support[kTargetEnable] = v3;
    t.lutLength = lutLength;
    t.category0Only = category0Only ? 1 : 0;
    *out = target;
    return 0;
}

OxError QORAMonitorInterface::CreateSelfCalResultV5(OxCtrlSelfCalResultV5** out) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    const bool v5 = Supported(kResultV5) != 0;
    // Black needs the V5 or the V3 item. The two oldest result items still count for the target
    // gamma index through the flag below.
    const bool v4 = Supported(kResultV3) != 0;
    const bool older = v4 || Supported(kResultV2) || Supported(kResultV1);
    // The size is asked for only when the V5 item exists. A block of exactly 148 bytes is not
    // extended, and a failed size query gives 0, which also counts as not extended.
    const bool extended = v5 && SelfCalResultV5Size() > kResultV5BaseSize;
    auto* result = new OxCtrlSelfCalResultV5;
    SelfCalResultV5Values& r = result->v;
    r.support.fill(1);
    r.support[kResultBlack] = v5 || v4;
    // Depends on the older items even when the V5 item is present, because the V5 path does not
    // make up for it.
    r.support[kResultTargetGammaIndex] = older;
    r.support[kResultHasMeasuredBlack] = extended;
    r.support[kResultLimited109] = extended;
    *out = result;
    return 0;
}

OxError QORAMonitorInterface::CreateSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out,
                                                           unsigned int lutLength) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    const unsigned char v5 = Supported(kSettingV5) ? 1 : 0;
    auto* setting = new OxCtrlSelfCalResultSettingV5;
    SelfCalResultSettingV5Values& s = setting->v;
    s.support.fill(1);
    // These properties have no place in the older setting, so without the V5 item they are marked
    // as unsupported.
    for (unsigned p : {kSettingGammaArea, kSettingTargetGamma, kSettingHLGSystemGamma, kSettingHLGClipping, kSettingLUT})
        s.support[p] = v5;
    s.support[kSettingLimited109Setting] = Supported(kLimited109) ? 1 : 0;
    // All three tables get the same length, filled with 0.0. A length of 0 leaves them empty.
    for (auto* lut : {&s.lutRed, &s.lutGreen, &s.lutBlue})
        lut->assign(lutLength, 0.0);
    *out = setting;
    return 0;
}

// ---- reading -------------------------------------------------------------------------------

OxError QORAMonitorInterface::GetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5** out, unsigned int lutLength,
                                                        unsigned int bitDepth, unsigned int maxLevel,
                                                        bool category0Only) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    OxCtrlSelfCalTargetV5* created = nullptr;
    // The return code needs no look: the one error this call returns is for a null pointer, and
    // &created is not null.
    CreateSelfCalTargetV5(&created, lutLength, category0Only);
    // The lambda captures by reference, which holds because handOut runs it before returning.
    return handOut(out, created, [&](SelfCalTargetV5Values& t) -> OxError {
        if (Supported(kTargetV5)) {
            CategoryData categories;
            const OxError rc = v5transfer::ReadCategories(*this, kTargetV5, &categories, category0Only);
            if (oxc::done(rc))
                ParseSelfCalTargetV5(categories, &t, bitDepth, maxLevel);
            return rc;
        }
        // Returning a code from here makes handOut free the new object and leave *out null.
        if (!Supported(kTargetV2) && !Supported(kTargetV1))
            return oxc::kNotSupported;
        // Zeroed first, so a field the call does not fill reads as 0 and not as leftover memory.
        OxCtrlSelfCalibrationTargetV3 old{};
        const OxError rc = GetSelfCalibrationTargetV3(&old);
        if (!oxc::done(rc))
            return rc;
        // The older ID is turned into a signed 16-bit number, so 0xFFFF becomes -1. The write path
        // casts it back to unsigned, and -1 is 0xFFFF again.
        t.setIDInt16(static_cast<int16_t>(old.id));
        t.luminance = old.luminance;
        t.white = old.white;
        t.colorTemperature = old.colorTemperature;
        t.colorGamut = old.colorGamut;
        t.red = old.red;
        t.green = old.green;
        t.blue = old.blue;
        t.gamutClipping = static_cast<unsigned char>(old.gamutClipping);
        t.enable = static_cast<unsigned char>(old.enable);
        // The older formats give the gamma as an index. The type is set to 0 and the value is
        // worked out from the same index, so that index and value agree.
        t.gammaType = 0;
        t.gammaIndex = static_cast<int32_t>(old.gamma);
        t.gammaValue = GammaValueFromIndex(t.gammaIndex);
        return rc;
    });
}

OxError QORAMonitorInterface::GetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5** out) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    OxCtrlSelfCalResultV5* created = nullptr;
    CreateSelfCalResultV5(&created);
    // Same pattern as for the target: the object and its support bytes exist first, then either
    // the categories or the older struct supply the values.
    return handOut(out, created, [&](SelfCalResultV5Values& r) -> OxError {
        if (Supported(kResultV5)) {
            CategoryData categories;
            const OxError rc = v5transfer::ReadCategories(*this, kResultV5, &categories, false);
            if (oxc::done(rc))
                ParseSelfCalResultV5(categories, &r);
            return rc;
        }
        if (!Supported(kResultV3) && !Supported(kResultV2) && !Supported(kResultV1))
            return oxc::kNotSupported;
        OxCtrlSelfCalibrationResultV4 old{};
        const OxError rc = GetSelfCalibrationResultV4(&old);
        if (!oxc::done(rc))
            return rc;
        r.error = old.error;
        r.luminance = old.luminance;
        r.white = old.white;
        r.red = old.red;
        r.green = old.green;
        r.blue = old.blue;
        // Copied whichever older item the monitor has. The support byte for black, set at
        // creation, is what tells whether the monitor really provides it.
        r.black = old.black;
        r.targetGammaIndex = static_cast<int32_t>(old.gamma);
        return rc;
    });
}

OxError QORAMonitorInterface::GetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5** out,
                                                               unsigned int bitDepth, unsigned int maxLevel) {
    if (out == nullptr)
        return oxc::kNoBuffer;
    OxCtrlSelfCalResultSettingV5* created = nullptr;
    // The LUTs start empty and take the size of what the monitor sends.
    CreateSelfCalResultSettingV5(&created, 0);
    return handOut(out, created, [&](SelfCalResultSettingV5Values& s) -> OxError {
        if (Supported(kSettingV5)) {
            CategoryData categories;
            const OxError rc = v5transfer::ReadCategories(*this, kSettingV5, &categories, false);
            if (oxc::done(rc))
                ParseSelfCalResultSettingV5(categories, &s, bitDepth, maxLevel);
            return rc;
        }
        if (!Supported(kSettingV1))
            return oxc::kNotSupported;
        // The older setting supplies brightness, contrast and the two matrices. The tables stay
        // empty, as created with length 0.
        OxCtrlSelfCalibrationResultSetting old{};
        const OxError rc = GetSelfCalibrationResultSetting(&old);
        if (!oxc::done(rc))
            return rc;
        s.brightness = static_cast<uint32_t>(old.brightness);
        s.contrast = static_cast<uint32_t>(old.contrast);
        // Nine entries are copied into each matrix, so both destinations must hold at least nine.
        std::copy(old.gainMatrix, old.gainMatrix + 9, s.gainMatrix.begin());
        std::copy(old.emulationMatrix, old.emulationMatrix + 9, s.emulationMatrix.begin());
        return rc;
    });
}

// ---- writing -------------------------------------------------------------------------------

OxError QORAMonitorInterface::SetCurrentSelfCalTargetV5(OxCtrlSelfCalTargetV5* target, unsigned int bitDepth,
                                                        unsigned int maxLevel) {
    if (target == nullptr)
        return oxc::kBadArgument;
    return guarded([&]() -> OxError {
        const SelfCalTargetV5Values& t = target->v;
        // Runs before the choice of format, so V5 and older monitors are held to the same check.
        // No result is looked at, so a refusal can only come as an exception, which guarded turns
        // into a code.
        CheckSelfCalTargetV5ForWrite(t);
        if (Supported(kTargetV5))
            return v5transfer::WriteCategories(*this, kTargetV5, SerializeSelfCalTargetV5(t, bitDepth, maxLevel));
        if (!Supported(kTargetV2) && !Supported(kTargetV1))
            return oxc::kNotSupported;
        // Fields not set below go out as 0.
        OxCtrlSelfCalibrationTargetV3 old{};
        old.enable = static_cast<signed char>(t.enable);
        old.id = static_cast<uint16_t>(t.idInt16());
        old.luminance = t.luminance;
        old.white = t.white;
        old.colorTemperature = t.colorTemperature;
        old.colorGamut = t.colorGamut;
        old.red = t.red;
        old.green = t.green;
        old.blue = t.blue;
        // A gamma given by a value the older formats have no index for is refused, not sent as
        // "no gamma".
        old.gamma = GammaIndexForOlderTarget(t);
        old.gamutClipping = static_cast<signed char>(t.gamutClipping);
        return SetSelfCalibrationTargetV3(old);
    });
}

OxError QORAMonitorInterface::SetCurrentSelfCalResultV5(OxCtrlSelfCalResultV5* result) {
    if (result == nullptr)
        return oxc::kBadArgument;
    return guarded([&]() -> OxError {
        const SelfCalResultV5Values& r = result->v;
        if (Supported(kResultV5))
            return v5transfer::WriteCategories(*this, kResultV5, SerializeSelfCalResultV5(r));
        // The same three items as in the read. If the lists differ, a result could be read from a
        // monitor and then refused when written back.
        if (!Supported(kResultV3) && !Supported(kResultV2) && !Supported(kResultV1))
            return oxc::kNotSupported;
        OxCtrlSelfCalibrationResultV4 old{};
        old.error = static_cast<uint16_t>(r.error);
        old.luminance = r.luminance;
        old.white = r.white;
        old.red = r.red;
        old.green = r.green;
        old.blue = r.blue;
        old.black = r.black;
        // The older result takes the gamma as an index, the counterpart of the line that fills
        // targetGammaIndex on reading.
        old.gamma = r.targetGammaIndex;
        return SetSelfCalibrationResultV4(old);
    });
}

OxError QORAMonitorInterface::SetCurrentSelfCalResultSettingV5(OxCtrlSelfCalResultSettingV5* setting,
                                                               unsigned int bitDepth, unsigned int maxLevel) {
    if (setting == nullptr)
        return oxc::kBadArgument;
    return guarded([&]() -> OxError {
        const SelfCalResultSettingV5Values& s = setting->v;
        if (Supported(kSettingV5))
            return v5transfer::WriteCategories(*this, kSettingV5,
                                               SerializeSelfCalResultSettingV5(s, bitDepth, maxLevel));
        if (!Supported(kSettingV1))
            return oxc::kNotSupported;
        // Carries what the older format has room for: brightness, contrast and the two matrices.
        // The gamma settings and the tables in s are not sent on this path.
        OxCtrlSelfCalibrationResultSetting old{};
        old.brightness = s.brightness;
        old.contrast = s.contrast;
        // Copies the whole matrix, so its size must not exceed the nine entries the older array is
        // read with.
        std::copy(s.gainMatrix.begin(), s.gainMatrix.end(), old.gainMatrix);
        std::copy(s.emulationMatrix.begin(), s.emulationMatrix.end(), old.emulationMatrix);
        return SetSelfCalibrationResultSetting(old);
    });
}

// ---- support -------------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfCalibrationV5() {
    // Stricter than the three calls below: all three V5 items must be there. A monitor with V5
    // targets and older results gives 0 here although each kind can still be used.
    return Supported(kTargetV5) && Supported(kResultV5) && Supported(kSettingV5) ? 1 : 0;
}

signed char QORAMonitorInterface::SupportedSelfCalTargetV5() {
    // True if any generation will do, since the reads and writes above translate between them.
    return Supported(kTargetV5) || Supported(kTargetV2) || Supported(kTargetV1) ? 1 : 0;
}

signed char QORAMonitorInterface::SupportedSelfCalResultV5() {
    return Supported(kResultV5) || Supported(kResultV3) || Supported(kResultV2) || Supported(kResultV1) ? 1 : 0;
}

signed char QORAMonitorInterface::SupportedSelfCalResultSettingV5() {
    return Supported(kSettingV5) || Supported(kSettingV1) ? 1 : 0;
}

signed char QORAMonitorInterface::SupportedSelfCalTargetV5Property(OxCtrlSelfCalTargetV5Property property) {
    // Answers for the Limited109 property alone; any other property gives 0. The monitor must have
    // some target item as well as kLimited109.
    return property == OXC_SELFCAL_V5_PROPERTY_LIMITED109 && SupportedSelfCalTargetV5() && Supported(kLimited109);
}

signed char QORAMonitorInterface::SupportedSelfCalResultV5Property(OxCtrlSelfCalResultV5Property property) {
    // Tests kLimited109, whereas the support byte in a created result goes by the size of the V5
    // block, so the two can differ.
    return property == OXC_SELFCAL_V5_PROPERTY_LIMITED109 && SupportedSelfCalResultV5() && Supported(kLimited109);
}

signed char QORAMonitorInterface::SupportedSelfCalResultSettingV5Property(
    OxCtrlSelfCalResultSettingV5Property property) {
    return property == OXC_SELFCAL_V5_PROPERTY_LIMITED109 && SupportedSelfCalResultSettingV5() &&
           Supported(kLimited109);
}

// These calls report single items and do not fold the generations together as the Supported calls
// above do. They suit a caller that has to know which format the monitor really uses.
signed char QORAMonitorInterface::HasCommandSelfCalTargetV5() { return Supported(kTargetV5); }
signed char QORAMonitorInterface::HasCommandSelfCalResultV5() { return Supported(kResultV5); }
signed char QORAMonitorInterface::HasCommandSelfCalResultSettingV5() { return Supported(kSettingV5); }
signed char QORAMonitorInterface::HasCommandSelfCalTargetV2() { return Supported(kTargetV2); }
signed char QORAMonitorInterface::HasCommandSelfCalTargetV1() { return Supported(kTargetV1); }
signed char QORAMonitorInterface::HasCommandSelfCalResultV3() { return Supported(kResultV3); }
signed char QORAMonitorInterface::HasCommandSelfCalResultV2() { return Supported(kResultV2); }
signed char QORAMonitorInterface::HasCommandSelfCalResultV1() { return Supported(kResultV1); }
signed char QORAMonitorInterface::HasCommandSelfCalResultSettingV1() { return Supported(kSettingV1); }

unsigned long QORAMonitorInterface::SelfCalResultV5Size() {
    unsigned long size = 0;
    // A failed query is reported as 0 instead of an error, which CreateSelfCalResultV5 then takes
    // as a block without the extended part.
    if (!oxc::done(GetFixedData(kResultV5, nullptr, nullptr, nullptr, &size)))
        return 0;
    return size;
}
