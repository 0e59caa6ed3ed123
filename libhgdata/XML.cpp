#include <hg/XML.h>

#include <hgsys/Numbers.h>
#include <hgsys/XmlValues.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace hg {
namespace {

tinyxml2::XMLNode* nodeOf(void* p) {
    return static_cast<tinyxml2::XMLNode*>(p);
}
const tinyxml2::XMLNode* nodeOf(const void* p) {
    return static_cast<const tinyxml2::XMLNode*>(p);
}

tinyxml2::XMLElement* elementOf(void* p) {
    return p ? nodeOf(p)->ToElement() : nullptr;
}
const tinyxml2::XMLElement* elementOf(const void* p) {
    return p ? nodeOf(p)->ToElement() : nullptr;
}

// The element's text (null when it has none); false when the handle is not an element.
bool textOf(const void* p, const char*& out) {
    const tinyxml2::XMLElement* e = elementOf(p);
    if (!e) {
        return false;
    }
    out = e->GetText();
    return true;
}

template <typename T>
std::string joined(const std::vector<T>& values, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            text += separator;
        text += lexical_cast<std::string, T>(values[i]);
    }
    return text;
}

// What a number reader found: no text (no element, no attribute, or an empty one), a number it
// took, or a text that holds no number of the type.
enum class Found { Absent, Value, Unreadable };

// A record's number is used only when its text is one whole decimal integer of the type: "abc",
// "10x", "1.5", "0x1A" or a value beyond the type would otherwise be read as some other number
// and acted on. Such a text gives no value, as an absent one does; the property forms tell the
// two apart for the callers that must refuse what they cannot read.
// White space around the number is layout, not content: a hand-edited file may indent both.
// The text [begin, end) is read where it lies: a record holds thousands of numbers.
template <typename T>
bool readNumber(const char* begin, const char* end, T& target) {
    while (end != begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' ||
                            end[-1] == '\n'))
        --end;
    return end != begin && hgsys::ReadInteger(begin, end, &target);
}

// A non-empty text as one number.
template <typename T>
Found readNumberText(const char* text, T& target) {
    if (!text || !*text)
        return Found::Absent;
    return readNumber(text, text + std::strlen(text), target) ? Found::Value : Found::Unreadable;
}

// All pieces or nothing: one malformed piece makes the whole array unreadable, `out` as it was.
// The pieces are added behind what `out` holds and moved to its front once all have been read.
template <typename T>
Found split(const char* text, const std::string& separator, std::vector<T>& out) {
    if (!text || !*text)
        return Found::Absent;
    const char* const end = text + std::strlen(text);
    const size_t had = out.size();
    const char* start = text;
    for (;;) {
        const char* stop = end;
        if (separator.size() == 1) {
            const void* at = std::memchr(start, separator[0], static_cast<size_t>(end - start));
            stop = at ? static_cast<const char*>(at) : end;
        } else if (!separator.empty()) {
            stop = std::search(start, end, separator.begin(), separator.end());
        }
        if (stop != start) {
            T v{};
            if (!readNumber(start, stop, v)) {
                out.resize(had);
                return Found::Unreadable;
            }
            out.push_back(v);
        }
        if (stop == end)
            break;
        start = stop + separator.size();
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(had));
    return Found::Value;
}

// The text of this element read through `read`, which answers what it found; the target is
// untouched unless a value was read.
template <typename Read>
Found readText(const XMLElement& self, Read read) {
    const char* text = nullptr;
    if (!textOf(self.get(), text))
        return Found::Absent;
    return read(text);
}

// The plain form's result: this element when a value was read.
XMLElement resultOf(const XMLElement& self, Found found) {
    return found == Found::Value ? self : XMLElement();
}

// The property form's flags and result.
template <typename T>
XMLElement settle(const XMLElement& self, property<T>& target, Found found) {
    target.isSet = found == Found::Value;
    target.unreadable = found == Found::Unreadable;
    return resultOf(self, found);
}

// The property form of a text or boolean reader: the flag becomes the validity of the result;
// any text is such a value, so none is unreadable.
template <typename T, typename Read>
XMLElement readProperty(property<T>& target, Read read) {
    XMLElement result = read(target.value);
    target.isSet = result.isValid();
    target.unreadable = false;
    return result;
}

