// Scripted stand-in of the USB sensor library: sensor objects made from a HID handle, with a
// scripted model id, counted while alive.
#include "standin.h"

namespace {
int model = 1;
int alive = 0;
struct Sensor {
    void* hid;
};
}  // namespace

STANDIN_EXPORT void standin_lumscout_model(int id) { model = id; }
STANDIN_EXPORT int standin_lumscout_alive() { return alive; }

STANDIN_EXPORT void* LUMSCOUTCreateSensorWithHIDHandle(void* hid) {
    if (!hid)
        return nullptr;
    ++alive;
    return new Sensor{hid};
}
STANDIN_EXPORT int LUMSCOUTReleaseSensor(void* sensor) {
    if (!sensor)
        return -1;
    --alive;
    delete static_cast<Sensor*>(sensor);
    return 0;
}
STANDIN_EXPORT int LUMSCOUTGetModelID(void* sensor) { return sensor ? model : -1; }

STANDIN_NAME_ONLY(LUMSCOUTFind)
STANDIN_NAME_ONLY(LUMSCOUTRelease)
STANDIN_NAME_ONLY(LUMSCOUTGetSensor)
STANDIN_NAME_ONLY(LUMSCOUTGetModelName)
STANDIN_NAME_ONLY(LUMSCOUTGetSerialNumber)
STANDIN_NAME_ONLY(LUMSCOUTGetFirmwareVersion)
STANDIN_NAME_ONLY(LUMSCOUTReset)
STANDIN_NAME_ONLY(LUMSCOUTSupportsLEDSetting)
STANDIN_NAME_ONLY(LUMSCOUTGetLEDSetting)
STANDIN_NAME_ONLY(LUMSCOUTSetLEDSetting)
STANDIN_NAME_ONLY(LUMSCOUTMeasureRaw)
STANDIN_NAME_ONLY(LUMSCOUTMeasureXYZ)
STANDIN_NAME_ONLY(LUMSCOUTGetCorrectionSetting)
STANDIN_NAME_ONLY(LUMSCOUTSetCorrectionSetting)
STANDIN_NAME_ONLY(LUMSCOUTGetParamPageAndIndex)
STANDIN_NAME_ONLY(LUMSCOUTSetParamPageAndIndex)
STANDIN_NAME_ONLY(LUMSCOUTGetParamDesc)
STANDIN_NAME_ONLY(LUMSCOUTSetParamDesc)
