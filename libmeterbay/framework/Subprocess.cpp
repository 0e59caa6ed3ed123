/*
 * Carries instrument calls between a client and a worker process over a local socket whose
 * functions are looked up in a library at run time. On the client side, executeCommand sends one
 * request and accepts the reply only when it starts with the same command name. The worker must
 * get its connection from readyForConnection first; execute then picks the handler by the name at
 * the head of a request. The proxy driver stands in for a local instrument: it passes its calls on
 * through the cmd functions with the remote handle it holds, and hands results to the caller only
 * when the code is not negative.
 */
#include "Subprocess.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "DllModule.h"
#include "Logger.h"
#include "Numbers.h"

// ---- Client ----------------------------------------------------------------------------------

MDSubprocess& MDSubprocess::Inst() {
    // Built on the first call; the language makes this safe even when several threads arrive at
    // once.
    static MDSubprocess client;
    return client;
}

bool MDSubprocess::Supports(const MDDeviceID*, unsigned long) const { return false; }
bool MDSubprocess::IsTargetDeviceID(MDDeviceID) { return false; }
bool MDSubprocess::launch(const char*, const char*) { return isLaunched(); }
bool MDSubprocess::relaunch() { return !path_.empty() && isLaunched(); }

// Returns true only after a full exchange: request written, reply readable in time, reply read,
// and names equal. On success the name has already been read from the reply, so the caller goes on
// with what follows it.
bool MDSubprocess::executeCommand(const IPCBuffer& request, IPCBuffer& reply, int timeoutMs) {
    if (!isLaunched())
        return false;
    // Held from the write to the end of the read, so two threads cannot mix their requests and
    // replies on the one socket. The mutex is recursive, so a thread that already holds it can
    // call in again.
    std::lock_guard<std::recursive_mutex> hold(callLock_);
    if (!writeBuffer(request))
        return false;
    auto& pw = DllLibpipewell::Inst();
    auto wait = pw.fn<pipewell_fn::WaitFn>(pipewell_fn::LocalSocketWaitForReadableState);
    int flag = 0;
    // Data is ready only when the wait returns nonzero and leaves the flag at 0; a nonzero flag
    // counts as failure even if the call itself succeeded.
    if (!wait || !wait(socket_, timeoutMs, &flag) || flag)
        return false;
    if (!readBuffer(reply))
        return false;
    // Back to the start, because the command name is the first string in the request and is needed
    // for the comparison.
    request.setPosition(0);
    const std::string asked = request.readString();
    const std::string answered = reply.readString();
    return asked == answered;
}

// ---- Worker ----------------------------------------------------------------------------------

MDSubprocessApp& MDSubprocessApp::Inst() {
    static MDSubprocessApp app;
    return app;
}

// Fills the table from command name to handler once, so execute only has to look names up.
MDSubprocessApp::MDSubprocessApp() {
    for (const auto& name : cmd::Names())
        commands_[name] = cmd::Make(name);
}

MDSubprocessApp::~MDSubprocessApp() {
    // An exception leaving a destructor would end the process, so whatever clean() throws stops
    // here.
    try {
        clean();
    } catch (...) {
    }
}

int MDSubprocessApp::exec(int, char**) { return 1; }

