// The exported interface: handles, the calls that build tags, files and summaries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "Profile.h"
#include "profsmith.h"

using namespace profsmith;

namespace {

std::mutex registryLock;
std::unordered_map<int, std::unique_ptr<Profile>> profiles;
std::unordered_map<int, std::vector<IccProfTagInfo>> summaries;
int lastHandle = 0;

int nextHandle() {
    do {
        lastHandle = lastHandle == 0x7fffffff ? 1 : lastHandle + 1;
    } while (profiles.count(lastHandle) || summaries.count(lastHandle));
    return lastHandle;
}

// Runs f under the registry lock and turns every failure into its code.
template <class F>
int guarded(F f) {
    try {
        std::lock_guard<std::mutex> lock(registryLock);
        f();
        return ICCPROF_OK;
    } catch (const Error& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return ICCPROF_E_MEMORY;
    } catch (...) {
        return ICCPROF_E_INTERNAL;
    }
}

Profile& profileOf(int handle) {
    const auto it = profiles.find(handle);
    if (it == profiles.end())
        throw Error(ICCPROF_E_HANDLE);
    return *it->second;
}

template <class T>
const T& need(const T* p) {
    if (!p)
        throw Error(ICCPROF_E_ARGUMENT);
    return *p;
}

std::string textOf(const char* text) {
    if (!text)
        throw Error(ICCPROF_E_ARGUMENT);
    return text;
}

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(textOf(path), std::ios::binary | std::ios::ate);
    if (!in)
        throw Error(ICCPROF_E_IO);
    // Files beyond the largest profile are refused before they are read.
    const std::streamoff length = in.tellg();
    if (length > static_cast<std::streamoff>(kMaxProfileSize))
        throw Error(ICCPROF_E_FORMAT);
    in.seekg(0);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad())
        throw Error(ICCPROF_E_IO);
    return bytes;
}

// The names the writer gives its files in the destination's folder. Both carry
// ".goutputstream", the mark of GIO's own replace files, which folder watchers such as colord's
// skip: a watcher registers only the profile under its own name, once.
const char* const kTemporaryPrefix = ".goutputstream-profsmith-";  // + 6 random characters
const char* const kKeptPrefix = ".goutputstream-profsmith-kept-";  // + the destination's name

// Fails with ICCPROF_E_IO, errno still telling the system's reason after the clean-up.
[[noreturn]] void failWithErrno(int error) {
    errno = error;
    throw Error(ICCPROF_E_IO);
}

// Makes the folder's entries (a rename, a removal) durable.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

// The bytes go to a new file beside the destination, are synced and renamed over it, and the
// folder is synced: the destination is never seen half-written, a symbolic link in its place
// is replaced, not followed, and a failure leaves the earlier file as it was.
//
// An earlier regular file is first moved aside under its kept name and removed only once the
// new file is in place and the folder synced. A folder watcher thus sees the earlier file go
// before the new one comes (colord drops the old profile instead of listing both). A process
// ended between the two renames leaves the earlier file whole under the kept name, for the
// next start of its user to put back.
void writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = (folder.empty() ? std::string() : folder) + "/";
    std::string temporary = prefix + kTemporaryPrefix + "XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failWithErrno(errno);
    int error = fchmod(fd, 0644) == 0 ? 0 : errno;
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        failWithErrno(error);
    }
    // The kept name holds the destination's name, so it fits only short names; a longer one is
    // replaced by the rename alone.
    const std::string kept = prefix + kKeptPrefix + name;
    struct stat st {};
    const bool setAside = !name.empty() && name.size() + std::strlen(kKeptPrefix) <= NAME_MAX &&
                          lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (setAside && std::rename(path.c_str(), kept.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
        failWithErrno(error);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        if (setAside)
            std::rename(kept.c_str(), path.c_str());
        unlink(temporary.c_str());
        failWithErrno(error);
    }
    if (!syncFolder(folder.empty() ? "/" : folder))
        failWithErrno(errno);
    // A kept file of an earlier, cut write goes too: the destination is whole now.
    unlink(kept.c_str());
}

