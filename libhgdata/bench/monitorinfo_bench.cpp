// Writes and parses the maximal monitor record through the data model, side by side with the
// same document built and read through tinyxml2 directly: the direct form is the floor that
// the record layer's cost is measured against.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "../tests/support/MaximalMonitorInfo.h"

namespace {

using Element = tinyxml2::XMLElement;
using hg::property;

// ----------------------------------------------------------------------------- raw writing

Element* add(Element* parent, const char* name) {
    // The document allocates and owns the node, so nothing here is freed by hand. The parent must
    // belong to that same document, which is why it is reached through the parent. Appending at
    // the end makes the order of calls the order of elements in the output.
    Element* e = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(e);
    return e;
}

// Takes an XMLNode rather than an Element so that the document itself can serve as parent for the
// outermost record. Both version attributes are written whether or not their isSet flags are up,
// and in this order, because the result is later compared as plain text.
Element* addRoot(tinyxml2::XMLNode* parent, const char* name, const hg::DataObject& record) {
    Element* e = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(e);
    e->SetAttribute("Version", record.version.value);
    e->SetAttribute("MinorVersion", record.minorVersion.value);
    return e;
}

// An empty string still gets a text node, so the element comes out with an opening and a closing
// tag instead of the short self-closed form. Callers that want no element for empty text must test
// for that themselves.
void addText(Element* parent, const char* name, const std::string& text) {
    add(parent, name)->SetText(text.c_str());
}
// An unset property leaves no element at all, while one that is set to an empty string leaves an
// empty element. readText keeps the same distinction, so both states survive a write followed by a
// read.
void addText(Element* parent, const char* name, const property<std::string>& p) {
    if (p.isSet)
        addText(parent, name, p.value);
}
void addUInt(Element* parent, const char* name, uint32_t v) {
    add(parent, name)->SetText(v);
}
void addUInt(Element* parent, const char* name, const property<uint32_t>& p) {
    if (p.isSet)
        addUInt(parent, name, p.value);
}
void addInt(Element* parent, const char* name, int32_t v) {
    add(parent, name)->SetText(v);
}
void addBool(Element* parent, const char* name, const property<bool>& p) {
    if (p.isSet)
        add(parent, name)->SetText(p.value ? "true" : "false");
}

// Builds the list form used for every numeric array: {10, 20, 30} becomes "10|20|30", a single
// value has no separator, and an empty vector gives an empty string. readArray takes the same form
// apart again.
template <typename T>
std::string joined(const std::vector<T>& values) {
    std::string text;
    // Eleven characters cover the ten digits of 4294967295 plus one separator. This is only a
    // reservation to save reallocations, and the string still grows if the text turns out longer.
    text.reserve(values.size() * 11);
    char buffer[16];
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += '|';
        // to_chars writes no terminating NUL, so the text is appended as the range from the
        // buffer's start to the returned end pointer. Appending the buffer as a C string would
        // pick up stale characters from earlier, longer numbers.
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
    }
    return text;
}

// Creates the element even for an empty vector. Where only certain lengths are allowed, the caller
// checks the size before calling.
template <typename T>
void addArray(Element* parent, const char* name, const std::vector<T>& values) {
    addText(parent, name, joined(values));
}

void writeSchedule(Element* parent, const hg::SelfCalibrationSchedule& s) {
    Element* root = addRoot(parent, "SelfCalibrationSchedule", s);
    // Without a type the element is left with its two version attributes and no children, so a
    // Timing value in the record is not written either.
    if (!s.type.isSet)
        return;
    Element* t = add(root, "Type");
    t->SetAttribute("Type", s.type.value);
    // The type number decides which interval fields go out. Timing follows the switch and is
    // therefore written for any type that is set, provided the property itself is set.
    switch (s.type.value) {
        case 1:
            addUInt(t, "IntervalMonth", s.intervalMonth);
            addUInt(t, "ThWeek", s.thWeek);
            addUInt(t, "Weekday", s.weekday);
            addUInt(t, "Hour", s.hour);
            addUInt(t, "Minute", s.minute);
            break;
        default:
            break;  // the maximal record uses the monthly schedule only
    }
    addText(t, "Timing", s.timing);
}

// Writes the four groups without looking at their isSet flags: each gets an element and a Type
// attribute from whatever value the record holds. The Type string then decides which children
// follow, so a brightness of type "Candela" gets a Value child while one of type "SyncSignal"
// carries the attribute alone.
void writeParameterSetting(Element* parent, const hg::ParameterSetting& p, bool hdr) {
    Element* root = addRoot(parent, "ParameterSetting", p);
    const auto& b = p.brightness.value;
    Element* e = add(root, "Brightness");
    e->SetAttribute("Type", b.type.c_str());
    if (b.type == "Candela" || b.type == "Percent")
        addUInt(e, "Value", b.value);
    const auto& w = p.whitePoint.value;
    e = add(root, "WhitePoint");
    e->SetAttribute("Type", w.type.c_str());
    if (w.type == "Temperature") {
        addUInt(e, "Temperature", w.temperature);
    } else if (w.type == "Fixed") {
        addText(e, "Fixed", w.fixed);
    }
    const auto& g = p.gamma.value;
    e = add(root, "Gamma");
    e->SetAttribute("Type", g.type.c_str());
    if (g.type == "Value") {
        addUInt(e, "Value", g.value);
    } else if (g.type == "Fixed") {
        addText(e, "Fixed", g.fixed);
        // Clipping goes with the two fixed curves named here only. A gamma of type "Value", or a
        // fixed one with any other name, gets no PQHLGClipping element even if the record holds a
        // number or text for it.
        if (g.fixed == "HLG" || g.fixed == "PQ")
            addText(e, "PQHLGClipping", g.pqhlgClipping);
    }
    // Stands outside the type chain on purpose of the format: with hdr true the system gamma is
    // offered for every gamma type, and with hdr false it is left out for every one.
    if (hdr)
        addUInt(e, "HLGSystemGamma", g.hlgSystemGamma);
    const auto& m = p.gamut.value;
    e = add(root, "Gamut");
    e->SetAttribute("Type", m.type.c_str());
    if (m.type == "Fixed")
        addText(e, "Fixed", m.fixed);
    addUInt(e, "Clipping", m.clipping);
    addUInt(root, "Limited109Setting", p.limited109Setting);
}

// Common form of the groups that have one Type attribute and one possible child. The attribute is
// written for any set group, but the callback adds the child only when the type equals valueType.
// A brightness of type "Value" gets a Value element, and one of another type has just the
// attribute.
template <typename Group>
void writeTyped(Element* root, const char* name, const property<Group>& g, const char* valueType,
                void (*value)(Element*, const Group&)) {
    if (!g.isSet)
        return;
    Element* e = add(root, name);
    e->SetAttribute("Type", g.value.type.c_str());
    if (g.value.type == valueType)
        value(e, g.value);
}

// The Type here is a fixed word, not taken from the record. readCoordinate does not look at it and
// goes straight for x and y.
void writeCoordinate(Element* parent, const char* name,
                     const hg::TargetSetting::gamut_t::coordinate& c) {
    Element* e = add(parent, name);
    e->SetAttribute("Type", "Coordinate");
    addUInt(e, "x", c.x);
    addUInt(e, "y", c.y);
}

// At most one child is written, the one named by the channel's type, even if the record also holds
// values for the others. An unlisted type yields an element with only its attribute.
void writeChannel(Element* parent, const char* name,
                  const hg::TargetSetting::gamma_t::gamma_color& c) {
    Element* e = add(parent, name);
    e->SetAttribute("Type", c.type.c_str());
    if (c.type == "Formula") {
        addUInt(e, "Formula", c.formula);
    } else if (c.type == "Standard") {
        addText(e, "Standard", c.standard);
    } else if (c.type == "Lut") {
        addArray(e, "Lut", c.lut);
    } else if (c.type == "Lut24") {
        addArray(e, "Lut24", c.lut24);
    }
}

