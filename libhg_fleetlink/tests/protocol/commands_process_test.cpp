// The pre-process and the post-process of a self-calibration cycle: their steps in order,
// under the monitor's self-calibration lock, the notifications an embedding application
// sees, and what is stored in the monitor.
#include <gtest/gtest.h>

#include <stdexcept>

#include "api/PostProcessCommand.h"
#include "api/PreProcessCommand.h"
#include "commands_support.h"
#include "task/Sleeper.h"

using namespace hg::fleetlink;
using namespace commands_test;
using testing::InSequence;
using testing::SaveArg;

namespace {

// --- Pre-process -------------------------------------------------------------------------

class PreProcessCommandTest : public CommandsTest {
protected:
    // The four steps as command set B drives them.
    std::unique_ptr<Request> runAll(const std::string& more,
                                    api::Delivery delivery = api::Delivery::Delivered) {
        // The failing tests below also come through here, so a refused or failed command still
        // returns true from both steps; its failure shows in the result record and not in the
        // return value.
        reply_ = Reply(Record(5, more));
        api::PreProcessCommand command(reply_.get(), reply_->remoteCommand.commands[0].get());
        EXPECT_TRUE(command.executeBefore());
        EXPECT_TRUE(command.execute());
        // The result is taken before the last two steps because those are told how its delivery
        // went.
        std::unique_ptr<Request> result = command.takeResult();
        // A command whose result is not zero skips this step but is still finalized. The tests of
        // failing runs therefore check an announcement that was made without executeAfter.
        if (result->commandResult.value == 0)
            command.executeAfter(delivery);
        command.finalize(delivery);
        return result;
    }

    // The command gets raw pointers to the reply and to its first command record, so the fixture
    // owns the reply and keeps it alive longer than the command.
    std::unique_ptr<ClientReportResponse> reply_;
};

// Lock, check, clock, procedure, unlock, and then the immediate start: the monitor is changed
// under the lock, and the calibration begins once the lock is free again.
TEST_F(PreProcessCommandTest, ARunInOrderWithItsOutCode) {
    {
        // The sequence object is needed just while the expectations are being set. The order it
        // gives them still holds during the run, after this block has closed.
        InSequence order;
        // The clock too waits for the lock and the check that no self-calibration started.
        EXPECT_CALL(*monitor_, lockSelfCalibration()).WillOnce(Return(0));
        // The matcher picks the form with one bool pointer; the status command uses the form with
        // three arguments. The mock leaves the bool unwritten, so the command goes on with the
        // value it gave it.
        EXPECT_CALL(*monitor_, getSelfCalibrationStatus(testing::An<bool*>())).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, setSelfCalibrationClockTimeNow());
        // The call returns 0 but hands out code 70001. Such a code does not make the command fail:
        // the result stays 0 and the code goes to the server as an HGNetError item.
        EXPECT_CALL(*monitor_, executePreProcess(_, _))
            .WillOnce(DoAll(SetArgPointee<1>(70001u), Return(0)));
        EXPECT_CALL(*monitor_, unlockSelfCalibration());
        EXPECT_CALL(*monitor_, executeSelfCalibrationImmediately());
    }
    auto result = runAll("<ReflectTiming>1</ReflectTiming>");

    EXPECT_EQ(result->commandResult.value, 0u);
    EXPECT_EQ(Items(*result), std::vector<std::string>{"HGNetError=70001"});
    EXPECT_EQ(result->remoteIDCode.value, "R5");
    EXPECT_EQ(events(), (std::vector<std::string>{Event("willExecutePreProcess"),
                                                  Event("didExecutePreProcess", {"0"})}));
    EXPECT_TRUE(log_.has("Information", "<PreProcess> ZA132(12345678) Command succeed."));
}

// An embedding application whose callbacks throw.
class Thrower : public ApplicationObserver {
public:
    void willExecutePreProcess(const char*, const char*) override { throw std::runtime_error("x"); }
    void didExecutePreProcess(const char*, const char*, OxError) override {
        throw std::runtime_error("x");
    }
};

