// The CAL data in its stored forms: the MonitorInfo text cut into records and joined back, the
// monitor's and the external file's byte forms, and the external files on disk. The external
// files are judged by independent decoders (python3 with zlib, hashlib and cryptography; xxd
// and the openssl tool), not by the agent's own reader.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/NodeList.h>
#include <hg/MonitorInfo.h>
#include <hg/XML.h>
#include <tinyxml2.h>

#include "StoredRecords.h"
#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "device/ModelLists.h"
#include "device/OxErrorException.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

using fleetlink_test::Hex;
using fleetlink_test::Mode;
using fleetlink_test::Output;
using fleetlink_test::ReadFile;
using fleetlink_test::TempFolder;
using fleetlink_test::Utf16;
using fleetlink_test::WriteFile;
using hg::fleetlink::OxErrorException;
using hg::fleetlink::SHA256;
using hg::fleetlink::config::DetailConfig;
namespace device = hg::fleetlink::device;

namespace {

const std::string kDefaultKey = "7c41f09b2e5d83a6b1f07e29c4d85a3f";

// A MonitorInfo with ten colour modes (indexes 0 to 9). Modes 3 and 7 have calibration results,
// given out of order; a result for index 42 belongs to no mode; mode 9 has no Index at all.
std::string MonitorInfoText() {
    std::string modes;
    for (int i = 0; i < 10; ++i) {
        modes += "\n      <ColorMode Type=\"" + std::string(i < 5 ? "Standard" : "Calibration") +
                 "\" Flag=\"a&amp;b\">";
        if (i != 9)
            modes += "<Index>" + std::to_string(i) + "</Index>";
        modes += "<Name>Mode " + std::to_string(i) + "</Name><ParameterSetting/>";
        modes += "<Comment>&lt;x&gt; \"q\"</Comment></ColorMode>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MonitorInfo Version=\"1\" MinorVersion=\"2\">\n"
           "  <MonitorConfiguration Version=\"1\" MinorVersion=\"0\">\n"
           "    <ColorModeSettings Version=\"3\" MinorVersion=\"1\">" +
           modes +
           "\n    </ColorModeSettings>\n"
           "  </MonitorConfiguration>\n"
           "  <CalibrationModeResult Version=\"2\" MinorVersion=\"0\">\n"
           "    <ColorMode><Index>7</Index><Result>seven</Result></ColorMode>\n"
           "    <ColorMode><Index>42</Index><Result>orphan</Result></ColorMode>\n"
           "    <ColorMode><Index> 3</Index><Result>three</Result><Empty></Empty></ColorMode>\n"
           "  </CalibrationModeResult>\n"
           "  <AssetInfo><Location>Lab 2</Location></AssetInfo>\n"
           "</MonitorInfo>\n";
}

std::vector<std::string> Cut(const std::string& text) {
    std::vector<std::string> records;
    for (unsigned i = 0; i < device::GetRecordCount(); ++i)
        records.push_back(device::CreateRecordsXMLStringByCALDataXMLString(text, i));
    return records;
}

std::string HexOf(const std::vector<unsigned char>& bytes) {
    return Hex(std::string(bytes.begin(), bytes.end()));
}

// Decodes an external file on its own terms and prints the record text; exits non-zero when
// the header is not the documented one or bytes 8 to 39 are not the text's SHA-256.
const char* const kPythonDecoder = R"PY(
import hashlib, struct, sys, zlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding
data = open(sys.argv[1], 'rb').read()
version, header, payload = struct.unpack('>BHI', data[:7])
assert version == 1 and header == 41 and data[7] == 0 and data[40] == 0, data[:41]
assert len(data) == header + payload, (len(data), payload)
hextext = zlib.decompress(data[header:]).decode('ascii')
assert hextext == hextext.lower() and '\n' not in hextext
dec = Cipher(algorithms.AES(sys.argv[2].encode('ascii')), modes.ECB()).decryptor()
padded = dec.update(bytes.fromhex(hextext)) + dec.finalize()
unpad = padding.PKCS7(128).unpadder()
text = unpad.update(padded) + unpad.finalize()
assert hashlib.sha256(text).digest() == data[8:40]
sys.stdout.buffer.write(text)
)PY";

class CALDataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        DetailConfig::Inst()->reset();
        DetailConfig::Inst()->AdjustmentDataPath = folder_.path();
        WriteFile(folder_ / "decode.py", kPythonDecoder);
    }
    void TearDown() override { DetailConfig::Inst()->reset(); }

    std::string python(const std::string& path, const std::string& key, int* status) {
        return Output(
            "python3 '" + (folder_ / "decode.py") + "' '" + path + "' " + key + " 2>/dev/null",
            status);
    }

    TempFolder folder_;
};

TEST(ModelLists, ExactProductNamesOnly) {
    const struct {
        const char* model;
        bool multiRecord, hdr, highBrightness;
    } cases[] = {
        {"ZA120", true, true, false},    {"ZA121", true, true, false},
        {"ZA128", true, true, false},    {"ZA131", true, true, true},
        {"ZA132", true, true, true},     {"ZA134", true, true, false},
        {"ZB103", true, false, false},   {"ZB104", true, false, false},
        {"ZB109", true, false, false},   {"ZB110", true, false, false},
        {"ZB111", true, false, false},   {"ZA114", false, false, false},
        {"za120", false, false, false},  {" ZA120", false, false, false},
        {"ZA120 ", false, false, false}, {"ZA120-BK", false, false, false},
        {"ZA13", false, false, false},   {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.multiRecord, device::SupportsMultiRecord(c.model)) << c.model;
        EXPECT_EQ(c.hdr, device::SupportsHDR(c.model)) << c.model;
        EXPECT_EQ(c.highBrightness, device::SupportsHighBrightness(c.model)) << c.model;
    }
}

TEST(CALDataRecords, RecordsHoldOneColourModeWithItsResult) {
    // The XML writer puts no declaration, keeps the text nodes as parsed, closes empty
    // elements with "/>" and writes the attributes of an element in the order of their names.
    const std::vector<std::string> records = Cut(MonitorInfoText());
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[0],
              "<MonitorInfo MinorVersion=\"2\" Version=\"1\">\n"
              "  <MonitorConfiguration MinorVersion=\"0\" Version=\"1\">\n"
              "    <ColorModeSettings MinorVersion=\"1\" Version=\"3\"/>\n"
              "  </MonitorConfiguration>\n"
              "  <CalibrationModeResult MinorVersion=\"0\" Version=\"2\"/>\n"
              "  <AssetInfo><Location>Lab 2</Location></AssetInfo>\n"
              "</MonitorInfo>");
    const std::string mode = [](int i) {
        return "<ColorMode Flag=\"a&amp;b\" Type=\"" +
               std::string(i < 5 ? "Standard" : "Calibration") + "\">" +
               (i == 9 ? "" : "<Index>" + std::to_string(i) + "</Index>") + "<Name>Mode " +
               std::to_string(i) +
               "</Name><ParameterSetting/><Comment>&lt;x&gt; &quot;q&quot;</Comment></ColorMode>";
    }(3);
    EXPECT_EQ(records[4], "<MonitorInfoModeData MinorVersion=\"1\" Version=\"3\">" + mode +
                              "<ColorMode><Index> 3</Index><Result>three</Result><Empty/>"
                              "</ColorMode></MonitorInfoModeData>");
    for (unsigned i = 1; i <= 10; ++i) {
        const bool hasResult = i == 4 || i == 8;
        EXPECT_EQ(hasResult, records[i].find("<Result>") != std::string::npos) << i;
        EXPECT_NE(records[i].find("<Name>Mode " + std::to_string(i - 1) + "</Name>"),
                  std::string::npos);
    }
    EXPECT_EQ(records[10].find("orphan"), std::string::npos);  // no Index counts as -1
}

