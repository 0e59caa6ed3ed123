#include <hg/DataObject.h>
#include <hg/XML.h>
#include <hg/scaled.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <climits>
#include <locale>
#include <random>
#include <sstream>

namespace {

// The conversions must behave exactly as a classic-locale stream extraction.
template <typename T>
T streamReference(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    T v = 0;
    in >> v;
    return v;
}

TEST(LexicalCast, TableOfTexts) {
    struct Case {
        const char* text;
        int32_t asInt;
        uint32_t asUInt;
    };
    const Case cases[] = {
        {"42", 42, 42u},
        {"-5", -5, 4294967291u},
        {"4294967296", INT32_MAX, 4294967295u},
        {"3000000000", INT32_MAX, 3000000000u},
        {"-3000000000", INT32_MIN, 1294967296u},
        {" 17 ", 17, 17u},
        {"17x", 17, 17u},
        {"x17", 0, 0u},
        {"12abc", 12, 12u},
        {"0x1A", 0, 0u},
        {"012", 12, 12u},
        {"+8", 8, 8u},
        {"-", 0, 0u},
        {"", 0, 0u},
        {"- 5", 0, 0u},
        {"\t\n-0", 0, 0u},
        {"99999999999999999999999", INT32_MAX, 4294967295u},
        {"-1", -1, 4294967295u},
        {"1,000", 1, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ((hg::lexical_cast<int32_t, std::string>(c.text)), c.asInt);
        EXPECT_EQ((hg::lexical_cast<uint32_t, std::string>(c.text)), c.asUInt);
        EXPECT_EQ((hg::lexical_cast<int32_t, std::string>(c.text)),
                  streamReference<int32_t>(c.text));
        EXPECT_EQ((hg::lexical_cast<uint32_t, std::string>(c.text)),
                  streamReference<uint32_t>(c.text));
    }
}

TEST(LexicalCast, AgreesWithStreamOnRandomTexts) {
    std::mt19937 rng(7);
    const std::string alphabet = "0123456789+- \tx9";
    for (int i = 0; i < 5000; ++i) {
        std::string t;
        const int len = static_cast<int>(rng() % 14);
        for (int k = 0; k < len; ++k)
            t += alphabet[rng() % alphabet.size()];
        SCOPED_TRACE(t);
        ASSERT_EQ((hg::lexical_cast<int32_t, std::string>(t)), streamReference<int32_t>(t));
        ASSERT_EQ((hg::lexical_cast<uint32_t, std::string>(t)), streamReference<uint32_t>(t));
    }
}

TEST(LexicalCast, NumbersToText) {
    EXPECT_EQ((hg::lexical_cast<std::string, int32_t>(INT32_MIN)), "-2147483648");
    EXPECT_EQ((hg::lexical_cast<std::string, int32_t>(0)), "0");
    EXPECT_EQ((hg::lexical_cast<std::string, uint32_t>(UINT32_MAX)), "4294967295");
}

class Doc : public ::testing::Test {
protected:
    hg::XMLElement parse(const std::string& text) {
        EXPECT_TRUE(doc.parseXMLString(text)) << text;
        return doc.rootElement();
    }
    hg::XMLDocument doc;
};

TEST_F(Doc, PropertyReadersFollowPresenceAndEmptiness) {
    hg::XMLElement root = parse("<R><Count>42</Count><Empty/><Name></Name><B>True</B></R>");

    hg::property<uint32_t> count;
    EXPECT_TRUE(root.getUIntValue("Count", count).isValid());
    EXPECT_TRUE(count.isSet);
    EXPECT_EQ(count.value, 42u);

    // An empty element and a missing one keep the value and clear the flag; they are absent,
    // not unreadable, whatever an earlier read found.
    for (const char* name : {"Empty", "Missing"}) {
        SCOPED_TRACE(name);
        hg::property<uint32_t> p = 9u;
        p.unreadable = true;
        EXPECT_FALSE(root.getUIntValue(name, p).isValid());
        EXPECT_FALSE(p.isSet);
        EXPECT_FALSE(p.unreadable);
        EXPECT_EQ(p.value, 9u);
    }

    // An empty text element still counts as read for a string, value kept.
    hg::property<std::string> name = std::string("old");
    name.isSet = false;
    EXPECT_TRUE(root.getStringValue("Name", name).isValid());
    EXPECT_TRUE(name.isSet);
    EXPECT_EQ(name.value, "old");

    hg::property<bool> b = true;
    EXPECT_TRUE(root.getBoolValue("B", b).isValid());
    EXPECT_TRUE(b.isSet);
    EXPECT_FALSE(b.value);
}

// The typed readers take a number only when it is the whole text (or attribute value, or array
// piece): anything else reads as an absent value, the target untouched and the flag cleared,
// and the property forms mark it unreadable (a blank element text is no text at all).
TEST_F(Doc, NumberReadersTakeOnlyWholeNumbersOfTheirType) {
    struct Case {
        const char* text;
        bool asInt;     // read as a signed value
        bool asUInt;    // read as an unsigned value
        int64_t value;  // when read
    };
    const Case cases[] = {
        {"42", true, true, 42},
        {"-5", true, false, -5},
        {"+8", true, true, 8},
        {"012", true, true, 12},
        {" 17\t", true, true, 17},
        {"2147483647", true, true, 2147483647},
        {"4294967295", false, true, 4294967295},
        {"-2147483648", true, false, INT32_MIN},
        {"17x", false, false, 0},
        {"12abc", false, false, 0},
        {"1 2", false, false, 0},
        {"1\r2", false, false, 0},
        {"0x1A", false, false, 0},
        {"1.5", false, false, 0},
        {"1e3", false, false, 0},
        {"4294967296", false, false, 0},
        {"-2147483649", false, false, 0},
        {"99999999999999999999999", false, false, 0},
        {"abc", false, false, 0},
        {"-", false, false, 0},
        {" ", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // The text as an element's text, an attribute's value and the middle piece of an array.
        hg::XMLElement root = parse(std::string("<R N=\"") + c.text + "\"><V>" + c.text +
                                    "</V><A>1|" + c.text + "|2</A></R>");
        const bool blank = std::string(c.text).find_first_not_of(" \t") == std::string::npos;
        hg::property<int32_t> i = 7;
        hg::property<uint32_t> u = 7u;
        EXPECT_EQ(root.getIntValue("V", i).isValid(), c.asInt);
        EXPECT_EQ(i.isSet, c.asInt);
        EXPECT_EQ(i.unreadable, !c.asInt && !blank);
        EXPECT_EQ(i.value, c.asInt ? c.value : 7);
        EXPECT_EQ(root.getUIntValue("V", u).isValid(), c.asUInt);
        EXPECT_EQ(u.isSet, c.asUInt);
        EXPECT_EQ(u.unreadable, !c.asUInt && !blank);
        EXPECT_EQ(u.value, c.asUInt ? c.value : 7);

        i = 7;
        u = 7u;
        EXPECT_EQ(root.getAttributeInt("N", i).isValid(), c.asInt);
        EXPECT_EQ(i.unreadable, !c.asInt);
        EXPECT_EQ(i.value, c.asInt ? c.value : 7);
        EXPECT_EQ(root.getAttributeUInt("N", u).isValid(), c.asUInt);
        EXPECT_EQ(u.unreadable, !c.asUInt);
        EXPECT_EQ(u.value, c.asUInt ? c.value : 7);

        // All pieces or none: one bad piece leaves the whole array as it was.
        hg::property<std::vector<int32_t>> ia;
        ia.value = {9};
        EXPECT_EQ(root.getIntArray("A", ia, "|").isValid(), c.asInt);
        EXPECT_EQ(ia.isSet, c.asInt);
        EXPECT_EQ(ia.unreadable, !c.asInt);
        const std::vector<int32_t> readInts{1, static_cast<int32_t>(c.value), 2};
        EXPECT_EQ(ia.value, c.asInt ? readInts : std::vector<int32_t>{9});
        std::vector<uint32_t> ua{9};
        EXPECT_EQ(root.getUIntArray("A", ua, "|").isValid(), c.asUInt);
        const std::vector<uint32_t> readUInts{1, static_cast<uint32_t>(c.value), 2};
        EXPECT_EQ(ua, c.asUInt ? readUInts : std::vector<uint32_t>{9});
    }
    // An empty attribute is absent, as before.
    hg::XMLElement root = parse("<R N=\"\"/>");
    uint32_t plain = 3;
    EXPECT_FALSE(root.getAttributeUInt("N", plain).isValid());
    EXPECT_EQ(plain, 3u);
    hg::property<uint32_t> p;
    p.unreadable = true;
    EXPECT_FALSE(root.getAttributeUInt("N", p).isValid());
    EXPECT_FALSE(p.unreadable);
}

TEST_F(Doc, BooleanTexts) {
    struct Case {
        const char* text;
        bool value;
    };
    for (const Case& c : {Case{"true", true}, Case{"TRUE", true}, Case{"True", false},
                          Case{"1", false}, Case{"yes", false}, Case{"false", false}}) {
        SCOPED_TRACE(c.text);
        hg::XMLElement root = parse(std::string("<R><B>") + c.text + "</B></R>");
        hg::property<bool> b;
        root.getBoolValue("B", b);
        EXPECT_TRUE(b.isSet);
        EXPECT_EQ(b.value, c.value);
    }
}

TEST_F(Doc, ArraysSkipEmptyPiecesAndRoundTrip) {
    hg::XMLElement root = parse("<R><A>1||2|</A><E></E><M>3, 4, , 5</M></R>");
    std::vector<uint32_t> v{9};
    EXPECT_TRUE(root.getUIntArray("A", v, "|").isValid());
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 2}));
    // A separator of more than one character, and none at all (the whole text is one piece).
    EXPECT_TRUE(root.getUIntArray("M", v, ", ").isValid());
    EXPECT_EQ(v, (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_FALSE(root.getUIntArray("M", v, "").isValid());
    EXPECT_FALSE(root.getUIntArray("M", v, ",").isValid());  // a blank piece is not an empty one
    EXPECT_EQ(v, (std::vector<uint32_t>{3, 4, 5}));

    hg::property<std::vector<int32_t>> e;
    e.value = {3};
    EXPECT_FALSE(root.getIntArray("E", e, "|").isValid());
    EXPECT_FALSE(e.isSet);
    EXPECT_EQ(e.value, std::vector<int32_t>{3});

    hg::XMLDocument out;
    hg::XMLElement r = out.appendChild("R");
    r.appendChildUIntArray("A", std::vector<uint32_t>{5, 0, 7}, "|");
    r.appendChildIntArray("B", std::vector<int32_t>{-1}, "|");
    r.appendChildIntArray("C", std::vector<int32_t>{}, "|");
    EXPECT_EQ(out.toXMLString(false, false), "<R><A>5|0|7</A><B>-1</B><C/></R>");

    hg::XMLDocument back;
    ASSERT_TRUE(back.parseXMLString(out.toXMLString(false, false)));
    hg::property<std::vector<int32_t>> c;
    back.rootElement().getIntArray("C", c, "|");
    EXPECT_FALSE(c.isSet);
}

TEST_F(Doc, PrintedForms) {
    hg::XMLDocument d;
    d.appendChild("Root").appendChildString("A", "1");
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
    EXPECT_EQ(d.toXMLString(true, false), decl + "<Root><A>1</A></Root>");
    EXPECT_EQ(d.toXMLString(true, true), decl + "\n<Root>\n    <A>1</A>\n</Root>\n");
    EXPECT_EQ(d.toXMLString(false, true), "<Root>\n    <A>1</A>\n</Root>\n");

    hg::XMLDocument e;
    hg::XMLElement r = e.appendChild("R");
    r.setAttributeString("Type", "a\"<&'");
    r.setAttributeUInt("Version", 3);
    r.setAttributeString("Type", "b");  // replacing keeps the position
    r.appendChild("Empty");
    r.appendChildString("T", "x<y&z>");
    EXPECT_EQ(e.toXMLString(false, true),
              "<R Type=\"b\" Version=\"3\">\n    <Empty/>\n    <T>x&lt;y&amp;z&gt;</T>\n</R>\n");
}

// Characters XML 1.0 cannot carry are left out of texts and attribute values, so that an
// odd byte from a monitor or a file does not make the whole document unreadable; what XML
// can carry is kept byte for byte.
TEST(XmlWriting, CharactersXmlCannotCarryAreLeftOut) {
    const struct {
        const char* given;
        const char* written;
    } cases[] = {
        {"\001ABC", "ABC"},
        {"12\03734\177", "1234\177"},  // DEL is a legal character
        {"a\tb", "a\tb"},              // tab, kept
        {"\013\014\033", ""},          // all gone
        {"caf\303\251 \342\202\254 \360\237\230\200", "caf\303\251 \342\202\254 \360\237\230\200"},
        {"x\377\376y", "xy"},                  // not UTF-8
        {"x\303y", "xy"},                      // cut sequence
        {"x\300\200y", "xy"},                  // overlong form
        {"x\355\240\200y", "xy"},              // surrogate
        {"x\357\277\276\357\277\277y", "xy"},  // U+FFFE, U+FFFF
        {"x\364\220\200\200y", "xy"},          // past U+10FFFF
        {"end\xe2\x82", "end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.given)));
        hg::XMLDocument d;
        hg::XMLElement root = d.appendChild("R");
        root.setAttributeString("A", c.given);
        root.appendChildString("T", c.given);
        const std::string text = d.toXMLString(true, false);
        EXPECT_TRUE(hg::testing::xmllintAccepts(text)) << text;
        hg::XMLDocument read;
        ASSERT_TRUE(read.parseXMLString(text));
        std::string attribute, child;
        read.rootElement().getAttributeString("A", attribute);
        read.rootElement().getStringValue("T", child);
        EXPECT_EQ(attribute, c.written);
        if (*c.written) {
            EXPECT_EQ(child, c.written);
        }
    }
}

// What the reader would change is written as character references: a text of blanks only is
// otherwise read as no text, a carriage return as a line feed, and, by a conforming reader
// such as the DOM parser that cuts CAL data into records, a line feed or a tab in an attribute
// value as a blank. Every value then reads back as it was written, through the data model's
// reader and through that DOM parser, compact and indented, as a text and as an attribute
// value, first or after a plain one. An empty text is written as an empty element, the form it
// is read back as, so that a document written again is the same bytes.
TEST(XmlWriting, EveryValueReadsBackAsWritten) {
    const struct {
        const char* value;
        const char* referenced;  // what the written text holds, or null when written as it is
        const char* attribute;   // what the written attribute value holds
    } cases[] = {
        {" ", "&#32;", " "},  // the shortest text of blanks only
        {"   ", "&#32;&#32;&#32;", "   "},
        {"\t\n ", "&#9;&#10;&#32;", "&#9;&#10; "},
        {"\r", "&#13;", "&#13;"},
        {"a\rb", "a&#13;b", "a&#13;b"},
        {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
        {" a", nullptr, " a"},  // a blank and more: the reader keeps it
        {"a ", nullptr, "a "},
        {"a\nb", nullptr, "a&#10;b"},
        {"\n", "&#10;", "&#10;"},
        {"a\tb", nullptr, "a&#9;b"},
        {"\t", "&#9;", "&#9;"},
        {"x<&>\"", nullptr, "x&lt;&amp;&gt;&quot;"},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        for (const bool pretty : {false, true}) {
            hg::XMLDocument d;
            hg::XMLElement root = d.appendChild("R");
            root.setAttributeString("A", c.value);
            root.appendChildString("T", c.value);
            root.appendChildString("U", "after");
            // The value in the second attribute of an element whose first is plain.
            root.appendChild("S").setAttributeString("P", "plain").setAttributeString("A", c.value);
            const std::string text = d.toXMLString(true, pretty);
            EXPECT_TRUE(hg::testing::xmllintAccepts(text)) << text;
            if (c.referenced) {
                EXPECT_NE(text.find(std::string("<T>") + c.referenced + "</T>"),
                          std::string::npos)
                    << text;
            }
            if (!*c.value) {
                EXPECT_NE(text.find("<T/>"), std::string::npos) << text;
            }
            EXPECT_NE(text.find(std::string("<R A=\"") + c.attribute + "\">"), std::string::npos)
                << text;
            EXPECT_NE(text.find(std::string("<S P=\"plain\" A=\"") + c.attribute + "\"/>"),
                      std::string::npos)
                << text;

            hg::XMLDocument read;
            ASSERT_TRUE(read.parseXMLString(text)) << text;
            hg::property<std::string> attribute, second, child, after;
            read.rootElement().getAttributeString("A", attribute);
            read.rootElement().getElement("S").getAttributeString("A", second);
            read.rootElement().getStringValue("T", child);
            read.rootElement().getStringValue("U", after);
            EXPECT_EQ(attribute.value, c.value) << text;
            EXPECT_EQ(second.value, c.value) << text;
            EXPECT_TRUE(child.isSet) << text;
            EXPECT_EQ(child.value, c.value) << text;
            EXPECT_EQ(after.value, "after") << text;
            // Written again, the text is the same: nothing drifts from one store to the next.
            EXPECT_EQ(read.toXMLString(false, pretty), text);

            // The DOM parser normalises attribute values as XML has it.
            Poco::XML::DOMParser parser;
            Poco::AutoPtr<Poco::XML::Document> dom = parser.parseString(text);
            const Poco::XML::Element* r = dom->documentElement();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->getAttribute("A"), c.value) << text;
            ASSERT_NE(r->getChildElement("S"), nullptr);
            EXPECT_EQ(r->getChildElement("S")->getAttribute("A"), c.value) << text;
            ASSERT_NE(r->getChildElement("T"), nullptr);
            EXPECT_EQ(r->getChildElement("T")->innerText(), c.value) << text;
            EXPECT_EQ(r->getChildElement("U")->innerText(), "after") << text;
        }
    }
}

TEST_F(Doc, ParseFailuresAndInvalidHandles) {
    hg::XMLDocument d;
    EXPECT_FALSE(d.parseXMLString(""));
    EXPECT_FALSE(d.parseXMLString("<A><B></A>"));
    EXPECT_FALSE(d.parseXMLString("not xml"));
    EXPECT_FALSE(d.parseXMLString("<A/><A/>"));

    // Invalid handles propagate through chains without touching targets.
    hg::XMLElement none;
    uint32_t u = 5;
    EXPECT_FALSE(none.getElement("A").getElement("B").getUIntValue(u).isValid());
    EXPECT_EQ(u, 5u);
    EXPECT_FALSE(none.appendChild("A").appendChildUInt("B", 1).isValid());
    EXPECT_TRUE(none.getElements("A").empty());
    EXPECT_EQ(none.elementName(), "");
    EXPECT_EQ(none.type(), hg::XMLNodeTypeNone);
    EXPECT_FALSE(none.setAttributeUInt("X", 1).isValid());

    hg::XMLDocument borrowedOfElement(parse("<R/>").get());
    EXPECT_EQ(borrowedOfElement.toXMLString(false, false), "");
}

TEST_F(Doc, GetElementsKeepsDocumentOrder) {
    hg::XMLElement root = parse(
        "<R><ColorMode>1</ColorMode><X/><ColorMode>2</ColorMode><Y/><ColorMode>3</ColorMode></R>");
    std::vector<hg::XMLElement> modes = root.getElements("ColorMode");
    ASSERT_EQ(modes.size(), 3u);
    for (size_t i = 0; i < modes.size(); ++i) {
        uint32_t v = 0;
        modes[i].getUIntValue(v);
        EXPECT_EQ(v, i + 1);
    }
    EXPECT_TRUE(root.getElements("colormode").empty());
}

TEST_F(Doc, AttributeReaders) {
    hg::XMLElement root = parse("<R A=\"\" N=\"-2\" E=\"\"/>");
    hg::property<std::string> a;
    EXPECT_TRUE(root.getAttributeString("A", a).isValid());
    EXPECT_TRUE(a.isSet);
    hg::property<int32_t> n;
    EXPECT_TRUE(root.getAttributeInt("N", n).isValid());
    EXPECT_EQ(n.value, -2);
    hg::property<uint32_t> e = 4u;
    EXPECT_FALSE(root.getAttributeUInt("E", e).isValid());
    EXPECT_FALSE(e.isSet);
    EXPECT_EQ(e.value, 4u);
}

TEST_F(Doc, PropertyWritersSkipUnset) {
    hg::XMLDocument d;
    hg::XMLElement r = d.appendChild("R");
    hg::property<uint32_t> unset;
    EXPECT_FALSE(r.appendChildUInt("A", unset, false).isValid());
    EXPECT_TRUE(r.appendChildUInt("B", unset, true).isValid());
    EXPECT_FALSE(r.appendChildUIntArray("C", hg::property<std::vector<uint32_t>>(), "|").isValid());
    r.appendChildBool("D", hg::property<bool>(true), false);
    r.appendChildInt("E", hg::property<int32_t>(-3), false);
    EXPECT_EQ(d.toXMLString(false, false), "<R><B/><D>true</D><E>-3</E></R>");
}

// A minimal record to exercise the record base.
struct Probe : hg::DataObject {
    hg::property<uint32_t> value;
    Probe() : hg::DataObject(2, 1) {}
    bool parseXMLElement(hg::XMLElement e) override {
        if (e.elementName() != "Probe")
            return false;
        parseVersionAttribute(e);
        e.getUIntValue("Value", value);
        return true;
    }
    hg::XMLElement appendXMLElement(hg::XMLNode& parent) const override {
        hg::XMLElement root = appendRootXMLElement("Probe", parent);
        appendVersionAttribute(root);
        root.appendChildUInt("Value", value, false);
        return root;
    }
};

TEST(DataObject, VersionsAndNames) {
    Probe p;
    EXPECT_EQ(p.toXMLString(false, false), "<Probe Version=\"2\" MinorVersion=\"1\"/>");

    // Without version attributes: constructor's numbers kept, flags clear, written back.
    Probe q;
    q.value = 5u;
    EXPECT_TRUE(q.parseXMLString("<Probe/>"));
    EXPECT_FALSE(q.version.isSet);
    EXPECT_FALSE(q.value.isSet);
    EXPECT_EQ(q.value.value, 5u);
    EXPECT_EQ(q.toXMLString(false, false), "<Probe Version=\"2\" MinorVersion=\"1\"/>");

    Probe r;
    EXPECT_TRUE(r.parseXMLString("<Probe Version=\"7\"><Value>3</Value></Probe>"));
    EXPECT_EQ(r.toXMLString(false, false),
              "<Probe Version=\"7\" MinorVersion=\"1\"><Value>3</Value></Probe>");

    // A root differing only in case, and malformed text, change nothing.
    Probe s;
    s.value = 1u;
    EXPECT_FALSE(s.parseXMLString("<probe Version=\"9\"><Value>3</Value></probe>"));
    EXPECT_FALSE(s.parseXMLString("<Probe Version=\"9\"><Value>3</Value>"));
    EXPECT_EQ(s.version.value, 2u);
    EXPECT_EQ(s.value.value, 1u);
    EXPECT_TRUE(s.value.isSet);
}

TEST(DataObject, AppendsUnderDocumentOrElementOnly) {
    Probe p;
    hg::XMLDocument d;
    hg::XMLElement outer = d.appendChild("Outer");
    EXPECT_TRUE(p.appendXMLElement(outer).isValid());
    EXPECT_EQ(d.toXMLString(false, false),
              "<Outer><Probe Version=\"2\" MinorVersion=\"1\"/></Outer>");
    hg::XMLNode invalid;
    EXPECT_FALSE(p.appendXMLElement(invalid).isValid());
}

TEST(Scaled, RoundingRules) {
    EXPECT_EQ(hg::scaled::toUnsigned(-0.1, 100), 0u);
    EXPECT_EQ(hg::scaled::toUnsigned(0.125, 100), 13u);
    EXPECT_EQ(hg::scaled::toUnsigned(2.2, 100), 220u);
    EXPECT_EQ(hg::scaled::toSigned(-1.2345678, 1000000), -1234567);
    EXPECT_EQ(hg::scaled::toUnsigned(1e12, 1000000), UINT32_MAX);
    EXPECT_EQ(hg::scaled::toSigned(-1e12, 1000000), INT32_MIN);
    EXPECT_DOUBLE_EQ(hg::scaled::toReal(220u, 100), 2.2);
}

}  // namespace
