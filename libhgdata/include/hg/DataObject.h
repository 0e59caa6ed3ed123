// The base of every record of the data model: its version numbers, the HDR flag it hands down
// to nested records, and the two ways in and out of XML text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hg/XML.h>
#include <hg/export.h>
#include <hg/property.h>

namespace hg {

class HGDATA_API DataObject {
public:
    property<uint32_t> version;
    property<uint32_t> minorVersion;
    // Whether the described monitor supports HDR; never written to or read from XML. A record
    // hands its flag down to the records it nests as it writes them, so writing (a const
    // operation) sets it on the nested records.
    mutable bool hdrSupported = false;

    DataObject(uint32_t version, uint32_t minorVersion);
    DataObject(const DataObject&) = default;
    DataObject& operator=(const DataObject&) = default;
    virtual ~DataObject();

    // Reads the record from its root element; false when the element has another name.
    virtual bool parseXMLElement(XMLElement element) = 0;
    // Appends the record's element tree under a document or an element; returns its root.
    virtual XMLElement appendXMLElement(XMLNode& parent) const = 0;

    std::string toXMLString(bool declaration, bool pretty) const;
    bool parseXMLString(const std::string& text);

    XMLElement appendRootXMLElement(const std::string& name, XMLNode& parent) const;
    XMLElement appendVersionAttribute(XMLElement element) const;
    void parseVersionAttribute(XMLElement element);
};

template <typename T>
class DataArrayObject : public DataObject {
public:
    property<std::vector<T>> items;

    DataArrayObject(uint32_t version, uint32_t minorVersion) : DataObject(version, minorVersion) {}
    ~DataArrayObject() override = default;
};

}  // namespace hg