// A result belongs to a colour mode only when both Index texts are the same whole number: "7x",
// "3 0" or "0x3" is the index of no mode, on either side, and two that cannot be read are not
// the same index either.
TEST(CALDataRecords, IndexesThatAreNotWholeNumbersMatchNothing) {
    const struct {
        const char* from;
        const char* to;
        unsigned record;              // the mode's record, which then holds no result
        const char* from2 = nullptr;  // a second change, on the other side
        const char* to2 = nullptr;
    } cases[] = {
        {"<Index>7</Index><Result>", "<Index>7x</Index><Result>", 8},
        {"<Index> 3</Index><Result>", "<Index>3 0</Index><Result>", 4},
        {"<Index> 3</Index><Result>", "<Index>0x3</Index><Result>", 4},
        {"<Index>3</Index><Name>", "<Index>3abc</Index><Name>", 4},
        {"<Index>7</Index><Name>", "<Index>7\r0</Index><Name>", 8},
        {"<Index>7</Index><Name>", "<Index>7x</Index><Name>", 8, "<Index>7</Index><Result>",
         "<Index>7x</Index><Result>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = MonitorInfoText();
        for (const auto& change : {std::make_pair(c.from, c.to), std::make_pair(c.from2, c.to2)}) {
            if (change.first == nullptr)
                continue;
            const size_t at = text.find(change.first);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, std::string(change.first).size(), change.second);
        }
        const std::vector<std::string> records = Cut(text);
        ASSERT_EQ(records.size(), 11u);
        EXPECT_EQ(records[c.record].find("<Result>"), std::string::npos) << records[c.record];
        const unsigned other = c.record == 4 ? 8 : 4;  // the other result still found
        EXPECT_NE(records[other].find("<Result>"), std::string::npos);
    }
}

TEST(CALDataRecords, JoiningGivesTheModesAndTheirResultsBack) {
    const std::vector<std::string> records = Cut(MonitorInfoText());
    const std::string joined = device::CreateCALDataXMLStringByRecordsXMLString(records, 11);
    EXPECT_EQ(joined.find("<?xml"), std::string::npos);
    EXPECT_EQ(joined.find("orphan"), std::string::npos);
    // The results now follow the order of their colour modes.
    EXPECT_LT(joined.find("three"), joined.find("seven"));
    EXPECT_NE(joined.find("<Location>Lab 2</Location>"), std::string::npos);
    // Cutting the joined text again gives the same records, so their hashes stay.
    EXPECT_EQ(Cut(joined), records);
    // Fewer records join fewer modes.
    const std::string three = device::CreateCALDataXMLStringByRecordsXMLString(records, 3);
    EXPECT_NE(three.find("Mode 1"), std::string::npos);
    EXPECT_EQ(three.find("Mode 2"), std::string::npos);
}

// A value of blanks only and one with a carriage return come back as they were after the text
// is cut into records and joined again (the records are read by a reader that would drop the
// one and turn the other into a line feed); a text without them keeps its records' bytes.
TEST(CALDataRecords, EveryValueSurvivesTheRecords) {
    std::string text = MonitorInfoText();
    const std::string location = "<AssetInfo><Location>Lab 2</Location></AssetInfo>";
    text.replace(text.find(location), location.size(),
                 "<AssetInfo Version=\"1\" MinorVersion=\"0\"><Asset1>&#32;</Asset1>"
                 "<Asset2>a&#13;&#10;b&#13;</Asset2><Asset3> x </Asset3></AssetInfo>");
    const std::vector<std::string> records = Cut(text);
    for (const unsigned count : {1u, 11u}) {
        const std::string joined = device::CreateCALDataXMLStringByRecordsXMLString(records, count);
        hg::MonitorInfo info;
        ASSERT_TRUE(info.parseXMLString(joined)) << joined;
        ASSERT_TRUE(info.assetInfo.isSet);
        EXPECT_EQ(info.assetInfo.value.asset1.value, " ");
        EXPECT_EQ(info.assetInfo.value.asset2.value, "a\r\nb\r");
        EXPECT_EQ(info.assetInfo.value.asset3.value, " x ");
        // Cut again, the records are the same bytes.
        if (count == 11) {
            EXPECT_EQ(Cut(joined), records);
        }
    }
    // The layout between elements is written as it is, not as references.
    EXPECT_EQ(records[0].find("&#10;&#32;"), std::string::npos) << records[0];
    // Without such values every record is what the DOM's own writer makes of it, so the records
    // (and the hashes) of a text stored before stay as they were.
    for (const std::string& record : Cut(MonitorInfoText())) {
        Poco::XML::DOMParser parser;
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseString(record);
        std::ostringstream written;
        Poco::XML::DOMWriter().writeNode(written, document);
        EXPECT_EQ(written.str(), record);
    }
}

// A MonitorInfo of one colour mode written by the data model's writer, with `value` in the
// mode's Type (its first attribute), in an attribute after a plain one, in texts and in an
// asset, in the mode's settings record and in its result.
std::string WrittenWith(const std::string& value, bool pretty) {
    hg::XMLDocument document;
    hg::XMLElement info = document.appendChild("MonitorInfo");
    info.setAttributeUInt("Version", 2).setAttributeUInt("MinorVersion", 2);
    hg::XMLElement settings =
        info.appendChild("MonitorConfiguration").appendChild("ColorModeSettings");
    settings.setAttributeUInt("Version", 2).setAttributeUInt("MinorVersion", 0);
    hg::XMLElement mode = settings.appendChild("ColorMode").setAttributeString("Type", value);
    mode.appendChildUInt("Index", 0);
    mode.appendChildString("Name", value);
    mode.appendChild("Target")
        .setAttributeString("Type", "Huegate")
        .setAttributeString("Note", value);
    hg::XMLElement results = info.appendChild("CalibrationModeResult");
    results.setAttributeUInt("Version", 2).setAttributeUInt("MinorVersion", 0);
    hg::XMLElement result = results.appendChild("ColorMode").setAttributeString("Type", value);
    result.appendChildUInt("Index", 0);
    result.appendChildString("Name", value);
    hg::XMLElement assets = info.appendChild("AssetInfo");
    assets.setAttributeUInt("Version", 1).setAttributeUInt("MinorVersion", 0);
    assets.appendChildString("Asset1", value);
    return document.toXMLString(true, pretty);
}

