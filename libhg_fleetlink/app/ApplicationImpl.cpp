#include "app/ApplicationImpl.h"

#include <Poco/Net/NetException.h>
#include <Poco/URI.h>
#include <Poco/Version.h>

#include <fcntl.h>
#include <unistd.h>


#include <oxlock.h>

#include "api/HttpTransport.h"
#include "api/TlsSessions.h"
#include "api/UrlText.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "app/Version.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/Proxy.h"
#include "config/ServerFiles.h"
#include "config/LeftoverFiles.h"
#include "config/UnitWritePaths.h"
#include "device/CalDataJournalFolders.h"
#include "device/MonitorList.h"
#include "device/MonitorLockNames.h"
#include "device/OxErrorException.h"
#include "task/RegisterPCTask.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {

ApplicationImpl* sharedImpl = nullptr;

namespace {

constexpr std::chrono::milliseconds kStartPause{100};

config::DetailConfig& Settings() {
    return *config::DetailConfig::Inst();
}

}  // namespace

void ApplicationWorker::run() {
    if (impl_)
        impl_->execute();
}

ApplicationImpl::ApplicationImpl() : worker_(this) {}

ApplicationImpl::~ApplicationImpl() {
    if (workerStarted_) {
        mainPollingTask_.exit();
        joinWorker();
    }
    for (const std::shared_ptr<MonitorObserver>& observer : observers_)
        RemoveMonitorObserverHandlers(*observer);
}

void ApplicationImpl::setArguments(int argc, char** argv) {
    arguments_.clear();
    for (int i = 0; i < argc; ++i) {
        if (argv[i])
            arguments_.emplace_back(argv[i]);
    }
}

void ApplicationImpl::init() {
    Settings().load(config::DetailConfig::DefaultFilePath(false));
    Settings().loadFromArguments(arguments_);
    initialized_ = true;
}

void ApplicationImpl::setOption(const std::string& name, const std::string& value) {
    Settings().setOption(name, value);
}

void ApplicationImpl::applyConfig() {
    Settings().validate();
    SetupLogger(Settings().LogFile.value, false, true);
    Settings().applyLogLevel();
    // At once, before the start-up searches of a program that starts the loop only after them.
    GetLogStream().information() << "<Application> Start HGFleetlink v" << FleetlinkVersion
                                 << " (Linux)." << std::endl;
}

void ApplicationImpl::lookOnly(int fd) {
    config::SetLookOnly();
    SetupCheckLogger(fd);
}

namespace {

const char* OriginText(config::DetailConfig::Origin origin) {
    switch (origin) {
        case config::DetailConfig::Origin::File:
            return "detail_config.xml";
        case config::DetailConfig::Origin::CommandLine:
            return "command line";
        case config::DetailConfig::Origin::Program:
            return "program";
        case config::DetailConfig::Origin::Default:
            break;
    }
    return "default";
}

// Whether the TLS context of the server's connection can be made as the first exchange makes
// it (the CA file read and judged); a refusal is logged as that exchange logs it. A CA file
// that is a pipe is not waited for: its writer may never come while nobody runs the agent.
bool TlsContextUsable(const std::string& url) {
    const config::DetailConfig& settings = Settings();
    try {
        if (Poco::URI(url).getScheme() != "https")
            return true;
        int stop[2];
        if (::pipe2(stop, O_CLOEXEC) != 0)
            return true;
        ::close(stop[1]);
        try {
            api::SharedClientContext(settings.HttpsVerification.value,
                                     settings.CertificateFile.value, stop[0]);
        } catch (...) {
            ::close(stop[0]);
            throw;
        }
        ::close(stop[0]);
        return true;
    } catch (const Poco::Net::ConnectionAbortedException&) {
        GetLogStream().warning() << "<ClientSession> The CertificateFile "
                                 << settings.CertificateFile.value
                                 << " is a named pipe: what its writer sends is not checked."
                                 << std::endl;
        return true;
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<ClientSession> " << e.message() << std::endl;
    } catch (const std::exception& e) {
        GetLogStream().error() << "<ClientSession> " << e.what() << std::endl;
    }
    return false;
}

// The folders a start writes in, each judged by where the unit lets the agent write: an error
// line for each that the unit keeps it out of, naming the setting, the path and the mend.
void JudgeWrittenFolders(const config::UnitWriteRules& unit) {
    const config::DetailConfig& settings = Settings();
    const struct {
        std::string setting;  // as the line names it
        std::string path;
        std::string folder;  // the folder the agent writes in
        bool settable;       // whether an administrator may set it elsewhere
    } written[] = {
        {"ConfigFile", settings.ConfigFile.value, config::FolderOf(settings.ConfigFile.value),
         true},
        {"LogFile", settings.LogFile.value, config::FolderOf(settings.LogFile.value), true},
        {"AdjustmentDataPath", settings.AdjustmentDataPath.value,
         settings.AdjustmentDataPath.value, true},
        {"the profile folder", settings.ProfileDirectory.value, settings.ProfileDirectory.value,
         false},
    };
    for (const auto& each : written) {
        if (each.folder.empty())
            continue;
        const std::string why = config::UnitKeepsOut(unit, each.folder);
        if (why.empty())
            continue;
        GetLogStream().error()
            << "<Unit> " << each.setting << " " << each.path << ": "
            << (each.folder == each.path ? "the folder " : "its folder " + each.folder + " ")
            << why << ", so the agent cannot write there; to mend: "
            << config::DropInMend(each.folder)
            << (each.settable ? ", or set " + each.setting + " to a path below " +
                                    config::AgentsWritableFolder()
                              : std::string())
            << "." << std::endl;
    }
}

}  // namespace

