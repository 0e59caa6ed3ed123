// The JSON reader: its own edge cases, and the JSONTestSuite judged by python3's json.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "CommaLocale.h"
#include "Json.h"

namespace {

using zivariveze::Parser;
using zivariveze::Value;

// Checks the JSON reader in two ways: against tables of inputs with their expected results, and
// against a directory of suite files whose names start with y_, n_ or i_. Parsed values are turned
// into text before they are compared. shortForm keeps integers and floating numbers apart for the
// tables, while canon merges them to match the lines a python3 script prints. For the suite,
// suiteFiles lists the names, readFile loads the bytes and accepts parses them. hex writes strings
// as lower-case digit pairs, so control bytes, tabs and line ends inside a string cannot disturb
// the text around it.
std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Seventeen significant digits tell two different doubles apart, so equal text means equal
// numbers. The longest finite result, such as -2.2250738585072014e-308, has 24 characters and fits
// the buffer.
std::string number(double d) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

// The canonical form json_canonical.py prints.
std::string canon(const Value& v) {
    switch (v.type()) {
    case Value::Null: return "n";
    case Value::Boolean: return v.boolValue() ? "t" : "f";
    // Shares the "d:" prefix with Floating, so 2 and 2.0 both give "d:2" and the comparison does
    // not depend on which type the reader chose. The cast rounds integers beyond 2^53 to a nearby
    // double.
    case Value::Integer: return "d:" + number(static_cast<double>(v.integerValue()));
    case Value::Floating: return "d:" + number(v.floatingValue());
    case Value::String: return "s:" + hex(v.stringValue());
    case Value::Array: {
        std::string out = "[";
        for (size_t i = 0; i < v.arrayValue().size(); ++i)
            out += (i ? "," : "") + canon(v.arrayValue()[i]);
        return out + "]";
    }
    case Value::Object: {
        std::string out = "{";
        bool first = true;
        // Members appear in the order the container yields them, with no sorting here, so the
        // other side has to print the same order for the texts to match.
        for (const auto& m : v.objectValue()) {
            // The inner parentheses are needed: they join "s:" to a std::string first. Without
            // them two character pointers would be added, which does not compile.
            out += (first ? "" : ",") + ("s:" + hex(m.first)) + "=" + canon(m.second);
            first = false;
        }
        return out + "}";
    }
    }
    return "?";
}

// Short form for the edge-case table: types and values.
std::string shortForm(const Value& v) {
    switch (v.type()) {
    case Value::Null: return "null";
    case Value::Boolean: return v.boolValue() ? "true" : "false";
    case Value::Integer: return "i" + std::to_string(v.integerValue());
    case Value::Floating: {
        // The stream's default precision is six significant digits, so 9223372036854775808 shows
        // as f9.22337e+18 and infinity as finf. The table therefore checks large numbers only
        // roughly, but their type exactly.
        std::ostringstream o;
        o << "f" << v.floatingValue();
        return o.str();
    }
    case Value::String: return "s" + hex(v.stringValue());
    case Value::Array: {
        std::string out = "[";
        for (size_t i = 0; i < v.arrayValue().size(); ++i)
            out += (i ? "," : "") + shortForm(v.arrayValue()[i]);
        return out + "]";
    }
    case Value::Object: {
        std::string out = "{";
        // Names are written raw and a member ends with a semicolon, so {"a":1} gives {a:i1;}.
        for (const auto& m : v.objectValue())
            out += m.first + ":" + shortForm(m.second) + ";";
        return out + "}";
    }
    }
    return "?";
}

// One row of the table. The value column counts for failed parses too, because the target keeps
// what was read before the error: "[1,]" fails and still holds [i1].
struct Case {
    std::string input;
    bool ok;           // parse_value's result
    std::string error;  // error text after the parse and the check of the rest
    std::string value;  // what the target holds
};

// Calls parse_value and check_rest separately, so that a failure inside the value can be told from
// leftover text after it. In the row "true x" the value parses, ok is true, and the error text
// comes from check_rest.
TEST(JsonReader, EdgeCases) {
    // Some rows pin down choices that are easy to change by accident. -9223372036854775808 fits 64
    // bits but reads as floating, 2E0 stays an integer, a repeated name keeps its first value, and
    // 1e4294967296 becomes infinity without an error. The row with a NUL passes its length of 6,
    // since a plain literal would stop at the NUL. "\x0b" "1" is split because the hex escape
    // would otherwise take the 1 as a further digit.
    const Case cases[] = {
        {"[1,2]", true, "", "[i1,i2]"},
        {"[1,]", false, "Unexpected comma exists while parsing array.", "[i1]"},
        {"[]", true, "", "[]"},
        {"{}", true, "", "{}"},
        {"[", true, "", "[]"},
        {"{", true, "", "{}"},
        {"[1,", true, "", "[i1]"},
        {"[ ", false, "Unexpected character exists while parsing.", "[null]"},
        {"{\"a\":1,\"a\":2}", true, "", "{a:i1;}"},
        {"{x\"a\":1}", true, "", "{a:i1;}"},
        {"01", false, "Unexpected '0' character is found while parsing number.", "null"},
        {"-", false, "Digit is not found while parsing number.", "null"},
        {"1.", false, "Digit is not found after the decimal point while parsing number.", "null"},
        {"1e", false, "Digit is not found after exponent keyword while parsing number.", "null"},
        {"9223372036854775807", true, "", "i9223372036854775807"},
        {"9223372036854775808", true, "", "f9.22337e+18"},
        {"92233720368547758070", true, "", "f9.22337e+19"},
        {"-9223372036854775808", true, "", "f-9.22337e+18"},
        {"-0", true, "", "i0"},
        {"1.5", true, "", "f1.5"},
        {"2E0", true, "", "i2"},
        {"2e-00", true, "", "i2"},
        {"1.5e00", true, "", "f1.5"},
        {"1e4294967296", true, "", "finf"},
        {"\"\\u00e9\"", true, "", "sc3a9"},
        {"\"\\uD83D\\uDE00\"", true, "", "sf09f9880"},
        {"\"\\uDE00\"", false, "Invalid unicode surrogate pair is found while parsing string.", "s"},
        {"\"\\uD83Dx\"", false, "Invalid unicode surrogate pair is found while parsing string.", "s"},
        {"\"\\uD83D\\u12\"", false, "Invalid unicode hex string is found while parsing string.", "s"},
        {"\"\\u12g4\"", false, "Invalid unicode hex string is found while parsing string.", "s"},
        {"\"a\\x\"", false, "Unexpected escape character is found while parsing string.", "s61"},
        {"\"abc", false, "Expected string ending character '\"' is not found.", "s616263"},
        {"\"\\/\\b\\f\\n\\r\\t\"", true, "", "s2f080c0a0d09"},
        {"true x", true, "Gabage string exists after json string.", "true"},
        {std::string("true\0x", 6), true, "", "true"},
        {"nullx", true, "Gabage string exists after json string.", "null"},
        {"tru", false, "Invalid boolean type string exists.", "null"},
        {"nul", false, "Invalid null type string exists.", "null"},
        {"\x0b" "1", false, "Unexpected character exists while parsing.", "null"},
        {"", false, "Unexpected character exists while parsing.", "null"},
        {"[1 2]", false, "Unexpected string exists while parsing array.", "[i1]"},
        {"{\"a\" 1}", false, "Unexpected string exists while parsing object.", "{}"},
        {"{\"a\":1 \"b\":2}", false, "Unexpected string exists while parsing object.", "{a:i1;}"},
        {"{\"a\":1,}", false, "Unexpected comma exists while parsing object.", "{a:i1;}"},
        {"{\"a\":[1,tx]}", false, "Invalid boolean type string exists.", "{a:[i1,null];}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Value v;
        Parser p;
        // Both pointers refer to the row's own string, which outlives the parse. parse_value moves
        // begin past what it consumed, and check_rest continues from there.
        const char* begin = c.input.data();
        const char* end = begin + c.input.size();
        const bool ok = p.parse_value(v, begin, end, 0);
        if (ok)
            p.check_rest(begin, end, 0);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(p.error(), c.error);
        EXPECT_EQ(shortForm(v), c.value);
    }
}

// The same comma inputs fail in the edge-case table, so the difference here comes from the option.
// The Value and the Parser are reused between the calls, so this also covers parsing into a target
// that already holds something.
TEST(JsonReader, OptionsAllowTrailingCommasAndIgnoreGarbage) {
    Value v;
    Parser p;
    EXPECT_TRUE(p.parse(v, "[1,]", zivariveze::AllowTrailingComma));
    EXPECT_EQ(shortForm(v), "[i1]");
    EXPECT_TRUE(p.parse(v, "{\"a\":1,}", zivariveze::AllowTrailingComma));
    EXPECT_TRUE(p.parse(v, "1 x", zivariveze::IgnoreGarbage));
}

// Both container kinds are tried, because arrays and objects nest separately. The input is never
// closed, yet an unclosed container alone is accepted ("[" gives []), so the checked error text is
// what ties the refusal to the depth.
TEST(JsonReader, DeepNestingEndsWithAParseErrorInsteadOfExhaustingTheStack) {
    for (const char* open : {"[", "{\"a\":"}) {
        std::string deep;
        for (int i = 0; i < 200000; ++i)
            deep += open;
        Value v;
        Parser p;
        EXPECT_FALSE(p.parse(v, deep));
        EXPECT_EQ(p.error(), "Nesting is too deep while parsing.");
    }
    // Exactly kMaxDepth opening brackets must still parse, which makes the limit inclusive.
    std::string ok(Parser::kMaxDepth, '[');
    ok += std::string(Parser::kMaxDepth, ']');
    Value v;
    Parser p;
    EXPECT_TRUE(p.parse(v, ok)) << p.error();
}

// A program that loads the library may have set a locale with a decimal comma: the numbers read
// as they do in the C locale.
TEST(JsonReader, NumbersReadTheSameUnderADecimalCommaLocale) {
    // The five numbers all carry a fraction or an exponent, so they read as floating. 1e-400 lies
    // below the smallest double, and the last one is beyond the 64-bit integer range. A conversion
    // that follows the locale would stop at the point and read 1.5 as 1.
    const std::string text = "[1.5, -2.25e-3, 0.1, 1e-400, 12345678901234567890.5]";
    Value inC;
    ASSERT_TRUE(Parser().parse(inC, text));
    Value inComma;
    {
        // The object lives for this block only, so the reference values are parsed before it
        // exists and compared after it is gone. If the locale cannot be made, the skip leaves the
        // whole test.
        const hg::testing::CommaLocale comma;
        if (!comma.made())
            GTEST_SKIP() << comma.why();
        Parser parser;
        ASSERT_TRUE(parser.parse(inComma, text)) << parser.error();
    }
    // The loop below indexes both arrays, so a difference in size has to end the test here.
    ASSERT_EQ(inComma.arrayValue().size(), inC.arrayValue().size());
    // One check against a fixed number; otherwise both parses could be wrong in the same way and
    // still agree.
    EXPECT_EQ(inC.arrayValue()[0].floatingValue(), 1.5);
    for (size_t i = 0; i < inC.arrayValue().size(); ++i)
        EXPECT_EQ(inComma.arrayValue()[i].floatingValue(), inC.arrayValue()[i].floatingValue()) << i;
}

TEST(JsonReader, CopiesShareTheirContainer) {
    Value root;
    Parser p;
    ASSERT_TRUE(p.parse(root, "{\"155\":{\"baudrate\":9600}}"));
    // Comparing addresses shows that this copy refers to the container inside root and does not
    // duplicate it.
    const Value block = root["155"];
    EXPECT_EQ(&block.objectValue(), &root["155"].objectValue());
    EXPECT_TRUE(root["none"].isNull());
    EXPECT_TRUE(root["155"]["baudrate"].isNumber());
}

TEST(JsonReader, IntegerReadsFitTheTarget) {
    struct Read {
        std::string json;
        int bits;
        bool isSigned;
        // 64 bits wide, since 4294967295 must be held unchanged next to negative results.
        int64_t want;
    };
    const Read reads[] = {
        {"70000", 16, true, 0},       {"-5", 32, false, 0},        {"-5", 32, true, -5},
        {"2.5", 32, false, 3},        {"-2.5", 32, true, -3},      {"9600.4", 32, false, 9600},
        {"\"0x10\"", 32, false, 16},  {"\"12abc\"", 32, false, 0}, {"\"010\"", 32, true, 8},
        {"true", 16, true, 1},        {"null", 32, true, 0},       {"[1]", 32, true, 0},
        {"4294967295", 32, false, 4294967295}, {"4294967296", 32, false, 0},
        {"1e300", 32, true, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.json);
        Value v;
        Parser p;
        ASSERT_TRUE(p.parse(v, r.json));
        EXPECT_EQ(v.readInteger(r.bits, r.isSigned), r.want);
    }
}

// ---- JSONTestSuite ---------------------------------------------------------------------------

const std::string kSuite = std::string(HG_SHARED_DATA_DIR) + "/json/test_parsing";

// A directory that cannot be opened gives an empty list, not an error, so callers check the count;
// a loop over nothing would pass unnoticed.
std::vector<std::string> suiteFiles(const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(kSuite.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.compare(0, prefix.size(), prefix) == 0)
            names.push_back(n);
    }
    closedir(dir);
    // readdir promises no order; sorting keeps the runs and their messages the same everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps NULs, line ends and invalid UTF-8 as they are in the file. A file that cannot
// be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Accepted means: parsed, and no garbage after the value.
bool accepts(const std::string& text, Value& v) {
    Parser p;
    return p.parse(v, text);
}

TEST(JsonTestSuite, AcceptedFilesReadAsPythonReadsThem) {
    const auto names = suiteFiles("y_");
    ASSERT_GT(names.size(), 90u) << "JSONTestSuite files missing in " << kSuite;
    const std::string command = "python3 " + std::string(HG_SOURCE_DIR) +
                                "/libmeterbay/tests/json_canonical.py " + kSuite;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::string> python;
    std::string all;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        all.append(buffer, n);
    // Waits for the script and checks its exit status, so the output of a script that failed
    // halfway is not compared.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        // A line holds the file name, a tab and the canonical text.
        const size_t tab = line.find('\t');
        python[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // Together with the loop below this matches the two sets of names: a name the script did not
    // print would look up an empty string, which canon never returns.
    ASSERT_EQ(python.size(), names.size());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Value v;
        ASSERT_TRUE(accepts(readFile(kSuite + "/" + name), v));
        EXPECT_EQ(canon(v), python[name]);
    }
}

// Compares whole sets, so the test fails when a file is newly accepted and also when a listed one
// is newly refused.
TEST(JsonTestSuite, RejectedFilesAreRefusedExceptTheReadersLeniencies) {
    // The reader's documented leniencies: a container that ends with the input right after
    // its opening or a comma is complete; bytes where an object expects a member name are
    // passed over; bytes of a string are taken as they are; nothing after a NUL is looked at.
    std::set<std::string> accepted;
    for (const auto& name : suiteFiles("n_")) {
        Value v;
        if (accepts(readFile(kSuite + "/" + name), v))
            accepted.insert(name);
    }
    const std::set<std::string> expected = {
#include "json_lenient.inc"
    };
    EXPECT_EQ(accepted, expected);
}

// Either verdict is fine for these files, so the result of parse is dropped; the test passes by
// reaching the end of the loop.
TEST(JsonTestSuite, ImplementationDefinedFilesNeverCrash) {
    const auto names = suiteFiles("i_");
    ASSERT_GT(names.size(), 20u);
    for (const auto& name : names) {
        Value v;
        Parser p;
        p.parse(v, readFile(kSuite + "/" + name));
    }
}

}  // namespace