TEST_F(PreProcessCommandTest, AnObserverThatThrowsChangesNothing) {
    // The thrower is registered for this run alone and taken off again before the checks.
    MonitorObserver thrower(new Thrower);
    AddMonitorObserverHandlers(thrower);
    auto result = runAll("");
    RemoveMonitorObserverHandlers(thrower);

    EXPECT_EQ(result->commandResult.value, 0u);
    // Both events are still recorded although another observer threw in each callback. Each
    // exception ends as its own error line in the log, and the command result stays 0.
    EXPECT_EQ(events(), (std::vector<std::string>{Event("willExecutePreProcess"),
                                                  Event("didExecutePreProcess", {"0"})}));
    EXPECT_TRUE(log_.has(
        "Error", "<PreProcess> ZA132(12345678) Failed to post notification of WillPreProcess."));
    EXPECT_TRUE(log_.has(
        "Error", "<PreProcess> ZA132(12345678) Failed to post notification of PreProcess."));
}

// ReflectTiming 1 starts a calibration on a V4 monitor but not on a V5 one. With the value 2, or
// with no element at all, a V4 monitor starts none either.
TEST_F(PreProcessCommandTest, ImmediateSelfCalibrationOnlyWhenAskedAndNotOnV5) {
    struct Case {
        const char* more;
        const char* type;
        bool immediate;
    } cases[] = {
        {"<ReflectTiming>1</ReflectTiming>", "SelfCalibrationSelfV4", true},
        {"<ReflectTiming>1</ReflectTiming>", "SelfCalibrationSelfV5", false},
        {"<ReflectTiming>2</ReflectTiming>", "SelfCalibrationSelfV4", false},
        {"", "SelfCalibrationSelfV4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.more) + c.type);
        // This checks and drops the expectations of the previous case, whose call count would
        // otherwise apply to this one too. Defaults set with ON_CALL stay, which is why the
        // monitor type is set anew each time.
        testing::Mock::VerifyAndClearExpectations(monitor_.get());
        ON_CALL(*monitor_, monitorType()).WillByDefault(Return(c.type));
        EXPECT_CALL(*monitor_, executeSelfCalibrationImmediately()).Times(c.immediate ? 1 : 0);
        runAll(c.more);
    }
}

// With the monitor off, a failing call gives two items: the code of the call, 0x8001000a written
// in decimal as 2147549194, and then HGNetError 70100 for the power state.
TEST_F(PreProcessCommandTest, AFailingLockIsReportedAndNothingFollows) {
    poweredOff();
    EXPECT_CALL(*monitor_, lockSelfCalibration()).WillOnce(Return(0x8001000au));
    EXPECT_CALL(*monitor_, executePreProcess(_, _)).Times(0);
    // The unlock is expected even though the lock itself failed. A refused parameter is different:
    // there neither of the two is called.
    EXPECT_CALL(*monitor_, unlockSelfCalibration());
    EXPECT_CALL(*monitor_, executeSelfCalibrationImmediately()).Times(0);

    auto result = runAll("<ReflectTiming>1</ReflectTiming>");

    EXPECT_EQ(result->commandResult.value, 0x40000001u);
    EXPECT_EQ(Items(*result), (std::vector<std::string>{"OxError=2147549194", "HGNetError=70100"}));
    EXPECT_EQ(events().back(), Event("didExecutePreProcess", {"2147549194"}));
    EXPECT_TRUE(log_.has("Error", "<PreProcess> ZA132(12345678) Command failed."));
}

// A parameter the monitor's procedure could not carry out: refused before the monitor is
// touched (its clock included), one warning naming the field, the failure announced.
TEST_F(PreProcessCommandTest, ARefusedParameterTouchesNothing) {
    const std::string fault = "SelfCalibrationSchedule Type 99 is not a schedule kind of this monitor";
    // The check answers with a text that names the fault, and that text goes into the warning
    // unchanged. The second argument is false for the pre-process and true for the post-process.
    EXPECT_CALL(*monitor_, checkProcessParameters(_, false)).WillOnce(Return(fault));
    EXPECT_CALL(*monitor_, setSelfCalibrationClockTimeNow()).Times(0);
    EXPECT_CALL(*monitor_, lockSelfCalibration()).Times(0);
    EXPECT_CALL(*monitor_, executePreProcess(_, _)).Times(0);
    EXPECT_CALL(*monitor_, unlockSelfCalibration()).Times(0);
    EXPECT_CALL(*monitor_, executeSelfCalibrationImmediately()).Times(0);

    auto result = runAll("<ReflectTiming>1</ReflectTiming>");

    EXPECT_EQ(result->commandResult.value, 0x40000001u);
    // A refusal has its own code, 0x80000001, which is 2147483649 in decimal. The same number is
    // passed to the observers.
    EXPECT_EQ(Items(*result), std::vector<std::string>{"OxError=2147483649"});
    EXPECT_EQ(events().back(), Event("didExecutePreProcess", {"2147483649"}));
    EXPECT_TRUE(log_.has("Warning",
                         "<PreProcess> ZA132(12345678) " + fault + ": the command is refused."));
}

TEST_F(PreProcessCommandTest, UndeliveredResultsStartNothingAndAnnounceAFailure) {
    // The result is 0, so runAll does call executeAfter here. It is the Undelivered argument that
    // holds the start back, although ReflectTiming 1 asks for it.
    EXPECT_CALL(*monitor_, executeSelfCalibrationImmediately()).Times(0);
    auto result = runAll("<ReflectTiming>1</ReflectTiming>", api::Delivery::Undelivered);
    EXPECT_EQ(result->commandResult.value, 0u);
    // The record keeps its 0, while the observers are told 0x80000000 (2147483648): for the
    // application, a run whose result did not reach the server has failed.
    EXPECT_EQ(events().back(), Event("didExecutePreProcess", {"2147483648"}));
}

// --- Post-process ------------------------------------------------------------------------

// The configuration that the server sends: a schedule of every 100 hours, timing "PowerSave".
const std::string kServerConfiguration =
    "<MonitorConfiguration Version=\"1\"><Serial>12345678</Serial>"
    "<SelfCalibrationSchedule Version=\"1\"><Type Type=\"3\"><IntervalHour>100</IntervalHour>"
    "<Timing>PowerSave</Timing></Type></SelfCalibrationSchedule></MonitorConfiguration>";

// Runs the post-process with waiting replaced by a counter, and keeps the last record written to
// the monitor so that tests can parse it back.
class PostProcessCommandTest : public CommandsTest {
protected:
    PostProcessCommandTest() {
        // Waits are added up instead of slept, so a run takes no real time and its total can be
        // checked.
        task::SetSleeper([this](std::chrono::microseconds d) { slept_ += d; });
        // This default serves each expectation on the store that names no action of its own. A
        // test that gives its own WillOnce leaves written_ empty.
        ON_CALL(*monitor_, setCALDataString(_))
            .WillByDefault(DoAll(SaveArg<0>(&written_), Return(0)));
        correlation_.referenceSensorSerial = std::string("S-9");
    }
    // The sleeper holds a pointer to this fixture, so it must be removed before the fixture is
    // gone.
    ~PostProcessCommandTest() override { task::SetSleeper(nullptr); }

    std::unique_ptr<Request> runAll(api::Delivery delivery = api::Delivery::Delivered) {
        // The reply takes the model from the monitor at the time of the call, so a test that
        // changes the model has to do so before runAll.
        reply_ = Reply(Record(6, kServerConfiguration), "ClientReport", monitor_->model.value);
        api::PostProcessCommand command(reply_.get(), reply_->remoteCommand.commands[0].get());
        EXPECT_TRUE(command.executeBefore());
        EXPECT_TRUE(command.execute());
        std::unique_ptr<Request> result = command.takeResult();
        command.finalize(delivery);
        // The text is read after finalize, while the command still exists. It is compared with the
        // record that the last event carried.
        text_ = command.resultText();
        return result;
    }
    // Reads the configuration back from the stored XML, so a value counts only if it survived
    // being written and parsed.
    hg::MonitorConfiguration storedConfiguration() const {
        hg::MonitorInfo readBack;
        EXPECT_TRUE(readBack.parseXMLString(written_));
        return readBack.monitorConfiguration.value;
    }

    std::unique_ptr<ClientReportResponse> reply_;
    std::string written_, text_;
    std::chrono::microseconds slept_{0};
    hg::CorrelationInfo correlation_;
};

TEST_F(PostProcessCommandTest, ARunStoresTheNewRecordUnderTheLockAndAnnouncesIt) {
    // The switch belongs to a shared configuration object and not to the fixture, so tests that
    // depend on it set it themselves.
    config::DetailConfig::Inst()->EnableProfileCreation = true;
    storeCALData(StoredRecord().toXMLString(true, true));
    {
        InSequence order;
        // The record is checked before the lock, the first write.
        EXPECT_CALL(*monitor_, setCandelaMaps(_));
        EXPECT_CALL(*monitor_, checkCALDataString(_)).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, lockSelfCalibration()).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, getSelfCalibrationStatus(testing::An<bool*>())).WillOnce(Return(0));
        // Everything from the procedure to the profiles happens between lock and unlock. The
        // results are read after the procedure and before the store, because the stored record
        // contains them.
        EXPECT_CALL(*monitor_, executePostProcess(_)).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, disableAutoGreenGlance()).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, getCorrelationInfo(_))
            .WillOnce(DoAll(testing::SetArgReferee<0>(correlation_), Return(0)));
        EXPECT_CALL(*monitor_, getCalibrationModeResult(_, _, _, _)).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, getStandardModeResult(_, _, _)).WillOnce(Return(0));
        EXPECT_CALL(*monitor_, setCALDataString(_));
        EXPECT_CALL(*monitor_, createProfilesWithMonitorInfo(_, _));
        EXPECT_CALL(*monitor_, unlockSelfCalibration());
    }

    auto result = runAll();

    // One run asks for exactly one second of waiting in total.
    EXPECT_EQ(slept_, std::chrono::seconds(1));
    EXPECT_EQ(result->commandResult.value, 0u);
    EXPECT_TRUE(Items(*result).empty());
    hg::MonitorInfo readBack;
    ASSERT_TRUE(readBack.parseXMLString(written_));
    // The new record is a merge: the uuid and the asset come from what the monitor held, the
    // sensor serial from the correlation read during this run.
    EXPECT_EQ(readBack.uuid.value, "0c6f3b8e");
    EXPECT_EQ(readBack.assetInfo.value.asset1.value, "Room 4");
    EXPECT_EQ(readBack.correlationInfo.value.referenceSensorSerial.value, "S-9");
    EXPECT_TRUE(readBack.calibrationModeResult.isSet);
    EXPECT_TRUE(readBack.standardModeResult.isSet);
    // One text is used three times: stored in the monitor, returned by the command and passed to
    // the observers with the final event.
    EXPECT_EQ(text_, written_);
    EXPECT_EQ(events(), (std::vector<std::string>{
                            Event("willExecutePostProcess"), Event("didChangeMonitorXML"),
                            Event("didExecutePostProcess", {"0", written_})}));
    EXPECT_TRUE(log_.has("Information", "<PostProcess> ZA132(12345678) Command succeed."));
}

