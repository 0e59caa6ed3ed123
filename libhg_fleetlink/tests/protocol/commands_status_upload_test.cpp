// The self-calibration status command of set A and the upload of the monitor information of
// set B: their result records, items and log lines.
#include <gtest/gtest.h>

#include "api/SelfCalibrationStatusCommand.h"
#include "api/UploadMonitorInfoCommand.h"
#include "commands_support.h"
#include "data/ResultCode.h"
#include "tests/agent/LogText.h"

using namespace hg::fleetlink;
using namespace commands_test;
using agent_test::Count;

namespace {

// Runs a single status query: execute, then the result. No finalize is needed, because the events
// checked below are sent during execute.
class SelfCalibrationStatusCommandTest : public CommandsTest {
protected:
    std::unique_ptr<Request> run() {
        reply_ = Reply(Record(4));
        api::SelfCalibrationStatusCommand command(reply_.get(),
                                                  reply_->remoteCommand.commands[0].get());
        EXPECT_TRUE(command.execute());
        return command.takeResult();
    }

    std::unique_ptr<ClientReportResponse> reply_;
};

// Each row sets what the monitor answers and what must come of it: 0 for done, 0x40000002 for not
// executed, 0x40000003 for an error, 0x40000004 for cancelled, and 0x40000001 when the status call
// itself fails.
TEST_F(SelfCalibrationStatusCommandTest, StatesAndTheirRecords) {
    struct Case {
        const char* name;
        bool v5;
        // What the status call returns, as opposed to the status it hands out. When it fails, as
        // in the last row, the status is not used for the result.
        OxError call;
        ResultCode status;
        unsigned errorCode, outCode;
        // The return code of the read of the detailed results. If that read fails, the error is
        // still reported and the preparation still cancelled, but no results are attached.
        OxError dataCall;
        bool poweredOn;
        uint32_t commandResult;
        std::vector<std::string> items;
        bool results;  // a SelfCalibrationResult is attached
        // True in the three rows with a calibration error, where the command itself cancels the
        // preparation. The row named "cancelled" has false: there the cancelling has already
        // happened.
        bool cancels;
        const char* level;
        std::string line;
    } cases[] = {
        // clang-format off
        {"error on V5", true, 0, ResultCodeSelfCalibrationError, 12, 0, 0, true,
         0x40000003, {"SelfCalibrationError=12"}, true, true,
         "Warning", "<SelfCalibrationStatus> ZA132(12345678) SelfCalibration error."},
        {"error, not V5", false, 0, ResultCodeSelfCalibrationError, 12, 0, 0, true,
         0x40000003, {"SelfCalibrationError=12"}, false, true,
         "Warning", "<SelfCalibrationStatus> ZA132(12345678) SelfCalibration error."},
        {"error, results unreadable", true, 0, ResultCodeSelfCalibrationError, 12, 0, 0x80000000, true,
         0x40000003, {"SelfCalibrationError=12"}, false, true,
         "Warning", "<SelfCalibrationStatus> ZA132(12345678) Failed to get SelfCalibration result. (-2147483648)"},
        {"cancelled", true, 0, ResultCodeCancelled, 0, 70002, 0, true,
         0x40000004, {"HGNetError=70002"}, false, false,
         "Information", "<SelfCalibrationStatus> ZA132(12345678) SelfCalibration is canceled."},
        {"not yet", false, 0, ResultCodeNotExecuted, 0, 0, 0, true,
         0x40000002, {}, false, false,
         "Information", "<SelfCalibrationStatus> ZA132(12345678) SelfCalibration is not executed yet."},
        {"done", true, 0, ResultCodeSuccess, 0, 0, 0, true,
         0, {}, false, false,
         "Information", "<SelfCalibrationStatus> ZA132(12345678) SelfCalibration is executed."},
        {"call fails, off", true, 0x80000010, ResultCodeNotExecuted, 0, 0, 0, false,
         0x40000001, {"OxError=2147483664", "HGNetError=70100"}, false, false,
         "Error", "<SelfCalibrationStatus> ZA132(12345678) Command failed."},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Mock::VerifyAndClearExpectations(monitor_.get());
        // An error row makes the command cancel, and the cancel writes the record, so each case is
        // given the same stored record again.
        storeCALData(StoredRecord().toXMLString(true, true));
        ON_CALL(*monitor_, supportedSelfCalibrationV5()).WillByDefault(Return(c.v5));
        // What the monitor answers, and how often each read is made: the V5 status or the
        // standard-mode status, the results only of a V5 monitor whose calibration is cancelled.
        const auto status = DoAll(SetArgPointee<0>(c.status), SetArgPointee<1>(c.errorCode),
                                  SetArgPointee<2>(c.outCode), Return(c.call));
        // Both reads give the same answer, so the result cannot show which one was used. The call
        // counts below do that.
        ON_CALL(*monitor_, getSelfCalibrationStatus(_, _, _)).WillByDefault(status);
        ON_CALL(*monitor_, getStandardModeSelfCalibrationStatus(_, _, _)).WillByDefault(status);
        // One item marks the data, so that the attached result can be told from an empty one. The
        // mock fills it in even when the call fails, which shows that the return code decides
        // whether it is attached.
        data::SelfCalibrationResult filled;
        filled.items.value.resize(1);
        ON_CALL(*monitor_, getSelfCalibrationResultData(_))
            .WillByDefault(DoAll(testing::SetArgReferee<0>(filled), Return(c.dataCall)));
        EXPECT_CALL(*monitor_, getSelfCalibrationStatus(_, _, _)).Times(c.v5 ? 1 : 0);
        EXPECT_CALL(*monitor_, getStandardModeSelfCalibrationStatus(_, _, _)).Times(c.v5 ? 0 : 1);
        EXPECT_CALL(*monitor_, getSelfCalibrationResultData(_)).Times(c.v5 && c.cancels ? 1 : 0);
        EXPECT_CALL(*monitor_, executeCancelProcess(_, _)).Times(c.cancels ? 1 : 0);
        // The power state matters in the failing row alone, where a monitor that is off adds
        // HGNetError 70100 after the code of the call.
        ON_CALL(*monitor_, getPower(_))
            .WillByDefault(DoAll(SetArgPointee<0>(c.poweredOn), Return(0)));

        auto result = run();

        EXPECT_EQ(result->commandResult.value, c.commandResult);
        EXPECT_EQ(Items(*result), c.items);
        EXPECT_EQ(result->selfCalibrationResult.isSet, c.results);
        if (c.results) {
            EXPECT_EQ(result->selfCalibrationResult.value.items.value.size(), 1u);
        }
        EXPECT_TRUE(log_.has(c.level, c.line));
    }
}

TEST_F(SelfCalibrationStatusCommandTest, AnErrorCancelsThePreparationAndSwitchesTheScheduleOff) {
    storeCALData(StoredRecord().toXMLString(true, true));
    ON_CALL(*monitor_, supportedSelfCalibrationV5()).WillByDefault(Return(true));
    ON_CALL(*monitor_, getSelfCalibrationStatus(_, _, _))
        .WillByDefault(DoAll(SetArgPointee<0>(ResultCodeSelfCalibrationError),
                             SetArgPointee<1>(12u), Return(0)));
    std::string written;
    // Exactly one write is allowed: the cancel stores the record once, with the schedule timing
    // set to "Off".
    EXPECT_CALL(*monitor_, setCALDataString(_))
        .WillOnce(DoAll(testing::SaveArg<0>(&written), Return(0)));

    auto result = run();

    hg::MonitorInfo readBack;
    ASSERT_TRUE(readBack.parseXMLString(written));
    EXPECT_EQ(readBack.monitorConfiguration.value.selfCalibrationSchedule.value.timing.value,
              "Off");
    // The changed record is announced first and the cancel after it, with the same text that was
    // written to the monitor.
    EXPECT_EQ(events(), (std::vector<std::string>{Event("didChangeMonitorXML"),
                                                  Event("didExecuteCancel", {written})}));
    // The status is what goes back; the cancel's own record is not reported.
    EXPECT_EQ(result->commandType.value, 4u);
    EXPECT_EQ(result->commandResult.value, 0x40000003u);
    // The result is turned into XML to show that the attached calibration result really reaches
    // the text, and is not just marked as set.
    hg::XMLDocument document;
    hg::XMLElement root = document.appendChild("Root");
    result->appendXMLElement(root);
    EXPECT_NE(document.toXMLString(false, false).find("<SelfCalibrationResult"), std::string::npos);
}

// --- Upload of the monitor information -------------------------------------------------------

TEST_F(CommandsTest, UploadMonitorInfoAnswersWithARecordThatTheTaskCompletes) {
    const std::string kDone = "<UploadMonitorInfo> ZA132(12345678) Command succeed.";
    // Two commands of the same type in one reply, each with a result of its own to be completed.
    // This is why the log checks at the end count two.
    auto reply = Reply(Record(3) + Record(3));
    // The command never reads the CAL data itself; the text is handed to complete by its caller.
    EXPECT_CALL(*monitor_, getCALDataString(_)).Times(0);
    struct Case {
        const char* name;
        // The outcome of the gathering, passed to complete. Not every code other than 0 is a
        // failure: 0x80000006 counts as done, while 0x80000002 does not.
        OxError gathering;
        std::string calData;
        bool poweredOn;
        // Missing CAL data gives 0x40000006, even when the gathering failed too. In the last row
        // the items then list the gathering code, the power state and 70030, while the log line is
        // the one for a failed gathering.
        uint32_t commandResult;
        std::vector<std::string> items;
        std::string line;  // as the result goes to the server: a failure is never a success
    } cases[] = {
        {"gathered with CAL data", 0, "<MonitorInfo/>", true, 0, {}, "[Information]\t" + kDone},
        {"warning counts as done", 0x80000006, "<MonitorInfo/>", true, 0, {},
         "[Information]\t" + kDone},
        // Gathered, but the record has no CAL data (none, or held back): a failure.
        {"no CAL data", 0, "", true, 0x40000006, {"HGNetError=70030"},
         "[Error]\t<UploadMonitorInfo> ZA132(12345678) Command failed: the monitor's CAL data is "
         "missing or held back."},
        {"gathering failed",
         0x80000002,
         "<MonitorInfo/>",
         true,
         0x40000001,
         {"OxError=2147483650"},
         "[Error]\t<UploadMonitorInfo> ZA132(12345678) Command failed."},
        {"gathering failed, off, no CAL data",
         0x80000002,
         "",
         false,
         0x40000006,
         {"OxError=2147483650", "HGNetError=70100", "HGNetError=70030"},
         "[Error]\t<UploadMonitorInfo> ZA132(12345678) Command failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over all cases, so the length before this one marks where its own lines
        // begin.
        const size_t logged = log_.text().size();
        for (const auto& record : reply->remoteCommand.commands) {
            api::UploadMonitorInfoCommand command(reply.get(), record.get());
            ASSERT_TRUE(command.execute());
            std::unique_ptr<Request> result = command.takeResult();
            // Still unset after execute, so an unfinished record cannot be taken for a success,
            // which would be 0.
            EXPECT_FALSE(result->commandResult.isSet);
            EXPECT_EQ(result->commandType.value, 3u);
            EXPECT_EQ(result->remoteIDCode.value, "R3");
            EXPECT_EQ(result->clientSendDate.value, reply->updated.value);

            // The power state is set after execute and before complete, as it is complete that
            // adds the power item.
            ON_CALL(*monitor_, getPower(_))
                .WillByDefault(DoAll(SetArgPointee<0>(c.poweredOn), Return(0)));
            // A static function that works on the result alone, so the command object is not
            // needed to finish the record.
            api::UploadMonitorInfoCommand::complete(*result, c.gathering, c.calData, kSerial,
                                                    kProduct);
            EXPECT_EQ(result->commandResult.value, c.commandResult);
            EXPECT_EQ(Items(*result), c.items);
        }
        const std::string lines = log_.text().substr(logged);
        // Two lines for two records means one line each, written by complete; execute adds none
        // under this name.
        EXPECT_EQ(Count(lines, "<UploadMonitorInfo> "), 2) << lines;
        // The line break belongs to the searched text, so a line that goes on after the expected
        // words does not match.
        EXPECT_EQ(Count(lines, c.line + "\n"), 2) << lines;
    }
}

}  // namespace
