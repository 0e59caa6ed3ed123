// What the agent tests stand on: a private system root with the stand-in management server,
// the agent's files written for it, a loop clock that runs a fixed number of ticks without
// waiting, the scripted monitor double in the monitor list, and an observer that records the
// agent's events in order.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <hg/testing/FakeServer.h>
#include <hg/testing/HangGuard.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fleetlink/Application.h>
#include <fleetlink/ConfigurationFiles.h>

#include "device/MonitorList.h"
#include "task/Sleeper.h"
#include "task/TaskBase.h"
#include "tests/agent/LockLeftovers.h"
#include "tests/protocol/MockMonitorControl.h"

namespace agent_test {

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Asks the loop to end at its next tick, as the application's exit does.
inline void RequestLoopEnd() {
    struct Stopper : hg::fleetlink::task::TaskBase {
        Stopper() : TaskBase("Stopper") {}
        bool runTask() override { return true; }
    } stopper;
    stopper.setWillExit(true);
}

// The loop's waits return at once (a short real pause keeps other threads going); after the
// given number of ticks the loop is asked to end.
class TickClock {
public:
    explicit TickClock(int ticks) : ticksLeft_(ticks) {
        hg::fleetlink::task::SetSleeper(
            [](std::chrono::microseconds) { std::this_thread::sleep_for(kPause); });
        hg::fleetlink::task::SetTickSleeper([this](std::chrono::microseconds) {
            if (--ticksLeft_ == 0)
                RequestLoopEnd();
            std::this_thread::sleep_for(kPause);
        });
    }
    ~TickClock() {
        hg::fleetlink::task::SetSleeper(nullptr);
        hg::fleetlink::task::SetTickSleeper(nullptr);
    }
    TickClock(const TickClock&) = delete;
    TickClock& operator=(const TickClock&) = delete;

private:
    static constexpr std::chrono::microseconds kPause{200};
    int ticksLeft_;
};

// A serial number of this test process's own: the monitors' inter-process locks are shared
// by every process on the host, so tests that run side by side must not share a monitor.
inline const std::string& UniqueSerial() {
    static const std::string serial = [] {
        char text[16];
        std::snprintf(text, sizeof text, "%08d", static_cast<int>(::getpid() % 100000000));
        return std::string(text);
    }();
    return serial;
}

// The agent's events, recorded in order by the observer (the agent owns the observer; the
// record outlives it).
class RecordingObserver : public hg::fleetlink::ApplicationObserver {
public:
    explicit RecordingObserver(std::shared_ptr<std::vector<std::string>> events)
        : events_(std::move(events)) {}
    void didChangeMonitorXML(const char* serial, const char*) override {
        add("MonitorXML", serial);
    }
    void didChangeAssetInfo(const char* serial, const char*, const char*) override {
        add("AssetInfo", serial);
    }
    void willExecutePreProcess(const char* serial, const char*) override {
        add("WillPreProcess", serial);
    }
    void didExecutePreProcess(const char* serial, const char*, OxError result) override {
        add("PreProcess", serial, result);
    }
    void willExecutePostProcess(const char* serial, const char*) override {
        add("WillPostProcess", serial);
    }
    void didExecutePostProcess(const char* serial, const char*, OxError result,
                               const char*) override {
        add("PostProcess", serial, result);
    }
    void didExecuteCancel(const char* serial, const char*, const char*) override {
        add("Cancel", serial);
    }
    void didFinishInitialProcess() override { events_->push_back("InitialProcess"); }

private:
    // This process's monitor is written "S".
    static std::string Shown(const char* serial) {
        return serial == UniqueSerial() ? std::string("S") : std::string(serial);
    }
    void add(const std::string& name, const char* serial) {
        events_->push_back(name + "(" + Shown(serial) + ")");
    }
    void add(const std::string& name, const char* serial, OxError result) {
        std::ostringstream text;
        text << name << "(" << Shown(serial) << "," << std::hex << result << ")";
        events_->push_back(text.str());
    }
    std::shared_ptr<std::vector<std::string>> events_;
};

// A monitor that is idle, switched on and answers every read with success.
inline Poco::SharedPtr<NiceMock<protocol_test::MockMonitorControl>> HealthyMonitor(
    const std::string& serial, const std::string& model) {
    Poco::SharedPtr<NiceMock<protocol_test::MockMonitorControl>> monitor(
        new NiceMock<protocol_test::MockMonitorControl>(serial, model));
    ON_CALL(*monitor, monitorType()).WillByDefault(Return(std::string("SelfCalibrationSelfV4")));
    ON_CALL(*monitor, getSelfCalibrationStatus(::testing::An<bool*>()))
        .WillByDefault(DoAll(SetArgPointee<0>(false), Return(0u)));
    ON_CALL(*monitor, getPower(_)).WillByDefault(DoAll(SetArgPointee<0>(true), Return(0u)));
    ON_CALL(*monitor, getCALDataString(_))
        .WillByDefault(
            DoAll(::testing::SetArgReferee<0>(std::string("<MonitorInfo/>")), Return(0u)));
    return monitor;
}

// While alive, the monitor list holds the given monitors.
class MonitorListScope {
public:
    explicit MonitorListScope(std::vector<hg::fleetlink::device::monitor_t> monitors) {
        hg::fleetlink::device::SetMonitorSource([monitors](bool) { return monitors; });
    }
    ~MonitorListScope() { hg::fleetlink::device::SetMonitorSource(nullptr); }
    MonitorListScope(const MonitorListScope&) = delete;
    MonitorListScope& operator=(const MonitorListScope&) = delete;
};

// A private system root (HG_SYSTEM_ROOT) with the stand-in server on TLS and the agent's
// Connection.xml for it; the agent's files live in the root's data folder.
class AgentRoot {
public:
    explicit AgentRoot(const std::string& script, const std::string& connectionCode = "network")
        : AgentRoot(Options(script), connectionCode) {}
    AgentRoot(const hg::testing::FakeServerOptions& options, const std::string& connectionCode)
        : root_(hg::testing::MakeTemporaryFolder("agentroot-")), server_(options) {
        ::setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        std::filesystem::create_directories(dataFolder());
        hg::fleetlink::WriteConnectionFile(connectionFile().c_str(), server_.url().c_str(),
                                           connectionCode.c_str(), "", 0);
    }
    ~AgentRoot() {
        // What an agent that a test killed left of its monitor locks: its lock library's files
        // and sets under this root (another root's may be the one set now).
        ::setenv("HG_SYSTEM_ROOT", root_.c_str(), 1);
        RemoveLockLeftovers();
        ::unsetenv("HG_SYSTEM_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    AgentRoot(const AgentRoot&) = delete;
    AgentRoot& operator=(const AgentRoot&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dataFolder() const { return root_ / "var/opt/QORA/Huegate Fleetlink"; }
    std::string connectionFile() const { return (dataFolder() / "Connection.xml").string(); }
    // config.xml where the agent is told to keep it (not the default place).
    std::string configFile() const { return (root_ / "state/config.xml").string(); }
    std::string logFile() const { return (root_ / "agent.log").string(); }
    hg::testing::FakeServer& server() { return server_; }

    // The command line that points the agent at this root's files and server.
    std::vector<std::string> arguments() const {
        return {"fleetlinkd",
                "-ConnectionFile",
                connectionFile(),
                "-ConfigFile",
                configFile(),
                "-ProxyFile",
                (dataFolder() / "Proxy.xml").string(),
                "-LogFile",
                logFile(),
                "-CertificateFile",
                server_.caFile(),
                "-LogLevel",
                "debug",
                "-ConnectTimeout",
                "5",
                "-SendTimeout",
                "5",
                "-ReceiveTimeout",
                "5"};
    }

    // Runs the agent in-process on this thread for the given number of ticks.
    void runAgent(int ticks, std::shared_ptr<std::vector<std::string>> events = nullptr) {
        std::filesystem::create_directories(root_ / "state");
        std::vector<std::string> args = arguments();
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        TickClock clock(ticks);
        hg::fleetlink::Application application;
        application.initWithArgs(static_cast<int>(argv.size()), argv.data());
        if (events)
            application.addObserver(new RecordingObserver(events));
        // The report rounds and commands under test, without the per-tick monitor checks
        // (their own tests drive them), so that the scripted monitors see only those.
        application.setOption("EnableSubMonitoring", "false");
        application.applyConfig();
        ASSERT_EQ(0, application.run(false));
    }

    // The requests of one command, in order; for ClientReport "Type" tells the kind.
    std::vector<std::string> requestKinds() const {
        std::vector<std::string> kinds;
        for (const auto& r : server_.requests())
            kinds.push_back(r.command == "ClientReport" ? r.type : r.command);
        return kinds;
    }

private:
    static hg::testing::FakeServerOptions Options(const std::string& script) {
        hg::testing::FakeServerOptions options;
        options.script = script;
        return options;
    }

    std::filesystem::path root_;
    hg::testing::FakeServer server_;
};

// The real program ticks once a second: where the agent's real timing is the behaviour under
// test, a test waits for it (with a generous limit).
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// What the program wrote to its standard error.
inline std::filesystem::path ErrorOutput(const AgentRoot& agent) {
    return agent.root() / "stderr.txt";
}

// In the ThreadSanitizer build the programs a test starts are that build too: a race (or a
// lock-order inversion) ends such a program at once with this exit code and the report on its
// standard error, so that neither a later SIGKILL nor a test that waits for something else can
// pass it by; StopWith fails the test on it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr int kThreadSanitizerExit = 66;

// Starts fleetlinkd with the arguments (the program's name first), its standard error to the
// file; a library folder given goes first on its library search path, ahead of the system's
// libraries. The program finds the signals an administrator may send as the system gives them
// (whatever the test runner blocks or ignores); a step given runs in the new process just before
// the program (false ends it with 126 instead).
inline pid_t StartProgram(const std::vector<std::string>& arguments,
                          const std::filesystem::path& errors,
                          const std::string& libraryFolder = "",
                          const std::function<bool()>& beforeProgram = nullptr) {
    std::vector<std::string> args = arguments;
    std::string libraryPath = libraryFolder;
    if (const char* inherited = std::getenv("LD_LIBRARY_PATH"))
        libraryPath += std::string(libraryPath.empty() ? "" : ":") + inherited;
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen(errors.c_str(), "w", stderr);
        if (!libraryPath.empty())
            ::setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        if (kThreadSanitizer) {
            const char* options = std::getenv("TSAN_OPTIONS");
            const std::string halting = std::string(options ? options : "") +
                                        (options && *options ? ":" : "") + "halt_on_error=1";
            ::setenv("TSAN_OPTIONS", halting.c_str(), 1);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGUSR1, SIGUSR2})
            ::signal(signal, SIG_DFL);
        if (beforeProgram && !beforeProgram())
            _exit(126);
        ::execv(HG_FLEETLINKD, argv.data());
        _exit(127);
    }
    return pid;
}

// Starts fleetlinkd on the root's files, with the extra options after the root's own (the
// last of an option counts); its standard error goes to ErrorOutput.
inline pid_t Start(const AgentRoot& agent, const std::string& libraryFolder = "",
                   const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = agent.arguments();
    args.insert(args.end(), extra.begin(), extra.end());
    return StartProgram(args, ErrorOutput(agent), libraryFolder);
}

// Sets an environment variable for the programs started while it lives.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentScope() {
        if (old_.empty())
            ::unsetenv(name_);
        else
            ::setenv(name_, old_.c_str(), 1);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    const char* name_;
    std::string old_;
};

#ifdef HG_OXSIM_PRELOAD
// While alive, a fleetlinkd started takes every pause it sleeps (its ticks, the pauses of its
// start-up searches, its retry waits, the waits its monitor procedures take) shortened by the
// factor, as on a test's injected clock: the scene loader is preloaded (ahead of the
// sanitizer's runtime, which must be told so) and scales them (HG_OXSIM_SLEEP_SCALE); without
// a scene it plugs no monitor.
class ShortPauses {
public:
    explicit ShortPauses(const std::string& sleepScale)
        : sleepScale_("HG_OXSIM_SLEEP_SCALE", sleepScale),
          preload_("LD_PRELOAD", HG_OXSIM_PRELOAD),
          asanOptions_("ASAN_OPTIONS", AsanOptions()) {}

private:
    static std::string AsanOptions() {
        std::string asan = "verify_asan_link_order=0";
        if (const char* inherited = std::getenv("ASAN_OPTIONS"))
            asan = std::string(inherited) + ":" + asan;
        return asan;
    }

