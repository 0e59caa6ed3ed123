/*
 * Converts the results of calibrated colour modes to and from XML, one ColorMode element per entry
 * under a common root. Each entry mixes plain fields with nested records that write and parse
 * themselves. On reading, a nested record's flag records whether its element was found, and on
 * writing that flag decides for most of them whether the element appears.
 */
#include <hg/CalibrationModeResult.h>

namespace hg {

// Explicit instantiation: the members of this template are compiled here for the entry type.
template class DataArrayObject<CalibrationModeResultObject>;

namespace {

const char* const kRoot = "CalibrationModeResult";
const char* const kEntry = "ColorMode";
const char* const kType = "Type";
const char* const kEmulationLUT = "EmulationLUT";

// Appends a nested record under the entry when it is set.
template <typename Record>
void appendRecord(XMLElement& entry, const property<Record>& record) {
    if (record.isSet) {
        record.value.appendXMLElement(entry);
    }
}

// Reads a nested record; its flag tells whether its element was there under its own name.
template <typename Record>
void parseRecord(const XMLElement& entry, const char* name, property<Record>& record) {
    // The record checks the element it is handed, so a missing element makes the parse fail and
    // leaves the flag false. This overwrites any earlier flag.
    record.isSet = record.value.parseXMLElement(entry.getElement(name));
}

void appendEntry(XMLElement& root, const CalibrationModeResultObject& o) {
    XMLElement entry = root.appendChild(kEntry);
    // The type is an attribute, unlike the other fields, and is written without looking at its
    // flag.
    entry.setAttributeString(kType, o.type.value);
    entry.appendChildUInt("Index", o.index, false);
    entry.appendChildString("Name", o.name, false);
    entry.appendChildString("CalibratedTime", o.calibratedTime, false);
    appendRecord(entry, o.basicData);
    appendRecord(entry, o.measurementData);
    entry.appendChildBool("HasValidMeasuredBlackValue", o.hasValidMeasuredBlackValue, false);
    appendRecord(entry, o.monitorParameter);
    // The profile data is always written, from its current contents.
    o.profileData.value.appendXMLElement(entry);
    if (o.emulationLUT.isSet) {
        const CalibrationModeResultObject::emulation_lut_t& lut = o.emulationLUT.value;
        XMLElement child = entry.appendChild(kEmulationLUT);
        child.appendChildUInt("Availability", lut.availability);
        child.appendChildUInt("Index", lut.index);
        // An unnamed table gets no Name element, only its availability and index.
        if (!lut.name.empty()) {
            child.appendChildString("Name", lut.name);
        }
    }
}

// Children are looked up by name, so their order in the XML does not matter. Nothing is reported
// when one is missing.
CalibrationModeResultObject parseEntry(const XMLElement& entry) {
    CalibrationModeResultObject o;
    entry.getAttributeString(kType, o.type);
    entry.getUIntValue("Index", o.index);
    entry.getStringValue("Name", o.name);
    entry.getStringValue("CalibratedTime", o.calibratedTime);
    parseRecord(entry, "BasicData", o.basicData);
    parseRecord(entry, "MeasurementData", o.measurementData);
    entry.getBoolValue("HasValidMeasuredBlackValue", o.hasValidMeasuredBlackValue);
    parseRecord(entry, "MonitorParameter", o.monitorParameter);
    parseRecord(entry, "ProfileData", o.profileData);
    XMLElement lut = entry.getElement(kEmulationLUT);
    // The element's presence alone decides the flag, so an EmulationLUT element without children
    // still counts as set.
    o.emulationLUT.isSet = lut.isValid();
    lut.getUIntValue("Availability", o.emulationLUT.value.availability);
    lut.getUIntValue("Index", o.emulationLUT.value.index);
    lut.getStringValue("Name", o.emulationLUT.value.name);
    return o;
}

}  // namespace

CalibrationModeResultObject::CalibrationModeResultObject() = default;

CalibrationModeResultObject::CalibrationModeResultObject(const CalibrationModeResultObject&) =
    default;

CalibrationModeResultObject& CalibrationModeResultObject::operator=(
    const CalibrationModeResultObject&) = default;

CalibrationModeResultObject::~CalibrationModeResultObject() = default;

CalibrationModeResult::CalibrationModeResult()
    : DataArrayObject<CalibrationModeResultObject>(2, 0) {}

CalibrationModeResult::~CalibrationModeResult() = default;

// Entries are written in list order. An empty list still gives a root element with its version.
XMLElement CalibrationModeResult::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendVersionAttribute(appendRootXMLElement(kRoot, parent));
    if (!root.isValid()) {
        return root;
    }
    for (const CalibrationModeResultObject& o : items.value) {
        appendEntry(root, o);
    }
    return root;
}

bool CalibrationModeResult::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    // Starts from an empty list, otherwise parsing into a used object would add the new entries
    // behind the old ones. A wrong root name returns earlier and keeps the old list.
    items = std::vector<CalibrationModeResultObject>{};
    for (const XMLElement& entry : element.getElements(kEntry)) {
        items.value.push_back(parseEntry(entry));
    }
    return true;
}

}  // namespace hg
