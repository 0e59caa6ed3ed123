// The front of a JETI spectroradiometer in the registry: each open builds a fresh serial-port
// implementation that owns the port until the front closes it.
#pragma once

#include "MDMeterbay.h"

namespace md {

template <typename Implementation, MDDeviceID ImplementationID>
class JetiFront : public MDMeterbay {
public:
    JetiFront(const MDDeviceID& id, const char* name) : MDMeterbay(id, name) {}
    ~JetiFront() override { delete implementation; }

    // The probe is a real open(0) followed by close(), not a passive query, so a positive answer
    // takes as long as opening the instrument does.
    bool isConnected() override {
        if (negative(open(0)))
            return false;
        close();
        return true;
    }
    bool supportsMeasurementSpeed() override {
        return implementation && implementation->supportsMeasurementSpeed();
    }
    bool isCalibrationNecessary() override {
        return implementation && implementation->isCalibrationNecessary();
    }
    OxError calibrate() override { return kNotSupported; }
    bool hasTargetMarker() override { return true; }
    OxError setTargetMarkerStatus(MDTargetMarkerStatus status) override {
        if (!implementation)
            return kFailure;
        // Status 0 switches the laser on and every other value switches it off;
        // getTargetMarkerStatus reports with the same 0 and 1.
        return implementation->setLaser(status == 0) ? kOk : kFailure;
    }
    OxError getTargetMarkerStatus(MDTargetMarkerStatus* status) override {
        if (!implementation || !status)
            return kFailure;
        // Starting from false gives *status a defined value, 1, even if getLaser fails without
        // writing; callers have to go by the return code.
        bool on = false;
        const bool answered = implementation->getLaser(&on);
        *status = on ? 0 : 1;
        return answered ? kOk : kFailure;
    }
    OxError doOpen() override {
        // A repeated open first closes and deletes the former object, since the assignment below
        // would otherwise lose the pointer and leave its port held.
        if (implementation)
            doClose();
        implementation = new Implementation(ImplementationID, deviceName.c_str());
        const OxError rc = implementation->doOpen();
        if (negative(rc)) {
            // Deleting the failed object at once keeps the rule the other methods rely on: a
            // non-null pointer means that doOpen succeeded.
            delete implementation;
            implementation = nullptr;
            return rc;
        }
        serialNumber = implementation->getSerial();
        // The instrument's own name replaces the registry name, so the next open hands this one to
        // the constructor.
        deviceName = implementation->getName();
        return rc;
    }
    OxError doClose() override {
        if (!implementation)
            return kOk;
        const OxError rc = implementation->doClose();
        // The object goes even when closing reported a failure; a second doClose then finds null
        // and returns kOk.
        delete implementation;
        implementation = nullptr;
        return rc;
    }
    OxError doMeasureXYZ(colour* result) override {
        return implementation ? implementation->doMeasureXYZ(result) : kFailure;
    }
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                      MDObserverKey observer) override {
        return implementation ? implementation->doSetMode(mode, illumination, observer) : kFailure;
    }
    bool setSync() { return implementation && implementation->setSync(); }
    Implementation* currentImplementation() const { return implementation; }

private:
    Implementation* implementation = nullptr;
};

}  // namespace md