bool ApplicationImpl::checkConfiguration(int fd, bool* reportWritten) {
    // The settings as a start settles them, the log aside (its lines go to the descriptor
    // lookOnly was given), then the server's files as the first polling cycle reads them and the
    // TLS context of the first exchange. Then what a start writes: the folders the unit lets it
    // write, and config.xml where a registration stores its PC code. No monitor is looked for
    // and nothing is sent.
    Settings().validate();
    Settings().applyLogLevel();
    const config::ServerFiles files = config::ReadServerFiles();
    const config::Connection& connection = *config::Connection::Inst();
    const bool tls = !files.usable || TlsContextUsable(connection.URL.value);
    const config::UnitWriteRules unit = config::ReadUnitWriteRules();
    JudgeWrittenFolders(unit);
    if (files.usable && !files.registered) {
        task::RegisterPCTask::CodeCanBeStored();
        task::RegisterPCTask::TellOfEarlierRegistration();
    }

    bool whole = true;
    const auto report = [fd, &whole](const std::string& text) {
        whole = WriteCheckLine(fd, text) && whole;
    };
    report("Settings (effective value, where it came from):");
    for (const config::DetailConfig::ShownSetting& setting : Settings().shown())
        report("  " + setting.name + " = " + (setting.value.empty() ? "(empty)" : setting.value) +
               " (" + OriginText(setting.origin) + ")");
    const config::Proxy& proxy = *config::Proxy::Inst();
    report("Server: " + (files.usable ? api::ShownUrl(connection.URL.value) + " (" +
                                            Settings().ConnectionFile.value + ")"
                                      : std::string("none usable")));
    report("Proxy: " + (proxy.Host.isSet && !proxy.Host.value.empty()
                            ? api::ShownProxy(proxy.Host.value, proxy.Port.value)
                            : std::string("none")));
    report("Unit: " + config::UnitRulesLine(unit));
    const CheckedLines lines = CheckedLineCounts();
    const bool ok = files.usable && tls && lines.errors == 0 && lines.settingWarnings == 0;
    if (ok) {
        report(std::string("fleetlinkd --check: a start would ") +
               (files.registered ? "report this PC (registered, config.xml) to "
                                 : "register this PC with ") +
               api::ShownUrl(connection.URL.value) + ".");
    } else {
        report("fleetlinkd --check: a start would not go on as configured: mend what the "
               "lines of the standard error name.");
    }
    if (reportWritten != nullptr)
        *reportWritten = whole;
    return ok;
}

void ApplicationImpl::addObserver(ApplicationObserver* observer) {
    // An observer handed over again is registered already: owning it twice would delete it
    // twice.
    for (const std::shared_ptr<MonitorObserver>& known : observers_) {
        if (observer && known->observer() == observer)
            return;
    }
    auto bridge = std::make_shared<MonitorObserver>(observer);
    observers_.push_back(bridge);
    AddMonitorObserverHandlers(*bridge);
}

void ApplicationImpl::removeObserver(ApplicationObserver* observer) {
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if ((*it)->observer() == observer) {
            RemoveMonitorObserverHandlers(**it);
            observers_.erase(it);
            return;
        }
    }
}

int ApplicationImpl::setOpenSSLLegacySearchPath(const char* path) {
    const int result = OSSLSetDefaultSearchPath(path);
    if (result == 1)
        openSSLPathSet_ = true;
    return result;
}

int ApplicationImpl::run(bool onWorkerThread) {
    if (workerThread_.isRunning())
        return 1;
    // A worker that ended by itself is joined before another one starts.
    joinWorker();
    task::TaskBase::resumeWaitsUnlessExiting();
    if (onWorkerThread) {
        workerThread_.start(worker_);
        workerStarted_ = true;
        return 0;
    }
    return execute();
}

// The worker thread says that it no longer runs a little before it has ended: it is joined
// whenever it was started, so that nothing of it outlives this object.
void ApplicationImpl::joinWorker() {
    if (!workerStarted_)
        return;
    workerThread_.join();
    workerStarted_ = false;
}

