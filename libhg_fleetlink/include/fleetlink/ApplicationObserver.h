// What an embedding application implements to hear about the agent's events. It hands an
// observer to the agent, which owns it from then on and deletes it when the observer is
// removed or the agent ends.
//
// Every callback runs on the agent's loop thread, inside its polling cycle: keep it short, and
// do not stop or pause the agent nor remove this observer from inside a callback. The texts
// are valid only during the call; copy what you keep.
#pragma once

#include <fleetlink/ErrorCode.h>
#include <fleetlink/Export.h>
#include <oxerror.h>

namespace hg {
namespace fleetlink {

class FLEETLINK_API ApplicationObserver {
public:
    virtual ~ApplicationObserver();

    // The monitor information stored for a monitor changed.
    virtual void didChangeMonitorXML(const char* /*serial*/, const char* /*product*/) {}
    // A monitor's asset information was set; assetInfo is its XML.
    virtual void didChangeAssetInfo(const char* /*serial*/, const char* /*product*/,
                                    const char* /*assetInfo*/) {}
    virtual void willExecutePreProcess(const char* /*serial*/, const char* /*product*/) {}
    virtual void didExecutePreProcess(const char* /*serial*/, const char* /*product*/,
                                      OxError /*result*/) {}
    virtual void willExecutePostProcess(const char* /*serial*/, const char* /*product*/) {}
    virtual void didExecutePostProcess(const char* /*serial*/, const char* /*product*/,
                                       OxError /*result*/, const char* /*text*/) {}
    // A self-calibration was cancelled; text is the monitor information XML afterwards, or empty.
    virtual void didExecuteCancel(const char* /*serial*/, const char* /*product*/,
                                  const char* /*text*/) {}
    virtual void didChangeColorMode(const char* /*serial*/, const char* /*product*/,
                                    uint32_t /*colorMode*/) {}
    virtual void didChangeProfile(const char* /*serial*/, const char* /*product*/,
                                  const char* /*profile*/, ErrorCode /*errorCode*/) {}
    virtual void didCheckProfileMatching(const char* /*serial*/, const char* /*product*/,
                                         bool /*matching*/) {}
    virtual void didCheckSignalMatching(const char* /*serial*/, const char* /*product*/,
                                        bool /*rangeExtensionMatching*/,
                                        bool /*colorDepthMatching*/, bool /*eotfMatching*/) {}
    // The agent finished its first report round after start.
    virtual void didFinishInitialProcess() {}
};

}  // namespace fleetlink
}  // namespace hg
