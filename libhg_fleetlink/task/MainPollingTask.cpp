#include "task/MainPollingTask.h"

#include <Poco/AutoPtr.h>
#include <Poco/NotificationCenter.h>

#include "app/Logger.h"
#include "app/Notifications.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/Proxy.h"
#include "config/ServerFiles.h"
#include "task/RegisterPCTask.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

constexpr std::chrono::milliseconds kWaitStep{100};

const config::DetailConfig& Settings() {
    return *config::DetailConfig::Inst();
}

// The setting as the counter compares it: a negative interval counts as a very long one.
uint32_t PollingInterval() {
    return static_cast<uint32_t>(Settings().PollingInterval.value);
}

}  // namespace

MainPollingTask::MainPollingTask() : TaskBase("MainPollingTask"), pollingCount_(PollingInterval()) {
    setWillExit(false);
}

void MainPollingTask::onTimer() {
    endedByItself_ = false;
    if (isWillExit()) {
        setWillExit(false);
        cancel();
        return;
    }
    if (enabled_) {
        inCycle_ = true;
        bool goOn = true;
        try {
            goOn = runTask();
        } catch (...) {
            // A failure of the cycle ends that cycle, not the loop.
            logEscapedError();
        }
        endedByItself_ = !goOn;
        if (!goOn)
            cancel();
        inCycle_ = false;
    }
    if (isWillExit()) {
        setWillExit(false);
        cancel();
    }
}

bool MainPollingTask::runTask() {
    if (!initialize()) {
        if (!Settings().RunWithoutConnectionFile.value)
            return false;
        needsInitialize_ = false;
    }
    // The monitor checks run on every tick, report tick or not; their result does not
    // matter to the cycle.
    if (Settings().EnableSubMonitoring.value)
        subPollingTask_.run();
    if (!checkPollingCount())
        return true;
    // An exit requested meanwhile (during the monitor checks) starts no exchange: the loop ends
    // at the end of this tick.
    if (isWillExit())
        return true;
    const config::Connection& connection = *config::Connection::Inst();
    if (connection.Loaded.value) {
        // A granted PC code that config.xml could not take is tried again once a round, until
        // it is stored (or the PC registers anew).
        if (registered_ && codeNotStored_)
            codeNotStored_ = !RegisterPCTask::StoreHeldCode();
        if (!registered_) {
            RegisterPCTask registration;
            registration.run();
            registered_ = !registration.cancelled.value;
            codeNotStored_ = registered_ && registration.codeNotStored();
        }
        if (registered_ && !isWillExit()) {
            lockMonitorControl();
            clientReportTask_.run();
            if (clientReportTask_.status.value == 1)
                registered_ = false;
            unlockMonitorControl();
        }
    }
    if (!initialNotificationPosted_) {
        Poco::NotificationCenter::defaultCenter().postNotification(
            Poco::AutoPtr<Poco::Notification>(new InitialProcessNotification()));
        initialNotificationPosted_ = true;
    }
    return true;
}

bool MainPollingTask::initialize() {
    if (!needsInitialize_)
        return true;
    const config::DetailConfig& settings = Settings();
    // A file that steers the agent but that another user could have written was not read: the
    // agent stays as it is without Connection.xml until the file is mended.
    const config::ServerFiles files = config::ReadServerFiles();
    if (files.connectionRead)
        registered_ = files.registered;
    if (files.usable && files.registered)
        RegisterPCTask::ForgetSettledRegistration();
    if (files.usable) {
        pollingCount_ = PollingInterval();
        needsInitialize_ = false;
        GetLogStream().information() << "----------" << std::endl;
        return true;
    }
    if (settings.RunWithoutConnectionFile.value)
        GetLogStream().information() << "<Application> Run without Connection file." << std::endl;
    return false;
}

bool MainPollingTask::checkPollingCount() {
    const uint32_t next = pollingCount_ + 1;
    if (next < PollingInterval()) {
        pollingCount_ = next;
        return false;
    }
    pollingCount_ = 0;
    return true;
}

void MainPollingTask::pause() {
    enabled_ = false;
    abortClientSession();
    while (inCycle_)
        Sleep(kWaitStep);
}

void MainPollingTask::resume() {
    enabled_ = true;
}

void MainPollingTask::exit() {
    requestExit();
}

int MainPollingTask::lockMonitorControl() {
    return monitorControlLock_.lock();
}

bool MainPollingTask::tryLockMonitorControl(unsigned milliseconds) {
    if (milliseconds == 0)
        return monitorControlLock_.tryLock();
    for (unsigned tries = milliseconds / 100; tries > 0; --tries) {
        if (monitorControlLock_.tryLock())
            return true;
        Sleep(kWaitStep);
    }
    return false;
}

int MainPollingTask::unlockMonitorControl() {
    return monitorControlLock_.unlock();
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
