#include "utils/MonitorUtils.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Node.h>
#include <Poco/Exception.h>
#include <Poco/String.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>

#include <hgsys/Numbers.h>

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

AutoPtr<Document> Parse(const std::string& text) {
    Poco::XML::DOMParser parser;
    return parser.parseString(text);
}

std::string Serialise(const Document* document) {
    std::ostringstream out;
    Poco::XML::DOMWriter().writeNode(out, document);
    return out.str();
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
    return Serialise(document);
}

// The record of one colour mode: its settings and, when there is one, the calibration result
// of the same index, under a MonitorInfoModeData root with the list's version attributes.
std::string CutModeRecord(Element* settings, Element* results, Element* mode) {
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
    AutoPtr<Node> modeCopy = record->importNode(mode, true);
    root->appendChild(modeCopy);
    if (result) {
        AutoPtr<Node> resultCopy = record->importNode(result, true);
        root->appendChild(resultCopy);
    }
    return Serialise(record);
}

}  // namespace

unsigned GetRecordCount() {
    return kRecordCount;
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
    return CutModeRecord(settings, results, modes[index - 1]);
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
        records.push_back(CutModeRecord(settings, results, mode));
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
        AutoPtr<Node> mode = document->importNode(modes[0], true);
        settings->appendChild(mode);
        if (modes.size() > 1) {
            AutoPtr<Node> result = document->importNode(modes[1], true);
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

std::string CreateExternalFilePath(const std::string& serial, const std::string& model,
                                   int index) {
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder + "/" +
           SafeFileName(model + serial + "Adjustmentdata" + std::to_string(index));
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

OxError SaveCALDataToExternalFile(const std::string& serial, const std::string& model,
                                  int index, const std::vector<unsigned char>& hash,
                                  const std::string& recordXml) {
    const std::vector<unsigned char> blob = EncodeExternalRecord(hash, recordXml);
    config::WriteConfigurationFile(CreateExternalFilePath(serial, model, index),
                                   std::string(blob.begin(), blob.end()));
    return 0;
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
