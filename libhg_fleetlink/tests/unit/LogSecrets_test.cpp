// The secrets the agent knows are hidden in every line, in each form in which they travel,
// whoever repeats them; a secret of fewer than 4 characters is not searched for.
#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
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
// and every form kept before is still hidden after the refusal. Each user and password pair
// here makes five forms (the user, the password, the pair, its base64 with and without padding).
TEST_F(LogSecrets, TheFormsKeptStopAt4096AndThoseKeptStayHidden) {
    for (int i = 0; i < 819; ++i) {  // 4095 forms
        char user[8], password[8];
        std::snprintf(user, sizeof user, "u%04d", i);
        std::snprintf(password, sizeof password, "p%04d", i);
        api::RegisterCredentials(user, password);
    }
    EXPECT_EQ(api::MaskSecrets("u0000 p0818 u0818:p0818"), "*** *** ***");
    api::RegisterSecret("the last that fits");
    api::RegisterSecret("one too many");
    EXPECT_EQ(api::MaskSecrets("[the last that fits] [one too many]"), "[***] [one too many]");
    EXPECT_EQ(api::MaskSecrets("u0000 p0818 " + Base64("u0818:p0818")), "*** *** ***");
}

}  // namespace