// This overload writes six child elements with lower-case names below a named group. The overload
// for MonitorParameter instead spreads the colours over combined names directly under the record.
// The type of the third argument selects between them.
void writeSixColors(
    Element* parent, const char* name,
    const hg::TargetSetting::advanced_settings_t::advanced_settings_six_colors_t& c) {
    Element* e = add(parent, name);
    addInt(e, "red", c.red);
    addInt(e, "green", c.green);
    addInt(e, "blue", c.blue);
    addInt(e, "cyan", c.cyan);
    addInt(e, "magenta", c.magenta);
    addInt(e, "yellow", c.yellow);
}

// The sequence of elements here is part of the result. sameDocument compares complete texts, so
// moving a call up or down makes the benchmarks refuse to run even though the readers look
// elements up by name.
void writeTargetSetting(Element* parent, const hg::TargetSetting& t, bool hdr) {
    using T = hg::TargetSetting;
    Element* root = addRoot(parent, "TargetSetting", t);
    addText(root, "HuegateVersion", t.huegateVersion);
    addText(root, "Lumaform", t.lumaform);
    // A lambda without captures converts only to a function pointer with its exact signature.
    // Passing this one for black level as well as brightness therefore relies on both group types
    // being the same type, and the "standard" lambda relies on that for the white point, gamma and
    // gamut groups.
    auto value = [](Element* e, const T::brightness_t& b) { addUInt(e, "Value", b.value); };
    auto standard = [](Element* e, const T::white_point_v7_t& s) {
        addText(e, "Standard", s.standard);
    };
    // The template argument is spelled out because Group cannot be deduced from a lambda. Once it
    // is given, the conversion to the function pointer parameter is allowed.
    writeTyped<T::brightness_t>(root, "Brightness", t.brightness, "Value", value);
    writeTyped<T::black_level_t>(root, "BlackLevel", t.blackLevel, "Value", value);
    if (t.whitePoint.isSet) {
        const auto& w = t.whitePoint.value;
        Element* e = add(root, "WhitePoint");
        e->SetAttribute("Type", w.type.c_str());
        if (w.type == "Temperature") {
            addUInt(e, "Temperature", w.temperature);
        } else if (w.type == "Coordinate") {
            addUInt(e, "x", w.coordinate.x);
            addUInt(e, "y", w.coordinate.y);
        }
    }
    writeTyped<T::white_point_v7_t>(root, "WhitePointV7", t.whitePointV7, "Standard", standard);
    if (t.gamma.isSet) {
        const auto& g = t.gamma.value;
        Element* e = add(root, "Gamma");
        writeChannel(e, "Red", g.red);
        writeChannel(e, "Green", g.green);
        writeChannel(e, "Blue", g.blue);
        // The red channel alone decides for the whole group whether clipping is written. Green and
        // blue may have other types without changing the result.
        if (g.red.type == "PQ" || g.red.type == "HLG")
            addText(e, "PQHLGClipping", g.pqhlgClipping);
        if (hdr)
            addUInt(e, "HLGSystemGamma", g.hlgSystemGamma);
        // Needs both a file name and a table type on the red channel. With a red type of
        // "Formula", for example, a remembered file name stays out of the document.
        if (!g.importedLutFile.fileName.empty() && (g.red.type == "Lut" || g.red.type == "Lut24")) {
            addText(add(e, "ImportedLutFile"), "FileName", g.importedLutFile.fileName);
        }
    }
    writeTyped<T::gamma_v7_t>(root, "GammaV7", t.gammaV7, "Standard", standard);
    if (t.gamut.isSet) {
        const auto& m = t.gamut.value;
        Element* e = add(root, "Gamut");
        // For a gamut that reports itself native the three coordinates are omitted, but the Gamut
        // element, any profile name and the clipping are still written. The element's presence is
        // what marks the gamut as set on reading.
        if (!m.isNative()) {
            writeCoordinate(e, "Red", m.red);
            writeCoordinate(e, "Green", m.green);
            writeCoordinate(e, "Blue", m.blue);
        }
        if (!m.profileName.empty())
            addText(e, "ProfileName", m.profileName);
        addUInt(add(e, "GamutClipping"), "Value", m.clipping);
    }
    writeTyped<T::gamut_v7_t>(root, "GamutV7", t.gamutV7, "Standard", standard);
    // Type is a child element here, not an attribute as in most groups, and the reader looks it up
    // as a child too.
    if (t.grayBalance.isSet)
        addUInt(add(root, "GrayBalance"), "Type", t.grayBalance.value);
    addText(root, "CreationType", t.creationType);
    // The AdvancedSettings element appears as soon as the group is set, even if none of its
    // members is. The reader takes its mere presence as the flag, so an empty group stays a set
    // group.
    if (t.advancedSettings.isSet) {
        const auto& a = t.advancedSettings.value;
        Element* s = add(root, "AdvancedSettings");
        if (a.hue.isSet)
            addInt(s, "hue", a.hue.value);
        if (a.saturation.isSet)
            addInt(s, "saturation", a.saturation.value);
        if (a.blackLevel.isSet) {
            Element* b = add(s, "blackLevel");
            addInt(b, "red", a.blackLevel.value.red);
            addInt(b, "green", a.blackLevel.value.green);
            addInt(b, "blue", a.blackLevel.value.blue);
        }
        // The common parent is created only when at least one of the three groups will go into it,
        // which avoids an empty sixColors element.
        if (a.sixColorsHue.isSet || a.sixColorsSaturation.isSet || a.sixColorsLightness.isSet) {
            Element* c = add(s, "sixColors");
            if (a.sixColorsHue.isSet)
                writeSixColors(c, "hue", a.sixColorsHue.value);
            if (a.sixColorsSaturation.isSet)
                writeSixColors(c, "saturation", a.sixColorsSaturation.value);
            if (a.sixColorsLightness.isSet)
                writeSixColors(c, "lightness", a.sixColorsLightness.value);
        }
    }
    addText(root, "OptimizeForLimited109", t.optimizeForLimited109);
}

void writeProfilePolicy(Element* parent, const hg::ProfilePolicy& p) {
    Element* root = addRoot(parent, "ProfilePolicy", p);
    // The description, name and content texts hang below UpdateRule. If the rule is unset they
    // have no parent and are not written, whatever their own flags say.
    if (p.updateRule.isSet) {
        Element* u = add(root, "UpdateRule");
        u->SetAttribute("Type", p.updateRule.value.c_str());
        addText(u, "ProfileDescription", p.profileDescription);
        addText(u, "ProfileName", p.profileName);
        addText(u, "Content", p.content);
    }
    addText(root, "ProfileVersion", p.profileVersion);
    addText(root, "ToneCurve", p.toneCurve);
    addBool(root, "ReflectBlackLevels", p.reflectBlackLevels);
    addBool(root, "Create3DLut", p.create3DLut);
    addBool(root, "CreateLuminanceTag", p.createLuminanceTag);
}

