#include "utils/MonitorUtils.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Attr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/AttributesImpl.h>
#include <Poco/SAX/DeclHandler.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/LexicalHandler.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/String.h>
#include <Poco/XML/XMLWriter.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include <hgsys/Numbers.h>
#include <hgsys/XmlValues.h>

#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "device/OxErrorException.h"
#include "utils/RecordCodec.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

using Poco::AutoPtr;
using Poco::XML::Document;
using Poco::XML::Element;
using Poco::XML::Node;

constexpr unsigned kRecordCount = 11;
constexpr OxError kRecordFailure = 0x80000000u;
const char* const kSettingsPath = "/MonitorInfo/MonitorConfiguration/ColorModeSettings";
const char* const kResultsPath = "/MonitorInfo/CalibrationModeResult";
const char* const kModeName = "ColorMode";
const char* const kIndexName = "Index";

[[noreturn]] void Refuse(const std::string& what) {
    throw OxErrorException("CAL data: " + what, kRecordFailure);
}

// A piece of the text's own (a name, a parser's message) as a line shows it: at most `limit`
// bytes, control characters as '?'. Secrets are hidden before the cut, which would leave a piece
// of one that no later rule finds (a form is never longer than api::SecretLongestForm).
std::string Shown(const std::string& text, size_t limit) {
    std::string shown =
        api::MaskSecrets(text.substr(0, limit + api::SecretLongestForm)).substr(0, limit);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return shown;
}

// The bounds of a CAL data text, whole or one record, taken before a document is built. The
// largest the agent writes (ten colour modes, every result filled with full tables) nests 10
// elements deep and holds about 3,500 elements and 450 KB of text; a record nests 8 deep. The
// document's builder and writer recurse once per level. The agent never writes a document type
// declaration: entities declared there could make far more of a small text than the text shows,
// and attribute defaults declared there repeat a value on every element of a name, so every
// attribute value counts as text as the parser hands it over.
constexpr size_t kMaxCALDataDepth = 32;
constexpr size_t kMaxCALDataElements = 16384;

// Counts what the parser reads, as it reads it, and stops at the first bound passed, at the
// first entity declared, and at a processing instruction after the start: the data model's
// reader takes processing instructions only ahead of everything else (as it takes the XML
// declaration) and refuses the whole text for one after a comment, a document type, inside the
// root or after it, where this parser reads on.
class BoundsHandler : public Poco::XML::DefaultHandler,
                      public Poco::XML::DeclHandler,
                      public Poco::XML::LexicalHandler {
public:
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        if (started_)
            throw CALDataRefused("a processing instruction after the start of the text");
    }
    void comment(const Poco::XML::XMLChar[], int, int) override { started_ = true; }
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                  const Poco::XML::XMLString&) override {
        started_ = true;
    }
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}

    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::XMLString&,
                      const Poco::XML::Attributes& attributes) override {
        started_ = true;
        if (++elements_ > kMaxCALDataElements)
            throw CALDataRefused("more than " + std::to_string(kMaxCALDataElements) + " elements");
        if (++depth_ > kMaxCALDataDepth)
            throw CALDataRefused("elements nested deeper than " + std::to_string(kMaxCALDataDepth) +
                                 " levels");
        // With namespaces on, the parser gives an attribute without a prefix only its local
        // name.
        for (int i = 0; i < attributes.getLength(); ++i)
            addText(std::max(attributes.getQName(i).size(), attributes.getLocalName(i).size()) +
                    attributes.getValue(i).size());
    }
    void endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                    const Poco::XML::XMLString&) override {
        --depth_;
    }
    void characters(const Poco::XML::XMLChar[], int, int length) override {
        addText(static_cast<size_t>(length));
    }
    void internalEntityDecl(const Poco::XML::XMLString& name,
                            const Poco::XML::XMLString&) override {
        refuseEntity(name);
    }
    void externalEntityDecl(const Poco::XML::XMLString& name, const Poco::XML::XMLString*,
                            const Poco::XML::XMLString&) override {
        refuseEntity(name);
    }
    void unparsedEntityDecl(const Poco::XML::XMLString& name, const Poco::XML::XMLString*,
                            const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {
        refuseEntity(name);
    }
    void elementDecl(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void attributeDecl(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                       const Poco::XML::XMLString*, const Poco::XML::XMLString*) override {}

private:
    void addText(size_t length) {
        text_ += length;
        if (text_ > kMaxCALDataTextLength)
            throw CALDataRefused("more than " + std::to_string(kMaxCALDataTextLength) +
                                 " bytes of text");
    }
    [[noreturn]] static void refuseEntity(const Poco::XML::XMLString& name) {
        throw CALDataRefused("a document type that declares the entity \"" + Shown(name, 32) +
                             "\"");
    }

    size_t elements_ = 0;
    size_t depth_ = 0;
    size_t text_ = 0;
    bool started_ = false;  // something other than a processing instruction was read
};

// A first pass that builds nothing: only a text within the bounds becomes a document. Raises
// CALDataRefused beyond them, the parser's exception for text that is not XML.
void Measure(const std::string& text) {
    Poco::XML::SAXParser scan;
    scan.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
    BoundsHandler bounds;
    scan.setContentHandler(&bounds);
    scan.setDTDHandler(&bounds);
    scan.setProperty(Poco::XML::XMLReader::PROPERTY_DECLARATION_HANDLER,
                     static_cast<Poco::XML::DeclHandler*>(&bounds));
    scan.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                     static_cast<Poco::XML::LexicalHandler*>(&bounds));
    scan.parseString(text);
}

