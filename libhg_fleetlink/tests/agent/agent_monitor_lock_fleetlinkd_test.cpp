// The real fleetlinkd and real programs that lock the monitors (the lock library's probe, programs
// that lock as its interface documents it, run by root or by another user, uid 65534) on
// simulated monitors, under a private system root, in each state of the lock folder: the agent
// and the other programs never hold a monitor's lock at once, a program that dies (the agent
// included) keeps nobody from the monitor, and nothing another user plants or locks shuts the
// agent out or holds its polling up.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include <hgsys/LockFolder.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/ForeignLock.h"
#include "tests/agent/LockView.h"
#include "tests/agent/LogText.h"
#include "tests/agent/OtherUser.h"
#include "tests/agent/ResultText.h"
#include "tests/procedures/ProcedureSupport.h"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

// The simulated monitor: its serial and product, the calibration-data file's page item, and the
// key-lock item with the user's setting.
const char kScene[] = R"({"extends": "proc-csflat"})";
const char kSerial[] = "PCS00001";
const char kProduct[] = "ZB103";
constexpr unsigned kFilePage = 0xff0200c4;
constexpr unsigned kKeyLock = 0x6e;

// The lock folder as the agent finds it at its start. /var/lock, where there is one, is open to
// all with the sticky bit, as the system has it.
enum class Folder { Roots, OtherUsers, NoVarLock };

std::string FolderName(Folder folder) {
    switch (folder) {
        case Folder::Roots:
            return "RootsLockFolder";
        case Folder::OtherUsers:
            return "AnotherUsersLockFolder";
        case Folder::NoVarLock:
            return "NoVarLock";
    }
    return "";
}

void PrintTo(Folder folder, std::ostream* out) {
    *out << FolderName(folder);
}

std::string PostProcess() {
    using fleetlink_test::ModeEntry;
    const std::string configuration = fleetlink_test::ServerConfiguration(
        {ModeEntry("Calibration", 3, "New0", 1), ModeEntry("Standard", 2, "New1", 0),
         ModeEntry("Calibration", 0, "New2", 1), ModeEntry("Standard", 1, "New3", 1)});
    return R"({"Command": "6", "RemoteIDCode": "post", "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
           JSONText(configuration) + R"("})";
}

// The agent on its own root with the simulated monitor (its key lock at the user's 1). Every
// round reports the PC; the first report of the monitor (detail or simple) gets a post-process
// that stores CAL data, once the control text has gone to the monitor.
class MonitorLockRun {
public:
    MonitorLockRun(Folder folder, const std::string& control, const char* scene = kScene)
        : agent_(""), state_("HG_OXSIM_STATE", (agent_.root() / "oxsim-state").string()) {
        std::ofstream(agent_.root() / "oxsim-state")
            << "set " << kSerial << " " << kKeyLock << " 01\n";
        const std::string sent = control.empty() ? std::string()
                                                 : R"("control": {"file": ")" +
                                                       SimulatedScene::ControlFile(agent_) +
                                                       R"(", "text": ")" + control + R"("}, )";
        agent_.server().addRules(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
            {"command": "ClientReport", "serial": ")" +
                                 std::string(kSerial) + R"(", "times": 1, )" + sent +
                                 R"("reply_type": "CommandSetB", "commands": [)" + PostProcess() +
                                 "]}]}");
        fs::create_directories(agent_.root() / "state");
        // The other user's programs reach the lock folder.
        ::chmod(agent_.root().c_str(), 0755);
        const fs::path lock = agent_.root() / "var/lock", qora = lock / "QORA";
        if (folder != Folder::NoVarLock) {
            fs::create_directories(lock);
            ::chmod(lock.c_str(), 01777);
        }
        if (folder == Folder::Roots || folder == Folder::OtherUsers) {
            fs::create_directory(qora);
            if (folder == Folder::OtherUsers)
                ownerOk_ = ::chown(qora.c_str(), kOtherUser, kOtherUser) == 0;
            ::chmod(qora.c_str(), 01777);
        }
        scene_ = std::make_unique<SimulatedScene>(agent_, scene, "0.2");
    }
    ~MonitorLockRun() {
        if (pid_ > 0)
            StopWith(pid_, SIGKILL);
    }

    AgentRoot& agent() { return agent_; }
    bool ownerOk() const { return ownerOk_; }
    pid_t pid() const { return pid_; }
    // The agent searches the monitors itself on every round, with the real lock library; a step
    // given runs in its process before the program.
    void start(const std::function<bool()>& before = nullptr) {
        logFrom_ = log().size();
        requestsFrom_ = agent_.server().requests().size();
        pid_ = StartProgram(agent_.arguments(), ErrorOutput(agent_),
                            std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR, before);
    }
    int stop(int signal) {
        const int status = StopWith(pid_, signal);
        pid_ = -1;
        return status;
    }
    std::string log() const { return ReadFile(agent_.logFile()); }
    // The log since the last start.
    std::string logOfRun() const { return log().substr(logFrom_); }
    std::string named(const std::string& serial = kSerial) const {
        return std::string(kProduct) + "(" + serial + ")";
    }
    size_t rounds() {
        size_t count = 0;
        for (const std::string& kind : agent_.requestKinds())
            count += kind == "PCInfo";
        return count;
    }
    std::string journal() const {
        return (agent_.dataFolder() / "Adjustmentdata" /
                (std::string(kProduct) + "." + kSerial + "Adjustmentdata.journal"))
            .string();
    }
    // Whether a report of the monitor reached the server since the last start.
    bool reportedSinceStart(const std::string& serial = kSerial) {
        const auto requests = agent_.server().requests();
        for (size_t i = requestsFrom_; i < requests.size(); ++i)
            if ((requests[i].type == "DetailMonitorInfo" ||
                 requests[i].type == "SimpleMonitorInfo") &&
                requests[i].serial == serial)
                return true;
        return false;
    }
    // The results of the post-process, once they were reported.
    std::vector<std::string> postResults() {
        for (const auto& r : agent_.server().requests())
            if (r.type == "CommandSetB" &&
                r.param.find("<RemoteIDCode>post</RemoteIDCode>") != std::string::npos)
                return ResultTexts(r.param);
        return {};
    }