void setQoraDefaults(Header& h) {
    h.version = 0x02200000;
    h.cmm = sig("lcms");
    h.deviceClass = sig("mntr");
    h.colourSpace = sig("RGB ");
    h.pcs = sig("XYZ ");
    h.manufacturer = sig("Qora");
    h.creator = sig("Qora");
    h.platform = 0;
    h.flags = 0;
    h.model = 0;
    h.attributes = 0;
    h.intent = 0;
    h.date = currentDate();
}

// --- Header setters ---

template <class Field>
int setHeader(int handle, Field field) {
    return guarded([&] { field(profileOf(handle).header); });
}

// --- Small tag encoders ---

std::shared_ptr<RawTag> xyzTag(double X, double Y, double Z) {
    Writer w;
    w.u32(sig("XYZ "));
    w.u32(0);
    w.s15f16(X);
    w.s15f16(Y);
    w.s15f16(Z);
    return std::make_shared<RawTag>(std::move(w.bytes));
}

int setXYZ(int handle, uint32_t signature, double X, double Y, double Z) {
    return guarded([&] { profileOf(handle).set(signature, xyzTag(X, Y, Z)); });
}

std::string ascii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out.push_back(c < 0x80 && c != 0 ? static_cast<char>(c) : '?');
    return out;
}

int setMluc(int handle, uint32_t signature, uint16_t language, uint16_t country, const char* text,
            bool utf8) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        const std::string t = textOf(text);
        std::u16string unicode = utf8 ? utf8ToUtf16(t) : latin1ToUtf16(t);
        auto* existing = p.findAs<MlucTag>(signature);
        if (!existing) {
            auto tag = std::make_shared<MlucTag>();
            existing = tag.get();
            p.set(signature, tag);
        }
        existing->set(language, country, std::move(unicode));
    });
}

// --- Bradford ---

const double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
const double kD50[3] = {0.9642, 1.0, 0.8249};

void inverse3(const double m[3][3], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
}

// The matrix that adapts from the white (any scale) to D50.
void bradford(double out[3][3], double X, double Y, double Z) {
    if (!(Y > 0.0) || !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
        throw Error(ICCPROF_E_ARGUMENT);
    const double white[3] = {X / Y, 1.0, Z / Y};
    double ratio[3];
    for (int i = 0; i < 3; ++i) {
        double s = 0, d = 0;
        for (int k = 0; k < 3; ++k) {
            s += kBradford[i][k] * white[k];
            d += kBradford[i][k] * kD50[k];
        }
        if (s == 0.0)
            throw Error(ICCPROF_E_ARGUMENT);
        ratio[i] = d / s;
    }
    double inv[3][3];
    inverse3(kBradford, inv);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k)
                v += inv[i][k] * ratio[k] * kBradford[k][j];
            out[i][j] = v;
        }
    }
}

// --- TRC ---

uint32_t trcSignature(int channel) {
    return channel == 0 ? sig("rTRC") : channel == 1 ? sig("gTRC") : sig("bTRC");
}

int setGamma(int handle, int channel, double gamma) {
    return guarded([&] {
        if (!(gamma >= 0.0 && gamma < 256.0))
            throw Error(ICCPROF_E_ARGUMENT);
        auto curve = std::make_shared<CurveTag>();
        curve->kind = CurveTag::Kind::Gamma;
        curve->gamma = gamma;
        profileOf(handle).set(trcSignature(channel), curve);
    });
}

std::vector<double> checkedTable(int count, const double* values) {
    if (count < 2 || count > 4096 || !values)
        throw Error(ICCPROF_E_ARGUMENT);
    std::vector<double> table(values, values + count);
    for (double v : table) {
        if (!std::isfinite(v))
            throw Error(ICCPROF_E_ARGUMENT);
    }
    return table;
}

