// The worker's commands: each request names its command first and carries the command's
// fields; the worker answers with the name, the result of its call and the call's out-values.
#include <functional>

#include "Subprocess.h"

namespace cmd {

namespace {

// One limit for every command, so it also has to cover a measurement or a calibration.
constexpr int kTimeoutMs = 60000;

// Starts a request with the command name; the caller appends the fields in exactly the order the
// command's body reads them, since nothing in the code here labels them.
IPCBuffer request(const char* name) {
    IPCBuffer b;
    b.writeString(name);
    return b;
}

// Every client call goes through here. On false the callers return their own fallback without
// reading the reply. On true they start reading at the result, not at the name that Command::run
// writes first, so they count on the name having been consumed.
bool exchange(const IPCBuffer& req, IPCBuffer& reply) {
    return MDSubprocess::Inst().executeCommand(req, reply, kTimeoutMs);
}

// The handle a request names, when this worker issued it; null otherwise, which the
// measurement interface refuses like any null handle.
void* checked(void* token) { return MDSubprocessApp::Inst().issued(token) ? token : nullptr; }

// Shared client half of the commands that send a handle and get back only a result code. A failed
// exchange and a reply without a code both end as kFailure.
OxError tokenOnly(const char* name, void* token) {
    IPCBuffer req = request(name), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// False stands for the answer no as well as for a failed exchange; the caller cannot tell them
// apart.
bool tokenBool(const char* name, void* token) {
    IPCBuffer req = request(name), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return false;
    return reply.read<bool>(false);
}

// The index is sent only for commands whose body reads one, such as the probe texts, and travels
// as 32 bits. A failed exchange gives an empty string, just like an empty answer.
std::string tokenString(const char* name, void* token, bool withIndex, unsigned long index) {
    IPCBuffer req = request(name), reply;
    req.writePointer(token);
    if (withIndex)
        req.write(static_cast<uint32_t>(index));
    if (!exchange(req, reply))
        return std::string();
    return reply.readString();
}

// The order x, y, X, Y, Z must match readColour, as the values carry no labels.
void writeColour(IPCBuffer& b, const colour& c) {
    b.write(c.x);
    b.write(c.y);
    b.write(c.X);
    b.write(c.Y);
    b.write(c.Z);
}

// Mirror of writeColour; 0.0 is the fallback for each value.
void readColour(const IPCBuffer& b, colour& c) {
    c.x = b.read<double>(0.0);
    c.y = b.read<double>(0.0);
    c.X = b.read<double>(0.0);
    c.Y = b.read<double>(0.0);
    c.Z = b.read<double>(0.0);
}

using Body = std::function<void(const IPCBuffer& request, IPCBuffer& reply)>;

// Pairs a command name with its body. Both are held by value, so a command does not depend on the
// table it was made from.
class Command : public IPCCommand {
public:
    Command(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
    IPCBuffer run(const IPCBuffer& req) override {
        IPCBuffer reply;
        // The name goes in ahead of the body's output, so every reply starts with it, even when
        // the body writes nothing.
        reply.writeString(name_);
        body_(req, reply);
        return reply;
    }

private:
    std::string name_;
    Body body_;
};

// Turns a null text into an empty one on both sides of the connection, because a std::string must
// not be built from null. The receiver therefore cannot tell null from empty.
std::string text(const char* t) { return t ? t : ""; }

// Server bodies by command name, in the order of the command table.
const std::vector<std::pair<std::string, Body>>& bodies() {
    // Built once on first use. A body reads its fields in the order the matching client function
    // writes them, and writes its results in the order that function reads them; change both
    // together.
    static const std::vector<std::pair<std::string, Body>> table = {
        {"Init", [](const IPCBuffer& q, IPCBuffer&) {
             // Nothing is written to the reply, and the client judges only by whether the exchange
             // worked.
             MDInitDeviceLibrariesDirectoryPath(q.readString().c_str());
         }},
        {"Exit", [](const IPCBuffer&, IPCBuffer&) { MDSubprocessApp::Inst().exit(); }},
        {"EnumConnectedDevices", [](const IPCBuffer& q, IPCBuffer& r) {
             MDDeviceID id = 0;
             void* individual = nullptr;
             const OxError rc = MDEnumConnectedDevices(q.read<uint32_t>(0), &id, &individual);
             // Register the identifier before it is sent, so that a later OpenWithIndividualID
             // with it passes the check.
             MDSubprocessApp::Inst().issue(individual);
             r.write(rc);
             r.write(static_cast<uint32_t>(id));
             r.writePointer(individual);
         }},
        {"GetConnectedDevices", [](const IPCBuffer&, IPCBuffer& r) {
             std::vector<std::pair<MDDeviceID, void*>> found;
             // Indexes are tried from 0 until the first negative code, which is taken as the end
             // of the list and not reported: the reply says kOk even when the list is empty.
             for (unsigned i = 0;; ++i) {
                 MDDeviceID id = 0;
                 void* individual = nullptr;
                 const OxError rc = MDEnumConnectedDevices(i, &id, &individual);
                 if (md::negative(rc))
                     break;
                 MDSubprocessApp::Inst().issue(individual);
                 found.emplace_back(id, individual);
             }
             r.write(md::kOk);
             r.write(static_cast<uint32_t>(found.size()));
             // Each entry is a 4-byte id and a pointer; the client relies on 12 bytes per pair.
             for (const auto& f : found) {
                 r.write(static_cast<uint32_t>(f.first));
                 r.writePointer(f.second);
             }
         }},
        {"IsConnected", [](const IPCBuffer& q, IPCBuffer& r) {
             // Only the value 1 counts as connected; other results are sent as false.
             r.write(MDIsConnected(static_cast<MDDeviceID>(q.read<uint32_t>(0))) == 1);
         }},
        {"Open", [](const IPCBuffer& q, IPCBuffer& r) {
             const auto id = static_cast<MDDeviceID>(q.read<uint32_t>(0));
             const uint32_t flags = q.read<uint32_t>(0);
             void* handle = nullptr;
             const OxError rc = MDOpenWithOptions(id, &handle, flags);
             // Only a handle from a successful open is registered. The result and the pointer are
             // sent either way, so the client can always read both.
             if (!md::negative(rc))
                 MDSubprocessApp::Inst().issue(handle);
             r.write(rc);
             r.writePointer(handle);
         }},
        {"OpenWithIndividualID", [](const IPCBuffer& q, IPCBuffer& r) {
             // An identifier this worker did not issue is refused with kFailure before the library
             // sees it.
             void* individual = checked(q.readPointer());
             void* handle = nullptr;
             const OxError rc = individual ? MDOpenWithIndividualID(individual, &handle)
                                           : md::kFailure;
             if (!md::negative(rc))
                 MDSubprocessApp::Inst().issue(handle);
             r.write(rc);
             r.writePointer(handle);
             // The client sent only an identifier, so the device id is looked up from the opened
             // handle and sent along.
             r.write(static_cast<uint32_t>(MDGetDeviceID(handle)));
         }},
        {"Close", [](const IPCBuffer& q, IPCBuffer& r) {
             // MDClose receives the address of the local handle, so the token is kept separately
             // for the withdrawal. It is withdrawn whatever MDClose returns, and later commands
             // with this token are then refused.
             void* token = q.readPointer();
             void* handle = checked(token);
             const OxError rc = MDClose(handle ? &handle : nullptr);
             MDSubprocessApp::Inst().withdraw(token);
             r.write(rc);
         }},
        {"IsValidConnection", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDIsValidConnection(checked(q.readPointer())) != 0);
         }},
        {"GetName", [](const IPCBuffer& q, IPCBuffer& r) {
             r.writeString(text(MDGetName(checked(q.readPointer()))));
         }},
        {"GetSerialNumber", [](const IPCBuffer& q, IPCBuffer& r) {
             r.writeString(text(MDGetSerialNumber(checked(q.readPointer()))));
         }},
        {"GetProbeName", [](const IPCBuffer& q, IPCBuffer& r) {
             // The handle is read in its own statement: C++ does not fix the order in which
             // arguments are evaluated, and reading both fields inside the call could swap them.
             void* h = checked(q.readPointer());
             r.writeString(text(MDGetProbeName(h, q.read<uint32_t>(0))));
         }},
        {"GetProbeSerialNumber", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             r.writeString(text(MDGetProbeSerialNumber(h, q.read<uint32_t>(0))));
         }},
        {"SupportsMeasurementSpeed", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // A refused handle answers false without calling the library.
             r.write(h && MDSupportsMeasurementSpeed(h) != 0);
         }},
        {"SetMeasurementSpeed", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             r.write(MDSetMeasurementSpeed(h, q.read<int32_t>(0)));
         }},
        {"GetMeasurementSpeed", [](const IPCBuffer& q, IPCBuffer& r) {
             // The value is set to 0 first and sent even when the call fails, so the reply has the
             // same shape in either case.
             int speed = 0;
             r.write(MDGetMeasurementSpeed(checked(q.readPointer()), &speed));
             r.write(static_cast<int32_t>(speed));
         }},
        {"GetButtonState", [](const IPCBuffer& q, IPCBuffer& r) {
             // The state is likewise sent after the result whether or not the call succeeded.
             MDButtonState state = 0;
             r.write(MDGetButtonState(checked(q.readPointer()), &state));
             r.write(static_cast<uint32_t>(state));
         }},
        {"IsCalibrationNecessary", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDIsCalibrationNecessary(checked(q.readPointer())) != 0);
         }},
        {"SupportsAmbient", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDSupportsAmbient(checked(q.readPointer())) != 0);
         }},
        {"SupportsReflectance", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDSupportsReflectance(checked(q.readPointer())) != 0);
         }},
        {"Calibrate", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDCalibrate(checked(q.readPointer())));
         }},
        {"HasMultipleSensorPosition", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDHasMultipleSensorPosition(checked(q.readPointer())) != 0);
         }},
        {"GetSensorPosition", [](const IPCBuffer& q, IPCBuffer& r) {
             MDSensorPosition position = 0;
             r.write(MDGetSensorPosition(checked(q.readPointer()), &position));
             r.write(static_cast<uint32_t>(position));
         }},
        {"SetMode", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // Field order token, mode, observer, as SetModeRequest writes it.
             const auto mode = static_cast<MDMeasurementMode>(q.read<uint32_t>(0));
             const auto observer = static_cast<MDObserverKey>(q.read<uint32_t>(0));
             r.write(MDSetMode(h, mode, observer));
         }},
        {"MeasureXYZ", [](const IPCBuffer& q, IPCBuffer& r) {
             // Zeroed first, so a failed measurement that leaves the colour alone sends five zeros
             // instead of stray memory.
             colour c{};
             r.write(MDMeasureXYZ(checked(q.readPointer()), &c));
             writeColour(r, c);
         }},
        {"MeasureXYZ2", [](const IPCBuffer& q, IPCBuffer& r) {
             colour a{}, b{};
             // One result for the pair, followed by both colours in the order first, second.
             r.write(MDMeasureXYZ2(checked(q.readPointer()), &a, &b));
             writeColour(r, a);
             writeColour(r, b);
         }},
        {"ApplyPlainCorrection", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDApplyPlainCorrection(checked(q.readPointer())));
         }},
        {"ApplyPlainCorrectionForMonitor", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // The text is read before the call, which leaves a single 16-bit read among its
             // arguments. The string also has to outlive the call that uses its characters.
             const std::string product = q.readString();
             r.write(MDApplyPlainCorrectionForMonitor(h, product.c_str(), q.read<uint16_t>(0)));
         }},
        {"ApplyEmissionCorrection", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // Here the observer comes before the product text, matching the client's order.
             const auto observer = static_cast<MDObserverKey>(q.read<uint32_t>(0));
             const std::string product = q.readString();
             r.write(MDApplyEmissionCorrection(h, observer, product.c_str(), q.read<uint16_t>(0)));
         }},
        {"ApplyPaperWhiteCorrection", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             r.write(MDApplyPaperWhiteCorrection(h, static_cast<MDObserverKey>(q.read<uint32_t>(0))));
         }},
        {"ReleaseCorrection", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDReleaseCorrection(checked(q.readPointer())));
         }},
        {"Apply10DegCorrectionFor2DegCorrelatedMeasurement", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDApply10DegCorrectionFor2DegCorrelatedMeasurement(checked(q.readPointer())));
         }},
        {"ApplyPlainCorrectionFor2DegCorrelatedMeasurement", [](const IPCBuffer& q, IPCBuffer& r) {
             r.write(MDApplyPlainCorrectionFor2DegCorrelatedMeasurement(checked(q.readPointer())));
         }},
        {"GetCorrelationTableCount", [](const IPCBuffer& q, IPCBuffer& r) {
             // Sent as a plain number without a result code, so the client has no separate error
             // to read.
             r.write(static_cast<int32_t>(MDGetExCorrectionCount(checked(q.readPointer()))));
         }},
        {"SetCorrelationTableIndex", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             r.write(MDSetExCorrectionIndex(h, q.read<uint32_t>(0)));
         }},
        {"GetCorrelationTableIndex", [](const IPCBuffer& q, IPCBuffer& r) {
             unsigned index = 0;
             r.write(MDGetExCorrectionIndex(checked(q.readPointer()), &index));
             r.write(static_cast<uint32_t>(index));
         }},
        {"GetCorrelationTableName", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             const uint32_t index = q.read<uint32_t>(0);
             // Tells whether the client supplied a buffer. Without one the call only asks for the
             // size.
             const bool wanted = q.read<bool>(false);
             uint32_t length = q.read<uint32_t>(0);
             // The length comes from the peer: the buffer made for it is bounded.
             if (length > IPCConnection::kMaxBody)
                 length = IPCConnection::kMaxBody;
             // The whole buffer is sent, also beyond the size the library reports. If a client
             // offers 32 characters and the size comes back as 10, then 32 characters follow and
             // the client takes the first 10.
             std::vector<char> buffer(wanted ? length : 0, 0);
             // Goes in as the room available and is sent back with whatever the library left in
             // it.
             unsigned size = length;
             const OxError rc = MDGetExCorrectionName(h, index, wanted && length ? buffer.data() : nullptr, &size);
             r.write(rc);
             r.write(static_cast<uint32_t>(size));
             for (char c : buffer)
                 r.write(c);
         }},
        {"SetDeviceOption", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // Key and value must be read one after the other, in the order the client wrote them.
             const std::string key = q.readString();
             const std::string value = q.readString();
             r.write(MDSetDeviceOption(h, key.c_str(), value.c_str()));
         }},
        {"SetDeviceOptionValue", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             const std::string key = q.readString();
             r.write(MDSetDeviceOptionValue(h, key.c_str(), q.read<int32_t>(0)));
         }},
        {"GetDeviceOptionValue", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             const std::string key = q.readString();
             // The library works with long, whose width depends on the platform, so the value
             // always travels as 32 bits.
             long value = 0;
             r.write(MDGetDeviceOptionValue(h, key.c_str(), &value));
             r.write(static_cast<int32_t>(value));
         }},
        {"SetDeviceOptionDoubleValue", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             const std::string key = q.readString();
             r.write(MDSetDeviceOptionDoubleValue(h, key.c_str(), q.read<double>(0.0)));
         }},
        {"GetDeviceOptionDoubleValue", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             const std::string key = q.readString();
             // Sent after the result even on failure, then with the starting 0 unless the library
             // changed it.
             double value = 0;
             r.write(MDGetDeviceOptionDoubleValue(h, key.c_str(), &value));
             r.write(value);
         }},
        {"SpectralRadianceFixedData", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             // The four numbers are start, end, step and sample count in the client's terms; they
             // stay zero for a refused handle.
             unsigned long v[4] = {};
             r.write(h ? MDSpectralRadianceFixedData(h, &v[0], &v[1], &v[2], &v[3]) : md::kBadArgument);
             for (unsigned long x : v)
                 r.write(static_cast<uint32_t>(x));
         }},
        {"MeasureSpectralRadiance", [](const IPCBuffer& q, IPCBuffer& r) {
             void* h = checked(q.readPointer());
             unsigned long v[4] = {};
             // The sample count has to be known first, because the measuring call gets only a
             // pointer and cannot tell how much room there is.
             OxError rc = h ? MDSpectralRadianceFixedData(h, &v[0], &v[1], &v[2], &v[3])
                            : md::kBadArgument;
             std::vector<MDSpectralRadianceData> samples;
             // With a count of zero or above 100000 no measurement is made: the reply then carries
             // the result of the first call and no samples. The limit keeps a wild count from
             // causing a huge allocation.
             if (!md::negative(rc) && v[3] != 0 && v[3] <= 100000) {
                 samples.assign(v[3], MDSpectralRadianceData{});
                 rc = MDMeasureSpectralRadiance(h, samples.data());
             }
             r.write(rc);
             r.write(static_cast<uint32_t>(samples.size()));
             // Two numbers per sample, wavelength first, in the order the client reads them.
             for (const auto& s : samples) {
                 r.write(s.wavelength);
                 r.write(s.radiance);
             }
         }},
    };
    return table;
}

}  // namespace

