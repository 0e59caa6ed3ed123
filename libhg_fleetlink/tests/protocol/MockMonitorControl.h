// A scripted monitor: a MonitorControl whose every operation answers as the test says, and a
// scope that makes GetMonitorControl hand it out.
#pragma once

#include <gmock/gmock.h>

#include "device/MonitorControl.h"

namespace protocol_test {

// Stands in for a real monitor, so the command tests choose what each operation returns and writes
// into its out-parameters, and can count or order the calls. A test builds the mock with a serial
// and a model, sets its defaults and expectations, and keeps a scope alive while the code under
// test looks the monitor up. The lookup goes through a process-wide factory that the scope
// installs, so the code under test needs no knowledge of the mock. The scope has to be opened
// before the lookup and stay open for as long as lookups are expected to find the double.
class MockMonitorControl : public hg::fleetlink::device::MonitorControl {
public:
    using MonitorControl::MonitorControl;
    using Response = hg::fleetlink::data::RemoteCommand::Response;

    MOCK_METHOD(std::string, monitorType, (), (const, override));
    MOCK_METHOD(OxError, setSelfCalibrationClockTimeNow, (), (override));
    MOCK_METHOD(OxError, getSelfCalibrationStatus, (bool*), (override));
    MOCK_METHOD(OxError, lockSelfCalibration, (), (override));
    MOCK_METHOD(OxError, unlockSelfCalibration, (), (override));
    MOCK_METHOD(OxError, getSelfCalibrationResultData,
                (hg::fleetlink::data::SelfCalibrationResult&), (override));
    MOCK_METHOD(OxError, executePreProcess, (Response*, unsigned int*), (override));
    MOCK_METHOD(OxError, executePostProcess, (Response*), (override));
    MOCK_METHOD(OxError, executeCancelProcess, (Response*, unsigned int*), (override));
    MOCK_METHOD(OxError, getStandardModeSelfCalibrationStatus,
                (hg::fleetlink::ResultCode*, unsigned int*, unsigned int*), (override));
    // Overloads the one-argument form above. An expectation picks its overload by the number of
    // matchers: one for the flag form, three for this one.
    MOCK_METHOD(OxError, getSelfCalibrationStatus,
                (hg::fleetlink::ResultCode*, unsigned int*, unsigned int*), (override));
    MOCK_METHOD(OxError, getCalibrationModeResult,
                (hg::MonitorConfiguration&, const hg::CorrelationInfo&, hg::CalibrationModeResult&,
                 unsigned int*),
                (override));
    MOCK_METHOD(bool, existsTargetWithIndex, (unsigned int, bool), (override));
    MOCK_METHOD(std::string, checkProcessParameters, (const Response&, bool), (override));
    MOCK_METHOD(OxError, getPower, (bool*), (override));
    MOCK_METHOD(OxError, getUsageTimeHours, (unsigned int*), (override));
    MOCK_METHOD(OxError, getColorModeIndex, (unsigned int*), (override));
    MOCK_METHOD(OxError, getFirmwareVersion, (hg::fleetlink::data::Monitor&), (override));
    MOCK_METHOD(OxError, getDetailMonitorInfo, (hg::fleetlink::data::Monitor&), (override));
    MOCK_METHOD(OxError, getInputPort, (hg::fleetlink::data::Monitor&), (override));
    MOCK_METHOD(OxError, getCALDataString, (std::string&), (override));
    MOCK_METHOD(OxError, setCALDataString, (const std::string&), (override));
    MOCK_METHOD(OxError, checkCALDataString, (const std::string&), (override));
    MOCK_METHOD(OxError, setCandelaMaps, (hg::CandelaMap&), (override));
    MOCK_METHOD(OxError, disableAutoGreenGlance, (), (override));
    // The const in the specifiers has to match the base's signature, or override would not
    // compile.
    MOCK_METHOD(OxError, getCorrelationInfo, (hg::CorrelationInfo&), (const, override));
    MOCK_METHOD(OxError, getStandardModeResult,
                (const hg::StandardModeResult&, const hg::CorrelationInfo&,
                 hg::StandardModeResult&),
                (const, override));
    MOCK_METHOD(OxError, executeSelfCalibrationImmediately, (), (override));
    MOCK_METHOD(bool, supportedSelfCalibrationV5, (), (override));
    MOCK_METHOD(OxError, createProfilesWithMonitorInfo,
                (const hg::ColorModeSettings&, const hg::CalibrationModeResult&), (override));
};

// While alive, GetMonitorControl hands out the given double for its serial and model, and a
// null pointer for every other monitor.
class MonitorScope {
public:
    // The lambda holds its own shared pointer, so the mock lives at least as long as the installed
    // factory, even if the test drops its pointer first.
    explicit MonitorScope(const Poco::SharedPtr<MockMonitorControl>& monitor) {
        hg::fleetlink::device::MonitorControl::SetFactory(
            [monitor](const std::string& serial, const std::string& model) {
                // Both values must match and are read at each lookup. With a mock built as
                // "other", "other", a lookup of serial 12345678 and model ZA132 gets the null
                // pointer.
                return serial == monitor->serial.value && model == monitor->model.value
                           ? hg::fleetlink::device::MonitorControl::Ptr(monitor)
                           : hg::fleetlink::device::MonitorControl::Ptr();
            });
    }
    // Sets the factory to null and not back to an earlier one, so a scope opened inside another
    // does not bring the outer one back when it ends.
    ~MonitorScope() { hg::fleetlink::device::MonitorControl::SetFactory(nullptr); }
    // A copy's destructor would clear the factory while the original scope is still in use.
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;
};

}  // namespace protocol_test
