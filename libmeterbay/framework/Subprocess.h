// The measurement worker process model. This build keeps it switched off: the client starts
// no worker and claims no instrument, the worker's entry point returns at once. The building
// blocks (exchange, dispatch, proxy driver, commands) are in place for a serving loop.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Ipc.h"
#include "MDMeterbay.h"

// The client end of the worker link. It pairs a process pointer with the socket_ it inherits, and
// isLaunched() asks for both.
class MDSubprocess : public IPCConnection {
public:
    static MDSubprocess& Inst();
    bool Supports(const MDDeviceID* ids, unsigned long count) const;
    // Static, so USB recognition can ask without a client object. For instrument 11 a true answer
    // keeps recognise() from loading the vendor SDK in this process and from listing the device.
    static bool IsTargetDeviceID(MDDeviceID id);
    bool isTargetDeviceID(MDDeviceID id) const { return IsTargetDeviceID(id); }
    // Tests pointers only and sends nothing. After adopt(nullptr, s) it is still false, since a
    // socket alone is not enough.
    bool isLaunched() const { return process_ != nullptr && socket_ != nullptr; }
    bool launch(const char* path, const char* second);
    bool relaunch();
    // Leaves process_ and socket_ as they are, so isLaunched() gives the same answer before and
    // after.
    void quit() {}
    // One request and its reply; true when the reply answers the request's command.
    bool executeCommand(const IPCBuffer& request, IPCBuffer& reply, int timeoutMs);

    // Where a launcher stores its worker and the connected socket (and where tests connect
    // the client to their own end of a local socket).
    void adopt(void* process, void* socket) {
        // The previous pair is overwritten without being released here, so a caller who adopts a
        // second time has to keep track of the first.
        process_ = process;
        socket_ = socket;
    }

private:
    MDSubprocess() = default;
    void* process_ = nullptr;
    std::string path_;
    std::string second_;
    // Recursive so that a thread already holding it may lock it again; a plain mutex would
    // deadlock on such a nested call.
    std::recursive_mutex callLock_;
};

// The worker end of the link. It owns the commands, keyed by name, and the set of tokens that
// requests may refer to.
class MDSubprocessApp : public IPCConnection {
public:
    static MDSubprocessApp& Inst();
    ~MDSubprocessApp() override;
    bool Supports() const { return false; }
    int exec(int argc, char** argv);
    // Only clears the flag; nothing is closed or freed here, and a loop learns of it by asking
    // isRunning().
    void exit() { running_ = false; }
    bool isRunning() const { return running_; }
    void readyForConnection(const std::string& serverName);
    IPCBuffer execute(const IPCBuffer& request);
    void clean();
    void checkParentProcess() const;
    size_t commandCount() const { return commands_.size(); }

    // Tokens this worker handed out (device handles and individual IDs); every other token a
    // request carries is refused instead of being used as a pointer.
    void issue(const void* token);
    // A token must be withdrawn when its object goes: a later object can get the same address and
    // would then pass for the old one.
    void withdraw(const void* token);
    bool issued(const void* token) const;

private:
    MDSubprocessApp();
    bool running_ = false;
    void* server_ = nullptr;
    std::map<std::string, std::unique_ptr<IPCCommand>> commands_;
    // Mutable so that a const method such as issued() can lock it.
    mutable std::mutex tokensLock_;
    // A set holds an address once, so a token issued twice is still one entry and one erase
    // removes it. Looking up a pointer compares addresses and reads nothing behind them.
    std::set<const void*> tokens_;
};

// Stands in for a driver whose instrument is held by another process. This side keeps the remote
// token and a few texts, and offers the usual driver interface on top of them.
class MDSubprocessManagedDevice : public MDMeterbay {
public:
    MDSubprocessManagedDevice(const MDDeviceID& id, const char* name, void* remote);

    // Constant, with no question to the worker; isValidConnection() is the separate query about
    // the connection.
    bool isConnected() override { return true; }
    OxError open(MDOpenOptionFlags flags) override;
    OxError close() override;
    bool isValidConnection() override;
    const std::string& getSerial() const override;
    bool supportsMeasurementSpeed() override;
    OxError setMeasurementSpeed(int speed) override;
    OxError getMeasurementSpeed(int* speed) override;
    OxError getButtonState(MDButtonState* state) override;
    bool isCalibrationNecessary() override;
    bool supportsAmbient() override;
    bool supportsReflectance() override;
    OxError calibrate() override;
    OxError measureXYZ(colour* result) override;
    OxError measureXYZ(colour* raw, colour* corrected) override;
    bool hasMultipleSensorPosition() override;
    OxError getSensorPosition(MDSensorPosition* position) override;
    OxError applyPlainCorrection() override;
    OxError applyPlainCorrectionForMonitor(const char* productName, unsigned short code) override;
    OxError applyEmissionCorrection(MDObserverKey observer, const char* productName,
                                    unsigned short code) override;
    OxError applyPaperWhiteCorrection(MDObserverKey observer) override;
    void releaseCorrection() override;
    // The parameters are unnamed because the matching cmd function takes the token alone and has
    // no place for a product name or code.
    OxError apply10DegCorrectionFor2DegCorrectedMeasurement(MDDeviceID, const char*,
                                                            unsigned short) override;
    OxError applyPlainCorrectionFor2DegCorrectedMeasurement(MDDeviceID, const char*,
                                                            unsigned short) override;
    unsigned int GetCorrectionTableCount() override;
    OxError SetCorrectionTableIndex(unsigned int index) override;
    OxError GetCorrectionTableIndex(unsigned int* index) override;
    OxError GetCorrectionTableName(unsigned int index, char* buffer, unsigned int* size) override;
    OxError getSpectralRadianceFixedData(unsigned long* first, unsigned long* last,
                                         unsigned long* step, unsigned long* count) override;
    // Overriding one overload hides the base's others of the same name; the using declaration
    // after it makes them callable again on this type.
    OxError measureSpectralRadiance(MDSpectralRadianceData* samples) override;
    using MDMeterbay::measureSpectralRadiance;
    // Lets a holder of a plain MDMeterbay pointer recognise a proxy without a cast.
    bool isSubprocessManaged() const override { return true; }
    // There is no local device to open: the token arrives through the constructor, and open()
    // itself is overridden.
    OxError doOpen() override { return md::kNotOnPlatform; }
    OxError doClose() override;
    // Measuring goes through the two measureXYZ() overrides instead; this hook refuses and leaves
    // the colour untouched.
    OxError doMeasureXYZ(colour*) override { return md::kNotOnPlatform; }
    // The illumination key stays unnamed because cmd::SetMode() carries only mode and observer.
    OxError doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) override;
    const std::string& doGetProbeName(unsigned long index) override;
    const std::string& doGetProbeSerial(unsigned long index) override;
    bool needsRelaunchSubprocessAtClose() const { return false; }

    void* remoteHandle() const { return remote_; }