int setEntries(int handle, int channel, int count, const double* values) {
    return guarded([&] {
        auto curve = std::make_shared<CurveTag>();
        curve->kind = CurveTag::Kind::Table;
        curve->table = checkedTable(count, values);
        profileOf(handle).set(trcSignature(channel), curve);
    });
}

int setParam(int handle, int channel, int functionType, const double* parameters) {
    return guarded([&] {
        static const int counts[] = {1, 3, 4, 5, 7};
        if (functionType < 0 || functionType > 4 || !parameters)
            throw Error(ICCPROF_E_ARGUMENT);
        auto curve = std::make_shared<CurveTag>();
        curve->kind = CurveTag::Kind::Parametric;
        curve->functionType = functionType;
        curve->parameters.assign(parameters, parameters + counts[functionType]);
        for (double v : curve->parameters) {
            if (!std::isfinite(v) || std::fabs(v) >= 32768.0)
                throw Error(ICCPROF_E_ARGUMENT);
        }
        if (functionType > 0 && curve->parameters[1] == 0.0)
            throw Error(ICCPROF_E_ARGUMENT);  // the function divides by a
        profileOf(handle).set(trcSignature(channel), curve);
    });
}

CurveView curveOf(int handle, int channel) {
    const Profile& p = profileOf(handle);
    const TagBody* body = p.find(trcSignature(channel));
    if (!body)
        throw Error(ICCPROF_E_NO_TAG);
    return viewCurve(*body, p.header.version);
}

int trcInfo(int handle, int channel, int* count, uint32_t* type) {
    return guarded([&] {
        const CurveView view = curveOf(handle, channel);
        if (count)
            *count = static_cast<int>(view.values.size());
        if (type)
            *type = view.type;
    });
}

int trcEntry(int handle, int channel, int index, double* value) {
    return guarded([&] {
        const CurveView view = curveOf(handle, channel);
        if (!value || index < 0 || static_cast<std::size_t>(index) >= view.values.size())
            throw Error(ICCPROF_E_ARGUMENT);
        *value = view.values[static_cast<std::size_t>(index)];
    });
}

// --- LUT-type tags ---

LutTag& lutOf(int handle, uint32_t signature) {
    auto* lut = profileOf(handle).findAs<LutTag>(signature);
    if (!lut)
        throw Error(ICCPROF_E_NO_TAG);  // Basic comes first
    return *lut;
}

int lutBasic(int handle, uint32_t signature, int inputs, const int* gridPoints, int outputs,
             uint32_t type, int precision) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        if (type != sig("mft2") || precision != 2)
            throw Error(ICCPROF_E_UNSUPPORTED);
        if (inputs < 1 || inputs > 15 || outputs < 1 || outputs > 15 || !gridPoints)
            throw Error(ICCPROF_E_ARGUMENT);
        const int grid = gridPoints[0];
        double entries = static_cast<double>(outputs);
        for (int i = 0; i < inputs; ++i) {
            if (gridPoints[i] != grid)
                throw Error(ICCPROF_E_UNSUPPORTED);  // lut16Type has one grid for all inputs
            entries *= grid;
        }
        // Grids beyond 255 points or 2^26 values are no profile this system makes.
        if (grid < 2 || grid > 255 || entries > 67108864.0)
            throw Error(ICCPROF_E_ARGUMENT);
        p.set(signature, std::make_shared<LutTag>(inputs, grid, outputs));
    });
}

int lutMatrix(int handle, uint32_t signature, const double* matrix) {
    return guarded([&] {
        LutTag& lut = lutOf(handle, signature);
        if (!matrix)
            throw Error(ICCPROF_E_ARGUMENT);
        for (int i = 0; i < 9; ++i) {
            if (!std::isfinite(matrix[i]) || std::fabs(matrix[i]) >= 32768.0)
                throw Error(ICCPROF_E_ARGUMENT);
            lut.matrix[static_cast<std::size_t>(i)] = matrix[i];
        }
    });
}

