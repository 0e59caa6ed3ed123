#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "TestSupport.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/Proxy.h"

using fleetlink_test::LogCapture;
using fleetlink_test::Mode;
using fleetlink_test::ReadFile;
using fleetlink_test::SystemRoot;
using fleetlink_test::TempFolder;
using fleetlink_test::WriteFile;
using hg::fleetlink::config::Config;
using hg::fleetlink::config::Connection;

namespace {

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class ConnectionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection::Inst()->reset();
        Config::Inst()->reset();
    }
    TempFolder folder_;
    LogCapture log_;
};

// The text as UTF-16, little- or big-endian, with or without a byte order mark.
std::string Utf16(const std::string& text, bool bigEndian, bool mark) {
    std::string coded;
    if (mark)
        coded = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        coded += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return coded;
}

TEST_F(ConnectionFilesTest, ConnectionNeedsAUrlAndACode) {
    const std::string good =
        "<Connection><URL>https://s.test/a</URL><ConnectionCode>C1</ConnectionCode></Connection>";
    struct Case {
        std::string body;
        bool loaded;
        const char* error;  // the message after "<Connection> " when loading fails; @: the path
    } cases[] = {
        {"<Connection Version=\"2\"><URL>https://s.test/a</URL><ConnectionCode>C1</ConnectionCode>"
         "<GroupName>G</GroupName><GroupID>12</GroupID></Connection>",
         true, nullptr},
        {"<ByHand><ConnectionCode>C1</ConnectionCode><URL>https://s.test/a</URL></ByHand>", true,
         nullptr},
        {"<Connection><URL></URL><ConnectionCode>C1</ConnectionCode></Connection>", false,
         "URL tag is not found. @ must hold a URL element that is not empty."},
        {"<Connection><URL>https://s.test/a</URL></Connection>", false,
         "ConnectionCode tag is not found. @ must hold a ConnectionCode element that is not "
         "empty."},
        {"<Connection><URL>https://s.test/a</URL>", false,
         "Cannot parse xml string. @ is not a well-formed XML document: No element found in "
         "line 1 column 39."},
        {"", false, "Cannot parse xml string. @ is empty."},
        {" \n", false, "Cannot parse xml string. @ is empty."},
        // A file an editor saved as UTF-16 is said to be one, in every form of it.
        {Utf16(good, false, true), false,
         "Cannot parse xml string. @ is UTF-16 (little-endian, with a byte order mark); save it "
         "as UTF-8."},
        {Utf16(good, true, true), false,
         "Cannot parse xml string. @ is UTF-16 (big-endian, with a byte order mark); save it as "
         "UTF-8."},
        {Utf16(std::string(kDeclaration) + good, false, false), false,
         "Cannot parse xml string. @ is UTF-16 (little-endian); save it as UTF-8."},
        {Utf16(good, true, false), false,
         "Cannot parse xml string. @ is UTF-16 (big-endian); save it as UTF-8."},
        // UTF-8 with its byte order mark is UTF-8.
        {"\xEF\xBB\xBF" + good, true, nullptr},
    };
    const std::string path = folder_ / "Connection.xml";
    for (const Case& c : cases) {
        WriteFile(path, c.body);
        Connection& connection = *Connection::Inst();
        EXPECT_EQ(connection.load(path), c.loaded) << c.body;
        EXPECT_EQ(connection.Loaded.value, c.loaded) << c.body;
        if (c.loaded) {
            EXPECT_EQ(connection.URL.value, "https://s.test/a");
            EXPECT_EQ(connection.ConnectionCode.value, "C1");
        } else {
            std::string error = c.error;
            error.replace(error.find('@'), 1, path);
            EXPECT_TRUE(log_.has("Error", "<Connection> " + error)) << c.body;
        }
    }
}