// The names are taken from the command table, so a new entry there appears here without a second
// list to maintain. They keep the table's order and are collected once.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& b : bodies())
            n.push_back(b.first);
        return n;
    }();
    return names;
}

// Searches the table from the start for an exact match and returns null for an unknown name, so
// the caller has to check. The new command gets its own copies of the name and the body.
std::unique_ptr<IPCCommand> Make(const std::string& name) {
    for (const auto& b : bodies())
        if (b.first == name)
            return std::make_unique<Command>(b.first, b.second);
    return nullptr;
}

// ---- Client side -----------------------------------------------------------------------------

bool Init(const std::string& path) {
    // True means that the worker answered, not that the path was usable; the body reports nothing
    // about it.
    IPCBuffer req = request("Init"), reply;
    req.writeString(path);
    return exchange(req, reply);
}

// The command has no fields and no result; the return value tells only whether the exchange
// succeeded.
bool Exit() {
    IPCBuffer req = request("Exit"), reply;
    return exchange(req, reply);
}

// A failed exchange gives kNoEntry rather than kFailure and leaves both out-values as they were.
// After an answer both are overwritten, whatever the result.
OxError EnumConnectedDevices(unsigned index, MDDeviceID& id, void*& individualID) {
    IPCBuffer req = request("EnumConnectedDevices"), reply;
    req.write(static_cast<uint32_t>(index));
    if (!exchange(req, reply))
        return md::kNoEntry;
    const OxError rc = reply.read<OxError>(md::kNoEntry);
    id = static_cast<MDDeviceID>(reply.read<uint32_t>(0));
    individualID = reply.readPointer();
    return rc;
}