private:
    // An address that means something only in the worker. Pass it to the cmd functions and do not
    // dereference it here.
    void* remote_;
    // doGetProbeName() returns a reference while cmd::GetProbeName() returns a string by value, so
    // the text needs a member to live in; a reference to the temporary would dangle.
    std::string probeName_;
    std::string probeSerial_;
    // Mutable because getSerial() is const and still needs somewhere to keep the text it returns
    // by reference.
    mutable std::string serialCache_;
};

namespace cmd {

// Two doubles, the same layout as MDSpectralRadianceData.
struct SpectralSample {
    double wavelength;
    double radiance;
};

// The client side of every command: builds the request, exchanges it through the client and
// reads the reply. The server side is each command's run().
bool Init(const std::string& path);
bool Exit();
OxError EnumConnectedDevices(unsigned index, MDDeviceID& id, void*& individualID);
OxError GetConnectedDevices(std::vector<std::pair<MDDeviceID, void*>>& list);
bool IsConnected(MDDeviceID id);
OxError Open(MDDeviceID id, void*& handle, unsigned flags);
OxError OpenWithIndividualID(void* individualID, void*& handle, MDDeviceID& id);
OxError Close(void* token);
// A bool has no room for an error code, so the return value alone cannot tell a failed exchange
// from a real answer.
bool IsValidConnection(void* token);
std::string GetName(void* token);
std::string GetSerialNumber(void* token);
std::string GetProbeName(void* token, unsigned long index);
std::string GetProbeSerialNumber(void* token, unsigned long index);
bool SupportsMeasurementSpeed(void* token);
OxError SetMeasurementSpeed(void* token, int speed);
OxError GetMeasurementSpeed(void* token, int& speed);
OxError GetButtonState(void* token, MDButtonState& state);
bool IsCalibrationNecessary(void* token);
bool SupportsAmbient(void* token);
bool SupportsReflectance(void* token);
OxError Calibrate(void* token);
bool HasMultipleSensorPosition(void* token);
OxError GetSensorPosition(void* token, MDSensorPosition& position);
OxError SetMode(void* token, MDMeasurementMode mode, MDObserverKey observer);
OxError MeasureXYZ(void* token, colour& c);
OxError MeasureXYZ2(void* token, colour& first, colour& second);
OxError ApplyPlainCorrection(void* token);
OxError ApplyPlainCorrectionForMonitor(void* token, const char* text, unsigned short value);
OxError ApplyEmissionCorrection(void* token, MDObserverKey observer, const char* text,
                                unsigned short value);
OxError ApplyPaperWhiteCorrection(void* token, MDObserverKey observer);
OxError ReleaseCorrection(void* token);
OxError Apply10DegCorrectionFor2DegCorrelatedMeasurement(void* token);
OxError ApplyPlainCorrectionFor2DegCorrelatedMeasurement(void* token);
// Signed here, unsigned in the proxy's GetCorrectionTableCount(): a negative count converted
// unchecked would turn huge, -1 becoming 4294967295.
int GetCorrelationTableCount(void* token);
OxError SetCorrelationTableIndex(void* token, unsigned index);
OxError GetCorrelationTableIndex(void* token, unsigned* index);
OxError GetCorrelationTableName(void* token, unsigned index, char* buffer, unsigned* length);
OxError SetDeviceOption(void* token, const char* key, const char* value);
OxError SetDeviceOptionValue(void* token, const char* key, long value);
OxError GetDeviceOptionValue(void* token, const char* key, long& value);
OxError SetDeviceOptionDoubleValue(void* token, const char* key, double value);
OxError GetDeviceOptionDoubleValue(void* token, const char* key, double& value);
// These are unsigned int, the proxy's outputs unsigned long. Where long has 64 bits the caller's
// pointers cannot be passed on directly, and the values have to go through locals.
OxError SpectralRadianceFixedData(void* token, unsigned& start, unsigned& end, unsigned& step,
                                  unsigned& count);
// The vector carries its own length, unlike the bare pointer of the proxy's
// measureSpectralRadiance(), whose size must be agreed beforehand.
OxError MeasureSpectralRadiance(void* token, std::vector<MDSpectralRadianceData>& samples);

// The 44 command names in table order, and the server's command objects made from them.
const std::vector<std::string>& Names();
std::unique_ptr<IPCCommand> Make(const std::string& name);

// The request Exec would send for SetMode (the frame's body).
IPCBuffer SetModeRequest(void* token, MDMeasurementMode mode, MDObserverKey observer);

}  // namespace cmd