// Blocks until a client has connected, and throws on every failure. If accepting fails, server_
// stays set, so another call throws at once until clean() has reset it.
void MDSubprocessApp::readyForConnection(const std::string& serverName) {
    if (server_)
        throw std::runtime_error("Local server already exists.");
    auto& pw = DllLibpipewell::Inst();
    auto create = pw.fn<pipewell_fn::ServerCreateFn>(pipewell_fn::LocalServerCreateWithName);
    auto wait = pw.fn<pipewell_fn::WaitFn>(pipewell_fn::LocalServerWaitForNewConnection);
    auto accept = pw.fn<pipewell_fn::AcceptFn>(pipewell_fn::LocalServerAccept);
    // All three functions are checked before the server is created, so a library lacking one of
    // them leaves no half-made server behind.
    if (!create || !wait || !accept)
        throw load_dll_exception();
    server_ = create(serverName.c_str());
    if (!server_)
        throw std::runtime_error("Failed to create local server.");
    for (;;) {
        int flag = 0;
        if (wait(server_, 1000, &flag) && flag == 0)
            break;
        // Without this check a worker whose parent ended before connecting would wait forever.
        // With a wait of 1000 ms and a pause of 100 ms, the check comes round about every 1.1
        // seconds.
        checkParentProcess();
        // A wait that fails at once would otherwise turn this loop into a busy one.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    socket_ = accept(server_);
    if (!socket_)
        throw std::runtime_error("Failed to accept.");
}

// Reading the name moves the request on, so the handler starts at its own arguments. An unknown
// name gives an empty buffer, not an exception.
IPCBuffer MDSubprocessApp::execute(const IPCBuffer& request) {
    const std::string name = request.readString();
    const auto it = commands_.find(name);
    if (it == commands_.end())
        return IPCBuffer();
    return it->second->run(request);
}

// The connection is closed before the server it came from. Clearing server_ keeps a second call
// from releasing it twice. The command table is emptied too, so execute finds no handler
// afterwards.
void MDSubprocessApp::clean() {
    closeSocket();
    if (server_) {
        auto& pw = DllLibpipewell::Inst();
        if (auto release = pw.fn<pipewell_fn::ReleaseFn>(pipewell_fn::LocalServerRelease))
            release(server_);
        server_ = nullptr;
    }
    commands_.clear();
}

void MDSubprocessApp::checkParentProcess() const {
    // A process that outlives its parent is normally adopted by process 1, so an id of 1 or less
    // means the parent is gone.
    if (getppid() <= 1)
        throw std::runtime_error("Parent process is invalid.");
}

void MDSubprocessApp::issue(const void* token) {
    // Null is never recorded, so issued(nullptr) is always false.
    if (!token)
        return;
    std::lock_guard<std::mutex> hold(tokensLock_);
    tokens_.insert(token);
}

void MDSubprocessApp::withdraw(const void* token) {
    std::lock_guard<std::mutex> hold(tokensLock_);
    tokens_.erase(token);
}

bool MDSubprocessApp::issued(const void* token) const {
    std::lock_guard<std::mutex> hold(tokensLock_);
    return tokens_.count(token) != 0;
}

// ---- Proxy driver ----------------------------------------------------------------------------

MDSubprocessManagedDevice::MDSubprocessManagedDevice(const MDDeviceID& id, const char* name,
                                                     void* remote)
    : MDMeterbay(id, name), remote_(remote) {
    // A handle that is already there counts as an open device, so close() works without a prior
    // open().
    isOpen = remote != nullptr;
}

OxError MDSubprocessManagedDevice::open(MDOpenOptionFlags flags) {
    const OxError rc = cmd::Open(deviceID, remote_, flags);
    if (!md::negative(rc)) {
        md::Logger::get().log(2, this, MD_FUNCTION, "Open device via mdsubprocess.");
        isOpen = true;
        // The worker's name replaces the one given at construction; an empty answer keeps the old
        // one.
        const std::string name = cmd::GetName(remote_);
        if (!name.empty())
            deviceName = name;
    }
    return rc;
}

OxError MDSubprocessManagedDevice::close() {
    if (!isOpen)
        return md::kFailure;
    // Cleared before the command is sent: the device counts as closed even if the worker reports
    // an error, and a second close() fails without reaching the worker.
    isOpen = false;
    return doClose();
}

bool MDSubprocessManagedDevice::isValidConnection() { return cmd::IsValidConnection(remote_); }

const std::string& MDSubprocessManagedDevice::getSerial() const {
    // Asked for on first use and then kept. An empty answer is not remembered as final, so the
    // next call asks again.
    if (serialNumber.empty())
        const_cast<MDSubprocessManagedDevice*>(this)->serialNumber = cmd::GetSerialNumber(remote_);
    return serialNumber;
}

bool MDSubprocessManagedDevice::supportsMeasurementSpeed() {
    return cmd::SupportsMeasurementSpeed(remote_);
}
OxError MDSubprocessManagedDevice::setMeasurementSpeed(int speed) {
    return cmd::SetMeasurementSpeed(remote_, speed);
}
OxError MDSubprocessManagedDevice::getMeasurementSpeed(int* speed) {
    // Received in a local first, so a failed call leaves the caller's value untouched; a null
    // pointer just drops the result.
    int value = 0;
    const OxError rc = cmd::GetMeasurementSpeed(remote_, value);
    if (!md::negative(rc) && speed)
        *speed = value;
    return rc;
}
OxError MDSubprocessManagedDevice::getButtonState(MDButtonState* state) {
    MDButtonState value = 0;
    const OxError rc = cmd::GetButtonState(remote_, value);
    if (!md::negative(rc) && state)
        *state = value;
    return rc;
}
bool MDSubprocessManagedDevice::isCalibrationNecessary() {
    return cmd::IsCalibrationNecessary(remote_);
}
bool MDSubprocessManagedDevice::supportsAmbient() { return cmd::SupportsAmbient(remote_); }
bool MDSubprocessManagedDevice::supportsReflectance() { return cmd::SupportsReflectance(remote_); }
OxError MDSubprocessManagedDevice::calibrate() { return cmd::Calibrate(remote_); }

OxError MDSubprocessManagedDevice::measureXYZ(colour* result) {
    colour c{};
    const OxError rc = cmd::MeasureXYZ(remote_, c);
    // The worker's reply is bytes from another process: a colour that is no number is refused.
    if (!md::negative(rc) && !md::IsFiniteColour(c))
        return md::kFailure;
    if (!md::negative(rc) && result)
        *result = c;
    return rc;
}

OxError MDSubprocessManagedDevice::measureXYZ(colour* raw, colour* corrected) {
    colour a{}, b{};
    const OxError rc = cmd::MeasureXYZ2(remote_, a, b);
    // Both colours must be finite: one bad value refuses the pair, and neither output is written.
    if (!md::negative(rc) && !(md::IsFiniteColour(a) && md::IsFiniteColour(b)))
        return md::kFailure;
    if (!md::negative(rc)) {
        if (raw)
            *raw = a;
        if (corrected)
            *corrected = b;
    }
    return rc;
}

bool MDSubprocessManagedDevice::hasMultipleSensorPosition() {
    return cmd::HasMultipleSensorPosition(remote_);
}
OxError MDSubprocessManagedDevice::getSensorPosition(MDSensorPosition* position) {
    MDSensorPosition value = 0;
    const OxError rc = cmd::GetSensorPosition(remote_, value);
    if (!md::negative(rc) && position)
        *position = value;
    return rc;
}
OxError MDSubprocessManagedDevice::applyPlainCorrection() {
    return cmd::ApplyPlainCorrection(remote_);
}
OxError MDSubprocessManagedDevice::applyPlainCorrectionForMonitor(const char* productName,
                                                                  unsigned short code) {
    return cmd::ApplyPlainCorrectionForMonitor(remote_, productName, code);
}
OxError MDSubprocessManagedDevice::applyEmissionCorrection(MDObserverKey observer,
                                                           const char* productName,
                                                           unsigned short code) {
    return cmd::ApplyEmissionCorrection(remote_, observer, productName, code);
}
OxError MDSubprocessManagedDevice::applyPaperWhiteCorrection(MDObserverKey observer) {
    return cmd::ApplyPaperWhiteCorrection(remote_, observer);
}
void MDSubprocessManagedDevice::releaseCorrection() { cmd::ReleaseCorrection(remote_); }
// Only the remote handle goes to the worker; the device, product name and code passed here are
// ignored.
OxError MDSubprocessManagedDevice::apply10DegCorrectionFor2DegCorrectedMeasurement(
    MDDeviceID, const char*, unsigned short) {
    return cmd::Apply10DegCorrectionFor2DegCorrelatedMeasurement(remote_);
}
OxError MDSubprocessManagedDevice::applyPlainCorrectionFor2DegCorrectedMeasurement(
    MDDeviceID, const char*, unsigned short) {
    return cmd::ApplyPlainCorrectionFor2DegCorrelatedMeasurement(remote_);
}
unsigned int MDSubprocessManagedDevice::GetCorrectionTableCount() {
    return static_cast<unsigned int>(cmd::GetCorrelationTableCount(remote_));
}
OxError MDSubprocessManagedDevice::SetCorrectionTableIndex(unsigned int index) {
    return cmd::SetCorrelationTableIndex(remote_, index);
}
OxError MDSubprocessManagedDevice::GetCorrectionTableIndex(unsigned int* index) {
    return cmd::GetCorrelationTableIndex(remote_, index);
}
OxError MDSubprocessManagedDevice::GetCorrectionTableName(unsigned int index, char* buffer,
                                                          unsigned int* size) {
    return cmd::GetCorrelationTableName(remote_, index, buffer, size);
}
OxError MDSubprocessManagedDevice::getSpectralRadianceFixedData(unsigned long* first,
                                                                unsigned long* last,
                                                                unsigned long* step,
                                                                unsigned long* count) {
    // The cmd function fills plain unsigned values, which are widened to unsigned long on copying.
    // Each output may be null on its own.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const OxError rc = cmd::SpectralRadianceFixedData(remote_, a, b, c, d);
    if (!md::negative(rc)) {
        if (first)
            *first = a;
        if (last)
            *last = b;
        if (step)
            *step = c;
        if (count)
            *count = d;
    }
    return rc;
}
OxError MDSubprocessManagedDevice::measureSpectralRadiance(MDSpectralRadianceData* samples) {
    std::vector<MDSpectralRadianceData> received;
    const OxError rc = cmd::MeasureSpectralRadiance(remote_, received);
    if (!md::negative(rc) && samples)
        std::copy(received.begin(), received.end(), samples);
    return rc;
}
OxError MDSubprocessManagedDevice::doClose() { return cmd::Close(remote_); }
// The illumination key is not sent; the worker gets only the mode and the observer.
OxError MDSubprocessManagedDevice::doSetMode(MDMeasurementMode mode, MDIlluminationKey,
                                             MDObserverKey observer) {
    return cmd::SetMode(remote_, mode, observer);
}
const std::string& MDSubprocessManagedDevice::doGetProbeName(unsigned long index) {
    // The returned reference points to this member, which the next call overwrites for any index,
    // so copy the text before asking for another probe.
    probeName_ = cmd::GetProbeName(remote_, index);
    return probeName_;
}
const std::string& MDSubprocessManagedDevice::doGetProbeSerial(unsigned long index) {
    probeSerial_ = cmd::GetProbeSerialNumber(remote_, index);
    return probeSerial_;
}
