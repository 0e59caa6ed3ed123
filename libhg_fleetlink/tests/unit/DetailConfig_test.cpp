/*
 * Checks how the agent's settings get their values from built-in defaults, an XML file, the
 * command line and single name/value options, and what validation then fills in or puts back. The
 * tests work on one shared DetailConfig instance, so the fixture resets it around them and points
 * the system paths at a temporary root. A typical test loads or sets values, looks at value and
 * isSet, calls validate, and looks again. Messages raised before a log exists are held and come
 * out with applyLogLevel, so the order of LogCapture, loading and applyLogLevel matters in the
 * tests that read the log.
 */
#include <gtest/gtest.h>

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <unistd.h>

#include "TestSupport.h"
#include "api/LogSecrets.h"
#include "config/DetailConfig.h"

using fleetlink_test::LogCapture;
using fleetlink_test::SystemRoot;
using fleetlink_test::TempFolder;
using fleetlink_test::WriteFile;
using hg::fleetlink::config::DetailConfig;

namespace {

// Gives a test an empty system root holding the maker's folder, a scratch folder for its settings
// file, and a freshly reset configuration. Both folders are built before SetUp runs and go away
// after TearDown, so the resets run while they still exist.
class DetailConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_.makeQoraFolder();
        // The instance outlives a single test, so values left by an earlier one would otherwise
        // show up as this test's defaults.
        config().reset();
    }
    void TearDown() override {
        config().reset();
        // The root logger's level belongs to the whole process. Tests that apply "debug" would
        // change what later tests see, such as the one that expects the information level straight
        // after a load.
        Poco::Logger::root().setLevel(Poco::Message::PRIO_INFORMATION);
    }
    static DetailConfig& config() { return *DetailConfig::Inst(); }
    // Writes the text under one fixed file name and loads it. Messages about the file therefore
    // carry the same path in every call, and tests can build their expected lines from folder_ and
    // that name.
    void loadText(const std::string& text) {
        WriteFile(folder_ / "detail_config.xml", text);
        config().load(folder_ / "detail_config.xml");
    }
    // Takes the list by value because it puts a program name in front: loadFromArguments skips the
    // first word, so without it the first option of a test would be lost.
    void loadArguments(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/fleetlinkd");
        config().loadFromArguments(arguments);
    }

    SystemRoot root_;
    TempFolder folder_;
};