void writeConfiguration(Element* parent, const hg::MonitorConfiguration& c, bool hdr) {
    Element* root = addRoot(parent, "MonitorConfiguration", c);
    addText(root, "Name", c.name);
    addText(root, "Model", c.model);
    addText(root, "Serial", c.serial);
    // The nested settings, the schedule and each mode's policy are taken through .value without
    // testing isSet, so their elements are written in every case. An unset one shows up with
    // whatever values it holds.
    const hg::ColorModeSettings& settings = c.colorModeSettings.value;
    Element* list = addRoot(root, "ColorModeSettings", settings);
    for (const hg::ColorModeSettingsObject& mode : settings.items.value) {
        Element* e = add(list, "ColorMode");
        e->SetAttribute("Type", mode.type.value.c_str());
        addUInt(e, "Index", mode.index);
        addText(e, "Name", mode.name);
        addUInt(e, "Availability", mode.availability);
        // The type picks the payload. "Standard" and "SyncSignal" put ParameterSetting directly
        // below the mode, while "Calibration" wraps TargetSetting in a Target element. Any other
        // type has neither, yet it still receives the ProfilePolicy that follows.
        const std::string& type = mode.type.value;
        if (type == "Standard" || type == "SyncSignal") {
            writeParameterSetting(e, mode.parameterSetting.value, hdr);
        } else if (type == "Calibration") {
            Element* target = add(e, "Target");
            target->SetAttribute("Type", "Huegate");
            writeTargetSetting(target, mode.targetSetting.value, hdr);
        }
        writeProfilePolicy(e, mode.profilePolicy.value);
    }
    writeSchedule(root, c.selfCalibrationSchedule.value);
    addUInt(root, "StandardModeCalibration", c.standardModeCalibration);
    addUInt(root, "KeyLock", c.keyLock);
}

void writeBasicData(Element* parent, const hg::BasicData& b) {
    Element* root = addRoot(parent, "BasicData", b);
    addUInt(root, "UsageHours", b.usageHours);
    addUInt(root, "UsageMinutes", b.usageMinutes);
    addUInt(root, "ColorSensorID", b.colorSensorId);
    addText(root, "ColorSensorName", b.colorSensorName);
    addText(root, "ColorSensorSerial", b.colorSensorSerial);
    addUInt(root, "ColorSensorCorrection", b.colorSensorCorrection);
    addUInt(root, "ReferenceColorSensorID", b.referenceColorSensorId);
    addText(root, "ReferenceColorSensorName", b.referenceColorSensorName);
    addText(root, "ReferenceColorSensorSerial", b.referenceColorSensorSerial);
    addUInt(root, "ColorSensorCorrelationID", b.colorSensorCorrelationId);
    addText(root, "ColorSensorCorrelationDate", b.colorSensorCorrelationDate);
    addUInt(root, "ColorSensorCorrelationMatrixID", b.colorSensorCorrelationMatrixId);
    addText(root, "UseColorSensorCorrelationMatrix", b.useColorSensorCorrelationMatrix);
    // White points are written only with exactly three values. A set property holding two or four
    // values produces no element, the same as an unset one.
    if (b.correlationTargetWhite.isSet && b.correlationTargetWhite.value.size() == 3)
        addArray(root, "CorrelationTargetWhite", b.correlationTargetWhite.value);
    if (b.justCalibratedWhite.isSet && b.justCalibratedWhite.value.size() == 3)
        addArray(root, "JustCalibratedWhite", b.justCalibratedWhite.value);
    addUInt(root, "ExCorrectionID", b.exCorrectionId);
    addText(root, "ExCorrectionName", b.exCorrectionName);
    addUInt(root, "BackLightLightingTime", b.backLightLightingTime);
    addText(root, "Software", b.software);
    addText(root, "executedDate", b.executedDate);
    addUInt(root, "JRVPriority", b.jrvPriority);
    if (b.executorType.isSet)
        addText(add(root, "Executor"), "Type", b.executorType.value);
}

void writeMeasurements(Element* parent, const char* name, const hg::MeasurementData& data) {
    Element* root = addRoot(parent, name, data);
    for (const hg::MeasurementDataObject& m : data.items.value) {
        // Each kind of reading counts only at its full length: four values for CMYK and three for
        // the rest. Working the flags out first lets an entry without one usable reading be
        // skipped, so that no empty Measurements element is left behind.
        const bool rgb = m.RGB.size() == 3, cmyk = m.CMYK.size() == 4, xyz = m.XYZ.size() == 3,
                   lab = m.CIELAB.size() == 3, pqr = m.PQR.size() == 3;
        if (!(rgb || cmyk || xyz || lab || pqr))
            continue;
        Element* e = add(root, "Measurements");
        if (rgb)
            addArray(e, "RGB", m.RGB);
        if (cmyk)
            addArray(e, "CMYK", m.CMYK);
        if (xyz)
            addArray(e, "XYZ", m.XYZ);
        if (lab)
            addArray(e, "CIELAB", m.CIELAB);
        if (pqr)
            addArray(e, "PQR", m.PQR);
    }
}

// The order is shared with the values array in writeSixColors and the fields array in
// readMonitorParameter, which both use the same index. Changing it in one place alone would
// silently swap colours.
const char* const kColours[] = {"Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"};

void writeSixColors(Element* root, const char* word,
                    const property<hg::MonitorParameter::six_colors_t>& p) {
    if (!p.isSet)
        return;
    const int32_t values[] = {p.value.red,  p.value.green,   p.value.blue,
                              p.value.cyan, p.value.magenta, p.value.yellow};
    // The longest name built from these words is "MagentaSaturation", 17 characters plus the
    // terminator, so 32 bytes leave room to spare. A longer group word has to be checked against
    // this size.
    char name[32];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "%s%s", kColours[i], word);
        addInt(root, name, values[i]);
    }
}

void writeMonitorParameter(Element* parent, const hg::MonitorParameter& p) {
    Element* root = addRoot(parent, "MonitorParameter", p);
    addUInt(root, "Brightness", p.brightness);
    addUInt(root, "Contrast", p.contrast);
    addUInt(root, "isHDRLUT", p.isHDRLUT);
    // Holds pointers to the record's properties, so the tables are not copied while looping over
    // them.
    const std::pair<const char*, const property<std::vector<uint32_t>>*> luts[] = {
        {"RedLUT", &p.redLUT}, {"GreenLUT", &p.greenLUT}, {"BlueLUT", &p.blueLUT}};
    for (const auto& [name, lut] : luts) {
        const size_t n = lut->value.size();
        // A table goes out only with 256 or 1024 entries. The reader applies the same two lengths,
        // so a set table of, say, 512 entries would have no element.
        if (lut->isSet && (n == 256 || n == 1024))
            addArray(root, name, lut->value);
    }
    addUInt(root, "HLGSystemGamma", p.hlgSystemGamma);
    addUInt(root, "HLGClipping", p.hlgClipping);
    writeSixColors(root, "Hue", p.hue);
    writeSixColors(root, "Saturation", p.saturation);
    writeSixColors(root, "Lightness", p.lightness);
    addUInt(root, "RedGain", p.redGain);
    addUInt(root, "GreenGain", p.greenGain);
    addUInt(root, "BlueGain", p.blueGain);
    // Nine values are required, and readMonitorParameter makes the same test before it marks the
    // matrix as set.
    if (p.emulationMatrix.isSet && p.emulationMatrix.value.size() == 9)
        addArray(root, "EmulationMatrix", p.emulationMatrix.value);
    addUInt(root, "Limited109Setting", p.limited109Setting);
}

// The element is created before isSet is tested, so an unset curve leaves a bare element. On
// reading, that element's presence marks the curve as set. A curve with no recognised type is
// again written bare, which keeps the text stable across the round trip.
void writeCurve(Element* parent, const char* name,
                const property<hg::ProfileData::target_curve>& c) {
    Element* e = add(parent, name);
    if (!c.isSet)
        return;
    if (c.value.type == "Formula") {
        e->SetText(c.value.formula);
        e->SetAttribute("Type", "Formula");
    } else if (c.value.type == "Lut") {
        e->SetText(joined(c.value.lut).c_str());
        e->SetAttribute("Type", "Lut");
    } else if (c.value.type == "LStar") {
        // This type has no numbers of its own, so the attribute is the whole content. The formula
        // and table types put their data in the element's text instead of in children.
        e->SetAttribute("Type", "LStar");
    }
}

