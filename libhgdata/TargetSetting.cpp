/*
 * Converts target settings between their XML record and members, and between stored integers and
 * real numbers. The record is a row of optional groups, many of which carry a type that decides
 * which value is written. Writing follows that type strictly, while reading takes whatever value
 * children exist. Numbers inside a group share one unreadable flag, kept apart from the set flag,
 * so a caller can tell a missing group from a damaged one. The accessors ending in _x convert on
 * each call and keep no second copy.
 */
#include <hg/TargetSetting.h>

#include <type_traits>
#include <utility>

#include <hg/scaled.h>

#include "GroupFields.h"

namespace hg {

namespace {

const char kRootName[] = "TargetSetting";
// Stands between table entries in both directions, as in "0|32768|65535"; reader and writer must
// share it.
const char kSeparator[] = "|";
// Stored units per 1.0: a gamma of 2.2 is held as 220, and a chromaticity of 0.64 as 6400.
// Changing a scale changes the meaning of records already written.
const double kGammaScale = 100.0;
const double kChromaticityScale = 10000.0;
// The largest 16-bit and 24-bit values, so a full table entry corresponds to 1.0.
const double kLutScale = 65535.0;
const double kLut24Scale = 16777215.0;

using coordinate = TargetSetting::gamut_t::coordinate;
using six_colors_t = TargetSetting::advanced_settings_t::advanced_settings_six_colors_t;

colour toColour(const coordinate& c) {
    // The empty braces initialise whatever colour holds besides x and y, which are the only parts
    // set here.
    colour out{};
    out.x = scaled::toReal(c.x, kChromaticityScale);
    out.y = scaled::toReal(c.y, kChromaticityScale);
    return out;
}

coordinate toCoordinate(const colour& c) {
    return {scaled::toUnsigned(c.x, kChromaticityScale),
            scaled::toUnsigned(c.y, kChromaticityScale)};
}

// Groups that write one value child when their type names it ("Value" or "Standard").
template <typename Group, typename Field>
void appendTypedGroup(XMLElement& root, const std::string& name, const property<Group>& group,
                      const char* valueType, Field Group::*field) {
    // With type "Value" and value 120, Brightness becomes an element with Type="Value" and a Value
    // child of 120. With another type only the attribute is written, and the number held in the
    // member is left out.
    if (!group.isSet) {
        return;
    }
    // setAttributeString returns the element it was called on, so e is the new group element and
    // not the root.
    XMLElement e = root.appendChild(name).setAttributeString("Type", group.value.type);
    if (group.value.type == valueType) {
        // The choice has to be made at compile time: a string field would not compile in the
        // number branch, nor a number in the string branch.
        if constexpr (std::is_same_v<Field, std::string>) {
            e.appendChildString(valueType, group.value.*field);
        } else {
            e.appendChildUInt(valueType, group.value.*field);
        }
    }
}

// Such a group is set when its element carries the "Type" attribute; the value child is read
// whatever the type says. A value that is there but holds no number makes the group unreadable,
// set or not: its Type alone would otherwise pass it on with a value of 0.
template <typename Group, typename Field>
void parseTypedGroup(const XMLElement& root, const std::string& name, property<Group>& group,
                     const char* valueType, Field Group::*field) {
    // When the element is missing, this is an empty handle on which the reads find nothing, so no
    // separate check is needed.
    XMLElement e = root.getElement(name);
    group.isSet = e.getAttributeString("Type", group.value.type).isValid();
    // Clears what an earlier parse may have left. For a text group this is the final value, since
    // the string branch never touches the flag.
    group.unreadable = false;
    if constexpr (std::is_same_v<Field, std::string>) {
        e.getStringValue(valueType, group.value.*field);
    } else {
        readGroupField(e, valueType, group.value.*field, group.unreadable);
    }
}

}  // namespace

colour TargetSetting::gamut_t::red_x() const {
    return toColour(red);
}
colour TargetSetting::gamut_t::green_x() const {
    return toColour(green);
}
colour TargetSetting::gamut_t::blue_x() const {
    return toColour(blue);
}
void TargetSetting::gamut_t::red_x(const colour& c) {
    red = toCoordinate(c);
}
void TargetSetting::gamut_t::green_x(const colour& c) {
    green = toCoordinate(c);
}
void TargetSetting::gamut_t::blue_x(const colour& c) {
    blue = toCoordinate(c);
}

// A single zero among the six numbers is enough. With red 6400/3300, green 3000/6000 and blue
// 1500/0 the gamut counts as native, and appendXMLElement then leaves out all three primaries, not
// just blue.
bool TargetSetting::gamut_t::isNative() const {
    return red.x == 0 || red.y == 0 || green.x == 0 || green.y == 0 || blue.x == 0 || blue.y == 0;
}

colour TargetSetting::white_point_t::coordinate_x() const {
    return toColour(coordinate);
}
void TargetSetting::white_point_t::coordinate_x(const colour& c) {
    coordinate = toCoordinate(c);
}

// A stored 120 reads as 1.2.
double TargetSetting::gamma_t::hlgSystemGamma_x() const {
    return scaled::toReal(hlgSystemGamma, kGammaScale);
}

void TargetSetting::gamma_t::hlgSystemGamma_x(double x) {
    hlgSystemGamma = scaled::toUnsigned(x, kGammaScale);
}

double TargetSetting::gamma_t::gamma_color::formula_x() const {
    return scaled::toReal(formula, kGammaScale);
}

void TargetSetting::gamma_t::gamma_color::formula_x(double x) {
    formula = scaled::toUnsigned(x, kGammaScale);
}

// Converts entry by entry, so the result follows the stored table's length and order.
std::vector<double> TargetSetting::gamma_t::gamma_color::lut_x() const {
    return scaled::toReal(lut, kLutScale);
}

void TargetSetting::gamma_t::gamma_color::lut_x(const std::vector<double>& values) {
    lut = scaled::toUnsigned(values, kLutScale);
}

std::vector<double> TargetSetting::gamma_t::gamma_color::lut24_x() const {
    return scaled::toReal(lut24, kLut24Scale);
}

void TargetSetting::gamma_t::gamma_color::lut24_x(const std::vector<double>& values) {
    lut24 = scaled::toUnsigned(values, kLut24Scale);
}

// The name passes through unchanged in both directions; there is no scale to apply.
std::string TargetSetting::gamma_t::imported_lut_file::fileName_x() const {
    return fileName;
}

void TargetSetting::gamma_t::imported_lut_file::fileName_x(const std::string& text) {
    fileName = text;
}

TargetSetting::TargetSetting() : DataObject(3, 3) {}

TargetSetting::~TargetSetting() = default;

XMLElement TargetSetting::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRootName, parent);
    appendVersionAttribute(root);
    // The false argument makes an unset property write nothing instead of an empty element.
    root.appendChildString("HuegateVersion", huegateVersion, false);
    root.appendChildString("Lumaform", lumaform, false);
    appendTypedGroup(root, "Brightness", brightness, "Value", &brightness_t::value);
    appendTypedGroup(root, "BlackLevel", blackLevel, "Value", &black_level_t::value);

    if (whitePoint.isSet) {
        const white_point_t& w = whitePoint.value;
        XMLElement e = root.appendChild("WhitePoint").setAttributeString("Type", w.type);
        // Only the value named by the type is written. A type other than these two leaves an
        // element with just its attribute, even if temperature or coordinate hold numbers.
        if (w.type == "Temperature") {
            e.appendChildUInt("Temperature", w.temperature);
        } else if (w.type == "Coordinate") {
            e.appendChildUInt("x", w.coordinate.x);
            e.appendChildUInt("y", w.coordinate.y);
        }
    }
    appendTypedGroup(root, "WhitePointV7", whitePointV7, "Standard", &white_point_v7_t::standard);

    if (gamma.isSet) {
        const gamma_t& g = gamma.value;
        XMLElement e = root.appendChild("Gamma");
        // All three channels are written once the gamma is set, although a single channel is
        // enough to set it on reading. A record read with Red alone is therefore written back with
        // Green and Blue elements as well.
        appendGammaElement(e, "Red", g.red);
        appendGammaElement(e, "Green", g.green);
        appendGammaElement(e, "Blue", g.blue);
        // Only the red channel decides about the clipping and the imported file.
        const std::string& redType = g.red.type;
        if (redType == "PQ" || redType == "HLG") {
            e.appendChildString("PQHLGClipping", g.pqhlgClipping);
        }
        // Depends on hdrSupported and not on the channel type. While that is false, a value that
        // was read from a record is not written back.
        if (hdrSupported) {
            e.appendChildUInt("HLGSystemGamma", g.hlgSystemGamma);
        }
        // Both conditions must hold: a file name left over while red has type "Formula" is not
        // written.
        if (!g.importedLutFile.fileName.empty() && (redType == "Lut" || redType == "Lut24")) {
            e.appendChild("ImportedLutFile")
                .appendChildString("FileName", g.importedLutFile.fileName_x());
        }
    }
    appendTypedGroup(root, "GammaV7", gammaV7, "Standard", &gamma_v7_t::standard);

    if (gamut.isSet) {
        const gamut_t& m = gamut.value;
        XMLElement e = root.appendChild("Gamut");
        // A native gamut has no usable primaries to state, so its element carries just the
        // clipping and, if there is one, the profile name.
        if (!m.isNative()) {
            appendGamutCoordinateElement(e, "Red", m.red);
            appendGamutCoordinateElement(e, "Green", m.green);
            appendGamutCoordinateElement(e, "Blue", m.blue);
        }
        if (!m.profileName.empty()) {
            e.appendChildString("ProfileName", m.profileName);
        }
        e.appendChild("GamutClipping").appendChildUInt("Value", m.clipping);
    }
    appendTypedGroup(root, "GamutV7", gamutV7, "Standard", &gamut_v7_t::standard);

    // The check comes first because appendChild would otherwise leave an empty GrayBalance
    // element. Here Type is a child element and not an attribute, and the reader looks for it as
    // such.
    if (grayBalance.isSet) {
        root.appendChild("GrayBalance").appendChildUInt("Type", grayBalance, false);
    }
    root.appendChildString("CreationType", creationType, false);
    if (advancedSettings.isSet) {
        appendAdvancedSettingElement(root, advancedSettings.value);
    }
    root.appendChildString("OptimizeForLimited109", optimizeForLimited109, false);
    return root;
}

