// A server URL may carry a user name and a password, whatever characters they hold ('#', '?',
// '/', '@', ':', '%', '[', ']', blanks): none of it reaches a log line, neither when
// Connection.xml is loaded nor in the lines of a failed exchange, whether the URL parses or
// not. A URL that the parser would read otherwise than it is meant (no "//" after the scheme, a
// password that ends the host early) is refused when it is loaded.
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
// parses, through an exchange: the plain server answers 503, a TLS URL fails its handshake
// with it, and a URL that the parser reads otherwise than it is meant goes to a closed port or
// to a host whose name cannot be (it holds a ":"). The load line shows the URL as `shown`; no
// line holds a piece of the password or the user name, in any case.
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
    const struct Case {
        std::string url;    // H: the server's host and port
        const char* load;   // "" loaded; else the load line's words after the path
        std::string shown;  // how the URL appears in the lines
    } cases[] = {
        // A '#', '?' or '/' ends the host early: the parser refuses a port that is not a
        // number, and takes one that is (the user's "name" then its host). Which is meant
        // cannot be told, so neither is shown as the host.
        {"https://Us3r:Zq1#Wv2@H/a", kNoPort, "https://...@H/a"},
        {"http://127.0.0.1:1#Zq1Wv2@H/a", kBeforeTheAt, "http://...@H/a"},
        {"https://Us3r:Zq1?Wv2@H/a", kNoPort, "https://...@H/a"},
        {"http://127.0.0.1:1?Zq1Wv2@H/a", kBeforeTheAt, "http://...@H/a"},
        {"https://Us3r:Zq1/Wv2@H/a", kNoPort, "https://...@H/a"},
        {"http://127.0.0.1:1/Zq1Wv2@H/a", kBeforeTheAt, "http://...@H/a"},
        // The parser takes these as user information.
        {"https://Us3r:Zq1@Wv2@H/a", "", "https://H/a"},
        {"https://Us3r:Zq1:Wv2@H/a", "", "https://H/a"},
        {"https://Us3r:Zq1%Wv2@H/a", "", "https://H/a"},
        {"https://Us3r:Zq1%2FWv2@H/a", "", "https://H/a"},
        {"https://Us3r:Zq1 Wv2@H/a", "", "https://H/a"},
        {"http://Us3r:Zq1Wv2@H/a?next=https://elsewhere", "is plain http",
         "http://H/a?next=https://elsewhere"},
        // An "@" of the path written as the refusal asks: the host is the host.
        {"http://H/agents/%40me", "is plain http", "http://H/agents/%40me"},
        // No "//" after the scheme: no host at all, and a "://" later on.
        {"https:Us3r:Zq1Wv2@H/a", "names no host after \"//\"", "https:H/a"},
        {"http:Us3r:Zq1Wv2@H/a?x=https://elsewhere", "names no host after \"//\"",
         "http:H/a?x=https://elsewhere"},
        // A user name that begins with "[": up to the first "/", "?" or "#" the text reads as
        // an address in brackets, and the parser takes it for one (dropping what follows its
        // "]"), but none is: the ":" before the password is no address's.
        {"https://[Us3r:Zq1]Wv2#x@H/a", kBeforeTheAt, "https://...@H/a"},
        {"https://[Us3r:Zq1]/Wv2@H/a", kBeforeTheAt, "https://...@H/a"},
        {"http://[Us3r:Zq1]Wv2?x@H/a", kBeforeTheAt, "http://...@H/a"},
        {"https://[Us3r:Zq1]:1/Wv2@H/a", kBeforeTheAt, "https://...@H/a"},
        {"https://[Us3r:Zq1]Wv2@H/a", "", "https://H/a"},
        // A password that holds a "]" before the "/", "?" or "#".
        {"https://Us3r:Zq1]#Wv2@H/a", kNoPort, "https://...@H/a"},
        {"https://Us3r:Zq1]?Wv2@H/a", kNoPort, "https://...@H/a"},
        {"https://Us3r:Zq1]/Wv2@H/a", kNoPort, "https://...@H/a"},
        // An address in brackets after the user information, with a port and without (a
        // closed port, and one where nothing listens).
        {"http://Us3r:Zq1Wv2@[::1]:1/a", "is plain http", "http://[::1]:1/a"},
        {"https://Us3r:Zq1Wv2@[::1]/a", "", "https://[::1]/a"},
        {"https://[Us3r:Zq1@Wv2@[::1]:1/a", "", "https://[::1]:1/a"},
        // An address with a port before an "@" of the path: the port may be a password.
        {"http://[::1]:1/Zq1Wv2@H/a", kBeforeTheAt, "http://...@H/a"},
        // An address in brackets, whole, before an "@" of the path: it may be a user name that
        // begins with "[" and a password that completes the address ("[" and ":1]/Zq1Wv2",
        // "[fe80" and ":1]?Zq1Wv2"), then holds a ":" or not.
        {"https://[::1]/Zq1Wv2@H/a", kBeforeTheAt, "https://...@H/a"},
        {"https://[fe80::1]?Zq1Wv2@H/a", kBeforeTheAt, "https://...@H/a"},
        {"https://[::1]#Zq1:Wv2@H/a", kBeforeTheAt, "https://...@H/a"},
        {"http://[::ffff:127.0.0.1]/Zq1:Wv2@H/a", kBeforeTheAt, "http://...@H/a"},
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
            EXPECT_THROW(Exchange().runClientSession(Poco::URI(url), &request),
                         task::LoggedFailure);
            const std::string lines = log.text().substr(exchanged);
            EXPECT_NE(lines.find("[Error]\t<ClientSession> "), std::string::npos) << lines;
            EXPECT_NE(lines.find("Server " + shown), std::string::npos) << lines;
        }
        const std::string written = log.text().substr(before);
        EXPECT_FALSE(HoldsASecret(written)) << written;
    }
    protocol_test::ResetSettings();
}