// The later readers end a document type declaration at its first '>', so markup inside an
// internal subset (a comment or a processing instruction holding elements, say) or a '>' in a
// quoted identifier is read by them as the document's content, unmeasured. The agent never
// writes a document type: only a bare "<!DOCTYPE name>" is let through. `text` is XML (the
// measure read it to its end), so its prolog is an XML declaration, comments, processing
// instructions and blanks around at most one document type.
void RefuseDocumentTypeReadOtherwise(const std::string& text) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string::npos)
            return;
        if (text.compare(at, 2, "<?") == 0) {
            at = text.find("?>", at + 2);
            at = at == std::string::npos ? at : at + 2;
        } else if (text.compare(at, 4, "<!--") == 0) {
            at = text.find("-->", at + 4);
            at = at == std::string::npos ? at : at + 3;
        } else if (text.compare(at, 9, "<!DOCTYPE") == 0) {
            const size_t end = text.find('>', at);
            if (text.find_first_of("[\"'", at) < end)
                throw CALDataRefused("a document type with an internal subset or an identifier");
            at = end == std::string::npos ? end : end + 1;
        } else {
            return;
        }
        if (at == std::string::npos)
            return;
    }
}

// The data model's reader takes a kept text's bytes as UTF-8 whatever the text declares, and
// ends it at its first NUL byte; this parser honours a byte-order mark and an encoding
// declaration. A UTF-16 text (with its mark or without) or one declared in another encoding
// is read by it as characters that the later reader never sees, and refused; a UTF-8 text,
// declared so or not at all, is measured as that reader reads it. `text` is XML (the measure
// read it to its end): an XML declaration stands first, behind a UTF-8 mark at most, and its
// pseudo-attributes are well-formed.
void RefuseTextReadOtherwise(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = hgsys::xmlCharLength(text, at);
        if (length == 0)
            throw CALDataRefused("a text that is not UTF-8 (byte " + std::to_string(at) + ")");
        at += length;
    }
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0 ||
        text.find_first_of(" \t\r\n", start + 5) != start + 5)
        return;  // no XML declaration: UTF-8
    const size_t end = text.find("?>", start);
    const size_t name = text.find("encoding", start);
    if (name == std::string::npos || name > end)
        return;  // declared without an encoding: UTF-8
    const size_t open = text.find_first_of("\"'", name);
    const size_t close = text.find(text[open], open + 1);
    const std::string encoding = text.substr(open + 1, close - open - 1);
    if (Poco::icompare(encoding, "UTF-8") != 0)
        throw CALDataRefused("a text declared in the encoding \"" + Shown(encoding, 40) +
                             "\", not UTF-8");
}

AutoPtr<Document> Parse(const std::string& text) {
    Measure(text);
    Poco::XML::DOMParser parser;
    return parser.parseString(text);
}

// A deep copy of a node for `document`, in time in proportion to its nodes: the DOM's own deep
// import appends each child after walking the children already there. Here each child goes in
// front of the ones copied before it, from the last to the first. The depth is bounded (Parse).
AutoPtr<Node> Copy(Document* document, Node* node) {
    AutoPtr<Node> copy = document->importNode(node, false);
    std::vector<Node*> children;
    for (Node* child = node->firstChild(); child; child = child->nextSibling())
        children.push_back(child);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        AutoPtr<Node> childCopy = Copy(document, *child);
        copy->insertBefore(childCopy, copy->firstChild());
    }
    return copy;
}

