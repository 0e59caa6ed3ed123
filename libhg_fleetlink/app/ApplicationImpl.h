// The one process-wide agent behind every Application object: it owns the main polling task
// and the observers and runs the main loop, on the calling thread or on its worker thread.
#pragma once

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fleetlink/ApplicationObserver.h>

#include "app/MonitorObserver.h"
#include "task/MainPollingTask.h"

namespace hg {
namespace fleetlink {

class ApplicationImpl;

class ApplicationWorker : public Poco::Runnable {
public:
    explicit ApplicationWorker(ApplicationImpl* impl) : impl_(impl) {}
    void run() override;

private:
    ApplicationImpl* impl_;
};

class ApplicationImpl {
public:
    ApplicationImpl();
    virtual ~ApplicationImpl();
    ApplicationImpl(const ApplicationImpl&) = delete;
    ApplicationImpl& operator=(const ApplicationImpl&) = delete;

    void setArguments(int argc, char** argv);
    void init();
    void setOption(const std::string& name, const std::string& value);
    void applyConfig();
    void lookOnly(int fd);
    bool checkConfiguration(int fd, bool* reportWritten);
    void addObserver(ApplicationObserver* observer);
    void removeObserver(ApplicationObserver* observer);
    int setOpenSSLLegacySearchPath(const char* path);

    int run(bool onWorkerThread);
    // The main loop; 0 when it ran and ended, 1 when it could not start, 2 without the
    // required TLS settings.
    int execute();
    void exit();
    void pause();
    void resume();

    void lockMonitorControl();
    bool tryLockMonitorControl(unsigned milliseconds);
    void unlockMonitorControl();

private:
    void joinWorker();
    // The loop runs (false) or has ended (true); exit waits for the end.
    void setFinished(bool finished);

    std::vector<std::string> arguments_;
    task::MainPollingTask mainPollingTask_;
    std::vector<std::shared_ptr<MonitorObserver>> observers_;
    bool initialized_ = false;
    std::atomic<bool> running_{false};
    std::mutex finishedLock_;
    std::condition_variable finishedChanged_;
    bool finished_ = true;
    bool openSSLPathSet_ = false;
    ApplicationWorker worker_;
    Poco::Thread workerThread_;
    bool workerStarted_ = false;  // started and not joined yet
};

// The implementation shared by every Application object; null when there is none.
extern ApplicationImpl* sharedImpl;

}  // namespace fleetlink
}  // namespace hg
