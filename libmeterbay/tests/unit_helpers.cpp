// Folders, texts and the log line shape of the measurement library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Logger.h"
#include "MDMeterbay.h"
#include "Paths.h"

namespace {

// The Folders tests share this name, so each one sets or clears it before its first path lookup; a
// value left by an earlier test would otherwise leak in.
std::string g_login;
int fakeLogin(char* buffer, size_t size) {
    // An empty name plays the part of a failed lookup: the result is nonzero and the buffer stays
    // untouched.
    if (g_login.empty())
        return -1;
    std::strncpy(buffer, g_login.c_str(), size - 1);
    return 0;
}

// A path that cannot be read counts as no folder, so a missing one gives false, not an error. stat
// follows links, so a link to a folder counts as one.
bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/meterbay_root_XXXXXX";
        root_ = mkdtemp(pattern);
        // The path functions build their results below this root, which keeps the machine's real
        // /var and /home out of the tests.
        setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        qora_md::SetLoginNameFunction(&fakeLogin);
    }
    void TearDown() override {
        // The variable and the login function belong to the whole process and outlive the fixture
        // object, so both are reset before the tree is removed.
        unsetenv("HG_SYSTEM_ROOT");
        qora_md::SetLoginNameFunction(nullptr);
        std::system(("rm -rf " + root_).c_str());
    }
    std::string root_;
};

TEST_F(Folders, MadeOnlyBelowAnExistingParent) {
    g_login.clear();
    EXPECT_EQ(qora_md::GetCommonApplicationDataDirectory(), "");  // no <root>/var to make it in
    mkdir((root_ + "/var").c_str(), 0755);
    EXPECT_EQ(qora_md::GetCommonApplicationDataDirectory(), root_ + "/var/opt");
    EXPECT_EQ(qora_md::GetQORADBDirectory(), "");  // needs /var/opt/QORA first
    // mkdir makes a single level, so this works only because the earlier call for the common
    // folder has really created /var/opt and not merely returned its name.
    mkdir((root_ + "/var/opt/QORA").c_str(), 0755);
    const mode_t mask = umask(0);  // the folder's own mode, nothing taken off by the mask
    EXPECT_EQ(qora_md::GetQORADBDirectory(), root_ + "/var/opt/QORA/db");
    // The mask applies to the whole process, so it is put back as soon as the folder has been
    // made.
    umask(mask);
    EXPECT_TRUE(isDir(root_ + "/var/opt/QORA/db"));
    struct stat st;
    ASSERT_EQ(stat((root_ + "/var/opt/QORA/db").c_str(), &st), 0);
    // 07777 also covers the setuid, setgid and sticky bits, so the comparison fails if one of them
    // is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // not writable by other users
    EXPECT_EQ(qora_md::GetCommonICCProfilesDirectory(), root_ + "/var/opt/QORA/profiles");
}

TEST_F(Folders, UserFoldersFollowTheLoginName) {
    g_login = "alice";
    mkdir((root_ + "/home").c_str(), 0755);
    mkdir((root_ + "/home/alice").c_str(), 0755);
    EXPECT_EQ(qora_md::GetUserDirectory(), root_ + "/home/alice");
    EXPECT_EQ(qora_md::GetUserPreferencesDirectory(), root_ + "/home/alice");
    // Only /home/alice exists at this point; the lookup itself creates Desktop, which the next
    // check confirms on disk.
    EXPECT_EQ(qora_md::GetDesktopDirectory(), root_ + "/home/alice/Desktop");
    EXPECT_TRUE(isDir(root_ + "/home/alice/Desktop"));
    // A home folder alone is not enough here: the answer is empty, whereas Desktop was made on
    // demand.
    EXPECT_EQ(qora_md::GetQORAUserDBDirectory(), "");
}

TEST_F(Folders, WithoutALoginNameThereIsNoDesktopAndNothingIsMade) {
    g_login.clear();
    EXPECT_EQ(qora_md::GetUserDirectory(), "");
    EXPECT_EQ(qora_md::GetDesktopDirectory(), "");
    EXPECT_EQ(qora_md::GetUserICCProfilesDirectory(), "");
    // With an empty user folder, simply appending the name would give Desktop directly below the
    // root, so that place is checked.
    EXPECT_FALSE(isDir(root_ + "/Desktop"));
}