// Found devices are appended, so the caller's list keeps what it already held.
OxError GetConnectedDevices(std::vector<std::pair<MDDeviceID, void*>>& list) {
    IPCBuffer req = request("GetConnectedDevices"), reply;
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    const uint32_t n = reply.read<uint32_t>(0);
    // Each pair takes 12 bytes: a count beyond what the reply holds is not believed.
    const uint64_t left = reply.bytes().size() - reply.position();
    // With 30 bytes left no more than 30 / 12 = 2 pairs are read, even if the reply claims a
    // thousand.
    for (uint32_t i = 0; i < n && i < left / 12; ++i) {
        const auto id = static_cast<MDDeviceID>(reply.read<uint32_t>(0));
        list.emplace_back(id, reply.readPointer());
    }
    return rc;
}

bool IsConnected(MDDeviceID id) {
    IPCBuffer req = request("IsConnected"), reply;
    req.write(static_cast<uint32_t>(id));
    // The answer is read only after a successful exchange; a failed one counts as not connected.
    return exchange(req, reply) && reply.read<bool>(false);
}

// The handle is a pointer value of the worker process: here it serves only as a token for later
// commands and must not be dereferenced. It is overwritten by every answered request, so look at
// the result before using it.
OxError Open(MDDeviceID id, void*& handle, unsigned flags) {
    IPCBuffer req = request("Open"), reply;
    req.write(static_cast<uint32_t>(id));
    req.write(static_cast<uint32_t>(flags));
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    handle = reply.readPointer();
    return rc;
}