TEST_F(DetailConfigTest, WithoutAFileTheDefaultsStandAndValidationFillsThePaths) {
    config().setOption("PollingInterval", "5");  // undone by the reset that load starts with
    // A file that does not exist is no failure: load returns true and leaves the defaults.
    EXPECT_TRUE(config().load(DetailConfig::DefaultFilePath(false)));
    // This refers to the shared instance and is no copy, so the checks after validate below see
    // the values that it filled in.
    const DetailConfig& c = config();
    EXPECT_EQ(c.Version.value, 1u);
    EXPECT_FALSE(c.Version.isSet);
    for (const auto* text : {&c.ConnectionFile, &c.ConfigFile, &c.ProxyFile, &c.LogFile,
                             &c.ProfileDirectory, &c.CertificateFile, &c.AdjustmentDataPath}) {
        // An empty, unset path is the mark of "no path given yet". It is the state from which
        // validate derives the default locations.
        EXPECT_EQ(text->value, "");
        EXPECT_FALSE(text->isSet);
    }
    EXPECT_EQ(c.LogLevel.value, "information");
    EXPECT_EQ(c.Application.value, 1);
    EXPECT_EQ(c.ApplicationVersion.value, "1.1.13.5");
    EXPECT_EQ(c.PollingInterval.value, 180);
    EXPECT_EQ(c.ColorModeCheckInterval.value, 1);
    EXPECT_EQ(c.ProfileCheckInterval.value, 60);
    EXPECT_EQ(c.SignalCheckInterval.value, 60);
    EXPECT_TRUE(c.EnableSubMonitoring.value);
    EXPECT_TRUE(c.EnableProfileCreation.value);
    EXPECT_FALSE(c.RunWithoutConnectionFile.value);
    EXPECT_TRUE(c.EnableMonitorManagement.value);
    EXPECT_TRUE(c.HttpsVerification.value);
    EXPECT_EQ(c.ConnectTimeout.value, 10);
    EXPECT_EQ(c.ConnectTimeoutRetry.value, 180);
    EXPECT_EQ(c.SendTimeout.value, 180);
    EXPECT_EQ(c.ReceiveTimeout.value, 180);
    EXPECT_EQ(c.DataEncryptionKey.value, "7c41f09b2e5d83a6b1f07e29c4d85a3f");
    // With no file at all, isSet is already true for these settings, since their built-in default
    // counts as a value. It therefore does not tell whether somebody configured them.
    for (const auto* set : {&c.LogLevel.isSet, &c.Application.isSet, &c.PollingInterval.isSet,
                            &c.HttpsVerification.isSet, &c.ReceiveTimeout.isSet})
        EXPECT_TRUE(*set);

    config().validate();
    const std::string data = root_.dataFolder();
    EXPECT_EQ(c.ConnectionFile.value, data + "/Connection.xml");
    EXPECT_EQ(c.ConfigFile.value, data + "/config.xml");
    EXPECT_EQ(c.ProxyFile.value, data + "/Proxy.xml");
    EXPECT_EQ(c.LogFile.value, data + "/log/hg_fleetlink.log");
    EXPECT_EQ(c.AdjustmentDataPath.value, data + "/Adjustmentdata");
    // The profile library names the profile folder beside the agent's data.
    EXPECT_EQ(c.ProfileDirectory.value, root_.path() + "/var/opt/QORA/profiles");
    // validate has an effect on the disk besides filling in the strings: the profile, log and
    // adjustment data folders exist once it returns.
    EXPECT_TRUE(std::filesystem::is_directory(c.ProfileDirectory.value));
    EXPECT_TRUE(c.ConnectionFile.isSet && c.LogFile.isSet && c.AdjustmentDataPath.isSet &&
                c.ProfileDirectory.isSet);
    EXPECT_TRUE(std::filesystem::is_directory(data + "/log"));
    EXPECT_TRUE(std::filesystem::is_directory(data + "/Adjustmentdata"));
}

// On a host without the maker's folder the default log folder is made with its parents.
TEST(DetailConfigDefaults, TheLogFolderIsMadeWithItsParents) {
    // Uses no fixture, so makeQoraFolder is not called and only /var/opt is created under the
    // root. The missing levels have to come from DefaultLogFilePath itself.
    SystemRoot root;
    std::filesystem::create_directories(root.path() + "/var/opt");
    // Asking for the path is what creates the folder here; neither load nor validate has been
    // called.
    EXPECT_EQ(DetailConfig::DefaultLogFilePath(true), root.dataFolder() + "/log/hg_fleetlink.log");
    EXPECT_TRUE(std::filesystem::is_directory(root.dataFolder() + "/log"));
}

