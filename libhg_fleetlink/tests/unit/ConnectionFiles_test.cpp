#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "TestSupport.h"
#include "config/Config.h"
#include "config/Connection.h"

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
