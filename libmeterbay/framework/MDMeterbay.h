// The driver base class: template methods around the few operations every instrument
// driver supplies, with playback, correction and recording of every measured colour.
#pragma once

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "codes.h"
#include "meterbay.h"

namespace md {

// Playback of recorded colours instead of measurements.
class Player {
public:
    void init(const std::string& path);
    bool isPlaying() const { return playing_; }
    // The next recorded colour, or an all-zero one past the end of the list.
    colour next();
    const std::vector<colour>& colours() const { return recordedColours_; }

private:
    // False until playback is set up; while false, the measuring methods of MDMeterbay go to the
    // instrument.
    bool playing_ = false;
    // Position in recordedColours_ of the colour that next() hands out.
    uint32_t nextIndex_ = 0;
    std::vector<colour> recordedColours_;
};

// The line a recording holds for one colour: two empty fields, then X, Y, Z in %g notation.
std::string recordLine(const colour& c);

}  // namespace md

// Base of the drivers. A driver must supply the pure virtuals; the other virtuals have defaults to
// override where the instrument can do more. Overriding doMeasureXYZ keeps playback, checks,
// correction and recording in place, while overriding measureXYZ itself bypasses them.
class MDMeterbay {
public:
    // A null name is stored as an empty string.
    MDMeterbay(const MDDeviceID& id, const char* name);
    virtual ~MDMeterbay();
    // Not copyable: the object owns a mutex and an output stream and is known to its users by
    // address.
    MDMeterbay(const MDMeterbay&) = delete;
    MDMeterbay& operator=(const MDMeterbay&) = delete;

