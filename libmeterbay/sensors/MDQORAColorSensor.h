// Drivers of the maker's own sensors: the hover sensor built into a monitor (and the clip-on
// sensor), the integrated front sensors with their arm, simplified and monochrome kinds, the
// front sensor V3 with the version-2 hover sensor, all reached through the monitor's HID
// handle and the sensor interface library; and the USB sensor, reached through lumscout.
// The framework makes them only from a HID handle and deletes them when they are closed.
#pragma once

#include <string>

#include "MDMeterbay.h"
#include "SensorRecords.h"

class MDQORAColorSensor : public MDMeterbay {
public:
    explicit MDQORAColorSensor(void* hidHandle);
    MDQORAColorSensor(void* hidHandle, MDDeviceID id, const char* name);
    ~MDQORAColorSensor() override;

    void* getHandle() const { return hid_; }

    bool isConnected() override { return true; }
    bool isValidConnection() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return true; }
    OxError calibrate() override;
    bool hasArm() override { return true; }
    OxError takeOutArm() override;
    OxError takeInArm() override;
    bool hasMultipleSensorPosition() override { return true; }
    OxError getSensorPosition(MDSensorPosition* position) override;
    OxError doGetCorrelationRefCorrectionInfo(MDDeviceID* reference, std::string* productName,
                                              unsigned short* monitorCode) override;
    OxError doApplyCorrelationCorrection(unsigned long id) override;
    OxError doReleaseCorrelationCorrection() override;
    OxError doApplyCorrelationMatrix(const double (*matrix)[9], const MDCorrelationMatrixInfo& info,
                                     const SNX2_Date& date) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                      MDObserverKey observer) override;

    // Resets the sensor's correction table to neutral values.
    virtual OxError clear9PointsCorrection();

    static void LoadSDK();
    // Throws a negative code as a bare OxError; the correlation members catch it.
    void throwOxError(OxError rc) const;
    colour toColour(SENCAL_StdXYZ xyz) const;

    // Correlation data of the sensor's tables.
    void setUserSensorDataIndex() const;
    MDSNX2CorrelationDataEx getFactoryCorrelationData() const;
    OxError getSNX2CorrelationData(MDSNX2CorrelationDataEx* out) const;
    void setCorrelationData(const MDSNX2CorrelationDataEx& data, const MDCorrelationInfo& info,
                            const SNX2_Date& date) const;
    void setCorrelationData(const MDSNX2CorrelationDataEx& data);
    OxError setCorrelationLumiParam(const MDSNX2LuminanceLevelCorrectionParams& params) const;
    OxError getCorrelationLumiParam(MDSNX2LuminanceLevelCorrectionParams* params) const;
    OxError setCorrelationDataDesc(const MDCorrelationDataDesc& desc) const;
    OxError getCorrelationDataDesc(MDCorrelationDataDesc* desc) const;
    OxError setCorrelationMatrixData(const double (&table)[8][3]) const;
    OxError getCorrelationMatrixData(double (&table)[8][3]) const;
    OxError copyCurrentCorrelationData(MDCorrelationData** out);
    OxError setCorrelationData(const MDCorrelationData& data, const colour* measured);
    OxError getCurrentCorrelationDataDescAndID(MDParameterDescription* description,
                                               unsigned long* correlationID,
                                               unsigned long* matrixID);

    // Correlation corrections.
    using MDMeterbay::applyCorrelationCorrection;
    OxError applyCorrelationCorrection(unsigned long id, colour measured);
    OxError setSNX2CorrelationData(const MDSNX2CorrelationDataEx& data, const colour* measured);
    double getJRVCorrectionParam(double targetBrightness, double luminance) const;
    void adjustCorrelationDataForUnstableUniformity(SENCAL_CALDATA_USERPROOF* record,
                                                    double targetBrightness,
                                                    double luminance) const;

protected:
    // One sensor call on the handle under the monitor lock.
    OxError lockedCall(int index) const;

    // A catalogued correlation (readingfix's data by id) or, for id 0, the factory data,
    // written to the user data with the correlation's criterion description.
    template <typename Data, typename Self>
    static OxError applyCatalogued(const Self& self, unsigned long id,
                                   OxError (*fetch)(unsigned long, Data*)) {
        try {
            Data data{};
            MDCorrelationInfo info{};
            SNX2_Date date{};
            if (id == 0) {
                data = self.getFactoryCorrelationData();
            } else {
                self.throwOxError(fetch(id, &data));
                MDGetCorrelationInfo(id, &info);
                MDGetCorrelationDataDate(id, &date);
            }
            self.setCorrelationData(data, info, date);
            return md::kOk;
        } catch (OxError code) {
            return code;
        }
    }

private:
    // Recalculates `data` for a measured colour: the uniformity factor is read first, so a
    // refused factor or a failed read leaves the sensor untouched; then the luminance-level
    // parameters are written and the recalculated record replaces the data set's.
    void recalculate(MDSNX2CorrelationDataEx& data, const colour& measured) const;

    void* hid_;
};

