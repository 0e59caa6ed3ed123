// The report and command records: what they write, in which order, and what they read.
#include <gtest/gtest.h>

#include <Poco/Timezone.h>

#include <hg/MonitorInfo.h>

#include "ProtocolSupport.h"
#include "api/ResponseBase.h"
#include "app/Utilities.h"
#include "data/Monitor.h"
#include "data/PCInfo.h"
#include "data/RemoteCommand.h"
#include "data/ResultCode.h"
#include "data/SelfCalibrationResult.h"

using namespace hg::fleetlink;
using protocol_test::Outline;
using protocol_test::TextAt;

namespace {

// Renders one record as text through its one-argument appendXMLElement. With both flags false the
// text has no XML declaration and no white space between elements, so tests can compare it whole,
// as with "<SelfCalibrationResult/>".
template <typename Record>
std::string Written(const Record& record) {
    hg::XMLDocument document;
    record.appendXMLElement(document);
    return document.toXMLString(false, false);
}

// Overload for the monitor record, which takes three flags for its depth. A call with the monitor
// alone picks the template above instead, and so tests what appendXMLElement writes when no flags
// are given.
std::string Written(const data::Monitor& monitor, bool serialOnly, bool detail, bool firmware) {
    hg::XMLDocument document;
    monitor.appendXMLElement(document, serialOnly, detail, firmware);
    return document.toXMLString(false, false);
}

// --- Self-calibration results ---------------------------------------------------------------

TEST(SelfCalibrationResultTest, WritesStandardModeThenColourModeWithItsMeasurementsLast) {
    // One entry of each mode, with different values in the fields they share, so that a value
    // written under the wrong element shows. The colour entry gets no date on purpose.
    data::SelfCalibrationResult result;
    data::SelfCalibrationResultObject standard;
    standard.standardMode = true;
    standard.availability = 1;
    standard.date = "2024-05-06 13:45:00";
    standard.usageTime = 1200;
    standard.resultCode = 0;
    data::SelfCalibrationResultObject colour;
    colour.index = 2;
    colour.availability = 1;
    colour.targetID = 17;
    colour.usageTime = 1201;
    colour.resultCode = 5;
    hg::MeasurementDataObject measured;
    measured.RGB = {255, 255, 255};
    colour.measurementData.items.value.push_back(measured);
    result.items = std::vector<data::SelfCalibrationResultObject>{standard, colour};

    const std::string xml = Written(result);
    // The measurement is also written by itself and its outline spliced into the expected text.
    // The test thus fixes where the measurement stands, after ResultCode, and leaves its inner
    // layout to the measurement record.
    hg::XMLDocument alone;
    colour.measurementData.appendXMLElement(alone);
    EXPECT_EQ(Outline(xml),
              "SelfCalibrationResult(StandardMode(Availability,Date,UsageTime,"
              "ResultCode),ColorMode(Index,Availability,TargetID,Date,UsageTime,"
              "ResultCode," +
                  Outline(alone.toXMLString(false, false)) + "))");
    EXPECT_EQ(TextAt(xml, "StandardMode/Date"), "2024-05-06 13:45:00");
    EXPECT_EQ(TextAt(xml, "ColorMode/TargetID"), "17");
    EXPECT_EQ(TextAt(xml, "ColorMode/ResultCode"), "5");
    // An entry without a time still writes its (empty) Date.
    EXPECT_NE(xml.find("<Date/>"), std::string::npos);
    // The record is written but not read back: parsing returns false even for the text it has just
    // produced.
    EXPECT_FALSE(result.parseXMLString(xml));
}

TEST(SelfCalibrationResultTest, AnEmptyRecordWritesAnEmptyElement) {
    // Without items the element itself is still written, unlike the remote command list, which
    // writes nothing when it has no results.
    EXPECT_EQ(Written(data::SelfCalibrationResult()), "<SelfCalibrationResult/>");
}

// --- Remote commands --------------------------------------------------------------------------

std::string CommandsElement(const std::string& records, bool withMonitor = true) {
    // With withMonitor false both monitor elements are left out, not written empty;
    // ReadsEveryFieldOfARecord uses this to see what the commands then hold as their serial.
    return "<RemoteCommand>" +
           std::string(withMonitor ? "<MonitorSerial>12345678</MonitorSerial>"
                                     "<MonitorProduct>ZA120</MonitorProduct>"
                                   : "") +
           records + "</RemoteCommand>";
}

std::string Record(const std::string& command, const std::string& id,
                   const std::string& more = "") {
    // An empty command drops the Command element altogether, which gives the record without a type
    // that the sorting test needs. RemoteIDCode is written in either case, and text in more goes
    // after it, unescaped, so it has to be well-formed XML.
    return "<Record>" + (command.empty() ? "" : "<Command>" + command + "</Command>") +
           "<RemoteIDCode>" + id + "</RemoteIDCode>" + more + "</Record>";
}

// Lists the id codes in the order the parsed commands are held. The ids serve as labels, so a test
// can state the expected order in words instead of type numbers.
std::vector<std::string> Ids(const data::RemoteCommand& commands) {
    std::vector<std::string> ids;
    for (const auto& c : commands.commands)
        ids.push_back(c->remoteIDCode.value);
    return ids;
}

TEST(RemoteCommandTest, CommandsAreSortedIntoTheirRunOrder) {
    // The run order does not follow the numbers: types 6, 1, 4, 2, 5, 3 come out as 4, 2, 3, 5, 1,
    // 6. Two commands of the same type keep their document order, and an unknown type (9) or a
    // missing one goes ahead of the known type beside it, so neither is dropped.
    struct Case {
        std::string records;
        std::vector<std::string> order;
    } cases[] = {
        {Record("6", "post") + Record("1", "cancel") + Record("4", "status") +
             Record("2", "asset") + Record("5", "pre") + Record("3", "upload"),
         {"status", "asset", "upload", "pre", "cancel", "post"}},
        {Record("5", "first") + Record("5", "second"), {"first", "second"}},
        {Record("4", "status") + Record("9", "unknown"), {"unknown", "status"}},
        {Record("2", "asset") + Record("", "none"), {"none", "asset"}},
    };
    for (const Case& c : cases) {
        hg::XMLDocument document;
        ASSERT_TRUE(document.parseXMLString(CommandsElement(c.records)));
        data::RemoteCommand commands;
        // The sorting is part of parsing; no separate call is made between this line and the
        // comparison of the ids.
        EXPECT_TRUE(commands.parseXMLElement(document.rootElement()));
        EXPECT_EQ(Ids(commands), c.order) << c.records;
    }
}

TEST(RemoteCommandTest, ReadsEveryFieldOfARecord) {
    const std::string records =
        Record("5", "R-1",
               "<ReflectTiming>2</ReflectTiming>"
               "<ForceExecutionDate>2024-05-06 13:45:00</ForceExecutionDate>"
               "<AssetInfo><Asset1>desk 4</Asset1></AssetInfo>") +
        Record("6", "R-2", "<ForceExecutionDate>06/05/2024</ForceExecutionDate>") + "<Record/>";
    hg::XMLDocument document;
    // The text holds R-1 (type 5), R-2 (type 6) and an empty record. After the sort the empty one
    // stands first, so the indexes used below are 0 for the empty record, 1 for R-1 and 2 for R-2.
    ASSERT_TRUE(document.parseXMLString(CommandsElement(records, false)));
    data::RemoteCommand commands;
    ASSERT_TRUE(commands.parseXMLElement(document.rootElement()));
    // An assertion that stops the test, because the lines below index the list up to 2. It also
    // shows that a record without any content still counts as a command.
    ASSERT_EQ(commands.commands.size(), 3u);

    const auto& empty = *commands.commands[0];  // no Command: type 0, first
    EXPECT_FALSE(empty.commandType.isSet);
    EXPECT_FALSE(empty.remoteIDCode.isSet);
    EXPECT_TRUE(empty.serial.isSet);  // no MonitorSerial: set and empty
    EXPECT_EQ(empty.serial.value, "");
    EXPECT_FALSE(empty.monitorConfiguration.isSet);
    EXPECT_FALSE(empty.assetInfo.isSet);

    const auto& pre = *commands.commands[1];
    EXPECT_EQ(pre.commandType.value, 5u);
    EXPECT_EQ(pre.reflectTiming.value, 2u);
    ASSERT_TRUE(pre.forceExecutionDate.isSet);
    // The date is compared through GetDateTimeString, the text form the server sent, so the check
    // is a round trip and does not depend on how the value is stored.
    EXPECT_EQ(GetDateTimeString(pre.forceExecutionDate.value), "2024-05-06 13:45:00");
    ASSERT_TRUE(pre.assetInfo.isSet);
    EXPECT_EQ(pre.assetInfo.value.asset1.value, "desk 4");

    const auto& post = *commands.commands[2];
    EXPECT_FALSE(post.forceExecutionDate.isSet);  // a date that does not parse
    EXPECT_FALSE(post.reflectTiming.isSet);
    // The lookup filters by type and gives an empty list when nothing matches, so a caller can
    // loop over it without a check first.
    EXPECT_EQ(commands.responseWithType(data::RemoteCommand::PostProcess).size(), 1u);
    EXPECT_TRUE(commands.responseWithType(data::RemoteCommand::Cancel).empty());
}

TEST(RemoteCommandTest, AnEmptyResultListWritesNothing) {
    hg::XMLDocument document;
    hg::XMLElement root = document.appendChild("Monitor");
    // Here the list is appended to an existing element, not to a document. With no results the
    // parent must stay untouched, without even an empty RemoteCommand inside it.
    data::RemoteCommand().appendXMLElement(root);
    EXPECT_EQ(document.toXMLString(false, false), "<Monitor/>");
}

TEST(RemoteCommandTest, WritesResultsWithLocalDatesAndTheStandardOffset) {
    data::RemoteCommand::Response command;  // no Command, no RemoteIDCode
    data::RemoteCommand results;
    auto result = std::make_unique<data::RemoteCommand::Request>();
    // The time is given in UTC: 08:15 plus 5 h 30 min is the 13:45:00 expected in ClientSendDate.
    // The command carries no id, yet set() leaves RemoteIDCode set, so the first record writes it
    // empty while the second, which never calls set(), has none.
    result->set(&command, Poco::DateTime(2024, 5, 6, 8, 15, 0));
    // The code is written as an unsigned decimal number: the expected 1073741825 is 0x40000001.
    result->commandResult = static_cast<uint32_t>(ResultCodeOxError);
    // The value has its top bit set, so it shows that numbers are written unsigned: 0x80000001
    // becomes 2147483649, where a signed conversion would give a negative number. The next call
    // passes text instead, and both become Information elements told apart by their Type.
    result->addInformation("OxError", 0x80000001u);
    result->addInformation("HGNetError", "70100");
    // A result record without items is enough to make the SelfCalibrationResult element appear.
    // The second result leaves the field unset and its outline has no such element.
    result->selfCalibrationResult = data::SelfCalibrationResult();
    results.results.push_back(std::move(result));
    auto second = std::make_unique<data::RemoteCommand::Request>();
    // A result with nothing but its type still writes both dates and CommandResult; RemoteIDCode
    // and Information are left out.
    second->commandType = 4u;
    results.results.push_back(std::move(second));

    const std::string xml = Written(results);
    // The tests run in Asia/Kolkata: 5 h 30 min east of UTC.
    EXPECT_EQ(Outline(xml),
              "RemoteCommand(Record(Command,RemoteIDCode,ClientSendDate[TimezoneOffset=330],"
              "CompletionDate[TimezoneOffset=330],CommandResult,Information[Type=OxError],"
              "Information[Type=HGNetError],SelfCalibrationResult),"
              "Record(Command,ClientSendDate[TimezoneOffset=330],"
              "CompletionDate[TimezoneOffset=330],CommandResult))");
    // TextAt reads the first of the two Record elements here. A command that came without a type
    // is answered with type 0.
    EXPECT_EQ(TextAt(xml, "Record/Command"), "0");
    EXPECT_EQ(TextAt(xml, "Record/RemoteIDCode"), "");
    EXPECT_EQ(TextAt(xml, "Record/ClientSendDate"), "2024-05-06 13:45:00");
    EXPECT_EQ(TextAt(xml, "Record/CommandResult"), "1073741825");
    EXPECT_EQ(TextAt(xml, "Record/Information"), "2147483649");
    EXPECT_EQ(results.requestWithType(data::RemoteCommand::SelfCalibrationStatus).size(), 1u);
}

// --- Monitor record ---------------------------------------------------------------------------

void Fill(data::Monitor& monitor) {
    // Sets some fields and leaves others unset, among them the rest of the firmware versions and
    // the key lock, so the tests also see how unset fields are written. The port values are out of
    // order and all different, so a sorted or shifted list would show.
    monitor.serialNumber = std::string("12345678");
    monitor.productName = std::string("ZA120");
    monitor.usageTime = 1200u;
    monitor.colorMode = 3u;
    monitor.systemFirmware = std::string("00012");
    monitor.inputPorts = {4, 1, 7};
}

TEST(MonitorRecordTest, WritesItsFourDepths) {
    const std::string detail =
        "JRVPriority,RangeExtension,SuperWhite,KeyLock,ScreenResolution(Width,Height),"
        "InputPort(Port[Id=0],Port[Id=1],Port[Id=2]),MonitorStore,SelfCalibrationResult";
    struct Case {
        bool serialOnly, detail, firmware;
        std::string outline;
    } cases[] = {
        {true, false, false, "Monitor(MonitorSerial,MonitorProduct)"},
        {false, false, false,
         "Monitor(MonitorSerial,MonitorProduct,CurrentUsageTime,CurrentColorMode)"},
        {false, false, true,
         "Monitor(MonitorSerial,MonitorProduct,CurrentUsageTime,CurrentColorMode,"
         "FirmwareVersion(System,Controller,DP))"},
        {false, true, true,
         "Monitor(MonitorSerial,MonitorProduct,CurrentUsageTime,CurrentColorMode,"
         "FirmwareVersion(System,Controller,DP)," +
             detail + ")"},
    };
    // One monitor serves all four cases, so the differences between the outlines come from the
    // flags alone: each case adds a block to the one before.
    data::Monitor monitor;
    Fill(monitor);
    for (const Case& c : cases)
        EXPECT_EQ(Outline(Written(monitor, c.serialOnly, c.detail, c.firmware)), c.outline);

    const std::string xml = Written(monitor, false, true, true);
    // The index counts from 0, like the Id attribute: Port[2] is the third value of {4, 1, 7}.
    EXPECT_EQ(TextAt(xml, "InputPort/Port[2]"), "7");
    EXPECT_EQ(TextAt(xml, "KeyLock"), "0");  // unset numbers of the detail block read 0
    // Once the firmware block is asked for, a version that is not set is written as an empty
    // element instead of being left out.
    EXPECT_EQ(TextAt(xml, "FirmwareVersion/DP"), "");

    // Outside the firmware and detail blocks unset fields are left out: no MonitorProduct appears
    // here, although the serial stands beside it in all the outlines above.
    data::Monitor serialOnly;
    serialOnly.serialNumber = std::string("12345678");
    EXPECT_EQ(Written(serialOnly), "<Monitor><MonitorSerial>12345678</MonitorSerial></Monitor>");
}

TEST(MonitorRecordTest, MonitorStoreHoldsTheStoredRecordOnlyWhenItIsXML) {
    hg::MonitorInfo stored;
    hg::AssetInfo asset;
    asset.asset1 = std::string("room 12");
    stored.assetInfo = asset;
    const std::string storedText = stored.toXMLString(true, false);

    data::Monitor monitor;
    Fill(monitor);
    // The stored record is kept as text but written as nested elements. The path below reaches
    // into MonitorInfo, which it could not do if the text had been escaped into MonitorStore.
    monitor.monitorStore = storedText;
    std::string xml = Written(monitor, false, true, false);
    EXPECT_EQ(TextAt(xml, "MonitorStore/MonitorInfo/AssetInfo/Asset1"), "room 12");

    // Text that does not parse costs the content of MonitorStore alone: the element stays, empty,
    // and the monitor is still written. The field keeps its text, so writing does not change the
    // record.
    monitor.monitorStore = std::string("not <xml");
    xml = Written(monitor, false, true, false);
    EXPECT_NE(xml.find("<MonitorStore/>"), std::string::npos) << xml;
    EXPECT_EQ(monitor.monitorStore.value, "not <xml");
}

// --- PC record --------------------------------------------------------------------------------

class PCInfoTest : public ::testing::Test {
protected:
    // The settings are reached through Inst() and shared by the whole process. Resetting them
    // before and after each test keeps a code set here out of the next test, in whatever order
    // they run.
    void SetUp() override { protocol_test::ResetSettings(); }
    void TearDown() override { protocol_test::ResetSettings(); }

