// The secrets the agent knows are hidden in every line, in each form in which they travel,
// whoever repeats them and whatever reshapes the text before the log; a secret of fewer than 4
// characters is not searched for. The registry holds memory in proportion to its forms, and
// none once forgotten.
#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's allocator replaces the C library's: its own count of the bytes allocated.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "TestSupport.h"
#include "api/FailureLines.h"
#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "app/Logger.h"

using namespace hg::fleetlink;

namespace {

std::string Base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << text;
    encoder.close();
    return out.str();
}

class LogSecrets : public ::testing::Test {
protected:
    void SetUp() override { api::detail::ForgetSecrets(); }
    void TearDown() override { api::detail::ForgetSecrets(); }
};

// What is registered, and what a line becomes. Each row alone, from no secrets.
TEST_F(LogSecrets, EveryFormOfEverySecretIsHiddenAndNothingElse) {
    struct Row {
        const char* name;
        std::vector<std::string> secrets;                        // RegisterSecret
        std::vector<std::pair<std::string, std::string>> pairs;  // RegisterCredentials
        std::string line;
        std::string masked;
    };
    const std::string b64 = Base64("proxyuser:Pa55word!");
    const Row rows[] = {
        // The bound: 3 characters are not searched for, 4 are; characters, not bytes.
        {"3 characters", {"abc"}, {}, "xabcx abc", "xabcx abc"},
        {"4 characters", {"abcd"}, {}, "xabcdx abcd", "x***x ***"},
        {"3 characters of 3 bytes",
         {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
         {},
         "a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"4 characters of 3 bytes",
         {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E!"},
         {},
         "a\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E!",
         "a***"},
        {"an empty secret", {""}, {}, "abc", "abc"},
        // Where it stands: the line's start, its end, the whole line, again and again.
        {"at the start", {"S3cr3t"}, {}, "S3cr3t and more", "*** and more"},
        {"at the end", {"S3cr3t"}, {}, "more and S3cr3t", "more and ***"},
        {"the whole line", {"S3cr3t"}, {}, "S3cr3t", "***"},
        {"again and again", {"S3cr3t"}, {}, "S3cr3tS3cr3t S3cr3t", "*** ***"},
        {"a piece alone is not it", {"S3cr3t"}, {}, "S3cr3 3cr3t", "S3cr3 3cr3t"},
        {"in another case is not it", {"S3cr3t"}, {}, "s3cr3t", "s3cr3t"},
        // Secrets that overlap, lie in one another or touch are hidden as one.
        {"overlapping", {"abcdef", "defghi"}, {}, "xxabcdefghiyy", "xx***yy"},
        {"one in the other", {"bcde", "abcdefg"}, {}, "abcdefg bcde", "*** ***"},
        {"touching", {"abcd", "efgh"}, {}, "-abcdefgh-", "-***-"},
        {"a longer one that fails after a shorter",
         {"abcd", "abcdXYZ1"},
         {},
         "abcdXYZ abcd",
         "***XYZ ***"},
        {"one that ends within a longer one's start", {"bcde", "abcdefg"}, {}, "abcdeX", "a***X"},
        // Percent-coded, in part or whole, in either case, once or more.
        {"percent-coded", {"p@ss:w/rd"}, {}, "u=p%40ss%3Aw%2Frd&x", "u=***&x"},
        {"percent-coded in small letters", {"p@ss:w/rd"}, {}, "p%40ss%3aw%2frd", "***"},
        {"percent-coded in part", {"p@ss:w/rd"}, {}, "[p%40ss:w/rd]", "[***]"},
        {"every byte percent-coded", {"abcd"}, {}, "%61%62%63%64.", "***."},
        {"percent-coded twice", {"p@ss:w/rd"}, {}, "p%2540ss%253Aw%252Frd", "***"},
        {"percent-coded three times", {"p@ss"}, {}, "p%252540ss", "***"},
        {"a secret with a percent sign", {"50%off"}, {}, "50%off 50%25off", "*** ***"},
        {"a percent sign before it", {"abcd"}, {}, "%abcd %4", "%*** %4"},
        // Credentials: each, the pair and the pair's base64, padded or not.
        {"the pair", {}, {{"proxyuser", "Pa55word!"}}, "proxyuser:Pa55word! ok", "*** ok"},
        {"the pair's base64",
         {},
         {{"proxyuser", "Pa55word!"}},
         "Proxy-Authorization: Basic " + b64,
         "Proxy-Authorization: Basic ***"},
        {"the base64 without padding",
         {},
         {{"proxyuser", "Pa55word!"}},
         "Basic " + b64.substr(0, b64.find('=')) + ".",
         "Basic ***."},
        {"the password alone", {}, {{"proxyuser", "Pa55word!"}}, "(Pa55word!)", "(***)"},
        {"a short user: the pair and the password",
         {},
         {{"ab", "cdefgh"}},
         "ab ab:cdefgh cdefgh",
         "ab *** ***"},
        {"a short pair", {}, {{"a", "b"}}, "a:b " + Base64("a:b"), "a:b " + Base64("a:b")},
        {"a user alone", {}, {{"proxyuser", ""}}, "proxyuser:", "***:"},
        // A secret found within a character hides the whole character; bytes of no character
        // stay as they are around it.
        {"begins within a character",
         {"\x80"
          "abc"},
         {},
         "x\xC3\x80"
         "abcx",
         "x***x"},
        {"ends within a character", {"abc\xE6\x97"}, {}, "abc\xE6\x97\xA5x", "***x"},
        {"begins with a byte of no character",
         {"\x80"
          "abc"},
         {},
         "x\x80"
         "abcx",
         "x***x"},
        {"stray bytes around",
         {"abcd"},
         {},
         "\xFF"
         "abcd\x80",
         "\xFF***\x80"},
        // Blanks at its ends left out, and its blanks made one, as a reshaped text shows it.
        {"its blanks at the ends left out", {" Pa55 w0rd\t"}, {}, "(Pa55 w0rd)", "(***)"},
        {"two blanks made one", {"Pa55  w0rd"}, {}, "[Pa55 w0rd]", "[***]"},
        {"a tab made a blank", {"Pa55\tw0rd"}, {}, "[Pa55 w0rd]", "[***]"},
        {"a line feed made a blank", {"Pa55\nw0rd"}, {}, "[Pa55 w0rd]", "[***]"},
        {"blanks made one and left out at the ends",
         {"\n Pa55 \r\n w0rd  "},
         {},
         "[Pa55 w0rd]",
         "[***]"},
        {"blanks that leave 3 characters", {"  a\t b  "}, {}, "a b", "a b"},
        {"a pair's blanks made one",
         {},
         {{"proxy user", "pa55  w0rd"}},
         "proxy user:pa55 w0rd",
         "***"},
        // Character references of XML and HTML, alone, again, or with percent codes.
        {"decimal and hexadecimal references", {"p@ss:w/rd"}, {}, "p&#64;ss&#x3A;w&#X2f;rd", "***"},
        {"named references", {"a<b&c>d\"e'f"}, {}, "a&lt;b&amp;c&gt;d&quot;e&apos;f.", "***."},
        {"a reference referenced", {"p@ss"}, {}, "p&amp;#64;ss", "***"},
        {"a reference percent-coded", {"p@ss"}, {}, "p%26%2364;ss", "***"},
        {"a reference of a character of two bytes", {"caf\xC3\xA9!"}, {}, "caf&#233;!", "***"},
        {"ends within a referenced character", {"caf\xC3"}, {}, "caf&#xE9;x", "***x"},
        {"ten digits are a reference", {"Abcd"}, {}, "&#0000000065;bcd", "***"},
        {"eleven digits are none", {"Abcd"}, {}, "&#00000000065;bcd", "&#00000000065;bcd"},
        {"no references",
         {"abcd"},
         {},
         "&#;abcd &#x; &#0;abcd &#1114112; &#65 &bogus;",
         "&#;*** &#x; &#0;*** &#1114112; &#65 &bogus;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        api::detail::ForgetSecrets();
        for (const std::string& secret : row.secrets)
            api::RegisterSecret(secret);
        for (const auto& [user, password] : row.pairs)
            api::RegisterCredentials(user, password);
        EXPECT_EQ(api::MaskSecrets(row.line), row.masked);
    }
}

// A URL's user information, as written and decoded, and the user and password it holds.
TEST_F(LogSecrets, AUrlsUserInformationIsHiddenInEachForm) {
    api::RegisterUrlSecrets("https://fleet%2Dops:S3cr%40t@fleet.example.com:8443/a@b");
    const struct {
        const char* line;
        const char* masked;
    } rows[] = {
        {"fleet%2Dops:S3cr%40t", "***"},
        {"fleet-ops:S3cr@t", "***"},
        {"user fleet-ops", "user ***"},
        {"password S3cr@t", "password ***"},
        {"fleet.example.com:8443/a@b", "fleet.example.com:8443/a@b"},
        {"Basic ZmxlZXQtb3BzOlMzY3JAdA==", "Basic ***"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(api::MaskSecrets(row.line), row.masked) << row.line;
    // No user information: nothing registered.
    api::detail::ForgetSecrets();
    api::RegisterUrlSecrets("https://fleet.example.com/api?contact=admin@corp.example");
    EXPECT_EQ(api::MaskSecrets("fleet.example.com/api?contact=admin"),
              "fleet.example.com/api?contact=admin");
}

// The log's sink hides them in every line before its escapes (no half escape), and a text
// bounded for a line never keeps a piece that a cut left of one.
TEST_F(LogSecrets, TheSinkAndTheBoundsHideThemWhole) {
    api::RegisterSecret("line\nfeed");
    api::RegisterSecret("back\\slash");
    api::RegisterSecret("S3cr3tCode");
    EXPECT_EQ(api::LogLineText("a line\nfeed b"), "a *** b");
    EXPECT_EQ(api::LogLineText("a back\\slash b\\"), "a *** b\\\\");
    EXPECT_EQ(api::ProgramLineText("S3cr3tCode\n"), "***\\n");
    for (std::size_t at = 1000; at <= 1024; ++at) {
        const std::string text = std::string(at, 'x') + "S3cr3tCode" + std::string(40, 'y');
        const std::string bounded = api::BoundForLog(text);
        EXPECT_EQ(bounded.find("S3c"), std::string::npos) << at << ": " << bounded.substr(990);
    }
    const std::string document = std::string(65520, ' ') + "<Message>S3cr3tCode</Message>";
    EXPECT_EQ(api::MaskDocumentForLog(document).find("S3c"), std::string::npos);
}

// A reply's own codes are hidden wherever the reply's document shows them, without being
// registered; a line through the logger holds no secret.
TEST_F(LogSecrets, AReplysCodesAreHiddenInItsDocument) {
    const std::string reply =
        "<Response><Message>Your code is PC-7781-QQ</Message><Value><PCCode> PC-7781-QQ "
        "</PCCode></Value></Response>";
    EXPECT_EQ(api::MaskDocumentForLog(reply),
              "<Response><Message>Your code is ***</Message><Value><PCCode>***</PCCode></Value>"
              "</Response>");
    EXPECT_EQ(api::MaskSecrets("PC-7781-QQ"), "PC-7781-QQ");

    fleetlink_test::TempFolder folder;
    const std::string path = folder / "agent.log";
    SetupLogger(path, false, false);
    api::RegisterCredentials("proxyuser", "Pa55word!");
    GetLogStream().error() << "<Proxy> 407 Pa55word! " << Base64("proxyuser:Pa55word!")
                           << std::endl;
    ReleaseLogger();
    const std::string log = fleetlink_test::ReadFile(path);
    EXPECT_NE(log.find("<Proxy> 407 *** ***"), std::string::npos) << log;
}

// Many secrets and a long line: every one is found wherever it stands.
TEST_F(LogSecrets, ManySecretsInALongLine) {
    std::vector<std::string> secrets;
    for (int i = 0; i < 300; ++i)
        secrets.push_back("key-" + std::to_string(i * 7919) + "-end");
    for (const std::string& secret : secrets)
        api::RegisterSecret(secret);
    // A line that nearly matches everywhere: long runs of a secret's prefix.
    std::string line, expected;
    for (int i = 0; i < 2000; ++i) {
        line += "key-key-" + secrets[i % secrets.size()] + "|";
        expected += "key-key-***|";
    }
    EXPECT_EQ(api::MaskSecrets(line), expected);
    api::RegisterSecret(std::string(5000, 'a') + "b");
    const std::string as(200000, 'a');
    EXPECT_EQ(api::MaskSecrets(as + "b"), std::string(195000, 'a') + "***");
}

// The registry keeps 4096 forms: the last that fits is hidden, the next is refused and shown,
// and every form kept before is still hidden after the refusal; one warning line says so, once.
// Each user and password pair here makes five forms (the user, the password, the pair, its
// base64 with and without padding). A form of 65536 bytes is kept, one of 65537 refused.
TEST_F(LogSecrets, TheFormsKeptStopAt4096AndThoseKeptStayHidden) {
    fleetlink_test::TempFolder folder;
    const std::string path = folder / "agent.log";
    SetupLogger(path, false, false);
    for (int i = 0; i < 819; ++i) {  // 4095 forms
        char user[8], password[8];
        std::snprintf(user, sizeof user, "u%04d", i);
        std::snprintf(password, sizeof password, "p%04d", i);
        api::RegisterCredentials(user, password);
    }
    EXPECT_EQ(api::MaskSecrets("u0000 p0818 u0818:p0818"), "*** *** ***");
    api::RegisterSecret("the last that fits");
    const std::string warning = "[Warning]\t<Log> A secret was not registered with the log";
    EXPECT_EQ(fleetlink_test::ReadFile(path).find(warning), std::string::npos);
    api::RegisterSecret("one too many");
    api::RegisterSecret("two too many");
    EXPECT_EQ(api::MaskSecrets("[the last that fits] [one too many]"), "[***] [one too many]");
    EXPECT_EQ(api::MaskSecrets("u0000 p0818 " + Base64("u0818:p0818")), "*** *** ***");

    api::detail::ForgetSecrets();
    const std::string longest(65536, 'L'), longer = "M" + std::string(65536, 'N');
    api::RegisterSecret(longest);
    api::RegisterSecret(longer);
    EXPECT_EQ(api::MaskSecrets("[" + longest + "]"), "[***]");
    EXPECT_EQ(api::MaskSecrets("[" + longer + "]"), "[" + longer + "]");
    ReleaseLogger();
    const std::string log = fleetlink_test::ReadFile(path);
    const std::size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("at most 4096 forms of secrets of at most 65536 bytes each"),
              std::string::npos)
        << log;
    // Once for the forms beyond the bound; once more only for the registry forgotten since.
    const std::size_t second = log.find(warning, first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, second + 1), std::string::npos) << log;
}

// Where outside text is reshaped before a line (a page title's blanks made one, lines joined,
// final dots cut, a cut to a bound, a reply's codes written with references), the secrets were
// hidden first.
TEST_F(LogSecrets, TheTextsReshapedBeforeTheLogHideThem) {
    api::RegisterCredentials("proxyuser7", "Pw7q  Xk9z\tRt");
    api::RegisterSecret("CONN-8c1f\n42ab");
    api::RegisterSecret("Code9q.");
    const struct {
        const char* name;
        std::string body;
        std::string shown;
    } pages[] = {
        {"a page title", "<html><head><title>Denied:  Pw7q  Xk9z\tRt\n</title></head></html>",
         "an HTML page titled \"Denied: ***\""},
        {"a page title with a line feed", "<!DOCTYPE html><title>CONN-8c1f\n42ab</title>",
         "an HTML page titled \"***\""},
        {"a page title of references", "<html><title>CONN-8c1f&#10;42ab</title></html>",
         "an HTML page titled \"***\""},
        {"a text cut", std::string(70, ' ') + std::string(70, 'x') + "Pw7q  Xk9z\tRt and more",
         "a text that is not XML (\"" + std::string(70, 'x') + "*** and mo...\")"},
    };
    for (const auto& page : pages)
        EXPECT_EQ(api::NonProtocolBody(page.body), page.shown) << page.name;

    const Poco::URI url("https://fleet.example.com/");
    EXPECT_EQ(api::FailureLine(Poco::Net::HTTPException("Not a valid integer: Code9q."), url),
              "Not a valid integer: ***. Server https://fleet.example.com/.");
    const std::string id = std::to_string(pthread_self());
    EXPECT_EQ(FormatLog("<a>CONN-8c1f\n42ab</a>\r\n", true), "[Thread_ID: " + id + "] <a>***</a>");

    // A reply's own code, written with a reference or in CDATA, quoted plainly in its message.
    for (const std::string code :
         {"PC&#45;7781-QQ", "<![CDATA[PC-7781-QQ]]>", "PC-<!-- -->7781-QQ"}) {
        const std::string reply =
            "<Response><Message>Your code is PC-7781-QQ</Message><Value>"
            "<PCCode>" +
            code + "</PCCode></Value></Response>";
        EXPECT_EQ(api::MaskDocumentForLog(reply),
                  "<Response><Message>Your code is ***</Message><Value><PCCode>***</PCCode>"
                  "</Value></Response>")
            << code;
    }
}

// The decoded views of a long line are searched around what each decoding changed: a form that
// a code changed is found wherever it stands, far from the line's start, with its codes far
// apart, or among codes everywhere.
TEST_F(LogSecrets, CodedFormsAnywhereInALongLine) {
    const std::string secret = "a@" + std::string(300, 'k') + "@z";
    api::RegisterSecret(secret);
    api::RegisterSecret("p@ss");
    const std::string coded = "a%40" + std::string(300, 'k') + "&#64;z";
    std::string line = std::string(50000, '%') + coded + std::string(50000, '&') + "p%40ss";
    EXPECT_EQ(api::MaskSecrets(line),
              std::string(50000, '%') + "***" + std::string(50000, '&') + "***");
    std::string dense, expected;
    for (int i = 0; i < 2000; ++i) {
        dense += "%70%40%73%73%25";
        expected += "***%25";
    }
    EXPECT_EQ(api::MaskSecrets(dense), expected);
}

// Bytes held now, as the allocator counts them.
long long AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

// What the registry holds after 1,000 registrations (3,000 forms) is a small multiple of the
// forms' own bytes, and nothing once it forgot them.
TEST_F(LogSecrets, TheRegistryHoldsInProportionToItsFormsAndNothingOnceForgotten) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> codes;
    std::set<std::string> forms;
    for (int i = 0; i < 500; ++i) {
        char code[32], user[16], password[32];
        std::snprintf(code, sizeof code, "CONN-%04d-%04x", i, (i * 7919) & 0xFFFF);
        std::snprintf(user, sizeof user, "user%04d", i);
        std::snprintf(password, sizeof password, "pass-%04d-word", i);
        codes.push_back(code);
        pairs.emplace_back(user, password);
        const std::string pair = std::string(user) + ":" + password;
        std::string base64 = Base64(pair);
        forms.insert({code, user, password, pair, base64});
        while (!base64.empty() && base64.back() == '=')
            base64.pop_back();
        forms.insert(base64);
    }
    std::size_t formBytes = 0;
    for (const std::string& form : forms)
        formBytes += form.size();

    const long long before = AllocatedBytes();
    for (int i = 0; i < 500; ++i) {
        api::RegisterSecret(codes[i]);
        api::RegisterCredentials(pairs[i].first, pairs[i].second);
    }
    const long long held = AllocatedBytes() - before;
    // What it holds hides them all.
    for (const std::string& form : forms)
        EXPECT_EQ(api::MaskSecrets("[" + form + "]"), "[***]") << form;
    api::detail::ForgetSecrets();
    const long long left = AllocatedBytes() - before;

    EXPECT_EQ(forms.size(), 3000u);
    EXPECT_GE(held, static_cast<long long>(formBytes)) << formBytes;
    EXPECT_LE(held, 16 * static_cast<long long>(formBytes)) << formBytes;
    EXPECT_LE(left, 0);
    EXPECT_EQ(api::MaskSecrets(codes[0]), codes[0]);
}

// Lines masked on several threads while registrations put one automaton after another in place,
// and the registry is forgotten now and then: each line is masked whole by those it began with,
// with the secret of the start or (forgotten) without (the sanitizers see no use of a freed one).
TEST_F(LogSecrets, LinesWhileRegistrationsReplaceTheAutomaton) {
    api::RegisterSecret("S3cr3t-of-the-start");
    std::string line, expected;
    for (int i = 0; i < 100; ++i) {
        line += "text S3cr3t-of-the-start p%40ss ";
        expected += "text *** p%40ss ";
    }
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string masked = api::MaskSecrets(line);
                if (masked != expected && masked != line)
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        api::RegisterSecret("later-" + std::to_string(i));
        if (i % 50 == 49) {
            api::detail::ForgetSecrets();
            api::RegisterSecret("S3cr3t-of-the-start");
        }
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
