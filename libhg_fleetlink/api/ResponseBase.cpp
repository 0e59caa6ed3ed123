/*
 * Reads a server reply in two passes. ReplyMeter first walks the raw text and throws when a text,
 * the node count, a tag's attributes or the nesting passes its limit; only then does ReplyDocument
 * hand the text to the XML parser, so an oversized reply never becomes a tree in memory. The
 * response classes then read the document: parseCommonTags takes the header fields, and the
 * parseValueTag of the reply's class takes what is under Value.
 */
#include "api/ResponseBase.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "config/FileAccess.h"
#include "data/ServerNumber.h"

namespace hg {
namespace fleetlink {
namespace api {

ReplyMeter::ReplyMeter() = default;

namespace {

// The parser's white space: it skips these between nodes and builds no text node of them.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// The limit holds for one run, not the whole reply: run_ restarts at the borders of tags and
// sections. Bytes inside a tag count as well, so a huge attribute value is refused too. A run of
// exactly MaxReplyTextBytes passes.
void ReplyMeter::text(std::size_t bytes) {
    run_ += bytes;
    if (run_ > MaxReplyTextBytes)
        throw Poco::DataException(Poco::format(
            "The reply carries a text longer than %z bytes; it is refused.", MaxReplyTextBytes));
}

// Call it before raising the node's counter: the test then admits exactly MaxReplyElements nodes
// and refuses the next one.
void ReplyMeter::node() {
    // Elements, attributes and the other nodes alike take memory of the document; text nodes
    // come only between them, so they are bounded by these.
    if (elements_ + attributeNodes_ + others_ >= MaxReplyElements)
        throw Poco::DataException(Poco::format(
            "The reply holds more than %z elements; it is refused.", MaxReplyElements));
}

// Unlike node(), this also does the counting. tagAttributes_ restarts with each tag, while
// attributeNodes_ runs on through the reply and shares the total limit with the other nodes.
void ReplyMeter::attribute() {
    if (tagAttributes_ >= MaxReplyAttributes)
        throw Poco::DataException(
            Poco::format("The reply holds an element with more than %z attributes; it is refused.",
                         MaxReplyAttributes));
    if (elements_ + attributeNodes_ + others_ >= MaxReplyElements)
        throw Poco::DataException(
            Poco::format("The reply holds more than %z elements and attributes; it is refused.",
                         MaxReplyElements));
    ++tagAttributes_;
    ++attributeNodes_;
}

// The ">" of a tag: the text after it is a run of its own.
void ReplyMeter::endTag() {
    run_ = 0;
    state_ = State::Text;
}

// All progress is kept in members, so a tag split between two calls is still followed. In "<a
// b='1'/>" the "a" counts an element, the first quote counts an attribute, and the ">" finds "/"
// in last_ and closes the element at once.
void ReplyMeter::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        switch (state_) {
            case State::Text:
                if (c == '<') {
                    // Text is counted when the next "<" ends it, and only if it held more than
                    // white space: "<a> </a>" adds none, "<a> x </a>" adds one.
                    if (wordy_)
                        ++texts_;
                    wordy_ = false;
                    spaced_ = false;
                    run_ = 0;
                    state_ = State::Open;
                } else {
                    text(1);
                    if (!IsSpace(c))
                        wordy_ = true;
                }
                break;
            case State::Open:
                // "<?" and "<!" are kinds of their own only when nothing stands between; an
                // element's name, or the "/" of an end tag, may follow white space.
                if (IsSpace(c)) {
                    spaced_ = true;
                } else if (c == '?' && !spaced_) {
                    node();
                    ++others_;
                    close_ = "?>";
                    tail_.clear();
                    state_ = State::Section;
                } else if (c == '!' && !spaced_) {
                    head_ = "!";
                    state_ = State::Bang;
                } else {
                    closing_ = c == '/';
                    if (!closing_) {
                        node();
                        ++elements_;
                    }
                    quote_ = 0;
                    last_ = c;
                    tagAttributes_ = 0;
                    state_ = State::Tag;
                    // "<>" ends on this very byte, so State::Tag would never see its ">"; the
                    // element is opened here.
                    if (c == '>')
                        openElement();
                    else
                        text(1);
                }
                break;
            case State::Bang: {
                static const std::string comment = "!--";
                static const std::string cdata = "![CDATA[";
                // Collects bytes until they equal one of the two openings or can no longer become
                // either. "!-" may still turn into a comment, while "!D" fits neither and is
                // handled as a declaration.
                head_ += c;
                if (head_ == comment || head_ == cdata) {
                    node();
                    ++others_;
                    close_ = head_ == comment ? "-->" : "]]>";
                    // Starts empty, so the dashes of the opening do not count towards the end
                    // mark: "<!-->" is still an open comment.
                    tail_.clear();
                    state_ = State::Section;
                } else if (comment.compare(0, head_.size(), head_) != 0 &&
                           cdata.compare(0, head_.size(), head_) != 0) {
                    // A declaration or any other "<!" form: one node up to the first ">".
                    node();
                    ++others_;
                    run_ = 0;
                    if (c == '>') {
                        state_ = State::Text;
                    } else {
                        text(head_.size() - 1);
                        state_ = State::Unknown;
                    }
                }
                break;
            }
            case State::Tag:
                // Inside a value only the same quote character ends it, so a ">" or the other
                // quote there does not disturb the tag.
                if (quote_) {
                    if (c == quote_)
                        quote_ = 0;
                } else if (c == '"' || c == '\'') {
                    // Every attribute has one quoted value.
                    attribute();
                    quote_ = c;
                } else if (c == '>') {
                    // last_ is the byte right before ">". A value that ends in "/" is not mistaken
                    // for an empty element, because its closing quote comes after the slash.
                    if (last_ == '/') {
                        // "<x/>" is an empty element; so is "</x/>", which the parser builds
                        // as one and not as an end tag.
                        if (closing_) {
                            node();
                            ++elements_;
                        }
                        attributes_ += tagAttributes_;
                        // An empty element is tested one level down but never entered: no end tag
                        // will follow to lower depth_ again.
                        reach(depth_ + 1);
                        endTag();
                    } else if (closing_) {
                        // A stray end tag leaves the depth at 0 and does not take it below.
                        if (depth_ > 0)
                            --depth_;
                        endTag();
                    } else {
                        attributes_ += tagAttributes_;
                        openElement();
                    }
                    break;
                }
                text(1);
                last_ = c;
                break;
            case State::Unknown:
                if (c == '>') {
                    state_ = State::Text;
                    run_ = 0;
                } else {
                    text(1);
                }
                break;
            case State::Section:
                text(1);
                tail_ += c;
                // Three bytes are enough for the longest end marks, "-->" and "]]>"; for "?>" only
                // the last two are compared.
                if (tail_.size() > 3)
                    tail_.erase(0, 1);
                if (tail_.size() >= close_.size() &&
                    tail_.compare(tail_.size() - close_.size(), close_.size(), close_) == 0) {
                    state_ = State::Text;
                    run_ = 0;
                }
                break;
        }
    }
}

void ReplyMeter::openElement() {
    reach(++depth_);
    endTag();
}

void ReplyMeter::reach(std::size_t level) {
    if (level > MaxReplyDepth)
        throw Poco::DataException(Poco::format(
            "The reply nests elements deeper than %z levels; it is refused.", MaxReplyDepth));
    if (level > deepest_)
        deepest_ = level;
}

ReplyDocument::ReplyDocument(const std::string& text) {
    // Must stay ahead of the parser. A throw leaves the constructor, so no ReplyDocument exists
    // for a refused reply.
    ReplyMeter().feed(text.data(), text.size());
    xml_ = document_.parseXMLString(text);
}

std::string ReplyDocument::commandName() const {
    std::string name;
    if (xml_)
        root().getStringValue("Command", name);
    return name;
}

ResponseBase::ResponseBase() {
    // Not 0, so a reply whose Result was never read cannot pass for a success where the commands
    // test for 0.
    result.value = 0x80000000u;
}

ResponseBase::~ResponseBase() = default;

// Meters and parses the whole text just for the name. A caller that goes on to read the reply can
// keep one ReplyDocument and give it to parseXMLDocument.
std::string ResponseBase::PreparseCommandType(const std::string& text) {
    return ReplyDocument(text).commandName();
}

bool ResponseBase::parseXMLString(const std::string& text) {
    return parseXMLDocument(ReplyDocument(text));
}

bool ResponseBase::parseXMLDocument(const ReplyDocument& document) {
    // Text that is not XML counts as read, but no field is filled and result keeps its starting
    // value.
    if (!document.isXML())
        return true;
    hg::XMLElement root = document.root();
    if (!parseCommonTags(root))
        return false;
    return parseValueTag(root.getElement("Value"));
}

// Command, Result and Updated are required; Version and Message may be missing. Fields read before
// a failure stay set.
bool ResponseBase::parseCommonTags(hg::XMLElement root) {
    root.getAttributeUInt("Version", version);
    if (!root.getStringValue("Command", command).isValid())
        return false;
    if (!data::ReadServerNumber(root, "Result", result, "<Response> "))
        return false;
    std::string updatedText;
    Poco::DateTime updatedTime;
    if (!root.getStringValue("Updated", updatedText).isValid() ||
        !GetLocalDateTimeFromString(updatedText, updatedTime))
        return false;
    updated = updatedTime;
    root.getStringValue("Message", message);
    // The message is for the log only: it is kept bounded as the log shows it,
    // for the line that tells what the reply meant (a refused registration).
    if (message.isSet && !message.value.empty()) {
        // A message may quote the codes this very reply gives, which are registered only once
        // they are taken.
        std::vector<std::string> codes;
        const hg::XMLElement value = root.getElement("Value");
        for (const char* name : {"PCCode", "ConnectionCode"}) {
            std::string code;
            if (value.isValid() && value.getStringValue(name, code).isValid())
                codes.push_back(config::TrimBlanks(code));
        }
        // Masks first, then shortens: a cut made earlier could leave part of a code that a search
        // for the whole code would miss.
        message.value = BoundForLog(MaskSecrets(message.value, codes));
        GetLogStream().information() << "<Response> Message : " << message.value << std::endl;
    }
    return true;
}

// Only asks that PCCode is present; whether it may be stored is decided in RegisterPCCommand.
bool RegisterPCResponse::parseValueTag(hg::XMLElement value) {
    return value.getStringValue("PCCode", pcCode).isValid();
}

// A missing Connectability is no parse failure; getStatus then reports 1.
bool CheckConnectabilityResponse::parseValueTag(hg::XMLElement value) {
    value.getStringValue("Connectability", connectability);
    return true;
}

// Gives 0 when Connectability is exactly "1", 1 for other text, and 3 when the reply names a
// different command.
int CheckConnectabilityResponse::getStatus() const {
    if (command.value == "CheckConnectability")
        return connectability == "1" ? 0 : 1;
    GetLogStream().error()
        << "<ConnectabilityChecker> Not found CheckConnectability function in server." << std::endl;
    return 3;
}

bool ClientReportResponse::parseCommonTags(hg::XMLElement root) {
    ResponseBase::parseCommonTags(root);
    std::string text;
    // A missing or unknown Type ends up as Other; the names must match exactly, case included.
    root.getAttributeString("Type", text);
    if (text == "PCInfo")
        type = PCInfo;
    else if (text == "CommandSetA")
        type = CommandSetA;
    else if (text == "CommandSetB")
        type = CommandSetB;
    else
        type = Other;
    return true;
}

// Returns true even when a part could not be read, so callers must look at pcInfoRead and
// remoteCommandRead before using either part.
bool ClientReportResponse::parseValueTag(hg::XMLElement value) {
    pcInfoRead = pcInfo.parseXMLElement(value.getElement("PCInfo"));
    remoteCommandRead = remoteCommand.parseXMLElement(value.getElement("RemoteCommand"));
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