void writeProfileData(Element* parent, const hg::ProfileData& p) {
    Element* root = addRoot(parent, "ProfileData", p);
    addText(root, "Description", p.description);
    const auto& m = p.measuredXYZ;
    const std::pair<const char*, const std::vector<uint32_t>*> measured[] = {
        {"Red", &m.value.red},
        {"Green", &m.value.green},
        {"Blue", &m.value.blue},
        {"White", &m.value.white},
        {"Black", &m.value.black}};
    // All five colours get an element even when the measurement is unset, in which case only the
    // Color attribute is there. The reader then finds no text, the vectors stay short of three
    // values and the property comes back unset.
    for (const auto& [colour, values] : measured) {
        Element* x = add(root, "MeasuredXYZ");
        if (m.isSet)
            x->SetText(joined(*values).c_str());
        x->SetAttribute("Color", colour);
    }
    const auto& l = p.measuredXYZLimited109;
    // Unlike the five above, these elements are missing altogether when unset. They share the
    // MeasuredXYZ name and are told apart by the prefix in the Color attribute. There is no black
    // among them.
    if (l.isSet) {
        const std::pair<const char*, const std::vector<uint32_t>*> limited[] = {
            {"Limited109Red", &l.value.red},
            {"Limited109Green", &l.value.green},
            {"Limited109Blue", &l.value.blue},
            {"Limited109White", &l.value.white}};
        for (const auto& [colour, values] : limited) {
            Element* x = add(root, "MeasuredXYZ");
            x->SetText(joined(*values).c_str());
            x->SetAttribute("Color", colour);
        }
    }
    writeCurve(root, "RedTargetCurve", p.redTargetCurve);
    writeCurve(root, "GreenTargetCurve", p.greenTargetCurve);
    writeCurve(root, "BlueTargetCurve", p.blueTargetCurve);
}

void writeCalibrationResults(Element* parent, const hg::CalibrationModeResult& results) {
    Element* root = addRoot(parent, "CalibrationModeResult", results);
    for (const hg::CalibrationModeResultObject& r : results.items.value) {
        Element* e = add(root, "ColorMode");
        e->SetAttribute("Type", r.type.value.c_str());
        addUInt(e, "Index", r.index);
        addText(e, "Name", r.name);
        addText(e, "CalibratedTime", r.calibratedTime);
        if (r.basicData.isSet)
            writeBasicData(e, r.basicData.value);
        if (r.measurementData.isSet)
            writeMeasurements(e, "MeasurementData", r.measurementData.value);
        addBool(e, "HasValidMeasuredBlackValue", r.hasValidMeasuredBlackValue);
        if (r.monitorParameter.isSet)
            writeMonitorParameter(e, r.monitorParameter.value);
        // Written without an isSet test, in contrast to the nested records around it, so every
        // result has a ProfileData element.
        writeProfileData(e, r.profileData.value);
        if (r.emulationLUT.isSet) {
            Element* lut = add(e, "EmulationLUT");
            addUInt(lut, "Availability", r.emulationLUT.value.availability);
            addUInt(lut, "Index", r.emulationLUT.value.index);
            // The name element depends on the text being non-empty, whereas availability and index
            // are passed on just above without such a test.
            if (!r.emulationLUT.value.name.empty())
                addText(lut, "Name", r.emulationLUT.value.name);
        }
    }
}

// Here BasicData comes last, while writeCalibrationResults puts it ahead of the measurements. The
// two orders must stay as they are for the text comparison to succeed.
void writeStandardResult(Element* parent, const hg::StandardModeResult& s) {
    Element* root = addRoot(parent, "StandardModeResult", s);
    if (s.measurementData.isSet)
        writeMeasurements(root, "MeasurementData", s.measurementData.value);
    if (s.measurementDataSecondary.isSet)
        writeMeasurements(root, "MeasurementDataSecondary", s.measurementDataSecondary.value);
    addUInt(root, "MaxWhite", s.maxWhite);
    if (s.basicData.isSet)
        writeBasicData(root, s.basicData.value);
}

void writeCandelaMap(Element* parent, const hg::CandelaMap& c) {
    Element* root = addRoot(parent, "CandelaMap", c);
    // Both pairs must have one common type to form the list that is looped over. The literals
    // decay to const char* in the deduction, and the two map members have to share a type. The
    // pairs hold addresses, so no map is copied.
    for (const auto& [name, map] :
         {std::pair{"Uniformity", &c.uniformity}, std::pair{"Brightness", &c.brightness}}) {
        // The element comes before the flag test, so an unset map appears as an empty element.
        // readCandelaMap finds no values in it and reports the map as unset again.
        Element* e = add(root, name);
        if (!map->isSet)
            continue;
        addArray(e, "Values", map->value.values);
        addText(e, "UpdatedAt", map->value.updatedAt);
    }
}

// Walks the record from top to bottom. hdrSupported is not written as a field of its own; it only
// travels down as the switch for the HLGSystemGamma elements of the colour modes. Of the nested
// records only the candela map is optional here, and the others are written from .value regardless
// of their flags.
void writeMonitorInfo(tinyxml2::XMLDocument& doc, const hg::MonitorInfo& info) {
    Element* root = addRoot(&doc, "MonitorInfo", info);
    addText(root, "UUID", info.uuid);
    writeConfiguration(root, info.monitorConfiguration.value, info.hdrSupported);
    writeCalibrationResults(root, info.calibrationModeResult.value);
    writeStandardResult(root, info.standardModeResult.value);
    const hg::AssetInfo& a = info.assetInfo.value;
    Element* asset = addRoot(root, "AssetInfo", a);
    const property<std::string>* assets[] = {&a.asset1, &a.asset2, &a.asset3, &a.asset4,
                                             &a.asset5, &a.asset6, &a.asset7, &a.asset8};
    // Names run from "Asset1" to "Asset8", six characters and a terminator, so they fit in eight
    // bytes. The array of pointers above supplies the matching member at index i, one less than
    // the number in the name.
    char name[8];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "Asset%d", i + 1);
        addText(asset, name, *assets[i]);
    }
    const hg::CorrelationInfo& c = info.correlationInfo.value;
    Element* correlation = addRoot(root, "CorrelationInfo", c);
    addText(correlation, "ReferenceSensorID", c.referenceSensorId);
    addText(correlation, "ReferenceSensorSerial", c.referenceSensorSerial);
    addText(correlation, "CorrelationDate", c.correlationDate);
    if (info.candelaMap.isSet)
        writeCandelaMap(root, info.candelaMap.value);
}

// Builds the complete tree first and prints it afterwards, so the measured cost includes node
// allocation, attribute formatting, printing and the final copy into a string.
std::string rawWrite(const hg::MonitorInfo& info) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    writeMonitorInfo(doc, info);
    // A null file makes the printer collect the text in memory. Compact mode is off, so the output
    // has line breaks and indentation, and these count in the comparison with the record's own
    // text.
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    // The tree contains no declaration node, so the declaration goes straight to the printer. It
    // must be pushed before the tree is printed, since it has to precede the root element.
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"");
    doc.Print(&printer);
    // CStrSize counts the terminating NUL, hence the minus one. Without it the string would end in
    // an extra zero byte and differ from the expected text.
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

// ----------------------------------------------------------------------------- raw reading

const Element* at(const Element* e, const char* name) {
    // Passing null through lets lookups be nested without a test at each level: at(at(m,
    // "Target"), "TargetSetting") is simply null if either element is missing. The read helpers
    // below accept null for the same reason.
    return e ? e->FirstChildElement(name) : nullptr;
}