// What the data model writes is cut into records by a DOM parser that reads a line feed or a
// tab in an attribute value as a blank, and read back, once the records are joined, by the
// data model's reader: every value comes back as written, in the first attribute of an element
// and after a plain one, in texts, compact and indented. Read and written again, the text cuts
// into the same records (the same hashes: nothing is stored again); an empty text makes the
// same records whether it was written "<T></T>", as an earlier agent wrote it, or "<T/>".
TEST(CALDataRecords, ValuesTheDataModelWritesSurviveTheRecords) {
    for (const std::string value :
         {"a\nb", "\n", "a\tb", "\t", "\r", "a\r\nb", " ", "\t\n ", " x ", "", "x<&>\"'"}) {
        SCOPED_TRACE(testing::PrintToString(value));
        for (const bool pretty : {false, true}) {
            const std::string text = WrittenWith(value, pretty);
            const std::vector<std::string> records =
                device::CreateRecordsXMLStringsByCALDataXMLString(text);
            ASSERT_EQ(records.size(), 2u);
            const std::string joined = device::CreateCALDataXMLStringByRecordsXMLString(records, 2);

            hg::MonitorInfo info;
            ASSERT_TRUE(info.parseXMLString(joined)) << joined;
            const auto& modes = info.monitorConfiguration.value.colorModeSettings.value.items.value;
            const auto& results = info.calibrationModeResult.value.items.value;
            ASSERT_EQ(modes.size(), 1u) << joined;
            ASSERT_EQ(results.size(), 1u) << joined;
            EXPECT_EQ(modes[0].type.value, value) << joined;
            EXPECT_EQ(modes[0].name.value, value) << joined;
            EXPECT_EQ(results[0].type.value, value) << joined;
            EXPECT_EQ(results[0].name.value, value) << joined;
            EXPECT_EQ(info.assetInfo.value.asset1.value, value) << joined;
            hg::XMLDocument read;
            ASSERT_TRUE(read.parseXMLString(joined));
            std::string note = "unread";
            read.rootElement()
                .getElement("MonitorConfiguration")
                .getElement("ColorModeSettings")
                .getElement("ColorMode")
                .getElement("Target")
                .getAttributeString("Note", note);
            EXPECT_EQ(note, value) << joined;

            EXPECT_EQ(
                device::CreateRecordsXMLStringsByCALDataXMLString(read.toXMLString(true, pretty)),
                records);
            if (value.empty()) {
                std::string earlier = text;
                for (const std::string name : {"Name", "Asset1"}) {
                    for (size_t at = earlier.find("<" + name + "/>"); at != std::string::npos;
                         at = earlier.find("<" + name + "/>", at))
                        earlier.replace(at, name.size() + 3, "<" + name + "></" + name + ">");
                }
                ASSERT_NE(earlier, text);
                EXPECT_EQ(device::CreateRecordsXMLStringsByCALDataXMLString(earlier), records);
            }
        }
    }
}

// What a reader builds of an element's content, node by node: texts, CDATA sections, comments
// and child elements with their content. A text of blanks only without a carriage return is
// layout between the other nodes (every writer here keeps it as it is, the data model's reader
// drops it, an indenting writer adds it) and is left out; CDATA sections that then meet are
// one (the records' parser joins them when nothing stands between them).
class Content {
public:
    void text(const std::string& value) {
        if (value.find_first_not_of(" \t\n") != std::string::npos)
            add('T', value);
    }
    void cdata(const std::string& value) {
        if (!items_.empty() && items_.back().first == 'D')
            items_.back().second += value;
        else
            add('D', value);
    }
    void comment(const std::string& value) { add('C', value); }
    void element(const std::string& name, const std::string& content) {
        add('E', name + ":" + content);
    }
    std::string str() const {
        std::string out;
        for (const auto& [kind, value] : items_)
            out += std::string(1, kind) + "[" + value + "]";
        return out;
    }

private:
    void add(char kind, const std::string& value) { items_.emplace_back(kind, value); }
    std::vector<std::pair<char, std::string>> items_;
};
std::string ContentOf(const Poco::XML::Node* element) {
    Content content;
    for (const Poco::XML::Node* n = element->firstChild(); n; n = n->nextSibling()) {
        switch (n->nodeType()) {
            case Poco::XML::Node::TEXT_NODE:
                content.text(n->nodeValue());
                break;
            case Poco::XML::Node::CDATA_SECTION_NODE:
                content.cdata(n->nodeValue());
                break;
            case Poco::XML::Node::COMMENT_NODE:
                content.comment(n->nodeValue());
                break;
            case Poco::XML::Node::ELEMENT_NODE:
                content.element(n->nodeName(), ContentOf(n));
                break;
            default:
                content.comment("(another node)");
        }
    }
    return content.str();
}
std::string ContentOf(const tinyxml2::XMLNode* element) {
    Content content;
    for (const tinyxml2::XMLNode* n = element->FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* text = n->ToText()) {
            if (text->CData())
                content.cdata(text->Value());
            else
                content.text(text->Value());
        } else if (n->ToComment()) {
            content.comment(n->Value());
        } else if (n->ToElement()) {
            content.element(n->Value(), ContentOf(n));
        } else {
            content.comment("(another node)");
        }
    }
    return content.str();
}
const tinyxml2::XMLElement* FindElement(const tinyxml2::XMLNode* node, const char* name) {
    for (const tinyxml2::XMLElement* e = node->FirstChildElement(); e;
         e = e->NextSiblingElement()) {
        if (std::string(e->Name()) == name)
            return e;
        if (const tinyxml2::XMLElement* found = FindElement(e, name))
            return found;
    }
    return nullptr;
}