    EnvironmentScope sleepScale_;
    EnvironmentScope preload_;
    EnvironmentScope asanOptions_;
};

// The simulated monitors that a fleetlinkd started while the scope lasts finds: the scene (the
// JSON text of its monitors) written to "scene.json" in the agent's folder and the scene loader
// preloaded (ShortPauses). The scene listens to the control file "oxsim-control" in the agent's
// folder (SceneControl). Model files that a layout names are looked for beside the scene first
// (WriteModel). A sleep scale below 1 shortens every pause the program sleeps (its ticks, the
// waits its monitor procedures take) by that factor.
class SimulatedScene {
public:
    SimulatedScene(const AgentRoot& agent, const std::string& scene,
                   const std::string& sleepScale = "1")
        : sceneFile_("HG_OXSIM_SCENE", WriteScene(agent, scene)),
          control_("HG_OXSIM_CONTROL", ControlFile(agent)),
          pauses_(sleepScale) {}

    static std::string ControlFile(const AgentRoot& agent) {
        return (agent.root() / "oxsim-control").string();
    }
    // A model file beside the scene, for the layout to name.
    static void WriteModel(const AgentRoot& agent, const std::string& name,
                           const std::string& json) {
        std::ofstream(agent.root() / (name + ".json")) << json;
    }

private:
    static std::string WriteScene(const AgentRoot& agent, const std::string& scene) {
        const std::string path = (agent.root() / "scene.json").string();
        std::ofstream(path) << scene;
        return path;
    }
    EnvironmentScope sceneFile_;
    EnvironmentScope control_;
    ShortPauses pauses_;
};

// The simulated monitors of a running fleetlinkd, through the scene's control file: one command
// per call, answered by the program within a few milliseconds (testing/oxsim/scene_control.h
// lists the commands).
class SceneControl {
public:
    explicit SceneControl(const AgentRoot& agent) : file_(SimulatedScene::ControlFile(agent)) {}