int lutChannel(int handle, uint32_t signature, bool input, int channel, int count,
               const double* values) {
    return guarded([&] {
        LutTag& lut = lutOf(handle, signature);
        auto& tables = input ? lut.inputTables : lut.outputTables;
        if (channel < 0 || static_cast<std::size_t>(channel) >= tables.size())
            throw Error(ICCPROF_E_ARGUMENT);
        tables[static_cast<std::size_t>(channel)] = checkedTable(count, values);
    });
}

// One CLUT entry's value of output i in its colour space's encoding; refused when not finite.
uint16_t encodeEntry(uint32_t space, int i, double v) {
    if (!std::isfinite(v))
        throw Error(ICCPROF_E_ARGUMENT);
    if (space == sig("XYZ "))
        return Writer::clamp16(v * 32768.0);
    if (space == sig("Lab "))
        return Writer::clamp16(i == 0 ? v * 652.8 : (v + 128.0) * 256.0);
    return Writer::toUnit16(v);
}

int lutEntry(int handle, uint32_t signature, uint32_t space, int index, double v0, double v1,
             double v2) {
    return guarded([&] {
        LutTag& lut = lutOf(handle, signature);
        if (index < 0 || static_cast<std::size_t>(index) >= lut.entries())
            throw Error(ICCPROF_E_ARGUMENT);
        const double values[3] = {v0, v1, v2};
        uint16_t encoded[3];
        const int given = std::min(lut.outputs, 3);
        for (int i = 0; i < given; ++i)
            encoded[i] = encodeEntry(space, i, values[i]);
        for (int i = 0; i < given; ++i)
            lut.clut[static_cast<std::size_t>(index) * static_cast<std::size_t>(lut.outputs) +
                     static_cast<std::size_t>(i)] = encoded[i];
    });
}

// Every entry at once, three values each as lutEntry takes them; the table changes only when
// all of them are accepted.
int lutTable(int handle, uint32_t signature, uint32_t space, int count, const double* values) {
    return guarded([&] {
        LutTag& lut = lutOf(handle, signature);
        if (!values || count < 0 || static_cast<std::size_t>(count) != lut.entries())
            throw Error(ICCPROF_E_ARGUMENT);
        std::vector<uint16_t> clut(lut.clut.size());
        const std::size_t outputs = static_cast<std::size_t>(lut.outputs);
        for (std::size_t e = 0; e < static_cast<std::size_t>(count); ++e) {
            for (int i = 0; i < lut.outputs && i < 3; ++i)
                clut[e * outputs + static_cast<std::size_t>(i)] = encodeEntry(space, i, values[3 * e + static_cast<std::size_t>(i)]);
            // Outputs beyond the three given keep what the table held.
            for (std::size_t i = 3; i < outputs; ++i)
                clut[e * outputs + i] = lut.clut[e * outputs + i];
        }
        lut.clut.swap(clut);
    });
}

}  // namespace

