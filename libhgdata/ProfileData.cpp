/*
 * Holds the data for a display profile: measured XYZ colours, in a normal and a Limited109 set,
 * and a target curve per channel. Two tables drive everything done with the measured colours, from
 * XML in both directions to conversion to and from PrimaryColours. The two sets share the
 * MeasuredXYZ element name and are told apart by the Color attribute alone. Numbers are stored as
 * unsigned integers with one common scale, which only the _x accessors apply.
 */
#include <hg/ProfileData.h>

#include <hg/scaled.h>

namespace hg {

namespace {

const char* const kRoot = "ProfileData";
const char* const kMeasured = "MeasuredXYZ";
const char* const kColor = "Color";
const char* const kType = "Type";
const char* const kSeparator = "|";
const double kScale = 1000000.0;

const char* const kFormula = "Formula";
const char* const kLut = "Lut";
const char* const kLStar = "LStar";

using Measured = ProfileData::measured_xyz;
using Vector = std::vector<uint32_t> Measured::*;

// One row links a Color attribute to the stored vector and to the matching member of
// PrimaryColours. A colour without a row is skipped by all the helpers below.
struct MeasuredColour {
    const char* name;
    Vector vector;
    colour PrimaryColours::*primary;
};
const MeasuredColour kMeasuredColours[] = {
    {"Red", &Measured::red, &PrimaryColours::red},
    {"Green", &Measured::green, &PrimaryColours::green},
    {"Blue", &Measured::blue, &PrimaryColours::blue},
    {"White", &Measured::white, &PrimaryColours::white},
    {"Black", &Measured::black, &PrimaryColours::black},
};
// There is no black row, so this set is complete with four colours and black is neither read nor
// written. The names differ from those in kMeasuredColours, which is what lets the reader tell the
// sets apart.
const MeasuredColour kLimited109Colours[] = {
    {"Limited109Red", &Measured::red, &PrimaryColours::red},
    {"Limited109Green", &Measured::green, &PrimaryColours::green},
    {"Limited109Blue", &Measured::blue, &PrimaryColours::blue},
    {"Limited109White", &Measured::white, &PrimaryColours::white},
};

// A vector that is empty or too short gives a zero colour.
colour xyzFrom(const std::vector<uint32_t>& stored) {
    colour c{};
    if (stored.size() >= 3) {
        c.X = scaled::toReal(stored[0], kScale);
        c.Y = scaled::toReal(stored[1], kScale);
        c.Z = scaled::toReal(stored[2], kScale);
    }
    return c;
}

std::vector<uint32_t> xyzTo(const colour& c) {
    return {scaled::toUnsigned(c.X, kScale), scaled::toUnsigned(c.Y, kScale),
            scaled::toUnsigned(c.Z, kScale)};
}

// Taking the table by reference to an array keeps its length N, so five and four rows work with
// the same loop.
template <size_t N>
PrimaryColours coloursFrom(const Measured& measured, const MeasuredColour (&table)[N]) {
    // Zeroed first, so a colour the table lacks, such as black in the Limited109 set, comes back
    // as zero.
    PrimaryColours colours{};
    for (const MeasuredColour& m : table) {
        colours.*m.primary = xyzFrom(measured.*m.vector);
    }
    return colours;
}

// Overwrites only vectors that have a row in the table; the others keep their content.
template <size_t N>
void coloursTo(Measured& measured, const PrimaryColours& colours,
               const MeasuredColour (&table)[N]) {
    for (const MeasuredColour& m : table) {
        measured.*m.vector = xyzTo(colours.*m.primary);
    }
}

// A measured set counts as given only when every colour of it holds exactly X, Y and Z.
template <size_t N>
bool complete(const Measured& measured, const MeasuredColour (&table)[N]) {
    for (const MeasuredColour& m : table) {
        if ((measured.*m.vector).size() != 3) {
            return false;
        }
    }
    return true;
}

template <size_t N>
void appendMeasured(XMLElement& root, const property<Measured>& measured,
                    const MeasuredColour (&table)[N]) {
    for (const MeasuredColour& m : table) {
        // Without a set flag the elements are still written, carrying the Color attribute but no
        // numbers. This applies to the normal set only, since the caller skips an unset Limited109
        // set.
        XMLElement child = measured.isSet ? root.appendChildUIntArray(
                                                kMeasured, measured.value.*m.vector, kSeparator)
                                          : root.appendChild(kMeasured);
        child.setAttributeString(kColor, m.name);
    }
}

// Reads the text of a MeasuredXYZ element into the vector its colour names; true on a match.
template <size_t N>
bool parseMeasured(const XMLElement& element, const std::string& colourName, Measured& measured,
                   const MeasuredColour (&table)[N]) {
    for (const MeasuredColour& m : table) {
        if (colourName == m.name) {
            // The count is not checked here; complete() judges it once all elements have been
            // read. The result tells only that the name matched, not that numbers were found.
            element.getUIntArray(measured.*m.vector, kSeparator);
            return true;
        }
    }
    return false;
}

}  // namespace

double ProfileData::target_curve::formula_x() const {
    return scaled::toReal(formula, kScale);
}

void ProfileData::target_curve::formula_x(double value) {
    formula = scaled::toUnsigned(value, kScale);
}

std::vector<double> ProfileData::target_curve::lut_x() const {
    return scaled::toReal(lut, kScale);
}

// Takes a table of any length; neither the reader nor the writer restricts it.
void ProfileData::target_curve::lut_x(const std::vector<double>& values) {
    lut = scaled::toUnsigned(values, kScale);
}

ProfileData::ProfileData() : DataObject(2, 0) {}

ProfileData::~ProfileData() = default;

XMLElement ProfileData::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendVersionAttribute(appendRootXMLElement(kRoot, parent));
    if (!root.isValid()) {
        return root;
    }
    root.appendChildString("Description", description, false);
    appendMeasured(root, measuredXYZ, kMeasuredColours);
    if (measuredXYZLimited109.isSet) {
        appendMeasured(root, measuredXYZLimited109, kLimited109Colours);
    }
    appendTargetCurve("RedTargetCurve", root, redTargetCurve);
    appendTargetCurve("GreenTargetCurve", root, greenTargetCurve);
    appendTargetCurve("BlueTargetCurve", root, blueTargetCurve);
    return root;
}

