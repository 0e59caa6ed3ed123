/*
 * Gives the XML records their shared parts: conversion to and from text, creation of the root
 * element and the version attributes. The text functions only wrap a document around the record's
 * own appendXMLElement and parseXMLElement.
 */
#include <hg/DataObject.h>

namespace hg {

DataObject::DataObject(uint32_t v, uint32_t minor) {
    version.value = v;
    minorVersion.value = minor;
}

DataObject::~DataObject() = default;

std::string DataObject::toXMLString(bool declaration, bool pretty) const {
    XMLDocument document;
    appendXMLElement(document);
    return document.toXMLString(declaration, pretty);
}

// False means either that the text could not be parsed or that the record refused the root
// element, for instance because of its name.
bool DataObject::parseXMLString(const std::string& text) {
    XMLDocument document;
    if (!document.parseXMLString(text)) {
        return false;
    }
    return parseXMLElement(document.rootElement());
}

XMLElement DataObject::appendRootXMLElement(const std::string& name, XMLNode& parent) const {
    switch (parent.type()) {
        case XMLNodeTypeDocument: {
            XMLDocument borrowed(parent.get());
            return borrowed.appendChild(name);
        }
        case XMLNodeTypeElement:
            return XMLElement(parent.get()).appendChild(name);
        // Other node types yield an invalid element, which callers detect with isValid().
        default:
            return XMLElement();
    }
}

XMLElement DataObject::appendVersionAttribute(XMLElement element) const {
    element.setAttributeUInt("Version", version.value);
    return element.setAttributeUInt("MinorVersion", minorVersion.value);
}

void DataObject::parseVersionAttribute(XMLElement element) {
    element.getAttributeUInt("Version", version);
    element.getAttributeUInt("MinorVersion", minorVersion);
}

}  // namespace hg
