// The agent: an embedding application or the agent executable configures it, runs its
// polling loop (on the calling thread or on a worker thread of the agent), stops it, holds
// off its monitor work and listens to its events.
//
// Every Application object is a face of one process-wide agent: the first one made creates
// it, and destroying any one destroys it (the others then do nothing). Order of calls at
// start: constructor, initWithArgs (or init), setOption as needed, applyConfig, run.
#pragma once

#include <fleetlink/ApplicationObserver.h>
#include <fleetlink/ConnectabilityChecker.h>
#include <fleetlink/Export.h>

namespace hg {
namespace fleetlink {

class FLEETLINK_API Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Reads detail_config.xml, then the command line given to initWithArgs ("-Name value"
    // pairs; argv[0] is the program).
    void init();
    void initWithArgs(int argc, char** argv);
    // Sets one setting by its exact name; unknown names are ignored.
    void setOption(const char* name, const char* value);
    // Fills defaults for what is unset, sets up the log file and console and the log level.
    void applyConfig();

    // A look at the configuration as a start would take it, changing nothing (fleetlinkd
    // --check). lookOnly comes first, before init or initWithArgs: from then on the agent
    // mends, makes and removes nothing as it reads its files (no mode given, no folder made,
    // no config.xml removed), and its log is no file: each line of notice, warning or error
    // level goes to the descriptor fd, its level before its text ("[Error]\t<Connection> ...");
    // a notice tells what a start would change (a mode it closes, an entry it moves aside).
    // After the settings were read (initWithArgs, setOption), checkConfiguration settles them as
    // applyConfig does, reads Proxy.xml, Connection.xml and config.xml as the polling loop's
    // first cycle does, makes the TLS context of the first exchange (the CA file read and
    // judged), judges the folders a start writes in by where the agent's systemd unit lets it
    // write (config/UnitWritePaths.h) and, where the PC is not registered yet, whether config.xml
    // can be written; then it writes to its own descriptor every setting's value and where it
    // came from (a secret as "********"), the server and proxy, the unit's rules, and a closing
    // line. True when a start would go on to register (or report) with the server named:
    // Connection.xml usable, no line of error level, and no setting that could not be taken as
    // written (a warning of the settings' reader). reportWritten, when given, is told whether
    // every line of the report went out whole. No monitor is looked for, nothing is sent, no
    // lock is taken. run() must not follow.
    void lookOnly(int fd);
    bool checkConfiguration(int fd, bool* reportWritten = nullptr);

    // Takes ownership of the observer and delivers the agent's events to it, on the loop
    // thread. removeObserver stops the delivery and deletes the observer.
    void addObserver(ApplicationObserver* observer);
    void removeObserver(ApplicationObserver* observer);

    // The system's TLS library is used as installed: returns -1 and changes nothing.
    int setOpenSSLLegacySearchPath(const char* path);

    // Runs the polling loop: with onWorkerThread, starts it on the agent's worker thread and
    // returns 0 at once; otherwise runs it here and returns when it ends (0). 1 when the agent
    // is not initialised, already runs, or no longer exists; 2 when TLS is not set up.
    int run(bool onWorkerThread);
    // Ends the loop and waits for it; aborts a server exchange in progress. Never call it (nor
    // pause) from an observer's callback.
    void exit();
    // Stops and restarts the polling cycles; the loop keeps ticking meanwhile.
    void pause();
    void resume();

    // The monitor-control lock, held by the loop around each client report: while an
    // application holds it, the agent leaves the monitors alone. Recursive, per thread.
    void lockMonitorControl();
    // Tries once for 0 ms, else every 100 ms for the given time (below 100 ms: no try).
    bool tryLockMonitorControl(unsigned milliseconds);
    void unlockMonitorControl();

    // A checker of a server URL, proxy and connection code; free it with
    // deleteConnectabilityChecker. Null when the agent no longer exists.
    ConnectabilityChecker* newConnectabilityChecker(const char* url, const char* proxyHost,
                                                    unsigned proxyPort, const char* proxyUser,
                                                    const char* proxyPassword,
                                                    const char* connectionCode);
    void deleteConnectabilityChecker(ConnectabilityChecker* checker);

    // The agent library's version, "1.1.13.5".
    static const char* Version();
};

}  // namespace fleetlink
}  // namespace hg
