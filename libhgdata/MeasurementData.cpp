/*
 * Keeps a list of colour measurements as integer vectors and converts them to and from XML. The _x
 * accessors translate between the stored integers and real-valued colours, with one scale per
 * colour space for both directions. Reading accepts vectors of any count; the count matters only
 * later, when a colour is requested or the entry is written. The root name comes from
 * getRootElementName(), so a type that overrides it can use the same layout under its own name.
 */
#include <hg/MeasurementData.h>

#include <hg/scaled.h>

namespace hg {

// Generates the list template's members for this entry type in this translation unit.
template class DataArrayObject<MeasurementDataObject>;

namespace {

const char* const kSeparator = "|";
const char* const kEntry = "Measurements";
const double kRGBScale = 255.0;
const double kCMYKScale = 100.0;
const double kMeasuredScale = 1000000.0;

// The three fields of a colour that one vector of three values maps to.
using Field = double colour::*;
// Pointers to members let one pair of helpers serve several colour spaces; the order first,
// second, third is the order of the stored vector.
struct Triple {
    Field first, second, third;
};
const Triple kRGBFields{&colour::R, &colour::G, &colour::B};
const Triple kXYZFields{&colour::X, &colour::Y, &colour::Z};
const Triple kLabFields{&colour::L, &colour::a, &colour::b};

// Fewer than three stored values give an all-zero colour, never a partly filled one. Values after
// the third are ignored.
template <typename I>
colour tripleFrom(const std::vector<I>& stored, const Triple& fields, double scale) {
    colour c{};
    if (stored.size() >= 3) {
        c.*fields.first = scaled::toReal(stored[0], scale);
        c.*fields.second = scaled::toReal(stored[1], scale);
        c.*fields.third = scaled::toReal(stored[2], scale);
    }
    return c;
}

// Signed, because a and b of CIELAB can be negative.
std::vector<int32_t> signedTriple(const colour& c, const Triple& fields) {
    return {scaled::toSigned(c.*fields.first, kMeasuredScale),
            scaled::toSigned(c.*fields.second, kMeasuredScale),
            scaled::toSigned(c.*fields.third, kMeasuredScale)};
}

// One vector of the right count is enough: an entry with three RGB values and two XYZ values is
// written, but with its RGB child only.
bool writable(const MeasurementDataObject& m) {
    return m.RGB.size() == 3 || m.CMYK.size() == 4 || m.XYZ.size() == 3 || m.CIELAB.size() == 3 ||
           m.PQR.size() == 3;
}

}  // namespace

colour MeasurementDataObject::RGB_x() const {
    return tripleFrom(RGB, kRGBFields, kRGBScale);
}

void MeasurementDataObject::RGB_x(const colour& c) {
    RGB = {scaled::toUnsigned(c.R, kRGBScale), scaled::toUnsigned(c.G, kRGBScale),
           scaled::toUnsigned(c.B, kRGBScale)};
}

// Four components do not fit Triple, so they are mapped by hand. Yellow goes to Ye, because Y is
// the field that XYZ uses.
colour MeasurementDataObject::CMYK_x() const {
    colour c{};
    if (CMYK.size() >= 4) {
        c.C = scaled::toReal(CMYK[0], kCMYKScale);
        c.M = scaled::toReal(CMYK[1], kCMYKScale);
        c.Ye = scaled::toReal(CMYK[2], kCMYKScale);
        c.K = scaled::toReal(CMYK[3], kCMYKScale);
    }
    return c;
}

void MeasurementDataObject::CMYK_x(const colour& c) {
    CMYK = {scaled::toUnsigned(c.C, kCMYKScale), scaled::toUnsigned(c.M, kCMYKScale),
            scaled::toUnsigned(c.Ye, kCMYKScale), scaled::toUnsigned(c.K, kCMYKScale)};
}

colour MeasurementDataObject::XYZ_x() const {
    return tripleFrom(XYZ, kXYZFields, kMeasuredScale);
}

void MeasurementDataObject::XYZ_x(const colour& c) {
    XYZ = signedTriple(c, kXYZFields);
}

colour MeasurementDataObject::CIELAB_x() const {
    return tripleFrom(CIELAB, kLabFields, kMeasuredScale);
}

void MeasurementDataObject::CIELAB_x(const colour& c) {
    CIELAB = signedTriple(c, kLabFields);
}

// PQR has no fields of its own in colour: its three values travel in X, Y and Z.
colour MeasurementDataObject::PQR_x() const {
    return tripleFrom(PQR, kXYZFields, kMeasuredScale);
}

void MeasurementDataObject::PQR_x(const colour& c) {
    PQR = signedTriple(c, kXYZFields);
}

MeasurementData::MeasurementData() : DataArrayObject<MeasurementDataObject>(2, 0) {}

MeasurementData::~MeasurementData() = default;

std::string MeasurementData::getRootElementName() const {
    return "MeasurementData";
}

XMLElement MeasurementData::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendVersionAttribute(appendRootXMLElement(getRootElementName(), parent));
    // The root is invalid when the parent is neither a document nor an element.
    if (!root.isValid()) {
        return root;
    }
    for (const MeasurementDataObject& m : items.value) {
        // Vectors of another count are dropped; an entry with nothing left is not written.
        if (!writable(m)) {
            continue;
        }
        XMLElement entry = root.appendChild(kEntry);
        if (m.RGB.size() == 3) {
            entry.appendChildUIntArray("RGB", m.RGB, kSeparator);
        }
        if (m.CMYK.size() == 4) {
            entry.appendChildUIntArray("CMYK", m.CMYK, kSeparator);
        }
        if (m.XYZ.size() == 3) {
            entry.appendChildIntArray("XYZ", m.XYZ, kSeparator);
        }
        if (m.CIELAB.size() == 3) {
            entry.appendChildIntArray("CIELAB", m.CIELAB, kSeparator);
        }
        if (m.PQR.size() == 3) {
            entry.appendChildIntArray("PQR", m.PQR, kSeparator);
        }
    }
    return root;
}

bool MeasurementData::parseXMLElement(XMLElement element) {
    if (element.elementName() != getRootElementName()) {
        return false;
    }
    parseVersionAttribute(element);
    // A read replaces the list and does not add to it.
    items = std::vector<MeasurementDataObject>{};
    for (const XMLElement& entry : element.getElements(kEntry)) {
        MeasurementDataObject m;
        // Each reader is valid only when its child has a non-empty text.
        bool found = entry.getUIntArray("RGB", m.RGB, kSeparator).isValid();
        // The reader stands left of || so that it runs even when found is already true. With the
        // operands swapped, an entry with RGB would never have its CMYK read.
        found = entry.getUIntArray("CMYK", m.CMYK, kSeparator).isValid() || found;
        found = entry.getIntArray("XYZ", m.XYZ, kSeparator).isValid() || found;
        found = entry.getIntArray("CIELAB", m.CIELAB, kSeparator).isValid() || found;
        found = entry.getIntArray("PQR", m.PQR, kSeparator).isValid() || found;
        // Only the presence of text counts here. An RGB vector of two values is kept in the list,
        // reads as zeros through RGB_x() and is left out on writing.
        if (found) {
            items.value.push_back(std::move(m));
        }
    }
    return true;
}

MeasurementDataSecondary::MeasurementDataSecondary() = default;

MeasurementDataSecondary::~MeasurementDataSecondary() = default;

std::string MeasurementDataSecondary::getRootElementName() const {
    return "MeasurementDataSecondary";
}

}  // namespace hg