// The server sends type 3, 100 hours, "PowerSave". The self-calibrating and self-correcting kinds
// store that. A Basic monitor ends with 2, 0, "Off" when it holds a schedule, and with 31, 200,
// "Off" when its schedule is empty.
TEST_F(PostProcessCommandTest, TheScheduleAndCorrelationByMonitorKind) {
    struct Case {
        const char* type;
        const char* model;
        bool storedSchedule;
        bool fromSensor;
        uint32_t scheduleType, intervalHour;
        const char* timing;
    } cases[] = {
        {"SelfCalibrationSelfV4", "ZA132", true, true, 3, 100, "PowerSave"},
        {"SelfCalibrationSelfV4", "ZA114", true, false, 3, 100, "PowerSave"},
        {"SelfCorrectionV2", "ZA132", true, false, 3, 100, "PowerSave"},
        {"Basic", "ZA132", true, false, 2, 0, "Off"},
        {"Basic", "ZA132", false, false, 31, 200, "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.model);
        testing::Mock::VerifyAndClearExpectations(monitor_.get());
        hg::MonitorInfo stored = StoredRecord();
        if (!c.storedSchedule)  // an empty schedule element: no type
            stored.monitorConfiguration.value.selfCalibrationSchedule =
                hg::SelfCalibrationSchedule();
        storeCALData(stored.toXMLString(true, true));
        ON_CALL(*monitor_, monitorType()).WillByDefault(Return(c.type));
        monitor_->model = std::string(c.model);
        // The correlation is read in the first case alone: neither a V4 monitor of model ZA114 nor
        // the other two kinds are asked for it.
        EXPECT_CALL(*monitor_, getCorrelationInfo(_)).Times(c.fromSensor ? 1 : 0);

        runAll();

        const hg::SelfCalibrationSchedule schedule =
            storedConfiguration().selfCalibrationSchedule.value;
        EXPECT_EQ(schedule.type.value, c.scheduleType);
        EXPECT_EQ(schedule.intervalHour.value, c.intervalHour);
        EXPECT_EQ(schedule.timing.value, c.timing);
    }
    monitor_->model = std::string(kProduct);
}

TEST_F(PostProcessCommandTest, ProfilesOnlyWhenEnabled) {
    storeCALData(StoredRecord().toXMLString(true, true));
    config::DetailConfig::Inst()->EnableProfileCreation = false;
    EXPECT_CALL(*monitor_, createProfilesWithMonitorInfo(_, _)).Times(0);
    // Switching the profiles off leaves the store in place, and the command still succeeds.
    EXPECT_CALL(*monitor_, setCALDataString(_));
    EXPECT_EQ(runAll()->commandResult.value, 0u);
}

TEST_F(PostProcessCommandTest, AFailedStoreKeepsTheOutCodeFirstAndAnnouncesTheRecord) {
    storeCALData(StoredRecord().toXMLString(true, true));
    config::DetailConfig::Inst()->EnableProfileCreation = true;
    // The read succeeds but hands out code 70005. The run goes on to the store, and the code is
    // kept for the result.
    ON_CALL(*monitor_, getCalibrationModeResult(_, _, _, _))
        .WillByDefault(DoAll(SetArgPointee<3>(70005u), Return(0)));
    EXPECT_CALL(*monitor_, setCALDataString(_)).WillOnce(Return(0x80000004u));
    EXPECT_CALL(*monitor_, createProfilesWithMonitorInfo(_, _)).Times(0);
    // The lock is released after a failed store as well, while the profiles are skipped although
    // they are enabled.
    EXPECT_CALL(*monitor_, unlockSelfCalibration());

    auto result = runAll();

    EXPECT_EQ(result->commandResult.value, 0x40000001u);
    // Items stand in the order in which they arose: 70005 from reading the results, then
    // 0x80000004 (2147483652) from the store.
    EXPECT_EQ(Items(*result), (std::vector<std::string>{"HGNetError=70005", "OxError=2147483652"}));
    // The record was built before the store failed, so the command still returns it and the
    // observers receive it with the error code.
    EXPECT_NE(text_.find("<MonitorInfo"), std::string::npos);
    EXPECT_EQ(events().back(), Event("didExecutePostProcess", {"2147483652", text_}));
    EXPECT_EQ(events().size(), 2u);  // no monitor-information change
}

// Once the procedure fails, no result is read and nothing is stored, so the old record stays. The
// lock was already taken and must still be released.
TEST_F(PostProcessCommandTest, AFailingProcedureStopsTheRun) {
    storeCALData(StoredRecord().toXMLString(true, true));
    EXPECT_CALL(*monitor_, executePostProcess(_)).WillOnce(Return(0x80000007u));
    EXPECT_CALL(*monitor_, getCalibrationModeResult(_, _, _, _)).Times(0);
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);
    EXPECT_CALL(*monitor_, unlockSelfCalibration());
    auto result = runAll();
    EXPECT_EQ(Items(*result), std::vector<std::string>{"OxError=2147483655"});
}