// Returns false before changing anything if the root name differs. After that it returns true
// whatever is missing or malformed, so a caller that cares about damaged numbers must look at the
// unreadable flags.
bool TargetSetting::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRootName) {
        return false;
    }
    parseVersionAttribute(element);
    element.getStringValue("HuegateVersion", huegateVersion);
    element.getStringValue("Lumaform", lumaform);
    parseTypedGroup(element, "Brightness", brightness, "Value", &brightness_t::value);
    parseTypedGroup(element, "BlackLevel", blackLevel, "Value", &black_level_t::value);

    XMLElement e = element.getElement("WhitePoint");
    white_point_t& w = whitePoint.value;
    whitePoint.isSet = e.getAttributeString("Type", w.type).isValid();
    // The three numbers below share this flag, so it is cleared once before the first of them and
    // not in between, which would lose an earlier report.
    whitePoint.unreadable = false;
    readGroupField(e, "Temperature", w.temperature, whitePoint.unreadable);
    readGroupField(e, "x", w.coordinate.x, whitePoint.unreadable);
    readGroupField(e, "y", w.coordinate.y, whitePoint.unreadable);
    parseTypedGroup(element, "WhitePointV7", whitePointV7, "Standard", &white_point_v7_t::standard);

    // The gamma is set when any channel element is there; its other children are read
    // whatever the channel types and hdrSupported say.
    e = element.getElement("Gamma");
    gamma_t& g = gamma.value;
    gamma.unreadable = false;
    // Each channel is parsed into its own bool before they are combined. Written as one expression
    // with ||, finding Red would skip the parsing of Green and Blue.
    const bool red = parseGammaElement(e, "Red", g.red, &gamma.unreadable).isValid();
    const bool green = parseGammaElement(e, "Green", g.green, &gamma.unreadable).isValid();
    const bool blue = parseGammaElement(e, "Blue", g.blue, &gamma.unreadable).isValid();
    gamma.isSet = red || green || blue;
    e.getStringValue("PQHLGClipping", g.pqhlgClipping);
    readGroupField(e, "HLGSystemGamma", g.hlgSystemGamma, gamma.unreadable);
    e.getElement("ImportedLutFile").getStringValue("FileName", g.importedLutFile.fileName);
    parseTypedGroup(element, "GammaV7", gammaV7, "Standard", &gamma_v7_t::standard);

    e = element.getElement("Gamut");
    gamut_t& m = gamut.value;
    gamut.unreadable = false;
    parseGamutCoordinateElement(e, "Red", m.red, &gamut.unreadable);
    parseGamutCoordinateElement(e, "Green", m.green, &gamut.unreadable);
    parseGamutCoordinateElement(e, "Blue", m.blue, &gamut.unreadable);
    e.getStringValue("ProfileName", m.profileName);
    readGroupField(e.getElement("GamutClipping"), "Value", m.clipping, gamut.unreadable);
    // The element's presence alone sets the gamut, because the writer leaves out the primaries of
    // a native one. Requiring a coordinate here would lose such a gamut on the way back.
    gamut.isSet = e.isValid();
    parseTypedGroup(element, "GamutV7", gamutV7, "Standard", &gamut_v7_t::standard);

    element.getElement("GrayBalance").getUIntValue("Type", grayBalance);
    element.getStringValue("CreationType", creationType);
    // The call returns the AdvancedSettings element itself, so the group is set whenever that
    // exists, even with no children.
    advancedSettings.isSet =
        parseAdvancedSettingsElement(element, advancedSettings.value).isValid();
    element.getStringValue("OptimizeForLimited109", optimizeForLimited109);
    return true;
}