private:
    AgentRoot agent_;
    EnvironmentScope state_;
    std::unique_ptr<SimulatedScene> scene_;
    pid_t pid_ = -1;
    size_t logFrom_ = 0;
    size_t requestsFrom_ = 0;
    bool ownerOk_ = true;
};

// A program of another user took the monitor's short lock and gave it back, and ended without
// releasing the library (its lock folder, made as the lock library makes it, mode 1777, stays).
// While the agent stores CAL data on the monitor (each page write slowed), that user's next
// program asks for the short lock again and again: every answer is busy, and the store completes.
// The store tells the test that it is under way by a signal the agent only notes on its standard
// error: asking the simulated monitor would wait for the bus that the slowed transfers hold.
TEST(FleetlinkdMonitorLock, AnotherUsersProgramIsRefusedWhileTheAgentStores) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    // From the third page write on, the monitor is slow to answer the next ten transfers; as the
    // last of them starts to wait, the agent gets SIGUSR1.
    std::string slow;
    for (int i = 0; i < 10; ++i)
        slow += std::string(" ; slow ") + kSerial + " 2000";
    MonitorLockRun run(Folder::NoVarLock, std::string("after ") + kSerial + " " +
                                              std::to_string(kFilePage) + " 3" + slow.substr(2) +
                                              " ; signal USR1");
    fs::create_directories(run.agent().root() / "var/lock");
    ::chmod((run.agent().root() / "var/lock").c_str(), 01777);
    {
        LockProgram earlier(true);
        ASSERT_TRUE(earlier.ready());
        ASSERT_EQ(earlier.lock("short", kSerial, kProduct), "0x0");
        ASSERT_EQ(earlier.lock("unshort", kSerial, kProduct), "0x0");
        earlier.end();
    }
    struct stat folder {};
    ASSERT_EQ(::stat((run.agent().root() / "var/lock/QORA").c_str(), &folder), 0);
    ASSERT_EQ(folder.st_uid, kOtherUser);
    LockProgram next(true);
    ASSERT_TRUE(next.ready());

    run.start();
    ASSERT_GT(run.pid(), 0);
    const bool storing = WaitFor(
        [&] { return ReadFile(ErrorOutput(run.agent())).find("SIGUSR1") != std::string::npos; },
        std::chrono::seconds(120));
    int refusedWhileStoring = 0;
    while (storing && run.postResults().empty()) {
        const std::string answer = next.lock("short", kSerial, kProduct);
        if (run.postResults().empty()) {
            // The agent still holds the lock it took for the monitor's report.
            EXPECT_EQ(answer, "0x8000000f");
            ++refusedWhileStoring;
        }
        if (answer == "0x0")
            next.lock("unshort", kSerial, kProduct);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool reported =
        WaitFor([&] { return !run.postResults().empty(); }, hg::testing::kHangLimit);
    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(storing && reported) << run.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(refusedWhileStoring, 1);
    EXPECT_EQ(run.postResults(), std::vector<std::string>{"post 0x00000000"});
    const std::string log = run.log();
    EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
    EXPECT_EQ(Count(log, "[Warning]\t<Application> The lock folder " +
                             (run.agent().root() / "var/lock/QORA").string() +
                             " belongs to user 65534 (mode 1777)"),
              1)
        << log;
}