// The joined text is read by a reader that drops a value of blanks only (it takes the blanks
// for layout between elements) and reads a carriage return as a line feed. Such a value, the
// only text of its element, is written as character references, which every reader gives back
// as written, and so is a text with a carriage return wherever it stands; everything else is
// written as the DOM's own writer writes it, so that the records of an unchanged text keep
// their bytes and hashes.
class RecordWriter : public Poco::XML::XMLWriter {
public:
    explicit RecordWriter(std::ostream& out) : Poco::XML::XMLWriter(out, 0) {}

    // The only text of its element.
    void value(const Poco::XML::XMLString& text) {
        if (hgsys::xmlReaderChanges(text, false))
            rawCharacters(hgsys::xmlReferenced(text, false));
        else
            characters(text);
    }
    // What is kept is the value whole, as the records' parser reads it: it joins sections side
    // by side into one value, wherever the source split them, so the source's own split is not
    // kept. A section ends at its first "]]>", so a value that holds one is carried by two
    // sections that meet between its "]]" and its ">"; every other value is one section. The
    // data model's reader takes the first section of a value written in several as the
    // element's text: a value the source split ("<![CDATA[a]]><![CDATA[b]]>", read as "a")
    // reads whole after a store ("ab"), and one that holds "]]>" reads up to its "]]".
    void cdata(const Poco::XML::XMLString& value) {
        const char* const end = "]]>";
        size_t from = 0;
        startCDATA();
        for (size_t at = value.find(end); at != Poco::XML::XMLString::npos;
             at = value.find(end, at + 1)) {
            characters(value.substr(from, at + 2 - from));
            endCDATA();
            startCDATA();
            from = at + 2;
        }
        characters(value.substr(from));
        endCDATA();
    }
    // A text beside a comment, a CDATA section or an element of the same parent. Blanks only
    // are the layout between them there, written as they are, unless they hold a carriage
    // return: a parsed text holds one only where the source wrote a reference.
    void text(const Poco::XML::XMLString& text) {
        if (text.find('\r') != Poco::XML::XMLString::npos)
            rawCharacters(hgsys::xmlReferenced(text, false));
        else
            characters(text);
    }
};

// As the DOM's serializer walks a document. The depth is bounded (Parse).
void WriteNode(RecordWriter& writer, const Node* node) {
    switch (node->nodeType()) {
        case Node::DOCUMENT_NODE:
            for (Node* child = node->firstChild(); child; child = child->nextSibling())
                WriteNode(writer, child);
            break;
        case Node::ELEMENT_NODE: {
            Poco::XML::AttributesImpl attributes;
            AutoPtr<Poco::XML::NamedNodeMap> map = node->attributes();
            for (unsigned long i = 0; i < map->length(); ++i) {
                const auto* attribute = static_cast<const Poco::XML::Attr*>(map->item(i));
                attributes.addAttribute(attribute->namespaceURI(), attribute->localName(),
                                        attribute->nodeName(), "CDATA", attribute->value(),
                                        attribute->specified());
            }
            writer.startElement(node->namespaceURI(), node->localName(), node->nodeName(),
                                attributes);
            const Node* only = node->firstChild();
            if (only && !only->nextSibling() && only->nodeType() == Node::TEXT_NODE) {
                writer.value(only->nodeValue());
            } else {
                for (Node* child = node->firstChild(); child; child = child->nextSibling())
                    WriteNode(writer, child);
            }
            writer.endElement(node->namespaceURI(), node->localName(), node->nodeName());
            break;
        }
        case Node::TEXT_NODE:
            writer.text(node->nodeValue());
            break;
        case Node::CDATA_SECTION_NODE:
            writer.cdata(node->nodeValue());
            break;
        case Node::COMMENT_NODE: {
            const Poco::XML::XMLString& text = node->nodeValue();
            writer.comment(text.data(), 0, static_cast<int>(text.size()));
            break;
        }
        case Node::PROCESSING_INSTRUCTION_NODE:
            writer.processingInstruction(node->nodeName(), node->nodeValue());
            break;
        default:
            break;
    }
}

