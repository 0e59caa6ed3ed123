// A scripted instrument driver for the frame's tests: its answers are set by the test and
// every call of a driver operation is recorded.
#pragma once

#include <string>
#include <vector>

#include "MDMeterbay.h"

// A test sets the result fields, runs the frame and then reads what arrived. The calls list keeps
// the order of open, close, measure, mode and patch. The calibration type and the matrix are kept
// as last values instead, and a raw measurement leaves no trace.
class FakeDriver : public MDMeterbay {
public:
    explicit FakeDriver(MDDeviceID id = 900, const char* name = "Fake") : MDMeterbay(id, name) {}

    std::vector<std::string> calls;
    OxError openResult = 0, closeResult = 0, modeResult = 0, measureResult = 0;
    OxError calTypeResult = 0, patchResult = 0, matrixResult = 0;
    colour measured{};
    // Starts at -1, as modeSeen does, so a test can tell a hook that was not reached from one that
    // was given 0.
    MDSensorCalType lastCalType = -1;
    double lastMatrix[9] = {};
    int modeSeen[3] = {-1, -1, -1};

    bool isConnected() override { return true; }
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return 0; }
    OxError doOpen() override {
        calls.push_back("open");
        return openResult;
    }
    OxError doClose() override {
        calls.push_back("close");
        return closeResult;
    }
    OxError doMeasureXYZ(colour* c) override {
        calls.push_back("measure");
        // The colour is copied even when measureResult is a failure, so a test can see what the
        // frame does with values that come with an error.
        if (c)
            *c = measured;
        return measureResult;
    }
    OxError doMeasureRaw(MDMeasurementData* data) override {
        if (data)
            for (int i = 0; i < 3; ++i)
                data->values[i] = i == 0 ? measured.X : i == 1 ? measured.Y : measured.Z;
        return measureResult;
    }
    OxError doSetMode(MDMeasurementMode m, MDIlluminationKey i, MDObserverKey o) override {
        calls.push_back("mode");
        modeSeen[0] = m;
        modeSeen[1] = i;
        modeSeen[2] = o;
        return modeResult;
    }
    OxError setSensorCalType(MDSensorCalType type) override {
        lastCalType = type;
        return calTypeResult;
    }
    // The colour is dropped; a test can see that a patch was announced, but not which one.
    OxError setRGBPatchToBeMeasrued(colour) override {
        calls.push_back("patch");
        return patchResult;
    }
    // m must point at nine doubles, as it is read without a check. The matrix is kept even when
    // matrixResult is a failure.
    OxError doApplyCorrelationMatrix(const double (*m)[9], const MDCorrelationMatrixInfo&,
                                     const SNX2_Date&) override {
        for (int i = 0; i < 9; ++i)
            lastMatrix[i] = (*m)[i];
        return matrixResult;
    }
    OxError doApplyCorrelationCorrection(unsigned long) override { return 0; }
};
