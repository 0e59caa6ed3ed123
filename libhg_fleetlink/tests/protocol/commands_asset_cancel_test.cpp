// The two commands that edit the monitor's stored CAL data text in place: the asset
// information and the cancel of a prepared self-calibration. Everything outside the element
// they change must stay byte for byte.
#include <gtest/gtest.h>

#include "api/AssetInfoCommand.h"
#include "api/CancelCommand.h"
#include "commands_support.h"

using namespace hg::fleetlink;
using namespace commands_test;
using testing::InSequence;
using testing::SaveArg;

namespace {

// Checks the text helpers that cut and replace parts of an XML string, then runs the asset and
// cancel commands against a mocked monitor. Each command test sets the stored text and the mock's
// answers first, then builds a server reply with one command record, executes the command and
// takes its result record. The checks compare that record's code and error items, the text handed
// to setCALDataString, the announced events and the log lines. The fixtures keep the reply as a
// member because the command works on plain pointers into it.
TEST(XMLTextEditTest, DeleteNewLineOfEnd) {
    struct Case {
        std::string text, expected;
    } cases[] = {{"a\r\n", "a"}, {"a\n\r", "a\n\r"}, {"a\n\n", "a\n"}, {"a\r", "a\r"},
                 {"\n", ""},     {"", ""},           {"a", "a"}};
    // At most one line ending goes: "\r\n" is removed as a pair, "a\n\n" keeps its first newline,
    // and "a\n\r" stays whole because it does not end in a newline.
    for (const Case& c : cases)
        EXPECT_EQ(api::detail::deleteNewLineOfEnd(c.text), c.expected) << c.text;
}

// The element is replaced from its opening tag to its end, whether it has a closing tag or closes
// itself, and the text on both sides stays. Without a match the input comes back unchanged, so a
// caller cannot add an element this way.
TEST(XMLTextEditTest, ReplaceXMLString) {
    struct Case {
        std::string xml, tag, expected;
    } cases[] = {
        {"<R><A>1</A><AssetInfo V=\"1\"><Asset1>x</Asset1></AssetInfo><B/></R>", "AssetInfo",
         "<R><A>1</A>NEW<B/></R>"},
        {"<R><AssetInfo V=\"1\"/><B>2</B></R>", "AssetInfo", "<R>NEW<B>2</B></R>"},
        {"<R><B>2</B></R>", "AssetInfo", "<R><B>2</B></R>"},
        // A plain text search: a longer name that starts with the tag is found first.
        {"<R><AssetInfoX/><AssetInfo/></R>", "AssetInfo", "<R>NEW<AssetInfo/></R>"},
        // An element that is never closed is left alone.
        {"<R><AssetInfo>", "AssetInfo", "<R><AssetInfo>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api::detail::replaceXMLString(c.xml, c.tag, "NEW"), c.expected) << c.xml;
}

// --- Asset information ---------------------------------------------------------------------

class AssetInfoCommandTest : public CommandsTest {
protected:
    // Runs an AssetInfo command whose Record carries the given extra elements.
    std::unique_ptr<Request> run(const std::string& more, bool executes = true) {
        // Type 2 selects the asset command. The reply goes into the member first, since the
        // command gets raw pointers to it and to its first record.
        reply_ = Reply(Record(2, more));
        api::AssetInfoCommand command(reply_.get(), reply_->remoteCommand.commands[0].get());
        EXPECT_EQ(command.execute(), executes);
        // Ownership of the record moves to the caller, so it can be checked after the local
        // command is gone. The pointer is null if the command left no record.
        return command.takeResult();
    }

    // Owns the reply of the latest run; the next run replaces it.
    std::unique_ptr<ClientReportResponse> reply_;
};

// Asset2 is left out on purpose: the stored record has one, so a test can tell replacing the
// element from merging into it.
const std::string kNewAssets =
    "<AssetInfo Version=\"1\" MinorVersion=\"0\"><Asset1>Room 5</Asset1>"
    "<Asset3>Lab</Asset3></AssetInfo>";

TEST_F(AssetInfoCommandTest, NewAssetsReplaceOnlyTheStoredElementAndAreAnnounced) {
    // The stored text holds an element the data model would not write back.
    std::string stored = StoredRecord().toXMLString(true, true);
    stored.insert(stored.find("</MonitorInfo>"), "  <Vendor>kept as is</Vendor>\n");
    storeCALData(stored);
    std::string written;
    // WillOnce demands exactly one write, and SaveArg copies its text out for the checks below.
    EXPECT_CALL(*monitor_, setCALDataString(_)).WillOnce(DoAll(SaveArg<0>(&written), Return(0)));

    auto result = run(kNewAssets);

    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->commandResult.value, 0u);
    EXPECT_TRUE(Items(*result).empty());
    // These offsets enclose the old element in the stored text; adding the closing tag's length
    // puts the end just behind it.
    const auto begin = stored.find("<AssetInfo");
    const auto end = stored.find("</AssetInfo>") + std::string("</AssetInfo>").size();
    EXPECT_EQ(written.substr(0, begin), stored.substr(0, begin));
    // The tail is counted from the end of the written text, because the new element may be longer
    // or shorter than the old one and shifts what follows.
    EXPECT_EQ(written.substr(written.size() - (stored.size() - end)), stored.substr(end));
    hg::MonitorInfo readBack;
    ASSERT_TRUE(readBack.parseXMLString(written));
    EXPECT_EQ(readBack.assetInfo.value.asset1.value, "Room 5");
    // The stored second asset is gone, not carried over: the element is replaced as a whole.
    EXPECT_FALSE(readBack.assetInfo.value.asset2.isSet);
    EXPECT_EQ(readBack.assetInfo.value.asset3.value, "Lab");
    EXPECT_EQ(readBack.uuid.value, "0c6f3b8e");

    // The expected event text is made by parsing and writing the assets again, because the event
    // carries them in the data model's form and not as the server sent them.
    hg::AssetInfo sent;
    sent.parseXMLString(kNewAssets);
    // The order counts: the changed text is announced before the changed assets.
    EXPECT_EQ(events(), (std::vector<std::string>{
                            Event("didChangeMonitorXML"),
                            Event("didChangeAssetInfo", {sent.toXMLString(true, true)})}));
    EXPECT_TRUE(log_.has("Information", "<AssetInfo> ZA132(12345678) Command succeed."));
}

// With no stored element to replace, the text edit would change nothing, so the command has to
// write a complete record that includes the assets.
TEST_F(AssetInfoCommandTest, AStoredTextWithoutAssetsGetsTheWholeRecord) {
    hg::MonitorInfo record = StoredRecord();
    record.assetInfo.unset();
    storeCALData(record.toXMLString(true, true));
    std::string written;
    EXPECT_CALL(*monitor_, setCALDataString(_)).WillOnce(DoAll(SaveArg<0>(&written), Return(0)));

    auto result = run(kNewAssets);

    EXPECT_EQ(result->commandResult.value, 0u);
    hg::MonitorInfo readBack;
    ASSERT_TRUE(readBack.parseXMLString(written));
    EXPECT_EQ(readBack.assetInfo.value.asset1.value, "Room 5");
    // The schedule comes from the stored record and shows that the rewrite keeps the other
    // settings.
    EXPECT_EQ(readBack.monitorConfiguration.value.selfCalibrationSchedule.value.type.value, 2u);
}

TEST_F(AssetInfoCommandTest, TheSameAssetsWriteNothing) {
    storeCALData(StoredRecord().toXMLString(true, true));
    // A single write would fail the test. Version and the empty Asset4 differ from the stored
    // element but do not count as a change.
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);
    // Absent texts count as empty; the values alone are compared.
    auto result =
        run("<AssetInfo Version=\"3\"><Asset1>Room 4</Asset1><Asset2>Desk 12</Asset2>"
            "<Asset4></Asset4></AssetInfo>");
    EXPECT_EQ(result->commandResult.value, 0u);
    // Equal assets are a success, yet nothing is announced because nothing changed.
    EXPECT_TRUE(events().empty());
}

// A missing text gives 0x40000006 and the other failures 0x40000001. The items keep the order in
// which the errors were met: in the second case the read error 0x80000010 (2147483664), then 70100
// as the monitor reports power off, then 70030 for the missing text.
TEST_F(AssetInfoCommandTest, FailuresAndAMissingCALDataText) {
    struct Case {
        const char* name;
        OxError read, write;
        std::string stored;
        bool poweredOn;
        uint32_t commandResult;
        std::vector<std::string> items;
    } cases[] = {
        {"no CAL data", 0, 0, "", true, 0x40000006, {"HGNetError=70030"}},
        {"read fails, off",
         0x80000010,
         0,
         "",
         false,
         0x40000006,
         {"OxError=2147483664", "HGNetError=70100", "HGNetError=70030"}},
        {"write fails",
         0,
         0x80000011,
         StoredRecord().toXMLString(true, true),
         true,
         0x40000001,
         {"OxError=2147483665"}},
        // A stored text that cannot be read is not replaced by a record made from nothing.
        {"unreadable text",
         0,
         0,
         "<MonitorInfo><Broken>",
         true,
         0x40000001,
         {"OxError=2147483648"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events_->clear();
        // Checks the previous case's call count now and removes that expectation, so the cases do
        // not count each other's writes. ON_CALL defaults survive this, but the ones set next take
        // precedence.
        testing::Mock::VerifyAndClearExpectations(monitor_.get());
        ON_CALL(*monitor_, getCALDataString(_))
            .WillByDefault(DoAll(testing::SetArgReferee<0>(c.stored), Return(c.read)));
        ON_CALL(*monitor_, setCALDataString(_)).WillByDefault(Return(c.write));
        ON_CALL(*monitor_, getPower(_))
            .WillByDefault(DoAll(SetArgPointee<0>(c.poweredOn), Return(0)));
        // Only the case whose write fails gets as far as writing; a zero write code here stands
        // for "must not be called". The expectation has no action of its own, so the default above
        // supplies the return value.
        EXPECT_CALL(*monitor_, setCALDataString(_)).Times(c.write ? 1 : 0);

        auto result = run(kNewAssets);

        // A failed command still leaves a record, which is how the failure reaches the server.
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->commandResult.value, c.commandResult);
        EXPECT_EQ(Items(*result), c.items);
        EXPECT_TRUE(events().empty());
    }
    EXPECT_TRUE(log_.has("Error", "<AssetInfo> ZA132(12345678) Command failed."));
    // Each result is a failure, and its line says so.
    EXPECT_TRUE(log_.has("Error", "<AssetInfo> ZA132(12345678) Command failed: the monitor's CAL "
                                  "data is missing or held back."));
    // The log has gathered the lines of all four cases by now, so one search covers them together.
    EXPECT_EQ(log_.text().find("Command succeed."), std::string::npos) << log_.text();
}

// A record without an asset element makes execute return false and leaves no result.
TEST_F(AssetInfoCommandTest, WithoutAssetsNothingIsReported) {
    EXPECT_EQ(run("", false), nullptr);
}

// --- Cancel -------------------------------------------------------------------------------

class CancelCommandTest : public CommandsTest {
protected:
    std::unique_ptr<Request> run() {
        reply_ = Reply(Record(1));
        api::CancelCommand command(reply_.get(), reply_->remoteCommand.commands[0].get());
        // True in the failing cases too: execute tells that the command ran, while the outcome is
        // in the result record.
        EXPECT_TRUE(command.execute());
        return command.takeResult();
    }
    // Sets a default, not an expectation: the out-code goes through the second parameter and the
    // error code is returned. A test can add an expectation without an action and still get these
    // values.
    void cancelGives(OxError code, unsigned outCode) {
        ON_CALL(*monitor_, executeCancelProcess(_, _))
            .WillByDefault(DoAll(SetArgPointee<1>(outCode), Return(code)));
    }

    std::unique_ptr<ClientReportResponse> reply_;
};

TEST_F(CancelCommandTest, SwitchesTheStoredScheduleOffUnderTheLock) {
    std::string stored = StoredRecord().toXMLString(true, true);
    stored.insert(stored.find("</MonitorInfo>"), "  <Vendor>kept as is</Vendor>\n");
    storeCALData(stored);
    cancelGives(0, 70004);
    std::string written;
    {
        // Expectations made while this object lives must be met in the order written, so the write
        // has to fall between lock and unlock.
        InSequence order;
        EXPECT_CALL(*monitor_, lockSelfCalibration()).WillOnce(Return(0));
        // Has no action, so the default set by cancelGives answers with out-code 70004.
        EXPECT_CALL(*monitor_, executeCancelProcess(_, _));
        EXPECT_CALL(*monitor_, setCALDataString(_))
            .WillOnce(DoAll(SaveArg<0>(&written), Return(0)));
        EXPECT_CALL(*monitor_, unlockSelfCalibration());
    }

    auto result = run();

    // Out-code 70004 turns into this result code and is also reported as an item.
    EXPECT_EQ(result->commandResult.value, 0x40000005u);
    EXPECT_EQ(Items(*result), std::vector<std::string>{"HGNetError=70004"});
    hg::MonitorInfo readBack;
    ASSERT_TRUE(readBack.parseXMLString(written));
    const hg::MonitorConfiguration& configuration = readBack.monitorConfiguration.value;
    // Cancelling changes the standard mode calibration to 0 and the timing to "Off"; the
    // schedule's type and interval keep their stored values.
    EXPECT_EQ(configuration.standardModeCalibration.value, 0u);
    EXPECT_EQ(configuration.selfCalibrationSchedule.value.type.value, 2u);
    EXPECT_EQ(configuration.selfCalibrationSchedule.value.intervalWeek.value, 3u);
    EXPECT_EQ(configuration.selfCalibrationSchedule.value.timing.value, "Off");
    // The element added by hand before the closing tag is still there with its indentation, and
    // the text up to the configuration is compared byte for byte.
    EXPECT_NE(written.find("  <Vendor>kept as is</Vendor>\n</MonitorInfo>"), std::string::npos);
    EXPECT_EQ(written.substr(0, stored.find("<MonitorConfiguration")),
              stored.substr(0, stored.find("<MonitorConfiguration")));
    EXPECT_EQ(events(), (std::vector<std::string>{Event("didChangeMonitorXML"),
                                                  Event("didExecuteCancel", {written})}));
    EXPECT_TRUE(log_.has("Information", "<Cancel> ZA132(12345678) Command succeed."));
}

// Out-code 70002 gives 0x40000004, but a failed write afterwards turns the result into 0x40000001
// and adds its error behind the out-code. Out-code 70005 is only reported and leaves the result at
// 0. Code 0x80000006 has the high bit set and still counts as success, whereas 0x80000007 stops
// the command before the write.
TEST_F(CancelCommandTest, OutCodesAndFailures) {
    struct Case {
        const char* name;
        OxError lock, cancel;
        unsigned outCode;
        OxError write;
        bool poweredOn;
        uint32_t commandResult;
        std::vector<std::string> items;
        bool writes;
    } cases[] = {
        {"already cancelled", 0, 0, 70002, 0, true, 0x40000004, {"HGNetError=70002"}, true},
        {"cancelled, write fails",
         0,
         0,
         70002,
         0x80000003,
         true,
         0x40000001,
         {"HGNetError=70002", "OxError=2147483651"},
         true},
        {"other out-code", 0, 0, 70005, 0, true, 0, {"HGNetError=70005"}, true},
        {"lock fails, off",
         0x8001000a,
         0,
         0,
         0,
         false,
         0x40000001,
         {"OxError=2147549194", "HGNetError=70100"},
         false},
        {"procedure fails", 0, 0x80000007, 0, 0, true, 0x40000001, {"OxError=2147483655"}, false},
        {"warning counts as done", 0x80000006, 0x80000006, 0, 0x80000006, true, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Verifies the previous case's counts before new expectations are set; the last case is
        // verified when the mock is destroyed.
        testing::Mock::VerifyAndClearExpectations(monitor_.get());
        storeCALData(StoredRecord().toXMLString(true, true));
        ON_CALL(*monitor_, lockSelfCalibration()).WillByDefault(Return(c.lock));
        cancelGives(c.cancel, c.outCode);
        ON_CALL(*monitor_, setCALDataString(_)).WillByDefault(Return(c.write));
        ON_CALL(*monitor_, getPower(_))
            .WillByDefault(DoAll(SetArgPointee<0>(c.poweredOn), Return(0)));
        EXPECT_CALL(*monitor_, setCALDataString(_)).Times(c.writes ? 1 : 0);
        // The unlock is expected once in every case, even where the lock or the procedure reports
        // a failure, so no early exit may skip it.
        EXPECT_CALL(*monitor_, unlockSelfCalibration()).Times(1);

        auto result = run();

        EXPECT_EQ(result->commandResult.value, c.commandResult);
        EXPECT_EQ(Items(*result), c.items);
    }
}

// An empty stored text is no failure here: the cancel itself succeeds, nothing is written, and the
// event carries an empty text without a preceding didChangeMonitorXML.
TEST_F(CancelCommandTest, WithoutCALDataOnlyTheCancelIsAnnounced) {
    storeCALData("");
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);
    auto result = run();
    EXPECT_EQ(result->commandResult.value, 0u);
    EXPECT_EQ(events(), std::vector<std::string>{Event("didExecuteCancel", {""})});
}

}  // namespace
