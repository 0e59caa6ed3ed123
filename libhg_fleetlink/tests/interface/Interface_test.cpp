// The agent library as an embedding application or installer sees it: only its public
// headers, linked against the shipped shared library.
#include <fleetlink/Application.h>
#include <fleetlink/ApplicationObserver.h>
#include <fleetlink/ConfigurationFiles.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

class Folder {
public:
    Folder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hg_fleetlink_iface.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// An embedder's observer: it overrides what it needs and is deleted through the interface.
class CountingObserver : public hg::fleetlink::ApplicationObserver {
public:
    explicit CountingObserver(int* destroyed) : destroyed_(destroyed) {}
    ~CountingObserver() override { ++*destroyed_; }
    void didChangeColorMode(const char*, const char*, uint32_t mode) override { last = mode; }
    uint32_t last = 0;

private:
    int* destroyed_;
};

TEST(Interface, AnObserverIsAnApplicationObserver) {
    int destroyed = 0;
    std::unique_ptr<hg::fleetlink::ApplicationObserver> observer(new CountingObserver(&destroyed));
    observer->didChangeColorMode("S1", "P1", 7);
    observer->didFinishInitialProcess();  // the library's default does nothing
    EXPECT_EQ(static_cast<CountingObserver&>(*observer).last, 7u);
    observer.reset();
    EXPECT_EQ(destroyed, 1);
}

// An observer handed over twice is owned once: it is deleted once, when it is removed or
// when the agent ends.
TEST(Interface, AnObserverAddedTwiceIsDeletedOnce) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removed" : "left to the agent");
        int destroyed = 0;
        int other = 0;
        {
            hg::fleetlink::Application application;
            CountingObserver* observer = new CountingObserver(&destroyed);
            application.addObserver(observer);
            application.addObserver(new CountingObserver(&other));
            application.addObserver(observer);
            if (remove) {
                application.removeObserver(observer);
                EXPECT_EQ(destroyed, 1);
            }
        }
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(other, 1);
    }
}

TEST(Interface, WriteConnectionFileWritesTheOwnersFile) {
    Folder folder;
    const std::string path = folder / "Connection.xml";
    ASSERT_TRUE(hg::fleetlink::WriteConnectionFile(path.c_str(), "https://example.test/api",
                                                   "CODE-1", "Group <A>", 0));
    EXPECT_EQ(Read(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<Connection Version=\"1\">\n"
              "    <URL>https://example.test/api</URL>\n"
              "    <ConnectionCode>CODE-1</ConnectionCode>\n"
              "    <GroupName>Group &lt;A&gt;</GroupName>\n"
              "    <GroupID>0</GroupID>\n"
              "</Connection>\n");
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_FALSE(hg::fleetlink::WriteConnectionFile(nullptr, "u", "c", "g", 1));
    EXPECT_FALSE(hg::fleetlink::WriteConnectionFile(path.c_str(), nullptr, "c", "g", 1));
    EXPECT_FALSE(hg::fleetlink::WriteConnectionFile((folder / "missing/Connection.xml").c_str(),
                                                    "u", "c", "g", 1));
}

// What the agent would refuse at its start is not written, and a file already there stays as it
// was: a URL that is not https or http, whose host is not plain, whose password's "/" ends the
// host early, that names no host; a connection code of blanks alone.
TEST(Interface, WriteConnectionFileRefusesWhatTheStartRefuses) {
    Folder folder;
    const std::string path = folder / "Connection.xml";
    ASSERT_TRUE(hg::fleetlink::WriteConnectionFile(path.c_str(), "https://example.test/api",
                                                   "CODE-1", "", 0));
    const std::string before = Read(path);
    const struct {
        const char* url;
        const char* code;
    } refused[] = {
        {"example.test/api", "CODE-2"},
        {"ftp://example.test/api", "CODE-2"},
        {"https:ops:pw@example.test/api", "CODE-2"},
        {"https://ops%3Apw%40example.test/api", "CODE-2"},
        {"https://ops:1234/pw@example.test/api", "CODE-2"},
        {"https://example.test:65536/api", "CODE-2"},
        {"https://example.test:/api", "CODE-2"},
        {"https://[::1]x/api", "CODE-2"},
        {"https://example.test/api", ""},
        {"https://example.test/api", " \t\n"},
        {"", "CODE-2"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(hg::fleetlink::WriteConnectionFile(path.c_str(), r.url, r.code, "", 0))
            << r.url << " " << r.code;
        EXPECT_EQ(Read(path), before) << r.url;
    }
    // Plain http is taken, as the start takes it (with a warning), and so is the port at its
    // bound.
    for (const char* url : {"http://example.test/api", "https://example.test:65535/api",
                            "https://ops:pw@[::1]:1/api?x=%20"}) {
        EXPECT_TRUE(hg::fleetlink::WriteConnectionFile(path.c_str(), url, "CODE-3", "", 0)) << url;
        EXPECT_NE(Read(path).find("CODE-3"), std::string::npos);
    }
}

// openssl, not our own reader, judges the stored password.
TEST(Interface, WriteProxyFileStoresThePasswordSoOpensslDecryptsIt) {
    Folder folder;
    const std::string path = folder / "Proxy.xml";
    ASSERT_TRUE(hg::fleetlink::WriteProxyFile(path.c_str(), "proxy.example.test", 3128, "alice",
                                              "s3cret pass"));
    EXPECT_EQ(Mode(path), 0600u);
    const std::string text = Read(path);
    EXPECT_NE(text.find("<Host>proxy.example.test</Host>"), std::string::npos);
    EXPECT_NE(text.find("<Port>3128</Port>"), std::string::npos);
    EXPECT_NE(text.find("<Username>alice</Username>"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("<EncryptedPassword>([^<]+)<")));
    std::ofstream(folder / "password.b64") << m[1].str() << "\n";
    const std::string key = "7c41f09b2e5d83a6b1f07e29c4d85a3f";
    std::string hexKey;
    for (unsigned char c : key) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", c);
        hexKey += hex;
    }
    const std::string plain = Output("openssl enc -d -aes-256-ecb -a -A -K " + hexKey + " -in '" +
                                     (folder / "password.b64") + "'");
    ASSERT_EQ(plain.size(), 11u + 32u);
    EXPECT_EQ(plain.substr(0, 11), "s3cret pass");

    // Without credentials and port, the elements are left out; a port above 65535 is refused.
    ASSERT_TRUE(hg::fleetlink::WriteProxyFile(path.c_str(), "h", 0, nullptr, nullptr));
    EXPECT_EQ(Read(path),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<Proxy Version=\"1\">\n"
              "    <Host>h</Host>\n"
              "</Proxy>\n");
    EXPECT_FALSE(hg::fleetlink::WriteProxyFile(path.c_str(), "h", 70000, nullptr, nullptr));
    EXPECT_NE(Read(path).find("<Host>h</Host>"), std::string::npos);  // left as it was
    EXPECT_FALSE(hg::fleetlink::WriteProxyFile(nullptr, "h", 1, nullptr, nullptr));
}

}  // namespace
