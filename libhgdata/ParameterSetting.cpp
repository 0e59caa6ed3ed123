/*
 * Reads and writes the brightness, white point, gamma and gamut a colour mode aims for. Each is a
 * group whose type string selects which of its children are written. The groups hold plain numbers
 * under one shared flag, so the reader goes through readGroupField to record unreadable numbers
 * for the group. The hdrSupported flag is not read from XML here; the owning record supplies it
 * before writing.
 */
#include <hg/ParameterSetting.h>

#include <hg/scaled.h>

#include "GroupFields.h"

namespace hg {

namespace {
const char kRootName[] = "ParameterSetting";
const double kGammaScale = 100.0;
// A sync-signal group takes its values from the signal; its children are not read.
const char kSyncSignal[] = "SyncSignal";
}  // namespace

double ParameterSetting::gamma_t::value_x() const {
    return scaled::toReal(value, kGammaScale);
}

// Changes the number only; the type and the flag of the surrounding group stay as they were.
void ParameterSetting::gamma_t::value_x(double x) {
    value = scaled::toUnsigned(x, kGammaScale);
}

double ParameterSetting::gamma_t::hlgSystemGamma_x() const {
    return scaled::toReal(hlgSystemGamma, kGammaScale);
}

void ParameterSetting::gamma_t::hlgSystemGamma_x(double x) {
    hlgSystemGamma = scaled::toUnsigned(x, kGammaScale);
}

ParameterSetting::ParameterSetting() : DataObject(2, 0) {}

ParameterSetting::~ParameterSetting() = default;

XMLElement ParameterSetting::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRootName, parent);
    appendVersionAttribute(root);

    // The groups' isSet flags are not consulted: each group element is written with the type it
    // holds.
    const brightness_t& b = brightness.value;
    XMLElement e = root.appendChild("Brightness").setAttributeString("Type", b.type);
    if (b.type == "Candela" || b.type == "Percent") {
        e.appendChildUInt("Value", b.value);
    }

    const white_point_t& w = whitePoint.value;
    e = root.appendChild("WhitePoint").setAttributeString("Type", w.type);
    if (w.type == "Temperature") {
        e.appendChildUInt("Temperature", w.temperature);
    } else if (w.type == "Fixed") {
        e.appendChildString("Fixed", w.fixed);
    }

    const gamma_t& g = gamma.value;
    e = root.appendChild("Gamma").setAttributeString("Type", g.type);
    if (g.type == "Value") {
        e.appendChildUInt("Value", g.value);
    } else if (g.type == "Fixed") {
        e.appendChildString("Fixed", g.fixed);
        // The clipping choice is written only for these two curves; any other fixed gamma goes
        // without it.
        if (g.fixed == "HLG" || g.fixed == "PQ") {
            e.appendChildString("PQHLGClipping", g.pqhlgClipping);
        }
    }
    // Stands outside the type test: with the flag, the element goes into Gamma for every type. It
    // must stay before e moves on to Gamut.
    if (hdrSupported) {
        e.appendChildUInt("HLGSystemGamma", g.hlgSystemGamma);
    }

    const gamut_t& m = gamut.value;
    e = root.appendChild("Gamut").setAttributeString("Type", m.type);
    if (m.type == "Fixed") {
        e.appendChildString("Fixed", m.fixed);
    }
    e.appendChildUInt("Clipping", m.clipping);

    root.appendChildUInt("Limited109Setting", limited109Setting, false);
    return root;
}

bool ParameterSetting::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRootName) {
        return false;
    }
    parseVersionAttribute(element);

    // Group fields keep their values when their attribute or child is missing; a group's flag
    // says only whether its element was there, and its unreadable flag whether a number it
    // read was there but held no number.
    XMLElement e = element.getElement("Brightness");
    brightness_t& b = brightness.value;
    // Cleared first because readGroupField only ever sets it; otherwise a bad number from an
    // earlier read would still be reported.
    brightness.unreadable = false;
    e.getAttributeString("Type", b.type);
    if (b.type != kSyncSignal) {
        readGroupField(e, "Value", b.value, brightness.unreadable);
    }
    // A Brightness element whose Value is "abc" therefore ends as both set and unreadable, with
    // the old number kept.
    brightness.isSet = e.isValid();

    e = element.getElement("WhitePoint");
    white_point_t& w = whitePoint.value;
    whitePoint.unreadable = false;
    e.getAttributeString("Type", w.type);
    // Both children are read whatever the type is; the writer puts out at most one of them.
    readGroupField(e, "Temperature", w.temperature, whitePoint.unreadable);
    e.getStringValue("Fixed", w.fixed);
    whitePoint.isSet = e.isValid();

    e = element.getElement("Gamma");
    gamma_t& g = gamma.value;
    gamma.unreadable = false;
    e.getAttributeString("Type", g.type);
    if (g.type != kSyncSignal) {
        readGroupField(e, "Value", g.value, gamma.unreadable);
        e.getStringValue("Fixed", g.fixed);
        e.getStringValue("PQHLGClipping", g.pqhlgClipping);
        readGroupField(e, "HLGSystemGamma", g.hlgSystemGamma, gamma.unreadable);
    }
    gamma.isSet = e.isValid();

    e = element.getElement("Gamut");
    gamut_t& m = gamut.value;
    gamut.unreadable = false;
    e.getAttributeString("Type", m.type);
    if (m.type != kSyncSignal) {
        e.getStringValue("Fixed", m.fixed);
    }
    // Read for a sync-signal gamut too, matching the writer, which adds Clipping for every type.
    readGroupField(e, "Clipping", m.clipping, gamut.unreadable);
    gamut.isSet = e.isValid();

    element.getUIntValue("Limited109Setting", limited109Setting);
    return true;
}

}  // namespace hg
