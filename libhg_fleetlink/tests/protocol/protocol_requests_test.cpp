// The requests: their form body and HTTP header, their documents, and what the client report
// gathers from a (scripted) monitor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/URI.h>

#include <hg/MonitorInfo.h>

#include "../unit/TestSupport.h"
#include "MockMonitorControl.h"
#include "ProtocolSupport.h"
#include "api/CheckConnectabilityRequest.h"
#include "api/ClientReportRequest.h"
#include "api/MonitorResolution.h"
#include "api/RegisterPCRequest.h"

using namespace hg::fleetlink;
using protocol_test::MockMonitorControl;
using protocol_test::MonitorScope;
using protocol_test::Outline;
using protocol_test::TextAt;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace {

// Builds the agent's requests without a network and compares them with literal expectations: the
// encoded form body, the HTTP header, the XML documents and the debug log lines. RequestTest
// starts its tests from reset settings with two known codes; MonitorInfoTest adds a mock monitor
// scripted in SetUp, whose answers single tests override. There a ClientReportRequest first runs
// getMonitorInfo(), which fills request.monitor from the mock, and createXMLString() then writes
// what was gathered. Outline compares a document's structure, TextAt the text of one element.
// Settings and the resolution lookup outlive a test, so teardown puts them back.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        protocol_test::ResetSettings();
        config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
        config::Config::Inst()->PCCode = std::string("PC-9");
    }
    void TearDown() override { protocol_test::ResetSettings(); }
};

// A request whose document cannot be built.
class BrokenRequest : public api::RequestBase {
public:
    BrokenRequest() : RequestBase(1, "ClientReport") {}
    std::string createXMLString() override { return {}; }
};

// The value is escaped twice, first for XML and then for the form. "a&b+c;d=e f" becomes
// "a&amp;b+c;d=e f" in the document and "a%26amp%3Bb%2Bc%3Bd=e%20f" in the body. "=" may stay bare
// because only the first one in a field separates name from value; a bare "&" would start a new
// field, and a bare "+" would be read as a space.
TEST_F(RequestTest, TheFormBodyKeepsParamInOneField) {
    api::CheckConnectabilityRequest request("a&b+c;d=e f");
    const std::string body = request.createPostString();
    const std::string prefix = "Command=CheckConnectability&Param=%3C?xml%20version=%221.0%22";
    ASSERT_EQ(body.compare(0, prefix.size(), prefix), 0) << body;
    const std::string param = body.substr(std::string("Command=CheckConnectability&Param=").size());
    EXPECT_EQ(param.find_first_of("&+; \n<>\""), std::string::npos) << param;
    EXPECT_NE(param.find("a%26amp%3Bb%2Bc%3Bd=e%20f"), std::string::npos) << param;

    std::string decoded;
    // Undoing the form encoding must give back the document itself; the XML parser then undoes the
    // second escaping, so the code reads as it was set.
    Poco::URI::decode(param, decoded);
    EXPECT_EQ(Outline(decoded),
              "Report[Version=1](PCInfo(ConnectionCode),Updated[TimezoneOffset=330])");
    EXPECT_EQ(TextAt(decoded, "PCInfo/ConnectionCode"), "a&b+c;d=e f");

    // A request without a document gives no body at all, not a Command field with an empty Param.
    EXPECT_EQ(BrokenRequest().createPostString(), "");
}

// An empty path turns into "/", since a request line needs a target, and the query stays attached
// to the path. Scheme, host and port are left out of the target.
TEST_F(RequestTest, TheHttpRequestTargetsThePathAndQuery) {
    struct Case {
        const char* url;
        const char* target;
    } cases[] = {
        {"https://server.example:8443", "/"},
        {"https://server.example/", "/"},
        {"https://server.example/api/report.aspx?site=4&x=y", "/api/report.aspx?site=4&x=y"},
        {"http://server.example/a/b", "/a/b"}};
    for (const Case& c : cases) {
        api::RegisterPCRequest request;
        // The body is handed in and is not the request's own, so the Content-Length below has to
        // come from this argument: 26 bytes.
        const std::string body = "Command=RegisterPC&Param=x";
        auto http = request.createHttpRequest(Poco::URI(c.url), body);
        ASSERT_TRUE(http);
        EXPECT_EQ(http->getURI(), c.target) << c.url;
        EXPECT_EQ(http->getMethod(), "POST");
        EXPECT_EQ(http->getVersion(), "HTTP/1.1");
        EXPECT_EQ(http->getContentType(), "application/x-www-form-urlencoded");
        EXPECT_EQ(http->getContentLength64(), static_cast<Poco::Int64>(body.size()));
        EXPECT_TRUE(http->getKeepAlive());
        EXPECT_FALSE(http->has("Accept-Encoding"));  // nothing inflates a compressed reply
        // rfind with position 0 can match only at the start, so this is a prefix test; what
        // follows in the header is left open.
        EXPECT_EQ(http->get("Accept").rfind("text/html, application/xml; q=0.9", 0), 0u);
    }
}

