// A server URL may carry a user name and a password, whatever characters they hold ('#', '?',
// '/', '@', ':', '%', '[', ']', blanks, look-alikes of "@" percent-coded to any depth): none of it
// reaches a log line, neither when Connection.xml is loaded nor in the lines of a failed
// exchange, whether the URL parses or not. The log shows a URL's authority only where it is a
// plain host and port, and its rest only where it is plain. A URL that the parser would read
// otherwise than it is meant (no "//" after the scheme, a password that ends the host early, a
// host that is not plain) is refused when it is loaded.
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <random>

#include <hg/testing/FakeServer.h>

#include "../unit/TestSupport.h"
#include "ProtocolSupport.h"
#include "api/FailureLines.h"
#include "api/HttpTransport.h"
#include "api/LogMask.h"
#include "api/RegisterPCRequest.h"
#include "task/TaskBase.h"

using namespace hg::fleetlink;

namespace {

class Exchange : public task::TaskBase {
public:
    Exchange() : TaskBase("ExchangeTest") {}
    bool runTask() override { return true; }
};

// The pieces of every password below, and the user name: none may appear in the log.
const char* const kSecrets[] = {"Zq1", "Wv2", "Us3r"};

// Whether the text holds one of them, in any case: a host is shown in lower case.
bool HoldsASecret(const std::string& text) {
    const std::string lowered = Poco::toLower(text);
    for (const char* secret : kSecrets) {
        if (lowered.find(Poco::toLower(std::string(secret))) != std::string::npos)
            return true;
    }
    return false;
}

// Each URL (H: the stand-in server's host and port) through Connection.xml, then, where it
// parses, through an exchange, whose failure goes on to the task that logs it again: the plain
// server answers 503, a TLS URL fails its handshake with it, a URL that the parser reads
// otherwise than it is meant goes to a closed port or to a host whose name cannot be (it holds
// a ":"), and one whose user name the parser takes for a scheme other than https and http, or
// whose host is not plain, is refused before anything is sent. The load line shows the URL as
// `shown`; no line, and no failure handed on, holds a piece of the password or the user name,
// in any case.
TEST(ServerUrlPasswords, NoLineHoldsAPieceOfTheUserInformation) {
    protocol_test::ResetSettings();
    config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
    hg::testing::FakeServerOptions options;
    options.plain = true;
    options.script = R"({"rules": [{"status": 503, "message": "Maintenance"}]})";
    hg::testing::FakeServer server(options);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    fleetlink_test::TempFolder folder;
    fleetlink_test::LogCapture log("debug");
    const std::string path = folder / "Connection.xml";
    const char* const kBeforeTheAt = "has a \"/\", \"?\" or \"#\" before its last \"@\"";
    const char* const kNoPort = "is not a URL (bad or invalid port number).";
    const char* const kOtherScheme = "has a scheme other than https and http";
    const char* const kNotPlain = "has a host that is not a plain host name or address";
    const struct Case {
        std::string url;    // H: the server's host and port
        const char* load;   // "" loaded; else the load line's words after the path
        std::string shown;  // how the URL appears in the lines
    } cases[] = {
        // A '#', '?' or '/' ends the host early: the parser refuses a port that is not a
        // number, and takes one that is (the user's "name" then its host). Which is meant
        // cannot be told, so nothing after the scheme is shown.
        {"https://Us3r:Zq1#Wv2@H/a", kNoPort, "https://..."},
        {"http://127.0.0.1:1#Zq1Wv2@H/a", kBeforeTheAt, "http://..."},
        {"https://Us3r:Zq1?Wv2@H/a", kNoPort, "https://..."},
        {"http://127.0.0.1:1?Zq1Wv2@H/a", kBeforeTheAt, "http://..."},
        {"https://Us3r:Zq1/Wv2@H/a", kNoPort, "https://..."},
        {"http://127.0.0.1:1/Zq1Wv2@H/a", kBeforeTheAt, "http://..."},
        // The parser takes these as user information.
        {"https://Us3r:Zq1@Wv2@H/a", "", "https://...@H/a"},
        {"https://Us3r:Zq1:Wv2@H/a", "", "https://...@H/a"},
        {"https://Us3r:Zq1%Wv2@H/a", "", "https://...@H/a"},
        {"https://Us3r:Zq1%2FWv2@H/a", "", "https://...@H/a"},
        {"https://Us3r:Zq1 Wv2@H/a", "", "https://...@H/a"},
        {"https://Us3r:Zq1%2540Wv2@H/a", "", "https://...@H/a"},
        {"http://Us3r:Zq1Wv2@H/a?next=https://elsewhere", "is plain http",
         "http://...@H/a?next=https://elsewhere"},
        // A password ended by "%40" or by a look-alike of "@" (U+FF20, U+FE6B), which the parser
        // takes for a piece of the host or of a port: the host is not plain, and is refused.
        {"https://Us3r:Zq1Wv2%40H/a", kNoPort, "https://..."},
        {"http://Zq1Wv2%40H/a", kNotPlain, "http://..."},
        {"http://Zq1Wv2\xEF\xBC\xA0H/a", kNotPlain, "http://..."},
        {"https://Us3r:Zq1Wv2\xEF\xB9\xABH/a", kNoPort, "https://..."},
        // And so by their percent codes, once or more.
        {"https://Us3r:Zq1Wv2%EF%BC%A0H/a", kNoPort, "https://..."},
        {"http://Zq1Wv2%ef%b9%abH/a", kNotPlain, "http://..."},
        {"http://Zq1Wv2%2540H/a", kNotPlain, "http://..."},
        {"http://Zq1Wv2%252540H/a", kNotPlain, "http://..."},
        // An "@" of the path written as the refusal asks: the URL is taken, and the path that
        // holds it is not shown.
        {"http://H/agents/%40me", "is plain http", "http://H/..."},
        // No "//" after the scheme: no host at all, and a "://" later on.
        {"https:Us3r:Zq1Wv2@H/a", "names no host after \"//\"", "..."},
        {"http:Us3r:Zq1Wv2@H/a?x=https://elsewhere", "names no host after \"//\"", "..."},
        // A user name that begins with "[": up to the first "/", "?" or "#" the text reads as
        // an address in brackets, and the parser takes it for one (dropping what follows its
        // "]"), but none is: the ":" before the password is no address's.
        {"https://[Us3r:Zq1]Wv2#x@H/a", kBeforeTheAt, "https://..."},
        {"https://[Us3r:Zq1]/Wv2@H/a", kBeforeTheAt, "https://..."},
        {"http://[Us3r:Zq1]Wv2?x@H/a", kBeforeTheAt, "http://..."},
        {"https://[Us3r:Zq1]:1/Wv2@H/a", kBeforeTheAt, "https://..."},
        {"https://[Us3r:Zq1]Wv2@H/a", "", "https://...@H/a"},
        // A password that holds a "]" before the "/", "?" or "#".
        {"https://Us3r:Zq1]#Wv2@H/a", kNoPort, "https://..."},
        {"https://Us3r:Zq1]?Wv2@H/a", kNoPort, "https://..."},
        {"https://Us3r:Zq1]/Wv2@H/a", kNoPort, "https://..."},
        // An address in brackets after the user information, with a port and without (a
        // closed port, and one where nothing listens).
        {"http://Us3r:Zq1Wv2@[::1]:1/a", "is plain http", "http://...@[::1]:1/a"},
        {"https://Us3r:Zq1Wv2@[::1]/a", "", "https://...@[::1]/a"},
        {"https://[Us3r:Zq1@Wv2@[::1]:1/a", "", "https://...@[::1]:1/a"},
        // An address with a port before an "@" of the path: the port may be a password.
        {"http://[::1]:1/Zq1Wv2@H/a", kBeforeTheAt, "http://..."},
        // An address in brackets, whole, before an "@" of the path: it may be a user name that
        // begins with "[" and a password that completes the address ("[" and ":1]/Zq1Wv2",
        // "[fe80" and ":1]?Zq1Wv2"), then holds a ":" or not.
        {"https://[::1]/Zq1Wv2@H/a", kBeforeTheAt, "https://..."},
        {"https://[fe80::1]?Zq1Wv2@H/a", kBeforeTheAt, "https://..."},
        {"https://[::1]#Zq1:Wv2@H/a", kBeforeTheAt, "https://..."},
        {"http://[::ffff:127.0.0.1]/Zq1:Wv2@H/a", kBeforeTheAt, "http://..."},
        // A user name that reads as a scheme and a password that begins with "//" and holds a
        // "/", "?" or "#", with no ":" before it: the parser takes the user name for the scheme
        // and the password's first piece for the host (here an address, so that the exchange
        // meets a closed port rather than a name server).
        {"Us3r://Zq1/Wv2@H/a", kOtherScheme, "..."},
        {"admin://Zq1/Wv2@H/a", kOtherScheme, "..."},
        {"svc.agent://Zq1#Wv2@H/a", kOtherScheme, "..."},
        {"admin://Zq1?Wv2@H/a", kOtherScheme, "..."},
        {"https://127.0.0.1#Zq1Wv2@H/a", kBeforeTheAt, "https://..."},
        {"https://127.0.0.1/Zq1?Wv2@H/a", kBeforeTheAt, "https://..."},
        {"http://127.0.0.1?Zq1#Wv2@H/a", kBeforeTheAt, "http://..."},
        {"http://127.0.0.1//Zq1Wv2@H/a", kBeforeTheAt, "http://..."},
    };
    for (const Case& c : cases) {
        std::string url = c.url, shown = c.shown;
        if (const size_t h = url.find('H'); h != std::string::npos)
            url.replace(h, 1, host);
        if (const size_t h = shown.find('H'); h != std::string::npos)
            shown.replace(h, 1, host);
        SCOPED_TRACE(url);
        const size_t before = log.text().size();

        fleetlink_test::WriteFile(path, "<Connection><URL>" + url +
                                            "</URL><ConnectionCode>CONN-1</ConnectionCode>"
                                            "</Connection>");
        const bool loaded = config::Connection::Inst()->load(path);
        const std::string loading = log.text().substr(before);
        EXPECT_EQ(loaded, std::string(c.load).empty() || std::string(c.load) == "is plain http")
            << loading;
        if (*c.load) {
            EXPECT_NE(
                loading.find("<Connection> The server URL " + shown + " in " + path + " " + c.load),
                std::string::npos)
                << loading;
        } else {
            EXPECT_EQ(loading, "");
        }

        bool parses = true;
        try {
            Poco::URI parsed(url);
        } catch (const Poco::SyntaxException&) {
            parses = false;
        }
        if (parses) {
            const size_t exchanged = log.text().size();
            api::RegisterPCRequest request;
            // The failure goes on to the task, which logs its words again.
            try {
                Exchange().runClientSession(Poco::URI(url), &request);
                ADD_FAILURE() << "the exchange did not fail";
            } catch (const task::LoggedFailure& e) {
                EXPECT_FALSE(HoldsASecret(e.displayText())) << e.displayText();
            }
            const std::string lines = log.text().substr(exchanged);
            EXPECT_NE(lines.find("[Error]\t<ClientSession> "), std::string::npos) << lines;
            EXPECT_NE(lines.find("Server " + shown), std::string::npos) << lines;
        }
        const std::string written = log.text().substr(before);
        EXPECT_FALSE(HoldsASecret(written)) << written;
    }
    protocol_test::ResetSettings();
}

// A password that holds a "/", without a user name before it: the parser takes the piece before
// the "/" for the host, and the network layer's words name the host it could not find. The line
// shows nothing after the scheme, and neither it nor the failure handed on to the task (which
// logs it again) quotes those words.
TEST(ServerUrlPasswords, AFailureHandedOnQuotesNothingTheLineHides) {
    protocol_test::ResetSettings();
    config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
    const std::string url = "http://Zq1Wv2.invalid/x@fleet.invalid/a";
    ASSERT_EQ(api::ShownUrl(url), "http://...");
    fleetlink_test::LogCapture log("debug");
    api::RegisterPCRequest request;
    std::string handedOn;
    try {
        Exchange().runClientSession(Poco::URI(url), &request);
        ADD_FAILURE() << "the exchange did not fail";
    } catch (const task::LoggedFailure& e) {
        handedOn = e.displayText();
    }
    std::string line;
    for (const std::string& each : fleetlink_test::Lines(log.text())) {
        if (each.find("\t[Error]\t<ClientSession> ") != std::string::npos)
            line = each.substr(each.find("<ClientSession> "));
    }
    EXPECT_EQ(line, "<ClientSession> Server http://...: host not found.");
    EXPECT_FALSE(HoldsASecret(handedOn)) << handedOn;
    EXPECT_FALSE(HoldsASecret(log.text())) << log.text();
    protocol_test::ResetSettings();
}

// A host that is not plain (a user name and password that the parser took for the host, behind
// a mark that is no "@") is never handed on: neither to a resolver as a name nor, through the
// proxy of Proxy.xml, to the proxy; the exchange fails with one line that shows none of it.
TEST(ServerUrlPasswords, AHostThatIsNotPlainIsSentNowhere) {
    protocol_test::ResetSettings();
    config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
    hg::testing::TinyProxy proxy("agent", "s3cret");
    protocol_test::UseProxy(proxy.port(), "agent", "s3cret");
    fleetlink_test::LogCapture log("debug");
    for (const char* url :
         {"http://Us3r%3AZq1Wv2%40127.0.0.1:1/a", "http://Zq1Wv2%2540127.0.0.1:1/a",
          "https://Us3r\uFF1AZq1Wv2\uFF20127.0.0.1:1/a", "http://Zq1Wv2\U000E0040127.0.0.1:1/a"}) {
        SCOPED_TRACE(url);
        api::RegisterPCRequest request;
        EXPECT_THROW(Exchange().runClientSession(Poco::URI(url), &request), task::LoggedFailure);
    }
    EXPECT_FALSE(HoldsASecret(proxy.log())) << proxy.log();
    EXPECT_FALSE(HoldsASecret(log.text())) << log.text();
    size_t refusals = 0;
    const std::string refusal =
        "The server's host is not a plain host name or address; nothing is sent. Server http";
    for (const std::string& line : fleetlink_test::Lines(log.text()))
        refusals += line.find(refusal) != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 4u) << log.text();
    protocol_test::ResetSettings();
}