// Needs a non-null element, unlike most helpers here, so callers must have found the record's
// element first. A missing or non-numeric attribute clears the flag and leaves the number as it
// was.
void readVersion(const Element* e, hg::DataObject& record) {
    record.version.isSet =
        e->QueryUnsignedAttribute("Version", &record.version.value) == tinyxml2::XML_SUCCESS;
    record.minorVersion.isSet =
        e->QueryUnsignedAttribute("MinorVersion", &record.minorVersion.value) ==
        tinyxml2::XML_SUCCESS;
}

// The result says whether the element exists, not whether it has text. For an empty element
// GetText returns null, so the string keeps its former content and the result is still true. This
// gives an empty string only if the target was empty before, which is one reason the records are
// read into fresh objects.
bool readText(const Element* e, std::string& out) {
    if (!e)
        return false;
    if (const char* t = e->GetText())
        out = t;
    return true;
}
void readText(const Element* e, const char* name, std::string& out) {
    readText(at(e, name), out);
}
void readText(const Element* e, const char* name, property<std::string>& p) {
    p.isSet = readText(at(e, name), p.value);
}

// False covers a missing element, an empty one and text that is not a number. In these cases the
// target keeps its old value, so plain fields fall back on the record's defaults.
bool readUInt(const Element* e, uint32_t& out) {
    return e && e->QueryUnsignedText(&out) == tinyxml2::XML_SUCCESS;
}
void readUInt(const Element* e, const char* name, uint32_t& out) {
    readUInt(at(e, name), out);
}
void readUInt(const Element* e, const char* name, property<uint32_t>& p) {
    p.isSet = readUInt(at(e, name), p.value);
}
bool readInt(const Element* e, const char* name, int32_t& out) {
    const Element* c = at(e, name);
    return c && c->QueryIntText(&out) == tinyxml2::XML_SUCCESS;
}
void readBool(const Element* e, const char* name, property<bool>& p) {
    const Element* c = at(e, name);
    const char* t = c ? c->GetText() : nullptr;
    // Any non-empty text marks the property as set, but only "true" and "TRUE" give true. The text
    // "1" or "True" therefore reads as set and false, and an empty element as unset.
    p.isSet = t && *t;
    if (p.isSet)
        p.value = std::strcmp(t, "true") == 0 || std::strcmp(t, "TRUE") == 0;
}
// Callers use the returned pointer only as a yes-or-no answer. It points into the document,
// whereas the text assigned to the string is a copy that outlives it.
const char* readAttribute(const Element* e, const char* name, std::string& out) {
    const char* v = e ? e->Attribute(name) : nullptr;
    if (v)
        out = v;
    return v;
}

// Reverses joined. Missing or empty text returns false and leaves the vector alone. Any other text
// clears it first and returns true, even if not one number could be taken from it.
template <typename T>
bool readArray(const Element* e, std::vector<T>& out) {
    const char* t = e ? e->GetText() : nullptr;
    if (!t || !*t)
        return false;
    out.clear();
    const char* end = t + std::strlen(t);
    while (t < end) {
        T v{};
        // from_chars needs no NUL and reports where it stopped. For "10||x|7" the first pass
        // stores 10, the empty piece and the x fail and store nothing, and the last pass stores 7,
        // giving {10, 7}. A number too large for T is skipped in the same way, so later values
        // move up.
        auto [next, error] = std::from_chars(t, end, v);
        if (error == std::errc())
            out.push_back(v);
        t = next;
        while (t < end && *t != '|')
            ++t;
        // Steps over the separator. After the last value t already stands at the end, and this
        // step takes it beyond, so the loop condition is a less-than and not a test for
        // inequality.
        ++t;
    }
    return true;
}
template <typename T>
bool readArray(const Element* e, const char* name, std::vector<T>& out) {
    return readArray(at(e, name), out);
}
template <typename T>
void readArray(const Element* e, const char* name, property<std::vector<T>>& p) {
    p.isSet = readArray(at(e, name), p.value);
}

// Tries every interval field regardless of the type number, where the writer picks by type. Fields
// without an element simply come back unset, and a missing Type element makes t null, which the
// helpers accept.
void readSchedule(const Element* e, hg::SelfCalibrationSchedule& s) {
    readVersion(e, s);
    const Element* t = at(e, "Type");
    s.type.isSet = t && t->QueryUnsignedAttribute("Type", &s.type.value) == tinyxml2::XML_SUCCESS;
    readUInt(t, "IntervalMonth", s.intervalMonth);
    readUInt(t, "IntervalWeek", s.intervalWeek);
    readUInt(t, "IntervalHour", s.intervalHour);
    readUInt(t, "ThWeek", s.thWeek);
    readUInt(t, "Weekday", s.weekday);
    readUInt(t, "Hour", s.hour);
    readUInt(t, "Minute", s.minute);
    readUInt(t, "Year", s.year);
    readUInt(t, "Month", s.month);
    readUInt(t, "Day", s.day);
    readUInt(t, "MonthOfQuarter", s.monthOfQuarter);
    readUInt(t, "MonthOfBiannual", s.monthOfBiannual);
    readText(t, "Timing", s.timing);
}

void readParameterSetting(const Element* e, hg::ParameterSetting& p) {
    readVersion(e, p);
    const Element* g = at(e, "Brightness");
    readAttribute(g, "Type", p.brightness.value.type);
    // For a synchronised setting the Value child is ignored even if it is present. Gamma and gamut
    // have the same guard, except that the gamut's clipping is read in either case.
    if (p.brightness.value.type != "SyncSignal")
        readUInt(g, "Value", p.brightness.value.value);
    // The flag follows the element's presence: the pointer converts to true when it is not null. A
    // group element without a Type attribute still counts as set here, in contrast to readTyped.
    p.brightness.isSet = g;
    g = at(e, "WhitePoint");
    readAttribute(g, "Type", p.whitePoint.value.type);
    readUInt(g, "Temperature", p.whitePoint.value.temperature);
    readText(g, "Fixed", p.whitePoint.value.fixed);
    p.whitePoint.isSet = g;
    g = at(e, "Gamma");
    auto& gamma = p.gamma.value;
    readAttribute(g, "Type", gamma.type);
    if (gamma.type != "SyncSignal") {
        readUInt(g, "Value", gamma.value);
        readText(g, "Fixed", gamma.fixed);
        readText(g, "PQHLGClipping", gamma.pqhlgClipping);
        readUInt(g, "HLGSystemGamma", gamma.hlgSystemGamma);
    }
    p.gamma.isSet = g;
    g = at(e, "Gamut");
    readAttribute(g, "Type", p.gamut.value.type);
    if (p.gamut.value.type != "SyncSignal")
        readText(g, "Fixed", p.gamut.value.fixed);
    readUInt(g, "Clipping", p.gamut.value.clipping);
    p.gamut.isSet = g;
    readUInt(e, "Limited109Setting", p.limited109Setting);
}

// Counterpart of writeTyped, with a member pointer naming the field to fill. The group is set when
// its Type attribute exists, and the child is read whatever that type says.
template <typename Group, typename Value>
void readTyped(const Element* root, const char* name, property<Group>& g, const char* child,
               Value Group::*value) {
    const Element* e = at(root, name);
    g.isSet = readAttribute(e, "Type", g.value.type);
    // The choice must be made at compile time. With an ordinary if, both calls would have to
    // compile for each Value, and readText has no overload for a number.
    if constexpr (std::is_same_v<Value, std::string>) {
        readText(e, child, g.value.*value);
    } else {
        readUInt(e, child, g.value.*value);
    }
}

