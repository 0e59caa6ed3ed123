// The management server's replies. Every reply document shares a root (any name) with the
// attribute Version and the children Command, Result, Updated, Message and Value; Value holds
// what the answered command returns, read by the reply class of that command.
#pragma once

#include <Poco/DateTime.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <hg/XML.h>
#include <hg/property.h>

#include "data/PCInfo.h"
#include "data/RemoteCommand.h"

namespace hg {
namespace fleetlink {
namespace api {

// The most elements (attributes counted with them), the deepest nesting, the longest text and
// the most attributes on one element of a reply that is taken at all. The largest reply form, a
// client report answer with remote commands, nests Report, Value, RemoteCommand, Record and a
// monitor configuration (colour modes, their targets and settings) about eight levels deep, and
// carries a few hundred elements per record and a handful of records; its longest text is a
// calibration table of some thousand numbers, and no element of it carries more than three
// attributes (Version, MinorVersion, Type). A reply beyond these bounds is refused before any
// document is built: the parser compares every attribute of an element with the ones before
// it, so an element with very many of them would take time that grows with their square.
constexpr std::size_t MaxReplyElements = 10000;
constexpr std::size_t MaxReplyDepth = 32;
constexpr std::size_t MaxReplyTextBytes = 1024 * 1024;
constexpr std::size_t MaxReplyAttributes = 256;

// Measures a reply text as it arrives, piece by piece, without keeping or building anything:
// feed() raises Poco::DataException with a line that says which bound was passed, as soon as
// it is passed. It reads the markup as the XML parser will build it: every element (also one
// written "</x/>", which the parser builds as an empty element, not as an end tag), comment,
// CDATA section, processing instruction and "<!" form is a node of its own and counts against
// the element bound; the text of each of them, and of each run between them, against the text
// bound. Every attribute (a quoted value in a tag, of an end tag too, which the parser reads
// before it drops it) counts as a node as well, and against the attribute bound of its element;
// the tag's names and values together against the text bound. Only the nesting of elements
// counts as depth.
class ReplyMeter {
public:
    ReplyMeter();
    void feed(const char* data, std::size_t size);

    // What the parser builds of the text fed so far: elements, the other nodes besides text
    // (comments, CDATA sections, processing instructions, "<!" forms), text nodes, and the
    // deepest nesting of elements.
    std::size_t elements() const { return elements_; }
    // The attributes of those elements (not those of end tags, which the parser drops).
    std::size_t attributes() const { return attributes_; }
    std::size_t otherNodes() const { return others_; }
    std::size_t textNodes() const { return texts_; }
    std::size_t deepest() const { return deepest_; }

private:
    enum class State { Text, Open, Bang, Tag, Unknown, Section };
    void text(std::size_t bytes);
    void node();
    void attribute();
    void endTag();
    void openElement();
    void reach(std::size_t level);  // an element at this level of nesting (1: the root)

    State state_ = State::Text;
    std::size_t elements_ = 0;
    std::size_t attributes_ = 0;      // of the elements built
    std::size_t attributeNodes_ = 0;  // every attribute read, end tags' too
    std::size_t tagAttributes_ = 0;   // of the tag under way
    std::size_t others_ = 0;
    std::size_t texts_ = 0;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
    std::size_t run_ = 0;      // bytes of the text under way
    bool wordy_ = false;       // the run between two nodes holds more than white space
    bool spaced_ = false;      // white space followed "<"
    bool closing_ = false;     // the tag under way began with "</"
    std::string head_;         // what follows "<!", while its kind is not known yet
    std::string close_;        // the mark that ends the section under way
    std::string tail_;         // the last bytes of the section under way
    char quote_ = 0;
    char last_ = 0;
};

// A reply text parsed once, for the command check and for the reply class alike. The text is
// measured first (ReplyMeter) and nothing is built when it is beyond the bounds.
class ReplyDocument {
public:
    explicit ReplyDocument(const std::string& text);
    ReplyDocument(const ReplyDocument&) = delete;
    ReplyDocument& operator=(const ReplyDocument&) = delete;

    bool isXML() const { return xml_; }
    // The text of the root's Command child; empty when the text is not XML or has none.
    std::string commandName() const;
    hg::XMLElement root() const { return document_.rootElement(); }

private:
    hg::XMLDocument document_;
    bool xml_ = false;
};

class ResponseBase {
public:
    hg::property<uint32_t> version;
    hg::property<std::string> command;
    hg::property<Poco::DateTime> updated;  // the server's time, read as local time
    hg::property<uint32_t> result;         // 0 success; 0x80000000 until a Result is read
    hg::property<std::string> message;     // bounded for the log (BoundForLog)

    ResponseBase();
    virtual ~ResponseBase();

    // The text of the root's Command child; empty when the text is not XML or has none. A
    // text beyond the bounds of any reply raises Poco::DataException (ReplyDocument).
    static std::string PreparseCommandType(const std::string& text);

    // True for a text that is not XML (nothing is read). For XML: false when the common
    // elements cannot be read, else the result of the Value reader. A text beyond the bounds
    // of any reply raises Poco::DataException (ReplyDocument).
    bool parseXMLString(const std::string& text);
    // The same on a reply already parsed.
    bool parseXMLDocument(const ReplyDocument& document);

protected:
    virtual bool parseValueTag(hg::XMLElement value) = 0;
    // Version, Command, Result, Updated (each but Version required) and Message.
    virtual bool parseCommonTags(hg::XMLElement root);
};

// The reply to RegisterPC: the PC code that the server gives this PC.
class RegisterPCResponse : public ResponseBase {
public:
    hg::property<std::string> pcCode;

protected:
    bool parseValueTag(hg::XMLElement value) override;  // false without PCCode
};

// The reply to CheckConnectability.
class CheckConnectabilityResponse : public ResponseBase {
public:
    std::string connectability;

    // 0 connectable ("1"), 1 not connectable, 3 the reply does not answer CheckConnectability.
    int getStatus() const;

protected:
    bool parseValueTag(hg::XMLElement value) override;
};

// The reply to a ClientReport: the next polling interval and the remote commands to run.
class ClientReportResponse : public ResponseBase {
public:
    enum Type : uint32_t { PCInfo = 0, CommandSetA = 1, CommandSetB = 2, Other = 3 };

    hg::property<uint32_t> type{Other};  // from the root's Type attribute
    data::PCInfo pcInfo;
    bool pcInfoRead = false;
    data::RemoteCommand remoteCommand;
    bool remoteCommandRead = false;

protected:
    // The common elements are read but not required; Type is read as well. Always true.
    bool parseCommonTags(hg::XMLElement root) override;
    bool parseValueTag(hg::XMLElement value) override;  // always true
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
