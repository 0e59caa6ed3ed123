/*
 * Passes the calls of the public Application on to one ApplicationImpl behind sharedImpl, with
 * Forward as the gate that keeps exceptions in. Application objects share that pointer: the
 * constructor makes the implementation only where there is none, and the destructor of any of them
 * deletes it for all. From then on, forwarded calls give their fallback values.
 */
#include <fleetlink/Application.h>

#include <exception>
#include <string>

#include "app/ApplicationImpl.h"
#include "app/Logger.h"
#include "app/Version.h"

namespace hg {
namespace fleetlink {
namespace {

// Nothing may be thrown across the library's boundary: a failure inside a member is logged
// and the member returns its fallback value.
template <typename Result, typename Body>
Result Forward(const char* member, Result fallback, Body body) {
    // No line is logged here, and the fallback may equal a real result: run gives 1 without an
    // implementation, but also when the worker is already running.
    if (!sharedImpl)
        return fallback;
    try {
        return body(*sharedImpl);
    } catch (const std::exception& e) {
        GetLogStream().error() << "<Application> " << member << ": " << e.what() << std::endl;
    } catch (...) {
        GetLogStream().error() << "<Application> " << member << " failed." << std::endl;
    }
    return fallback;
}

template <typename Body>
void Forward(const char* member, Body body) {
    // The 0 only gives the other overload a Result to deduce; it is dropped here.
    Forward(member, 0, [&body](ApplicationImpl& impl) {
        body(impl);
        return 0;
    });
}

}  // namespace

Application::Application() {
    // A failed construction is not reported: the pointer stays null and the object answers with
    // fallbacks.
    try {
        if (!sharedImpl)
            sharedImpl = new ApplicationImpl();
    } catch (...) {
        sharedImpl = nullptr;
    }
}

Application::~Application() {
    ApplicationImpl* impl = sharedImpl;
    // Cleared before the delete, which may wait for the worker thread to end: a member called
    // meanwhile finds null, not an object half destroyed.
    sharedImpl = nullptr;
    try {
        delete impl;
    } catch (...) {
    }
}

void Application::init() {
    Forward("init", [](ApplicationImpl& impl) { impl.init(); });
}

void Application::initWithArgs(int argc, char** argv) {
    // The arguments are stored first because init reads them, after the settings file.
    Forward("initWithArgs", [argc, argv](ApplicationImpl& impl) {
        impl.setArguments(argc, argv);
        impl.init();
    });
}

void Application::setOption(const char* name, const char* value) {
    Forward("setOption", [name, value](ApplicationImpl& impl) {
        // A std::string cannot be made from a null pointer, so null counts as empty text.
        impl.setOption(name ? name : "", value ? value : "");
    });
}

void Application::applyConfig() {
    Forward("applyConfig", [](ApplicationImpl& impl) { impl.applyConfig(); });
}

void Application::lookOnly(int fd) {
    Forward("lookOnly", [fd](ApplicationImpl& impl) { impl.lookOnly(fd); });
}

bool Application::checkConfiguration(int fd, bool* reportWritten) {
    // Set ahead of the call, so that it reads false even where the body never runs or throws
    // before its end.
    if (reportWritten != nullptr)
        *reportWritten = false;
    return Forward("checkConfiguration", false, [fd, reportWritten](ApplicationImpl& impl) {
        return impl.checkConfiguration(fd, reportWritten);
    });
}

void Application::addObserver(ApplicationObserver* observer) {
    Forward("addObserver", [observer](ApplicationImpl& impl) { impl.addObserver(observer); });
}

void Application::removeObserver(ApplicationObserver* observer) {
    Forward("removeObserver", [observer](ApplicationImpl& impl) { impl.removeObserver(observer); });
}

int Application::setOpenSSLLegacySearchPath(const char* path) {
    return Forward("setOpenSSLLegacySearchPath", 0,
                   [path](ApplicationImpl& impl) { return impl.setOpenSSLLegacySearchPath(path); });
}

int Application::run(bool onWorkerThread) {
    // On a worker thread 0 means only that the thread was started; a refusal in the loop, such as
    // a missing init, then shows in the log alone. Otherwise the call lasts as long as the loop
    // and returns its result.
    return Forward("run", 1,
                   [onWorkerThread](ApplicationImpl& impl) { return impl.run(onWorkerThread); });
}

void Application::exit() {
    Forward("exit", [](ApplicationImpl& impl) { impl.exit(); });
}

void Application::pause() {
    Forward("pause", [](ApplicationImpl& impl) { impl.pause(); });
}

void Application::resume() {
    Forward("resume", [](ApplicationImpl& impl) { impl.resume(); });
}

void Application::lockMonitorControl() {
    Forward("lockMonitorControl", [](ApplicationImpl& impl) { impl.lockMonitorControl(); });
}

bool Application::tryLockMonitorControl(unsigned milliseconds) {
    // False stands for a lock not obtained as well as for a failure: unlock only after true.
    return Forward("tryLockMonitorControl", false, [milliseconds](ApplicationImpl& impl) {
        return impl.tryLockMonitorControl(milliseconds);
    });
}

void Application::unlockMonitorControl() {
    Forward("unlockMonitorControl", [](ApplicationImpl& impl) { impl.unlockMonitorControl(); });
}

ConnectabilityChecker* Application::newConnectabilityChecker(const char* url, const char* proxyHost,
                                                             unsigned proxyPort,
                                                             const char* proxyUser,
                                                             const char* proxyPassword,
                                                             const char* connectionCode) {
    // The implementation is not used, yet without one the caller gets null. A checker belongs to
    // the caller until it is handed to deleteConnectabilityChecker.
    return Forward("newConnectabilityChecker", static_cast<ConnectabilityChecker*>(nullptr),
                   [&](ApplicationImpl&) {
                       return new ConnectabilityChecker(url, proxyHost, proxyPort, proxyUser,
                                                        proxyPassword, connectionCode);
                   });
}

void Application::deleteConnectabilityChecker(ConnectabilityChecker* checker) {
    // The delete runs only while an implementation exists, so checkers have to be handed back
    // before the Application is destroyed.
    Forward("deleteConnectabilityChecker", [checker](ApplicationImpl&) { delete checker; });
}

const char* Application::Version() {
    return FleetlinkVersion;
}

}  // namespace fleetlink
}  // namespace hg