// Reads every kind of value whatever the type says. The returned handle tells whether the channel
// element exists, not whether a value in it was read.
XMLElement TargetSetting::parseGammaElement(XMLElement& parent, const std::string& name,
                                            gamma_t::gamma_color& color, bool* unreadableOut) const {
    bool ignored = false;
    // The pointer is optional: given null, the reads work the same and their report goes into the
    // local variable and is dropped.
    bool& unreadable = unreadableOut ? *unreadableOut : ignored;
    XMLElement c = parent.getElement(name);
    c.getAttributeString("Type", color.type);
    readGroupField(c, "Formula", color.formula, unreadable);
    c.getStringValue("Standard", color.standard);
    readGroupField(c, "Lut", color.lut, kSeparator, unreadable);
    readGroupField(c, "Lut24", color.lut24, kSeparator, unreadable);
    return c;
}

// Reads both numbers without looking at the Type attribute that the writer adds. The caller's flag
// is only handed on, never cleared here, so one flag can gather the reports of all three
// primaries.
XMLElement TargetSetting::parseGamutCoordinateElement(XMLElement& parent, const std::string& name,
                                                      gamut_t::coordinate& coordinate,
                                                      bool* unreadableOut) const {
    bool ignored = false;
    bool& unreadable = unreadableOut ? *unreadableOut : ignored;
    XMLElement c = parent.getElement(name);
    readGroupField(c, "x", coordinate.x, unreadable);
    readGroupField(c, "y", coordinate.y, unreadable);
    return c;
}