// The content of the named elements as each reader reads the text: the records' parser (the
// parser of the bound pass, which must take the text) and the data model's reader (tinyxml2 as
// hg::XMLDocument sets it up; its text reader gives the element's first text, left out as
// layout as above).
struct Reading {
    std::vector<std::string> records, dataModel, firstText;
};
Reading Read(const std::string& text, const std::vector<const char*>& names) {
    Reading reading;
    EXPECT_NO_THROW(device::CheckCALDataBounds(text)) << text;
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> dom = parser.parseString(text);
    tinyxml2::XMLDocument model(true, tinyxml2::PRESERVE_WHITESPACE);
    EXPECT_EQ(model.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    hg::XMLDocument wrapped;
    EXPECT_TRUE(wrapped.parseXMLString(text)) << text;
    for (const char* name : names) {
        Poco::AutoPtr<Poco::XML::NodeList> found = dom->getElementsByTagName(name);
        reading.records.push_back(found->length() == 1 ? ContentOf(found->item(0)) : "(none)");
        const tinyxml2::XMLElement* element = FindElement(&model, name);
        reading.dataModel.push_back(element ? ContentOf(element) : "(none)");
        const char* first = element ? element->GetText() : nullptr;
        Content firstText;
        firstText.text(first ? first : "");
        reading.firstText.push_back(firstText.str());
    }
    return reading;
}

// A carriage return, a line feed and a tab in a text that shares its element with a comment, a
// CDATA section or a child element (in record 0 and in a colour mode's record), and each of
// those nodes alone, read back the same, by the records' parser and by the data model's
// reader, after each writer of the CAL data: the records' (cut and joined), the data model's
// (compact and indented), and the one after the other, as a post-process stores what the data
// model wrote. A CDATA value may hold "]]>", carried by two sections that meet inside it, or
// end in "]]".
TEST(CALDataRecords, ControlCharactersBesideOtherNodesSurviveEveryWriter) {
    const std::vector<const char*> names = {"Location", "Note"};
    const auto records = [](const std::string& text) {
        return device::CreateCALDataXMLStringByRecordsXMLString(
            device::CreateRecordsXMLStringsByCALDataXMLString(text), 11);
    };
    // The text's own declaration is kept as a node of the document read.
    const auto dataModel = [](const std::string& text, bool pretty) {
        hg::XMLDocument document;
        EXPECT_TRUE(document.parseXMLString(text));
        return document.toXMLString(false, pretty);
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> write;
    } writers[] = {
        {"the records", records},
        {"the data model, compact", [&](const std::string& t) { return dataModel(t, false); }},
        {"the data model, indented", [&](const std::string& t) { return dataModel(t, true); }},
        {"the data model, then the records",
         [&](const std::string& t) { return records(dataModel(t, true)); }},
    };
    const std::pair<const char*, const char*> characters[] = {{"CR", "&#13;"},
                                                              {"LF", "\n"},
                                                              {"TAB", "\t"},
                                                              {"CR LF", "&#13;\n"},
                                                              {"LF as a reference", "&#10;"},
                                                              {"TAB as a reference", "&#9;"},
                                                              {"no character", ""}};
    const std::pair<const char*, const char*> neighbours[] = {
        {"a comment", "<!--c-->"},
        {"a CDATA section", "<![CDATA[d]]>"},
        {"a child element", "<B>e</B>"},
        {"two CDATA sections split inside \"]]>\"", "<![CDATA[x]]]]><![CDATA[>y]]>"},
        {"a CDATA section that ends in \"]]\"", "<![CDATA[x]]]]>"}};
    for (const auto& [characterName, character] : characters) {
        for (const auto& [neighbourName, neighbour] : neighbours) {
            const std::string c = character, n = neighbour;
            // Alone beside the other node, only a carriage return makes a text more than
            // layout; with no character the node is its element's only content.
            std::vector<std::string> contents = {"a" + c + n + c + "b"};
            if (c.empty() || c.find("&#13;") != std::string::npos)
                contents.push_back(c + n + c);
            for (const std::string& content : contents) {
                SCOPED_TRACE(std::string(characterName) + " beside " + neighbourName + ": " +
                             content);
                std::string text = MonitorInfoText();
                text.replace(text.find("Lab 2"), 5, content);
                const std::string name = "<Name>Mode 3</Name>";
                text.replace(text.find(name), name.size(), name + "<Note>" + content + "</Note>");
                const Reading before = Read(text, names);
                // Both readers read the text the same way; where it holds a carriage return,
                // it is read as one.
                EXPECT_EQ(before.records, before.dataModel);
                if (c.find("&#13;") != std::string::npos) {
                    EXPECT_NE(before.records[0].find('\r'), std::string::npos);
                }
                for (const auto& writer : writers) {
                    SCOPED_TRACE(writer.name);
                    std::string written;
                    EXPECT_NO_THROW(written = writer.write(text));
                    if (written.empty())
                        continue;
                    const Reading after = Read(written, names);
                    EXPECT_EQ(after.records, before.records) << written;
                    EXPECT_EQ(after.dataModel, before.dataModel) << written;
                    EXPECT_EQ(after.firstText, before.firstText) << written;
                }
            }
        }
    }
}

TEST(CALDataRecords, MalformedInputIsRefused) {
    const std::string good = MonitorInfoText();
    auto without = [&](const std::string& cut) {
        std::string text = good;
        text.erase(text.find(cut), cut.size());
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        unsigned index;
    } cuts[] = {
        {"not XML", "<MonitorInfo><Broken></MonitorInfo>", 1},
        {"no colour-mode settings", "<MonitorInfo><CalibrationModeResult/></MonitorInfo>", 1},
        {"no calibration results", without("<CalibrationModeResult"), 0},
        {"no Version", without("Version=\"3\" "), 1},
        {"no MinorVersion", without("MinorVersion=\"1\""), 2},
        {"too few modes", Cut(good)[0], 1},
        {"no record 11", good, 11},
    };
    for (const auto& c : cuts) {
        EXPECT_THROW(device::CreateRecordsXMLStringByCALDataXMLString(c.text, c.index),
                     Poco::Exception)
            << c.what;
    }
    std::vector<std::string> records = Cut(good);
    EXPECT_THROW(device::CreateCALDataXMLStringByRecordsXMLString(records, 12), OxErrorException);
    EXPECT_THROW(device::CreateCALDataXMLStringByRecordsXMLString(records, 0), OxErrorException);
    records[5] = "<MonitorInfoModeData Version=\"3\" MinorVersion=\"1\"/>";
    EXPECT_THROW(device::CreateCALDataXMLStringByRecordsXMLString(records, 11), OxErrorException);
    records[5] = "<MonitorInfoModeData";
    EXPECT_THROW(device::CreateCALDataXMLStringByRecordsXMLString(records, 11), Poco::Exception);
}

// Every bound of a stored text holds at its edge, in the record form (a record joined with the
// others) and in the one-blob form (the text measured as it is kept) alike: the deepest nesting,
// the most elements and the most text (attribute names and values counted, defaults included)
// are taken, one more is refused; a document type that declares any entity is refused.
TEST(CALDataRecords, BoundsHoldAtTheirEdgesInEveryForm) {
    const auto& repeat = fleetlink_test::Repeat;
    // Three elements and 22 bytes of text before what goes inside the mode, 2 levels deep.
    auto mode = [](const std::string& inner, const std::string& doctype = "") {
        return fleetlink_test::ModeRecord(inner, doctype);
    };
    const size_t MiB = 1024 * 1024;
    auto valued = [&](size_t bytes) {  // one more attribute "a": 1 byte of name
        return mode("<Name a=\"" + std::string(bytes - 22 - 1, 'v') + "\"/>");
    };
    const struct {
        const char* name;
        std::string record;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {"32 levels", mode(repeat("<a>", 30) + repeat("</a>", 30)), nullptr},
        {"33 levels", mode(repeat("<a>", 31) + repeat("</a>", 31)),
         "elements nested deeper than 32 levels"},
        {"16,384 elements", mode(repeat("<a/>", 16384 - 3)), nullptr},
        {"16,385 elements", mode(repeat("<a/>", 16385 - 3)), "more than 16384 elements"},
        {"1 MiB of text in an attribute", valued(MiB), nullptr},
        {"1 MiB and a byte of text in an attribute", valued(MiB + 1),
         "more than 1048576 bytes of text"},
        {"text and attributes",
         mode("<Name a=\"" + std::string(MiB / 2, 'v') + "\">" + std::string(MiB / 2, 't') +
              "</Name>"),
         "more than 1048576 bytes of text"},
        {"attribute defaults",
         mode("<b>" + repeat("<a/>", 5) + "</b>",
              "<!DOCTYPE MonitorInfoModeData [<!ATTLIST a v CDATA \"" + std::string(MiB / 4, 'v') +
                  "\">]>"),
         "more than 1048576 bytes of text"},
        {"a document type without entities", mode("", "<!DOCTYPE MonitorInfoModeData>"), nullptr},
        {"an entity",
         mode("<Name>&e;</Name>", "<!DOCTYPE MonitorInfoModeData [<!ENTITY e \"x\">]>"),
         "a document type that declares the entity \"e\""},
        {"an unused entity", mode("", "<!DOCTYPE MonitorInfoModeData [<!ENTITY u \"x\">]>"),
         "declares the entity \"u\""},
        {"a parameter entity", mode("", "<!DOCTYPE MonitorInfoModeData [<!ENTITY % p \"x\">]>"),
         "declares the entity"},
        {"an external entity",
         mode("", "<!DOCTYPE MonitorInfoModeData [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"),
         "declares the entity \"x\""},
        {"an unparsed entity",
         mode("",
              "<!DOCTYPE MonitorInfoModeData [<!NOTATION n SYSTEM \"n\">"
              "<!ENTITY d SYSTEM \"d\" NDATA n>]>"),
         "declares the entity \"d\""},
    };
    const std::vector<std::string> records = Cut(MonitorInfoText());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> joined = records;
        joined[1] = c.record;
        for (const bool oneBlob : {false, true}) {
            SCOPED_TRACE(oneBlob ? "one blob" : "record");
            try {
                if (oneBlob)
                    device::CheckCALDataBounds(c.record);
                else
                    device::CreateCALDataXMLStringByRecordsXMLString(joined, 11);
                EXPECT_EQ(c.refusal, nullptr);
            } catch (const device::CALDataRefused& e) {
                ASSERT_NE(c.refusal, nullptr) << e.message();
                EXPECT_NE(e.message().find(c.refusal), std::string::npos) << e.message();
            }
        }
    }
}