// A value the reader would give back otherwise than as written (hgsys/XmlValues.h) is written
// as character references; everything else as the library writes it.
class RecordPrinter : public tinyxml2::XMLPrinter {
public:
    explicit RecordPrinter(bool compact) : tinyxml2::XMLPrinter(nullptr, compact, 0) {}

    bool VisitEnter(const tinyxml2::XMLElement& element,
                    const tinyxml2::XMLAttribute* attribute) override {
        bool plain = true;
        for (const tinyxml2::XMLAttribute* a = attribute; a && plain; a = a->Next())
            plain = !hgsys::xmlReaderChanges(a->Value(), true);
        if (plain)
            return tinyxml2::XMLPrinter::VisitEnter(element, attribute);
        // As the library opens an element, but for the values it would write as they are.
        const tinyxml2::XMLElement* parent =
            element.Parent() ? element.Parent()->ToElement() : nullptr;
        OpenElement(element.Name(), parent ? CompactMode(*parent) : CompactMode(element));
        for (; attribute; attribute = attribute->Next()) {
            if (!hgsys::xmlReaderChanges(attribute->Value(), true)) {
                PushAttribute(attribute->Name(), attribute->Value());
                continue;
            }
            Write(" ");
            Write(attribute->Name());
            Write("=\"");
            Write(hgsys::xmlReferenced(attribute->Value(), true).c_str());
            Write("\"");
        }
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override {
        // An empty text is no content: its element is written "<T/>", as the reader (which
        // makes no text of "<T></T>") and the DOM writer of the CAL data records write it, so a
        // document reads and writes back to the same bytes.
        if (!text.CData() && !*text.Value())
            return true;
        if (text.CData() || !hgsys::xmlReaderChanges(text.Value(), false))
            return tinyxml2::XMLPrinter::Visit(text);
        // An empty push closes the start tag and tells the printer that text follows.
        PushText("", false);
        Write(hgsys::xmlReferenced(text.Value(), false).c_str());
        return true;
    }
};

}  // namespace

// ----------------------------------------------------------------------------- XMLNode

XMLNode::~XMLNode() = default;

XMLNodeType XMLNode::type() const {
    if (!node_)
        return XMLNodeTypeNone;
    const tinyxml2::XMLNode* n = nodeOf(node_);
    if (n->ToDocument())
        return XMLNodeTypeDocument;
    if (n->ToElement())
        return XMLNodeTypeElement;
    return XMLNodeTypeNone;
}

// ----------------------------------------------------------------------------- XMLDocument

XMLDocument::XMLDocument()
    : XMLNode(static_cast<tinyxml2::XMLNode*>(
          new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE))) {}

XMLDocument::XMLDocument(void* document) : XMLNode(document), borrowed_(true) {}

XMLDocument::~XMLDocument() {
    if (!borrowed_ && node_) {
        delete nodeOf(node_)->ToDocument();
    }
}

bool XMLDocument::parseXMLString(const std::string& text) {
    tinyxml2::XMLDocument* doc = node_ ? nodeOf(node_)->ToDocument() : nullptr;
    if (!doc)
        return false;
    if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    // tinyxml2 accepts several top-level elements; a well-formed document has one.
    const tinyxml2::XMLElement* root = doc->RootElement();
    return !root || !root->NextSiblingElement();
}

std::string XMLDocument::toXMLString(bool declaration, bool pretty) const {
    const tinyxml2::XMLDocument* doc = node_ ? nodeOf(node_)->ToDocument() : nullptr;
    if (!doc)
        return std::string();
    RecordPrinter printer(!pretty);
    if (declaration) {
        printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"");
    }
    doc->Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

XMLElement XMLDocument::rootElement() const {
    const tinyxml2::XMLDocument* doc = node_ ? nodeOf(node_)->ToDocument() : nullptr;
    if (!doc)
        return XMLElement();
    return XMLElement(const_cast<tinyxml2::XMLElement*>(doc->RootElement()));
}

