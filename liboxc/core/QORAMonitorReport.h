// Report callbacks: one callback per report item and monitor, a teardown callback for the end
// of the report channel, and a generic-report dispatcher that calls every callback whose mask
// shares a bit with the report word. Each callback decodes the report bytes into its value and
// refuses data too short for it.
#ifndef OXC_CORE_QORAMONITORREPORT_H
#define OXC_CORE_QORAMONITORREPORT_H

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <oxctrl_types.h>

#include "logic/QORAMonitorInterface.h"

class QORAMonitor;

namespace QORAMonitorReport {

constexpr _OxID kDirectionItem = 0xff010031;
constexpr _OxID kLumaformItem = 4;
constexpr _OxID kModeItem = 0xff0000f3;
constexpr _OxID kVirtualKeyItem = 2;
constexpr _OxID kVirtualKeyMFItem = 104;
constexpr _OxID kUSBSelectionItem = 0xff010073;
constexpr _OxID kGenericItem = 0xff010108;

class CallbackBase {
public:
    virtual ~CallbackBase() = default;
    // 0 when the user function ran, 0x80000000 when it did not.
    virtual OxError exec(const char* serial, const char* product, const unsigned char* data,
                         unsigned long length) = 0;
};

// A user function with its context and the decoding of its report item (0: the teardown).
template <typename Function, _OxID Item>
class ReportCallback : public CallbackBase {
public:
    ReportCallback(Function function, void* user) : function_(function), user_(user) {}
    OxError exec(const char* serial, const char* product, const unsigned char* data,
                 unsigned long length) override;

private:
    Function function_;
    void* user_;
};

using TeardownReportCallback = ReportCallback<OxCtrlTeardownReportCallback, 0>;
using DirectionReportCallback = ReportCallback<OxCtrlMonitorDirectionReportCallback, kDirectionItem>;
using LumaformReportCallback = ReportCallback<OxCtrlLumaformReportCallback, kLumaformItem>;
using ModeReportCallback = ReportCallback<OxCtrlModeReportCallback, kModeItem>;
using VirtualKeyReportCallback = ReportCallback<OxCtrlVirtualKeyReportCallback, kVirtualKeyItem>;
using VirtualKeyMFReportCallback = ReportCallback<OxCtrlVirtualKeyMFReportCallback, kVirtualKeyMFItem>;
using USBSelectionReportCallback = ReportCallback<OxCtrlUSBSelectionReportCallback, kUSBSelectionItem>;
using GenericReportCallbackProcess = ReportCallback<OxCtrlGenericReportCallback, kGenericItem>;

#define OXC_REPORT_EXEC(Alias)                                                         \
    template <>                                                                        \
    OxError Alias::exec(const char* serial, const char* product, const unsigned char* data, \
                        unsigned long length);
OXC_REPORT_EXEC(TeardownReportCallback)
OXC_REPORT_EXEC(DirectionReportCallback)
OXC_REPORT_EXEC(LumaformReportCallback)
OXC_REPORT_EXEC(ModeReportCallback)
OXC_REPORT_EXEC(VirtualKeyReportCallback)
OXC_REPORT_EXEC(VirtualKeyMFReportCallback)
OXC_REPORT_EXEC(USBSelectionReportCallback)
OXC_REPORT_EXEC(GenericReportCallbackProcess)
#undef OXC_REPORT_EXEC

// The generic report: a 16-bit word; every entry whose mask shares a bit with it, in order.
class GenericReportCallbackManager : public CallbackBase {
public:
    // Replaces the entry of exactly this mask (the new one goes to the end); null removes it.
    OxError add(uint32_t mask, std::unique_ptr<CallbackBase> process);
    OxError exec(const char* serial, const char* product, const unsigned char* data,
                 unsigned long length) override;

private:
    std::recursive_mutex lock_;
    std::vector<std::pair<uint32_t, std::unique_ptr<CallbackBase>>> entries_;
};

class CallbackManager {
public:
    CallbackManager();
    OxError registerReportOn(_OxID item, std::unique_ptr<CallbackBase> callback);
    OxError registerReportOnForGenericReport(uint32_t mask, std::unique_ptr<CallbackBase> process);
    OxError registerReportOff(std::unique_ptr<CallbackBase> callback);
    OxError execReportOn(const char* serial, const char* product, _OxID item,
                         const unsigned char* data, unsigned long length);
    OxError execReportOff(const char* serial, const char* product);
    OxError unregisterAll();

private:
    std::recursive_mutex lock_;
    std::map<_OxID, std::unique_ptr<CallbackBase>> callbacks_;
    std::unique_ptr<CallbackBase> teardown_;
};

// The transport's report-on and report-off functions; `monitor` is the QORAMonitor.
void CallbackReportOn(void* handle, _OxID item, const unsigned char* data, unsigned long length,
                      void* monitor);
void CallbackReportOff(void* handle, void* monitor);

}  // namespace QORAMonitorReport

#endif