class FleetlinkdMonitorLockIn : public ::testing::TestWithParam<Folder> {};

// The agent killed (SIGKILL) while the post-process writes the monitor's CAL data, and started
// again on the same host: it takes the monitor's lock at once, puts the earlier CAL data and key
// lock back, and reports the monitor.
TEST_P(FleetlinkdMonitorLockIn, TheAgentKilledMidStoreAndRestartedPutsTheDataBack) {
    if (GetParam() == Folder::OtherUsers && ::geteuid() != 0)
        GTEST_SKIP() << "giving the lock folder to uid 65534 needs root";
    MonitorLockRun run(GetParam(), std::string("cut ") + kSerial + " AIC652 2 0 kill");
    ASSERT_TRUE(run.ownerOk());
    run.start();
    ASSERT_GT(run.pid(), 0);
    int status = 0;
    const bool died = WaitFor([&] { return ::waitpid(run.pid(), &status, WNOHANG) == run.pid(); },
                              std::chrono::seconds(120));
    ASSERT_TRUE(died) << run.log();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_TRUE(fs::exists(run.journal())) << run.log();

    run.start();
    ASSERT_GT(run.pid(), 0);
    const std::string putBack = run.named() +
                                " A CAL data store was cut short; the monitor holds again the CAL "
                                "data and the key lock (1) that it had before the store.";
    const bool done =
        WaitFor([&] { return Count(run.logOfRun(), putBack) == 1 && run.reportedSinceStart(); },
                std::chrono::seconds(120));
    status = run.stop(SIGTERM);
    const std::string log = run.logOfRun();
    ASSERT_TRUE(done) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(run.journal()));
    EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
}

// A program of another user holds the monitor's long lock: the agent leaves the monitor alone
// ("Lock failed.") while it lives. Killed, it keeps the agent from the monitor no longer: the
// next round reports it.
TEST_P(FleetlinkdMonitorLockIn, AnotherUsersProgramKilledHoldingTheLongLockFreesTheMonitor) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    MonitorLockRun run(GetParam(), "");
    ASSERT_TRUE(run.ownerOk());
    LockProgram holder(true);
    ASSERT_TRUE(holder.ready());
    ASSERT_EQ(holder.lock("long", kSerial, kProduct), "0x0");
    run.start();
    ASSERT_GT(run.pid(), 0);
    const std::string refused = "[Warning]\t" + run.named() + " Lock failed.";
    const bool leftAlone =
        WaitFor([&] { return Count(run.log(), refused) >= 2; }, std::chrono::seconds(120));
    const bool reportedWhileHeld = run.reportedSinceStart();
    holder.end(SIGKILL);
    const size_t requests = run.agent().server().requests().size();
    const bool reported = leftAlone && WaitFor(
                                           [&] {
                                               const auto all = run.agent().server().requests();
                                               for (size_t i = requests; i < all.size(); ++i)
                                                   if (all[i].serial == kSerial)
                                                       return true;
                                               return false;
                                           },
                                           hg::testing::kHangLimit);
    const int status = run.stop(SIGTERM);
    ASSERT_TRUE(leftAlone) << run.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(reportedWhileHeld);
    EXPECT_TRUE(reported) << run.log();
}