XMLElement XMLDocument::appendChild(const std::string& name) {
    tinyxml2::XMLDocument* doc = node_ ? nodeOf(node_)->ToDocument() : nullptr;
    if (!doc)
        return XMLElement();
    return XMLElement(doc->InsertEndChild(doc->NewElement(name.c_str())));
}

// ----------------------------------------------------------------------------- structure

std::string XMLElement::elementName() const {
    const tinyxml2::XMLElement* e = elementOf(node_);
    return e ? std::string(e->Name()) : std::string();
}

XMLElement XMLElement::getElement(const std::string& name) const {
    if (!node_)
        return XMLElement();
    return XMLElement(
        const_cast<tinyxml2::XMLElement*>(nodeOf(node_)->FirstChildElement(name.c_str())));
}

std::vector<XMLElement> XMLElement::getElements(const std::string& name) const {
    std::vector<XMLElement> out;
    if (!node_)
        return out;
    for (const tinyxml2::XMLElement* e = nodeOf(node_)->FirstChildElement(name.c_str()); e;
         e = e->NextSiblingElement(name.c_str())) {
        out.push_back(XMLElement(const_cast<tinyxml2::XMLElement*>(e)));
    }
    return out;
}

std::vector<XMLElement> XMLElement::childElements() const {
    std::vector<XMLElement> out;
    if (!node_)
        return out;
    for (const tinyxml2::XMLElement* e = nodeOf(node_)->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        out.push_back(XMLElement(const_cast<tinyxml2::XMLElement*>(e)));
    }
    return out;
}

XMLElement XMLElement::appendChild(const std::string& name) {
    if (!node_)
        return XMLElement();
    tinyxml2::XMLNode* n = nodeOf(node_);
    return XMLElement(n->InsertEndChild(n->GetDocument()->NewElement(name.c_str())));
}

// ----------------------------------------------------------------------------- reading

XMLElement XMLElement::getStringValue(std::string& target) const {
    const char* text = nullptr;
    if (!textOf(node_, text))
        return XMLElement();
    if (text)
        target = text;
    return *this;
}
XMLElement XMLElement::getStringValue(const std::string& name, std::string& target) const {
    return getElement(name).getStringValue(target);
}
XMLElement XMLElement::getStringValue(property<std::string>& target) const {
    return readProperty(target, [this](std::string& v) { return getStringValue(v); });
}
XMLElement XMLElement::getStringValue(const std::string& name,
                                      property<std::string>& target) const {
    return getElement(name).getStringValue(target);
}

XMLElement XMLElement::getBoolValue(bool& target) const {
    return resultOf(*this, readText(*this, [&](const char* t) {
                        if (!t || !*t)
                            return Found::Absent;
                        target = std::strcmp(t, "true") == 0 || std::strcmp(t, "TRUE") == 0;
                        return Found::Value;
                    }));
}
XMLElement XMLElement::getBoolValue(const std::string& name, bool& target) const {
    return getElement(name).getBoolValue(target);
}
XMLElement XMLElement::getBoolValue(property<bool>& target) const {
    return readProperty(target, [this](bool& v) { return getBoolValue(v); });
}
XMLElement XMLElement::getBoolValue(const std::string& name, property<bool>& target) const {
    return getElement(name).getBoolValue(target);
}

namespace {

// The number readers of both types, in their plain and property forms.
template <typename T>
Found numberOf(const XMLElement& self, T& target) {
    return readText(self, [&](const char* t) { return readNumberText(t, target); });
}
template <typename T>
Found arrayOf(const XMLElement& self, std::vector<T>& target, const std::string& separator) {
    return readText(self, [&](const char* t) { return split(t, separator, target); });
}
template <typename T>
Found attributeOf(const XMLElement& self, const std::string& name, T& target) {
    const tinyxml2::XMLElement* e = elementOf(self.get());
    return readNumberText(e ? e->Attribute(name.c_str()) : nullptr, target);
}

}  // namespace

XMLElement XMLElement::getIntValue(int32_t& target) const {
    return resultOf(*this, numberOf(*this, target));
}
XMLElement XMLElement::getIntValue(const std::string& name, int32_t& target) const {
    return getElement(name).getIntValue(target);
}
XMLElement XMLElement::getIntValue(property<int32_t>& target) const {
    return settle(*this, target, numberOf(*this, target.value));
}
XMLElement XMLElement::getIntValue(const std::string& name, property<int32_t>& target) const {
    return getElement(name).getIntValue(target);
}

