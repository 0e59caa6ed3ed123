// The frame that drives every executor: the reply check before each step, the delivery that
// the last two steps learn, the result record's ownership, and the two executors of replies
// without remote commands.
#include <gtest/gtest.h>

#include <functional>

#include "ProtocolSupport.h"
#include "api/AssetInfoCommand.h"
#include "api/CancelCommand.h"
#include "api/CommandSupport.h"
#include "api/PCInfoCommand.h"
#include "api/PostProcessCommand.h"
#include "api/PreProcessCommand.h"
#include "api/SelfCalibrationStatusCommand.h"
#include "api/UploadMonitorInfoCommand.h"
#include "task/Sleeper.h"
#include "commands_support.h"
#include "config/Config.h"
#include "config/Connection.h"

using namespace hg::fleetlink;
using namespace commands_test;

namespace {

// An executor that notes which of its steps ran and leaves a record from its execute step.
class Probe : public api::ClientReportCommand {
public:
    using ClientReportCommand::ClientReportCommand;
    // Step names in the order the frame called them; a step the frame refuses leaves no entry.
    std::vector<std::string> ran;
    // Set only by the finalize step, so it stays false until that has run.
    bool delivered = false;

protected:
    // Each step of the probe returns true, so a false seen by a test comes from the frame and not
    // from the step.
    bool doExecuteBeforeClientReport(ClientReportResponse*, Response*) override {
        ran.push_back("before");
        return true;
    }
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override {
        ran.push_back("execute");
        auto result = std::make_unique<Request>();
        // Fills the record from the command and the reply's update time; the ownership test later
        // reads the command type and the remote ID from it.
        result->set(command, reply->updated.value);
        // The command takes the record over and holds it until takeResult is called.
        setResult(std::move(result));
        return true;
    }
    bool doExecuteAfterClientReport(ClientReportResponse*, Response*) override {
        ran.push_back("after");
        return true;
    }
    bool doFinalizeClientReport(ClientReportResponse*, Response*) override {
        ran.push_back("finalize");
        // Asks the frame inside the step, which shows that the delivery passed to finalize is
        // already known when the step runs.
        delivered = resultsDelivered();
        return true;
    }
};

// The name must match exactly: other letter case or a trailing space counts as a different
// command. Before, execute and after depend on this match, while finalize runs even when there is
// no reply at all.
TEST(CommandFrameTest, StepsRunOnlyOnAReplyToTheirOwnCommand) {
    fleetlink_test::LogCapture log;
    struct Case {
        const char* command;  // null: no reply at all
        bool runs;
    } cases[] = {{"ClientReport", true},
                 {"clientreport", false},
                 {"ClientReport ", false},
                 {"RegisterPC", false},
                 {nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command ? c.command : "(no reply)");
        // A reply is built for the null case too, because the command record comes from it; only
        // the probe is given a null reply.
        auto reply = Reply(Record(7), c.command ? c.command : "ClientReport");
        Probe probe(c.command ? reply.get() : nullptr, reply->remoteCommand.commands[0].get());
        EXPECT_EQ(probe.executeBefore(), c.runs);
        EXPECT_EQ(probe.execute(), c.runs);
        EXPECT_EQ(probe.executeAfter(api::Delivery::Delivered), c.runs);
        EXPECT_TRUE(probe.finalize(api::Delivery::Delivered));
        const std::vector<std::string> all = {"before", "execute", "after", "finalize"};
        // Comparing the whole list checks the order of the steps as well as which of them ran.
        EXPECT_EQ(probe.ran, c.runs ? all : std::vector<std::string>{"finalize"});
    }
    EXPECT_TRUE(log.has("Warning", "<Command> No matching command type."));
}

TEST(CommandFrameTest, UndeliveredResultsGetNoAfterStepAndTheFinalizeStepKnows) {
    fleetlink_test::LogCapture log;
    auto reply = Reply(Record(5));
    Probe probe(reply.get(), reply->remoteCommand.commands[0].get());
    ASSERT_TRUE(probe.execute());
    // The frame answers false without calling the step, so "after" is missing from the list below.
    EXPECT_FALSE(probe.executeAfter(api::Delivery::Undelivered));
    EXPECT_TRUE(probe.finalize(api::Delivery::Undelivered));
    EXPECT_EQ(probe.ran, (std::vector<std::string>{"execute", "finalize"}));
    EXPECT_FALSE(probe.delivered);
    EXPECT_TRUE(log.has("Warning", "<Command> Results were not delivered."));

    // Only finalize runs on this second probe: what it learns depends on the argument passed and
    // not on earlier steps.
    Probe delivered(reply.get(), reply->remoteCommand.commands[0].get());
    delivered.finalize(api::Delivery::Delivered);
    EXPECT_TRUE(delivered.delivered);
}

TEST(CommandFrameTest, TheReportTakesTheResultRecordAndTheCommandStillReadsIt) {
    auto reply = Reply(Record(5));
    // Declared outside the block so that it outlives the command whose record it takes.
    data::RemoteCommand report;
    {
        Probe probe(reply.get(), reply->remoteCommand.commands[0].get());
        EXPECT_FALSE(probe.hasResult());
        // Taking before execute gives null and has no other effect; execute afterwards still
        // leaves a record.
        EXPECT_EQ(probe.takeResult(), nullptr);
        ASSERT_TRUE(probe.execute());
        ASSERT_TRUE(probe.hasResult());
        // Kept to show that taking hands over the same object and not a copy.
        Request* record = probe.result();
        report.results.push_back(probe.takeResult());
        EXPECT_EQ(report.results[0].get(), record);
        // After the hand-over the command still points at the record but no longer owns it, so it
        // may read it only while the report lives.
        EXPECT_EQ(probe.result(), record);
        EXPECT_EQ(probe.result()->remoteIDCode.value, "R5");
    }
    // The command is gone; the record lives on in the report (the sanitizer checks both ways,
    // also for the record of a command that nobody took).
    EXPECT_EQ(report.results[0]->commandType.value, 5u);
    // Nobody takes this record, so the command has to free it itself.
    Probe untaken(reply.get(), reply->remoteCommand.commands[0].get());
    untaken.execute();
}

// Each step reports success and no record is left, so such a command adds nothing to a report.
TEST(CommandFrameTest, ANullCommandDoesNothing) {
    auto reply = Reply(Record(7));
    api::NullCommand command(reply.get(), reply->remoteCommand.commands[0].get());
    EXPECT_TRUE(command.executeBefore());
    EXPECT_TRUE(command.execute());
    EXPECT_FALSE(command.hasResult());
    EXPECT_TRUE(command.executeAfter(api::Delivery::Delivered));
    EXPECT_TRUE(command.finalize(api::Delivery::Delivered));
}

// --- Replies without remote commands -------------------------------------------------------

std::unique_ptr<ClientReportResponse> PCInfoReply(const std::string& result,
                                                  const std::string& pcInfo) {
    // The value is pasted into the XML as it is, so a case can pass an empty string and get an
    // empty Value element.
    auto reply = std::make_unique<ClientReportResponse>();
    reply->parseXMLString(
        "<Report Version=\"1\" Type=\"PCInfo\"><Command>ClientReport</Command>"
        "<Result>" +
        result + "</Result><Updated>2024-05-06 13:45:00</Updated><Value>" + pcInfo +
        "</Value></Report>");
    return reply;
}

// A monitor that has no control object (unplugged, or not a kind the agent handles) fails each
// command as a monitor that does not answer: the command's own failure record and one error
// line that names the monitor and says why; nothing is thrown, and the announcements of the
// finalize step go out as for any failure.
TEST_F(CommandsTest, WithoutAControlObjectEachCommandFailsAsAMonitorThatDoesNotAnswer) {
    // Serves only the monitor "other", so the lookup of ZA132 with serial 12345678 gets a null
    // pointer for as long as the test runs.
    protocol_test::MonitorScope none(Poco::SharedPtr<protocol_test::MockMonitorControl>(
        new protocol_test::MockMonitorControl("other", "other")));
    // Waits return at once, so retries cost the test no time. The setting is process-wide and is
    // taken back at the end.
    hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {});
    // The part that four of the rows share; with the command type in front, the fifth type expects
    // "5 0x40000001 OxError=2147483648 HGNetError=70100".
    const std::string failed = " 0x40000001 OxError=2147483648 HGNetError=70100";
    const struct Case {
        const char* tag;
        std::string record;
        std::string result;
        // Each row creates another class, so it brings its own maker. The returned pointer belongs
        // to the caller, which wraps it at once.
        std::function<api::ClientReportCommand*(ClientReportResponse*, Response*)> make;
        const char* announced;  // by the finalize step, with the failure code
    } cases[] = {
        {"<AssetInfo>", Record(2, "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"),
         "2 0x40000006 OxError=2147483648 HGNetError=70100 HGNetError=70030",
         [](ClientReportResponse* r, Response* c) { return new api::AssetInfoCommand(r, c); },
         nullptr},
        {"<Cancel>", Record(1), "1" + failed,
         [](ClientReportResponse* r, Response* c) { return new api::CancelCommand(r, c); },
         nullptr},
        {"<PreProcess>", Record(5, "<ReflectTiming>1</ReflectTiming>"), "5" + failed,
         [](ClientReportResponse* r, Response* c) { return new api::PreProcessCommand(r, c); },
         "didExecutePreProcess"},
        {"<PostProcess>", Record(6), "6" + failed,
         [](ClientReportResponse* r, Response* c) { return new api::PostProcessCommand(r, c); },
         "didExecutePostProcess"},
        {"<SelfCalibrationStatus>", Record(4), "4" + failed,
         [](ClientReportResponse* r, Response* c) {
             return new api::SelfCalibrationStatusCommand(r, c);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        events_->clear();
        // The log grows over the cases; remembering its length lets the check below look at this
        // case's lines only.
        const size_t linesBefore = fleetlink_test::Lines(log_.text()).size();
        auto reply = Reply(c.record);
        // Declared after the reply, so the command is destroyed first and its pointers into the
        // reply stay valid throughout.
        std::unique_ptr<api::ClientReportCommand> command(
            c.make(reply.get(), reply->remoteCommand.commands[0].get()));
        ASSERT_TRUE(command->execute());
        ASSERT_TRUE(command->hasResult());
        std::string result = std::to_string(command->result()->commandType.value);
        // Space, "0x", eight digits and the terminating zero make 12 characters, which fit the
        // buffer.
        char code[16];
        std::snprintf(code, sizeof code, " 0x%08x", command->result()->commandResult.value);
        result += code;
        for (const std::string& item : Items(*command->result()))
            result += " " + item;
        EXPECT_EQ(result, c.result);
        // The after step starts nothing on a monitor it cannot reach.
        command->executeAfter(api::Delivery::Delivered);
        // Called even though the command failed, because two of these commands make their
        // announcement in this step.
        command->finalize(api::Delivery::Delivered);
        if (c.announced) {
            ASSERT_EQ(events().size(), 1u);
            // A search from the back limited to position 0 succeeds only if the event starts with
            // this text, so the arguments after the failure code are left open.
            EXPECT_EQ(events()[0].rfind(std::string(c.announced) + "(12345678,ZA132,2147483648", 0),
                      0u)
                << events()[0];
        } else {
            EXPECT_TRUE(events().empty());
        }
        std::vector<std::string> errors;
        const std::vector<std::string> lines = fleetlink_test::Lines(log_.text());
        // The level mark with its tab is 8 characters long; cutting behind it leaves the bare
        // message without the varying start of the line.
        for (size_t i = linesBefore; i < lines.size(); ++i)
            if (lines[i].find("[Error]\t") != std::string::npos)
                errors.push_back(lines[i].substr(lines[i].find("[Error]\t") + 8));
        // Comparing the whole list also proves that there is exactly one error line, not one for
        // each failed step.
        EXPECT_EQ(errors, std::vector<std::string>{std::string(c.tag) + " ZA132(12345678) " +
                                                   api::command::kNoMonitorFailure});
    }
    // The upload's result, completed after a gathering that failed for the same reason.
    auto reply = Reply(Record(3));
    // This command's record is completed in a second step, after execute, with the outcome of the
    // gathering.
    api::UploadMonitorInfoCommand upload(reply.get(), reply->remoteCommand.commands[0].get());
    ASSERT_TRUE(upload.execute());
    // The gathering's code 0x80000001 appears as 2147483649, followed by 70100 for the monitor
    // that does not answer and 70030 for the empty text.
    api::UploadMonitorInfoCommand::complete(*upload.result(), 0x80000001u, "", kSerial, kProduct);
    EXPECT_EQ(Items(*upload.result()),
              (std::vector<std::string>{"OxError=2147483649", "HGNetError=70100",
                                        "HGNetError=70030"}));
    // Without this, later tests in the same process would go on running with waits that do not
    // wait.
    hg::fleetlink::task::SetSleeper(nullptr);
}

// The tested limits are 86400, which is taken, and 86401, which is not. Zero, a missing element or
// an empty value keep the old interval and still count as success; only a result other than 0
// makes the command fail.
TEST(PCInfoCommandTest, TheServersPollingIntervalIsTakenWhenSane) {
    fleetlink_test::LogCapture log;
    struct Case {
        const char* result;
        const char* pcInfo;
        bool succeeds;
        int32_t interval;  // the setting afterwards, from 180
    } cases[] = {
        {"0", "<PCInfo><PollingInterval>60</PollingInterval></PCInfo>", true, 60},
        {"0", "<PCInfo><PollingInterval>86400</PollingInterval></PCInfo>", true, 86400},
        {"0", "<PCInfo><PollingInterval>0</PollingInterval></PCInfo>", true, 180},
        {"0", "<PCInfo></PCInfo>", true, 180},
        {"0", "", true, 180},
        // A negative interval (wrapped or refused by the reader) or one beyond a day would
        // silence the agent: the old value stays.
        {"0", "<PCInfo><PollingInterval>-5</PollingInterval></PCInfo>", true, 180},
        {"0", "<PCInfo><PollingInterval>4294967295</PollingInterval></PCInfo>", true, 180},
        {"0", "<PCInfo><PollingInterval>86401</PollingInterval></PCInfo>", true, 180},
        {"1", "<PCInfo><PollingInterval>60</PollingInterval></PCInfo>", false, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pcInfo);
        config::DetailConfig::Inst()->reset();
        // Fixes the starting value, so that 180 afterwards really means "not changed".
        ASSERT_EQ(config::DetailConfig::Inst()->PollingInterval.value, 180);
        auto reply = PCInfoReply(c.result, c.pcInfo);
        // There is no remote command in such a reply; the executor gets null and works from the
        // reply alone.
        api::PCInfoCommand command(reply.get(), nullptr);
        EXPECT_EQ(command.execute(), c.succeeds);
        EXPECT_EQ(config::DetailConfig::Inst()->PollingInterval.value, c.interval);
        // Nothing is reported back for this reply, whether it succeeded or not.
        EXPECT_FALSE(command.hasResult());
    }
    // The settings object is shared by the whole process, so the last case's value must not leak
    // into other tests.
    config::DetailConfig::Inst()->reset();
}

// Runs the registration with the configuration file placed in a temporary folder, so tests can
// check what was saved or that nothing was.
class RegisterPCCommandTest : public testing::Test {
protected:
    RegisterPCCommandTest() {
        // Comes first because it resets the very settings the next two lines fill. The folder is
        // ready here although it is declared further down: members are constructed before the
        // constructor's body runs.
        protocol_test::ResetSettings();
        config::DetailConfig::Inst()->ConfigFile = folder_ / "config.xml";
        config::Connection::Inst()->ConnectionCode = std::string("CONN-42");
    }
    // The body runs before the members are destroyed, so the settings stop naming the temporary
    // folder while it still exists.
    ~RegisterPCCommandTest() override { protocol_test::ResetSettings(); }

    // The message element is added only for a non-empty message. Texts go in unescaped, so a
    // caller writes them as XML.
    bool run(const std::string& result, const std::string& value, const std::string& message = "") {
        api::RegisterPCResponse reply;
        reply.parseXMLString("<Report Version=\"1\"><Command>RegisterPC</Command><Result>" +
                             result + "</Result><Updated>2024-05-06 13:45:00</Updated>" +
                             (message.empty() ? "" : "<Message>" + message + "</Message>") +
                             "<Value>" + value + "</Value></Report>");
        // The command is a temporary that points at the local reply; both live until the result is
        // computed.
        return api::RegisterPCCommand(&reply).execute();
    }

    fleetlink_test::LogCapture log_;
    fleetlink_test::TempFolder folder_;
};

TEST_F(RegisterPCCommandTest, StoresTheCodeWithTheConnectionCode) {
    ASSERT_TRUE(run("0", "<PCCode>PC-7</PCCode>"));
    // A fresh object loaded from disk proves that the file was written; the process-wide one would
    // also hold the code after a failed save.
    config::Config stored;
    ASSERT_TRUE(stored.load(folder_ / "config.xml"));
    EXPECT_EQ(stored.PCCode.value, "PC-7");
    EXPECT_EQ(stored.ConnectionCode.value, "CONN-42");
}

// A refusal and a successful answer with an empty code are told apart by their log lines, but
// neither may create the file.
TEST_F(RegisterPCCommandTest, AFailedOrEmptyAnswerStoresNothing) {
    EXPECT_FALSE(run("1", "<PCCode>PC-7</PCCode>"));
    EXPECT_TRUE(log_.has("Error", "<RegisterPC> Failed to register PC."));
    EXPECT_FALSE(run("0", "<PCCode></PCCode>"));
    EXPECT_TRUE(log_.has("Error", "<RegisterPC> PC code is empty."));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "config.xml"));
}