class MDQORADeziRodizColorSensor : public MDQORAColorSensor {
public:
    explicit MDQORADeziRodizColorSensor(void* hidHandle);
    ~MDQORADeziRodizColorSensor() override = default;

    bool isCalibrationNecessary() override { return true; }
    bool hasArm() override { return false; }
    OxError takeOutArm() override { return md::kNotSupported; }
    OxError takeInArm() override { return md::kNotSupported; }
    bool hasMultipleSensorPosition() override { return false; }
    // The fixed sensor's only position, 0, without asking the sensor.
    OxError getSensorPosition(MDSensorPosition* position) override;

    static void LoadSDK();

protected:
    void setID(MDDeviceID id) { deviceID = id; }
    void setName(const char* name) { deviceName = name; }
};

class MDQORADeziRodizColorSensorSimplified : public MDQORADeziRodizColorSensor {
public:
    explicit MDQORADeziRodizColorSensorSimplified(void* hidHandle);
    ~MDQORADeziRodizColorSensorSimplified() override = default;

    bool isCalibrationNecessary() override { return true; }
    bool hasArm() override { return true; }
    OxError takeOutArm() override;
    OxError takeInArm() override;
    bool hasMultipleSensorPosition() override { return true; }
    OxError getSensorPosition(MDSensorPosition* position) override;
    OxError doMeasureXYZ(colour* result) override;
};

class MDQORADeziRodizColorSensorBioMetalArm : public MDQORADeziRodizColorSensorSimplified {
public:
    explicit MDQORADeziRodizColorSensorBioMetalArm(void* hidHandle);
    ~MDQORADeziRodizColorSensorBioMetalArm() override = default;

    // Arm movements with the sensor library's 10 s limit when it offers the timed calls.
    OxError takeOutArm() override;
    OxError takeInArm() override;
    OxError doMeasureXYZ(colour* result) override;
};

class MDQORADeziRodizMonochroSensor : public MDQORADeziRodizColorSensor {
public:
    explicit MDQORADeziRodizMonochroSensor(void* hidHandle);
    ~MDQORADeziRodizMonochroSensor() override = default;
};

class MDQORADeziRodizMonochroSensorBioMetalArm : public MDQORADeziRodizColorSensorBioMetalArm {
public:
    explicit MDQORADeziRodizMonochroSensorBioMetalArm(void* hidHandle);
    ~MDQORADeziRodizMonochroSensorBioMetalArm() override = default;
};

class MDQORAIFSv3 : public MDQORADeziRodizColorSensor {
public:
    explicit MDQORAIFSv3(void* hidHandle);
    ~MDQORAIFSv3() override;

    bool isConnected() override { return true; }
    bool isValidConnection() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return true; }
    OxError calibrate() override;
    OxError updateBlackCancelParam() override;
    bool hasArm() override { return true; }
    OxError takeOutArm() override;
    OxError takeInArm() override;
    bool hasMultipleSensorPosition() override { return true; }
    OxError getSensorPosition(MDSensorPosition* position) override;
    OxError doApplyCorrelationCorrection(unsigned long id) override;
    OxError doReleaseCorrelationCorrection() override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError setRGBPatchToBeMeasrued(colour patch) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                      MDObserverKey observer) override;

    // The sensor's RGB-to-XYZ conversion parameters: factory data out, user data in.
    MDIFSv3CorrelationData getFactoryCorrelationData() const;
    void setCorrelationData(const MDIFSv3CorrelationData& data, const MDCorrelationInfo& info,
                            const SNX2_Date& date) const;
};

class MDQORAHoverSensorV2 : public MDQORAIFSv3 {
public:
    explicit MDQORAHoverSensorV2(void* hidHandle);
    ~MDQORAHoverSensorV2() override;

    OxError setRGBPatchToBeMeasrued(colour) override { return md::kNotSupported; }
    static void LoadSDK();
};

// The maker's USB sensor; owns its lumscout sensor object until it closes.
class MDQORATZ2 : public MDMeterbay {
public:
    explicit MDQORATZ2(void* sensor);
    ~MDQORATZ2() override;

    bool isConnected() override;
    bool isValidConnection() override;
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    bool hasExteriorLight() override { return true; }
    OxError getExteriorLightingState(MDExteriorLightingState* state) override;
    OxError setExteriorLightingState(MDExteriorLightingState state) override;
    OxError getExteriorLightEnabled(signed char* enabled, unsigned int* value) override;
    OxError setExteriorLightEnabled(signed char enabled, unsigned int value) override;
    OxError getParameterDescription(MDParamPage page, MDParameterDescription* description) override;
    OxError setParameterDescription(MDParamPage page, MDParameterDescription description) override;
    OxError doOpen() override;
    OxError doClose() override;
    OxError doMeasureXYZ(colour* result) override;
    OxError doMeasureRaw(MDMeasurementData* data) override;
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                      MDObserverKey observer) override;

    virtual OxError getCorrelationIndex(unsigned int* first, unsigned int* second);
    virtual OxError setCorrelationIndex(unsigned int first, unsigned int second);

    static void LoadSDK();
    void throwOxError(OxError rc) const;

private:
    void* sensor_;
};
