#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "config/Proxy.h"

using fleetlink_test::Hex;
using fleetlink_test::LogCapture;
using fleetlink_test::Mode;
using fleetlink_test::Output;
using fleetlink_test::TempFolder;
using fleetlink_test::WriteFile;
using hg::fleetlink::config::DetailConfig;
using hg::fleetlink::config::Proxy;

namespace {

const std::string kDefaultKey = "7c41f09b2e5d83a6b1f07e29c4d85a3f";

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        DetailConfig::Inst()->reset();
        Proxy::Inst()->reset();
    }
    void TearDown() override { DetailConfig::Inst()->reset(); }

    // EncryptedPassword as the openssl tool makes it from a plain text.
    std::string opensslEncrypt(const std::string& plain, const std::string& key = kDefaultKey) {
        WriteFile(folder_ / "plain", plain);
        std::string out = Output("openssl enc -aes-256-ecb -a -A -K " + Hex(key) + " -in '" +
                                 (folder_ / "plain") + "'");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    std::string writeProxy(const std::string& children) {
        const std::string path = folder_ / "Proxy.xml";
        WriteFile(path, "<Proxy Version=\"1\">" + children + "</Proxy>");
        return path;
    }

    TempFolder folder_;
    LogCapture log_{"information"};
};

TEST_F(ProxyTest, APasswordEncryptedByOpensslDecrypts) {
    const std::string trailer(32, 'T');
    const std::string path = writeProxy(
        "<Host>proxy.test</Host><Port>8080</Port><Username>bob</Username>"
        "<EncryptedPassword>" +
        opensslEncrypt("p@ss w<rd>" + trailer) + "</EncryptedPassword>");
    ASSERT_TRUE(Proxy::Inst()->load(path));
    const Proxy& proxy = *Proxy::Inst();
    EXPECT_EQ(proxy.Host.value, "proxy.test");
    EXPECT_EQ(proxy.Port.value, 8080u);
    EXPECT_EQ(proxy.Username.value, "bob");
    EXPECT_EQ(proxy.Password.value, "p@ss w<rd>");
    EXPECT_TRUE(log_.has("Information", "<Proxy> http://proxy.test:8080"));
    EXPECT_TRUE(log_.has("Information", "<Proxy> Credentials have been set."));
    EXPECT_EQ(log_.text().find("p@ss"), std::string::npos);
}

TEST_F(ProxyTest, TheKeyIsASetting) {
    const std::string key = "Site-specific key of 32 chars..!";
    ASSERT_EQ(key.size(), 32u);
    const std::string path =
        writeProxy("<Host>h</Host><Port>1</Port><Username>u</Username><EncryptedPassword>" +
                   opensslEncrypt("pw" + std::string(32, '\0'), key) + "</EncryptedPassword>");
    ASSERT_TRUE(Proxy::Inst()->load(path));
    EXPECT_FALSE(Proxy::Inst()->Password.isSet);  // the default key cannot open it
    DetailConfig::Inst()->setOption("DataEncryptionKey", key);
    ASSERT_TRUE(Proxy::Inst()->load(path));
    EXPECT_EQ(Proxy::Inst()->Password.value, "pw");
}