// A kept text is read later by a more lenient reader, which reads on past what stops the
// measure and builds what follows: a text that is not XML to its end is refused, whatever comes
// after the fault, and so is a document type that reader ends early. The same bulk (90 levels,
// then 100,000 elements) passes the measure after a harmless opener and is refused by a bound.
TEST(CALDataRecords, AKeptTextIsMeasuredToItsEndOrRefused) {
    const auto& repeat = fleetlink_test::Repeat;
    const std::string deep = repeat("<d>", 90) + repeat("</d>", 90);
    const std::string many = repeat("<e/>", 100000);
    const std::string deepOk = repeat("<d>", 30) + repeat("</d>", 30);
    const struct {
        const char* name;
        std::string opener;  // the text before the bulk, inside the root
        std::string root;    // "" for <MonitorInfo>
        std::string prolog;
        const char* refusal;
    } cases[] = {
        {"an undeclared entity", "&x;", "", "", "not XML to its end"},
        {"a bare ampersand", "&", "", "", "not XML to its end"},
        {"text before the root", "", "", "x", "not XML to its end"},
        {"an unbound namespace prefix", "", "<p:MonitorInfo>", "", "not XML to its end"},
        {"a control character", "\x01", "", "", "not XML to its end"},
        {"a byte that is not UTF-8", "\xc1", "", "", "not XML to its end"},
        {"-- inside a comment", "<!-- a -- b -->", "", "", "not XML to its end"},
        {"< in an attribute value", "<a v=\"<\"/>", "", "", "not XML to its end"},
        {"an unknown encoding", "", "", "<?xml version=\"1.0\" encoding=\"x-none\"?>",
         "not XML to its end"},
        {"a document type ended early by a comment", "", "", "<!DOCTYPE MonitorInfo [<!-- > -->]>",
         "internal subset"},
        {"a document type with an identifier", "", "", "<!DOCTYPE MonitorInfo SYSTEM \"m\">",
         "identifier"},
        // The same bulk after harmless openers: measured, and refused by a bound.
        {"a declared entity (amp)", "&amp;", "", "", "nested deeper than 32"},
        {"a whole comment", "<!-- a - b -->", "", "", "nested deeper than 32"},
        {"an XML declaration", "", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
         "nested deeper than 32"},
        {"a bare document type", "", "", "<!DOCTYPE MonitorInfo>", "nested deeper than 32"},
        // Behind a UTF-8 mark the same.
        {"a UTF-8 mark, a document type ended early by a comment", "", "",
         "\xEF\xBB\xBF<!DOCTYPE MonitorInfo [<!-- > -->]>", "internal subset"},
        {"a UTF-8 mark, the declaration, a document type with an identifier", "", "",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE MonitorInfo SYSTEM \"m\">", "identifier"},
        {"a UTF-8 mark, a bare document type", "", "", "\xEF\xBB\xBF<!DOCTYPE MonitorInfo>",
         "nested deeper than 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string open = c.root.empty() ? "<MonitorInfo>" : c.root;
        const std::string close = "</" + open.substr(1);
        const bool harmless = std::string(c.refusal).find("nested") == 0;
        const bool doctype =
            std::string(c.prolog).find("<!DOCTYPE") != std::string::npos && !harmless;
        // What each bulk meets: the opener's own refusal, or a bound when the opener is
        // harmless or refused only after the measure (a document type).
        const struct {
            const std::string* bulk;
            const char* refusal;
        } bulks[] = {
            {&deep, harmless || doctype ? "nested deeper than 32" : c.refusal},
            {&many, harmless || doctype ? "more than 16384 elements" : c.refusal},
            {&deepOk, harmless ? nullptr : c.refusal},
        };
        for (const auto& b : bulks) {
            const std::string text = c.prolog + open + c.opener + *b.bulk + close;
            try {
                device::CheckCALDataBounds(text);
                EXPECT_EQ(b.refusal, nullptr) << "passed";
            } catch (const device::CALDataRefused& e) {
                ASSERT_NE(b.refusal, nullptr) << e.message();
                EXPECT_NE(e.message().find(b.refusal), std::string::npos) << e.message();
            }
        }
    }
    // Not XML at all is refused too; the empty text is no CAL data and passes, as a blank
    // does not.
    EXPECT_NO_THROW(device::CheckCALDataBounds(""));
    EXPECT_THROW(device::CheckCALDataBounds(" "), device::CALDataRefused);
    EXPECT_THROW(device::CheckCALDataBounds("not XML at all"), device::CALDataRefused);
    EXPECT_THROW(device::CheckCALDataBounds("<MonitorInfo><Broken></MonitorInfo>"),
                 device::CALDataRefused);
}

// The element tree a reader built: names and texts in document order.
std::string TreeOf(const hg::XMLElement& element) {
    std::string text, tree = element.elementName() + "(";
    element.getStringValue(text);
    tree += text;
    for (const hg::XMLElement& child : element.childElements())
        tree += TreeOf(child);
    return tree + ")";
}
std::string TreeOf(const Poco::XML::Node* node) {
    std::string tree = node->nodeName() + "(";
    const Poco::XML::Node* first = node->firstChild();
    if (first && first->nodeType() == Poco::XML::Node::TEXT_NODE)
        tree += first->nodeValue();
    for (const Poco::XML::Node* child = first; child; child = child->nextSibling())
        if (child->nodeType() == Poco::XML::Node::ELEMENT_NODE)
            tree += TreeOf(child);
    return tree + ")";
}

// A one-blob text is kept as it is and read later by the data model's reader (tinyxml2), which
// takes processing instructions only ahead of everything else, reads the bytes as UTF-8 up to
// the first NUL whatever the text declares, and does not check that they are UTF-8. What that
// reader refuses the bound pass refuses; what it reads otherwise than the pass (another
// encoding, bytes that are not UTF-8) the pass refuses too; what the pass takes the reader
// builds as the pass's parser does. The reader's column is what it does, tested here.
TEST(CALDataRecords, TheBoundPassRefusesWhatTheReaderRefuses) {
    const std::string root = "<MonitorInfo><A x=\"1\">t</A><B/></MonitorInfo>";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    auto declared = [&](const std::string& encoding, const std::string& rest) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>" + rest;
    };
    const char* const lateInstruction = "a processing instruction after the start";
    const struct {
        const char* name;
        std::string text;
        bool readerTakes;
        const char* refusal;  // the pass's, null when it takes the text
    } cases[] = {
        {"plain", root, true, nullptr},
        // Processing instructions: ahead of everything else only.
        {"a processing instruction first", "<?pi x?>" + root, true, nullptr},
        {"the declaration and a processing instruction", declaration + "\n<?pi x?>\n" + root, true,
         nullptr},
        {"a UTF-8 mark, the declaration and a processing instruction",
         "\xEF\xBB\xBF" + declaration + "<?pi?>" + root, true, nullptr},
        {"a processing instruction after a comment", "<!-- c --><?pi x?>" + root, false,
         lateInstruction},
        {"a processing instruction after a document type", "<!DOCTYPE MonitorInfo><?pi x?>" + root,
         false, lateInstruction},
        {"a processing instruction after the root", root + "<?pi x?>", false, lateInstruction},
        {"a processing instruction after a comment after the root", root + "<!-- c --><?pi?>",
         false, lateInstruction},
        {"a processing instruction inside the root", "<MonitorInfo><?pi x?><A/></MonitorInfo>",
         false, lateInstruction},
        {"a processing instruction inside an element", "<MonitorInfo><A><?pi x?></A></MonitorInfo>",
         false, lateInstruction},
        {"a comment after the root", root + "<!-- c -->", true, nullptr},
        // Encodings: UTF-8, declared so or not at all.
        {"UTF-16LE with its mark", Utf16(root, true, true), false, "not UTF-8"},
        {"UTF-16LE without its mark", Utf16(root, true, false), false, "not UTF-8"},
        {"UTF-16BE with its mark", Utf16(root, false, true), false, "not UTF-8"},
        {"UTF-16BE without its mark", Utf16(root, false, false), false, "not UTF-8"},
        {"UTF-16 declared, with its mark", Utf16(declared("UTF-16", root), true, true), false,
         "not UTF-8"},
        {"UTF-16 declared over UTF-8 bytes", declared("UTF-16", root), true, "not XML to its end"},
        {"ISO-8859-1 declared, a letter beyond ASCII",
         declared("ISO-8859-1", "<MonitorInfo>caf\xE9</MonitorInfo>"), true, "not UTF-8"},
        {"ISO-8859-1 declared, ASCII only", declared("ISO-8859-1", root), true,
         "the encoding \"ISO-8859-1\", not UTF-8"},
        {"US-ASCII declared", declared("US-ASCII", root), true,
         "the encoding \"US-ASCII\", not UTF-8"},
        {"utf-8 declared in lower case", declared("utf-8", root), true, nullptr},
        {"declared without an encoding", "<?xml version=\"1.0\"?>" + root, true, nullptr},
        {"UTF-8 beyond ASCII", "<MonitorInfo>caf\xC3\xA9 \xE2\x82\xAC</MonitorInfo>", true,
         nullptr},
        {"a byte that is not UTF-8", "<MonitorInfo>caf\xE9</MonitorInfo>", true,
         "not XML to its end"},
        {"a NUL byte after the root", root + std::string("\0<B/>", 5), true, "not XML to its end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hg::XMLDocument reader;
        EXPECT_EQ(reader.parseXMLString(c.text), c.readerTakes);
        ASSERT_TRUE(c.readerTakes || c.refusal)
            << "the table lets through a text the reader refuses";
        try {
            device::CheckCALDataBounds(c.text);
            EXPECT_EQ(c.refusal, nullptr) << "passed";
            Poco::XML::DOMParser parser;
            Poco::AutoPtr<Poco::XML::Document> dom = parser.parseString(c.text);
            EXPECT_EQ(TreeOf(reader.rootElement()), TreeOf(dom->documentElement()));
        } catch (const device::CALDataRefused& e) {
            ASSERT_NE(c.refusal, nullptr) << e.message();
            EXPECT_NE(e.message().find(c.refusal), std::string::npos) << e.message();
        }
    }

    // The records, once joined, are read by the same reader: a processing instruction after
    // the start is refused in a stored text and in a record alike.
    std::string text = MonitorInfoText();
    text.insert(text.find("<Location>"), "<?pi x?>");
    EXPECT_THROW(device::CreateRecordsXMLStringsByCALDataXMLString(text), device::CALDataRefused);
    std::vector<std::string> records = Cut(MonitorInfoText());
    records[3] = fleetlink_test::ModeRecord("<?pi x?>");
    EXPECT_THROW(device::CreateCALDataXMLStringByRecordsXMLString(records, 11),
                 device::CALDataRefused);
}

TEST(CALDataRecords, ExternalEntitiesAreNotRead) {
    TempFolder folder;
    WriteFile(folder / "secret", "SECRET-TEXT");
    std::string text = MonitorInfoText();
    text.insert(text.find("<MonitorInfo "), "<!DOCTYPE MonitorInfo [<!ENTITY e SYSTEM \"file://" +
                                                (folder / "secret") + "\">]>");
    text.insert(text.find("Lab 2"), "&e;");
    std::string record;
    try {
        record = device::CreateRecordsXMLStringByCALDataXMLString(text, 0);
    } catch (const Poco::Exception&) {
        return;  // refused: nothing read either
    }
    EXPECT_EQ(record.find("SECRET"), std::string::npos) << record;
}

TEST(CALDataRecords, MonitorAndFileCopiesMirrorTheirHeaders) {
    const std::string text = Cut(MonitorInfoText())[4];
    const std::vector<unsigned char> hash = SHA256::Of(text);
    const std::string judged =
        Output("printf '%s' '" + text + "' | openssl dgst -sha256 -r | cut -c1-64");
    EXPECT_EQ(HexOf(hash) + "\n", judged);

    const std::vector<unsigned char> monitor = device::EncodeMonitorRecord(hash, text);
    const std::vector<unsigned char> file = device::EncodeExternalRecord(hash, text);
    ASSERT_GT(monitor.size(), 41u);
    const std::vector<unsigned char> monitorHead(monitor.begin(), monitor.begin() + 3);
    const std::vector<unsigned char> fileHead(file.begin(), file.begin() + 3);
    EXPECT_EQ(monitorHead, (std::vector<unsigned char>{1, 0x29, 0x00}));
    EXPECT_EQ(fileHead, (std::vector<unsigned char>{1, 0x00, 0x29}));
    const size_t payload = monitor.size() - 41;
    EXPECT_EQ(monitor[3], payload & 0xFF);
    EXPECT_EQ(monitor[4], payload >> 8);
    EXPECT_EQ(file[6], (file.size() - 41) & 0xFF);
    EXPECT_EQ(file[5], (file.size() - 41) >> 8);
    EXPECT_TRUE(std::equal(monitor.begin() + 8, monitor.begin() + 40, hash.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 8, file.begin() + 40, hash.begin()));
    EXPECT_EQ(device::DecodeMonitorRecord(monitor.data(), monitor.size()), text);

    // The monitor's payload is the plain zlib stream of the text.
    const std::string slot(monitor.begin(), monitor.end());
    TempFolder folder;
    WriteFile(folder / "slot", slot);
    EXPECT_EQ(Output("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                     "sys.stdout.buffer.write(zlib.decompress(d[41:]))\" '" +
                     (folder / "slot") + "'"),
              text);
}

TEST(CALDataRecords, MonitorSlotsThatHoldNoRecordOrDoNotFit) {
    const std::string text = Cut(MonitorInfoText())[1];
    const std::vector<unsigned char> good = device::EncodeMonitorRecord(SHA256::Of(text), text);
    auto with = [&](size_t at, std::vector<unsigned char> bytes) {
        std::vector<unsigned char> slot = good;
        std::copy(bytes.begin(), bytes.end(), slot.begin() + at);
        return slot;
    };
    std::vector<unsigned char> erased(512, 0xFF);
    std::vector<unsigned char> zeroed(512, 0);
    std::vector<unsigned char> padded = good;
    padded.resize(4096, 0);
    const size_t payload = good.size() - 41;
    const struct {
        const char* what;
        std::vector<unsigned char> slot;
        size_t size;  // the bytes that hold the record
        bool refused;
        bool empty;
    } cases[] = {
        {"erased slot", erased, erased.size(), false, true},
        {"header length 0", zeroed, zeroed.size(), false, true},
        {"slot larger than the record", padded, padded.size(), false, false},
        {"payload one byte beyond the slot",
         with(3, {uint8_t(payload + 1), uint8_t((payload + 1) >> 8)}), good.size(), true, false},
        {"payload length near 4 GiB", with(3, {0xFF, 0xFF, 0xFF, 0xFF}), good.size(), true, false},
        {"header length 40", with(1, {40, 0}), good.size(), true, false},
        {"header length beyond the slot", with(1, {0xFE, 0xFF}), good.size(), true, false},
        {"damaged payload", with(41, {0x00, 0x00, 0x00}), good.size(), true, false},
        {"cut short", good, 40, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused) {
            try {
                device::DecodeMonitorRecord(c.slot.data(), c.size);
                ADD_FAILURE() << "read";
            } catch (const OxErrorException& e) {
                EXPECT_EQ(e.result(), 0x80000000u);
            }
        } else {
            EXPECT_EQ(device::DecodeMonitorRecord(c.slot.data(), c.size), c.empty ? "" : text);
        }
    }
}

TEST(CALDataRecords, OneBlobSlot) {
    const std::vector<unsigned char> data = {0x78, 0x9C, 0x01, 0x02};
    const std::vector<unsigned char> slot = device::PackCALDataSlot(data, 8);
    EXPECT_EQ(slot, (std::vector<unsigned char>{6, 0, 0x78, 0x9C, 0x01, 0x02, 0, 0}));
    EXPECT_EQ(device::UnpackCALDataSlot(slot), data);
    EXPECT_THROW(device::PackCALDataSlot(data, 6), OxErrorException);  // n equals S
    EXPECT_THROW(device::PackCALDataSlot({}, 2), OxErrorException);
    const struct {
        std::vector<unsigned char> slot;
        size_t length;
    } unpacked[] = {
        {{0xFF, 0xFF, 1, 2, 3}, 0}, {{2, 0, 1, 2, 3}, 0},       {{5, 0, 1, 2, 3}, 0},
        {{4, 0, 1, 2, 3}, 2},       {{0x05, 0x01, 1, 2, 3}, 0}, {{3}, 0},
    };
    for (const auto& c : unpacked)
        EXPECT_EQ(device::UnpackCALDataSlot(c.slot).size(), c.length) << HexOf(c.slot);
}

TEST_F(CALDataFiles, ExternalFileDecodesWithIndependentTools) {
    const std::vector<std::string> records = Cut(MonitorInfoText());
    const struct {
        const char* key;  // null: the default
        int index;
    } cases[] = {{nullptr, 0}, {nullptr, 4}, {"0123456789abcdefghijklmnopqrstuv", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const std::string key = c.key ? c.key : kDefaultKey;
        if (c.key)
            DetailConfig::Inst()->DataEncryptionKey = std::string(c.key);
        const std::string& text = records[c.index];
        ASSERT_EQ(
            device::SaveCALDataToExternalFile("S1234567", "ZA120", c.index, SHA256::Of(text), text),
            0u);
        const std::string path =
            folder_ / ("ZA120S1234567Adjustmentdata" + std::to_string(c.index));
        EXPECT_EQ(Mode(path), 0600u);
        int status = -1;
        EXPECT_EQ(python(path, key, &status), text);
        EXPECT_EQ(status, 0);
        if (c.key) {
            EXPECT_NE(python(path, kDefaultKey, &status), text);
        }

        // xxd and openssl: the hash bytes, then the ciphertext of the inflated hexadecimal text.
        EXPECT_EQ(Output("xxd -s 8 -l 32 -p -c 32 '" + path + "'"), HexOf(SHA256::Of(text)) + "\n");
        const std::string hexPath = folder_ / "hex";
        Output(
            "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
            "open(sys.argv[2],'wb').write(zlib.decompress(d[41:]))\" '" +
            path + "' '" + hexPath + "'");
        EXPECT_EQ(
            Output("xxd -r -p '" + hexPath + "' | openssl enc -d -aes-256-ecb -K " + Hex(key)),
            text);

        std::string read = "untouched";
        EXPECT_TRUE(device::GetCALDataXMLStringByRecordIndexFromExternalFile("S1234567", "ZA120",
                                                                             c.index, read));
        EXPECT_EQ(read, text);
        std::vector<unsigned char> hash;
        EXPECT_TRUE(device::GetCALDataHashByRecordIndexFromExternalFile("S1234567", "ZA120",
                                                                        c.index, hash));
        EXPECT_EQ(hash, SHA256::Of(text));
    }
}

TEST_F(CALDataFiles, TenModesRoundTripThroughTheFiles) {
    const std::string text = MonitorInfoText();
    const std::vector<std::string> records = Cut(text);
    for (unsigned i = 0; i < records.size(); ++i) {
        ASSERT_EQ(device::SaveCALDataToExternalFile("S", "ZA131", static_cast<int>(i),
                                                    SHA256::Of(records[i]), records[i]),
                  0u);
    }
    std::vector<std::string> read(records.size());
    for (unsigned i = 0; i < read.size(); ++i) {
        ASSERT_TRUE(device::GetCALDataXMLStringByRecordIndexFromExternalFile(
            "S", "ZA131", static_cast<int>(i), read[i]));
    }
    EXPECT_EQ(device::CreateCALDataXMLStringByRecordsXMLString(read, 11),
              device::CreateCALDataXMLStringByRecordsXMLString(records, 11));
}

TEST_F(CALDataFiles, DamagedFilesAreNotRead) {
    const std::string text = Cut(MonitorInfoText())[2];
    const std::vector<unsigned char> hash = SHA256::Of(text);
    ASSERT_EQ(device::SaveCALDataToExternalFile("S", "ZB109", 2, hash, text), 0u);
    const std::string path = folder_ / "ZB109SAdjustmentdata2";
    const std::string good = ReadFile(path);
    auto with = [&](size_t at, const std::string& bytes) {
        std::string file = good;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    auto blob = [&](const std::string& payload) {
        const std::vector<unsigned char> b =
            device::BuildRecordBlob(device::RecordByteOrder::ExternalFile, hash, payload);
        return std::string(b.begin(), b.end());
    };
    const size_t payload = good.size() - 41;
    const struct {
        const char* what;
        std::string file;
        bool hashReadable;
    } cases[] = {
        {"empty file", "", false},
        {"cut inside the header", good.substr(0, 30), false},
        {"header alone", good.substr(0, 41), false},
        {"cut inside the payload", good.substr(0, good.size() - 5), false},
        {"payload length beyond the file",
         with(3, std::string{0, 0, char((payload + 1) >> 8), char((payload + 1) & 0xFF)}), false},
        {"payload length near 4 GiB", with(3, "\xFF\xFF\xFF\xFF"), false},
        // The reader stops at the stored length, not at the end of the file.
        {"payload length short of the stream",
         with(3, std::string{0, 0, char((payload - 1) >> 8), char((payload - 1) & 0xFF)}), true},
        {"payload length 0", with(3, std::string(4, '\0')), false},
        {"header length 8", with(1, std::string{0, 8}), false},
        {"payload that does not inflate", with(41, "\x01\x02\x03\x04"), true},
        {"text that is not hexadecimal", blob(device::DeflateRecord("zz" + std::string(30, '0'))),
         true},
        {"odd number of digits", blob(device::DeflateRecord(std::string(33, '0'))), true},
        {"bad padding", blob(device::DeflateRecord(std::string(32, '0'))), true},
        {"another record's text under this hash",
         blob(device::DeflateRecord(device::EncryptRecordText(Cut(MonitorInfoText())[3]))), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.file);
        std::string read = "untouched";
        EXPECT_FALSE(
            device::GetCALDataXMLStringByRecordIndexFromExternalFile("S", "ZB109", 2, read));
        EXPECT_EQ(read, "untouched");
        std::vector<unsigned char> fileHash;
        EXPECT_EQ(c.hashReadable,
                  device::GetCALDataHashByRecordIndexFromExternalFile("S", "ZB109", 2, fileHash));
    }
    std::string read;
    EXPECT_FALSE(device::GetCALDataXMLStringByRecordIndexFromExternalFile("S", "ZB109", 3, read));
    std::vector<unsigned char> none;
    EXPECT_FALSE(device::GetCALDataHashByRecordIndexFromExternalFile("S", "ZB109", 3, none));
    EXPECT_TRUE(none.empty());

    // Another key cannot read the file.
    WriteFile(path, good);
    DetailConfig::Inst()->DataEncryptionKey = std::string(32, 'k');
    EXPECT_FALSE(device::GetCALDataXMLStringByRecordIndexFromExternalFile("S", "ZB109", 2, read));
}

TEST_F(CALDataFiles, FileNamesStayInsideTheFolder) {
    const std::string text = "<MonitorInfoModeData/>";
    const std::vector<unsigned char> hash = SHA256::Of(text);
    const std::string longSerial(300, 'S');
    const struct {
        std::string serial, model, name;
        int index;
        bool written;  // false: a name the file system refuses, answered with a code
    } cases[] = {
        {"S", "ZA131", "ZA131SAdjustmentdata10", 10, true},
        {"..", "/..", "_....Adjustmentdata1", 1, true},
        {"../../x", "ZA120", "ZA120.._.._xAdjustmentdata0", 0, true},
        {std::string("A\nB\0C", 5), "Z\x7F", "Z_A_B_CAdjustmentdata3", 3, true},
        {longSerial, "ZA120", "ZA120" + longSerial + "Adjustmentdata4", 4, false},
        {"S", std::string(300, 'Z'), std::string(300, 'Z') + "SAdjustmentdata6", 6, false},
    };
    for (const auto& c : cases) {
        fleetlink_test::LogCapture log("warning");
        EXPECT_EQ(device::CreateExternalFilePath(c.serial, c.model, c.index), folder_ / c.name);
        OxError result = 0;
        EXPECT_NO_THROW(
            result = device::SaveCALDataToExternalFile(c.serial, c.model, c.index, hash, text));
        EXPECT_EQ(result, c.written ? 0u : 0x80000000u) << c.name;
        std::error_code unused;
        EXPECT_EQ(std::filesystem::is_regular_file(folder_ / c.name, unused), c.written) << c.name;
        EXPECT_EQ(log.text().find("Failed to write the external CAL data file " +
                                  std::to_string(c.index)) != std::string::npos,
                  !c.written)
            << log.text();
    }
    for (const char* name : {"", ".", ".."})
        EXPECT_THROW(device::SafeFileName(name), Poco::InvalidArgumentException) << name;

    // A symbolic link in the file's place is replaced, not followed; no file is left beside.
    const std::string outside = folder_ / "outside";
    WriteFile(outside, "keep");
    const std::string link = folder_ / "ZA120SAdjustmentdata5";
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    ASSERT_EQ(device::SaveCALDataToExternalFile("S", "ZA120", 5, hash, text), 0u);
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Mode(link), 0600u);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find("Adjustmentdata5."), std::string::npos);

    // A folder that cannot be written, or none at all, is a code, never an exception.
    for (const std::string& folder : {folder_ / "missing", std::string()}) {
        DetailConfig::Inst()->AdjustmentDataPath = folder;
        OxError result = 0;
        EXPECT_NO_THROW(result = device::SaveCALDataToExternalFile("S", "ZA120", 1, hash, text));
        EXPECT_EQ(result, 0x80000000u) << folder;
    }
    EXPECT_THROW(device::CreateExternalFilePath("S", "ZA120", 1), Poco::InvalidArgumentException);
}

}  // namespace