std::string Serialise(const Document* document) {
    std::ostringstream out;
    RecordWriter writer(out);
    writer.startDocument();
    WriteNode(writer, document);
    writer.endDocument();
    return out.str();
}

// How `read`, a record as its parser builds it from the record's text, differs from `cut`, the
// document the text was written from: empty when both hold the same nodes with the same names,
// namespaces, attributes and values (a node the writer leaves out is a difference too). The
// depth is bounded (Parse).
std::string Difference(const Node* cut, const Node* read) {
    const std::string name = "\"" + Shown(cut->nodeName(), 40) + "\"";
    if (cut->nodeType() != read->nodeType() || cut->nodeName() != read->nodeName() ||
        cut->namespaceURI() != read->namespaceURI())
        return name + " reads back as \"" + Shown(read->nodeName(), 40) + "\"";
    if (cut->nodeValue() != read->nodeValue())
        return "the value of " + name + " changes";
    if (cut->nodeType() == Node::ELEMENT_NODE) {
        AutoPtr<Poco::XML::NamedNodeMap> cutAttributes = cut->attributes();
        AutoPtr<Poco::XML::NamedNodeMap> readAttributes = read->attributes();
        bool same = cutAttributes->length() == readAttributes->length();
        for (unsigned long i = 0; same && i < cutAttributes->length(); ++i) {
            const Node* attribute = cutAttributes->item(i);
            const Node* readAttribute = readAttributes->getNamedItem(attribute->nodeName());
            same = readAttribute && readAttribute->nodeValue() == attribute->nodeValue() &&
                   readAttribute->namespaceURI() == attribute->namespaceURI();
        }
        if (!same)
            return "the attributes of " + name + " change";
    }
    const Node* cutChild = cut->firstChild();
    const Node* readChild = read->firstChild();
    for (; cutChild && readChild;
         cutChild = cutChild->nextSibling(), readChild = readChild->nextSibling()) {
        const std::string difference = Difference(cutChild, readChild);
        if (!difference.empty())
            return difference;
    }
    if (cutChild || readChild)
        return "the content of " + name + " changes";
    return {};
}

// A record that its reader would not build back into the document it was written from (one
// that is not XML, or that reads as other names or values) is never stored: the CAL data
// stored with it could not be read.
void CheckReadsBack(const Document* cut, const std::string& text, unsigned index) {
    std::string difference;
    try {
        AutoPtr<Document> read = Parse(text);
        difference = Difference(cut, read);
    } catch (const Poco::Exception& e) {
        difference = "not XML: " + Shown(e.displayText(), 120);
    }
    if (!difference.empty())
        Refuse("record " + std::to_string(index) + " would not read back as it was cut (" +
               difference + ")");
}

Element* ElementAt(const Document* document, const char* path) {
    Element* element = dynamic_cast<Element*>(document->getNodeByPath(path));
    if (!element)
        Refuse(std::string("no element ") + path);
    return element;
}

Element* FirstChildNamed(const Node* parent, const std::string& name) {
    for (Node* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (child->nodeType() == Node::ELEMENT_NODE && child->nodeName() == name)
            return static_cast<Element*>(child);
    }
    return nullptr;
}

std::vector<Element*> ChildrenNamed(const Node* parent, const std::string& name) {
    std::vector<Element*> children;
    for (Node* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (child->nodeType() == Node::ELEMENT_NODE && child->nodeName() == name)
            children.push_back(static_cast<Element*>(child));
    }
    return children;
}

// The number of an Index element when its text is one whole number (blanks around it allowed):
// "1x" or "1 2" names no colour mode, so it is never matched with the mode of index 1.
std::optional<int> IndexValue(const Element* index) {
    std::string text = index->innerText();
    const size_t last = text.find_last_not_of(" \t\r\n");
    text.erase(last == std::string::npos ? 0 : last + 1);
    int value = 0;
    if (!hgsys::ReadInteger(text, &value))
        return std::nullopt;
    return value;
}

void RemoveChildren(Node* parent) {
    while (Node* child = parent->firstChild())
        parent->removeChild(child);
}

std::string AttributeOf(const Element* element, const std::string& name) {
    if (!element->hasAttribute(name))
        Refuse("the colour-mode settings have no " + name);
    return element->getAttribute(name);
}

