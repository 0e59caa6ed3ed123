// The bridge between the notification centre and an embedding application's observer: twelve
// handlers, one per notification class, each calling the observer's callback of the same name
// with plain C values.
#pragma once

#include <Poco/AutoPtr.h>

#include <memory>

#include <fleetlink/ApplicationObserver.h>

#include "app/Notifications.h"

namespace hg {
namespace fleetlink {

class MonitorObserver {
public:
    // Takes ownership of the observer (null allowed: every notification is then ignored).
    explicit MonitorObserver(ApplicationObserver* observer);
    // Deletes the observer.
    virtual ~MonitorObserver();
    MonitorObserver(const MonitorObserver&) = delete;
    MonitorObserver& operator=(const MonitorObserver&) = delete;

    const ApplicationObserver* observer() const { return observer_.get(); }

    void didChangeMonitorXML(const Poco::AutoPtr<MonitorInfoXMLChangeNotification>& n);
    void didChangeAssetInfo(const Poco::AutoPtr<AssetInfoChangeNotification>& n);
    void willExecutePreProcess(const Poco::AutoPtr<WillPreProcessExecuteNotification>& n);
    void didExecutePreProcess(const Poco::AutoPtr<PreProcessExecuteNotification>& n);
    void willExecutePostProcess(const Poco::AutoPtr<WillPostProcessExecuteNotification>& n);
    void didExecutePostProcess(const Poco::AutoPtr<PostProcessExecuteNotification>& n);
    void didExecuteCancel(const Poco::AutoPtr<CancelExecuteNotification>& n);
    void didChangeColorMode(const Poco::AutoPtr<MonitorColorModeChangeNotification>& n);
    void didChangeProfile(const Poco::AutoPtr<ApplicationChangeProfileNotification>& n);
    void didCheckProfileMatching(const Poco::AutoPtr<ProfileMatchingNotification>& n);
    void didCheckSignalMatching(const Poco::AutoPtr<SignalMatchingNotification>& n);
    void didFinishInitialProcess(const Poco::AutoPtr<InitialProcessNotification>& n);

private:
    std::shared_ptr<ApplicationObserver> observer_;
};

// Registers the twelve handlers of an observer with the default notification centre, in the
// order of the callbacks; from then on posts reach it. Removing waits for a delivery to the
// observer in progress on another thread, and after it the observer receives nothing more.
void AddMonitorObserverHandlers(MonitorObserver& observer);
void RemoveMonitorObserverHandlers(MonitorObserver& observer);

}  // namespace fleetlink
}  // namespace hg