// Writes the one value that the type names. With type "Formula" and formula 220 the channel gets a
// Formula child of 220, and a table still held in lut stays out. An unlisted type gives an element
// with only its attribute.
XMLElement TargetSetting::appendGammaElement(XMLElement& parent, const std::string& name,
                                             const gamma_t::gamma_color& color) const {
    XMLElement c = parent.appendChild(name).setAttributeString("Type", color.type);
    if (color.type == "Formula") {
        c.appendChildUInt("Formula", color.formula);
    } else if (color.type == "Standard") {
        c.appendChildString("Standard", color.standard);
    } else if (color.type == "Lut") {
        c.appendChildUIntArray("Lut", color.lut, kSeparator);
    } else if (color.type == "Lut24") {
        c.appendChildUIntArray("Lut24", color.lut24, kSeparator);
    }
    return c;
}

XMLElement TargetSetting::appendGamutCoordinateElement(
    XMLElement& parent, const std::string& name, const gamut_t::coordinate& coordinate) const {
    // The type is fixed here, as the caller has already ruled out a native gamut.
    XMLElement c = parent.appendChild(name).setAttributeString("Type", "Coordinate");
    c.appendChildUInt("x", coordinate.x);
    c.appendChildUInt("y", coordinate.y);
    return c;
}

