// The driver classes of the maker's built-in, front and clip-on sensors and of its USB sensor,
// as far as the measurement frame makes and closes them: each stores its identifier, its own
// name and the handle it was made with, and talks to no device while it is constructed.
// Their measuring operations answer "not supported" until the sensor drivers fill them in.
#pragma once

#include <string>

#include "MDMeterbay.h"

class MDQORAColorSensor : public MDMeterbay {
public:
    explicit MDQORAColorSensor(void* hid) : MDQORAColorSensor(301, "Built-In Hover Sensor", hid) {}

    void* getHandle() const { return hid_; }

    bool isConnected() override { return hid_ != nullptr; }
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override { return md::kOk; }
    OxError doClose() override { return md::kOk; }
    OxError doMeasureXYZ(colour*) override { return md::kNotSupported; }
    OxError doSetMode(MDMeasurementMode, MDIlluminationKey, MDObserverKey) override {
        return md::kOk;
    }

    virtual OxError clear9PointsCorrection() { return md::kNotSupported; }
    virtual OxError applyCorrelationCorrection(unsigned long, colour) { return md::kNotSupported; }
    virtual OxError copyCurrentCorrelationData(MDCorrelationData**) { return md::kNotSupported; }
    virtual OxError setCorrelationData(const MDCorrelationData&, const colour*) {
        return md::kNotSupported;
    }
    virtual OxError getCurrentCorrelationDataDescAndID(MDParameterDescription*, unsigned long*,
                                                       unsigned long*) {
        return md::kNotSupported;
    }
    using MDMeterbay::applyCorrelationCorrection;

protected:
    MDQORAColorSensor(MDDeviceID id, const char* name, void* hid) : MDMeterbay(id, name), hid_(hid) {}

private:
    void* hid_;
};

#define MD_FRONT_SENSOR(Class, Base, Id, Name)                                    \
    class Class : public Base {                                                   \
    public:                                                                       \
        explicit Class(void* hid) : Base(Id, Name, hid) {}                        \
                                                                                  \
    protected:                                                                    \
        Class(MDDeviceID id, const char* name, void* hid) : Base(id, name, hid) {} \
    };

MD_FRONT_SENSOR(MDQORADeziRodizColorSensor, MDQORAColorSensor, 302, "QORA Integrated Front Sensor")
MD_FRONT_SENSOR(MDQORADeziRodizColorSensorBioMetalArm, MDQORADeziRodizColorSensor, 302,
                "QORA Integrated Front Sensor")
MD_FRONT_SENSOR(MDQORADeziRodizMonochroSensor, MDQORADeziRodizColorSensor, 302,
                "QORA Integrated Front Sensor")
MD_FRONT_SENSOR(MDQORADeziRodizMonochroSensorBioMetalArm, MDQORADeziRodizMonochroSensor, 302,
                "QORA Integrated Front Sensor")
MD_FRONT_SENSOR(MDQORADeziRodizColorSensorSimplified, MDQORADeziRodizColorSensor, 303,
                "QORA Integrated Front Sensor")
MD_FRONT_SENSOR(MDQORAIFSv3, MDQORAColorSensor, 304, "Integrated Front Sensor V3")
MD_FRONT_SENSOR(MDQORAHoverSensorV2, MDQORAColorSensor, 305, "Hover Sensor Version 2")
#undef MD_FRONT_SENSOR

// The maker's USB sensor; owns its lumscout sensor object and frees it when it closes.
class MDQORATZ2 : public MDMeterbay {
public:
    explicit MDQORATZ2(void* sensor) : MDMeterbay(19, "TZ2 Sensor"), sensor_(sensor) {}
    ~MDQORATZ2() override { releaseSensor(); }

    bool isConnected() override { return sensor_ != nullptr; }
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override { return md::kOk; }
    OxError doClose() override {
        releaseSensor();
        return md::kOk;
    }
    OxError doMeasureXYZ(colour*) override { return md::kNotSupported; }
    OxError doSetMode(MDMeasurementMode, MDIlluminationKey, MDObserverKey) override {
        return md::kOk;
    }
    OxError getCorrelationIndex(unsigned int*, unsigned int*) { return md::kNotSupported; }
    OxError setCorrelationIndex(unsigned int, unsigned int) { return md::kNotSupported; }

private:
    void releaseSensor();
    void* sensor_;
};