// The masking itself, over passwords of every troublesome character in every order: what the
// log shows of a URL, from its text or parsed, holds no piece of the password or the user name,
// and still shows the host after them where the password leaves the authority whole (it holds
// no "/", "?" or "#"). Among the user names, one that begins with "[" and one that reads as an
// address in brackets.
TEST(ServerUrlPasswords, TheShownUrlHidesEveryFormOfAPassword) {
    const std::string alphabet = "#?/@:% %2F%40\t&=;[]x9";
    std::mt19937 random(20260114);
    std::uniform_int_distribution<size_t> length(0, 12), pick(0, alphabet.size() - 1);
    const char* const forms[] = {"https://Us3r:@s.test/a",  "http://Us3r:@s.test:8080/a?b=c",
                                 "https:Us3r:@s.test/a",    "HTTPS://Us3r:@S.TEST/a#f",
                                 "https://[Us3r:@s.test/a", "https://[::1]:@s.test/a"};
    for (int round = 0; round < 3000; ++round) {
        std::string password = "Zq1";
        for (size_t n = length(random); n > 0; --n)
            password += alphabet[pick(random)];
        password += "Wv2";
        std::string url = forms[round % std::size(forms)];
        url.insert(url.find(":@") + 1, password);
        SCOPED_TRACE(url);
        std::vector<std::string> shown = {api::ShownUrl(url)};
        try {
            shown.push_back(api::ShownUrl(Poco::URI(url)));
        } catch (const Poco::SyntaxException&) {
            // Shown from its text alone.
        }
        // And as the log's sink writes them.
        for (std::size_t i = 0, n = shown.size(); i < n; ++i)
            shown.push_back(api::LogLineText(shown[i]));
        const bool authorityWhole = url.find("://") != std::string::npos &&
                                    password.find_first_of("/?#") == std::string::npos;
        for (const std::string& text : shown) {
            EXPECT_FALSE(HoldsASecret(text)) << text;
            if (authorityWhole) {
                EXPECT_NE(Poco::toLower(text).find("s.test"), std::string::npos) << text;
            }
        }
        if (HasFailure())
            break;
    }
}