// Record 0: the whole document without the colour modes' settings and results.
std::string CutBaseRecord(Document* document, Element* settings, Element* results) {
    RemoveChildren(settings);
    RemoveChildren(results);
    const std::string text = Serialise(document);
    if (text.size() > kMaxRecordTextLength)
        Refuse("a record 0 of " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kMaxRecordTextLength) + " a read takes");
    CheckReadsBack(document, text, 0);
    return text;
}

// The record of one colour mode: its settings and, when there is one, the calibration result
// of the same index, under a MonitorInfoModeData root with the list's version attributes.
std::string CutModeRecord(Element* settings, Element* results, Element* mode, unsigned index) {
    const std::string version = AttributeOf(settings, "Version");
    const std::string minorVersion = AttributeOf(settings, "MinorVersion");
    const Element* modeIndex = FirstChildNamed(mode, kIndexName);
    const std::optional<int> wanted = modeIndex ? IndexValue(modeIndex) : std::optional<int>(-1);

    Element* result = nullptr;
    for (Element* candidate : ChildrenNamed(results, kModeName)) {
        const Element* candidateIndex = FirstChildNamed(candidate, kIndexName);
        if (wanted && candidateIndex && IndexValue(candidateIndex) == wanted) {
            result = candidate;
            break;
        }
    }

    AutoPtr<Document> record = new Document;
    AutoPtr<Element> root = record->createElement("MonitorInfoModeData");
    root->setAttribute("Version", version);
    root->setAttribute("MinorVersion", minorVersion);
    record->appendChild(root);
    AutoPtr<Node> modeCopy = Copy(record, mode);
    root->appendChild(modeCopy);
    if (result) {
        AutoPtr<Node> resultCopy = Copy(record, result);
        root->appendChild(resultCopy);
    }
    const std::string text = Serialise(record);
    // A record the agent could not read back is not made.
    if (text.size() > kMaxRecordTextLength)
        Refuse("a colour-mode record of " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kMaxRecordTextLength) + " a read takes");
    CheckReadsBack(record, text, index);
    return text;
}

}  // namespace

unsigned GetRecordCount() {
    return kRecordCount;
}

void CheckCALDataBounds(const std::string& calDataXml) {
    // The text's later readers are more lenient than this parser: where it stops at an error
    // (an undeclared entity, a stray character, a byte that is not UTF-8) they read on and
    // build whatever follows. So only a text read to its end was measured, and any other text
    // is refused. The empty text is no CAL data: there is nothing to build.
    if (calDataXml.empty())
        return;
    try {
        Measure(calDataXml);
    } catch (const CALDataRefused&) {
        throw;
    } catch (const Poco::XML::SAXParseException& e) {
        throw CALDataRefused("a text that is not XML to its end (" + Shown(e.message(), 120) + ")");
    } catch (const Poco::Exception& e) {
        throw CALDataRefused("a text that is not XML to its end (" + e.displayText() + ")");
    }
    RefuseTextReadOtherwise(calDataXml);
    RefuseDocumentTypeReadOtherwise(calDataXml);
}

std::string CreateRecordsXMLStringByCALDataXMLString(std::string calDataXml, unsigned index) {
    if (index >= kRecordCount)
        Refuse("no record " + std::to_string(index));
    AutoPtr<Document> document = Parse(calDataXml);
    Element* settings = ElementAt(document, kSettingsPath);
    Element* results = ElementAt(document, kResultsPath);
    if (index == 0)
        return CutBaseRecord(document, settings, results);
    const std::vector<Element*> modes = ChildrenNamed(settings, kModeName);
    if (modes.size() < index)
        Refuse("colour mode " + std::to_string(index) + " missing; there are " +
               std::to_string(modes.size()));
    return CutModeRecord(settings, results, modes[index - 1], index);
}

std::vector<std::string> CreateRecordsXMLStringsByCALDataXMLString(const std::string& calDataXml) {
    AutoPtr<Document> document = Parse(calDataXml);
    Element* settings = ElementAt(document, kSettingsPath);
    Element* results = ElementAt(document, kResultsPath);
    const std::vector<Element*> modes = ChildrenNamed(settings, kModeName);
    if (modes.size() >= kRecordCount)
        Refuse(std::to_string(modes.size()) + " colour modes; at most " +
               std::to_string(kRecordCount - 1) + " have a record");
    std::vector<std::string> records(1);
    for (Element* mode : modes)
        records.push_back(
            CutModeRecord(settings, results, mode, static_cast<unsigned>(records.size())));
    // Record 0 empties the two lists, so it is cut last.
    records[0] = CutBaseRecord(document, settings, results);
    return records;
}