// The root element is called Settings here and Root in the other tests, and both are read. The
// elements stand in a different order from the checks, with ReceiveTimeout first, so reading must
// go by name and not by position.
TEST_F(DetailConfigTest, TheFileGivesItsTwelveSettingsWhateverItsRootIsCalled) {
    loadText(R"(<?xml version="1.0"?>
<Settings Version="3">
    <ReceiveTimeout>40</ReceiveTimeout>
    <ConnectionFile>/c/Connection.xml</ConnectionFile>
    <ConfigFile>/c/config.xml</ConfigFile>
    <ProxyFile>/c/Proxy.xml</ProxyFile>
    <LogFile>/c/log.txt</LogFile>
    <LogLevel>debug</LogLevel>
    <HttpsVerification>false</HttpsVerification>
    <CertificateFile>/c/ca.pem</CertificateFile>
    <AdjustmentDataPath>/c/adj</AdjustmentDataPath>
    <ConnectTimeout> 7 </ConnectTimeout>
    <ConnectTimeoutRetry>8s</ConnectTimeoutRetry>
    <SendTimeout>9</SendTimeout>
    <PollingInterval>5</PollingInterval>
    <Unknown>x</Unknown>
    <CertificatFile>/c/typo.pem</CertificatFile>
    <Unknown>y</Unknown>
</Settings>)");
    const DetailConfig& c = config();
    // The version comes from the root element's attribute, not from a child element.
    EXPECT_EQ(c.Version.value, 3u);
    EXPECT_EQ(c.ConnectionFile.value, "/c/Connection.xml");
    EXPECT_EQ(c.ConfigFile.value, "/c/config.xml");
    EXPECT_EQ(c.ProxyFile.value, "/c/Proxy.xml");
    EXPECT_EQ(c.LogFile.value, "/c/log.txt");
    EXPECT_EQ(c.LogLevel.value, "debug");
    // Read, not yet applied.
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_INFORMATION);
    EXPECT_FALSE(c.HttpsVerification.value);
    EXPECT_EQ(c.CertificateFile.value, "/c/ca.pem");
    EXPECT_EQ(c.AdjustmentDataPath.value, "/c/adj");
    EXPECT_EQ(c.ConnectTimeout.value, 7);
    EXPECT_EQ(c.ConnectTimeoutRetry.value, 180);  // "8s" is not a whole number: the default
    EXPECT_EQ(c.SendTimeout.value, 9);
    EXPECT_EQ(c.ReceiveTimeout.value, 40);
    EXPECT_EQ(c.PollingInterval.value, 180);  // not a file setting
    // Each element that the file does not hold as a setting is named once, with the file, when
    // the log is there.
    LogCapture log;
    // The capture starts after the load, so the warnings found below were held back and are handed
    // over by this call.
    config().applyLogLevel();
    const std::string path = folder_ / "detail_config.xml";
    std::vector<std::string> warned;
    for (const std::string& line : fleetlink_test::Lines(log.text())) {
        if (line.find("[Warning]\t<DetailConfig> The element ") != std::string::npos)
            warned.push_back(line.substr(line.find("<DetailConfig>")));
    }
    std::vector<std::string> expected;
    // The names are in the order of their first appearance in the file. Unknown occurs there twice
    // but is expected once, and comparing whole lists would show a repeated or an extra line.
    for (const char* name : {"PollingInterval", "Unknown", "CertificatFile"})
        expected.push_back(std::string("<DetailConfig> The element ") + name + " of " + path +
                           " is not a setting of that file; it is ignored.");
    EXPECT_EQ(warned, expected) << log.text();
}

// For HttpsVerification, "safe" means that checking stays on unless the text is the word false, in
// whatever case: FALSE turns it off, while 1 and an empty element leave it on. A time-out that
// cannot be used ends as 10 after validation.
TEST_F(DetailConfigTest, FileElementsThatAreEmptyOrOddKeepSafeValues) {
    struct Case {
        const char* element;  // inside <Root>...</Root>
        // httpsSet is also false in the rows that have no such element: once a file has been read,
        // isSet is true only where the element gave a value, although the value itself stays true.
        // This differs from loading without a file, where isSet is true.
        bool httpsVerification, httpsSet;
        // The limits come from a signed 32-bit number: 2147483647 is the largest and is taken,
        // 2147483648 is one more and gives 10. Zero and -3 fall below the lowest allowed value, 1.
        int32_t connectTimeout;  // after validation
        const char* logFile;     // "" means the default after validation
    } cases[] = {
        {"<HttpsVerification>True</HttpsVerification>", true, true, 10, ""},
        {"<HttpsVerification>FALSE</HttpsVerification>", false, true, 10, ""},
        {"<HttpsVerification>1</HttpsVerification>", true, true, 10, ""},
        {"<HttpsVerification></HttpsVerification>", true, false, 10, ""},
        {"<ConnectTimeout>abc</ConnectTimeout>", true, false, 10, ""},
        {"<ConnectTimeout>-3</ConnectTimeout>", true, false, 10, ""},
        {"<ConnectTimeout>99999999999</ConnectTimeout>", true, false, 10, ""},
        {"<ConnectTimeout>25</ConnectTimeout>", true, false, 25, ""},
        {"<ConnectTimeout>25s</ConnectTimeout>", true, false, 10, ""},
        {"<ConnectTimeout>25 30</ConnectTimeout>", true, false, 10, ""},
        {"<LogFile></LogFile>", true, false, 10, ""},
        {"<LogFile>/l.log</LogFile>", true, false, 10, "/l.log"},
        // The blanks around a value are the file's layout; a time-out follows the rule of the
        // command line (a whole number of seconds from 1).
        {"<ConnectTimeout>\n    7\n  </ConnectTimeout>", true, false, 7, ""},
        {"<ConnectTimeout>1</ConnectTimeout>", true, false, 1, ""},
        {"<ConnectTimeout>0</ConnectTimeout>", true, false, 10, ""},
        {"<ConnectTimeout>2147483647</ConnectTimeout>", true, false, 2147483647, ""},
        {"<ConnectTimeout>2147483648</ConnectTimeout>", true, false, 10, ""},
        {"<LogFile>\n    /l.log\n  </LogFile>", true, false, 10, "/l.log"},
        {"<LogFile> \t </LogFile>", true, false, 10, ""},
        {"<HttpsVerification>\n  false\n</HttpsVerification>", false, true, 10, ""},
    };
    for (const Case& k : cases) {
        loadText(std::string("<Root>") + k.element + "</Root>");
        // Looked at before validate, so that value and isSet show what the file alone produced.
        EXPECT_EQ(config().HttpsVerification.value, k.httpsVerification) << k.element;
        EXPECT_EQ(config().HttpsVerification.isSet, k.httpsSet) << k.element;
        config().validate();
        EXPECT_EQ(config().ConnectTimeout.value, k.connectTimeout) << k.element;
        // Tests the first character of the text: an empty string in the table selects the default
        // path under the temporary root.
        const std::string logFile =
            *k.logFile ? k.logFile : root_.dataFolder() + "/log/hg_fleetlink.log";
        EXPECT_EQ(config().LogFile.value, logFile) << k.element;
    }
}

