// Helpers of the remote-command tests: a scripted monitor handed out by GetMonitorControl, an
// observer that records what the agent tells an embedding application, the test's own log,
// and server replies that carry command records.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include <hg/MonitorInfo.h>

#include "../unit/TestSupport.h"
#include "MockMonitorControl.h"
#include "api/CommandBase.h"
#include "api/ResponseBase.h"
#include "app/MonitorObserver.h"
#include "config/DetailConfig.h"

namespace commands_test {

using hg::fleetlink::api::ClientReportResponse;
using Request = hg::fleetlink::data::RemoteCommand::Request;
using Response = hg::fleetlink::data::RemoteCommand::Response;
using testing::_;
using testing::DoAll;
using testing::NiceMock;
using testing::Return;
using testing::SetArgPointee;

constexpr const char kSerial[] = "12345678";
constexpr const char kProduct[] = "ZA132";

// Each call of the observer as one line: "name(serial,product[,value...])".
class Recorder : public hg::fleetlink::ApplicationObserver {
public:
    explicit Recorder(std::shared_ptr<std::vector<std::string>> events)
        : events_(std::move(events)) {}

    void didChangeMonitorXML(const char* s, const char* p) override {
        add("didChangeMonitorXML", s, p, {});
    }
    void didChangeAssetInfo(const char* s, const char* p, const char* xml) override {
        add("didChangeAssetInfo", s, p, {xml});
    }
    void willExecutePreProcess(const char* s, const char* p) override {
        add("willExecutePreProcess", s, p, {});
    }
    void didExecutePreProcess(const char* s, const char* p, OxError result) override {
        add("didExecutePreProcess", s, p, {std::to_string(result)});
    }
    void willExecutePostProcess(const char* s, const char* p) override {
        add("willExecutePostProcess", s, p, {});
    }
    void didExecutePostProcess(const char* s, const char* p, OxError result,
                               const char* text) override {
        add("didExecutePostProcess", s, p, {std::to_string(result), text});
    }
    void didExecuteCancel(const char* s, const char* p, const char* text) override {
        add("didExecuteCancel", s, p, {text});
    }

private:
    void add(const std::string& name, const char* serial, const char* product,
             const std::vector<std::string>& values) {
        std::string line = name + "(" + serial + "," + product;
        for (const std::string& value : values)
            line += "," + value;
        events_->push_back(line + ")");
    }

    std::shared_ptr<std::vector<std::string>> events_;
};

// A reply of type CommandSetB to the monitor's report, with the given Record elements for
// the monitor (kSerial, product).
inline std::unique_ptr<ClientReportResponse> Reply(const std::string& records,
                                                   const std::string& command = "ClientReport",
                                                   const std::string& product = kProduct) {
    auto reply = std::make_unique<ClientReportResponse>();
    reply->parseXMLString(
        "<?xml version=\"1.0\"?><Report Version=\"1\" Type=\"CommandSetB\"><Command>" + command +
        "</Command><Result>0</Result><Updated>2024-05-06 13:45:00</Updated><Value>"
        "<RemoteCommand><MonitorSerial>" +
        kSerial + "</MonitorSerial><MonitorProduct>" + product + "</MonitorProduct>" + records +
        "</RemoteCommand></Value></Report>");
    return reply;
}

inline std::string Record(unsigned type, const std::string& more = "") {
    return "<Record><Command>" + std::to_string(type) + "</Command><RemoteIDCode>R" +
           std::to_string(type) + "</RemoteIDCode>" + more + "</Record>";
}

// "type=value" of every Information item of a result, in order.
inline std::vector<std::string> Items(const Request& result) {
    std::vector<std::string> items;
    for (const auto& item : result.information)
        items.push_back(item.type + "=" + item.value);
    return items;
}

// A monitor information record as the monitor stores it, with asset texts and a schedule.
inline hg::MonitorInfo StoredRecord() {
    hg::MonitorInfo record;
    record.uuid = std::string("0c6f3b8e");
    hg::AssetInfo asset;
    asset.asset1 = std::string("Room 4");
    asset.asset2 = std::string("Desk 12");
    record.assetInfo = asset;
    hg::MonitorConfiguration configuration;
    configuration.serial = std::string(kSerial);
    configuration.model = std::string(kProduct);
    configuration.standardModeCalibration = 1u;
    hg::SelfCalibrationSchedule schedule;
    schedule.type = 2u;
    schedule.intervalWeek = 3u;
    schedule.timing = std::string("PowerSave");
    configuration.selfCalibrationSchedule = schedule;
    record.monitorConfiguration = configuration;
    return record;
}

// What every command test stands on: the scripted monitor (powered on, every operation done
// unless a test says otherwise), an observer registered as an embedding application's, and
// the log.
class CommandsTest : public testing::Test {
protected:
    CommandsTest()
        : monitor_(new NiceMock<protocol_test::MockMonitorControl>(kSerial, kProduct)),
          scope_(monitor_),
          events_(std::make_shared<std::vector<std::string>>()),
          observer_(new Recorder(events_)) {
        hg::fleetlink::AddMonitorObserverHandlers(observer_);
        hg::fleetlink::config::DetailConfig::Inst()->reset();
        ON_CALL(*monitor_, getPower(_)).WillByDefault(DoAll(SetArgPointee<0>(true), Return(0)));
        ON_CALL(*monitor_, monitorType()).WillByDefault(Return("SelfCalibrationSelfV4"));
    }
    ~CommandsTest() override { hg::fleetlink::RemoveMonitorObserverHandlers(observer_); }

    // The stored CAL data text that getCALDataString hands out.
    void storeCALData(const std::string& text) {
        ON_CALL(*monitor_, getCALDataString(_))
            .WillByDefault(DoAll(testing::SetArgReferee<0>(text), Return(0)));
    }
    void poweredOff() {
        ON_CALL(*monitor_, getPower(_)).WillByDefault(DoAll(SetArgPointee<0>(false), Return(0)));
    }
    const std::vector<std::string>& events() const { return *events_; }

    fleetlink_test::LogCapture log_;
    Poco::SharedPtr<NiceMock<protocol_test::MockMonitorControl>> monitor_;
    protocol_test::MonitorScope scope_;
    std::shared_ptr<std::vector<std::string>> events_;
    hg::fleetlink::MonitorObserver observer_;
};

inline std::string Event(const std::string& name, const std::vector<std::string>& values = {}) {
    std::string line = name + "(" + kSerial + "," + kProduct;
    for (const std::string& value : values)
        line += "," + value;
    return line + ")";
}

}  // namespace commands_test