extern "C" {

int IccProfCreate(int* handle) {
    return guarded([&] {
        need(handle);
        auto p = std::make_unique<Profile>();
        const int h = nextHandle();
        profiles.emplace(h, std::move(p));
        *handle = h;
    });
}

int IccProfV2CreateQoraProfile(int* handle) {
    return guarded([&] {
        need(handle);
        const auto it = profiles.find(*handle);
        if (it != profiles.end()) {
            setQoraDefaults(it->second->header);
            return;
        }
        auto p = std::make_unique<Profile>();
        setQoraDefaults(p->header);
        const int h = nextHandle();
        profiles.emplace(h, std::move(p));
        *handle = h;
    });
}

int IccProfOpen(const char* path, int* handle) {
    return guarded([&] {
        need(handle);
        auto p = std::make_unique<Profile>(Profile::parse(readFile(path)));
        const int h = nextHandle();
        profiles.emplace(h, std::move(p));
        *handle = h;
    });
}

int IccProfSave(int handle, const char* path) {
    return guarded([&] {
        const std::vector<uint8_t> bytes = profileOf(handle).serialise();
        if (!path || !*path)
            throw Error(ICCPROF_E_ARGUMENT);
        writeFileSafely(path, bytes);
    });
}

int IccProfClose(int handle) {
    return guarded([&] {
        if (profiles.erase(handle) == 0)
            throw Error(ICCPROF_E_HANDLE);
    });
}

int IccProfGetVersion(int handle, double* version) {
    return guarded([&] {
        const uint32_t v = profileOf(handle).header.version;
        need(version);
        *version = (v >> 24) + ((v >> 20) & 0xF) / 10.0 + ((v >> 16) & 0xF) / 100.0;
    });
}

int IccProfSetCMMType(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.cmm = s; });
}
int IccProfSetPlatform(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.platform = s; });
}
int IccProfSetProfClass(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.deviceClass = s; });
}
int IccProfSetColorSpace(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.colourSpace = s; });
}
int IccProfSetPCS(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.pcs = s; });
}
int IccProfSetManufacturer(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.manufacturer = s; });
}
int IccProfSetCreator(int handle, uint32_t s) {
    return setHeader(handle, [&](Header& h) { h.creator = s; });
}
int IccProfSetModel(int handle, uint32_t model) {
    return setHeader(handle, [&](Header& h) { h.model = model; });
}
int IccProfSetRenderingIntent(int handle, uint32_t intent) {
    return setHeader(handle, [&](Header& h) {
        if (intent > 3)
            throw Error(ICCPROF_E_ARGUMENT);
        h.intent = intent;
    });
}
int IccProfSetFlags(int handle, uint32_t embedded, uint32_t dependent) {
    return setHeader(handle,
                     [&](Header& h) { h.flags = (embedded ? 1u : 0u) | (dependent ? 2u : 0u); });
}
int IccProfSetAttributes(int handle, uint32_t transparency, uint32_t matte, uint32_t negative,
                         uint32_t blackAndWhite) {
    return setHeader(handle, [&](Header& h) {
        h.attributes = (transparency ? 1u : 0u) | (matte ? 2u : 0u) | (negative ? 4u : 0u) |
                       (blackAndWhite ? 8u : 0u);
    });
}
int IccProfSetCurrentDateTime(int handle) {
    return setHeader(handle, [&](Header& h) { h.date = currentDate(); });
}
int IccProfSetVersion(int handle, double version) {
    return setHeader(handle, [&](Header& h) {
        if (!(version >= 2.0 && version < 5.0))
            throw Error(ICCPROF_E_ARGUMENT);
        const int hundredths = static_cast<int>(std::lround(version * 100.0));
        const uint32_t major = static_cast<uint32_t>(hundredths / 100);
        const uint32_t minor = static_cast<uint32_t>(hundredths / 10 % 10);
        const uint32_t fix = static_cast<uint32_t>(hundredths % 10);
        h.version = major << 24 | minor << 20 | fix << 16;
    });
}

uint32_t IccProfStrToSig(const char* text) {
    if (!text)
        return 0;
    uint32_t s = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || text[i] == '\0';
        s = s << 8 | (ended ? 0x20u : static_cast<uint8_t>(text[i]));
    }
    return s;
}

int IccProfV2SetDESCtag(int handle, const char* text) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        const std::u16string unicode = utf8ToUtf16(textOf(text));
        const std::string plain = ascii(unicode);
        Writer w;
        w.u32(sig("desc"));
        w.u32(0);
        w.u32(static_cast<uint32_t>(plain.size() + 1));
        w.raw(plain.c_str(), plain.size() + 1);
        w.u32(0);  // Unicode language code
        w.u32(static_cast<uint32_t>(unicode.size() + 1));
        for (char16_t c : unicode)
            w.u16(c);
        w.u16(0);
        w.u16(0);  // ScriptCode code
        w.u8(0);   // ScriptCode count
        w.zeros(67);
        p.set(sig("desc"), std::make_shared<RawTag>(std::move(w.bytes)));
    });
}