// The server is reached over https, or over http with a warning that the codes go in clear
// (the scheme in any case); a URL of any other scheme, or none, is an error of the file and no
// server is contacted.
TEST_F(ConnectionFilesTest, TheUrlIsHttpsOrHttp) {
    const std::string path = folder_ / "Connection.xml";
    const struct {
        const char* url;
        bool loaded;
        const char* level;  // of the one line, "" for none
        std::string line;   // after "<Connection> "; @: the path
    } cases[] = {
        {"https://s.test/a", true, "", ""},
        {"HTTPS://s.test/a", true, "", ""},
        {"http://s.test/a", true, "Warning",
         "The server URL http://s.test/a in @ is plain http: the connection code and the PC code "
         "go to the server unencrypted. An https URL keeps them secret."},
        // Shown whole, with its scheme in lower case as everywhere.
        {"HTTP://s.test/a", true, "Warning", "The server URL http://s.test/a in @ is plain http"},
        {"Http://u:pa55word@s.test/a", true, "Warning",
         "The server URL http://...@s.test/a in @ is plain"},
        {"htps://s.test/a", false, "Error",
         "The server URL htps://s.test/a in @ has the scheme \"htps\": the agent reaches its "
         "server over https (or http), so it sends nothing."},
        {"ftp://s.test/a", false, "Error",
         "The server URL ftp://s.test/a in @ has the scheme \"ftp\""},
        {"s.test/a", false, "Error", "The server URL s.test/a in @ has no scheme"},
        {"https://u:pa55word@[::1/", false, "Error",
         "The server URL https://... in @ is not a URL ("},
        // Only a plain host can be reached: a user name and password that the parser takes for
        // the host, however they are written, is refused.
        {"http://u%3Apa55word%40s.test/a", false, "Error",
         "The server URL http://... in @ has a host that is not a plain host name or address: the "
         "agent reaches its server only by a host name of ASCII letters, digits, \"-\" and \".\" "
         "or by an IP address, so it sends nothing."},
        {"https://u\xEF\xBC\x9Apa55word\xEF\xBC\xA0s.test/a", false, "Error",
         "The server URL https://... in @ has a host that is not a plain host name"},
        {"https://pa55word%252540s.test/a", false, "Error",
         "The server URL https://... in @ has a host that is not a plain host name"},
        {"https://s_test/a", false, "Error",
         "The server URL https://... in @ has a host that is not a plain host name"},
        {"https://u:pa55word@s.test/a", true, "", ""},
        {"https://[::1]:8443/a", true, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WriteFile(path, std::string("<Connection><URL>") + c.url +
                            "</URL><ConnectionCode>C1</ConnectionCode></Connection>");
        const size_t before = log_.text().size();
        EXPECT_EQ(Connection::Inst()->load(path), c.loaded);
        EXPECT_EQ(Connection::Inst()->Loaded.value, c.loaded);
        const std::vector<std::string> lines = fleetlink_test::Lines(log_.text().substr(before));
        if (!*c.level) {
            EXPECT_EQ(lines, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        std::string line = c.line;
        line.replace(line.rfind('@'), 1, path);
        EXPECT_NE(lines[0].find(std::string("[") + c.level + "]\t<Connection> " + line),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(lines[0].find("pa55word"), std::string::npos) << lines[0];
    }
}

// Connection.xml as people write it by hand: an indented URL or code stands for itself, an
// upper-case scheme is https, and a URL's user information (a password) never reaches the log,
// whether the URL parses or not.
TEST_F(ConnectionFilesTest, HandWrittenUrlsAndWhatTheLogShowsOfThem) {
    const std::string path = folder_ / "Connection.xml";
    const struct {
        const char* url;    // the text of the URL element
        const char* value;  // the URL taken; null: the file is refused
        const char* level;  // of the one line, "" for none
        const char* line;   // after "<Connection> "; @: the path
    } cases[] = {
        {"  https://s.test/a  ", "https://s.test/a", "", ""},
        {"\n        https://s.test/a\n    ", "https://s.test/a", "", ""},
        {"\tHTTPS://s.test/a\r\n", "HTTPS://s.test/a", "", ""},
        {"\n  https://u:Zq1Wv2@s.test/a\n", "https://u:Zq1Wv2@s.test/a", "", ""},
        {"\n  http://u:Zq1Wv2@s.test/a\n", "http://u:Zq1Wv2@s.test/a", "Warning",
         "The server URL http://...@s.test/a in @ is plain http"},
        {"https://u:Zq1/Wv2@s.test/a", nullptr, "Error",
         "The server URL https://... in @ is not a URL (bad or invalid port number)."},
        {"https://u:Zq1@Wv2@[::1/", nullptr, "Error",
         "The server URL https://... in @ is not a URL (unterminated IPv6 address)."},
        // Before an "@" the text may be a user name: no scheme but https or http followed by
        // "//" is named, neither in the URL nor as the scheme.
        {"u:Zq1Wv2@s.test/a", nullptr, "Error",
         "The server URL ... in @ has a scheme other than https and http: the agent "
         "reaches its server"},
        {"https:u:Zq1Wv2@s.test/a", nullptr, "Error",
         "The server URL ... in @ names no host after \"//\""},
        {"\n  htps://u:Zq1Wv2@s.test/a\n", nullptr, "Error",
         "The server URL ...@s.test/a in @ has a scheme other than https and http"},
        {"\n    \n", nullptr, "Error", "URL tag is not found. @ must hold a URL element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WriteFile(path, std::string("<Connection>\n    <URL>") + c.url +
                            "</URL>\n    <ConnectionCode>\n        C1\n    </ConnectionCode>\n"
                            "</Connection>\n");
        const size_t before = log_.text().size();
        Connection& connection = *Connection::Inst();
        EXPECT_EQ(connection.load(path), c.value != nullptr);
        EXPECT_EQ(connection.Loaded.value, c.value != nullptr);
        if (c.value) {
            EXPECT_EQ(connection.URL.value, c.value);
            EXPECT_EQ(connection.ConnectionCode.value, "C1");
        }
        const std::vector<std::string> lines = fleetlink_test::Lines(log_.text().substr(before));
        ASSERT_EQ(lines.size(), *c.level ? 1u : 0u) << log_.text().substr(before);
        if (!*c.level)
            continue;
        std::string line = c.line;
        line.replace(line.rfind('@'), 1, path);
        EXPECT_NE(lines[0].find(std::string("[") + c.level + "]\t<Connection> " + line),
                  std::string::npos)
            << lines[0];
    }
    for (const char* secret : {"Zq1", "Wv2"})
        EXPECT_EQ(log_.text().find(secret), std::string::npos) << log_.text();
}

// A file that cannot be had at all, as on a PC nobody has set up: one error line names it, says
// why, and says what it must hold.
TEST_F(ConnectionFilesTest, AnUnreadableConnectionFileIsNamedWithWhatItMustHold) {
    const std::string folder = folder_ / "folder.xml";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {folder_ / "none.xml", "File not found: "},
        {folder, "File access error: "},
    };
    const std::string needs =
        ". The agent needs this file to reach its management server: an XML file whose root "
        "element holds the elements URL (the server's address) and ConnectionCode (the code "
        "under which this PC registers), and optionally GroupName and GroupID.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t before = log_.text().size();
        EXPECT_FALSE(Connection::Inst()->load(c.path));
        EXPECT_FALSE(Connection::Inst()->Loaded.value);
        const std::string text = log_.text().substr(before);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("[Error]\t<Connection> " + std::string(c.why) + c.path),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(needs), std::string::npos) << text;
    }
}

// The four files that steer the agent are read only when nobody but root and the agent's user
// could have written them, judged as OpenSSH's StrictModes judges: the file is theirs and its
// group and others cannot write it, and nobody else can change its folder (a sticky folder, as
// /tmp is, counts as safe: nobody replaces another's file there). A folder of the agent's own
// (its data folder) that others may write is made 0755 first, with one line; any other folder
// keeps its mode. config.xml, which the agent writes itself, is made 0600 with one line when
// an earlier release left it open to others and nothing else is wrong with it. Anything else is
// not read: one error names the file, what is wrong with which component and the command that
// mends it, and the file counts as refused; that command, run as the line gives it, lets the
// file be read. Connection.xml and detail_config.xml hold secrets: one that group or others may
// read is made 0600 with one line when it is the agent's user's with one link, else refused;
// their mends leave them to the agent's user alone (chmod 600).
TEST_F(ConnectionFilesTest, SteeringFilesAreReadOnlyWhenNobodyElseCouldHaveWrittenThem) {
    using hg::fleetlink::config::DetailConfig;
    using hg::fleetlink::config::Proxy;
    const struct {
        const char* name;
        const char* tag;
        const char* text;
        bool agentWritesIt;
        bool secret;
        std::function<bool(const std::string& path)> load;  // whether the content was taken
    } files[] = {
        {"Connection.xml", "<Connection>",
         "<Connection><URL>https://s.test/a</URL><ConnectionCode>C1</ConnectionCode></Connection>",
         false, true, [](const std::string& path) { return Connection::Inst()->load(path); }},
        {"config.xml", "<Config>",
         "<Config><PCCode>P1</PCCode><ConnectionCode>C1</ConnectionCode></Config>", true, false,
         [](const std::string& path) {
             Connection::Inst()->ConnectionCode = std::string("C1");
             return Config::Inst()->load(path);
         }},
        {"Proxy.xml", "<Proxy>", "<Proxy><Host>proxy.test</Host><Port>8080</Port></Proxy>", false,
         false,
         [](const std::string& path) {
             Proxy::Inst()->load(path);
             return Proxy::Inst()->Host.value == "proxy.test";
         }},
        {"detail_config.xml", "<DetailConfig>",
         "<DetailConfig><CertificateFile>/c/ca.pem</CertificateFile></DetailConfig>", false, true,
         [](const std::string& path) {
             DetailConfig::Inst()->load(path);
             return DetailConfig::Inst()->CertificateFile.value == "/c/ca.pem";
         }},
    };
    const uid_t me = ::geteuid();
    const std::string mine = std::to_string(me);
    constexpr uid_t other = 65534;
    enum Place { Elsewhere, DataFolder };
    // In the refusal: @ the file, # its folder, $ the agent's user's name.
    const std::string mode = "(owner " + mine + ", mode ";
    const std::string readable = "users other than the agent's may read it " + mode;
    const std::string secrets =
        "), and it holds secrets of the connection. To mend: check what "
        "it holds, then: sudo chmod 600 '@'";
    const struct {
        const char* name;
        mode_t fileMode;
        uid_t fileOwner;
        mode_t folderMode;
        uid_t folderOwner;
        Place place;
        bool secondLink;      // the file has a second name beside it
        std::string refusal;  // after "is not used: "; "" when the file is read
        bool ownFileClosed;   // config.xml is made 0600 and read instead
        // For Connection.xml and detail_config.xml: "=" as refusal; whether they are made 0600
        // and read instead.
        std::string secretRefusal;
        bool secretClosed;
    } cases[] = {
        {"0644 in 0755", 0644, me, 0755, me, Elsewhere, false, "", false, "", true},
        {"0600 in 0700", 0600, me, 0700, me, Elsewhere, false, "", false, "", false},
        {"group may read", 0640, me, 0755, me, Elsewhere, false, "", false, "", true},
        {"others may read", 0604, me, 0755, me, Elsewhere, false, "", false, "", true},
        {"others may read, a second link", 0604, me, 0755, me, Elsewhere, true, "", false,
         readable + "0604" + secrets, false},
        {"group may write", 0664, me, 0755, me, Elsewhere, false,
         "group or others may write it (owner " + mine +
             ", mode 0664). To mend: check what it "
             "holds, then: sudo chmod go-w '@'",
         true,
         "group or others may write it (owner " + mine +
             ", mode 0664). To mend: check what it "
             "holds, then: sudo chmod 600 '@'",
         false},
        {"others may write", 0646, me, 0755, me, Elsewhere, false,
         "group or others may write it (owner " + mine +
             ", mode 0646). To mend: check what it "
             "holds, then: sudo chmod go-w '@'",
         true,
         "group or others may write it (owner " + mine +
             ", mode 0646). To mend: check what it "
             "holds, then: sudo chmod 600 '@'",
         false},
        {"others may write, a second link", 0646, me, 0755, me, Elsewhere, true,
         "group or others may write it (owner " + mine +
             ", mode 0646). To mend: check what it "
             "holds, then: sudo chmod go-w '@'",
         false,
         "group or others may write it (owner " + mine +
             ", mode 0646). To mend: check what it "
             "holds, then: sudo chmod 600 '@'",
         false},
        {"another user's", 0600, other, 0755, me, Elsewhere, false,
         "it belongs to user 65534 (mode 0600). To mend: check what it holds, then: sudo "
         "chown $: '@'",
         false, "=", false},
        {"another user's, others may read", 0644, other, 0755, me, Elsewhere, false,
         "it belongs to user 65534 (mode 0644). To mend: check what it holds, then: sudo "
         "chown $: '@'",
         false,
         "it belongs to user 65534 (mode 0644). To mend: check what it holds, then: sudo "
         "chown $: '@' && sudo chmod 600 '@'",
         false},
        {"another user's, others may write", 0666, other, 0755, me, Elsewhere, false,
         "it belongs to user 65534 (mode 0666). To mend: check what it holds, then: sudo "
         "chown $: '@' && sudo chmod go-w '@'",
         false,
         "it belongs to user 65534 (mode 0666). To mend: check what it holds, then: sudo "
         "chown $: '@' && sudo chmod 600 '@'",
         false},
        {"folder its group may write", 0644, me, 0775, me, Elsewhere, false,
         "# can be written by other users (owner " + mine +
             ", mode 0775), who could put a "
             "folder of their own in the place of what it holds; to mend: check what it holds, "
             "then: sudo chmod go-w '#'",
         false, "=", false},
        // Others could put their own file at the name before the file is there, sticky or not.
        {"folder others may write, sticky", 0600, me, 01777, me, Elsewhere, false,
         "# can be written by other users (owner " + mine +
             ", mode 1777), who could put a file "
             "of their own at the name of one the agent keeps or looks for there; to mend: check "
             "what it holds, then: sudo chmod go-w '#'",
         false, "=", false},
        {"folder its group may write, sticky", 0600, me, 01775, me, Elsewhere, false,
         "# can be written by other users (owner " + mine +
             ", mode 1775), who could put a file "
             "of their own at the name of one the agent keeps or looks for there; to mend: check "
             "what it holds, then: sudo chmod go-w '#'",
         false, "=", false},
        {"folder its group may read, sticky", 0600, me, 01755, me, Elsewhere, false, "", false, "",
         false},
        {"in another user's folder", 0600, me, 0755, other, Elsewhere, false,
         "# belongs to user 65534 (mode 0755), who could put a folder of their own in the place "
         "of what it holds; to mend: check what it holds, then: sudo chown $: '#'",
         false, "=", false},
        {"the data folder, its group may write", 0644, me, 0775, me, DataFolder, false, "", false,
         "", true},
        {"the data folder, others may write", 0600, me, 0777, me, DataFolder, false, "", false, "",
         false},
        {"the data folder, open to all with the sticky bit", 0600, me, 01777, me, DataFolder, false,
         "", false, "", false},
        {"the data folder of another user", 0600, me, 0777, other, DataFolder, false,
         "# belongs to user 65534 (mode 0777), who could put a folder of their own in the place "
         "of what it holds; to mend: check what it holds, then: sudo chown $: '#'",
         false, "=", false},
    };
    const std::string user = fleetlink_test::Output("id -un | tr -d '\\n'");
    size_t leftOut = 0;
    for (const auto& c : cases) {
        if ((c.fileOwner != me || c.folderOwner != me) && me != 0) {
            ++leftOut;
            continue;
        }
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            SystemRoot root;
            const std::string folder =
                c.place == DataFolder ? root.dataFolder() : root.path() + "/settings";
            std::filesystem::create_directories(folder);
            const std::string path = folder + "/" + f.name;
            WriteFile(path, f.text);
            if (c.secondLink)
                std::filesystem::create_hard_link(path, folder + "/copy");
            ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            const size_t before = log_.text().size();

            const bool closesOwnFile = c.ownFileClosed && f.agentWritesIt;
            const bool closesSecret = c.secretClosed && f.secret;
            const std::string& why =
                f.secret && c.secretRefusal != "=" ? c.secretRefusal : c.refusal;
            const bool refused = !why.empty() && !closesOwnFile;
            EXPECT_EQ(f.load(path), !refused);
            EXPECT_EQ(hg::fleetlink::config::WasRefused(path), refused);
            const std::string text = log_.text().substr(before);
            std::string refusal = std::string(f.tag) + " " + path + " is not used: " + why;
            for (const auto& [mark, by] :
                 {std::pair<char, std::string>{'@', path}, {'#', folder}, {'$', user}}) {
                for (size_t at = refusal.find(mark); at != std::string::npos;
                     at = refusal.find(mark, at + by.size()))
                    refusal.replace(at, 1, by);
            }
            EXPECT_EQ(log_.has("Error", refusal), refused) << text;
            EXPECT_EQ(text.find("[Error]") != std::string::npos, refused) << text;
            // The agent's own folder is closed to others; any other keeps its mode.
            const bool folderClosed = c.place == DataFolder && c.folderOwner == me;
            const std::string closedFolder = std::string(f.tag) + " The folder " + folder +
                                             " could be written by other users; its mode is now "
                                             "0755.";
            EXPECT_EQ(Count(text, closedFolder), folderClosed ? 1 : 0) << text;
            EXPECT_EQ(Mode(folder), folderClosed ? 0755u : c.folderMode);
            const std::string closedFile = std::string(f.tag) + " The file " + path +
                                           " could be written by other users; its mode is now "
                                           "0600.";
            EXPECT_EQ(Count(text, closedFile), closesOwnFile ? 1 : 0) << text;
            const std::string openedFile = std::string(f.tag) + " The file " + path +
                                           " could be read by other users; its mode is now 0600.";
            EXPECT_EQ(Count(text, openedFile), closesSecret ? 1 : 0) << text;
            EXPECT_EQ(Mode(path), closesOwnFile || closesSecret ? 0600u : c.fileMode);
            EXPECT_EQ(ReadFile(path), f.text);
            if (!refused)
                continue;
            // The mend as the line gives it (this test runs as the user sudo would make it).
            std::string command = refusal.substr(refusal.find("then: ") + 6);
            for (size_t at = command.find("sudo "); at != std::string::npos;
                 at = command.find("sudo "))
                command.erase(at, 5);
            int status = -1;
            fleetlink_test::Output(command, &status);
            EXPECT_EQ(status, 0) << command;
            EXPECT_TRUE(f.load(path)) << command << "\n" << log_.text().substr(before);
            EXPECT_FALSE(hg::fleetlink::config::WasRefused(path));
        }
    }
    Connection::Inst()->reset();
    Config::Inst()->reset();
    Proxy::Inst()->reset();
    DetailConfig::Inst()->reset();
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's files need root to make them";
}