bool ProfileData::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    element.getStringValue("Description", description);
    for (const XMLElement& child : element.getElements(kMeasured)) {
        // Declared inside the loop so that a child without a Color attribute cannot inherit the
        // colour of the one before it.
        std::string colourName;
        child.getAttributeString(kColor, colourName);
        // The Limited109 table is tried only when the first has no such name. A colour in neither
        // table is ignored.
        if (!parseMeasured(child, colourName, measuredXYZ.value, kMeasuredColours)) {
            parseMeasured(child, colourName, measuredXYZLimited109.value, kLimited109Colours);
        }
    }
    // The flags are decided after the loop because the colours may come in any order. If white has
    // only two values, the whole normal set counts as not set, though the other four vectors stay
    // filled.
    measuredXYZ.isSet = complete(measuredXYZ.value, kMeasuredColours);
    measuredXYZLimited109.isSet = complete(measuredXYZLimited109.value, kLimited109Colours);
    parseTargetCurve("RedTargetCurve", element, redTargetCurve);
    parseTargetCurve("GreenTargetCurve", element, greenTargetCurve);
    parseTargetCurve("BlueTargetCurve", element, blueTargetCurve);
    return true;
}

// The curve's data is the text of the element itself, and the Type attribute decides how to read
// it: one number for "Formula", a list for "Lut". For any other type, "LStar" included, formula
// and lut keep their values.
XMLElement ProfileData::parseTargetCurve(const std::string& name, XMLElement& element,
                                         property<target_curve>& curve) {
    XMLElement child = element.getElement(name);
    // The flag tells only that the element is there, whatever its type.
    curve.isSet = child.isValid();
    child.getAttributeString(kType, curve.value.type);
    if (curve.value.type == kFormula) {
        child.getUIntValue(curve.value.formula);
    } else if (curve.value.type == kLut) {
        child.getUIntArray(curve.value.lut, kSeparator);
    }
    return child;
}

// An element is written in every case, so the document has one for each channel. An unset curve,
// or one of an unknown type, becomes an empty element without a Type attribute; "LStar" needs no
// data and is written as the attribute alone.
XMLElement ProfileData::appendTargetCurve(const std::string& name, XMLElement& element,
                                          const property<target_curve>& curve) const {
    const target_curve& c = curve.value;
    if (curve.isSet && c.type == kFormula) {
        return element.appendChildUInt(name, c.formula).setAttributeString(kType, kFormula);
    }
    if (curve.isSet && c.type == kLut) {
        return element.appendChildUIntArray(name, c.lut, kSeparator)
            .setAttributeString(kType, kLut);
    }
    XMLElement child = element.appendChild(name);
    if (curve.isSet && c.type == kLStar) {
        child.setAttributeString(kType, kLStar);
    }
    return child;
}

PrimaryColours ProfileData::measuredXYZ_x() const {
    return coloursFrom(measuredXYZ.value, kMeasuredColours);
}

void ProfileData::measuredXYZ_x(const PrimaryColours& colours) {
    coloursTo(measuredXYZ.value, colours, kMeasuredColours);
    // coloursTo works on the value inside the property, so the flag has to be raised separately;
    // without it appendMeasured would write the colours without their numbers.
    measuredXYZ.isSet = true;
}

PrimaryColours ProfileData::measuredXYZLimited109_x() const {
    return coloursFrom(measuredXYZLimited109.value, kLimited109Colours);
}

void ProfileData::measuredXYZLimited109_x(const PrimaryColours& colours) {
    coloursTo(measuredXYZLimited109.value, colours, kLimited109Colours);
    // No table row covers black here, so coloursTo leaves it alone; clearing it keeps an older
    // value from lingering next to the new colours.
    measuredXYZLimited109.value.black.clear();
    measuredXYZLimited109.isSet = true;
}

}  // namespace hg