// hue and saturation carry their own flags, while blackLevel and the six-colour groups each share
// one flag across their colours.
XMLElement TargetSetting::parseAdvancedSettingsElement(XMLElement& parent,
                                                       advanced_settings_t& settings) const {
    XMLElement s = parent.getElement("AdvancedSettings");
    s.getIntValue("hue", settings.hue);
    s.getIntValue("saturation", settings.saturation);

    XMLElement b = s.getElement("blackLevel");
    auto& level = settings.blackLevel.value;
    bool& unreadable = settings.blackLevel.unreadable;
    unreadable = false;
    // Separate variables again, so that a red value does not keep green and blue from being read.
    const bool red = readGroupField(b, "red", level.red, unreadable).isValid();
    const bool green = readGroupField(b, "green", level.green, unreadable).isValid();
    const bool blue = readGroupField(b, "blue", level.blue, unreadable).isValid();
    settings.blackLevel.isSet = red || green || blue;

    XMLElement c = s.getElement("sixColors");
    parseAdvancedSettingsSixColorsElement(c, "hue", settings.sixColorsHue);
    parseAdvancedSettingsSixColorsElement(c, "saturation", settings.sixColorsSaturation);
    parseAdvancedSettingsSixColorsElement(c, "lightness", settings.sixColorsLightness);
    return s;
}

XMLElement TargetSetting::parseAdvancedSettingsSixColorsElement(
    XMLElement& parent, const std::string& name, property<six_colors_t>& group) const {
    XMLElement e = parent.getElement(name);
    six_colors_t& v = group.value;
    bool any = false;
    group.unreadable = false;
    // Pairs each child name with the member it fills. The first entry alone spells out the pair
    // type, from which the list's type is deduced, so it must keep doing so if the entries are
    // reordered.
    for (auto [child, field] : {std::pair<const char*, int32_t*>{"red", &v.red},
                                {"green", &v.green},
                                {"blue", &v.blue},
                                {"cyan", &v.cyan},
                                {"magenta", &v.magenta},
                                {"yellow", &v.yellow}}) {
        // The read stands to the left of || on purpose: with any first, the loop would stop
        // reading after the first colour found.
        any = readGroupField(e, child, *field, group.unreadable).isValid() || any;
    }
    group.isSet = any;
    return e;
}

XMLElement TargetSetting::appendAdvancedSettingElement(XMLElement& parent,
                                                       const advanced_settings_t& settings) const {
    XMLElement s = parent.appendChild("AdvancedSettings");
    s.appendChildInt("hue", settings.hue, false);
    s.appendChildInt("saturation", settings.saturation, false);
    // One colour is enough to set the group on reading, but all three are written; those that were
    // absent go out with whatever their members hold.
    if (settings.blackLevel.isSet) {
        XMLElement b = s.appendChild("blackLevel");
        b.appendChildInt("red", settings.blackLevel.value.red);
        b.appendChildInt("green", settings.blackLevel.value.green);
        b.appendChildInt("blue", settings.blackLevel.value.blue);
    }
    const struct {
        const char* name;
        // A reference, so no group is copied; the table is valid only while settings is, which
        // covers this call.
        const property<six_colors_t>& group;
    } groups[] = {{"hue", settings.sixColorsHue},
                  {"saturation", settings.sixColorsSaturation},
                  {"lightness", settings.sixColorsLightness}};
    // Asked before creating sixColors, so that no empty element is written when all three groups
    // are unset.
    if (groups[0].group.isSet || groups[1].group.isSet || groups[2].group.isSet) {
        XMLElement c = s.appendChild("sixColors");
        for (const auto& g : groups) {
            if (g.group.isSet) {
                appendAdvancedSettingSixColorElement(c, g.name, g.group.value);
            }
        }
    }
    return s;
}

// Writes all six colours of a set group. The names must match the table in
// parseAdvancedSettingsSixColorsElement; the order need not, since reading goes by name.
XMLElement TargetSetting::appendAdvancedSettingSixColorElement(XMLElement& parent,
                                                               const std::string& name,
                                                               const six_colors_t& group) const {
    XMLElement e = parent.appendChild(name);
    e.appendChildInt("red", group.red);
    e.appendChildInt("green", group.green);
    e.appendChildInt("blue", group.blue);
    e.appendChildInt("cyan", group.cyan);
    e.appendChildInt("magenta", group.magenta);
    e.appendChildInt("yellow", group.yellow);
    return e;
}

}  // namespace hg
