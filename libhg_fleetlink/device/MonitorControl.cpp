#include "device/MonitorControl.h"

#include <mutex>

namespace hg {
namespace fleetlink {
namespace device {
namespace {

std::mutex factoryLock;

MonitorControl::Factory& CurrentFactory() {
    static MonitorControl::Factory factory;
    return factory;
}

}  // namespace

MonitorControl::MonitorControl(const std::string& serialNumber, const std::string& modelName)
    : serial(serialNumber), model(modelName) {}

MonitorControl::~MonitorControl() = default;

MonitorControl::Ptr MonitorControl::GetMonitorControl(const std::string& serial,
                                                      const std::string& model) {
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = CurrentFactory();
    }
    return factory ? factory(serial, model) : Ptr();
}

void MonitorControl::SetFactory(Factory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    CurrentFactory() = std::move(factory);
}

bool MonitorControl::isSelfCalibration() const {
    return monitorType().find("SelfCalibration") != std::string::npos;
}

bool MonitorControl::isSelfCorrection() const {
    return monitorType().find("SelfCorrection") != std::string::npos;
}

bool MonitorControl::isModeFlat() const {
    return monitorType().find("Flat") != std::string::npos;
}

bool MonitorControl::isG5() const {
    return model.value == "ZA114" || model.value == "ZA124";
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
