#include "DllModule.h"
#include "MDQORAColorSensor.h"

void MDQORATZ2::releaseSensor() {
    if (!sensor_)
        return;
    try {
        auto& lumscout = DllLiblumscout::Inst();
        if (auto release = lumscout.fn<lumscout_fn::ReleaseSensorFn>(lumscout_fn::ReleaseSensor))
            release(sensor_);
    } catch (const load_dll_exception&) {
    }
    sensor_ = nullptr;
}