// Takes an identifier from one of the enumeration calls. Handle and id are both set after an
// answer, in the order result, handle, id; a failed exchange leaves them alone.
OxError OpenWithIndividualID(void* individualID, void*& handle, MDDeviceID& id) {
    IPCBuffer req = request("OpenWithIndividualID"), reply;
    req.writePointer(individualID);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    handle = reply.readPointer();
    id = static_cast<MDDeviceID>(reply.read<uint32_t>(0));
    return rc;
}

// For these short forms the text must equal the name in the command table, since that is how the
// worker finds the body.
OxError Close(void* token) { return tokenOnly("Close", token); }
bool IsValidConnection(void* token) { return tokenBool("IsValidConnection", token); }
std::string GetName(void* token) { return tokenString("GetName", token, false, 0); }
std::string GetSerialNumber(void* token) { return tokenString("GetSerialNumber", token, false, 0); }
// The probe texts need an index as well as the handle, hence the true; their bodies read it right
// after the pointer.
std::string GetProbeName(void* token, unsigned long index) {
    return tokenString("GetProbeName", token, true, index);
}
std::string GetProbeSerialNumber(void* token, unsigned long index) {
    return tokenString("GetProbeSerialNumber", token, true, index);
}
bool SupportsMeasurementSpeed(void* token) { return tokenBool("SupportsMeasurementSpeed", token); }