// A program that locks as the lock library's interface documents it, without the library (with
// the System V set in root's lock folder, or with the POSIX semaphore alone where there is no
// lock folder; or on the POSIX semaphore alone after another program of that protocol used the
// lock and ended, the set's last user, which proves nothing about the semaphore), run by another
// user, holds the monitor's short lock while the server has a CAL data store for the monitor's
// next report: the agent leaves the monitor alone ("Lock failed." each round), writes nothing to
// it and reports nothing of it, and one warning names the semaphore, its owner and the holder's
// process; once the program gives the lock back, the agent reports the monitor and the store
// completes.
TEST(FleetlinkdMonitorLock, AProgramOfTheDocumentedProtocolHoldingTheLockKeepsTheStoreBack) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct {
        const char* name;
        Folder folder;
        LockProgram::Kind program;
        bool earlierProgram;  // of the documented protocol, which locked and ended first
    } cases[] = {
        {"with the System V set", Folder::Roots, LockProgram::Peer, false},
        {"with the POSIX semaphore alone", Folder::NoVarLock, LockProgram::PosixOnlyPeer, false},
        {"on the POSIX semaphore alone after a program of the protocol ended", Folder::Roots,
         LockProgram::PosixOnlyPeer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorLockRun run(c.folder, "");
        if (c.earlierProgram) {
            LockProgram earlier(true, LockProgram::Peer);
            ASSERT_TRUE(earlier.ready());
            ASSERT_EQ(earlier.lock("short", kSerial, kProduct), "0x0");
            ASSERT_EQ(earlier.lock("unshort", kSerial, kProduct), "0x0");
            earlier.end();
        }
        LockProgram holder(true, c.program);
        ASSERT_TRUE(holder.ready());
        ASSERT_EQ(holder.lock("short", kSerial, kProduct), "0x0");
        run.start();
        ASSERT_GT(run.pid(), 0);
        const std::string refused = "[Warning]\t" + run.named() + " Lock failed.";
        const bool leftAlone =
            WaitFor([&] { return Count(run.log(), refused) >= 3; }, std::chrono::seconds(120));
        const std::string storesWhileHeld =
            SceneControl(run.agent())
                .ask("sets " + std::string(kSerial) + " " + std::to_string(kFilePage));
        const bool reportedWhileHeld = run.reportedSinceStart();
        const bool storedWhileHeld = !run.postResults().empty();
        ASSERT_EQ(holder.lock("unshort", kSerial, kProduct), "0x0");
        const bool stored = leftAlone && WaitFor([&] { return !run.postResults().empty(); },
                                                 std::chrono::seconds(120));
        const int status = run.stop(SIGTERM);
        const std::string log = run.log();
        ASSERT_TRUE(leftAlone) << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(storesWhileHeld, "0");
        EXPECT_FALSE(reportedWhileHeld);
        EXPECT_FALSE(storedWhileHeld);
        EXPECT_TRUE(stored) << log;
        EXPECT_EQ(run.postResults(), std::vector<std::string>{"post 0x00000000"});
        EXPECT_EQ(Count(log, "[Warning]\t" + run.named() + " The monitor's lock " +
                                 hgsys::lockSemaphorePath(kSerial, kProduct, "Short") +
                                 " (a semaphore of user 65534) is taken and no program of the "
                                 "lock library holds it; process " +
                                 std::to_string(holder.pid()) +
                                 " (oxlock_peer, user 65534) has it open or mapped: "),
                  1)
            << log;
        EXPECT_EQ(Count(log, "The monitor's lock"), 1) << log;
    }
}

// A program that locks as the lock library's interface documents it (with the System V set in
// root's lock folder, or with the POSIX semaphore alone), run by another user, dies (SIGKILL)
// holding the monitor's short lock while the agent is stopped: it keeps the monitor no longer.
// The agent started again reports the monitor without a refused lock or a line about it.
TEST(FleetlinkdMonitorLock, AProgramThatDiedHoldingTheLockWhileTheAgentWasStoppedKeepsNothing) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const struct {
        const char* name;
        Folder folder;
        LockProgram::Kind program;
    } cases[] = {
        {"with the System V set", Folder::Roots, LockProgram::Peer},
        {"with the POSIX semaphore alone", Folder::NoVarLock, LockProgram::PosixOnlyPeer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorLockRun run(c.folder, "");
        run.start();
        ASSERT_GT(run.pid(), 0);
        const bool served =
            WaitFor([&] { return run.reportedSinceStart(); }, std::chrono::seconds(120));
        int status = run.stop(SIGTERM);
        ASSERT_TRUE(served) << run.log();
        {
            LockProgram holder(true, c.program);
            ASSERT_TRUE(holder.ready());
            ASSERT_EQ(holder.lock("short", kSerial, kProduct), "0x0");
            holder.end(SIGKILL);
        }
        run.start();
        ASSERT_GT(run.pid(), 0);
        const bool servedAgain =
            WaitFor([&] { return run.reportedSinceStart(); }, std::chrono::seconds(120));
        status = run.stop(SIGTERM);
        const std::string log = run.logOfRun();
        ASSERT_TRUE(servedAgain) << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
        EXPECT_EQ(Count(log, "The monitor's lock"), 0) << log;
    }
}