// The masking itself, over passwords of every troublesome character in every order: what the
// log shows of a URL, from its text or parsed, holds no piece of the password or the user name,
// and still shows the host after them. Among the user names, one that begins with "[" and one
// that reads as an address in brackets.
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
        for (const std::string& text : shown) {
            EXPECT_FALSE(HoldsASecret(text)) << text;
            EXPECT_NE(Poco::toLower(text).find("s.test"), std::string::npos) << text;
        }
        if (HasFailure())
            break;
    }
}

// The host the log shows is the URL's authority, the host the agent reaches, also when an "@"
// stands in the path, query or fragment; where the text before such an "@" could as well be a
// user name and a password that hold a "/", "?" or "#", what could be either is "...". So it is
// in a parser's form always (the parser may have dropped the "@" before the host: "a@@b" has no
// user information for it). Without "//", the text before the first ":" is named as the scheme
// only when it is https or http.
TEST(ServerUrlPasswords, TheHostShownIsTheAuthority) {
    const struct {
        const char* url;
        const char* shown;   // from the text
        const char* parsed;  // from the parsed URL, where it parses; null: as from the text
    } cases[] = {
        {"https://fleet.example.com/agents/@me/register",
         "https://fleet.example.com/agents/@me/register", "https://...@me/register"},
        {"https://fleet.example.com/a?mail=x@y#z@w", "https://fleet.example.com/a?mail=x@y#z@w",
         "https://...@w"},
        {"https://fleet.example.com/#@me", "https://fleet.example.com/#@me", "https://...@me"},
        {"https://us3r:zq1@fleet.example.com/a", "https://fleet.example.com/a", nullptr},
        {"https://us3r:zq1@@fleet.example.com/a", "https://fleet.example.com/a", nullptr},
        // Host and port, or a user name and a password that starts with digits.
        {"https://fleet.example.com:8443/agents/@me", "https://...@me", nullptr},
        {"https://us3r:1234/wv2@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        // The path may hold the rest of a user name and its password.
        {"https://us3r/x:zq1@fleet.example.com/a", "https://us3r/...@fleet.example.com/a",
         "https://...@fleet.example.com/a"},
        {"https://us3r:zq1@x/wv2@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        {"https://us3r:zq1@@x/wv2@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        {"https:us3r:zq1wv2@fleet.example.com/a", "https:fleet.example.com/a", nullptr},
        {"us3r:zq1wv2@fleet.example.com/a", "...@fleet.example.com/a", nullptr},
        {"ftp://fleet.example.com/@me", "ftp://fleet.example.com/@me", "ftp://...@me"},
        // An authority in brackets holds a ":", which may be the one before a password: a user
        // name may begin with "[" and its password hold a "]" or complete an address ("[a" and
        // "b::c]/d"). Only after the user information, or with no "@" after it, is it the host.
        {"https://[u:pa]ss#word@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://[admin:s3cr]t/x@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        {"https://[admin:s3cr]/x@fleet.example.com/a", "https://...@fleet.example.com/a", nullptr},
        {"https://[dead:beef]#pw@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://[::1]x/a@b", "https://...@b", nullptr},
        {"https://[a:b::c]/d@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://[a:b::c]?d@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://[a:b::c]/d:e@fleet.example.com/", "https://...@fleet.example.com/", nullptr},
        {"https://[fe80::1:2]/a?to=x@y", "https://...@y", nullptr},
        {"https://[::ffff:192.0.2.1]/@me", "https://...@me", nullptr},
        {"https://[::1]/agents/@me", "https://...@me", nullptr},
        {"https://[::1]:8443/agents/@me", "https://...@me", nullptr},
        {"https://us3r:zq1@[::1]:8443/a", "https://[::1]:8443/a", nullptr},
        {"https://[us3r:zq1@[::1]/a", "https://[::1]/a", nullptr},
        {"https://[::1]:8443/api", "https://[::1]:8443/api", nullptr},
        // No scheme: the parser drops the ":" that begins the text, and what follows it reads
        // as one.
        {":zq1://x@fleet.example.com/a", "...@fleet.example.com/a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(api::ShownUrl(std::string(c.url)), c.shown);
        try {
            EXPECT_EQ(api::ShownUrl(Poco::URI(c.url)), c.parsed ? c.parsed : c.shown);
        } catch (const Poco::SyntaxException&) {
            // Shown from its text alone.
        }
    }
}

// The network layer's words may quote the host it was given: for a URL with an "@", that
// host may be a piece of a user name or password, so the words are left out of the failure's
// line whenever they quote it, also a host name written with the final dot of the root.
TEST(ServerUrlPasswords, AFailuresWordsThatQuoteTheParsedHostAreLeftOut) {
    const struct {
        const char* url;
        const char* words;  // the network layer's
        const char* line;
    } cases[] = {
        {"https://us3r@zq1./wv2@fleet.example.com/a", "Cannot reach zq1.",
         "Server https://...@fleet.example.com/a."},
        {"https://us3r@zq1../wv2@fleet.example.com/a", "Cannot reach zq1.",
         "Server https://...@fleet.example.com/a."},
        {"https://us3r@zq1/wv2@fleet.example.com/a", "Cannot reach zq1.",
         "Server https://...@fleet.example.com/a."},
        {"https://us3r@zq1./wv2@fleet.example.com/a", "Cannot reach ZQ1",
         "Server https://...@fleet.example.com/a."},
        // Without an "@" the host is the host, and the words stay.
        {"https://zq1./a", "Cannot reach zq1.", "Cannot reach zq1. Server https://zq1./a."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(api::FailureLine(Poco::IOException(c.words), Poco::URI(c.url)), c.line);
    }
}

}  // namespace