XMLElement XMLElement::getUIntValue(uint32_t& target) const {
    return resultOf(*this, numberOf(*this, target));
}
XMLElement XMLElement::getUIntValue(const std::string& name, uint32_t& target) const {
    return getElement(name).getUIntValue(target);
}
XMLElement XMLElement::getUIntValue(property<uint32_t>& target) const {
    return settle(*this, target, numberOf(*this, target.value));
}
XMLElement XMLElement::getUIntValue(const std::string& name, property<uint32_t>& target) const {
    return getElement(name).getUIntValue(target);
}

XMLElement XMLElement::getIntArray(std::vector<int32_t>& target,
                                   const std::string& separator) const {
    return resultOf(*this, arrayOf(*this, target, separator));
}
XMLElement XMLElement::getIntArray(const std::string& name, std::vector<int32_t>& target,
                                   const std::string& separator) const {
    return getElement(name).getIntArray(target, separator);
}
XMLElement XMLElement::getIntArray(property<std::vector<int32_t>>& target,
                                   const std::string& separator) const {
    return settle(*this, target, arrayOf(*this, target.value, separator));
}
XMLElement XMLElement::getIntArray(const std::string& name, property<std::vector<int32_t>>& target,
                                   const std::string& separator) const {
    return getElement(name).getIntArray(target, separator);
}

XMLElement XMLElement::getUIntArray(std::vector<uint32_t>& target,
                                    const std::string& separator) const {
    return resultOf(*this, arrayOf(*this, target, separator));
}
XMLElement XMLElement::getUIntArray(const std::string& name, std::vector<uint32_t>& target,
                                    const std::string& separator) const {
    return getElement(name).getUIntArray(target, separator);
}
XMLElement XMLElement::getUIntArray(property<std::vector<uint32_t>>& target,
                                    const std::string& separator) const {
    return settle(*this, target, arrayOf(*this, target.value, separator));
}
XMLElement XMLElement::getUIntArray(const std::string& name,
                                    property<std::vector<uint32_t>>& target,
                                    const std::string& separator) const {
    return getElement(name).getUIntArray(target, separator);
}

XMLElement XMLElement::getAttributeString(const std::string& name, std::string& target) const {
    const tinyxml2::XMLElement* e = elementOf(node_);
    const char* v = e ? e->Attribute(name.c_str()) : nullptr;
    if (!v)
        return XMLElement();
    target = v;
    return *this;
}
XMLElement XMLElement::getAttributeString(const std::string& name,
                                          property<std::string>& target) const {
    return readProperty(target, [&](std::string& v) { return getAttributeString(name, v); });
}

XMLElement XMLElement::getAttributeInt(const std::string& name, int32_t& target) const {
    return resultOf(*this, attributeOf(*this, name, target));
}
XMLElement XMLElement::getAttributeInt(const std::string& name, property<int32_t>& target) const {
    return settle(*this, target, attributeOf(*this, name, target.value));
}
XMLElement XMLElement::getAttributeUInt(const std::string& name, uint32_t& target) const {
    return resultOf(*this, attributeOf(*this, name, target));
}
XMLElement XMLElement::getAttributeUInt(const std::string& name, property<uint32_t>& target) const {
    return settle(*this, target, attributeOf(*this, name, target.value));
}

// ----------------------------------------------------------------------------- writing

namespace {

// The text as XML 1.0 can carry it: control characters other than tab, line feed and
// carriage return, the non-characters U+FFFE and U+FFFF, UTF-16 surrogates and bytes that
// are not UTF-8 are dropped. Written raw they would make the whole document unreadable to
// the peers (a "\x01" in a monitor's UUID, say); dropped, the rest of the record survives.
std::string xmlSafeText(const std::string& text) {
    std::string out;
    size_t kept = 0;  // text[kept, i) is still to be copied
    for (size_t i = 0; i < text.size();) {
        if (const size_t length = hgsys::xmlCharLength(text, i)) {
            i += length;
            continue;
        }
        out.append(text, kept, i - kept);
        kept = ++i;
    }
    if (kept == 0)
        return text;
    out.append(text, kept, std::string::npos);
    return out;
}

}  // namespace