    // The answer of one command ("ok", hexadecimal bytes, a count or "error ..."); "error no
    // answer" when the program did not answer within the limit (it may have ended).
    std::string ask(const std::string& command,
                    std::chrono::seconds limit = std::chrono::seconds(30)) const {
        const std::string answer = file_ + ".out";
        // The program renames its answer into place: the wait ends as the name appears, not at
        // the next look of a poll.
        const AnswerWatch watch(std::filesystem::path(file_).parent_path());
        { std::ofstream(file_ + ".partial") << command << "\n"; }
        std::filesystem::rename(file_ + ".partial", file_);
        if (!watch.waitFor(answer, limit))
            return "error no answer";
        std::string text = ReadFile(answer);
        std::filesystem::remove(answer);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // An item's bytes, a slot, a file record as hexadecimal text ("00 ff ...").
    std::string get(const std::string& serial, unsigned code) const {
        return ask("get " + serial + " " + std::to_string(code));
    }
    std::string slot(const std::string& serial, unsigned code, int selector) const {
        return ask("slot " + serial + " " + std::to_string(code) + " " + std::to_string(selector));
    }
    std::string file(const std::string& serial, const std::string& name, int record) const {
        return ask("file " + serial + " " + name + " " + std::to_string(record));
    }

private:
    // Names moved into a folder, as inotify reports them; without inotify, a look every
    // 100 ms.
    class AnswerWatch {
    public:
        explicit AnswerWatch(const std::filesystem::path& folder)
            : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
            if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        ~AnswerWatch() {
            if (fd_ >= 0)
                ::close(fd_);
        }
        AnswerWatch(const AnswerWatch&) = delete;
        AnswerWatch& operator=(const AnswerWatch&) = delete;

        // Whether the file is there within the limit.
        bool waitFor(const std::string& path, std::chrono::seconds limit) const {
            if (fd_ < 0)
                return WaitFor([&] { return std::filesystem::exists(path); }, limit);
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!std::filesystem::exists(path)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    return false;
                pollfd ready{fd_, POLLIN, 0};
                if (::poll(&ready, 1, static_cast<int>(left.count())) > 0) {
                    char events[4096];
                    while (::read(fd_, events, sizeof events) > 0) {
                    }
                }
            }
            return true;
        }

    private:
        int fd_;
    };