int IccProfV2SetCPRTtag(int handle, const char* text) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        const std::string plain = ascii(utf8ToUtf16(textOf(text)));
        Writer w;
        w.u32(sig("text"));
        w.u32(0);
        w.raw(plain.c_str(), plain.size() + 1);
        p.set(sig("cprt"), std::make_shared<RawTag>(std::move(w.bytes)));
    });
}

int IccProfV4SetDESCtag(int handle, uint16_t language, uint16_t country, const char* text) {
    return setMluc(handle, sig("desc"), language, country, text, false);
}
int IccProfV4SetDESCtagUTF8(int handle, uint16_t language, uint16_t country, const char* text) {
    return setMluc(handle, sig("desc"), language, country, text, true);
}
int IccProfV4SetCPRTtag(int handle, uint16_t language, uint16_t country, const char* text) {
    return setMluc(handle, sig("cprt"), language, country, text, true);
}

int IccProfDeleteTag(int handle, uint32_t signature) {
    return guarded([&] {
        if (!profileOf(handle).remove(signature))
            throw Error(ICCPROF_E_NO_TAG);
    });
}

int IccProfSetRedXYZtag(int handle, double X, double Y, double Z) {
    return setXYZ(handle, sig("rXYZ"), X, Y, Z);
}
int IccProfSetGreenXYZtag(int handle, double X, double Y, double Z) {
    return setXYZ(handle, sig("gXYZ"), X, Y, Z);
}
int IccProfSetBlueXYZtag(int handle, double X, double Y, double Z) {
    return setXYZ(handle, sig("bXYZ"), X, Y, Z);
}
int IccProfSetWTPTtag(int handle, double X, double Y, double Z) {
    return setXYZ(handle, sig("wtpt"), X, Y, Z);
}
int IccProfSetLUMItag(int handle, double X, double Y, double Z) {
    return setXYZ(handle, sig("lumi"), X, Y, Z);
}

int IccProfSetCHADtag(int handle, const double* matrix) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        if (!matrix)
            throw Error(ICCPROF_E_ARGUMENT);
        Writer w;
        w.u32(sig("sf32"));
        w.u32(0);
        for (int i = 0; i < 9; ++i)
            w.s15f16(matrix[i]);
        p.set(sig("chad"), std::make_shared<RawTag>(std::move(w.bytes)));
    });
}

int IccProfGetChromaticAdaptationTransformsByBradford(double* matrix, double X, double Y,
                                                      double Z) {
    return guarded([&] {
        if (!matrix)
            throw Error(ICCPROF_E_ARGUMENT);
        double m[3][3];
        bradford(m, X, Y, Z);
        for (int i = 0; i < 9; ++i)
            matrix[i] = m[i / 3][i % 3];
    });
}

int IccProfMeasuredXYZToAdaptedXYZByBradford(double* X, double* Y, double* Z, double cX, double cY,
                                             double cZ, double bX, double bY, double bZ, double wX,
                                             double wY, double wZ) {
    return guarded([&] {
        if (!X || !Y || !Z)
            throw Error(ICCPROF_E_ARGUMENT);
        double m[3][3];
        bradford(m, wX, wY, wZ);
        const double v[3] = {(cX - bX) / wY, (cY - bY) / wY, (cZ - bZ) / wY};
        double* out[3] = {X, Y, Z};
        for (int i = 0; i < 3; ++i)
            *out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    });
}

#define PROFSMITH_TRC_IMPL(Channel, index)                                                 \
    int IccProfSet##Channel##TRCtagGamma(int handle, double gamma) {                       \
        return setGamma(handle, index, gamma);                                             \
    }                                                                                      \
    int IccProfSet##Channel##TRCtagEntries(int handle, int count, const double* values) {  \
        return setEntries(handle, index, count, values);                                   \
    }                                                                                      \
    int IccProfSet##Channel##TRCtagParam(int handle, int type, const double* parameters) { \
        return setParam(handle, index, type, parameters);                                  \
    }                                                                                      \
    int IccProfGet##Channel##TRCtagInfo(int handle, int* count, uint32_t* type) {          \
        return trcInfo(handle, index, count, type);                                        \
    }                                                                                      \
    int IccProfGet##Channel##TRCtagEntry(int handle, int i, double* value) {               \
        return trcEntry(handle, index, i, value);                                          \
    }