// The speed travels as a signed 32-bit number, which the body reads with the same type.
OxError SetMeasurementSpeed(void* token, int speed) {
    IPCBuffer req = request("SetMeasurementSpeed"), reply;
    req.writePointer(token);
    req.write(static_cast<int32_t>(speed));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// A failed exchange leaves speed untouched. After an answer it is always set, possibly to the 0
// the worker started with, so the result code decides whether it means anything.
OxError GetMeasurementSpeed(void* token, int& speed) {
    IPCBuffer req = request("GetMeasurementSpeed"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    speed = reply.read<int32_t>(0);
    return rc;
}

// The state crosses as 32 bits and is cast back to its own type here.
OxError GetButtonState(void* token, MDButtonState& state) {
    IPCBuffer req = request("GetButtonState"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    state = static_cast<MDButtonState>(reply.read<uint32_t>(0));
    return rc;
}

bool IsCalibrationNecessary(void* token) { return tokenBool("IsCalibrationNecessary", token); }
bool SupportsAmbient(void* token) { return tokenBool("SupportsAmbient", token); }
bool SupportsReflectance(void* token) { return tokenBool("SupportsReflectance", token); }
OxError Calibrate(void* token) { return tokenOnly("Calibrate", token); }
bool HasMultipleSensorPosition(void* token) { return tokenBool("HasMultipleSensorPosition", token); }

OxError GetSensorPosition(void* token, MDSensorPosition& position) {
    IPCBuffer req = request("GetSensorPosition"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kOk);
    position = static_cast<MDSensorPosition>(reply.read<uint32_t>(0));
    return rc;
}

// Building the request is separate from sending it, so the same bytes can be had without an
// exchange.
IPCBuffer SetModeRequest(void* token, MDMeasurementMode mode, MDObserverKey observer) {
    IPCBuffer req = request("SetMode");
    req.writePointer(token);
    req.write(static_cast<uint32_t>(mode));
    req.write(static_cast<uint32_t>(observer));
    return req;
}

// The client waits for the worker's answer, so the mode has been handled when this returns a code
// from the worker.
OxError SetMode(void* token, MDMeasurementMode mode, MDObserverKey observer) {
    IPCBuffer req = SetModeRequest(token, mode, observer), reply;
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// The colour is overwritten after every answered request, including one whose result is an error;
// keep an earlier reading elsewhere if it is still needed.
OxError MeasureXYZ(void* token, colour& c) {
    IPCBuffer req = request("MeasureXYZ"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    readColour(reply, c);
    return rc;
}

// The two colours are read in the order the worker writes them; swapping the lines would swap the
// readings without an error.
OxError MeasureXYZ2(void* token, colour& first, colour& second) {
    IPCBuffer req = request("MeasureXYZ2"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    readColour(reply, first);
    readColour(reply, second);
    return rc;
}

OxError ApplyPlainCorrection(void* token) { return tokenOnly("ApplyPlainCorrection", token); }

// A null text is sent as an empty one, so the library in the worker receives an empty string and
// never null.
OxError ApplyPlainCorrectionForMonitor(void* token, const char* t, unsigned short value) {
    IPCBuffer req = request("ApplyPlainCorrectionForMonitor"), reply;
    req.writePointer(token);
    req.writeString(text(t));
    req.write(static_cast<uint16_t>(value));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

OxError ApplyEmissionCorrection(void* token, MDObserverKey observer, const char* t,
                                unsigned short value) {
    // Token, observer, text, value: the observer precedes the text here, unlike the monitor
    // variant, which has none.
    IPCBuffer req = request("ApplyEmissionCorrection"), reply;
    req.writePointer(token);
    req.write(static_cast<uint32_t>(observer));
    req.writeString(text(t));
    req.write(static_cast<uint16_t>(value));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// The observer key is widened to 32 bits for the wire and cast back by the body.
OxError ApplyPaperWhiteCorrection(void* token, MDObserverKey observer) {
    IPCBuffer req = request("ApplyPaperWhiteCorrection"), reply;
    req.writePointer(token);
    req.write(static_cast<uint32_t>(observer));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

OxError ReleaseCorrection(void* token) { return tokenOnly("ReleaseCorrection", token); }
OxError Apply10DegCorrectionFor2DegCorrelatedMeasurement(void* token) {
    return tokenOnly("Apply10DegCorrectionFor2DegCorrelatedMeasurement", token);
}
OxError ApplyPlainCorrectionFor2DegCorrelatedMeasurement(void* token) {
    return tokenOnly("ApplyPlainCorrectionFor2DegCorrelatedMeasurement", token);
}

// 0 means either that there are no tables or that the question could not be asked.
int GetCorrelationTableCount(void* token) {
    IPCBuffer req = request("GetCorrelationTableCount"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return 0;
    return reply.read<int32_t>(0);
}

OxError SetCorrelationTableIndex(void* token, unsigned index) {
    IPCBuffer req = request("SetCorrelationTableIndex"), reply;
    req.writePointer(token);
    req.write(static_cast<uint32_t>(index));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// index may be null. The number is still read from the reply, and only the store is skipped.
OxError GetCorrelationTableIndex(void* token, unsigned* index) {
    IPCBuffer req = request("GetCorrelationTableIndex"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    const uint32_t value = reply.read<uint32_t>(0);
    if (index)
        *index = value;
    return rc;
}

// Works in two ways: with a null buffer it asks for the size only, otherwise it fetches up to
// *length characters. Without a length the room counts as 0, and nothing is copied even if a
// buffer is given.
OxError GetCorrelationTableName(void* token, unsigned index, char* buffer, unsigned* length) {
    IPCBuffer req = request("GetCorrelationTableName"), reply;
    const unsigned asked = length ? *length : 0;
    req.writePointer(token);
    req.write(static_cast<uint32_t>(index));
    req.write(buffer != nullptr);
    req.write(static_cast<uint32_t>(asked));
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    // This is the size the library reported, which may exceed the room. It is returned through
    // length as it is, while the copy below stops at the smaller of the two.
    const uint32_t received = reply.read<uint32_t>(0);
    if (length)
        *length = received;
    // Never more than the buffer the caller described.
    if (buffer)
        for (uint32_t i = 0; i < received && i < asked; ++i)
            buffer[i] = reply.read<char>(0);
    return rc;
}

// Null keys and values are both sent as empty texts.
OxError SetDeviceOption(void* token, const char* key, const char* value) {
    IPCBuffer req = request("SetDeviceOption"), reply;
    req.writePointer(token);
    req.writeString(text(key));
    req.writeString(text(value));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

OxError SetDeviceOptionValue(void* token, const char* key, long value) {
    IPCBuffer req = request("SetDeviceOptionValue"), reply;
    req.writePointer(token);
    req.writeString(text(key));
    // Keeps the low 32 bits where long is wider: 5000000000 arrives as 705032704, and 4294967295
    // as -1.
    req.write(static_cast<int32_t>(static_cast<uint32_t>(value & 0xFFFFFFFF)));
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

OxError GetDeviceOptionValue(void* token, const char* key, long& value) {
    IPCBuffer req = request("GetDeviceOptionValue"), reply;
    req.writePointer(token);
    req.writeString(text(key));
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    // Read as signed 32 bits and widened, so negative values keep their sign.
    value = reply.read<int32_t>(0);
    return rc;
}

// Unlike the integer form, a double crosses unchanged, without narrowing.
OxError SetDeviceOptionDoubleValue(void* token, const char* key, double value) {
    IPCBuffer req = request("SetDeviceOptionDoubleValue"), reply;
    req.writePointer(token);
    req.writeString(text(key));
    req.write(value);
    if (!exchange(req, reply))
        return md::kFailure;
    return reply.read<OxError>(md::kFailure);
}

// After a failed exchange value keeps its old content; after an answer it is replaced even if the
// result is an error.
OxError GetDeviceOptionDoubleValue(void* token, const char* key, double& value) {
    IPCBuffer req = request("GetDeviceOptionDoubleValue"), reply;
    req.writePointer(token);
    req.writeString(text(key));
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    value = reply.read<double>(0.0);
    return rc;
}

// The order start, end, step, count is fixed by the worker's four-element array. The numbers are
// set after every answer and are zero when the worker refused the handle.
OxError SpectralRadianceFixedData(void* token, unsigned& start, unsigned& end, unsigned& step,
                                  unsigned& count) {
    IPCBuffer req = request("SpectralRadianceFixedData"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    start = reply.read<uint32_t>(0);
    end = reply.read<uint32_t>(0);
    step = reply.read<uint32_t>(0);
    count = reply.read<uint32_t>(0);
    return rc;
}

// The worker asks for the sample count itself, so no earlier call to SpectralRadianceFixedData is
// needed from this side.
OxError MeasureSpectralRadiance(void* token, std::vector<MDSpectralRadianceData>& samples) {
    IPCBuffer req = request("MeasureSpectralRadiance"), reply;
    req.writePointer(token);
    if (!exchange(req, reply))
        return md::kFailure;
    const OxError rc = reply.read<OxError>(md::kFailure);
    const uint32_t n = reply.read<uint32_t>(0);
    const uint64_t left = reply.bytes().size() - reply.position();
    // Samples are gathered separately and moved over at the end: the caller's list is replaced,
    // not extended, and a failed exchange leaves it alone.
    std::vector<MDSpectralRadianceData> received;
    for (uint32_t i = 0; i < n && i <= left / 16; ++i) {
        MDSpectralRadianceData s{};
        s.wavelength = reply.read<double>(0.0);
        s.radiance = reply.read<double>(0.0);
        received.push_back(s);
    }
    samples = std::move(received);
    return rc;
}

}  // namespace cmd