// A steering file that is not there is not read, wherever it is; but one missing from a folder
// that others could change or write in (sticky or not) is refused, since they decide what
// stands there next. A folder that is not the agent's own keeps its mode either way (a sticky
// one, as /tmp is, above all).
TEST_F(ConnectionFilesTest, AMissingSteeringFileInAFolderOthersCouldChangeIsRefused) {
    using hg::fleetlink::config::Proxy;
    const struct {
        const char* name;
        mode_t folderMode;
        bool refused;
    } cases[] = {
        {"a folder closed to others", 0755, false},
        {"a sticky folder closed to others", 01755, false},
        {"a sticky folder open to all", 01777, true},
        {"a folder open to all", 0777, true},
        {"a folder its group may write", 0775, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemRoot root;
        const std::string folder = root.path() + "/shared";
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string path = folder + "/Proxy.xml";
        const size_t before = log_.text().size();
        EXPECT_FALSE(Proxy::Inst()->load(path));
        EXPECT_EQ(hg::fleetlink::config::WasRefused(path), c.refused);
        const std::string text = log_.text().substr(before);
        EXPECT_EQ(Count(text, "[Information]\t<Proxy> No proxy setting."), c.refused ? 0 : 1)
            << text;
        EXPECT_EQ(Count(text, "[Error]\t<Proxy> " + path + " is not used: " + folder +
                                  " can be written by other users"),
                  c.refused ? 1 : 0)
            << text;
        EXPECT_EQ(Mode(folder), c.folderMode);
    }
    Proxy::Inst()->reset();
}

TEST_F(ConnectionFilesTest, ConnectionRoundTripsAndLeavesOutWhatIsUnset) {
    const std::string path = folder_ / "Connection.xml";
    WriteFile(path,
              "<Connection Version=\"1\"><URL>https://s.test/a?x=1&amp;y=2</URL>"
              "<ConnectionCode>C1</ConnectionCode></Connection>");
    ASSERT_TRUE(Connection::Inst()->load(path));
    EXPECT_EQ(Connection::Inst()->GroupID.value, 0u);
    EXPECT_FALSE(Connection::Inst()->GroupID.isSet);
    const std::string copy = folder_ / "copy.xml";
    ASSERT_TRUE(Connection::Inst()->save(copy));
    EXPECT_EQ(ReadFile(copy), std::string(kDeclaration) +
                                  "<Connection Version=\"1\">\n"
                                  "    <URL>https://s.test/a?x=1&amp;y=2</URL>\n"
                                  "    <ConnectionCode>C1</ConnectionCode>\n"
                                  "</Connection>\n");
    EXPECT_EQ(Mode(copy), 0600u);
}

TEST_F(ConnectionFilesTest, ConfigLoadsUnderTheSameConnectionCode) {
    Connection::Inst()->ConnectionCode = std::string("C1");
    const std::string path = folder_ / "config.xml";
    WriteFile(path,
              "<Config Version=\"1\"><PCCode>PC-SECRET</PCCode>"
              "<ConnectionCode>C1</ConnectionCode></Config>");
    ASSERT_TRUE(Config::Inst()->load(path));
    EXPECT_EQ(Config::Inst()->PCCode.value, "PC-SECRET");
    EXPECT_TRUE(log_.has("Information", "<Config> Load: " + path));

    // The connection code as Connection.xml's is read: an indented one is the same code.
    WriteFile(path,
              "<Config><PCCode>PC-SECRET</PCCode><ConnectionCode>\n  C1\n</ConnectionCode>"
              "</Config>");
    ASSERT_TRUE(Config::Inst()->load(path));
    EXPECT_TRUE(std::filesystem::exists(path));

    // An empty PC code counts as present.
    WriteFile(path, "<Mine><ConnectionCode>C1</ConnectionCode><PCCode/></Mine>");
    ASSERT_TRUE(Config::Inst()->load(path));
    EXPECT_EQ(Config::Inst()->PCCode.value, "");
    EXPECT_TRUE(Config::Inst()->PCCode.isSet);
    EXPECT_EQ(log_.text().find("PC-SECRET"), std::string::npos);
}

TEST_F(ConnectionFilesTest, ConfigFailuresAreLoggedAtTheirLevels) {
    Connection::Inst()->ConnectionCode = std::string("C1");
    const std::string path = folder_ / "config.xml";
    EXPECT_FALSE(Config::Inst()->load(path));
    EXPECT_TRUE(log_.has("Information", "<Config> No config: " + path));

    WriteFile(path, "<Config><ConnectionCode>C1</ConnectionCode></Config>");
    EXPECT_FALSE(Config::Inst()->load(path));
    EXPECT_TRUE(log_.has("Warning", "<Config> PCCode tag is not found. (" + path + ")"));

    WriteFile(path, "<Config><PCCode>P</PCCode></Config>");
    EXPECT_FALSE(Config::Inst()->load(path));
    EXPECT_TRUE(log_.has("Warning", "<Config> ConnectionCode tag is not found. (" + path + ")"));

    WriteFile(path, "<Config><PCCode>P</PCCode>");
    EXPECT_FALSE(Config::Inst()->load(path));
    EXPECT_TRUE(log_.has("Error", "<Config> Cannot parse xml string. " + path +
                                      " is not a well-formed XML document: No element found in "
                                      "line 1 column 26."));
    EXPECT_TRUE(std::filesystem::exists(path));  // a broken file is never removed
}

// A PC code issued under another connection code belongs to another registration: the file
// goes, and the PC registers again.
TEST_F(ConnectionFilesTest, ConfigOfAnotherConnectionCodeIsDeleted) {
    Connection::Inst()->ConnectionCode = std::string("C2");
    const std::string path = folder_ / "config.xml";
    WriteFile(path, "<Config><PCCode>P</PCCode><ConnectionCode>c2</ConnectionCode></Config>");
    EXPECT_FALSE(Config::Inst()->load(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log_.has("Warning", "<Config> Connection code is different from Connection file."));
}

TEST_F(ConnectionFilesTest, ConfigIsSavedWholeForItsOwnerWithoutLoggingTheCodes) {
    const std::string path = folder_ / "config.xml";
    Config& config = *Config::Inst();
    config.PCCode = std::string("PC-SECRET");
    config.ConnectionCode = std::string("CONN-SECRET");
    ASSERT_TRUE(config.save(path));
    EXPECT_EQ(ReadFile(path), std::string(kDeclaration) +
                                  "<Config Version=\"1\">\n"
                                  "    <PCCode>PC-SECRET</PCCode>\n"
                                  "    <ConnectionCode>CONN-SECRET</ConnectionCode>\n"
                                  "</Config>\n");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_TRUE(log_.has("Information", "<Config> Create: " + path));

    // Replacing a file that another release made world-writable leaves the owner's file.
    ::chmod(path.c_str(), 0666);
    config.PCCode = std::string("PC-2");
    ASSERT_TRUE(config.save(path));
    EXPECT_EQ(Mode(path), 0600u);
    Connection::Inst()->ConnectionCode = std::string("CONN-SECRET");
    ASSERT_TRUE(Config::Inst()->load(path));
    EXPECT_EQ(Config::Inst()->PCCode.value, "PC-2");

    const std::string log = log_.text();
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(log.find("PC-2"), std::string::npos);
}

TEST_F(ConnectionFilesTest, AFailedSaveLeavesTheOldFileAndNoLeftovers) {
    Config& config = *Config::Inst();
    config.PCCode = std::string("P");
    // A folder in the file's place cannot be replaced by a file.
    const std::string blocked = folder_ / "config.xml";
    std::filesystem::create_directory(blocked);
    WriteFile(blocked + "/keep", "k");
    EXPECT_FALSE(config.save(blocked));
    EXPECT_EQ(ReadFile(blocked + "/keep"), "k");
    EXPECT_FALSE(config.save(folder_ / "no/such/folder/config.xml"));
    // The line names the step, the file and the system's reason.
    EXPECT_TRUE(log_.has("Error", "<Config> Cannot write " +
                                      (folder_ / "no/such/folder/config.xml") +
                                      ": No such file or directory"))
        << log_.text();
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // the folder; no temporary file left behind
}

// The agent writes its files only in a folder whose path nobody else could change and that
// nobody else may write in: in one that others may write (without the sticky bit) the file
// would land where they chose, and they could replace it there; in a sticky one they could put
// a file of their own at its name before it is first written. The save fails with one line
// naming the folder and the mend, and writes nothing; the folder keeps its mode.
TEST_F(ConnectionFilesTest, ConfigIsWrittenOnlyWhereNobodyElseCouldChangeTheFolder) {
    const struct {
        mode_t folderMode;
        bool written;
    } cases[] = {{0755, true},   {01755, true}, {01777, false},
                 {01775, false}, {0775, false}, {0777, false}};
    Config& config = *Config::Inst();
    config.PCCode = std::string("P");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderMode);
        const std::string folder = folder_ / ("state" + std::to_string(c.folderMode));
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string path = folder + "/config.xml";
        const size_t before = log_.text().size();
        EXPECT_EQ(config.save(path), c.written);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        EXPECT_TRUE(c.written || std::filesystem::is_empty(folder));
        const std::string text = log_.text().substr(before);
        EXPECT_EQ(Count(text, "[Error]\t<Config> Cannot write " + path + ": " + folder +
                                  " can be written by other users"),
                  c.written ? 0 : 1)
            << text;
        EXPECT_EQ(Mode(folder), c.folderMode);
    }
}

TEST_F(ConnectionFilesTest, DefaultPathsAreInTheDataFolder) {
    SystemRoot root;
    root.makeQoraFolder();
    EXPECT_EQ(Connection::DefaultFilePath(false), root.dataFolder() + "/Connection.xml");
    EXPECT_FALSE(std::filesystem::exists(root.dataFolder()));
    EXPECT_EQ(Config::DefaultFilePath(true), root.dataFolder() + "/config.xml");
    EXPECT_TRUE(std::filesystem::is_directory(root.dataFolder()));
}

}  // namespace