// Refused before the lock: nothing of the monitor is read or written.
TEST_F(PostProcessCommandTest, ARefusedParameterTouchesNothing) {
    const std::string fault = "KeyLock 99 is not a key-lock state (0, 1 or 2)";
    EXPECT_CALL(*monitor_, checkProcessParameters(_, true)).WillOnce(Return(fault));
    EXPECT_CALL(*monitor_, lockSelfCalibration()).Times(0);
    // Even the read of the stored record waits for the parameter check, so a refused command makes
    // no use of it.
    EXPECT_CALL(*monitor_, getCALDataString(_)).Times(0);
    EXPECT_CALL(*monitor_, executePostProcess(_)).Times(0);
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);
    EXPECT_CALL(*monitor_, unlockSelfCalibration()).Times(0);

    auto result = runAll();

    EXPECT_EQ(result->commandResult.value, 0x40000001u);
    EXPECT_EQ(Items(*result), std::vector<std::string>{"OxError=2147483649"});
    EXPECT_EQ(events().back(), Event("didExecutePostProcess", {"2147483649", text_}));
    EXPECT_TRUE(log_.has("Warning",
                         "<PostProcess> ZA132(12345678) " + fault + ": the command is refused."));
}

// The record that the run will store is checked before the first write: the server's
// configuration beside what the monitor holds. One that cannot be stored stops the run there,
// before the lock.
TEST_F(PostProcessCommandTest, ARecordThatCannotBeStoredStopsItBeforeTheProcedure) {
    storeCALData(StoredRecord().toXMLString(true, true));
    std::string planned;
    // The text given to the check is kept, since this run never reaches the store and written_
    // stays empty.
    EXPECT_CALL(*monitor_, checkCALDataString(_))
        .WillOnce(DoAll(SaveArg<0>(&planned), Return(0x80000000u)));
    EXPECT_CALL(*monitor_, lockSelfCalibration()).Times(0);
    EXPECT_CALL(*monitor_, unlockSelfCalibration()).Times(0);
    EXPECT_CALL(*monitor_, executePostProcess(_)).Times(0);
    EXPECT_CALL(*monitor_, setCALDataString(_)).Times(0);

    auto result = runAll();

    EXPECT_EQ(Items(*result), std::vector<std::string>{"OxError=2147483648"});
    hg::MonitorInfo record;
    ASSERT_TRUE(record.parseXMLString(planned));
    // The checked record is already merged: the uuid is the monitor's own, the interval of 100
    // hours is the server's.
    EXPECT_EQ(record.uuid.value, "0c6f3b8e");
    EXPECT_EQ(record.monitorConfiguration.value.selfCalibrationSchedule.value.intervalHour.value,
              100u);
}

TEST_F(PostProcessCommandTest, UndeliveredResultsAnnounceAFailure) {
    storeCALData(StoredRecord().toXMLString(true, true));
    runAll(api::Delivery::Undelivered);
    // This fixture passes the delivery to finalize alone, so the closing event is sent from there.
    // It reports 0x80000000 and still carries the record text.
    EXPECT_EQ(events().back(), Event("didExecutePostProcess", {"2147483648", text_}));
}

}  // namespace