// Reads all possible children without looking at the type. The returned pointer tells the caller
// only whether the channel's element was there.
const Element* readChannel(const Element* g, const char* name,
                           hg::TargetSetting::gamma_t::gamma_color& c) {
    const Element* e = at(g, name);
    readAttribute(e, "Type", c.type);
    readUInt(e, "Formula", c.formula);
    readText(e, "Standard", c.standard);
    readArray(e, "Lut", c.lut);
    readArray(e, "Lut24", c.lut24);
    return e;
}

void readCoordinate(const Element* g, const char* name, hg::TargetSetting::gamut_t::coordinate& c) {
    const Element* e = at(g, name);
    readUInt(e, "x", c.x);
    readUInt(e, "y", c.y);
}

template <typename Six>
void readSixColors(const Element* parent, const char* name, property<Six>& g) {
    const Element* e = at(parent, name);
    // The results are combined with |= because each call has to run. A || chain would stop at the
    // first colour found and leave the rest unread. One readable colour is enough to mark the
    // group as set.
    bool any = readInt(e, "red", g.value.red);
    any |= readInt(e, "green", g.value.green);
    any |= readInt(e, "blue", g.value.blue);
    any |= readInt(e, "cyan", g.value.cyan);
    any |= readInt(e, "magenta", g.value.magenta);
    any |= readInt(e, "yellow", g.value.yellow);
    g.isSet = any;
}

void readTargetSetting(const Element* e, hg::TargetSetting& t) {
    using T = hg::TargetSetting;
    readVersion(e, t);
    readText(e, "HuegateVersion", t.huegateVersion);
    readText(e, "Lumaform", t.lumaform);
    readTyped(e, "Brightness", t.brightness, "Value", &T::brightness_t::value);
    readTyped(e, "BlackLevel", t.blackLevel, "Value", &T::black_level_t::value);
    const Element* g = at(e, "WhitePoint");
    auto& w = t.whitePoint.value;
    t.whitePoint.isSet = readAttribute(g, "Type", w.type);
    readUInt(g, "Temperature", w.temperature);
    readUInt(g, "x", w.coordinate.x);
    readUInt(g, "y", w.coordinate.y);
    readTyped(e, "WhitePointV7", t.whitePointV7, "Standard", &T::white_point_v7_t::standard);
    g = at(e, "Gamma");
    auto& gamma = t.gamma.value;
    // The three results go into separate variables so that every channel is read before they are
    // combined. Calling readChannel inside the || expression would skip green and blue once red is
    // found.
    const bool red = readChannel(g, "Red", gamma.red);
    const bool green = readChannel(g, "Green", gamma.green);
    const bool blue = readChannel(g, "Blue", gamma.blue);
    t.gamma.isSet = red || green || blue;
    readText(g, "PQHLGClipping", gamma.pqhlgClipping);
    readUInt(g, "HLGSystemGamma", gamma.hlgSystemGamma);
    readText(at(g, "ImportedLutFile"), "FileName", gamma.importedLutFile.fileName);
    readTyped(e, "GammaV7", t.gammaV7, "Standard", &T::gamma_v7_t::standard);
    g = at(e, "Gamut");
    auto& m = t.gamut.value;
    readCoordinate(g, "Red", m.red);
    readCoordinate(g, "Green", m.green);
    readCoordinate(g, "Blue", m.blue);
    readText(g, "ProfileName", m.profileName);
    readUInt(at(g, "GamutClipping"), "Value", m.clipping);
    // The element alone decides, with or without coordinates inside, because a native gamut is
    // written without them.
    t.gamut.isSet = g;
    readTyped(e, "GamutV7", t.gamutV7, "Standard", &T::gamut_v7_t::standard);
    readUInt(at(e, "GrayBalance"), "Type", t.grayBalance);
    readText(e, "CreationType", t.creationType);
    const Element* s = at(e, "AdvancedSettings");
    auto& a = t.advancedSettings.value;
    a.hue.isSet = readInt(s, "hue", a.hue.value);
    a.saturation.isSet = readInt(s, "saturation", a.saturation.value);
    const Element* b = at(s, "blackLevel");
    bool any = readInt(b, "red", a.blackLevel.value.red);
    any |= readInt(b, "green", a.blackLevel.value.green);
    any |= readInt(b, "blue", a.blackLevel.value.blue);
    a.blackLevel.isSet = any;
    const Element* c = at(s, "sixColors");
    readSixColors(c, "hue", a.sixColorsHue);
    readSixColors(c, "saturation", a.sixColorsSaturation);
    readSixColors(c, "lightness", a.sixColorsLightness);
    t.advancedSettings.isSet = s;
    readText(e, "OptimizeForLimited109", t.optimizeForLimited109);
}

void readProfilePolicy(const Element* e, hg::ProfilePolicy& p) {
    readVersion(e, p);
    const Element* u = at(e, "UpdateRule");
    p.updateRule.isSet = readAttribute(u, "Type", p.updateRule.value);
    readText(u, "ProfileDescription", p.profileDescription);
    readText(u, "ProfileName", p.profileName);
    readText(u, "Content", p.content);
    readText(e, "ProfileVersion", p.profileVersion);
    readText(e, "ToneCurve", p.toneCurve);
    readBool(e, "ReflectBlackLevels", p.reflectBlackLevels);
    readBool(e, "Create3DLut", p.create3DLut);
    readBool(e, "CreateLuminanceTag", p.createLuminanceTag);
}

void readConfiguration(const Element* e, hg::MonitorConfiguration& c) {
    readVersion(e, c);
    readText(e, "Name", c.name);
    readText(e, "Model", c.model);
    readText(e, "Serial", c.serial);
    const Element* list = at(e, "ColorModeSettings");
    c.colorModeSettings.isSet = list;
    if (list) {
        hg::ColorModeSettings& settings = c.colorModeSettings.value;
        readVersion(list, settings);
        // Starts from an empty list, since the loop below only appends and would otherwise add to
        // modes already in the record.
        settings.items = std::vector<hg::ColorModeSettingsObject>();
        for (const Element* m = list->FirstChildElement("ColorMode"); m;
             m = m->NextSiblingElement("ColorMode")) {
            // A new object for each element is essential. The helpers leave a plain field
            // untouched when its element is missing, so a reused object would carry values over
            // from the previous mode.
            hg::ColorModeSettingsObject mode;
            mode.type.isSet = readAttribute(m, "Type", mode.type.value);
            readUInt(m, "Index", mode.index);
            readText(m, "Name", mode.name);
            readUInt(m, "Availability", mode.availability);
            // Both payloads are looked for by element, independent of the mode's type, and each
            // flag is raised only if its element was found and read.
            if (const Element* p = at(m, "ParameterSetting")) {
                readParameterSetting(p, mode.parameterSetting.value);
                mode.parameterSetting.isSet = true;
            }
            if (const Element* t = at(at(m, "Target"), "TargetSetting")) {
                readTargetSetting(t, mode.targetSetting.value);
                mode.targetSetting.isSet = true;
            }
            if (const Element* p = at(m, "ProfilePolicy")) {
                readProfilePolicy(p, mode.profilePolicy.value);
                mode.profilePolicy.isSet = true;
            }
            // Moving hands over the tables and strings held by the mode instead of copying them.
            // The local object is not used again after this.
            settings.items.value.push_back(std::move(mode));
        }
    }
    const Element* s = at(e, "SelfCalibrationSchedule");
    c.selfCalibrationSchedule.isSet = s;
    if (s)
        readSchedule(s, c.selfCalibrationSchedule.value);
    readUInt(e, "StandardModeCalibration", c.standardModeCalibration);
    readUInt(e, "KeyLock", c.keyLock);
}