// A user name or password of generated bytes: pieces with a meaning in a URL ("[", "]", ":",
// "@", "/", "?", "#", "%", "//", percent codes, what reads as a scheme or an address), blanks,
// control characters, non-ASCII text and bytes that are part of no UTF-8 character, letters and
// digits, or nothing at all; and now and then percent-encoded whole.
std::string GeneratedUserPart(std::mt19937& random) {
    static const char* const kPieces[] = {"[",         "]",         ":",        "@",
                                          "/",         "?",         "#",        "%",
                                          "//",        "://",       "%2F",      "%40",
                                          "%3A",       "%23",       "%5B%5D",   " ",
                                          "\t",        "\n",        "\xC3\xA9", "\xE6\x97\xA5",
                                          "\xFF\xFE",  "\xC3",      "https",    "http",
                                          "admin",     "svc.agent", "[::1]",    "::1",
                                          "127.0.0.1", "fe80::1",   ".",        "+-"};
    std::uniform_int_distribution<int> count(0, 9), kind(0, 9), byte(0, 255),
        piece(0, std::size(kPieces) - 1), alnum(0, 61);
    const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (int n = count(random); n > 0; --n) {
        const int k = kind(random);
        if (k < 3)
            text += static_cast<char>(byte(random));
        else if (k < 6)
            text += letters[alnum(random)];
        else
            text += kPieces[piece(random)];
    }
    if (kind(random) == 0) {
        std::string encoded;
        Poco::URI::encode(text, ":@/?#[]%", encoded);
        return encoded;
    }
    return text;
}

