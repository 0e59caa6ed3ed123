/*
 * Holds a monitor's adjustment values as scaled integers and moves them to and from XML. Reading
 * and writing work on the raw integers; only the _x accessors apply a scale. Lookup tables and the
 * matrix are checked for length in both directions, and one of the wrong length is treated as not
 * set. The scale of the lookup tables depends on isHDRLUT, so that field has to be settled before
 * the table accessors are used.
 */
#include <hg/MonitorParameter.h>

#include <hg/scaled.h>

namespace hg {

namespace {

const char* const kRoot = "MonitorParameter";
const char* const kSeparator = "|";
const double kGammaScale = 100.0;
const double kGainScale = 1000000.0;
const double kMatrixScale = 1000000.0;
const double kLUTScale = 1000000.0;
const double kHDRLUTScale = 1000000000.0;
const size_t kMatrixSize = 9;

using SixColors = MonitorParameter::six_colors_t;

// The element name is the colour followed by the group, so "Red" and "Hue" give "RedHue". One
// table thus serves hue, saturation and lightness, in the same order for reading and writing.
struct SixColorField {
    const char* colour;
    int32_t SixColors::*field;
};
const SixColorField kSixColorFields[] = {
    {"Red", &SixColors::red},   {"Green", &SixColors::green},     {"Blue", &SixColors::blue},
    {"Cyan", &SixColors::cyan}, {"Magenta", &SixColors::magenta}, {"Yellow", &SixColors::yellow},
};

// The only table lengths that are read as set or written.
bool validLUTSize(size_t size) {
    return size == 256 || size == 1024;
}

// A table of another length is left out without any error to the caller.
void appendLUT(XMLElement& root, const char* name, const property<std::vector<uint32_t>>& lut) {
    if (lut.isSet && validLUTSize(lut.value.size())) {
        root.appendChildUIntArray(name, lut.value, kSeparator);
    }
}

// The length check comes after the read and can only clear the flag: a table of 512 entries ends
// up not set.
void parseLUT(XMLElement& element, const char* name, property<std::vector<uint32_t>>& lut) {
    element.getUIntArray(name, lut, kSeparator);
    lut.isSet = lut.isSet && validLUTSize(lut.value.size());
}

// A set group is written whole. If only "RedHue" was read, the other five hue elements are written
// too, with the values their fields held.
void appendSixColors(XMLElement& root, const char* group, const property<SixColors>& values) {
    if (!values.isSet) {
        return;
    }
    for (const SixColorField& f : kSixColorFields) {
        root.appendChildInt(std::string(f.colour) + group, values.value.*f.field);
    }
}

// The group counts as set when any one of its six children was read.
void parseSixColors(XMLElement& element, const char* group, property<SixColors>& values) {
    bool found = false;
    for (const SixColorField& f : kSixColorFields) {
        // The read comes before || found so that it happens for each colour; the other way round,
        // the loop would stop reading after the first hit.
        found =
            element.getIntValue(std::string(f.colour) + group, values.value.*f.field).isValid() ||
            found;
    }
    values.isSet = found;
}

}  // namespace

MonitorParameter::MonitorParameter() : DataObject(4, 0) {}

MonitorParameter::~MonitorParameter() = default;

XMLElement MonitorParameter::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendVersionAttribute(appendRootXMLElement(kRoot, parent));
    if (!root.isValid()) {
        return root;
    }
    root.appendChildUInt("Brightness", brightness, false);
    root.appendChildUInt("Contrast", contrast, false);
    root.appendChildUInt("isHDRLUT", isHDRLUT, false);
    appendLUT(root, "RedLUT", redLUT);
    appendLUT(root, "GreenLUT", greenLUT);
    appendLUT(root, "BlueLUT", blueLUT);
    root.appendChildUInt("HLGSystemGamma", hlgSystemGamma, false);
    root.appendChildUInt("HLGClipping", hlgClipping, false);
    appendSixColors(root, "Hue", hue);
    appendSixColors(root, "Saturation", saturation);
    appendSixColors(root, "Lightness", lightness);
    root.appendChildUInt("RedGain", redGain, false);
    root.appendChildUInt("GreenGain", greenGain, false);
    root.appendChildUInt("BlueGain", blueGain, false);
    // The matrix is written only with exactly nine coefficients, the same condition under which
    // parseXMLElement leaves it set.
    if (emulationMatrix.isSet && emulationMatrix.value.size() == kMatrixSize) {
        root.appendChildIntArray("EmulationMatrix", emulationMatrix.value, kSeparator);
    }
    root.appendChildUInt("Limited109Setting", limited109Setting, false);
    return root;
}