// The test's thread, and the programs it starts, on the processor it runs on now, while this
// object lives: where the file system hands out inode numbers by processor, the files they make
// take them from one batch.
class OneProcessor {
public:
    OneProcessor() {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    bool pinned() const { return pinned_; }

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

// Another user (uid 65534) planted System V sets at value 0 under the keys of the inode numbers
// about the next one of the lock folder's file system, before the agent first made its key
// files, so that the files the lock library makes for its key files take keys with a set under
// them.
// The agent serves both monitors: the library puts no key file in place whose key names a set
// (it makes others, and where a request's files all meet one, the request locks on the POSIX
// semaphore alone), so no key file of the agent's stands on a planted key, no line names a
// planted set and no lock fails. The sets live in a System V namespace of the test's own, which
// the agent joins. A run proves the passing over only where a key file lies past the planted
// numbers (the file system handed out the numbers in the window first); else another pair of
// monitors is tried.
TEST(FleetlinkdMonitorLock, SystemVSetsPlantedUnderTheNextKeysShutNoMonitorOut) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    // Where the file system hands out the lowest free inode number, a key file may take one
    // that another file freed meanwhile, below the next one.
    constexpr int kPlanted = 4000;
    const OneProcessor processor;
    ASSERT_TRUE(processor.pinned());
    bool conclusive = false;
    for (int attempt = 0; attempt < 4 && !conclusive; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string serials[] = {"PV" + std::to_string(10 + attempt) + "0001",
                                       "PV" + std::to_string(10 + attempt) + "0002"};
        MonitorLockRun run(Folder::Roots, "",
                           (R"({"monitors": [{"model": "proc-csflat", "serial": ")" + serials[0] +
                            R"("}, {"model": "proc-csflat", "serial": ")" + serials[1] + R"("}]})")
                               .c_str());
        const PrivateIpc ipc;
        ASSERT_TRUE(ipc.made());
        // The next inode number, from a file made and removed where the key files go.
        const fs::path probe = run.agent().root() / "var/lock/QORA/probe";
        std::ofstream(probe) << "";
        struct stat next {};
        ASSERT_EQ(::stat(probe.c_str(), &next), 0);
        ASSERT_EQ(::ftok(probe.c_str(), 0), KeyOf(next.st_dev, next.st_ino));
        fs::remove(probe);
        const std::map<key_t, int> planted = PlantSets(ipc, next.st_dev, next.st_ino, kPlanted);
        ASSERT_FALSE(planted.empty());
        const std::time_t plantedIn = std::time(nullptr);
        ASSERT_TRUE(
            WaitFor([&] { return std::time(nullptr) > plantedIn + 1; }, std::chrono::seconds(10)));
        run.start([&] { return ipc.enter(); });
        ASSERT_GT(run.pid(), 0);
        const auto keyFiles = [&] {
            std::vector<std::string> files;
            for (const std::string& serial : serials)
                for (const char* kind : {"Long", "Short"})
                    files.push_back(hgsys::lockKeyFilePath(serial, kProduct, kind));
            return files;
        };
        // The inode numbers of the key files that stand.
        std::map<std::string, ino_t> standing;
        const bool served = WaitFor(
            [&] {
                standing.clear();
                for (const std::string& keyFile : keyFiles()) {
                    struct stat st {};
                    if (::stat(keyFile.c_str(), &st) != 0)
                        return false;
                    standing[keyFile] = st.st_ino;
                }
                return run.reportedSinceStart(serials[0]) && run.reportedSinceStart(serials[1]);
            },
            std::chrono::seconds(120));
        const int status = run.stop(SIGTERM);
        const std::string log = run.log();
        ASSERT_TRUE(served) << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        int past = 0;
        for (const auto& [keyFile, inode] : standing) {
            EXPECT_EQ(planted.count(KeyOf(next.st_dev, inode)), 0u)
                << keyFile << " (inode " << inode << ") stands on a planted key";
            if (inode >= next.st_ino + kPlanted / 2)
                ++past;
        }
        EXPECT_EQ(Count(log, "The System V set"), 0) << log;
        EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
        std::cout << "run " << attempt + 1 << ": " << past
                  << " of 4 key files past the planted numbers" << std::endl;
        conclusive = past > 0;
    }
    EXPECT_TRUE(conclusive) << "no key file lay past the planted numbers in four runs";
}