// Outline writes a node as Name[attribute=value](children), without the text of elements.
// getMonitorInfo() is not called here, so the outlines show which elements a type writes even when
// nothing was read.
TEST_F(RequestTest, DocumentsOfTheThreeRequests) {
    const std::string versions = "ClientSoftware,ClientVersion,FleetlinkVersion";
    const std::string full =
        "PCInfo(Name,OSName,OSVersion,CPUArchitecture,ConnectionCode,PCCode,"
        "IPAddress,MACAddress,TimezoneOffset,Language," +
        versions + ")";
    const std::string updated = "Updated[TimezoneOffset=330]";
    using T = api::ClientReportRequest;
    struct Case {
        std::unique_ptr<api::RequestBase> request;
        std::string outline;
    };
    // Serial and product must both be given for a Monitor element: CommandSetA with an empty
    // product has none. SimpleMonitorInfo adds FirmwareVersion with its three children though no
    // version was read. A type outside the enumeration, 5 here, leaves the Type attribute empty
    // but still sends the full PCInfo.
    Case cases[] = {
        {std::make_unique<api::RegisterPCRequest>(),
         // config.xml holds no connection code: the registration form has no PCCode.
         "Report[Version=1](PCInfo(Name,OSName,OSVersion,CPUArchitecture,ConnectionCode,"
         "IPAddress,MACAddress,TimezoneOffset,Language," +
             versions + ")," + updated + ")"},
        {std::make_unique<T>(T::PCInfo, "", ""),
         "Report[Version=1,Type=PCInfo](" + full + "," + updated + ")"},
        {std::make_unique<T>(T::PCInfo, "12345678", "ZA120"),
         "Report[Version=1,Type=PCInfo](" + full + ",Monitor(MonitorSerial,MonitorProduct)," +
             updated + ")"},
        {std::make_unique<T>(T::CommandSetA, "12345678", ""),
         "Report[Version=1,Type=CommandSetA](PCInfo(PCCode,ConnectionCode," + versions + ")," +
             updated + ")"},
        {std::make_unique<T>(T::SimpleMonitorInfo, "12345678", "ZA120"),
         "Report[Version=1,Type=SimpleMonitorInfo](" + full +
             ",Monitor(MonitorSerial,MonitorProduct,FirmwareVersion(System,Controller,DP))," +
             updated + ")"},
        {std::make_unique<T>(static_cast<T::RequestType>(5), "", ""),
         "Report[Version=1,Type=](" + full + "," + updated + ")"},
    };
    for (Case& c : cases) {
        const std::string xml = c.request->createXMLString();
        EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", 0), 0u)
            << xml;
        EXPECT_EQ(Outline(xml), c.outline);
    }
}

