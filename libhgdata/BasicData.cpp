/*
 * Converts a BasicData record to and from XML, with one child element per field. The two
 * directions are separate lists of calls, so a field has to be added to both under the same name.
 * White points are held as scaled integers in the record and in the XML, and the _x accessors
 * convert them to and from real XYZ values.
 */
#include <hg/BasicData.h>

#include <hg/scaled.h>

namespace hg {

namespace {

const char* const kRoot = "BasicData";
// Joins the three numbers of a white point in one element, for example 950456|1000000|1089058.
const char* const kSeparator = "|";
// Whites are stored in millionths, so an X of 0.95 is kept as 950000.
const double kWhiteScale = 1000000.0;

// Fewer than three stored numbers give an all-zero colour. Numbers after the third are ignored.
colour whiteFrom(const std::vector<uint32_t>& stored) {
    colour c{};
    if (stored.size() >= 3) {
        c.X = scaled::toReal(stored[0], kWhiteScale);
        c.Y = scaled::toReal(stored[1], kWhiteScale);
        c.Z = scaled::toReal(stored[2], kWhiteScale);
    }
    return c;
}

// Always stores exactly three numbers, the count that appendWhite requires before it writes
// anything.
void whiteTo(property<std::vector<uint32_t>>& target, const colour& c) {
    target = std::vector<uint32_t>{scaled::toUnsigned(c.X, kWhiteScale),
                                   scaled::toUnsigned(c.Y, kWhiteScale),
                                   scaled::toUnsigned(c.Z, kWhiteScale)};
}

// A white point of any other count stays in memory but is never written.
void appendWhite(XMLElement& root, const char* name, const property<std::vector<uint32_t>>& white) {
    if (white.isSet && white.value.size() == 3) {
        root.appendChildUIntArray(name, white.value, kSeparator);
    }
}

}  // namespace

BasicData::BasicData() : DataObject(3, 0) {}

BasicData::~BasicData() = default;

XMLElement BasicData::appendXMLElement(XMLNode& parent) const {
    // The root is created and given its version first; if that yields no valid element, it is
    // returned as it is and no field is written.
    XMLElement root = appendVersionAttribute(appendRootXMLElement(kRoot, parent));
    if (!root.isValid()) {
        return root;
    }
    root.appendChildUInt("UsageHours", usageHours, false);
    root.appendChildUInt("UsageMinutes", usageMinutes, false);
    root.appendChildUInt("ColorSensorID", colorSensorId, false);
    root.appendChildString("ColorSensorName", colorSensorName, false);
    root.appendChildString("ColorSensorSerial", colorSensorSerial, false);
    root.appendChildUInt("ColorSensorCorrection", colorSensorCorrection, false);
    root.appendChildUInt("ReferenceColorSensorID", referenceColorSensorId, false);
    root.appendChildString("ReferenceColorSensorName", referenceColorSensorName, false);
    root.appendChildString("ReferenceColorSensorSerial", referenceColorSensorSerial, false);
    root.appendChildUInt("ColorSensorCorrelationID", colorSensorCorrelationId, false);
    root.appendChildString("ColorSensorCorrelationDate", colorSensorCorrelationDate, false);
    root.appendChildUInt("ColorSensorCorrelationMatrixID", colorSensorCorrelationMatrixId, false);
    root.appendChildString("UseColorSensorCorrelationMatrix", useColorSensorCorrelationMatrix,
                           false);
    appendWhite(root, "CorrelationTargetWhite", correlationTargetWhite);
    appendWhite(root, "JustCalibratedWhite", justCalibratedWhite);
    root.appendChildUInt("ExCorrectionID", exCorrectionId, false);
    root.appendChildString("ExCorrectionName", exCorrectionName, false);
    root.appendChildUInt("BackLightLightingTime", backLightLightingTime, false);
    root.appendChildString("Software", software, false);
    // XML names are case-sensitive, so the small first letter has to stay the same here and in
    // parseXMLElement.
    root.appendChildString("executedDate", executedDate, false);
    root.appendChildUInt("JRVPriority", jrvPriority, false);
    // The type sits one level deeper, in an Executor element that is created only when there is a
    // type to put in it. A type that is set but empty is written, yet counts as not set when read
    // back.
    if (executorType.isSet) {
        root.appendChild("Executor").appendChildString("Type", executorType.value);
    }
    return root;
}

// Only a wrong root name makes this fail, and then no member has been touched. The results of the
// single reads are not checked, so a missing field does not reject the record.
bool BasicData::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    element.getUIntValue("UsageHours", usageHours);
    element.getUIntValue("UsageMinutes", usageMinutes);
    element.getUIntValue("ColorSensorID", colorSensorId);
    element.getStringValue("ColorSensorName", colorSensorName);
    element.getStringValue("ColorSensorSerial", colorSensorSerial);
    element.getUIntValue("ColorSensorCorrection", colorSensorCorrection);
    element.getUIntValue("ReferenceColorSensorID", referenceColorSensorId);
    element.getStringValue("ReferenceColorSensorName", referenceColorSensorName);
    element.getStringValue("ReferenceColorSensorSerial", referenceColorSensorSerial);
    element.getUIntValue("ColorSensorCorrelationID", colorSensorCorrelationId);
    element.getStringValue("ColorSensorCorrelationDate", colorSensorCorrelationDate);
    element.getUIntValue("ColorSensorCorrelationMatrixID", colorSensorCorrelationMatrixId);
    element.getStringValue("UseColorSensorCorrelationMatrix", useColorSensorCorrelationMatrix);
    // The count of numbers is not checked on reading; whiteFrom and appendWhite each deal with a
    // wrong count themselves.
    element.getUIntArray("CorrelationTargetWhite", correlationTargetWhite, kSeparator);
    element.getUIntArray("JustCalibratedWhite", justCalibratedWhite, kSeparator);
    element.getUIntValue("ExCorrectionID", exCorrectionId);
    element.getStringValue("ExCorrectionName", exCorrectionName);
    element.getUIntValue("BackLightLightingTime", backLightLightingTime);
    element.getStringValue("Software", software);
    element.getStringValue("executedDate", executedDate);
    element.getUIntValue("JRVPriority", jrvPriority);
    // The executor counts as given when its type text is not empty.
    element.getElement("Executor").getStringValue("Type", executorType.value);
    executorType.isSet = !executorType.value.empty();
    return true;
}

// Does not look at isSet, so a missing white comes back as zeros. A caller that must tell the two
// apart has to check the property itself.
colour BasicData::correlationTargetWhite_x() const {
    return whiteFrom(correlationTargetWhite.value);
}

colour BasicData::justCalibratedWhite_x() const {
    return whiteFrom(justCalibratedWhite.value);
}

// Replaces the stored white with the scaled form of c; reading it back is therefore only as exact
// as the millionth steps.
void BasicData::correlationTargetWhite_x(const colour& c) {
    whiteTo(correlationTargetWhite, c);
}

void BasicData::justCalibratedWhite_x(const colour& c) {
    whiteTo(justCalibratedWhite, c);
}

}  // namespace hg