// Whether the process has the file open.
bool HasOpen(pid_t pid, const std::string& path) {
    std::error_code ignored;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != fs::directory_iterator(); it.increment(ignored))
        if (fs::read_symlink(it->path(), ignored) == path)
            return true;
    return false;
}

// Another user (uid 65534) holds read locks on the files of a monitor's locks that the lock
// library made open to all (the users' byte of its users' files, its key files) when the monitor
// leaves: the agent closes that monitor's locks between its rounds without waiting for that
// user, who can hold them as long as they like (the clean-up is left to a later leaver), and
// polls on.
TEST(FleetlinkdMonitorLock, AnotherUsersByteLocksHoldNoPollingUpWhenAMonitorLeaves) {
    if (const std::string whyNot = WhyNoOtherUser(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    MonitorLockRun run(Folder::Roots, "");
    run.start();
    ASSERT_GT(run.pid(), 0);
    std::vector<std::string> usersFiles, keyFiles;
    for (const char* kind : {"Long", "Short"}) {
        usersFiles.push_back(hgsys::lockUsersPath(kSerial, kProduct, kind));
        keyFiles.push_back(hgsys::lockKeyFilePath(kSerial, kProduct, kind));
    }
    // From its first lock of the monitor on, the agent has the lock files open.
    const bool locking = WaitFor(
        [&] {
            return run.reportedSinceStart() && HasOpen(run.pid(), usersFiles[0]) &&
                   HasOpen(run.pid(), usersFiles[1]) && fs::exists(keyFiles[0]) &&
                   fs::exists(keyFiles[1]);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(locking) << run.log();
    ChildProcess locks(true, "byte-locker", [&](int) {
        const auto readLock = [](const std::string& path, off_t start, off_t length) {
            struct flock range {};
            range.l_type = F_RDLCK;
            range.l_whence = SEEK_SET;
            range.l_start = start;
            range.l_len = length;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) == 0;
        };
        for (const std::string& path : usersFiles)
            if (!readLock(path, hgsys::kUsersByte, 1))
                return false;
        for (const std::string& path : keyFiles)
            if (!readLock(path, 0, 0))
                return false;
        return true;
    });
    ASSERT_TRUE(locks.ready());
    ASSERT_EQ(SceneControl(run.agent()).ask("unplug " + std::string(kSerial)), "ok");
    const bool closed = WaitFor(
        [&] { return !HasOpen(run.pid(), usersFiles[0]) && !HasOpen(run.pid(), usersFiles[1]); },
        std::chrono::seconds(120));
    const size_t roundsWhenClosed = run.rounds();
    const bool pollsOn = closed && WaitFor([&] { return run.rounds() >= roundsWhenClosed + 2; },
                                           std::chrono::seconds(120));
    // An agent whose polling waits for that user would not end at SIGTERM either.
    const int status = run.stop(pollsOn ? SIGTERM : SIGKILL);
    ASSERT_TRUE(closed) << run.log();
    ASSERT_TRUE(pollsOn) << run.log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Another user put named pipes at the lock names of two monitors (the short lock's of the first,
// the long lock's of the second) and a second link to the second monitor's short-lock file, a
// lock file of root's, before the agent came. The agent moves each pipe aside (one warning a
// monitor, naming it, its owner and its new name; the pipe itself kept) and reports both
// monitors; the linked file is used as it is where the system lets users link only files they
// could write anyway, and refused for that monitor alone (one error) where it does not.
TEST(FleetlinkdMonitorLock, WhatAnotherUserPutsAtTheLockNamesOfTwoMonitorsIsMended) {
    if (const std::string whyNot = WhyNoOtherUsersLockProgram(); !whyNot.empty())
        GTEST_SKIP() << whyNot;
    const char kSecond[] = "PCS00002";
    MonitorLockRun run(Folder::Roots, "", R"({"monitors": [
        {"model": "proc-csflat", "serial": "PCS00001"},
        {"model": "proc-csflat", "serial": "PCS00002"}]})");
    const std::string firstPipe = hgsys::lockSemaphorePath(kSerial, kProduct, "Short");
    const std::string secondPipe = hgsys::lockSemaphorePath(kSecond, kProduct, "Long");
    const std::string linked = hgsys::lockSemaphorePath(kSecond, kProduct, "Short");
    {
        // A lock file of root's, made as sem_open makes one, holding a free semaphore.
        LockProgram maker(false);
        ASSERT_TRUE(maker.ready());
        ASSERT_EQ(maker.ask(std::string("plant ") + kSecond + " " + kProduct + " Short 1"), "0x0");
        maker.end();
    }
    ASSERT_TRUE(AsOtherUser(hgsys::semaphoreFolderPath(), [&](int) {
        return ::mkfifo(firstPipe.c_str(), 0644) == 0 && ::mkfifo(secondPipe.c_str(), 0644) == 0 &&
               ::link(linked.c_str(), (linked + ".second-name").c_str()) == 0;
    }));
    struct stat linkedBefore {};
    ASSERT_EQ(::lstat(linked.c_str(), &linkedBefore), 0);
    ASSERT_EQ(linkedBefore.st_nlink, 2u);
    const bool linksProtected = hgsys::hardLinksProtected();
    run.start();
    ASSERT_GT(run.pid(), 0);
    const bool reported = WaitFor(
        [&] {
            return run.reportedSinceStart(kSerial) &&
                   (run.reportedSinceStart(kSecond) ||
                    (!linksProtected && Count(run.log(), "<PCInfo> Session succeed.") >= 3));
        },
        std::chrono::seconds(120));
    struct stat linkedAfter {};
    ::lstat(linked.c_str(), &linkedAfter);
    const int status = run.stop(SIGTERM);
    const std::string log = run.log();
    ASSERT_TRUE(reported) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run.reportedSinceStart(kSecond), linksProtected);
    for (const auto& [serial, pipe] :
         {std::pair<std::string, std::string>{kSerial, firstPipe}, {kSecond, secondPipe}}) {
        const std::string aside = hgsys::semaphoreFolderPath() + "/not-a-lock.named-pipe." +
                                  fs::path(pipe).filename().string() + ".1";
        EXPECT_EQ(Count(log, "[Warning]\t" + std::string(kProduct) + "(" + serial +
                                 ") The monitor's lock " + pipe +
                                 " was a named pipe of user 65534 (another user may have put it "
                                 "there), which no program can use as a semaphore: the agent "
                                 "moved it to " +
                                 aside + " and locks the monitor with a new lock file"),
                  1)
            << log;
        struct stat moved {};
        EXPECT_EQ(::lstat(aside.c_str(), &moved), 0);
        EXPECT_TRUE(S_ISFIFO(moved.st_mode));
        EXPECT_EQ(moved.st_uid, kOtherUser);
    }
    EXPECT_EQ(
        Count(log, "[Error]\t" + std::string(kProduct) + "(" + kSecond + ") The monitor's lock " +
                       linked + " is a file of user 0 with 2 links"),
        linksProtected ? 0 : 1)
        << log;
    EXPECT_EQ(Count(log, "The monitor's lock"), linksProtected ? 2 : 3) << log;
    EXPECT_EQ(Count(log, "Lock failed."), 0) << log;
    // Used, the linked file stays the lock file (taken over as it stood).
    EXPECT_EQ(linkedAfter.st_ino, linkedBefore.st_ino);
}

// The descriptors that a running fleetlinkd has open.
int OpenDescriptors(pid_t pid) {
    std::error_code ignored;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != fs::directory_iterator(); it.increment(ignored))
        ++n;
    return n;
}

// Three hundred monitors, one after another, under a limit of 96 descriptors: one simulated
// monitor is unplugged, given the next serial number and plugged again, and the agent locks each
// new monitor for its profiles (its lock files appear). The agent closes the lock files of the
// monitors that left between its rounds: its descriptors stay as many as with the first monitor,
// give or take a few, at the quietest look of every ten monitors (a look may meet the agent in
// the middle of a round, with the monitor that left not yet closed and a report's files and
// connection open: more of them the busier the machine), every lock is taken (a lock library
// that kept two descriptors for every monitor it was ever asked for would run out after some
// thirty), and at its end no users' file of any of them is left, and every semaphore is free.
TEST(FleetlinkdMonitorLock, TheLocksOfMonitorsThatLeftAreClosed) {
    constexpr int kMonitors = 300;
    constexpr rlim_t kDescriptors = 96;
    AgentRoot agent("");
    fs::create_directories(agent.root() / "state");
    const SimulatedScene scene(
        agent, R"({"monitors": [{"model": "proc-g5", "serial": "FD000000"}]})", "0.05");
    const SceneControl control(agent);
    const auto serial = [](int n) {
        char text[16];
        std::snprintf(text, sizeof text, "FD%06d", n);
        return std::string(text);
    };
    const auto lockFile = [&](int n) {
        return hgsys::lockSemaphorePath(serial(n), "ZA124", "Short");
    };
    const auto usersFile = [&](int n) { return hgsys::lockUsersPath(serial(n), "ZA124", "Short"); };
    const pid_t pid = StartProgram(agent.arguments(), ErrorOutput(agent),
                                   std::string(HG_LIBUSB_USBSIM_DIR) + ":" + HG_USBSIM_DIR, [&] {
                                       const rlimit limit{kDescriptors, kDescriptors};
                                       return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
                                   });
    ASSERT_GT(pid, 0);
    // The identity item: the serial's eight characters first.
    std::string identity = control.get("FD000000", 17);
    std::vector<int> counts;
    int locked = 0;
    for (int n = 0; n <= kMonitors; ++n) {
        if (n > 0) {
            const std::string digits = serial(n);
            for (size_t i = 0; i < digits.size(); ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digits[i]));
                identity.replace(i * 3, 2, hex);
            }
            const bool changed = control.ask("unplug FD000000") == "ok" &&
                                 control.ask("set FD000000 17 " + identity) == "ok" &&
                                 control.ask("plug FD000000") == "ok";
            EXPECT_TRUE(changed) << n;
            if (!changed)
                break;
        }
        if (!WaitFor([&] { return fs::exists(lockFile(n)); }, hg::testing::kHangLimit))
            break;
        ++locked;
        counts.push_back(OpenDescriptors(pid));
    }
    const int status = StopWith(pid, SIGTERM);
    const std::string log = ReadFile(agent.logFile());
    EXPECT_EQ(locked, kMonitors + 1) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(counts.empty());
    constexpr size_t kWindow = 10;
    int settled = 0;
    for (size_t from = 0; from < counts.size(); from += kWindow) {
        const auto begin = counts.begin() + static_cast<long>(from);
        const auto end =
            counts.begin() + static_cast<long>(std::min(counts.size(), from + kWindow));
        settled = std::max(settled, *std::min_element(begin, end));
    }
    std::cout << "descriptors: " << counts.front() << " with the first monitor, at most " << settled
              << " at the quietest look of ten, at most "
              << *std::max_element(counts.begin(), counts.end()) << " at any, over " << locked
              << " monitors" << std::endl;
    EXPECT_LE(settled, counts.front() + 8);
    EXPECT_EQ(Count(log, "Lock failed"), 0) << log;
    // (A monitor unplugged in the middle of its report fails that report: not counted here.)
    EXPECT_EQ(Count(log, "Too many open files"), 0) << FailureLines(log);
    // The library's files of its users are gone; the semaphores' names stay (a program may look
    // one up at any instant), each free.
    int left = 0, taken = 0;
    for (int n = 0; n <= kMonitors; ++n) {
        left += fs::exists(usersFile(n)) ? 1 : 0;
        uint32_t value = 0;
        const int fd = ::open(lockFile(n).c_str(), O_RDONLY | O_CLOEXEC);
        taken += fd >= 0 && ::pread(fd, &value, sizeof value, 0) == sizeof value && value == 1 ? 0 : 1;
        if (fd >= 0)
            ::close(fd);
        std::error_code ec;
        fs::remove(lockFile(n), ec);
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(taken, 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, FleetlinkdMonitorLockIn,
                         ::testing::Values(Folder::Roots, Folder::OtherUsers, Folder::NoVarLock),
                         [](const ::testing::TestParamInfo<Folder>& info) {
                             return FolderName(info.param);
                         });

}  // namespace
}  // namespace agent_test