// Generated URLs of many shapes, with user names and passwords of every byte: no run of three
// characters of the password shows in the text form or the parser's form, whether as written,
// escaped as the log escapes it, percent-encoded or decoded (the parser's form re-encodes and
// decodes), unless the rest of the URL, or the "...@" that stands for what is hidden, holds the
// same run. Deterministic: a fixed seed and a fixed count.
TEST(ServerUrlPasswords, NoThreeCharactersOfAPasswordAreShown) {
    const char* const schemes[] = {"https", "http", "HTTPS", "Http", "ftp", "svc.agent", ""};
    // Where the password (P) stands among the scheme (S), the user name (U) and the rest (R).
    // "S://P@R": the whole user information is the password; "U:P@R": the user name reads as a
    // scheme.
    const char* const shapes[] = {"S://U:P@R", "S://P@R", "S:U:P@R",    "U:P@R",
                                  ":U:P@R",    "//U:P@R", "S://U:P@x@R"};
    const char* const rests[] = {"fleet.example.com/a",
                                 "fleet.example.com:8443/a?b=c#f",
                                 "[::1]:8443/api",
                                 "127.0.0.1:1",
                                 "fleet.example.com/a?to=x@y",
                                 "fleet.example.com/#@me",
                                 "",
                                 "h"};
    std::mt19937 random(20260302);
    std::uniform_int_distribution<int> shape(0, std::size(shapes) - 1),
        scheme(0, std::size(schemes) - 1), rest(0, std::size(rests) - 1), slashes(0, 2);
    // The password in each form that the log could show of it.
    const auto forms = [](const std::string& text) {
        std::vector<std::string> out = {text, api::LogLineText(text)};
        std::string encoded;
        Poco::URI::encode(text, "?#", encoded);
        out.push_back(encoded);
        try {
            std::string decoded;
            Poco::URI::decode(text, decoded);
            out.push_back(decoded);
        } catch (const Poco::SyntaxException&) {
            // A "%" without its two digits: nothing decodes it.
        }
        for (std::string& form : out)
            form = Poco::toLower(form);
        return out;
    };
    for (int round = 0; round < 10000; ++round) {
        const std::string user = GeneratedUserPart(random);
        std::string password = GeneratedUserPart(random);
        // The class of a user name that reads as a scheme: a password that begins with "//".
        if (slashes(random) == 0)
            password = "//" + password;
        const std::string s = schemes[scheme(random)], r = rests[rest(random)];
        const std::string layout = shapes[shape(random)];
        const auto filled = [&](const std::string& p) {
            std::string text;
            for (const char c : layout)
                text += c == 'S'   ? s
                        : c == 'U' ? user
                        : c == 'P' ? p
                        : c == 'R' ? r
                                   : std::string(1, c);
            return text;
        };
        const std::string url = filled(password);
        // What may show without telling anything of the password.
        std::string open;
        const std::size_t last = url.rfind('@');
        for (const std::string& part :
             {filled(""), "...@" + url.substr(last + 1), std::string("https://...@http://...@")}) {
            for (const std::string& form : forms(part))
                open += form + "\n";
        }
        std::vector<std::string> shown = {api::ShownUrl(url)};
        try {
            shown.push_back(api::ShownUrl(Poco::URI(url)));
        } catch (const Poco::SyntaxException&) {
            // Shown from its text alone.
        }
        for (const std::string& form : forms(password)) {
            for (std::size_t i = 0; i + 3 <= form.size(); ++i) {
                const std::string run = form.substr(i, 3);
                if (open.find(run) != std::string::npos)
                    continue;
                for (const std::string& text : shown) {
                    EXPECT_EQ(Poco::toLower(text).find(run), std::string::npos)
                        << "url " << api::LogLineText(url) << " shown " << text << " run "
                        << api::LogLineText(run);
                }
            }
        }
        if (HasFailure())
            break;
    }
}