// A CA file's path written on a line of its own, indented, is the path alone; blanks inside
// the path are part of it.
TEST_F(DetailConfigTest, BlanksAroundTheCertificateFileAreNotPartOfIt) {
    const struct {
        const char* element;
        const char* path;
    } cases[] = {
        {"<CertificateFile>/c/ca.pem</CertificateFile>", "/c/ca.pem"},
        {"<CertificateFile>\n        /c/ca.pem\n    </CertificateFile>", "/c/ca.pem"},
        {"<CertificateFile> \t/c/my ca.pem\r\n</CertificateFile>", "/c/my ca.pem"},
        {"<CertificateFile>\n    </CertificateFile>", ""},
    };
    // validate is not called, so the last row shows the raw result of an element holding blanks
    // alone: an empty path, the same as none given.
    for (const auto& c : cases) {
        loadText(std::string("<Root>") + c.element + "</Root>");
        EXPECT_EQ(config().CertificateFile.value, c.path) << c.element;
    }
}

// A path in the file is judged as the value it is, its layout's blanks taken away: one of
// 4,095 bytes is taken, on a line of its own and indented too; one of 4,096 bytes (no file has
// such a name) is warned about and the setting keeps its default.
TEST_F(DetailConfigTest, APathOfTheFileIsBoundAtTheSystemsLongest) {
    // One slash and 4,094 letters make 4,095 bytes, the longest path accepted. The b added for the
    // next string makes 4,096 and also marks its end in the warning.
    const std::string longest = "/" + std::string(4094, 'a');
    const std::string over = longest + "b";
    // A long value is shortened in the message: the first 160 bytes (the slash and 159 letters),
    // three dots, then the last 24 (23 letters and the b). The size given is that of the whole
    // value without its layout blanks, so the indented row expects the same text.
    const std::string warning = "<DetailConfig> LogFile /" + std::string(159, 'a') + "..." +
                                std::string(23, 'a') +
                                "b (4096 bytes in all): not a path (longer than 4095 bytes); the "
                                "default is used.";
    const struct {
        const char* name;
        std::string value;  // the element's text
        std::string taken;  // "" for the default
    } cases[] = {
        {"4,095 bytes", longest, longest},
        {"4,095 bytes, indented", "\n        " + longest + "\n    ", longest},
        {"4,096 bytes", over, ""},
        {"4,096 bytes, indented", "\n        " + over + "\n    ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row keeps the count of warnings below to that row's own load.
        LogCapture log;
        loadText("<Root><LogFile>" + c.value + "</LogFile></Root>");
        config().applyLogLevel();
        config().validate();
        EXPECT_EQ(config().LogFile.value,
                  c.taken.empty() ? root_.dataFolder() + "/log/hg_fleetlink.log" : c.taken);
        // Checks both directions at once: the warning must be there when the default is used and
        // must be absent when the path is taken.
        EXPECT_EQ(log.has("Warning", warning), c.taken.empty()) << log.text().substr(0, 2000);
        // Nothing else is said of it.
        const std::string text = log.text();
        // Counts the LogFile warnings by searching on from one character past the last hit. A
        // refused path must give one line in all, though load, applyLogLevel and validate have
        // each had the chance to report it.
        size_t warnings = 0;
        for (size_t at = 0;
             (at = text.find("[Warning]\t<DetailConfig> LogFile ", at)) != std::string::npos; ++at)
            ++warnings;
        EXPECT_EQ(warnings, c.taken.empty() ? 1u : 0u) << text.substr(0, 3000);
    }
}

TEST_F(DetailConfigTest, ABrokenFileLeavesTheDefaultsAndSaysSo) {
    for (const char* text : {"", "<Root><LogFile>/x</Root>", "not xml"}) {
        // Puts a value in place first, so that the check below shows a failed load dropping
        // earlier settings and not just leaving them alone.
        config().setOption("LogFile", "/before");
        loadText(text);
        // Empty because validate has not run; it would put the default log path here.
        EXPECT_EQ(config().LogFile.value, "") << text;
        EXPECT_EQ(config().ConnectTimeout.value, 10) << text;
    }
    // What was noted before the log existed reaches it once it is set up, with the file and
    // why it is of no use.
    LogCapture log;
    // The notes of all three loads are still waiting at this point. The one about the empty file
    // has outlived two later loads, so the reset at the start of a load does not discard them.
    config().applyLogLevel();
    const std::string path = folder_ / "detail_config.xml";
    const std::string kept = " Every setting keeps its default.";
    EXPECT_TRUE(log.has("Error", "<DetailConfig> Cannot parse xml string. " + path +
                                     " is empty." + kept));
    EXPECT_TRUE(log.has("Error", "<DetailConfig> Cannot parse xml string. " + path +
                                     " is not a well-formed XML document: Syntax error in line 1 "
                                     "column 0." + kept));
}

// Options are a single dash and the exact name, and the next word is the value whatever it looks
// like, so "-LogFile -x" gives the path -x. Stray words and "--LogFile" are passed over. A later
// value replaces an earlier one, but a refused value leaves the earlier one standing.
TEST_F(DetailConfigTest, TheCommandLineAppliesNameValuePairs) {
    struct Case {
        std::vector<std::string> arguments;
        std::string logFile;
        int32_t connectTimeout;  // after validation
        // 4294967306 is 2^32 + 10, so cutting it to 32 bits would give a plausible 10. The
        // expected 180 shows that the range is checked before the number is narrowed.
        int32_t sendTimeout;     // after validation
        bool httpsVerification;
    } cases[] = {
        {{"-ConnectTimeout", "abc"}, "", 10, 180, true},
        {{"-SendTimeout", "-1"}, "", 10, 180, true},
        {{"-SendTimeout", "4294967306"}, "", 10, 180, true},  // not a truncated 10
        {{"-SendTimeout", " 30x"}, "", 10, 180, true},  // not the 30 in front
        {{"-SendTimeout", " 30 "}, "", 10, 180, true},  // blanks: a quoting mistake
        {{"-SendTimeout", "30"}, "", 10, 30, true},
        {{"-SendTimeout", "30 40"}, "", 10, 180, true},
        {{"-SendTimeout", "0x1E"}, "", 10, 180, true},
        {{"-SendTimeout", "30.5"}, "", 10, 180, true},
        {{"--LogFile", "x"}, "", 10, 180, true},
        {{"-LogFile", "-x"}, "-x", 10, 180, true},
        {{"-LogFile", "a", "-LogFile", "b"}, "b", 10, 180, true},
        {{"-LogFile", "a", "-LogFile", ""}, "a", 10, 180, true},  // an empty path is refused
        {{"-LogFile", " /b"}, "", 10, 180, true},
        {{"plain", "-LogFile", "a", "x"}, "a", 10, 180, true},
        {{"-HttpsVerification", "True"}, "", 10, 180, true},
        {{"-HttpsVerification", "false"}, "", 10, 180, false},
        {{"-HttpsVerification", "yes"}, "", 10, 180, true},
        {{"-HttpsVerification", ""}, "", 10, 180, true},
        {{"-ConnectTimeout", "3", "-PollingInterval", "5"}, "", 3, 180, true},
    };
    for (const Case& k : cases) {
        // Arguments are laid over the current values without a reset of their own, as they must be
        // to override the file. The table therefore has to clear the previous row itself.
        config().reset();
        loadArguments(k.arguments);
        const std::string joined = testing::PrintToString(k.arguments);
        EXPECT_EQ(config().LogFile.value, k.logFile) << joined;
        // Must be checked before validate, which fills in a missing log path and marks it as set.
        EXPECT_EQ(config().LogFile.isSet, !k.logFile.empty()) << joined;
        EXPECT_EQ(config().HttpsVerification.value, k.httpsVerification) << joined;
        // PollingInterval is not taken from the command line; the last row passes 5 for it and
        // still expects 180.
        EXPECT_EQ(config().PollingInterval.value, 180) << joined;
        config().validate();
        EXPECT_EQ(config().ConnectTimeout.value, k.connectTimeout) << joined;
        EXPECT_EQ(config().SendTimeout.value, k.sendTimeout) << joined;
    }
}

// The first word is the program's name, never a setting, whatever it looks like; a value that
// its setting cannot take is passed over with a line that shows it as a shell would take it
// back, and that the log's sink escapes as every line (the backslash of "\x1b" as \\).
TEST_F(DetailConfigTest, TheProgramsNameIsNoSettingAndRefusedValuesAreSaid) {
    LogCapture log("information");
    // Calls loadFromArguments directly, because the helper would put a harmless program name in
    // front. If the first word counted as an option, LogFile would swallow "-ConnectionFile" as
    // its value and the connection file would stay unset.
    config().loadFromArguments({"-LogFile", "-ConnectionFile", "/given.xml", "-ConnectTimeout",
                                " 7", "-LogLevel", "7", "-CertificateFile", "/c\x1b[2J "});
    EXPECT_EQ(config().ConnectionFile.value, "/given.xml");
    EXPECT_FALSE(config().LogFile.isSet);
    EXPECT_EQ(config().ConnectTimeout.value, 10);
    EXPECT_EQ(config().LogLevel.value, "information");
    EXPECT_FALSE(config().CertificateFile.isSet);
    // The value is quoted so that the leading blank, which is the reason for the refusal, can be
    // seen.
    EXPECT_TRUE(log.has("Warning", "<DetailConfig> The option -ConnectTimeout ' 7' of the command "
                                   "line is ignored: not a whole number of seconds from 1 to "
                                   "2147483647."));
    EXPECT_TRUE(log.has("Warning",
                        "<DetailConfig> The option -CertificateFile $'/c\\\\x1b[2J ' of "
                        "the command line is ignored: not a path (blanks at its ends)."));
    // The raw escape byte must not reach the log, where it could control a terminal that shows the
    // text; only its written form may appear.
    EXPECT_EQ(log.text().find('\x1b'), std::string::npos);
}

TEST_F(DetailConfigTest, ATrailingOptionNameEndsTheWalkAndTheLevelAppliesAtOnce) {
    LogCapture log("information");
    // The level takes effect inside this call, without applyLogLevel, unlike a level read from a
    // file. The last word has no partner, so the walk stops there and ConfigFile stays unset.
    loadArguments({"-LogLevel", "debug", "-ConfigFile"});
    EXPECT_EQ(config().LogLevel.value, "debug");
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_DEBUG);
    EXPECT_FALSE(config().ConfigFile.isSet);
    EXPECT_TRUE(log.has("Information",
                        "<DetailConfig> The command format is not accepted: -ConfigFile has no "
                        "value."));
    loadArguments({"-Bogus", "1"});
    EXPECT_TRUE(log.has("Warning", "<DetailConfig> The option -Bogus of the command line is not "
                                   "a setting that the command line takes; it is ignored."));
}