void readBasicData(const Element* e, hg::BasicData& b) {
    readVersion(e, b);
    readUInt(e, "UsageHours", b.usageHours);
    readUInt(e, "UsageMinutes", b.usageMinutes);
    readUInt(e, "ColorSensorID", b.colorSensorId);
    readText(e, "ColorSensorName", b.colorSensorName);
    readText(e, "ColorSensorSerial", b.colorSensorSerial);
    readUInt(e, "ColorSensorCorrection", b.colorSensorCorrection);
    readUInt(e, "ReferenceColorSensorID", b.referenceColorSensorId);
    readText(e, "ReferenceColorSensorName", b.referenceColorSensorName);
    readText(e, "ReferenceColorSensorSerial", b.referenceColorSensorSerial);
    readUInt(e, "ColorSensorCorrelationID", b.colorSensorCorrelationId);
    readText(e, "ColorSensorCorrelationDate", b.colorSensorCorrelationDate);
    readUInt(e, "ColorSensorCorrelationMatrixID", b.colorSensorCorrelationMatrixId);
    readText(e, "UseColorSensorCorrelationMatrix", b.useColorSensorCorrelationMatrix);
    readArray(e, "CorrelationTargetWhite", b.correlationTargetWhite);
    readArray(e, "JustCalibratedWhite", b.justCalibratedWhite);
    readUInt(e, "ExCorrectionID", b.exCorrectionId);
    readText(e, "ExCorrectionName", b.exCorrectionName);
    readUInt(e, "BackLightLightingTime", b.backLightLightingTime);
    readText(e, "Software", b.software);
    readText(e, "executedDate", b.executedDate);
    readUInt(e, "JRVPriority", b.jrvPriority);
    readText(at(e, "Executor"), "Type", b.executorType.value);
    // Here the flag depends on the text, not on the element: an empty Type below Executor leaves
    // the property unset, although most other texts count as set when their element exists.
    b.executorType.isSet = !b.executorType.value.empty();
}

void readMeasurements(const Element* e, hg::MeasurementData& data) {
    readVersion(e, data);
    data.items = std::vector<hg::MeasurementDataObject>();
    for (const Element* m = e->FirstChildElement("Measurements"); m;
         m = m->NextSiblingElement("Measurements")) {
        hg::MeasurementDataObject entry;
        bool any = readArray(m, "RGB", entry.RGB);
        any |= readArray(m, "CMYK", entry.CMYK);
        any |= readArray(m, "XYZ", entry.XYZ);
        any |= readArray(m, "CIELAB", entry.CIELAB);
        any |= readArray(m, "PQR", entry.PQR);
        // An entry without any readable list is dropped, which matches the writer's habit of not
        // producing empty entries. Lengths are not checked on this side, so a list of an unusual
        // length is stored but would not be written again.
        if (any)
            data.items.value.push_back(std::move(entry));
    }
}

void readMonitorParameter(const Element* e, hg::MonitorParameter& p) {
    readVersion(e, p);
    readUInt(e, "Brightness", p.brightness);
    readUInt(e, "Contrast", p.contrast);
    readUInt(e, "isHDRLUT", p.isHDRLUT);
    const std::pair<const char*, property<std::vector<uint32_t>>*> luts[] = {
        {"RedLUT", &p.redLUT}, {"GreenLUT", &p.greenLUT}, {"BlueLUT", &p.blueLUT}};
    for (const auto& [name, lut] : luts) {
        readArray(e, name, *lut);
        const size_t n = lut->value.size();
        // Only the flag reflects the length test. A table of another size stays in the vector, so
        // users have to look at isSet before relying on the values.
        lut->isSet = lut->isSet && (n == 256 || n == 1024);
    }
    readUInt(e, "HLGSystemGamma", p.hlgSystemGamma);
    readUInt(e, "HLGClipping", p.hlgClipping);
    const std::pair<const char*, property<hg::MonitorParameter::six_colors_t>*> groups[] = {
        {"Hue", &p.hue}, {"Saturation", &p.saturation}, {"Lightness", &p.lightness}};
    char name[32];
    for (const auto& [word, group] : groups) {
        // Must list the members in the order of kColours: index 3 joins "Cyan" with the group
        // word, as in "CyanHue", and fills the cyan field.
        int32_t* fields[] = {&group->value.red,  &group->value.green,   &group->value.blue,
                             &group->value.cyan, &group->value.magenta, &group->value.yellow};
        bool any = false;
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof name, "%s%s", kColours[i], word);
            any |= readInt(e, name, *fields[i]);
        }
        group->isSet = any;
    }
    readUInt(e, "RedGain", p.redGain);
    readUInt(e, "GreenGain", p.greenGain);
    readUInt(e, "BlueGain", p.blueGain);
    readArray(e, "EmulationMatrix", p.emulationMatrix);
    p.emulationMatrix.isSet = p.emulationMatrix.isSet && p.emulationMatrix.value.size() == 9;
    readUInt(e, "Limited109Setting", p.limited109Setting);
}

// The type has to be read first because it tells whether the element's text is one formula number
// or a list. For other types the text is ignored.
void readCurve(const Element* root, const char* name, property<hg::ProfileData::target_curve>& c) {
    const Element* e = at(root, name);
    c.isSet = e;
    readAttribute(e, "Type", c.value.type);
    if (c.value.type == "Formula") {
        readUInt(e, c.value.formula);
    } else if (c.value.type == "Lut") {
        readArray(e, c.value.lut);
    }
}

void readProfileData(const Element* e, hg::ProfileData& p) {
    readVersion(e, p);
    readText(e, "Description", p.description);
    auto& m = p.measuredXYZ.value;
    auto& l = p.measuredXYZLimited109.value;
    const std::pair<const char*, std::vector<uint32_t>*> colours[] = {
        {"Red", &m.red},           {"Green", &m.green},           {"Blue", &m.blue},
        {"White", &m.white},       {"Black", &m.black},           {"Limited109White", &l.white},
        {"Limited109Red", &l.red}, {"Limited109Green", &l.green}, {"Limited109Blue", &l.blue}};
    // The elements all have the same name, so the Color attribute decides which vector is filled,
    // and their order does not matter. An element with an unknown colour, or none, is passed over.
    // If a colour with text occurs twice, the later list replaces the earlier one.
    for (const Element* x = e->FirstChildElement("MeasuredXYZ"); x;
         x = x->NextSiblingElement("MeasuredXYZ")) {
        const char* colour = x->Attribute("Color");
        for (const auto& [name, values] : colours) {
            if (colour && std::strcmp(colour, name) == 0) {
                readArray(x, *values);
                break;
            }
        }
    }
    // The measurement counts as set only when all five colours have exactly three values. One
    // missing or short colour clears the flag for the whole set, though the vectors that were read
    // keep their content.
    p.measuredXYZ.isSet = m.red.size() == 3 && m.green.size() == 3 && m.blue.size() == 3 &&
                          m.white.size() == 3 && m.black.size() == 3;
    p.measuredXYZLimited109.isSet =
        l.red.size() == 3 && l.green.size() == 3 && l.blue.size() == 3 && l.white.size() == 3;
    readCurve(e, "RedTargetCurve", p.redTargetCurve);
    readCurve(e, "GreenTargetCurve", p.greenTargetCurve);
    readCurve(e, "BlueTargetCurve", p.blueTargetCurve);
}

// Calls the given reader only when the element exists, which is what lets those readers use their
// element without a null test. It also sets the flag both ways, so an absent record is explicitly
// unset.
template <typename Record, typename Read>
void readNested(const Element* parent, const char* name, property<Record>& member, Read read) {
    const Element* e = at(parent, name);
    member.isSet = e;
    if (e)
        read(e, member.value);
}