    static std::string Write(bool registration, bool minimum) {
        hg::XMLDocument document;
        // The record is fresh and nothing is assigned to it: the codes it writes come from the
        // configuration, which a test must therefore fill before it calls Write.
        data::PCInfo().appendXMLElement(document, registration, minimum);
        return document.toXMLString(false, false);
    }
};

TEST_F(PCInfoTest, WritesTheMinimumAndTheFullForm) {
    // The two codes live in different objects, the connection code in Connection and the PC code
    // in Config. The two forms also order them differently: the minimum has PCCode first, the full
    // form ConnectionCode.
    config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
    config::Config::Inst()->PCCode = std::string("PC-9");
    const std::string versions = "ClientSoftware,ClientVersion,FleetlinkVersion";
    EXPECT_EQ(Outline(Write(false, true)), "PCInfo(PCCode,ConnectionCode," + versions + ")");
    const std::string full = Write(false, false);
    EXPECT_EQ(Outline(full),
              "PCInfo(Name,OSName,OSVersion,CPUArchitecture,ConnectionCode,PCCode,IPAddress,"
              "MACAddress,TimezoneOffset,Language," +
                  versions + ")");
    EXPECT_EQ(TextAt(full, "PCCode"), "PC-9");
    EXPECT_EQ(TextAt(full, "TimezoneOffset"), "330");
    EXPECT_EQ(TextAt(full, "MACAddress"), "Unknown");
    EXPECT_EQ(TextAt(full, "ClientSoftware"), "7");
    EXPECT_EQ(TextAt(full, "ClientVersion"), "1.1.13.5");
    EXPECT_EQ(TextAt(full, "FleetlinkVersion"), "1.1.13.5");
    // The address depends on the machine, so the test checks its kind: either "Unknown" or a
    // dotted address that does not start with "127.", because a loopback address would tell the
    // server nothing.
    const std::string ip = TextAt(full, "IPAddress");
    EXPECT_TRUE(ip == "Unknown" || (ip.find('.') != std::string::npos && ip.rfind("127.", 0) != 0))
        << ip;
}

TEST_F(PCInfoTest, RegistrationSendsTheOldPCCodeOnlyAfterTheConnectionCodeChanged) {
    // Config holds the codes stored earlier and Connection the current one, "CONN-1". PCCode is
    // sent when a stored connection code exists, differs from the current one, and a PC code is
    // stored with it; each of the last three cases breaks one of these conditions.
    struct Case {
        const char* storedConnection;  // nullptr: config.xml holds none
        const char* storedPC;
        bool sendsPCCode;
    } cases[] = {
        {"CONN-OLD", "PC-9", true},
        {"CONN-1", "PC-9", false},
        {nullptr, "PC-9", false},
        {"CONN-OLD", nullptr, false},
    };
    for (const Case& c : cases) {
        // Needed in every pass, since a nullptr case assigns nothing. Without it the last case
        // would still hold "PC-9" from the one before and, with "CONN-OLD" stored, would send a
        // PCCode.
        protocol_test::ResetSettings();
        config::Connection::Inst()->ConnectionCode = std::string("CONN-1");
        if (c.storedConnection)
            config::Config::Inst()->ConnectionCode = std::string(c.storedConnection);
        if (c.storedPC)
            config::Config::Inst()->PCCode = std::string(c.storedPC);
        const std::string xml = Write(true, false);
        EXPECT_EQ(xml.find("<PCCode>") != std::string::npos, c.sendsPCCode) << xml;
    }
}

TEST_F(PCInfoTest, TheOffsetIsTheStandardOneInWholeMinutes) {
    // The sign is positive east of UTC, and daylight saving is left out: New York gives -300 (5 h)
    // in summer too, and St. John's -210 (3 h 30 min). The zones with half hours show that the
    // offset is not cut to whole hours.
    struct Case {
        const char* zone;
        const char* offset;
    } cases[] = {{"Asia/Kolkata", "330"},
                 {"Asia/Tokyo", "540"},
                 {"America/St_Johns", "-210"},
                 {"America/New_York", "-300"},
                 {"UTC", "0"}};
    for (const Case& c : cases) {
        // The zone changes within one process, so the offset has to be worked out at each call; a
        // value kept from the first pass would fail the second.
        protocol_test::TimeZone zone(c.zone);
        EXPECT_EQ(data::PCInfo::GetTimezoneOffset(), c.offset) << c.zone;
    }
}

TEST_F(PCInfoTest, ReadsThePollingIntervalOfAReply) {
    hg::XMLDocument document;
    ASSERT_TRUE(document.parseXMLString("<PCInfo><PollingInterval>60</PollingInterval></PCInfo>"));
    data::PCInfo info;
    EXPECT_TRUE(info.parseXMLElement(document.rootElement()));
    EXPECT_EQ(info.pollingInterval.value, 60u);
    data::PCInfo none;
    // A null element, as when a reply has no PCInfo, counts as parsed and leaves the interval
    // unset. Callers must look at isSet, not at the return value, to know whether an interval
    // came.
    EXPECT_TRUE(none.parseXMLElement(hg::XMLElement()));
    EXPECT_FALSE(none.pollingInterval.isSet);
}

// --- Replies ----------------------------------------------------------------------------------

std::string Reply(const std::string& inner, const std::string& rootAttributes = " Version=\"1\"") {
    // The attributes are joined straight to the tag name, so they must bring their own leading
    // space. Passing them replaces the default and with it the Version attribute.
    return "<?xml version=\"1.0\"?><Report" + rootAttributes + ">" + inner + "</Report>";
}

// The elements a checked reply needs besides Command, which each case adds in front itself so that
// it can vary the name.
const std::string kCommon = "<Result>0</Result><Updated>2024-05-06 13:45:00</Updated>";

// Each case gives what either reply class makes of one body: whether the register reply and
// the connectability reply parse, the result read, and the connectability status.
TEST(ResponseTest, RegisterAndConnectabilityReplies) {
    // The status is 0 for exactly "1"; "01" and " 1" give 1, so the text is neither converted to a
    // number nor trimmed. It is 3 when Command is missing or names another function. A result of
    // 0x80000000 means none was read.
    struct Case {
        std::string text;
        bool registrationParses;    // needs the common elements and PCCode
        bool connectabilityParses;  // needs the common elements only
        uint32_t result;
        int status;
    } cases[] = {
        // Bodies that are not XML parse with nothing set.
        {"", true, true, 0x80000000u, 3},
        {"<!DOCTYPE html><html><head><meta charset=utf-8><title>Welcome</title></head>"
         "<body><p>It works!<br></body></html>",
         true, true, 0x80000000u, 3},
        {"not xml at all", true, true, 0x80000000u, 3},
        // A page that happens to be well-formed XML has no Command.
        {"<html><body>Welcome</body></html>", false, false, 0x80000000u, 3},
        {Reply("<Command>CheckConnectability</Command>" + kCommon +
               "<Value><Connectability>1</Connectability><PCCode>P</PCCode></Value>"),
         true, true, 0, 0},
        {Reply("<Command>CheckConnectability</Command>" + kCommon +
               "<Value><Connectability>01</Connectability></Value>"),
         false, true, 0, 1},
        {Reply("<Command>CheckConnectability</Command>" + kCommon +
               "<Value><Connectability> 1</Connectability></Value>"),
         false, true, 0, 1},
        {Reply("<Command>ClientReport</Command>" + kCommon +
               "<Value><Connectability>1</Connectability></Value>"),
         false, true, 0, 3},
        // Updated missing or unreadable: the elements read before it stay set.
        {Reply("<Command>CheckConnectability</Command><Result>0</Result>"), false, false, 0, 1},
        {Reply("<Command>CheckConnectability</Command><Result>5</Result>"
               "<Updated>yesterday</Updated>"),
         false, false, 5, 1},
    };
    for (const Case& c : cases) {
        api::RegisterPCResponse registration;
        // The result is compared even where parsing fails, since fields read before the failure
        // keep their values: in the last case the reply is refused for its date, yet the result is
        // 5.
        EXPECT_EQ(registration.parseXMLString(c.text), c.registrationParses) << c.text;
        EXPECT_EQ(registration.result.value, c.result) << c.text;
        api::CheckConnectabilityResponse connectability;
        EXPECT_EQ(connectability.parseXMLString(c.text), c.connectabilityParses) << c.text;
        EXPECT_EQ(connectability.result.value, c.result) << c.text;
        // The status does not tell whether the parse succeeded: the two cases with a bad Updated
        // give 1, the same as a proper reply with "01". A caller needs the return value as well.
        EXPECT_EQ(connectability.getStatus(), c.status) << c.text;
    }
}

TEST(ResponseTest, PreparseGivesTheCommandName) {
    // Text without a command name gives an empty string, whether there is no document at all or a
    // Report without Command, so the caller has one case to handle.
    EXPECT_EQ(api::ResponseBase::PreparseCommandType(""), "");
    EXPECT_EQ(api::ResponseBase::PreparseCommandType("<Report/>"), "");
    EXPECT_EQ(api::ResponseBase::PreparseCommandType(Reply("<Command>RegisterPC</Command>")),
              "RegisterPC");
}

TEST(ResponseTest, ClientReportReplyTypesAndPayload) {
    // The type comes from the Type attribute of the root and is matched with its case:
    // "commandseta" is as unknown as "Other" or a missing attribute, and all of them give 3.
    struct Case {
        std::string attributes;
        uint32_t type;
    } cases[] = {{" Type=\"PCInfo\"", 0},
                 {" Type=\"CommandSetA\"", 1},
                 {" Type=\"CommandSetB\"", 2},
                 {" Type=\"commandseta\"", 3},
                 {"", 3},
                 {" Type=\"Other\"", 3}};
    for (const Case& c : cases) {
        api::ClientReportResponse reply;
        // Without Command, Result or Updated the payload is still read.
        EXPECT_TRUE(reply.parseXMLString(
            Reply("<Value><PCInfo><PollingInterval>90</PollingInterval></PCInfo><RemoteCommand>"
                  "<MonitorSerial>1</MonitorSerial><Record><Command>6</Command></Record>"
                  "<Record><Command>4</Command></Record></RemoteCommand></Value>",
                  c.attributes)));
        EXPECT_EQ(reply.type.value, c.type) << c.attributes;
        EXPECT_EQ(reply.pcInfo.pollingInterval.value, 90u);
        ASSERT_EQ(reply.remoteCommand.commands.size(), 2u);
        // The records arrive as 6 and then 4, so finding 4 first shows that commands read through
        // a reply are put into their run order too.
        EXPECT_EQ(reply.remoteCommand.commands[0]->commandType.value, 4u);
        // The parse succeeded although no Result was there, so for this reply success does not
        // mean that a result was read; the field still has its unset value.
        EXPECT_EQ(reply.result.value, 0x80000000u);
    }
}

}  // namespace