int ApplicationImpl::execute() {
    Poco::LogStream& log = GetLogStream();
    log.information() << "----------" << std::endl;
    // The log is kept to its owner (the logger's own rule): it may hold server replies.
    log.information() << "<Application> Run HGFleetlink v" << FleetlinkVersion << " (Linux)"
                      << std::endl;
    log.debug() << "<Application> Poco version: " << POCO_VERSION << std::endl;
    log.debug() << "<Application> OpenSSL version: " << OSSLGetVersionText() << std::endl;
    if (OSSLShouldSetDefaultSearchPath() && !openSSLPathSet_) {
        log.error() << "<Application> Did not set the required OpenSSL settings." << std::endl;
        return 2;
    }
    if (!initialized_) {
        log.warning() << "<Application> Not initialized yet." << std::endl;
        return 1;
    }
    if (running_) {
        log.warning() << "<Application> Already launched." << std::endl;
        return 1;
    }
    // Before anything is written there: the folders of the CAL data journals, judged and the
    // agent's own closed to others.
    device::journal::JudgeJournalFoldersAtStart();
    // Before anything is written: what a process ended in the middle of a write left behind.
    config::RemoveLeftoverFiles();
    // Before any monitor is attached: a lock folder that is not used is the administrator's to
    // know at once.
    device::TellOfLockFolder();
    if (Settings().EnableMonitorManagement.value) {
        device::GetMonitors(true);
        const OxError result = OXLInit();
        if (!IsOxDone(result))
            log.error() << "<Application> Initialization error : " << result << std::endl;
    }
    running_ = true;
    mainPollingTask_.cancelled = false;
    setFinished(false);
    task::SleepUnlessStopped(kStartPause);
    while (running_) {
        mainPollingTask_.onTimer();
        if (mainPollingTask_.cancelled.value) {
            running_ = false;
            break;
        }
        // Between two ticks no monitor lock is held: the locks of monitors that left are closed.
        device::CloseLocksOfGoneMonitors();
        task::SleepUntilNextTick();
    }
    if (Settings().EnableMonitorManagement.value) {
        device::ReleaseMonitors();
        OXLRelease();
    }
    if (!mainPollingTask_.endedByItself()) {
        GetLogStream().information() << "<Application> Exit." << std::endl;
    } else if (Poco::Thread::current() == &workerThread_) {
        // The program that started the loop on this thread goes on running (fleetlinkd waits
        // for its stop signal): it is idle from now on, not ended.
        GetLogStream().warning()
            << "<Application> The agent has stopped polling and waits idle: mend the "
               "configuration named above and restart the agent (SIGTERM ends it)."
            << std::endl;
    } else {
        GetLogStream().warning() << "<Application> The agent has stopped polling: mend the "
                                    "configuration named above and start the agent again."
                                 << std::endl;
        GetLogStream().information() << "<Application> Exit." << std::endl;
    }
    ReleaseLogger();
    setFinished(true);
    return 0;
}

// The waiting exit is woken under the lock: once it sees the end, this thread no longer
// touches the object, which the exit's caller may then destroy.
void ApplicationImpl::setFinished(bool finished) {
    std::lock_guard<std::mutex> guard(finishedLock_);
    finished_ = finished;
    finishedChanged_.notify_all();
}

void ApplicationImpl::exit() {
    GetLogStream().information() << "<Application> Run exit process." << std::endl;
    task::TaskBase::abortClientSession();
    mainPollingTask_.exit();
    {
        std::unique_lock<std::mutex> guard(finishedLock_);
        finishedChanged_.wait(guard, [this] { return finished_; });
    }
    joinWorker();
}

void ApplicationImpl::pause() {
    mainPollingTask_.pause();
    GetLogStream().information() << "<Application> Pause." << std::endl;
}

void ApplicationImpl::resume() {
    mainPollingTask_.resume();
    GetLogStream().information() << "<Application> Resume." << std::endl;
}

void ApplicationImpl::lockMonitorControl() {
    mainPollingTask_.lockMonitorControl();
    GetLogStream().debug() << "<Application> Lock monitor control." << std::endl;
}

bool ApplicationImpl::tryLockMonitorControl(unsigned milliseconds) {
    const bool locked = mainPollingTask_.tryLockMonitorControl(milliseconds);
    GetLogStream().debug() << "<Application> Try lock monitor control (" << (locked ? 1 : 0) << ")."
                           << std::endl;
    return locked;
}

void ApplicationImpl::unlockMonitorControl() {
    mainPollingTask_.unlockMonitorControl();
    GetLogStream().debug() << "<Application> Unlock monitor control." << std::endl;
}

}  // namespace fleetlink
}  // namespace hg