void readCalibrationResults(const Element* e, hg::CalibrationModeResult& results) {
    readVersion(e, results);
    results.items = std::vector<hg::CalibrationModeResultObject>();
    for (const Element* m = e->FirstChildElement("ColorMode"); m;
         m = m->NextSiblingElement("ColorMode")) {
        hg::CalibrationModeResultObject r;
        r.type.isSet = readAttribute(m, "Type", r.type.value);
        readUInt(m, "Index", r.index);
        readText(m, "Name", r.name);
        readText(m, "CalibratedTime", r.calibratedTime);
        readNested(m, "BasicData", r.basicData, readBasicData);
        readNested(m, "MeasurementData", r.measurementData, readMeasurements);
        readBool(m, "HasValidMeasuredBlackValue", r.hasValidMeasuredBlackValue);
        readNested(m, "MonitorParameter", r.monitorParameter, readMonitorParameter);
        readNested(m, "ProfileData", r.profileData, readProfileData);
        // A missing element makes all three reads below do nothing, so no branch is needed here.
        const Element* lut = at(m, "EmulationLUT");
        r.emulationLUT.isSet = lut;
        readUInt(lut, "Availability", r.emulationLUT.value.availability);
        readUInt(lut, "Index", r.emulationLUT.value.index);
        readText(lut, "Name", r.emulationLUT.value.name);
        results.items.value.push_back(std::move(r));
    }
}

void readStandardResult(const Element* e, hg::StandardModeResult& s) {
    readVersion(e, s);
    readNested(e, "MeasurementData", s.measurementData, readMeasurements);
    const Element* secondary = at(e, "MeasurementDataSecondary");
    s.measurementDataSecondary.isSet = secondary;
    if (secondary)
        readMeasurements(secondary, s.measurementDataSecondary.value);
    readUInt(e, "MaxWhite", s.maxWhite);
    readNested(e, "BasicData", s.basicData, readBasicData);
}

void readAsset(const Element* e, hg::AssetInfo& a) {
    readVersion(e, a);
    property<std::string>* assets[] = {&a.asset1, &a.asset2, &a.asset3, &a.asset4,
                                       &a.asset5, &a.asset6, &a.asset7, &a.asset8};
    char name[8];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "Asset%d", i + 1);
        readText(e, name, *assets[i]);
    }
}

void readCorrelation(const Element* e, hg::CorrelationInfo& c) {
    readVersion(e, c);
    readText(e, "ReferenceSensorID", c.referenceSensorId);
    readText(e, "ReferenceSensorSerial", c.referenceSensorSerial);
    readText(e, "CorrelationDate", c.correlationDate);
}

void readCandelaMap(const Element* e, hg::CandelaMap& c) {
    readVersion(e, c);
    for (const auto& [name, map] :
         {std::pair{"Uniformity", &c.uniformity}, std::pair{"Brightness", &c.brightness}}) {
        const Element* m = at(e, name);
        readArray(m, "Values", map->value.values);
        readText(m, "UpdatedAt", map->value.updatedAt);
        // Decided by the values alone. An UpdatedAt text without any values is stored but does not
        // make the map set, and the writer's bare element for an unset map comes back as unset.
        map->isSet = !map->value.values.empty();
    }
}

// Returns false for malformed text and for a root with another name, in both cases before anything
// in info is changed. Missing nested records are no failure; they merely end up unset. All strings
// are copied into the record, so nothing refers to the document once it is destroyed.
bool rawParse(const std::string& text, hg::MonitorInfo& info) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    const Element* root = doc.RootElement();
    if (!root || std::strcmp(root->Name(), "MonitorInfo") != 0)
        return false;
    // Nothing below sets hdrSupported, since the document has no field for it. The caller has to
    // fill it in.
    readVersion(root, info);
    readText(root, "UUID", info.uuid);
    readNested(root, "MonitorConfiguration", info.monitorConfiguration, readConfiguration);
    readNested(root, "CalibrationModeResult", info.calibrationModeResult, readCalibrationResults);
    readNested(root, "StandardModeResult", info.standardModeResult, readStandardResult);
    readNested(root, "AssetInfo", info.assetInfo, readAsset);
    readNested(root, "CorrelationInfo", info.correlationInfo, readCorrelation);
    readNested(root, "CandelaMap", info.candelaMap, readCandelaMap);
    return true;
}

// ----------------------------------------------------------------------------- benchmarks

// The direct forms only count when they give the very document the records give.
const hg::MonitorInfo& record(bool hdr) {
    // Both records are built once, on the first call, and then shared. sameDocument makes that
    // call before the timed loops start, so building them is not measured. The bool serves as the
    // index: false selects the first record and true the second.
    static const hg::MonitorInfo records[2] = {hg::testing::maximalMonitorInfo(false),
                                               hg::testing::maximalMonitorInfo(true)};
    return records[hdr];
}

bool sameDocument(benchmark::State& state, bool hdr) {
    const std::string ours = record(hdr).toXMLString(true, true);
    hg::MonitorInfo read;
    // Set by hand because rawParse leaves it alone, and it has to match the record that produced
    // the text before the two are compared.
    read.hdrSupported = hdr;
    // Checks both directions: the direct writer must give the same bytes, and a record filled by
    // the direct parser must serialise to them again. A field lost in reading shows up in the
    // second text. The || order ensures that the parsed record is only used after parsing
    // succeeded.
    if (rawWrite(record(hdr)) != ours || !rawParse(ours, read) ||
        read.toXMLString(true, true) != ours) {
        // Marks the run as failed with this message. The caller must then return without entering
        // its timing loop, which is the purpose of the false result.
        state.SkipWithError("the direct tinyxml2 form differs from the record's document");
        return false;
    }
    // Reports the document's size next to the time, so that results can be related to the amount
    // of text handled.
    state.counters["bytes"] = static_cast<double>(ours.size());
    return true;
}

void BM_Write_Records(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    // Done before the loop, so the comparison adds nothing to the measured time. The other three
    // benchmarks begin the same way.
    if (!sameDocument(state, hdr))
        return;
    for (auto _ : state) {
        // Keeps the compiler from dropping the work because its result is unused. Creating and
        // destroying the returned string is part of the measured time, as it is for rawWrite.
        benchmark::DoNotOptimize(record(hdr).toXMLString(true, true));
    }
}

void BM_Write_RawTinyXML2(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    if (!sameDocument(state, hdr))
        return;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawWrite(record(hdr)));
    }
}

void BM_Parse_Records(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    if (!sameDocument(state, hdr))
        return;
    // The input is prepared once outside the loop, leaving only the parsing side to be measured.
    const std::string text = record(hdr).toXMLString(true, true);
    for (auto _ : state) {
        // Each pass parses into a new record, so no pass profits from memory or values left by the
        // one before. Building and destroying the record is timed too, but equally in both parse
        // benchmarks, so their difference is not affected.
        hg::MonitorInfo info;
        info.hdrSupported = hdr;
        benchmark::DoNotOptimize(info.parseXMLString(text));
    }
}

void BM_Parse_RawTinyXML2(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    if (!sameDocument(state, hdr))
        return;
    const std::string text = record(hdr).toXMLString(true, true);
    for (auto _ : state) {
        hg::MonitorInfo info;
        info.hdrSupported = hdr;
        benchmark::DoNotOptimize(rawParse(text, info));
    }
}

// Each benchmark runs twice, with 0 for the record without HDR and 1 for the one with it. The
// argument arrives through state.range(0). Equal arguments and units for all four let the record
// and direct rows be compared line by line.
BENCHMARK(BM_Write_Records)->ArgName("hdr")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_RawTinyXML2)->ArgName("hdr")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Records)->ArgName("hdr")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RawTinyXML2)->ArgName("hdr")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