std::string CreateCALDataXMLStringByRecordsXMLString(std::vector<std::string> records,
                                                     unsigned count) {
    if (count == 0 || count > records.size())
        Refuse(std::to_string(count) + " records asked of " + std::to_string(records.size()));
    AutoPtr<Document> document = Parse(records[0]);
    Element* settings = ElementAt(document, kSettingsPath);
    Element* results = ElementAt(document, kResultsPath);
    for (unsigned i = 1; i < count; ++i) {
        AutoPtr<Document> record = Parse(records[i]);
        const Element* root = record->documentElement();
        const std::vector<Element*> modes =
            root ? ChildrenNamed(root, kModeName) : std::vector<Element*>();
        if (modes.empty())
            Refuse("record " + std::to_string(i) + " holds no colour mode");
        // Appending walks the children already there, once per record: 10 records at most.
        AutoPtr<Node> mode = Copy(document, modes[0]);
        settings->appendChild(mode);
        if (modes.size() > 1) {
            AutoPtr<Node> result = Copy(document, modes[1]);
            results->appendChild(result);
        }
    }
    return Serialise(document);
}

std::string SafeFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        throw Poco::InvalidArgumentException("Not a usable file name", name);
    std::string safe = name;
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    return safe;
}

std::string CreateExternalFilePath(const std::string& serial, const std::string& model, int index) {
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder + "/" + SafeFileName(model + serial + "Adjustmentdata" + std::to_string(index));
}

bool GetCALDataHashByRecordIndexFromExternalFile(const std::string& serial,
                                                 const std::string& model, int index,
                                                 std::vector<unsigned char>& hash) {
    try {
        const std::string file =
            config::ReadConfigurationFile(CreateExternalFilePath(serial, model, index));
        const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
        const RecordHeader header =
            ReadRecordHeader(bytes, file.size(), RecordByteOrder::ExternalFile);
        CheckRecordLengths(header, file.size());
        hash = header.hash;
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool GetCALDataXMLStringByRecordIndexFromExternalFile(const std::string& serial,
                                                      const std::string& model, int index,
                                                      std::string& recordXml) {
    try {
        std::string text = DecodeExternalRecord(
            config::ReadConfigurationFile(CreateExternalFilePath(serial, model, index)));
        if (text.empty())
            return false;
        recordXml.swap(text);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

OxError SaveCALDataToExternalFile(const std::string& serial, const std::string& model, int index,
                                  const std::vector<unsigned char>& hash,
                                  const std::string& recordXml) {
    // The name comes from the monitor: one the file system cannot take (too long, say) is a
    // file that cannot be written, like a full disk, never an exception for the caller.
    std::string reason;
    try {
        const std::vector<unsigned char> blob = EncodeExternalRecord(hash, recordXml);
        config::WriteConfigurationFile(CreateExternalFilePath(serial, model, index),
                                       std::string(blob.begin(), blob.end()));
        return 0;
    } catch (const Poco::Exception& e) {
        reason = e.displayText();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    GetLogStream().warning() << model << "(" << serial
                             << ") Failed to write the external CAL data file " << index << ": "
                             << reason << std::endl;
    return kRecordFailure;
}

std::vector<unsigned char> PackCALDataSlot(const std::vector<unsigned char>& data,
                                           size_t slotSize) {
    const size_t length = data.size() + 2;
    if (slotSize < 3 || length >= slotSize || slotSize > 0x10000)
        Refuse(std::to_string(data.size()) + " bytes do not fit a slot of " +
               std::to_string(slotSize));
    std::vector<unsigned char> slot(slotSize, 0);
    slot[0] = static_cast<unsigned char>(length);
    slot[1] = static_cast<unsigned char>(length >> 8);
    std::copy(data.begin(), data.end(), slot.begin() + 2);
    return slot;
}

std::vector<unsigned char> UnpackCALDataSlot(const std::vector<unsigned char>& slot) {
    if (slot.size() < 2 || (slot[0] == 0xFF && slot[1] == 0xFF))
        return {};
    const size_t length = slot[0] | static_cast<size_t>(slot[1]) << 8;
    if (length <= 2 || length >= slot.size())
        return {};
    return std::vector<unsigned char>(slot.begin() + 2, slot.begin() + length);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
