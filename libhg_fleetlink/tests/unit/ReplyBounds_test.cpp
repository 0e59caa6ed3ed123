// What the agent makes of hostile reply texts before and while it parses them: the log's view
// of a reply (codes hidden in every spelling, one bounded line), the bounds of a reply, plain
// decimal numbers, and the in-place URI decoding.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "api/HttpTransport.h"
#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "data/ServerNumber.h"

using namespace hg::fleetlink;

namespace {

TEST(LogMask, CodesStayHiddenInEverySpelling) {
    struct Case {
        const char* document;
        const char* shown;
    };
    const Case cases[] = {
        {"<V><PCCode>PC-1</PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode><![CDATA[PC-1]]></PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode><![CDATA[x</PCCode>PC-1]]></PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode>&#80;C-1</PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode a='>'>PC-1</PCCode ></V>", "<V><PCCode a='>'>***</PCCode ></V>"},
        {"<V><x:ConnectionCode xmlns:x='u'>C-1</x:ConnectionCode></V>",
         "<V><x:ConnectionCode xmlns:x='u'>***</x:ConnectionCode></V>"},
        {"<V><PCCode><PCCode>PC-1</PCCode>PC-2</PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode><!-- </PCCode> -->PC-1</PCCode></V>", "<V><PCCode>***</PCCode></V>"},
        {"<V><PCCode>PC-1", "<V><PCCode>***"},
        {"<V><PCCode/><Name>PC</Name></V>", "<V><PCCode/><Name>PC</Name></V>"},
        {"<V>\r\n<M>a\tb\x01\\</M></V>", "<V>\\r\\n<M>a\tb\\x01\\\\</M></V>"},
        {"\xFF\xFE<V><M>\xC3\xA9\xC3</M></V>", "\\xFF\\xFE<V><M>\xC3\xA9\\xC3</M></V>"},
    };
    // As the log's sink writes the document's line.
    for (const Case& c : cases)
        EXPECT_EQ(api::LogLineText(api::MaskDocumentForLog(c.document)), c.shown) << c.document;
}

TEST(LogMask, LongTextsAreCutToOneBoundedLine) {
    const std::string message(100000, 'm');
    const std::string shown = api::BoundForLog(message + "\n", 1024);
    EXPECT_EQ(shown, std::string(1024, 'm') + " ... (100001 bytes)");
    // A huge code: linear work, nothing of it shown, nothing after it either when it is cut.
    const std::string reply = "<V><PCCode>" + std::string(200000, 'C') + "</PCCode><M>x</M></V>";
    EXPECT_EQ(api::MaskDocumentForLog(reply), "<V><PCCode>***</PCCode><M>x</M></V>");
    EXPECT_EQ(api::MaskDocumentForLog("<V><PCCode>" + std::string(200000, 'C'), 30),
              "<V><PCCode>***");
}

// A masked document is bounded as it is shown: at most the bound's bytes of it, the mask's
// among them, from both sides of the bound where the mask ends and where the document does.
TEST(LogMask, AMaskedDocumentKeepsItsBound) {
    const std::string document = "<V><PCCode>secret</PCCode></V>";  // 30 bytes
    const struct {
        std::size_t limit;
        const char* shown;
    } cases[] = {
        {27, "<V><PCCode>***</PCCode></V>"},
        {26, "<V><PCCode>***</PCCode></V ... (30 bytes)"},
        {14, "<V><PCCode>*** ... (30 bytes)"},
        {13, "<V><PCCode>** ... (30 bytes)"},
        {11, "<V><PCCode> ... (30 bytes)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api::MaskDocumentForLog(document, c.limit), c.shown) << c.limit;
}

// A cut is made before a character that does not fit whole, never inside it; a byte that is part
// of no character counts as one, which the log's sink writes as \xNN.
TEST(LogMask, ACutNeverSplitsACharacter) {
    const struct {
        const char* text;
        std::size_t limit;
        const char* shown;
    } cases[] = {
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"ab\xC3\xA9", 3, "ab ... (4 bytes)"},
        {"abc\xC3\xA9", 4, "abc ... (5 bytes)"},
        {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
        {"\xF0\x9F\x98\x80", 3, " ... (4 bytes)"},
        {"ab\xFF", 3, "ab\\xFF"},
        {"ab\xFFz", 3, "ab\\xFF ... (4 bytes)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(api::LogLineText(api::BoundForLog(c.text, c.limit)), c.shown)
            << c.text << " " << c.limit;
}

std::string Repeat(const std::string& item, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += item;
    return text;
}

// Attributes a0="1" a1="1" ... of distinct names, as the parser takes them.
std::string Attributes(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text;
}

TEST(ReplyBounds, RepliesBeyondAnyRealOneAreRefused) {
    const auto& repeat = Repeat;
    const std::string halfMiB(512 * 1024, 'm');
    struct Case {
        std::string text;
        const char* refusal;  // nullptr: taken
    };
    const Case cases[] = {
        {"<R>" + repeat("<Record/>", 9999) + "</R>", nullptr},
        {"<R>" + repeat("<Record/>", 10000) + "</R>", "more than 10000 elements"},
        // Markup in a quoted value is no element (each attribute is a node of its own).
        {"<R>" + repeat("<a x='<b/>'></a>", 4999) + "</R>", nullptr},
        {repeat("<a>", 32) + repeat("</a>", 32), nullptr},
        {repeat("<a>", 33), "deeper than 32 levels"},
        {repeat("<a></a>", 40) + repeat("<a>", 32), nullptr},
        {"<R><!--" + repeat("<a>", 20000) + "--><![CDATA[" + repeat("<b>", 100) + "]]></R>",
         nullptr},
        {"<!DOCTYPE R [<!ELEMENT R ANY>]><R/>", nullptr},
        {"<R><M>" + std::string(1024 * 1024, 'm') + "</M></R>", nullptr},
        {"<R><M>" + std::string(1024 * 1024 + 1, 'm') + "</M></R>", "text longer than 1048576"},
        {"<R><![CDATA[" + std::string(1024 * 1024 + 1, 'm') + "]]></R>", "text longer"},
        // Empty elements written as end tags, comments and other nodes count as well.
        {"<R>" + repeat("</x/>", 9999) + "</R>", nullptr},
        {"<R>" + repeat("</x/>", 10000) + "</R>", "more than 10000 elements"},
        {"<R>" + repeat("<a></x/>", 32), "deeper than 32 levels"},
        {"<R>" + repeat("<!---->", 10000) + "</R>", "more than 10000 elements"},
        {"<R>" + repeat("<!>", 10000) + "</R>", "more than 10000 elements"},
        {"<R><!x" + std::string(1024 * 1024, 'm') + "></R>", "text longer"},
        // More than a mebibyte of text in all, none of it in one run: each text, tag and
        // section is measured on its own.
        {"<R>" + repeat("<M>" + halfMiB + "</M>", 3) + "<![CDATA[" + halfMiB + "]]></R>", nullptr},
        {"<R a='" + halfMiB + "'>" + halfMiB + "<M b='" + halfMiB + "'/>" + halfMiB + "</R>",
         nullptr},
        // Attributes: each is a node, each element carries a bounded number of them, and a
        // tag's names and values are text.
        {"<R" + Attributes(256) + "/>", nullptr},
        {"<R" + Attributes(257) + "/>", "an element with more than 256 attributes"},
        {"<R></R" + Attributes(257) + ">", "an element with more than 256 attributes"},
        {"<R>" + repeat("<a" + Attributes(200) + "/>", 40) + "</R>", nullptr},
        {"<R>" + repeat("<a x='1'/>", 4999) + "</R>", nullptr},
        {"<R>" + repeat("<a x='1'/>", 5000) + "</R>", "more than 10000 elements and attributes"},
        {"<R>" + repeat("<a x='1' y=\"2\"></a>", 3333) + "</R>", nullptr},
        {"<R>" + repeat("<a x='1' y=\"2\"></a>", 3334) + "</R>", "more than 10000 elements"},
        {"<R a='" + std::string(1024 * 1024 - 8, 'v') + "'/>", nullptr},
        {"<R a='" + std::string(1024 * 1024, 'v') + "'/>", "text longer than 1048576"},
        {"<R a='" + halfMiB + "' b='" + halfMiB + "'/>", "text longer than 1048576"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // Fed at once and fed in small pieces, as a reply arrives.
        for (const std::size_t piece : {c.text.size(), std::size_t{7}}) {
            api::ReplyMeter meter;
            try {
                for (std::size_t i = 0; i < c.text.size(); i += piece)
                    meter.feed(c.text.data() + i, std::min(piece, c.text.size() - i));
                EXPECT_EQ(c.refusal, nullptr);
            } catch (const Poco::DataException& e) {
                ASSERT_NE(c.refusal, nullptr) << e.message();
                EXPECT_NE(e.message().find(c.refusal), std::string::npos) << e.message();
            }
        }
    }
    EXPECT_THROW(api::ReplyDocument("<R>" + repeat("<Record/>", 10000) + "</R>"),
                 Poco::DataException);
    EXPECT_THROW(api::ReplyDocument("<R>" + repeat("</Record/>", 10000) + "</R>"),
                 Poco::DataException);
}

// One element with 100,000 attributes (1.3 MB): the parser would compare each with all before
// it, minutes of work; the meter refuses the reply at the 257th attribute, as it arrives, long
// before its end and before any document is built. (What the refusal costs is the figure of
// the benchmark BM_ReplyWithManyAttributesRefused.)
TEST(ReplyBounds, AnElementWithVeryManyAttributesIsRefusedAtOnce) {
    const std::string head = "<Response Version=\"1\"><Value><RemoteCommand";
    const std::string reply = head + Attributes(100000) + "/></Value></Response>";
    const char* const refusal =
        "The reply holds an element with more than 256 attributes; it is refused.";
    // Fed in pieces, as a reply arrives: refused within the piece that brings the 257th.
    constexpr std::size_t kPiece = 64;
    api::ReplyMeter meter;
    std::size_t fed = 0;
    try {
        for (; fed < reply.size(); fed += kPiece)
            meter.feed(reply.data() + fed, std::min(kPiece, reply.size() - fed));
        ADD_FAILURE() << "taken";
    } catch (const Poco::DataException& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    EXPECT_LT(fed, (head + Attributes(257)).size());
    EXPECT_GT(fed + kPiece, (head + Attributes(256)).size());
    // Whole, as the agent takes a reply: the meter's refusal.
    try {
        api::ReplyDocument document(reply);
        ADD_FAILURE() << "taken";
    } catch (const Poco::DataException& e) {
        EXPECT_EQ(e.message(), refusal);
    }
    // A reply of the usual form with its attributes is taken and read.
    api::ClientReportResponse answer;
    EXPECT_TRUE(answer.parseXMLString(
        "<Response Version=\"3\" Type=\"CommandSetB\"><Command>ClientReport</Command>"
        "<Result>0</Result><Updated>2026-03-04 05:06:07</Updated><Value><PCInfo>"
        "<PollingInterval>180</PollingInterval></PCInfo></Value></Response>"));
    EXPECT_EQ(answer.version.value, 3u);
    EXPECT_EQ(answer.type.value, api::ClientReportResponse::CommandSetB);
}

// What the XML parser builds of a text, counted as the meter counts it.
struct Built {
    std::size_t elements = 0, attributes = 0, others = 0, texts = 0, deepest = 0;
};

void CountBuilt(const tinyxml2::XMLNode* parent, std::size_t depth, Built& built) {
    for (const tinyxml2::XMLNode* n = parent->FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLElement* element = n->ToElement()) {
            ++built.elements;
            for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
                ++built.attributes;
            built.deepest = std::max(built.deepest, depth + 1);
            CountBuilt(n, depth + 1, built);
        } else if (n->ToText() && !n->ToText()->CData()) {
            ++built.texts;
        } else {
            ++built.others;
        }
    }
}

TEST(ReplyBounds, TheMeterCountsWhatTheParserBuilds) {
    const char* const texts[] = {
        "<a></a>",
        "<a/>",
        "<a />",
        "<a b='1' />",
        "<a><b/><c></c></a>",
        // An end tag with a "/" before its ">" is an empty element to the parser.
        "<a></x/></a>",
        "<a><b></x/></b></a>",
        "<a></x y='1'/></a>",
        // An end tag may carry attributes and white space before its ">".
        "<a><b></b x='1'></a >",
        // White space may stand between "<" and the name, and before the "/" of an end tag.
        "<a>< b/>< c></c></a>",
        "<a>\n< /a>",
        "<a b='>' c=\"/\" d='/>'/>",
        "<a b=\"'>\"><c d='\"/>'></c></a>",
        "<a b='1'c='2'/>",
        "<a b = '1'\n\tc=\"2\" ><d e='&amp;'/></a>",
        "<a>x<b/>y<!--c--> <![CDATA[d]]>e</a>",
        "<a><!-- <b> </c/> --><![CDATA[<d></e/>]]></a>",
        "<a><!---->--><![CDATA[]]>]]></a>",
        "<a><!x></a>",
        "<a><!-x><!>< b/></a>",
        "<a><![CDAT x></a>",
        "<?xml version='1.0'?><a/>",
        "<?x <a></b/> ?><a/>",
        "<!DOCTYPE R [<!ELEMENT R ANY>]><R/>",
        "<a>  \n\t </a>",
        "<a>&amp;&lt;</a>",
        "<a>\n  <b>\n    <c/>\n  </b>\n</a>\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        ASSERT_EQ(document.Parse(text), tinyxml2::XML_SUCCESS);
        Built built;
        CountBuilt(&document, 0, built);
        // Fed at once and fed one byte at a time.
        for (const std::size_t piece : {std::strlen(text), std::size_t{1}}) {
            api::ReplyMeter meter;
            for (std::size_t i = 0; i < std::strlen(text); i += piece)
                meter.feed(text + i, std::min(piece, std::strlen(text) - i));
            EXPECT_EQ(meter.elements(), built.elements);
            EXPECT_EQ(meter.attributes(), built.attributes);
            EXPECT_EQ(meter.otherNodes(), built.others);
            EXPECT_EQ(meter.textNodes(), built.texts);
            EXPECT_EQ(meter.deepest(), built.deepest);
        }
    }
}

TEST(ServerNumbers, OnlyPlainDecimalNumbersAreTaken) {
    fleetlink_test::LogCapture log("information");
    struct Case {
        const char* text;
        bool taken;
        uint32_t value;
    };
    const Case cases[] = {
        {"180", true, 180},  {" 42\n", true, 42},      {"4294967295", true, 4294967295u},
        {"1e3", false, 0},   {"0x10", false, 0},       {"-1", false, 0},
        {"12abc", false, 0}, {"4294967296", false, 0}, {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        hg::XMLDocument document;
        ASSERT_TRUE(document.parseXMLString(std::string("<P><N>") + c.text + "</N></P>"));
        hg::property<uint32_t> number;
        EXPECT_EQ(data::ReadServerNumber(document.rootElement(), "N", number, "<T> "), c.taken)
            << c.text;
        EXPECT_EQ(number.isSet, c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(number.value, c.value);
        }
    }
    EXPECT_NE(log.text().find("<T> N \"1e3\" is not a decimal number; it is ignored."),
              std::string::npos);
    hg::XMLDocument empty;
    ASSERT_TRUE(empty.parseXMLString("<P><N/></P>"));
    hg::property<uint32_t> none;
    EXPECT_FALSE(data::ReadServerNumber(empty.rootElement(), "N", none, "<T> "));
    EXPECT_FALSE(data::ReadServerNumber(empty.rootElement(), "Absent", none, "<T> "));
}

TEST(ReplyDecoding, PercentSequencesAreDecodedInPlace) {
    std::string text = "x%3D1+y%26%e3%81%82";
    api::DecodeInPlace(text);
    EXPECT_EQ(text, "x=1+y&\xe3\x81\x82");
    for (const char* bad : {"%", "%4", "%G1", "a%%41"}) {
        std::string broken = bad;
        EXPECT_THROW(api::DecodeInPlace(broken), Poco::SyntaxException) << bad;
    }
}

}  // namespace