    virtual bool isConnected() = 0;
    // Closes first if already open, then calls doOpen and, unless MD_OPEN_KEEP_MODE is set,
    // doSetMode(0, 0, 0). A failure of either leaves the device closed.
    virtual OxError open(MDOpenOptionFlags flags);
    // Returns kFailure if the device was not open, and otherwise kOk.
    virtual OxError close();
    virtual bool isValidConnection();
    virtual const std::string& getSerial() const;
    virtual bool supportsMeasurementSpeed() = 0;
    virtual OxError setMeasurementSpeed(int speed);
    virtual OxError getMeasurementSpeed(int* speed);
    virtual OxError getButtonState(MDButtonState* state);
    virtual bool isCalibrationNecessary() = 0;
    virtual bool supportsAmbient();
    virtual bool supportsReflectance();
    virtual OxError calibrate() = 0;
    // The two overloads share a name, so a derived class that overrides one hides the other from
    // calls made through the derived type. Calls through MDMeterbay find both.
    virtual OxError measureXYZ(colour* result);
    virtual OxError measureXYZ(colour* raw, colour* corrected);
    virtual OxError measureFlickerFMA(double* value);
    virtual OxError updateBlackCancelParam();
    virtual bool hasArm();
    virtual OxError takeOutArm();
    virtual OxError takeInArm();
    virtual bool hasMultipleSensorPosition();
    virtual OxError getSensorPosition(MDSensorPosition* position);
    virtual bool hasTargetMarker();
    virtual OxError setTargetMarkerStatus(MDTargetMarkerStatus status);
    virtual OxError getTargetMarkerStatus(MDTargetMarkerStatus* status);
    virtual bool hasExteriorLight();
    virtual OxError getExteriorLightingState(MDExteriorLightingState* state);
    virtual OxError setExteriorLightingState(MDExteriorLightingState state);
    virtual OxError getExteriorLightEnabled(signed char* enabled, unsigned int* value);
    virtual OxError setExteriorLightEnabled(signed char enabled, unsigned int value);
    virtual OxError getParameterDescription(MDParamPage page, MDParameterDescription* description);
    virtual OxError setParameterDescription(MDParamPage page, MDParameterDescription description);
    virtual OxError applyPlainCorrection();
    virtual OxError applyPlainCorrectionForMonitor(const char* productName, unsigned short monitorCode);
    virtual OxError applyEmissionCorrection(MDObserverKey observer, const char* productName,
                                            unsigned short monitorCode);
    virtual OxError applyPaperWhiteCorrection(MDObserverKey observer);
    virtual void releaseCorrection();
    virtual OxError apply10DegCorrectionFor2DegCorrelatedMeasurement();
    virtual OxError applyPlainCorrectionFor2DegCorrelatedMeasurement();
    virtual OxError apply10DegCorrectionFor2DegCorrectedMeasurement(MDDeviceID reference,
                                                                    const char* productName,
                                                                    unsigned short monitorCode);
    virtual OxError applyPlainCorrectionFor2DegCorrectedMeasurement(MDDeviceID reference,
                                                                    const char* productName,
                                                                    unsigned short monitorCode);
    virtual OxError doGetCorrelationRefCorrectionInfo(MDDeviceID* reference, std::string* productName,
                                                      unsigned short* monitorCode);
    virtual OxError setSensorCalType(MDSensorCalType type);
    virtual OxError doApplyCorrelationCorrection(unsigned long id);
    virtual OxError doReleaseCorrelationCorrection();
    // `matrix` points to one block of nine doubles, a 3x3 matrix. The release passes the identity
    // here, so an implementation must accept it as "no correction".
    virtual OxError doApplyCorrelationMatrix(const double (*matrix)[9],
                                             const MDCorrelationMatrixInfo& info,
                                             const SNX2_Date& date);
    virtual OxError doReleaseCorrelationMatrix();
    virtual unsigned int GetCorrectionTableCount();
    virtual OxError SetCorrectionTableIndex(unsigned int index);
    virtual OxError GetCorrectionTableIndex(unsigned int* index);
    virtual OxError GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size);
    virtual OxError GetCorrectionTableObserver(unsigned int index, MDObserverKey* observer);
    virtual OxError measureSpectralRadiance(double* samples);
    virtual OxError getSpectralRadianceFixedData(unsigned long* first, unsigned long* last,
                                                 unsigned long* step, unsigned long* count);
    virtual OxError measureSpectralRadiance(MDSpectralRadianceData* samples);
    virtual bool isSubprocessManaged() const;
    // A negative result means the device is not open: isOpen stays false and doClose is not called
    // for it.
    virtual OxError doOpen() = 0;
    // Called by close() only while isOpen is true. Its result is ignored, so a driver has to deal
    // with its own closing errors.
    virtual OxError doClose() = 0;
    // Gets a copy of the caller's colour, or null when the caller passed null, which an
    // implementation must expect. Members it cannot measure should be left as they are; one
    // changed to a value that is not finite gets the whole reading refused.
    virtual OxError doMeasureXYZ(colour* result) = 0;
    // Gets a copy of the caller's data or null, as doMeasureXYZ does.
    virtual OxError doMeasureRaw(MDMeasurementData* data);
    virtual OxError setRGBPatchToBeMeasrued(colour patch);
    // Also called from within open(), right after doOpen succeeded, so an implementation can rely
    // on an open device there but not on earlier mode calls.
    virtual OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey illumination,
                              MDObserverKey observer) = 0;
    // The referenced string must outlive the call, since its c_str() goes out through the C
    // interface. A local or temporary string would leave the caller with a dangling pointer.
    virtual const std::string& doGetProbeName(unsigned long index);
    virtual const std::string& doGetProbeSerial(unsigned long index);

    MDDeviceID getDeviceID() const { return deviceID; }
    const std::string& getName() const { return deviceName; }
    const std::string& getProbeName(unsigned long index) { return doGetProbeName(index); }
    const std::string& getProbeSerial(unsigned long index) { return doGetProbeSerial(index); }
    OxError setMode(MDMeasurementMode mode, MDIlluminationKey illumination, MDObserverKey observer);
    OxError measureXYZWithPatch(colour* result, colour patch);
    OxError measureXYZWithPatch(colour* raw, colour* corrected, colour patch);
    // The driver's raw values; values that are not finite are refused (0x80000000, untouched).
    OxError measureRaw(MDMeasurementData* data);
    // One rate for all drivers, not one per device. It is a plain static without a lock, so it
    // should be set before other threads use it.
    static void setBaudrate(const long& rate) { s_baudrate_ = rate; }
    static long baudrate() { return s_baudrate_; }

    // The array sizes are part of the parameter types: a buffer of 32 or 64 characters does not
    // compile where char (*)[33] is expected.
    OxError enumCorrelationCorrection(unsigned long index, MDDeviceID* reference, char (*first)[33],
                                      char (*second)[33], char (*third)[17], unsigned long* id);
    OxError applyCorrelationCorrection(unsigned long id);
    OxError releaseCorrelationCorrection();
    OxError enumCorrelationMatrix(const std::string& productName, unsigned short monitorCode,
                                  unsigned long index, MDDeviceID* reference, char (*name)[33],
                                  unsigned long* id) const;
    OxError applyCorrelationMatrix(unsigned long id);
    OxError releaseCorrelationMatrix();

    // The lower-case names lock and unlock let std::lock_guard<MDMeterbay> hold the driver
    // directly. The thread that holds the lock may take it again, but needs one unlock for each
    // lock.
    void lock() { deviceLock.lock(); }
    void unlock() { deviceLock.unlock(); }

    OxError setRecorder(const std::string& path);
    OxError setPlayer(const std::string& path);

    // Read access for the worker proxy, the options and tests.
    bool opened() const { return isOpen; }
    // The corrector as an opaque pointer, null when none is set. The driver keeps using it, so
    // callers must not free it.
    void* currentCorrector() const { return corrector; }
    unsigned long currentCorrelationCorrectionID() const { return correlationCorrectionID; }
    unsigned long currentCorrelationMatrixID() const { return correlationMatrixID; }
    MDMeasurementMode currentMode() const { return measurementMode; }
    MDIlluminationKey currentIllumination() const { return illuminationKey; }
    MDObserverKey currentObserver() const { return observerKey; }