XMLElement XMLElement::appendChildString(const std::string& name, const std::string& text) {
    XMLElement child = appendChild(name);
    if (child.isValid()) {
        tinyxml2::XMLNode* n = nodeOf(child.get());
        n->InsertEndChild(n->GetDocument()->NewText(xmlSafeText(text).c_str()));
    }
    return child;
}
XMLElement XMLElement::appendChildBool(const std::string& name, bool value) {
    return appendChildString(name, value ? "true" : "false");
}
XMLElement XMLElement::appendChildInt(const std::string& name, int32_t value) {
    return appendChildString(name, lexical_cast<std::string, int32_t>(value));
}
XMLElement XMLElement::appendChildUInt(const std::string& name, uint32_t value) {
    return appendChildString(name, lexical_cast<std::string, uint32_t>(value));
}
XMLElement XMLElement::appendChildIntArray(const std::string& name,
                                           const std::vector<int32_t>& values,
                                           const std::string& separator) {
    return appendChildString(name, joined(values, separator));
}
XMLElement XMLElement::appendChildUIntArray(const std::string& name,
                                            const std::vector<uint32_t>& values,
                                            const std::string& separator) {
    return appendChildString(name, joined(values, separator));
}

namespace {
// Unset: an empty element when asked for, nothing otherwise.
template <typename T, typename Write>
XMLElement writeProperty(XMLElement& self, const std::string& name, const property<T>& value,
                         bool writeEmpty, Write write) {
    if (value.isSet)
        return write(value.value);
    return writeEmpty ? self.appendChild(name) : XMLElement();
}
}  // namespace

XMLElement XMLElement::appendChildString(const std::string& name,
                                         const property<std::string>& value, bool writeEmpty) {
    return writeProperty(*this, name, value, writeEmpty,
                         [&](const std::string& v) { return appendChildString(name, v); });
}
XMLElement XMLElement::appendChildBool(const std::string& name, const property<bool>& value,
                                       bool writeEmpty) {
    return writeProperty(*this, name, value, writeEmpty,
                         [&](bool v) { return appendChildBool(name, v); });
}
XMLElement XMLElement::appendChildInt(const std::string& name, const property<int32_t>& value,
                                      bool writeEmpty) {
    return writeProperty(*this, name, value, writeEmpty,
                         [&](int32_t v) { return appendChildInt(name, v); });
}
XMLElement XMLElement::appendChildUInt(const std::string& name, const property<uint32_t>& value,
                                       bool writeEmpty) {
    return writeProperty(*this, name, value, writeEmpty,
                         [&](uint32_t v) { return appendChildUInt(name, v); });
}
XMLElement XMLElement::appendChildIntArray(const std::string& name,
                                           const property<std::vector<int32_t>>& values,
                                           const std::string& separator) {
    return writeProperty(*this, name, values, false, [&](const std::vector<int32_t>& v) {
        return appendChildIntArray(name, v, separator);
    });
}
XMLElement XMLElement::appendChildUIntArray(const std::string& name,
                                            const property<std::vector<uint32_t>>& values,
                                            const std::string& separator) {
    return writeProperty(*this, name, values, false, [&](const std::vector<uint32_t>& v) {
        return appendChildUIntArray(name, v, separator);
    });
}

XMLElement XMLElement::setAttributeString(const std::string& name, const std::string& value) {
    tinyxml2::XMLElement* e = elementOf(node_);
    if (!e)
        return XMLElement();
    e->SetAttribute(name.c_str(), xmlSafeText(value).c_str());
    return *this;
}
XMLElement XMLElement::setAttributeInt(const std::string& name, int32_t value) {
    return setAttributeString(name, lexical_cast<std::string, int32_t>(value));
}
XMLElement XMLElement::setAttributeUInt(const std::string& name, uint32_t value) {
    return setAttributeString(name, lexical_cast<std::string, uint32_t>(value));
}

}  // namespace hg