TEST(Texts, SplitJoinAndLastComponent) {
    using V = std::vector<std::string>;
    // Splitting gives one field more than there are separators: none in an empty text gives one
    // empty field, and the two in "a,b," give three, the last one empty.
    EXPECT_EQ(qora_md::split_string("", ","), V{""});
    EXPECT_EQ(qora_md::split_string("a,b,", ","), (V{"a", "b", ""}));
    EXPECT_EQ(qora_md::split_string("a::b", "::"), (V{"a", "b"}));
    // An empty separator cannot divide anything, so the whole text comes back as a single field.
    EXPECT_EQ(qora_md::split_string("abc", ""), V{"abc"});
    EXPECT_EQ(qora_md::join_strings({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(qora_md::join_strings({"a", "b"}, ""), "ab");
    EXPECT_EQ(qora_md::join_strings({}, ","), "");
    // A backslash takes precedence over a slash, even a later one: a\b/c is cut behind the
    // backslash and keeps b/c. Without a backslash the last slash decides.
    EXPECT_EQ(qora_md::GetLastPathComponent("a\\b/c"), "b/c");
    EXPECT_EQ(qora_md::GetLastPathComponent("/x/y.so"), "y.so");
    EXPECT_EQ(qora_md::GetLastPathComponent("plain"), "plain");
    EXPECT_EQ(qora_md::GetTemporaryDirectory(), "");
    char self[512] = {};
    // readlink adds no terminating NUL. The zeroed array and the byte held back from the size
    // supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(qora_md::GetModuleName(), self);
}

TEST(LogLine, FunctionNamesAreTrimmed) {
    // The rows fit one rule: cut at the opening parenthesis, then drop what precedes the last
    // space before the first "::". In "virtual std::string X::f()" that first "::" is the one in
    // std, so only "virtual " goes. "int main" has no "::" and keeps its type.
    const std::pair<const char*, const char*> cases[] = {
        {"void DllModule::initModule(std::string, std::string, int)", "DllModule::initModule"},
        {"std::string md::Logger::fixFormat(const std::string&)", "std::string md::Logger::fixFormat"},
        {"virtual std::string X::f()", "std::string X::f"},
        {"virtual OxError MDMeterbay::applyPlainCorrection()", "MDMeterbay::applyPlainCorrection"},
        {"int main", "int main"},
        {"free(int)", "free"},
        {":x y(", ":x y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md::Logger::trimFunctionName(c.first), c.second) << c.first;
}

TEST(LogLine, ShapeWithAndWithoutDeviceAndTag) {
    MDMock& mock = MDMock::Inst();
    const std::string withDevice = md::Logger::line(&mock, "int f()", "a\r\nb\tc", "");
    std::ostringstream address;
    address << static_cast<const void*>(&mock);
    // Tabs separate the fields and a line break would end the record, so both are written as
    // backslash escapes inside the message.
    EXPECT_EQ(withDevice, "did:299\th:" + address.str() + "\tfn:int f\tmsg:a\\r\\nb\\tc");
    // Without a device the did and h fields are left out. The tag is copied as it is, so its tab
    // stays a real tab while the newline of the message is escaped.
    EXPECT_EQ(md::Logger::line(nullptr, "void g(int)", "cmd\n", "SEND\t"),
              "fn:void g\tmsg:[SEND\t]cmd\\n");
}

TEST(LogLine, TextsOfValuesAndErrors) {
    EXPECT_EQ(md::ToString(-3), "-3");
    // This value does not fit a signed 32-bit integer; converted to one it would print as
    // -294967296.
    EXPECT_EQ(md::ToString(4000000000u), "4000000000");
    EXPECT_EQ(md::ToString(static_cast<const char*>(nullptr)), "");
    // The message is built from the current errno, so nothing that may change it can stand between
    // this line and the call.
    errno = ENOENT;
    EXPECT_EQ(md::GetErrorMessage(), "2:No such file or directory");
}

// The logging library writes the lines to LOGLOOM_FILE when it is set before its first use.
TEST(LogLine, LinesReachTheLoggingLibrary) {
    // The process id keeps parallel runs from writing to the same file.
    const std::string file = ::testing::TempDir() + "meterbay_log_lines_" + std::to_string(getpid()) + ".txt";
    std::remove(file.c_str());
    setenv("LOGLOOM_FILE", file.c_str(), 1);
    md::Logger::get().log(2, &MDMock::Inst(), "void md::t()", "one\ntwo");
    // The file is read straight after the call, so the line has to be written out by the time log
    // returns.
    std::ifstream in(file);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    // Only the end of the line is compared, because the handle address in front of it differs
    // between runs.
    EXPECT_NE(last.find("fn:md::t\tmsg:one\\ntwo"), std::string::npos) << last;
}

}  // namespace
