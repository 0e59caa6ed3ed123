/*
 * Reads and writes a small record of text fields through one table, which both directions share,
 * so an element name cannot differ between reading and writing.
 */
#include <hg/CorrelationInfo.h>

#include "TextFields.h"

namespace hg {

namespace {

const std::string kRoot = "CorrelationInfo";

// Each row ties a child element's name to the member that holds its text.
const TextField<CorrelationInfo> kFields[] = {
    {"ReferenceSensorID", &CorrelationInfo::referenceSensorId},
    {"ReferenceSensorSerial", &CorrelationInfo::referenceSensorSerial},
    {"CorrelationDate", &CorrelationInfo::correlationDate},
};

}  // namespace

CorrelationInfo::CorrelationInfo() : DataObject(1, 0) {}

CorrelationInfo::~CorrelationInfo() = default;

bool CorrelationInfo::parseXMLElement(XMLElement element) {
    return parseTextFields(*this, element, kRoot, kFields);
}

XMLElement CorrelationInfo::appendXMLElement(XMLNode& parent) const {
    return appendTextFields(*this, parent, kRoot, kFields);
}

}  // namespace hg