// The log shows an authority only where it is a plain host (ASCII letters, digits, "-" and ".",
// or an address in brackets) with a port the URL can hold (up to 65535) or none, after user
// information that it hides as "...", and with no "@" after it; the rest where it is plain
// (ASCII letters, digits, - . _ ~ ! $ & ' ( ) * + , ; = : / ? # and percent codes of those or of
// a blank), else its first mark and "...". Whatever else a URL holds, nothing after its scheme
// is shown, so that no look-alike of "@", however coded, shows what stands before it. The scheme
// is named only where it is exactly https or http followed by "://" (in any case; shown in
// lower case). A plain text is shown whole, its scheme in lower case. The parser's form is shown by the same rule from the text the parser makes (which
// drops what stands before the second-to-last "@" of an authority: "a@@b" has no user
// information for it).
TEST(ServerUrlPasswords, OnlyAPlainHostAndAPlainRestAreShown) {
    const struct {
        const char* url;
        const char* shown;   // from the text
        const char* parsed;  // from the parsed URL, which parses; null: as from the text,
                             // where it parses
    } cases[] = {
        // Plain: shown whole, its port, an address in brackets, percent codes of plain
        // characters and of a blank.
        {"https://fleet.example.com/a", "https://fleet.example.com/a", nullptr},
        // The scheme in lower case, as in every form.
        {"HTTPS://fleet.example.com:8443/a?b=c&d=e#f", "https://fleet.example.com:8443/a?b=c&d=e#f",
         nullptr},
        {"Http://fleet.example.com/a", "http://fleet.example.com/a", nullptr},
        {"https://[::1]:8443/api", "https://[::1]:8443/api", nullptr},
        {"ftp://fleet.example.com/a", "ftp://fleet.example.com/a", nullptr},
        {"https://fleet.example.com/a%41%2F%3F%23%20b",
         "https://fleet.example.com/a%41%2F%3F%23%20b", "https://fleet.example.com/aA/%3F%23%20b"},
        {"fleet.example.com/a", "fleet.example.com/a", nullptr},
        // Percent codes at the text's end: a whole code of a plain character, or of none; one cut
        // short.
        {"https://fleet.example.com/a%41", "https://fleet.example.com/a%41",
         "https://fleet.example.com/aA"},
        {"https://fleet.example.com/a%40", "https://fleet.example.com/...", "https://..."},
        {"https://fleet.example.com/a%4", "https://fleet.example.com/...", nullptr},
        {"https://fleet.example.com/a%", "https://fleet.example.com/...", nullptr},
        {"https://fleet.example.com/a%25", "https://fleet.example.com/...", nullptr},
        // A host or port that is not plain hides everything after the scheme: an underscore, a
        // port of anything but digits or of nothing, an address cut short or with a zone, a
        // character beyond ASCII, a control character.
        {"https://fleet_x.example.com/a", "https://...", nullptr},
        {"https://fleet.example.com:84a3/a", "https://...", nullptr},
        // A port the URL can hold, at its bounds: one to five digits, up to 65535.
        {"https://fleet.example.com:65535/a", "https://fleet.example.com:65535/a", nullptr},
        {"https://fleet.example.com:65536/a", "https://...", nullptr},
        {"https://fleet.example.com:0/a", "https://fleet.example.com:0/a", nullptr},
        {"https://fleet.example.com:00443/a", "https://fleet.example.com:00443/a",
         "https://fleet.example.com/a"},
        {"https://fleet.example.com:000443/a", "https://...", "https://fleet.example.com/a"},
        {"https://fleet.example.com:4294967739/a", "https://...", nullptr},
        {"https://[::1]:65535/a", "https://[::1]:65535/a", nullptr},
        {"https://[::1]:65536/a", "https://...", nullptr},
        {"https://[::1]:/a", "https://...", "https://[::1]/a"},
        {"https://[::1]x/a", "https://...", "https://[::1]/a"},
        {"https://[::1]x:1/a", "https://...", "https://[::1]/a"},
        {"https://fleet.example.com:", "https://...", "https://fleet.example.com"},
        {"https://us3r:zq1@fleet.example.com:/a", "https://...", "https://...@fleet.example.com/a"},
        {"https://fleet.example.com:/a", "https://...", "https://fleet.example.com/a"},
        {"https://[::1/a", "https://...", nullptr},
        {"https://[fe80::1%25eth0]/a", "https://...", nullptr},
        {"https://[fleet.example.com]/a", "https://...", "https://fleet.example.com/a"},
        {"https://b\u00FCcher.example/a", "https://...", nullptr},
        {"https://fleet\n\x1B[2J.example.com/", "https://...", nullptr},
        // A rest that is not plain (a percent code of "@", a character beyond ASCII, a control
        // character) is "..." after its first mark; the plain host is shown. An "@" after the
        // authority hides all after the scheme: the parser's form decodes "%40" to one.
        {"https://fleet.example.com/agents/@me/register", "https://...", nullptr},
        {"https://fleet.example.com/a?mail=x@y#z@w", "https://...", nullptr},
        {"https://fleet.example.com/#@me", "https://...", nullptr},
        {"https://fleet.example.com:8443/agents/@me", "https://...", nullptr},
        {"ftp://fleet.example.com/@me", "...", nullptr},
        {"https://fleet.example.com/agents/%40me", "https://fleet.example.com/...", "https://..."},
        {"https://fleet.example.com/%EF%BC%A1", "https://fleet.example.com/...", nullptr},
        {"https://fleet.example.com/%%40", "https://fleet.example.com/...", nullptr},
        {"https://fleet.example.com/a\n\x1B]0;t\x07", "https://fleet.example.com/...", nullptr},
        // User information before the authority's last "@" is hidden, whatever it holds; where
        // the host after it is not plain, the rest is hidden too.
        {"https://us3r:zq1@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        {"https://us3r:zq1@@fleet.example.com/a", "https://...@fleet.example.com/a",
         "https://fleet.example.com/a"},
        {"https://us3r:zq1\xEF\xBC\xA0wv2@fleet.example.com/a", "https://...@fleet.example.com/a",
         nullptr},
        {"https://user:pa%2540ss@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://us3r:zq1@[::1]:8443/a", "https://...@[::1]:8443/a", nullptr},
        {"https://[us3r:zq1@[::1]/a", "https://...@[::1]/a", nullptr},
        {"https://us3r:zq1@wv2%40fleet.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1@fleet.example.com/a@b", "https://...", nullptr},
        // A password ended by a look-alike of "@", written, percent-coded once, twice or more,
        // overlong, in full-width or %u forms, or as a tag character: never a plain host.
        {"http://ops%3Apw%40fleet.example.com/", "http://...", nullptr},
        {"http://ops\uFF1Apw\uFF20fleet.example.com/", "http://...", nullptr},
        {"http://pw\uFF20fleet.example.com/", "http://...", nullptr},
        {"https://us3r:zq1%40fleet.example.com/a", "https://...", nullptr},
        {"https://zq1wv2%2540fleet.example.com/a", "https://...", nullptr},
        {"https://zq1wv2%25252540fleet.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%EF%BC%A0host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%25EF%25BC%25A0host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%C1%80host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%E0%81%80host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%F0%80%81%80host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1\uFF0540host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%\xEF\xBC\x94\xEF\xBC\x90host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%u0040host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1%uFF20host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1\xF3\xA0\x81\x80host.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1\xEF\xB9\xABhost.example.com/a", "https://...", nullptr},
        // A password holding a "/", "?" or "#" ends the authority early; what stands after it is
        // no plain rest.
        {"https://us3r:1234/wv2@fleet.example.com/a", "https://...", nullptr},
        {"https://us3r/x:zq1@fleet.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1@x/wv2@fleet.example.com/a", "https://...", nullptr},
        {"https://us3r:zq1@@x/wv2@fleet.example.com/a", "https://...", nullptr},
        {"https://[u:pa]ss#word@fleet.example.com/", "https://...", nullptr},
        {"https://[admin:s3cr]t/x@fleet.example.com/a", "https://...", nullptr},
        {"https://[dead:beef]#pw@fleet.example.com/", "https://...", nullptr},
        {"https://[a:b::c]/d:e@fleet.example.com/", "https://...", nullptr},
        {"https://[::1]/agents/@me", "https://...", nullptr},
        // No "//" after the scheme: nothing of it is shown where it is not plain.
        {"https:us3r:zq1wv2@fleet.example.com/a", "...", nullptr},
        {"us3r:zq1wv2@fleet.example.com/a", "...", nullptr},
        // A user name that reads as a scheme, a password that begins with "//" and holds a "/",
        // "?" or "#": the parser's scheme and host are the user name and a piece of the password.
        {"admin://S3cr/et@fleet.lan/", "...", nullptr},
        {"admin://S3cr@fleet.lan/", "...@fleet.lan/", nullptr},
        {"svc.agent://S3cr#et@fleet.lan/", "...", nullptr},
        {"https://S3cr#et@fleet.lan/", "https://...", nullptr},
        {"http://S3cr?et@fleet.lan/", "http://...", nullptr},
        {"HTTPS://S3cr/et@fleet.lan/", "https://...", nullptr},
        // The scheme is named only when it is exactly https or http followed by "://".
        {"https:/S3cr/et@fleet.lan/", "...", nullptr},
        {"httpss://S3cr/et@fleet.lan/", "...", nullptr},
        {"http:S3cr@fleet.lan/", "...", nullptr},
        // No scheme: the parser drops the ":" that begins the text, and what follows it reads
        // as one.
        {":zq1://x@fleet.example.com/a", "...", "...@fleet.example.com/a"},
        {":Us3r@Zq1Wv2://x@fleet.example.com/a", "...", "..."},
        {":zq1@wv2@fleet.example.com/a", "...", "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // As the log's sink writes it.
        const auto logged = [](const std::string& shown) { return api::LogLineText(shown); };
        EXPECT_EQ(logged(api::ShownUrl(std::string(c.url))), c.shown);
        if (c.parsed) {
            // A row about the parser's form: it parses.
            EXPECT_EQ(logged(api::ShownUrl(Poco::URI(c.url))), c.parsed);
            continue;
        }
        try {
            EXPECT_EQ(logged(api::ShownUrl(Poco::URI(c.url))), c.shown);
        } catch (const Poco::SyntaxException&) {
            // Shown from its text alone.
        }
    }
}

// The network layer's words may quote any piece of the URL it was given (the host, a port, a
// path): they stand in the failure's line only where the URL is shown whole and its parsed host
// is plain, never beside a URL of which the line hides a piece, also one whose host is a
// password and the rest. So for a proxy: words beside a proxy host that is not plain (a user
// name and password before it, as http_proxy has them) are left out; the line names the proxy by
// the same rule.
TEST(ServerUrlPasswords, AFailuresWordsStandOnlyBesideAUrlShownWhole) {
    const struct {
        const char* url;
        const char* words;  // the network layer's
        const char* line;
        const char* proxyHost = "";
        unsigned proxyPort = 0;
    } cases[] = {
        {"https://us3r@zq1./wv2@fleet.example.com/a", "Cannot reach zq1.", "Server https://...."},
        {"https://us3r:zq1@fleet.example.com/a", "Cannot reach fleet.example.com",
         "Server https://...@fleet.example.com/a."},
        // A password without a user name, ended by a mark the parser does not read as "@": the
        // parser's host is the password and the rest.
        {"https://zq1wv2%40fleet.example.com/a", "Host not found: zq1wv2%40fleet.example.com",
         "Server https://...."},
        {"https://zq1wv2\xEF\xBC\xA0host.example.com/a",
         "Host not found: zq1wv2\xEF\xBC\xA0host.example.com", "Server https://...."},
        {"https://fleet.example.com/a%40zq1", "Not found: /a@zq1", "Server https://...."},
        // A URL shown whole: the words stay.
        {"https://zq1./a", "Cannot reach zq1.", "Cannot reach zq1. Server https://zq1./a."},
        // Through a proxy.
        {"https://fleet.example.com/a", "Host not found: ops:s3cr3t@127.0.0.1",
         "Server https://fleet.example.com/a through the proxy http://...@127.0.0.1:3128.",
         "ops:s3cr3t@127.0.0.1", 3128},
        {"https://fleet.example.com/a", "Cannot reach OPS:S3CR3T@PROXY.LAN",
         "Server https://fleet.example.com/a through the proxy http://...@proxy.lan:8080.",
         "ops:s3cr3t@proxy.lan", 8080},
        {"https://fleet.example.com/a", "Cannot reach ops%3As3cr3t%40proxy.lan",
         "Server https://fleet.example.com/a through the proxy http://....",
         "ops%3As3cr3t%40proxy.lan", 8080},
        {"https://fleet.example.com/a", "Cannot reach proxy.lan",
         "Cannot reach proxy.lan. Server https://fleet.example.com/a through the proxy "
         "http://proxy.lan:8080.",
         "proxy.lan", 8080},
        {"https://fleet.example.com/a", "Cannot reach ::1",
         "Cannot reach ::1. Server https://fleet.example.com/a through the proxy "
         "http://[::1]:8080.",
         "::1", 8080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Poco::URI url(c.url);
        EXPECT_EQ(api::FailureLine(Poco::IOException(c.words), url, api::ShownUrl(url), c.proxyHost,
                                   c.proxyPort),
                  c.line);
    }
}

}  // namespace