    std::string file_;
};
#endif

inline void ExpectNoThreadSanitizerReport(int status) {
    if (kThreadSanitizer && WIFEXITED(status) && WEXITSTATUS(status) == kThreadSanitizerExit)
        ADD_FAILURE() << "the program found a data race or a lock-order inversion (exit code "
                      << kThreadSanitizerExit << "): its standard error holds the report";
}

inline int StopWith(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ExpectNoThreadSanitizerReport(status);
    return status;
}

// Sends the program the signal and waits for its end, or kills it once the hang limit has
// passed: whether it ended by itself, and its status.
inline bool StopBeforeHang(pid_t pid, int signal, int* status,
                           std::chrono::seconds limit = hg::testing::kHangLimit) {
    ::kill(pid, signal);
    const bool ended = hg::testing::EndsBeforeHang(pid, status, limit);
    ExpectNoThreadSanitizerReport(*status);
    return ended;
}

// The independent fleetlinkd runs of a table test, side by side instead of one after another
// (each case has its own root, server and scene): most of a run is waiting for the program's
// ticks and its server, so a few at once take little longer than one. Each run is stopped with
// SIGTERM (or the signal given: SIGKILL for a test of a kill) as soon as its condition holds
// (looked at as often as WaitFor looks), or when its limit has passed, and is then handed to
// the check.
class SideBySideRuns {
public:
    // A started run: the program and the condition that ends it.
    struct Started {
        pid_t pid = -1;
        std::function<bool()> reached;
    };
    // Prepares case i and starts its program. Runs one at a time on the test's thread, so the
    // program gets the environment the case's AgentRoot and scene set (the scene may end as
    // soon as the program is started).
    using Start = std::function<Started(size_t)>;
    // Case i's program has ended: whether it reached its condition and how it ended.
    using Check = std::function<void(size_t, bool reached, int status)>;