// The names are matched with their case, so "pollinginterval" changes nothing. The two switches
// read odd text differently: EnableSubMonitoring becomes false for anything here but true, while
// HttpsVerification is turned off by the word false and stays on for "0".
TEST_F(DetailConfigTest, SetOptionTakesTheNineteenNamesExactly) {
    struct Case {
        const char* name;
        const char* value;
        int32_t pollingInterval;
        bool enableSubMonitoring;
        bool httpsVerification;
    } cases[] = {
        {"PollingInterval", "30", 30, true, true},
        {"pollinginterval", "30", 180, true, true},
        {"PollingInterval", "abc", 180, true, true},
        {"PollingInterval", "30x", 180, true, true},
        {"PollingInterval", "30\r5", 180, true, true},
        {"PollingInterval", "-5", -5, true, true},
        {"PollingInterval", "99999999999", 180, true, true},
        {"EnableSubMonitoring", "TRUE", 180, true, true},
        {"EnableSubMonitoring", "1", 180, false, true},
        {"EnableSubMonitoring", "", 180, false, true},
        {"HttpsVerification", "False", 180, true, false},
        {"HttpsVerification", "0", 180, true, true},
        {"ConnectTimeout", "3", 180, true, true},  // a command-line and file setting only
    };
    for (const Case& k : cases) {
        config().reset();
        config().setOption(k.name, k.value);
        const std::string what = std::string(k.name) + "=" + k.value;
        EXPECT_EQ(config().PollingInterval.value, k.pollingInterval) << what;
        EXPECT_EQ(config().EnableSubMonitoring.value, k.enableSubMonitoring) << what;
        EXPECT_EQ(config().HttpsVerification.value, k.httpsVerification) << what;
        // Checked in every row, though it matters for the last one: setOption does not take the
        // time-out, so the 3 is dropped.
        EXPECT_EQ(config().ConnectTimeout.value, 10) << what;
    }

    config().reset();
    const std::pair<const char*, const char*> texts[] = {
        {"ConfigFile", "/a"},
        {"ConnectionFile", "/b"},
        {"LogFile", "/c"},
        {"ProxyFile", "/d"},
        {"ApplicationVersion", "9"},
        {"ProfileDirectory", "/e"},
        {"CertificateFile", "/f"},
        {"AdjustmentDataPath", "/g"},
        {"Application", "4"},
        {"ColorModeCheckInterval", "2"},
        {"ProfileCheckInterval", "3"},
        {"SignalCheckInterval", "4"},
        {"EnableProfileCreation", "false"},
        {"RunWithoutConnectionFile", "true"},
        {"EnableMonitorManagement", "false"},
    };
    for (const auto& t : texts)
        config().setOption(t.first, t.second);
    const DetailConfig& c = config();
    // Joins the paths and the version into one string. As the values all differ, a setting stored
    // under the wrong name would change the order and fail the comparison.
    EXPECT_EQ(c.ConfigFile.value + c.ConnectionFile.value + c.LogFile.value + c.ProxyFile.value +
                  c.ApplicationVersion.value + c.ProfileDirectory.value + c.CertificateFile.value +
                  c.AdjustmentDataPath.value,
              "/a/b/c/d9/e/f/g");
    // The numbers and switches from here on were given values other than their defaults, so an
    // option that was silently ignored would show.
    EXPECT_EQ(c.Application.value, 4);
    EXPECT_EQ(c.ColorModeCheckInterval.value, 2);
    EXPECT_EQ(c.ProfileCheckInterval.value, 3);
    EXPECT_EQ(c.SignalCheckInterval.value, 4);
    EXPECT_FALSE(c.EnableProfileCreation.value);
    EXPECT_TRUE(c.RunWithoutConnectionFile.value);
    EXPECT_FALSE(c.EnableMonitorManagement.value);
    EXPECT_TRUE(c.ConfigFile.isSet && c.ProfileDirectory.isSet && c.Application.isSet);
}