// The predicates steer both the document and the gathering. CommandSetA (3) is the odd row: it
// alone has the minimum PCInfo, and it needs the simple values but not the firmware version.
// CommandSetB (4) combines the detail values with remote commands. The unknown type 5 asks for
// nothing.
TEST_F(RequestTest, ClientReportTypePredicates) {
    using T = api::ClientReportRequest;
    struct Case {
        uint32_t type;
        const char* text;
        bool minimum, simple, firmware, detail, remote;
    } cases[] = {
        {0, "PCInfo", false, false, false, false, false},
        {1, "SimpleMonitorInfo", false, true, true, false, false},
        {2, "DetailMonitorInfo", false, true, true, true, false},
        {3, "CommandSetA", true, true, false, false, true},
        {4, "CommandSetB", false, true, true, true, true},
        {5, "", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        T request(static_cast<T::RequestType>(c.type), "12345678", "ZA120");
        EXPECT_EQ(request.typeString(), c.text);
        EXPECT_EQ(request.isMinimumInfo(), c.minimum) << c.type;
        EXPECT_EQ(request.isRequiredSimpleInfo(), c.simple) << c.type;
        EXPECT_EQ(request.isRequiredFirmwareVersion(), c.firmware) << c.type;
        EXPECT_EQ(request.isRequiredDetailInfo(), c.detail) << c.type;
        EXPECT_EQ(request.isRequiredRemoteCommand(), c.remote) << c.type;
    }
    // One of the two is not enough, whichever is missing; a half-named monitor counts as none.
    EXPECT_FALSE(T(T::PCInfo, "12345678", "").hasSerialProduct());
    EXPECT_FALSE(T(T::PCInfo, "", "ZA120").hasSerialProduct());
}

TEST_F(RequestTest, TheDebugLogNeverShowsTheCodes) {
    fleetlink_test::LogCapture log("debug");
    // With a connection code stored in Config the registration carries the PCCode too, so both
    // documents below have one to mask.
    config::Config::Inst()->ConnectionCode = std::string("CONN-OLD");  // PCCode is sent
    // Building the document is what writes the log entry; the returned text is not needed.
    api::RegisterPCRequest().createXMLString();
    api::ClientReportRequest(api::ClientReportRequest::CommandSetA, "1", "2").createXMLString();
    const std::string text = log.text();
    // Shows that the documents were logged at all; with an empty log the searches for absent codes
    // below would pass without proving anything.
    EXPECT_NE(text.find("[Request XML data]"), std::string::npos);
    EXPECT_NE(text.find("<PCCode>***</PCCode>"), std::string::npos) << text;
    EXPECT_EQ(text.find("PC-9"), std::string::npos) << text;
    EXPECT_EQ(text.find("CONN-1"), std::string::npos) << text;
}

// At debug level a request's document is written in one line, as every line of the log: a line
// feed in a text it carries (a monitor's names) shows as \n within it and begins no line that
// could read as the agent's own.
TEST_F(RequestTest, TheDebugDocumentIsOneLine) {
    fleetlink_test::LogCapture log("debug");
    api::ClientReportRequest(api::ClientReportRequest::CommandSetA, "A\nFORGED",
                             "ZX\n2024-01-01 00:00:00.000+0900\t[Error]\tFORGED")
        .createXMLString();
    const std::string text = log.text();
    const std::vector<std::string> lines = fleetlink_test::Lines(text);
    // An unescaped line feed from either name would split the entry and raise this count.
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_THAT(lines[0], ::testing::HasSubstr("\t[Debug]\t[Request XML data] <?xml version="));
    // The expected text holds a backslash and an "n", two characters. The ">" and "<" around it
    // pin it to the whole text of one element.
    EXPECT_THAT(lines[0], ::testing::HasSubstr(">A\\nFORGED<"));
    // Only the line feed is replaced: the tabs of the forged entry stay real tabs, which is
    // harmless to the line count.
    EXPECT_THAT(lines[0],
                ::testing::HasSubstr(">ZX\\n2024-01-01 00:00:00.000+0900\t[Error]\tFORGED<"));
    EXPECT_THAT(lines[0], ::testing::EndsWith("</Report>"));
}

// --- What a client report gathers from the monitor ------------------------------------------

class MonitorInfoTest : public RequestTest {
protected:
    // Scripts a monitor that answers each read with success (0), so a test overrides only the call
    // it is about. NiceMock keeps calls without an expectation from raising warnings.
    void SetUp() override {
        RequestTest::SetUp();
        // The SharedPtr takes ownership of the raw pointer. gmock checks the expectations when the
        // mock is destroyed, which happens with the fixture at the end of each test.
        monitor_ = new NiceMock<MockMonitorControl>("12345678", "ZA120");
        ON_CALL(*monitor_, getUsageTimeHours(_))
            .WillByDefault(DoAll(SetArgPointee<0>(1200u), Return(0u)));
        ON_CALL(*monitor_, getColorModeIndex(_))
            .WillByDefault(DoAll(SetArgPointee<0>(3u), Return(0u)));
        ON_CALL(*monitor_, getFirmwareVersion(_)).WillByDefault([](data::Monitor& m) {
            m.systemFirmware = std::string("00012");
            m.controllerFirmware = std::string("00003");
            return 0u;
        });
        ON_CALL(*monitor_, getDetailMonitorInfo(_)).WillByDefault([](data::Monitor& m) {
            m.keyLock = 2u;
            return 0u;
        });
        ON_CALL(*monitor_, getInputPort(_)).WillByDefault([](data::Monitor& m) {
            m.inputPorts = {1, 4};
            return 0u;
        });
        // Captures this and reads calData_ at the time of the call, so a test can still replace
        // the data after SetUp, as long as it does so before getMonitorInfo().
        ON_CALL(*monitor_, getCALDataString(_)).WillByDefault([this](std::string& text) {
            text = calData_;
            return 0u;
        });
        ON_CALL(*monitor_, getSelfCalibrationResultData(_))
            .WillByDefault([](data::SelfCalibrationResult& r) {
                data::SelfCalibrationResultObject standard;
                standard.standardMode = true;
                r.items.value.push_back(standard);
                return 0u;
            });
        scope_ = std::make_unique<MonitorScope>(monitor_);
    }
    // Undoes SetUp in reverse order. The lookup has to go as well: left in place, it would answer
    // 2560x1440 for the same monitor in the test that expects a width and height of 0.
    void TearDown() override {
        scope_.reset();
        api::SetMonitorResolutionLookup(nullptr);
        RequestTest::TearDown();
    }

    // A well-formed record with a UUID to look for in the report. It is static because the
    // initializer of calData_ calls it, before SetUp has run.
    static std::string StoredRecord() {
        hg::MonitorInfo info;
        info.uuid = std::string("uuid-1");
        return info.toXMLString(true, false);
    }

    std::string calData_ = StoredRecord();
    Poco::SharedPtr<NiceMock<MockMonitorControl>> monitor_;
    std::unique_ptr<MonitorScope> scope_;
};

TEST_F(MonitorInfoTest, ADetailReportGathersEveryValue) {
    // Answers only for the exact pair of serial and model, so the width and height below also
    // prove that both were passed on correctly.
    api::SetMonitorResolutionLookup(
        [](const std::string& serial, const std::string& model, unsigned* width, unsigned* height) {
            if (serial != "12345678" || model != "ZA120")
                return false;
            *width = 2560;
            *height = 1440;
            return true;
        });
    api::ClientReportRequest request(api::ClientReportRequest::DetailMonitorInfo, "12345678",
                                     "ZA120");
    // Has to come before createXMLString(), which writes the values this call stores in
    // request.monitor.
    EXPECT_EQ(request.getMonitorInfo(), 0u);
    const std::string xml = request.createXMLString();
    EXPECT_EQ(TextAt(xml, "Monitor/CurrentUsageTime"), "1200");
    EXPECT_EQ(TextAt(xml, "Monitor/CurrentColorMode"), "3");
    // The version is kept as text; as a number it would lose its leading zeros.
    EXPECT_EQ(TextAt(xml, "Monitor/FirmwareVersion/Controller"), "00003");
    EXPECT_EQ(TextAt(xml, "Monitor/KeyLock"), "2");
    EXPECT_EQ(TextAt(xml, "Monitor/ScreenResolution/Width"), "2560");
    EXPECT_EQ(TextAt(xml, "Monitor/ScreenResolution/Height"), "1440");
    // The index counts from 0: of the ports 1 and 4, Port[1] is the second.
    EXPECT_EQ(TextAt(xml, "Monitor/InputPort/Port[1]"), "4");
    // The stored record becomes part of the document as elements, not as escaped text, so a path
    // can reach into it.
    EXPECT_EQ(TextAt(xml, "Monitor/MonitorStore/MonitorInfo/UUID"), "uuid-1");
    EXPECT_EQ(Outline(xml).find("SelfCalibrationResult(StandardMode("),
              Outline(xml).find("SelfCalibrationResult("));
}

TEST_F(MonitorInfoTest, TheTypeDecidesWhatIsRead) {
    // CommandSetA needs neither the firmware version nor the detail values, and these two calls
    // stand for them.
    EXPECT_CALL(*monitor_, getFirmwareVersion(_)).Times(0);
    EXPECT_CALL(*monitor_, getCALDataString(_)).Times(0);
    api::ClientReportRequest commandSetA(api::ClientReportRequest::CommandSetA, "12345678",
                                         "ZA120");
    EXPECT_EQ(commandSetA.getMonitorInfo(), 0u);
    EXPECT_EQ(commandSetA.monitor.usageTime.value, 1200u);

    EXPECT_CALL(*monitor_, getUsageTimeHours(_)).Times(0);
    // PCInfo needs no simple values, so it succeeds without reading the usage time even though the
    // monitor is named and present.
    api::ClientReportRequest pcInfo(api::ClientReportRequest::PCInfo, "12345678", "ZA120");
    EXPECT_EQ(pcInfo.getMonitorInfo(), 0u);

    // The product matches the mock and only the serial differs, which is enough for the monitor
    // not to be found.
    api::ClientReportRequest unknown(api::ClientReportRequest::DetailMonitorInfo, "87654321",
                                     "ZA120");
    EXPECT_EQ(unknown.getMonitorInfo(), 0x80000001u);  // no control object for that monitor
}

// The usage time is read before the color mode, so its failure must keep the later reads from
// happening. Values that were not reached stay unset, which differs from being set to 0: the
// screen width is unset here but a set 0 in the next test.
TEST_F(MonitorInfoTest, AFailedReadEndsTheGatheringWithItsCode) {
    fleetlink_test::LogCapture log("debug");
    EXPECT_CALL(*monitor_, getUsageTimeHours(_)).WillOnce(Return(0x80000007u));
    EXPECT_CALL(*monitor_, getColorModeIndex(_)).Times(0);
    api::ClientReportRequest request(api::ClientReportRequest::DetailMonitorInfo, "12345678",
                                     "ZA120");
    EXPECT_EQ(request.getMonitorInfo(), 0x80000007u);
    EXPECT_FALSE(request.monitor.usageTime.isSet);
    EXPECT_FALSE(request.monitor.screenWidth.isSet);
    EXPECT_TRUE(log.has("Debug", "Error at: 61"));
    // The same code twice: 0x80000007 is 2147483655 unsigned, and 2147483655 - 4294967296 =
    // -2147483641 as a signed 32-bit number.
    EXPECT_NE(log.text().find("=======getMonitorInfo======= [-2147483641] Error: 2147483655."),
              std::string::npos)
        << log.text();
}

// 0x80000006 has its top bit set just as the failing 0x80000007 of the test before, so the sign
// alone does not tell a warning from an error. After a warning the gathering goes on and returns
// 0.
TEST_F(MonitorInfoTest, AWarningCountsAsSuccessAndNoScreenGivesZero) {
    ON_CALL(*monitor_, getInputPort(_)).WillByDefault(Return(0x80000006u));
    // A later ON_CALL takes precedence over the one from SetUp. The mode delivered along with the
    // warning, 1, must be kept.
    ON_CALL(*monitor_, getColorModeIndex(_))
        .WillByDefault(DoAll(SetArgPointee<0>(1u), Return(0x80000006u)));
    api::ClientReportRequest request(api::ClientReportRequest::CommandSetB, "12345678", "ZA120");
    EXPECT_EQ(request.getMonitorInfo(), 0u);
    EXPECT_EQ(request.monitor.colorMode.value, 1u);
    // No lookup is installed here: the size is still marked as set, with 0 for both sides.
    EXPECT_TRUE(request.monitor.screenWidth.isSet);
    EXPECT_EQ(request.monitor.screenWidth.value, 0u);
    EXPECT_EQ(request.monitor.screenHeight.value, 0u);
}

TEST_F(MonitorInfoTest, CALDataThatIsNotXMLIsReportedAndLeftOnTheMonitor) {
    fleetlink_test::LogCapture log("warning");
    calData_ = "\x01\x02 garbage <MonitorInfo";
    // The unreadable data may be of use to something else, so the agent must not write over it.
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);
    api::ClientReportRequest request(api::ClientReportRequest::DetailMonitorInfo, "12345678",
                                     "ZA120");
    EXPECT_EQ(request.getMonitorInfo(), 0u);
    // The request keeps the raw text as it was read, while the document below leaves MonitorStore
    // without text, as the raw bytes would make the whole report malformed.
    EXPECT_EQ(request.monitor.monitorStore.value, calData_);
    const std::string xml = request.createXMLString();
    EXPECT_EQ(TextAt(xml, "Monitor/MonitorStore"), "");
    EXPECT_NE(log.text().find("ZA120(12345678) The CAL data is not XML; the monitor keeps it."),
              std::string::npos)
        << log.text();
}

}  // namespace