TEST_F(ProxyTest, SummaryAndPasswordCases) {
    const std::string shortPlain = opensslEncrypt(std::string(32, 'x'));
    struct Case {
        std::string children;
        std::string password;
        bool passwordSet;
        const char* summary;  // the last summary line
    } cases[] = {
        {"<Host>h</Host>", "", false, "No proxy setting."},
        {"<Port>3128</Port>", "", false, "No proxy setting."},
        {"<Host>h</Host><Port>70000</Port>", "", false, "No proxy setting."},
        {"<Host>h</Host><Port>3128</Port><EncryptedPassword>" + shortPlain + "</EncryptedPassword>",
         "", false, "No proxy credentials setting."},
        {"<Host>h</Host><Port>3128</Port><Username>u</Username><EncryptedPassword>" + shortPlain +
             "</EncryptedPassword>",
         "", true, "No proxy credentials setting."},
        {"<Host>h</Host><Port>3128</Port><Username>u</Username>"
         "<EncryptedPassword>not base64 at all!</EncryptedPassword>",
         "", false, "No proxy credentials setting."},
        {"<Host>h</Host><Port>3128</Port><Username>u</Username>"
         "<EncryptedPassword>QUJDRA==</EncryptedPassword>",  // 4 bytes: no whole block
         "", false, "No proxy credentials setting."},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Proxy::Inst()->load(writeProxy(c.children))) << c.children;
        EXPECT_EQ(Proxy::Inst()->Password.value, c.password) << c.children;
        EXPECT_EQ(Proxy::Inst()->Password.isSet, c.passwordSet) << c.children;
        const std::vector<std::string> lines = fleetlink_test::Lines(log_.text());
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(std::string("\t<Proxy> ") + c.summary), std::string::npos)
            << c.children << " -> " << lines.back();
    }
}

