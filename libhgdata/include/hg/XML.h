// Handles over an XML document model: typed reading and writing of element texts and
// attributes, and the fixed printed forms of a document. A handle never owns a node; the
// default-constructed XMLDocument owns its document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <hg/export.h>
#include <hg/property.h>

namespace hg {

enum XMLNodeType {
    XMLNodeTypeNone = 0,
    XMLNodeTypeDocument = 1,
    XMLNodeTypeElement = 2,
};

class HGDATA_API XMLNode {
public:
    XMLNode() = default;
    explicit XMLNode(void* node) : node_(node) {}
    XMLNode(const XMLNode&) = default;
    XMLNode& operator=(const XMLNode&) = default;
    virtual ~XMLNode();

    bool isValid() const { return node_ != nullptr; }
    XMLNodeType type() const;
    void* get() { return node_; }
    const void* get() const { return node_; }

protected:
    void* node_ = nullptr;
};

class HGDATA_API XMLElement : public XMLNode {
public:
    XMLElement() = default;
    explicit XMLElement(void* node) : XMLNode(node) {}

    // Structure.
    std::string elementName() const;
    XMLElement getElement(const std::string& name) const;
    std::vector<XMLElement> getElements(const std::string& name) const;
    // Every child element, whatever its name, in document order.
    std::vector<XMLElement> childElements() const;
    XMLElement appendChild(const std::string& name);

    // Reading. The result is the element read (the child for the named forms), invalid when
    // nothing was read; a property's flag becomes the result's validity. A number is read only
    // when the text (an attribute's value, each piece of an array) is one whole decimal number
    // of the type, white space around it allowed; any other text reads as an absent value,
    // except that the number readers' property forms also mark the property `unreadable` when
    // the text was there, not empty, and held no such number (cleared for every other outcome).
    XMLElement getStringValue(std::string& target) const;
    XMLElement getStringValue(const std::string& name, std::string& target) const;
    XMLElement getStringValue(property<std::string>& target) const;
    XMLElement getStringValue(const std::string& name, property<std::string>& target) const;

    XMLElement getBoolValue(bool& target) const;
    XMLElement getBoolValue(const std::string& name, bool& target) const;
    XMLElement getBoolValue(property<bool>& target) const;
    XMLElement getBoolValue(const std::string& name, property<bool>& target) const;

    XMLElement getIntValue(int32_t& target) const;
    XMLElement getIntValue(const std::string& name, int32_t& target) const;
    XMLElement getIntValue(property<int32_t>& target) const;
    XMLElement getIntValue(const std::string& name, property<int32_t>& target) const;

    XMLElement getUIntValue(uint32_t& target) const;
    XMLElement getUIntValue(const std::string& name, uint32_t& target) const;
    XMLElement getUIntValue(property<uint32_t>& target) const;
    XMLElement getUIntValue(const std::string& name, property<uint32_t>& target) const;

    XMLElement getIntArray(std::vector<int32_t>& target, const std::string& separator) const;
    XMLElement getIntArray(const std::string& name, std::vector<int32_t>& target,
                           const std::string& separator) const;
    XMLElement getIntArray(property<std::vector<int32_t>>& target,
                           const std::string& separator) const;
    XMLElement getIntArray(const std::string& name, property<std::vector<int32_t>>& target,
                           const std::string& separator) const;

    XMLElement getUIntArray(std::vector<uint32_t>& target, const std::string& separator) const;
    XMLElement getUIntArray(const std::string& name, std::vector<uint32_t>& target,
                            const std::string& separator) const;
    XMLElement getUIntArray(property<std::vector<uint32_t>>& target,
                            const std::string& separator) const;
    XMLElement getUIntArray(const std::string& name, property<std::vector<uint32_t>>& target,
                            const std::string& separator) const;

    XMLElement getAttributeString(const std::string& name, std::string& target) const;
    XMLElement getAttributeString(const std::string& name, property<std::string>& target) const;
    XMLElement getAttributeInt(const std::string& name, int32_t& target) const;
    XMLElement getAttributeInt(const std::string& name, property<int32_t>& target) const;
    XMLElement getAttributeUInt(const std::string& name, uint32_t& target) const;
    XMLElement getAttributeUInt(const std::string& name, property<uint32_t>& target) const;

    // Writing. Each writer appends a new child after the existing ones and returns it.
    XMLElement appendChildString(const std::string& name, const std::string& text);
    XMLElement appendChildBool(const std::string& name, bool value);
    XMLElement appendChildInt(const std::string& name, int32_t value);
    XMLElement appendChildUInt(const std::string& name, uint32_t value);
    XMLElement appendChildIntArray(const std::string& name, const std::vector<int32_t>& values,
                                   const std::string& separator);
    XMLElement appendChildUIntArray(const std::string& name, const std::vector<uint32_t>& values,
                                    const std::string& separator);

    // Property forms: an unset property writes an empty element when writeEmpty is true and
    // nothing otherwise (the result is then invalid).
    XMLElement appendChildString(const std::string& name, const property<std::string>& value,
                                 bool writeEmpty);
    XMLElement appendChildBool(const std::string& name, const property<bool>& value,
                               bool writeEmpty);
    XMLElement appendChildInt(const std::string& name, const property<int32_t>& value,
                              bool writeEmpty);
    XMLElement appendChildUInt(const std::string& name, const property<uint32_t>& value,
                               bool writeEmpty);
    XMLElement appendChildIntArray(const std::string& name,
                                   const property<std::vector<int32_t>>& values,
                                   const std::string& separator);
    XMLElement appendChildUIntArray(const std::string& name,
                                    const property<std::vector<uint32_t>>& values,
                                    const std::string& separator);

    XMLElement setAttributeString(const std::string& name, const std::string& value);
    XMLElement setAttributeInt(const std::string& name, int32_t value);
    XMLElement setAttributeUInt(const std::string& name, uint32_t value);
};

class HGDATA_API XMLDocument : public XMLNode {
public:
    XMLDocument();                         // a new empty document, owned by this handle
    explicit XMLDocument(void* document);  // a borrowed handle of someone else's document
    ~XMLDocument() override;
    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    bool parseXMLString(const std::string& text);
    // The printed document. A value that a reader would give back otherwise is written as
    // character references: a text of blanks only, a carriage return, and a line feed or a tab
    // in an attribute value. An empty text is written as an empty element ("<T/>"), the form
    // it reads back as, so that a document read and printed again is the same text.
    std::string toXMLString(bool declaration, bool pretty) const;
    XMLElement rootElement() const;
    XMLElement appendChild(const std::string& name);

private:
    bool borrowed_ = false;
};

// Number and text conversions through a string stream (see lexical_cast.cpp for the rules).
// The element readers do not use them for numbers: those take only whole numbers.
template <typename Target, typename Source>
Target lexical_cast(Source value);

template <>
HGDATA_API int32_t lexical_cast<int32_t, std::string>(std::string value);
template <>
HGDATA_API uint32_t lexical_cast<uint32_t, std::string>(std::string value);
template <>
HGDATA_API std::string lexical_cast<std::string, int32_t>(int32_t value);
template <>
HGDATA_API std::string lexical_cast<std::string, uint32_t>(uint32_t value);

}  // namespace hg