TEST_F(DetailConfigTest, AnUnknownLogLevelFallsBackToInformationWithALine) {
    config().setOption("LogLevel", "loud");  // no log yet: the note waits
    // The fallback itself happens at once; only the message about it has to wait for a log.
    EXPECT_EQ(config().LogLevel.value, "information");
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_INFORMATION);
    config().setOption("PollingInterval", "99999999999");
    LogCapture log("information");
    // Hands over the two notes made before the capture began, one for the level and one for the
    // number.
    config().applyLogLevel();
    EXPECT_TRUE(
        log.has("Warning", "<DetailConfig> Unknown log level \"loud\"; information is used."));
    EXPECT_TRUE(log.has(
        "Warning", "<DetailConfig> PollingInterval 99999999999 is out of range; 180 is used."));
    // Text that is no whole number gets a different message from a number that is too large, and
    // both end with the default of 180.
    config().setOption("PollingInterval", "30x");
    EXPECT_TRUE(log.has(
        "Warning", "<DetailConfig> PollingInterval 30x is not a whole number; 180 is used."));
    // Once the log is there, lines go straight to it.
    config().setOption("LogLevel", "debug");
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_DEBUG);
    // An unknown name given to setOption is reported at the information level, whereas an unknown
    // option on the command line is a warning. The debug level set just before lets the line
    // through.
    config().setOption("Unheard", "1");
    EXPECT_TRUE(log.has("Information", "<DetailConfig> Unknown option ignored: Unheard"));
    // The log would take a level by number; the rule of the settings takes the names alone.
    loadText("<Root><LogLevel>\n  7\n</LogLevel></Root>");
    // A file's level is checked when it is applied. The warning below shows the bare 7, so the
    // line breaks around it in the file were removed first.
    config().applyLogLevel();
    EXPECT_EQ(config().LogLevel.value, "information");
    EXPECT_TRUE(log.has("Warning", "<DetailConfig> Unknown log level \"7\"; information is used."));
    loadText("<Root><LogLevel>\n  Debug\n</LogLevel></Root>");
    // "Debug" with a capital letter is accepted, so the case of a level name does not matter.
    config().applyLogLevel();
    EXPECT_EQ(Poco::Logger::root().getLevel(), Poco::Message::PRIO_DEBUG);
}

