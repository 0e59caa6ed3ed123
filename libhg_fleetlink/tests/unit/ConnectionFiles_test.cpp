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

class ConnectionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Connection::Inst()->reset();
        Config::Inst()->reset();
    }
    TempFolder folder_;
    LogCapture log_;
};

TEST_F(ConnectionFilesTest, ConnectionNeedsAUrlAndACode) {
    struct Case {
        const char* body;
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
        {"Http://u:pa55word@s.test/a", true, "Warning", "The server URL http://s.test/a in @ is plain"},
        {"htps://s.test/a", false, "Error",
         "The server URL htps://s.test/a in @ has the scheme \"htps\": the agent reaches its "
         "server over https (or http), so it sends nothing."},
        {"ftp://s.test/a", false, "Error", "The server URL ftp://s.test/a in @ has the scheme \"ftp\""},
        {"s.test/a", false, "Error", "The server URL s.test/a in @ has no scheme"},
        {"https://u:pa55word@[::1/", false, "Error", "The server URL https://[::1/ in @ is not a URL ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WriteFile(path, std::string("<Connection><URL>") + c.url +
                            "</URL><ConnectionCode>C1</ConnectionCode></Connection>");
        const size_t before = log_.text().size();
        EXPECT_EQ(Connection::Inst()->load(path), c.loaded);
        EXPECT_EQ(Connection::Inst()->Loaded.value, c.loaded);
        const std::vector<std::string> lines =
            fleetlink_test::Lines(log_.text().substr(before));
        if (!*c.level) {
            EXPECT_EQ(lines, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        std::string line = c.line;
        line.replace(line.find('@'), 1, path);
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
         "The server URL http://s.test/a in @ is plain http"},
        {"https://u:Zq1/Wv2@s.test/a", nullptr, "Error",
         "The server URL https://s.test/a in @ is not a URL (bad or invalid port number)."},
        {"https://u:Zq1@Wv2@[::1/", nullptr, "Error",
         "The server URL https://[::1/ in @ is not a URL (unterminated IPv6 address)."},
        {"u:Zq1Wv2@s.test/a", nullptr, "Error",
         "The server URL u:s.test/a in @ has the scheme \"u\": the agent reaches its server"},
        {"\n  htps://u:Zq1Wv2@s.test/a\n", nullptr, "Error",
         "The server URL htps://s.test/a in @ has the scheme \"htps\""},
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
        line.replace(line.find('@'), 1, path);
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
        EXPECT_NE(text.find("[Error]\t<Connection> " + std::string(c.why) + c.path), std::string::npos)
            << text;
        EXPECT_NE(text.find(needs), std::string::npos) << text;
    }
}

// The four files that steer the agent are read only when nobody but root and the agent's user
// could have written them: a file that its group or others may write, or of another user, or
// in another user's folder, is not read (one error names it, its owner and mode, and it counts
// as refused); a folder of the agent's own that others may write is made 0755 first, with one
// line, and its files are read.
TEST_F(ConnectionFilesTest, SteeringFilesAreReadOnlyWhenNobodyElseCouldHaveWrittenThem) {
    using hg::fleetlink::config::DetailConfig;
    using hg::fleetlink::config::Proxy;
    const struct {
        const char* name;
        const char* tag;
        const char* text;
        std::function<bool(const std::string& path)> load;  // whether the content was taken
    } files[] = {
        {"Connection.xml", "<Connection>",
         "<Connection><URL>https://s.test/a</URL><ConnectionCode>C1</ConnectionCode></Connection>",
         [](const std::string& path) { return Connection::Inst()->load(path); }},
        {"config.xml", "<Config>",
         "<Config><PCCode>P1</PCCode><ConnectionCode>C1</ConnectionCode></Config>",
         [](const std::string& path) {
             Connection::Inst()->ConnectionCode = std::string("C1");
             return Config::Inst()->load(path);
         }},
        {"Proxy.xml", "<Proxy>", "<Proxy><Host>proxy.test</Host><Port>8080</Port></Proxy>",
         [](const std::string& path) {
             Proxy::Inst()->load(path);
             return Proxy::Inst()->Host.value == "proxy.test";
         }},
        {"detail_config.xml", "<DetailConfig>",
         "<DetailConfig><CertificateFile>/c/ca.pem</CertificateFile></DetailConfig>",
         [](const std::string& path) {
             DetailConfig::Inst()->load(path);
             return DetailConfig::Inst()->CertificateFile.value == "/c/ca.pem";
         }},
    };
    const uid_t me = ::geteuid();
    const std::string mine = std::to_string(me);
    const struct {
        const char* name;
        mode_t fileMode;
        uid_t fileOwner;
        mode_t folderMode;
        uid_t folderOwner;
        std::string why;  // after "is not used: "; "" when the file is read
    } cases[] = {
        {"0644 in 0755", 0644, me, 0755, me, ""},
        {"0600 in 0700", 0600, me, 0700, me, ""},
        {"group may write", 0664, me, 0755, me,
         "group or others may write it (owner " + mine + ", mode 0664)"},
        {"others may write", 0646, me, 0755, me,
         "group or others may write it (owner " + mine + ", mode 0646)"},
        {"folder its group may write", 0644, me, 0775, me, ""},
        {"folder others may write", 0600, me, 01777, me, ""},
        {"another user's", 0600, 65534, 0755, me, "it belongs to user 65534 (mode 0600)"},
        {"in another user's folder", 0600, me, 0755, 65534,
         "its folder @ belongs to user 65534 (mode 0755)"},
    };
    size_t leftOut = 0;
    for (const auto& c : cases) {
        if ((c.fileOwner != me || c.folderOwner != me) && me != 0) {
            ++leftOut;
            continue;
        }
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            const std::string folder = folder_ / "data";
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
            const std::string path = folder + "/" + f.name;
            WriteFile(path, f.text);
            ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            const size_t before = log_.text().size();

            EXPECT_EQ(f.load(path), c.why.empty());
            EXPECT_EQ(hg::fleetlink::config::WasRefused(path), !c.why.empty());
            const std::string text = log_.text().substr(before);
            std::string why = c.why;
            if (why.find('@') != std::string::npos)
                why.replace(why.find('@'), 1, folder);
            EXPECT_EQ(log_.has("Error", std::string(f.tag) + " " + path + " is not used: " +
                                                why + ". The agent takes its settings only from "
                                                      "files of root or of its own user that group "
                                                      "and others cannot write, in a folder that "
                                                      "group and others cannot write: check what "
                                                      "the file holds, then make it so (chown "
                                                      "root: and chmod 600)."),
                      !c.why.empty())
                << text;
            const bool opened = (c.folderMode & 022) != 0;
            const std::string tightened = std::string(f.tag) + " The folder " + folder +
                                          " could be written by other users; its mode is now "
                                          "0755.";
            EXPECT_EQ(text.find(tightened) != std::string::npos, opened) << text;
            EXPECT_EQ(text.find(tightened), text.rfind(tightened)) << text;
            EXPECT_EQ(Mode(folder), opened ? 0755u : c.folderMode);
            EXPECT_EQ(ReadFile(path), f.text);
        }
    }
    Connection::Inst()->reset();
    Config::Inst()->reset();
    Proxy::Inst()->reset();
    DetailConfig::Inst()->reset();
    if (leftOut > 0)
        GTEST_SKIP() << leftOut << " cases of another user's files need root to make them";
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
    WriteFile(path, "<Config><PCCode>PC-SECRET</PCCode><ConnectionCode>\n  C1\n</ConnectionCode>"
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

TEST_F(ConnectionFilesTest, DefaultPathsAreInTheDataFolder) {
    SystemRoot root;
    root.makeQoraFolder();
    EXPECT_EQ(Connection::DefaultFilePath(false), root.dataFolder() + "/Connection.xml");
    EXPECT_FALSE(std::filesystem::exists(root.dataFolder()));
    EXPECT_EQ(Config::DefaultFilePath(true), root.dataFolder() + "/config.xml");
    EXPECT_TRUE(std::filesystem::is_directory(root.dataFolder()));
}

}  // namespace