// A Port is a whole number from 0 to 65535: one out of range, and one that is there but cannot
// be read, are each said in a warning and no proxy is used; none is taken for another.
TEST_F(ProxyTest, APortThatCannotBeReadIsSaidAsOneOutOfRange) {
    const struct {
        const char* port;
        uint32_t taken;
        const char* warning;  // "" none
    } cases[] = {
        {"65535", 65535, ""},
        {"65536", 0, "<Proxy> Port 65536 is out of range."},
        {"1", 1, ""},
        {"0", 0, ""},
        {"00080", 80, ""},
        {"4294967295", 0, "<Proxy> Port 4294967295 is out of range."},
        {"4294967296", 0, "<Proxy> Port \"4294967296\" is not a number from 0 to 65535."},
        {"proxy", 0, "<Proxy> Port \"proxy\" is not a number from 0 to 65535."},
        {"", 0, "<Proxy> Port \"\" is not a number from 0 to 65535."},
        {"80x", 0, "<Proxy> Port \"80x\" is not a number from 0 to 65535."},
        {"8.0", 0, "<Proxy> Port \"8.0\" is not a number from 0 to 65535."},
        {"-1", 0, "<Proxy> Port \"-1\" is not a number from 0 to 65535."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const size_t before = log_.text().size();
        EXPECT_TRUE(Proxy::Inst()->load(
            writeProxy(std::string("<Host>h</Host><Port>") + c.port + "</Port>")));
        const std::string lines = log_.text().substr(before);
        EXPECT_EQ(Proxy::Inst()->Port.value, c.taken);
        if (*c.warning) {
            EXPECT_NE(lines.find(std::string("\t[Warning]\t") + c.warning), std::string::npos)
                << lines;
            EXPECT_NE(lines.find("<Proxy> No proxy setting."), std::string::npos) << lines;
        } else {
            EXPECT_EQ(lines.find("[Warning]"), std::string::npos) << lines;
        }
    }
}

TEST_F(ProxyTest, AMissingOrBrokenFileMeansNoProxy) {
    EXPECT_FALSE(Proxy::Inst()->load(folder_ / "none.xml"));
    EXPECT_TRUE(log_.has("Information", "<Proxy> No proxy setting."));
    WriteFile(folder_ / "Proxy.xml", "<Proxy><Host>h</Host>");
    EXPECT_FALSE(Proxy::Inst()->load(folder_ / "Proxy.xml"));
    EXPECT_TRUE(log_.has("Warning", "<Proxy> Cannot parse xml string. " + folder_ / "Proxy.xml" +
                                        " is not a well-formed XML document: No element found in "
                                        "line 1 column 21."));
    EXPECT_EQ(Proxy::Inst()->Host.value, "");
}

// A Host that is not a plain host name or address (ASCII letters, digits, "-" and ".", or an IP
// address) is refused with an error line that shows no piece of it: a user name and password
// written before the host, as http_proxy has them, or anything a reader may take for them, in any
// coding. No proxy is used, and nothing of the password is written. Nor is such a host saved.
TEST_F(ProxyTest, AHostThatIsNotPlainIsRefusedWithoutShowingAnyOfIt) {
    const char* const hosts[] = {
        "ops:s3cr3t@127.0.0.1",
        "http://ops:s3cr3t@proxy.lan",
        "ops:s3cr3t%40proxy.lan",
        "ops:s3cr3t\xEF\xBC\xA0proxy.lan",
        "ops:s3cr3t%EF%BC%A0proxy.lan",
        "ops:s3cr3t%ef%b9%abproxy.lan",
        "ops:s3cr3t%2540proxy.lan",
        "ops:s3cr3t%252540proxy.lan",
        "ops:s3cr3t%C1%80proxy.lan",
        "ops\xEF\xBC\x9As3cr3t%u0040proxy.lan",
        "ops%3As3cr3t\uFF0540proxy.lan",
        "ops:s3cr3t\xF3\xA0\x81\x80proxy.lan",
        "s3cr3t@",
        "s3cr3t proxy.lan",
        "[::1]",
        "s3cr3t_proxy.lan",
    };
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        const std::size_t before = log_.text().size();
        const std::string path = writeProxy(std::string("<Host>") + host +
                                            "</Host><Port>3128</Port><Username>u</Username>");
        EXPECT_FALSE(Proxy::Inst()->load(path));
        EXPECT_EQ(Proxy::Inst()->Host.value, "");
        EXPECT_EQ(Proxy::Inst()->Port.value, 0u);
        const std::string said = log_.text().substr(before);
        EXPECT_THAT(said, ::testing::HasSubstr(
                              "\t[Error]\t<Proxy> The Host of " + path +
                              " is not a plain host name or address (ASCII letters, digits, \"-\" "
                              "and \".\", or an IP address): the proxy is not used. Write "));
        EXPECT_TRUE(log_.has("Information", "<Proxy> No proxy setting.")) << said;
        EXPECT_EQ(said.find("s3cr3t"), std::string::npos) << said;

        Proxy record;
        record.Host = std::string(host);
        record.Port = 3128u;
        EXPECT_FALSE(record.save(folder_ / "saved.xml"));
        EXPECT_FALSE(std::filesystem::exists(folder_ / "saved.xml"));
        EXPECT_EQ(log_.text().find("s3cr3t"), std::string::npos);
    }
    // A plain host is named by the same rule, whole: a name, an address of either kind.
    const struct {
        const char* host;
        const char* shown;
    } plain[] = {
        {"proxy.lan", "http://proxy.lan:8080"},
        {"192.0.2.1", "http://192.0.2.1:8080"},
        {"::1", "http://[::1]:8080"},
    };
    for (const auto& p : plain) {
        SCOPED_TRACE(p.host);
        ASSERT_TRUE(Proxy::Inst()->load(
            writeProxy(std::string("<Host>") + p.host + "</Host><Port>8080</Port>")));
        EXPECT_TRUE(log_.has("Information", std::string("<Proxy> ") + p.shown));
    }
}

TEST_F(ProxyTest, SaveWritesWhatLoadReads) {
    Proxy record;
    record.Host = std::string("proxy.test");
    record.Port = 3128u;
    record.Username = std::string("carol");
    record.Password = std::string("a much longer password with symbols <&> and more");
    const std::string path = folder_ / "Proxy.xml";
    ASSERT_TRUE(record.save(path));
    EXPECT_EQ(Mode(path), 0600u);
    ASSERT_TRUE(Proxy::Inst()->load(path));
    EXPECT_EQ(Proxy::Inst()->Password.value, record.Password.value);
    EXPECT_EQ(Proxy::Inst()->Username.value, "carol");
    // The 32 bytes after the password are random, so equal passwords encrypt differently.
    EXPECT_NE(Proxy::encrypt("same"), Proxy::encrypt("same"));
}

}  // namespace