bool MonitorParameter::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    element.getUIntValue("Brightness", brightness);
    element.getUIntValue("Contrast", contrast);
    element.getUIntValue("isHDRLUT", isHDRLUT);
    parseLUT(element, "RedLUT", redLUT);
    parseLUT(element, "GreenLUT", greenLUT);
    parseLUT(element, "BlueLUT", blueLUT);
    element.getUIntValue("HLGSystemGamma", hlgSystemGamma);
    element.getUIntValue("HLGClipping", hlgClipping);
    parseSixColors(element, "Hue", hue);
    parseSixColors(element, "Saturation", saturation);
    parseSixColors(element, "Lightness", lightness);
    element.getUIntValue("RedGain", redGain);
    element.getUIntValue("GreenGain", greenGain);
    element.getUIntValue("BlueGain", blueGain);
    element.getIntArray("EmulationMatrix", emulationMatrix, kSeparator);
    // A matrix of another length loses its flag, but the parse as a whole still succeeds.
    emulationMatrix.isSet = emulationMatrix.isSet && emulationMatrix.value.size() == kMatrixSize;
    element.getUIntValue("Limited109Setting", limited109Setting);
    return true;
}

// Only the value 1 selects the finer scale; 0, 2 or any other number gives the ordinary one. The
// field's isSet flag is not consulted.
double MonitorParameter::lutScale() const {
    return isHDRLUT.value == 1 ? kHDRLUTScale : kLUTScale;
}

double MonitorParameter::hlgSystemGamma_x() const {
    return scaled::toReal(hlgSystemGamma.value, kGammaScale);
}

// Uses the same scale of 100 as the system gamma in ParameterSetting, so the stored integers of
// both records mean the same.
void MonitorParameter::hlgSystemGamma_x(double value) {
    hlgSystemGamma = scaled::toUnsigned(value, kGammaScale);
}

double MonitorParameter::redGain_x() const {
    return scaled::toReal(redGain.value, kGainScale);
}

void MonitorParameter::redGain_x(double value) {
    redGain = scaled::toUnsigned(value, kGainScale);
}

double MonitorParameter::greenGain_x() const {
    return scaled::toReal(greenGain.value, kGainScale);
}

void MonitorParameter::greenGain_x(double value) {
    greenGain = scaled::toUnsigned(value, kGainScale);
}

double MonitorParameter::blueGain_x() const {
    return scaled::toReal(blueGain.value, kGainScale);
}

void MonitorParameter::blueGain_x(double value) {
    blueGain = scaled::toUnsigned(value, kGainScale);
}

std::vector<double> MonitorParameter::redLUT_x() const {
    return scaled::toReal(redLUT.value, lutScale());
}

// Set isHDRLUT before calling this or the other table setters. The integers are not converted when
// the flag changes later, and the two scales differ by a factor of 1000, so a table stored under
// one would be misread under the other.
void MonitorParameter::redLUT_x(const std::vector<double>& values) {
    redLUT = scaled::toUnsigned(values, lutScale());
}

std::vector<double> MonitorParameter::greenLUT_x() const {
    return scaled::toReal(greenLUT.value, lutScale());
}

void MonitorParameter::greenLUT_x(const std::vector<double>& values) {
    greenLUT = scaled::toUnsigned(values, lutScale());
}

std::vector<double> MonitorParameter::blueLUT_x() const {
    return scaled::toReal(blueLUT.value, lutScale());
}

void MonitorParameter::blueLUT_x(const std::vector<double>& values) {
    blueLUT = scaled::toUnsigned(values, lutScale());
}

// Converts whatever is stored, without looking at the flag or the length.
std::vector<double> MonitorParameter::emulationMatrix_x() const {
    return scaled::toReal(emulationMatrix.value, kMatrixScale);
}

// Signed, because matrix coefficients may be negative. The length is not checked here: a vector of
// eight values is taken, but appendXMLElement will not write it.
void MonitorParameter::emulationMatrix_x(const std::vector<double>& values) {
    emulationMatrix = scaled::toSigned(values, kMatrixScale);
}

}  // namespace hg