TEST_F(DetailConfigTest, TheEncryptionKeyComesFromTheFileAndMustBe32Characters) {
    // Sixteen characters and sixteen more make the required 32. The key tried on the command line
    // below differs from it only in the case of the last six letters, so the exact comparison
    // would notice a replacement.
    const std::string key = "0123456789abcdef0123456789ABCDEF";
    loadText("<Root><DataEncryptionKey>" + key + "</DataEncryptionKey></Root>");
    config().validate();
    EXPECT_EQ(config().DataEncryptionKey.value, key);

    loadArguments({"-DataEncryptionKey", "0123456789abcdef0123456789abcdef"});
    EXPECT_EQ(config().DataEncryptionKey.value, key);  // never from the command line

    // The refused text has 12 characters. After validate the default key is back, and the warning
    // states the length rule without quoting the value.
    config().setOption("DataEncryptionKey", "short-secret");
    LogCapture log;
    config().validate();
    EXPECT_EQ(config().DataEncryptionKey.value, "7c41f09b2e5d83a6b1f07e29c4d85a3f");
    EXPECT_TRUE(log.has(
        "Warning", "<DetailConfig> DataEncryptionKey must be 32 characters; the default is used."));
    // The refused value may still be a real key typed wrongly, so it must not show up in the log
    // at all.
    EXPECT_EQ(log.text().find("short-secret"), std::string::npos);
    // Both keys, the one taken and the one refused, are secrets of the log's.
    EXPECT_EQ(hg::fleetlink::api::MaskSecrets("k=" + key + " s=short-secret"), "k=*** s=***");
}

