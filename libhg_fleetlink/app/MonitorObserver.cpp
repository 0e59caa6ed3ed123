/*
 * Passes what is posted on Poco's default notification centre to one ApplicationObserver as plain
 * callbacks. The centre calls the handler registered for the notification's class, on the posting
 * thread; the handler unpacks the values into C strings and plain arguments and calls the observer
 * before it returns. ForEachHandler holds the one table that pairs notification classes with
 * handlers, and registration and removal both walk it, so the two cannot drift apart. Handlers are
 * to be added after construction and removed before the MonitorObserver is destroyed.
 */
#include "app/MonitorObserver.h"

#include <Poco/NObserver.h>
#include <Poco/NotificationCenter.h>

namespace hg {
namespace fleetlink {

// The observer is deleted by the shared pointer, also when its reference count cannot be
// allocated.
MonitorObserver::MonitorObserver(ApplicationObserver* observer) : observer_(observer) {}

// Takes no handler off the centre. The registered NObservers keep a bare pointer to this object,
// so RemoveMonitorObserverHandlers has to run first; otherwise the next post would call into a
// destroyed object.
MonitorObserver::~MonitorObserver() = default;

// Serial and product are copied before the callback, so the texts it sees stay valid through
// the call whatever the notification's owner does.
void MonitorObserver::didChangeMonitorXML(
    const Poco::AutoPtr<MonitorInfoXMLChangeNotification>& n) {
    // A MonitorObserver built with a null pointer may still be registered: its handlers return
    // here, before they read the notification.
    if (!observer_)
        return;
    // The pointers passed on end with these locals, so an observer that needs a text after its
    // callback returns must copy it.
    const std::string serial = n->serial.value, product = n->product.value;
    observer_->didChangeMonitorXML(serial.c_str(), product.c_str());
}

void MonitorObserver::didChangeAssetInfo(const Poco::AutoPtr<AssetInfoChangeNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    const std::string assetInfo = n->assetInfo.value;
    observer_->didChangeAssetInfo(serial.c_str(), product.c_str(), assetInfo.c_str());
}

void MonitorObserver::willExecutePreProcess(
    const Poco::AutoPtr<WillPreProcessExecuteNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    observer_->willExecutePreProcess(serial.c_str(), product.c_str());
}

void MonitorObserver::didExecutePreProcess(const Poco::AutoPtr<PreProcessExecuteNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    // The result goes on as it came, with no test of it here: success and failure reach the
    // observer by the same callback.
    observer_->didExecutePreProcess(serial.c_str(), product.c_str(), n->result.value);
}

void MonitorObserver::willExecutePostProcess(
    const Poco::AutoPtr<WillPostProcessExecuteNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    observer_->willExecutePostProcess(serial.c_str(), product.c_str());
}

void MonitorObserver::didExecutePostProcess(
    const Poco::AutoPtr<PostProcessExecuteNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    const std::string text = n->text.value;
    observer_->didExecutePostProcess(serial.c_str(), product.c_str(), n->result.value,
                                     text.c_str());
}

void MonitorObserver::didExecuteCancel(const Poco::AutoPtr<CancelExecuteNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    const std::string text = n->text.value;
    // Unlike the end of the post process, a cancel has a text but no result value to hand on.
    observer_->didExecuteCancel(serial.c_str(), product.c_str(), text.c_str());
}

void MonitorObserver::didChangeColorMode(
    const Poco::AutoPtr<MonitorColorModeChangeNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    observer_->didChangeColorMode(serial.c_str(), product.c_str(), n->colorMode.value);
}

void MonitorObserver::didChangeProfile(
    const Poco::AutoPtr<ApplicationChangeProfileNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    const std::string profile = n->profile.value;
    // The error code is not looked at here, so being called does not by itself tell the observer
    // that the profile was changed.
    observer_->didChangeProfile(serial.c_str(), product.c_str(), profile.c_str(),
                                n->errorCode.value);
}

void MonitorObserver::didCheckProfileMatching(const Poco::AutoPtr<ProfileMatchingNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    observer_->didCheckProfileMatching(serial.c_str(), product.c_str(), n->matching.value);
}

void MonitorObserver::didCheckSignalMatching(const Poco::AutoPtr<SignalMatchingNotification>& n) {
    if (!observer_)
        return;
    const std::string serial = n->serial.value, product = n->product.value;
    // The order is range extension, colour depth, EOTF. It has to follow the callback's
    // parameters, since swapped arguments of like types would compile unnoticed.
    observer_->didCheckSignalMatching(serial.c_str(), product.c_str(),
                                      n->rangeExtensionMatching.value, n->colorDepthMatching.value,
                                      n->eotfMatching.value);
}

// The parameter has no name because nothing in it is used, but its type is still needed: it
// selects the notification class.
void MonitorObserver::didFinishInitialProcess(const Poco::AutoPtr<InitialProcessNotification>&) {
    if (!observer_)
        return;
    observer_->didFinishInitialProcess();
}

namespace {

// Adds (or removes) one handler of each notification class, in the order of the callbacks.
template <typename Change>
void ForEachHandler(MonitorObserver& o, Change change) {
    using M = MonitorObserver;
    // Each NObserver is a temporary: the centre stores a clone when adding, and when removing
    // looks for a stored one with the same object and method. A new notification class needs its
    // line here only, and is then both added and removed.
    change(Poco::NObserver<M, MonitorInfoXMLChangeNotification>(o, &M::didChangeMonitorXML));
    change(Poco::NObserver<M, AssetInfoChangeNotification>(o, &M::didChangeAssetInfo));
    change(Poco::NObserver<M, WillPreProcessExecuteNotification>(o, &M::willExecutePreProcess));
    change(Poco::NObserver<M, PreProcessExecuteNotification>(o, &M::didExecutePreProcess));
    change(Poco::NObserver<M, WillPostProcessExecuteNotification>(o, &M::willExecutePostProcess));
    change(Poco::NObserver<M, PostProcessExecuteNotification>(o, &M::didExecutePostProcess));
    change(Poco::NObserver<M, CancelExecuteNotification>(o, &M::didExecuteCancel));
    change(Poco::NObserver<M, MonitorColorModeChangeNotification>(o, &M::didChangeColorMode));
    change(Poco::NObserver<M, ApplicationChangeProfileNotification>(o, &M::didChangeProfile));
    change(Poco::NObserver<M, ProfileMatchingNotification>(o, &M::didCheckProfileMatching));
    change(Poco::NObserver<M, SignalMatchingNotification>(o, &M::didCheckSignalMatching));
    change(Poco::NObserver<M, InitialProcessNotification>(o, &M::didFinishInitialProcess));
}

}  // namespace

// To be called once per observer: the centre does not look for duplicates, so a second call would
// make each callback run twice per notification.
void AddMonitorObserverHandlers(MonitorObserver& observer) {
    ForEachHandler(observer, [](const Poco::AbstractObserver& handler) {
        Poco::NotificationCenter::defaultCenter().addObserver(handler);
    });
}

// Takes off one registration of each handler per call, so two adds need two removals. A handler
// that is not registered is passed over.
void RemoveMonitorObserverHandlers(MonitorObserver& observer) {
    ForEachHandler(observer, [](const Poco::AbstractObserver& handler) {
        Poco::NotificationCenter::defaultCenter().removeObserver(handler);
    });
}

}  // namespace fleetlink
}  // namespace hg