protected:
    // The chosen corrector becomes current only when the driver accepts its calibration type.
    OxError chooseWithCalType(void* newCorrector, MDSensorCalType type, const char* function);
    // doMeasureXYZ and the corrector, each refusing a colour that is not finite (0x80000000,
    // the caller's colour untouched).
    OxError measureChecked(colour* result);
    // `out` must not be null and a corrector must be set; measureXYZ checks both before it calls.
    // `reading` is taken by value, so `out` may refer to the same colour as its source.
    OxError correctChecked(colour* out, colour reading, OxError rc);
    // Appends one line and flushes it at once, so lines already recorded survive a later crash of
    // the process.
    void record(const colour& c);

    MDDeviceID deviceID;
    std::string deviceName;
    std::string serialNumber;
    // The three mode fields hold what was last requested through setMode, or 0 after an open()
    // that does not keep the mode.
    MDMeasurementMode measurementMode = 0;
    MDIlluminationKey illuminationKey = 0;
    MDObserverKey observerKey = 0;
    // Decides whether close() calls doClose; changed by open() and close().
    bool isOpen = false;
    // Null means readings reach the caller uncorrected.
    void* corrector = nullptr;
    unsigned long correlationCorrectionID = 0;
    unsigned long correlationMatrixID = 0;
    // Both flags start as false; a driver with these abilities sets them, or overrides
    // supportsAmbient and supportsReflectance.
    bool ambientSupported = false;
    bool reflectanceSupported = false;
    // Recursive, so code that already holds the driver can call something that locks it again
    // without blocking itself.
    std::recursive_mutex deviceLock;
    std::ofstream recorder;
    md::Player player;

    static long s_baudrate_;
};

// The dummy instrument of the registry (identifier 299).
class MDMock : public MDMeterbay {
public:
    // Every operation here succeeds without a device. doMeasureXYZ writes nothing, so without
    // playback or a corrector measureXYZ gives the caller back the colour passed in: X = 5 stays X
    // = 5.
    MDMock() : MDMeterbay(299, "Mock") {}
    // The one shared instance, created on first use and living until the program ends; callers
    // must not delete it.
    static MDMock& Inst();
    bool isConnected() override { return true; }
    bool supportsMeasurementSpeed() override { return false; }
    bool isCalibrationNecessary() override { return false; }
    OxError calibrate() override { return md::kNotSupported; }
    OxError doOpen() override { return 0; }
    OxError doClose() override { return 0; }
    OxError doMeasureXYZ(colour*) override { return 0; }
    OxError doSetMode(MDMeasurementMode, MDIlluminationKey, MDObserverKey) override { return 0; }
};