PROFSMITH_TRC_IMPL(Red, 0)
PROFSMITH_TRC_IMPL(Green, 1)
PROFSMITH_TRC_IMPL(Blue, 2)

int IccProfSetVCGTTagLiner(int handle) {
    return guarded([&] {
        Profile& p = profileOf(handle);
        Writer w;
        w.u32(sig("vcgt"));
        w.u32(0);
        w.u32(0);    // table form
        w.u16(3);    // channels
        w.u16(256);  // entries per channel
        w.u16(2);    // bytes per entry
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 256; ++i)
                w.u16(static_cast<uint16_t>(i * 257));
        }
        p.set(sig("vcgt"), std::make_shared<RawTag>(std::move(w.bytes)));
    });
}

#define PROFSMITH_LUT_IMPL(Tag, signature)                                                       \
    int IccProfSet##Tag##TagBasic(int handle, int inputs, const int* grid, int outputs,          \
                                  uint32_t type, int precision) {                                \
        return lutBasic(handle, sig(signature), inputs, grid, outputs, type, precision);         \
    }                                                                                            \
    int IccProfSet##Tag##TagMatrixInLutType(int handle, const double* matrix) {                  \
        return lutMatrix(handle, sig(signature), matrix);                                        \
    }                                                                                            \
    int IccProfSet##Tag##TagInputChannelInLutType(int handle, int channel, int count,            \
                                                  const double* values) {                        \
        return lutChannel(handle, sig(signature), true, channel, count, values);                 \
    }                                                                                            \
    int IccProfSet##Tag##TagOutputChannelInLutType(int handle, int channel, int count,           \
                                                   const double* values) {                       \
        return lutChannel(handle, sig(signature), false, channel, count, values);                \
    }                                                                                            \
    int IccProfSet##Tag##TagCLUTEntryInLutType(int handle, uint32_t space, int index, double v0, \
                                               double v1, double v2) {                           \
        return lutEntry(handle, sig(signature), space, index, v0, v1, v2);                       \
    }                                                                                            \
    int IccProfSet##Tag##TagCLUTInLutType(int handle, uint32_t space, int count,                 \
                                          const double* values) {                                \
        return lutTable(handle, sig(signature), space, count, values);                           \
    }
PROFSMITH_LUT_IMPL(AToB0, "A2B0")
PROFSMITH_LUT_IMPL(AToB1, "A2B1")
PROFSMITH_LUT_IMPL(AToB2, "A2B2")
PROFSMITH_LUT_IMPL(BToA0, "B2A0")
PROFSMITH_LUT_IMPL(BToA1, "B2A1")
PROFSMITH_LUT_IMPL(BToA2, "B2A2")
PROFSMITH_LUT_IMPL(Gamut, "gamt")

int IccProfSummaryCreate(const char* path, int* summary) {
    return guarded([&] {
        need(summary);
        std::vector<IccProfTagInfo> table = readTagTable(readFile(path));
        const int h = nextHandle();
        summaries.emplace(h, std::move(table));
        *summary = h;
    });
}

int IccProfSummaryGetTagInfo(int summary, IccProfTagInfo* entries, unsigned int* count) {
    return guarded([&] {
        const auto it = summaries.find(summary);
        if (it == summaries.end())
            throw Error(ICCPROF_E_HANDLE);
        need(count);
        const auto& table = it->second;
        if (!entries) {
            *count = static_cast<unsigned int>(table.size());
            return;
        }
        const std::size_t n = std::min<std::size_t>(*count, table.size());
        std::copy(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n), entries);
        *count = static_cast<unsigned int>(n);
    });
}

int IccProfSummaryRelease(int summary) {
    return guarded([&] {
        if (summaries.erase(summary) == 0)
            throw Error(ICCPROF_E_HANDLE);
    });
}

}  // extern "C"