TEST_F(DetailConfigTest, ProfilePathMakesTheFolderAndKeepsNamesInside) {
    const std::string previous = std::filesystem::current_path();
    // The profile folder is given as a relative path below, so the working directory is moved into
    // the scratch folder to keep what gets created there.
    std::filesystem::current_path(folder_.path());
    config().setOption("ProfileDirectory", "profiles");
    // A relative folder still gives an absolute path, so the result stays valid if the working
    // directory changes later.
    EXPECT_EQ(config().profilePath("a.icc"), folder_.path() + "/profiles/a.icc");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "profiles"));
    // A profile name must be one plain file name. Empty and dot names, and names with a slash, are
    // refused with an exception, which keeps the result inside the profile folder.
    for (const char* bad : {"", ".", "..", "../a.icc", "sub/a.icc"})
        EXPECT_THROW(config().profilePath(bad), Poco::InvalidArgumentException) << bad;
    config().setOption("ProfileDirectory", "deep/er/profiles");
    EXPECT_EQ(config().profilePath("b.icc"), folder_.path() + "/deep/er/profiles/b.icc");
    // profilePath does not fall back to a default folder when none is set; validate is what
    // supplies one, and it has not been called here.
    config().setOption("ProfileDirectory", "");
    EXPECT_THROW(config().profilePath("a.icc"), Poco::Exception);
    // The working directory belongs to the whole process, so it is put back for later tests, and
    // before the scratch folder it points to is removed.
    std::filesystem::current_path(previous);
}

}  // namespace