    static void Run(size_t cases, std::chrono::seconds limit, const Start& start,
                    const Check& check, int stopSignal = SIGTERM) {
        // A few at once: CI machines may have two cores, and every run starts an ASan program
        // and a server.
        constexpr size_t kAtOnce = 4;
        struct Running {
            size_t index;
            Started run;
            std::chrono::steady_clock::time_point deadline;
        };
        std::vector<Running> running;
        size_t next = 0;
        while (next < cases || !running.empty()) {
            while (next < cases && running.size() < kAtOnce) {
                running.push_back({next, start(next), std::chrono::steady_clock::now() + limit});
                ++next;
            }
            bool ended = false;
            for (auto it = running.begin(); it != running.end();) {
                const bool reached = it->run.pid > 0 && it->run.reached();
                if (reached || it->run.pid <= 0 ||
                    std::chrono::steady_clock::now() > it->deadline) {
                    int status = -1;
                    if (it->run.pid > 0 && !StopBeforeHang(it->run.pid, stopSignal, &status))
                        ADD_FAILURE()
                            << "hung: case " << it->index << " did not end after its signal";
                    const size_t index = it->index;
                    it = running.erase(it);
                    check(index, reached, status);
                    ended = true;
                } else {
                    ++it;
                }
            }
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
};

}  // namespace agent_test