// A refusal's error line carries the server's reason, quoted, bounded as every outside text
// (its words escaped by the log's sink as every line's).
TEST_F(RegisterPCCommandTest, ARefusalSaysTheServersReasonQuoted) {
    // In the second case the entities become plain quotes, the line break is shown as backslash
    // and n, and the backslash is doubled. In the third, 1025 characters are cut to 1024 and the
    // full size is added. An empty message drops the whole second sentence.
    const struct {
        std::string message;  // as the reply's XML has it
        std::string line;
    } cases[] = {
        {"Unknown site code",
         "<RegisterPC> Failed to register PC. The server's message: \"Unknown site code\"."},
        {"a &quot;b&quot;\nc\\d",
         "<RegisterPC> Failed to register PC. The server's message: \"a \"b\"\\nc\\\\d\"."},
        {std::string(1025, 'm'), "<RegisterPC> Failed to register PC. The server's message: \"" +
                                     std::string(1024, 'm') + " ... (1025 bytes)\"."},
        {"", "<RegisterPC> Failed to register PC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Only the text logged after this point is examined, so a line from an earlier case cannot
        // satisfy the check.
        const std::size_t before = log_.text().size();
        EXPECT_FALSE(run("1", "<PCCode>PC-7</PCCode>", c.message));
        const std::vector<std::string> lines = fleetlink_test::Lines(log_.text().substr(before));
        // Guards the next line, as back() on an empty list is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), ::testing::EndsWith("\t[Error]\t" + c.line));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "config.xml"));
}

TEST_F(RegisterPCCommandTest, AFailedSaveIsAFailure) {
    // The parent folder does not exist, so the file cannot be written.
    config::DetailConfig::Inst()->ConfigFile = folder_ / "missing/config.xml";
    EXPECT_FALSE(run("0", "<PCCode>PC-7</PCCode>"));
    // The code is put into the process-wide settings before the save, and a failed save does not
    // take it back.
    EXPECT_EQ(config::Config::Inst()->PCCode.value, "PC-7");
}

}  // namespace
