// Our readingfix: deterministic correctors and a correlation catalogue read from a text file.
#include "readingfix.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <hgsys/Numbers.h>

namespace {

// Answers each lookup by scanning parsed text lines in file order and comparing fields by
// position, where the record kind and the exact field count must agree before any other field is
// read. Corrector lookups turn the matching line into a kept 3x3 matrix, and
// MDCorrectMeasuredValue and MDGetCorrectorSensorCalType later use that handle without touching
// the catalogue. Correlation lookups go through nth or findById and copy fields into the caller's
// record; an id obtained from an enumeration call is the key for the matching Get calls. The map
// of kept correctors is the only state that survives a call, and a mutex guards it.
constexpr OxError kFailure = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
constexpr OxError kNoEntry = 0x8000000bu;

// The object behind a corrector handle. Handles are cast back to this type without a check, so
// only pointers returned by corrector() may be passed in.
struct Corrector {
    double m[9];
    MDSensorCalType calType;
};

using Fields = std::vector<std::string>;

// Catalogue lines split into blank-separated fields, first field the record kind.
std::vector<Fields> readCatalogue() {
    // An unset or empty path, or a file that cannot be opened, ends in an empty list rather than
    // an error, so callers simply find no match.
    std::vector<Fields> lines;
    const char* path = std::getenv("READINGFIX_CATALOGUE");
    if (!path || !*path)
        return lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Fields fields;
        for (std::string w; words >> w;)
            fields.push_back(w);
        // Blank lines are dropped here, which is why callers may read f[0] without checking the
        // size. The test looks at the first word, so an indented # line is skipped too.
        if (!fields.empty() && fields[0][0] != '#')
            lines.push_back(std::move(fields));
    }
    return lines;
}

// Accepts the text only if all of it is one number in range. Base 0 lets the prefix choose the
// radix: "0x10" is 16, "010" is 8, and "12x" fails. The value is overwritten even on failure, so
// callers that ignore the result never see the number from an earlier call.
bool toLong(const std::string& text, long long& value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 0);
    // For an empty string the end pointer already stands on the terminator, so emptiness needs its
    // own test.
    return errno == 0 && end && *end == '\0' && !text.empty();
}

bool toDouble(const std::string& text, double& value) {
    char* end = nullptr;
    // The catalogue's numbers have a decimal point whatever locale the program has set.
    value = hgsys::StrtodC(text.c_str(), &end);
    return end && *end == '\0' && !text.empty();
}

// Fields are split at blanks and so cannot be empty; a lone "-" stands for the empty text.
std::string text(const std::string& field) { return field == "-" ? std::string() : field; }

bool sameInt(const std::string& field, long long want) {
    long long v = 0;
    return toLong(field, v) && v == want;
}

// A "*" field matches whatever the caller passes. A null pointer counts as empty text, so null and
// "" both match a "-" field.
bool sameText(const std::string& field, const char* want) {
    return field == "*" || text(field) == (want ? want : "");
}

// The nine numbers must be the last fields of the line: with first = 3 the line needs exactly 12
// fields. On a bad number m may already be partly filled, so callers pass a scratch array and drop
// it on failure.
bool readMatrix(const Fields& f, size_t first, double* m) {
    if (f.size() != first + 9)
        return false;
    for (size_t i = 0; i < 9; ++i)
        if (!toDouble(f[first + i], m[i]))
            return false;
    return true;
}

// Corrector handles live for the process; one line always gives one handle.
void* corrector(const Fields& line, size_t matrixAt, MDSensorCalType calType) {
    // Function-local statics outlive each call, and the unique_ptr keeps a Corrector at a fixed
    // address while the map grows, so handles already given out stay valid.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Corrector>> kept;
    Corrector c{};
    if (!readMatrix(line, matrixAt, c.m))
        return nullptr;
    c.calType = calType;
    // The whole line is the key. Fields hold no blanks, so joining them with a space cannot make
    // two different lines look alike. If a catalogue line is edited while the process runs, the
    // next query gets a new handle and the old one keeps its old matrix.
    std::string key;
    for (const auto& f : line)
        key += f + ' ';
    // The lock covers both the lookup and the insertion, so two threads asking for the same line
    // get the same pointer.
    std::lock_guard<std::mutex> hold(mutex);
    auto& slot = kept[key];
    if (!slot)
        slot = std::make_unique<Corrector>(c);
    return slot.get();
}

// Zeroing first and copying at most size - 1 characters guarantees a terminator: a 40-character
// field put into a 33-byte member keeps its first 32.
void copyText(char* out, size_t size, const std::string& field) {
    std::memset(out, 0, size);
    std::strncpy(out, text(field).c_str(), size - 1);
}

// The index-th line of the kind and field count that matches.
template <typename Match>
const Fields* nth(const std::vector<Fields>& lines, const char* kind, size_t fieldCount,
                  unsigned long index, Match match) {
    // The counter advances only for lines that pass every earlier test, because && stops at the
    // first failure. With index 1, the first match compares 0 with 1 and moves on, and the second
    // compares 1 with 1 and is returned. The size test precedes match, so the predicate may index
    // fields up to fieldCount - 1. The result points into lines, which the caller must keep alive
    // while using it.
    unsigned long seen = 0;
    for (const auto& f : lines)
        if (f[0] == kind && f.size() == fieldCount && match(f) && seen++ == index)
            return &f;
    return nullptr;
}

// Relies on field 1 holding the id in each kind searched this way. If an id occurs twice, the
// first line wins.
const Fields* findById(const std::vector<Fields>& lines, const char* kind, size_t fieldCount,
                       unsigned long id) {
    return nth(lines, kind, fieldCount, 0,
               [id](const Fields& f) { return sameInt(f[1], static_cast<long long>(id)); });
}

// Correlation line: kind, id, device, serial, reference, three texts, monitor code.
constexpr size_t kCorrelationFields = 9;
// Matrix line: kind, id, device, product name, monitor code, reference, name, extra value, five
// date fields at 8 to 12, then the nine matrix numbers from 13, so 13 + 9 = 22.
constexpr size_t kMatrixFields = 22;

// The caller must have checked the field count, since fields up to 8 are read directly. Clearing
// the record first leaves its own block zero. The id is optional: lookups by id pass null because
// the caller already has it.
void fillCorrelation(const Fields& f, MDCorrelationInfo* info, unsigned long* id) {
    std::memset(info, 0, sizeof *info);
    long long v = 0;
    toLong(f[4], v);
    info->reference = static_cast<MDDeviceID>(v);
    copyText(info->first, sizeof info->first, f[5]);
    copyText(info->second, sizeof info->second, f[6]);
    copyText(info->third, sizeof info->third, f[7]);
    toLong(f[8], v);
    info->monitorCode = static_cast<uint16_t>(v);
    if (id) {
        toLong(f[1], v);
        *id = static_cast<unsigned long>(v);
    }
}

// The product name comes from field 3, the same field that enumeration matches on, while name
// comes from field 6.
void fillMatrixInfo(const Fields& f, MDCorrelationMatrixInfo* info, unsigned long* id) {
    std::memset(info, 0, sizeof *info);
    long long v = 0;
    toLong(f[5], v);
    info->reference = static_cast<MDDeviceID>(v);
    copyText(info->name, sizeof info->name, f[6]);
    copyText(info->productName, sizeof info->productName, f[3]);
    toLong(f[4], v);
    info->monitorCode = static_cast<uint16_t>(v);
    if (id) {
        toLong(f[1], v);
        *id = static_cast<unsigned long>(v);
    }
}

// The driver's identifier through the measurement interface of the process, when it is loaded.
MDDeviceID deviceIdOf(void* device) {
    using GetDeviceID = MDDeviceID (*)(void*);
    // Looking the symbol up at run time avoids a link dependency on the measurement interface.
    // When no loaded object exports it the identifier is 0, and the search then runs for lines
    // with device 0.
    auto fn = reinterpret_cast<GetDeviceID>(dlsym(RTLD_DEFAULT, "MDGetDeviceID"));
    return fn ? fn(device) : 0;
}

// Every exported function catches everything: a failure inside is a plain failure code.
template <typename F>
OxError guarded(F f) {
    // Exceptions such as a failed allocation must not cross the C boundary into callers that
    // cannot handle them.
    try {
        return f();
    } catch (...) {
        return kFailure;
    }
}

}  // namespace

extern "C" {

void* MDGetPlainCorrector(void* device) {
    try {
        if (!device)
            return nullptr;
        const MDDeviceID id = deviceIdOf(device);
        for (const auto& f : readCatalogue()) {
            long long calType = 0;
            // toLong stands last, so a line with an unreadable calibration type is passed over and
            // the search goes on. Once a line is chosen, a bad matrix number instead ends the
            // search with a null handle.
            if (f[0] == "plain" && f.size() == 12 && sameInt(f[1], id) && toLong(f[2], calType))
                return corrector(f, 3, static_cast<MDSensorCalType>(calType));
        }
    } catch (...) {
    }
    return nullptr;
}

void* MDGetEmissionCorrector(MDDeviceID device, MDObserverKey observer, const char* productName,
                             unsigned short monitorCode) {
    try {
        for (const auto& f : readCatalogue()) {
            long long calType = 0;
            // 15 fields are six leading ones, from kind to calibration type, plus the nine matrix
            // numbers starting at 6.
            if (f[0] == "emission" && f.size() == 15 && sameInt(f[1], device) &&
                sameInt(f[2], observer) && sameText(f[3], productName) &&
                sameInt(f[4], monitorCode) && toLong(f[5], calType))
                return corrector(f, 6, static_cast<MDSensorCalType>(calType));
        }
    } catch (...) {
    }
    return nullptr;
}

// These lines carry no calibration type, so the corrector reports 0 for it.
void* MDGetPaperWhiteCorrector(MDDeviceID device, MDObserverKey observer) {
    try {
        for (const auto& f : readCatalogue())
            if (f[0] == "paperwhite" && f.size() == 12 && sameInt(f[1], device) &&
                sameInt(f[2], observer))
                return corrector(f, 3, 0);
    } catch (...) {
    }
    return nullptr;
}

// Shared search for both two-degree kinds, which differ only in the first word of the line. The
// matrix starts at 4, after kind, reference, product name and monitor code, and the calibration
// type is fixed at 0.
static void* twoDegree(const char* kind, MDDeviceID reference, const char* productName,
                       unsigned short monitorCode) {
    try {
        for (const auto& f : readCatalogue())
            if (f[0] == kind && f.size() == 13 && sameInt(f[1], reference) &&
                sameText(f[2], productName) && sameInt(f[3], monitorCode))
                return corrector(f, 4, 0);
    } catch (...) {
    }
    return nullptr;
}

void* MDGet10DegCorrectorFor2DegCorrectedMeasurement(MDDeviceID reference, const char* productName,
                                                     unsigned short monitorCode) {
    return twoDegree("tendeg", reference, productName, monitorCode);
}

void* MDGetPlainCorrectorFor2DegCorrectedMeasurement(MDDeviceID reference, const char* productName,
                                                     unsigned short monitorCode) {
    return twoDegree("plain2deg", reference, productName, monitorCode);
}

MDSensorCalType MDGetCorrectorSensorCalType(void* c) {
    return c ? static_cast<Corrector*>(c)->calType : 0;
}

// Answers from a separate line kind without building a corrector. A result of 0 can mean either
// that no line matched or that the line says 0.
MDSensorCalType MDGetCorrectorSensorCalTypeFromMonitor(MDDeviceID device, const char* productName,
                                                       unsigned short monitorCode) {
    try {
        for (const auto& f : readCatalogue()) {
            long long calType = 0;
            if (f[0] == "monitorcaltype" && f.size() == 5 && sameInt(f[1], device) &&
                sameText(f[2], productName) && sameInt(f[3], monitorCode) &&
                toLong(f[4], calType))
                return static_cast<MDSensorCalType>(calType);
        }
    } catch (...) {
    }
    return 0;
}

OxError MDCorrectMeasuredValue(void* c, colour* out, colour measured) {
    if (!c || !out)
        return kBadArgument;
    const double* m = static_cast<Corrector*>(c)->m;
    // Starting from a copy carries over members of the measurement that are not recomputed below.
    colour r = measured;
    r.X = m[0] * measured.X + m[1] * measured.Y + m[2] * measured.Z;
    r.Y = m[3] * measured.X + m[4] * measured.Y + m[5] * measured.Z;
    r.Z = m[6] * measured.X + m[7] * measured.Y + m[8] * measured.Z;
    // The chromaticity is derived again from the corrected values, since the measured x and y no
    // longer fit them. Corrected X = 20, Y = 30, Z = 50 gives a sum of 100, so x = 0.2 and y =
    // 0.3. A zero sum, as for pure black, yields 0 instead of a division by zero.
    const double sum = r.X + r.Y + r.Z;
    r.x = sum != 0 ? r.X / sum : 0;
    r.y = sum != 0 ? r.Y / sum : 0;
    *out = r;
    return 0;
}

// Callers walk the matches by raising index from 0 until kNoEntry comes back. Each step reads the
// file again, so an index keeps its meaning only while the catalogue stays unchanged.
OxError MDEnumCorrelationInfo(MDDeviceID device, const char* serial, unsigned long index,
                              MDCorrelationInfo* info, unsigned long* id) {
    if (!info)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = nth(lines, "correlation", kCorrelationFields, index, [&](const Fields& l) {
            return sameInt(l[2], device) && sameText(l[3], serial);
        });
        if (!f)
            return kNoEntry;
        fillCorrelation(*f, info, id);
        return 0;
    });
}

OxError MDGetCorrelationInfo(unsigned long id, MDCorrelationInfo* info) {
    if (!info)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = findById(lines, "correlation", kCorrelationFields, id);
        if (!f)
            return kNoEntry;
        fillCorrelation(*f, info, nullptr);
        return 0;
    });
}

OxError MDEnumCorrelationMatrixInfo(MDDeviceID device, const char* productName,
                                    unsigned short monitorCode, unsigned long index,
                                    MDCorrelationMatrixInfo* info, unsigned long* id) {
    if (!info)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = nth(lines, "matrix", kMatrixFields, index, [&](const Fields& l) {
            return sameInt(l[2], device) && sameText(l[3], productName) &&
                   sameInt(l[4], monitorCode);
        });
        if (!f)
            return kNoEntry;
        fillMatrixInfo(*f, info, id);
        return 0;
    });
}

OxError MDGetCorrelationMatrixInfo(unsigned long id, MDCorrelationMatrixInfo* info) {
    if (!info)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = findById(lines, "matrix", kMatrixFields, id);
        if (!f)
            return kNoEntry;
        fillMatrixInfo(*f, info, nullptr);
        return 0;
    });
}

OxError MDGetCorrelationMatrix(unsigned long id, double (*matrix)[9], unsigned long* extra) {
    if (!matrix)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = findById(lines, "matrix", kMatrixFields, id);
        // Parsing into a local array leaves the caller's matrix untouched when a number is
        // unreadable, a case reported as kNoEntry just like an unknown id.
        double m[9];
        if (!f || !readMatrix(*f, 13, m))
            return kNoEntry;
        std::memcpy(*matrix, m, sizeof m);
        long long v = 0;
        // The extra value is optional in both directions: it is skipped for a null pointer and
        // left as it was if field 7 is not a number.
        if (extra && toLong((*f)[7], v))
            *extra = static_cast<unsigned long>(v);
        return 0;
    });
}

OxError MDGetCorrelationMatrixDate(unsigned long id, SNX2_Date* date) {
    if (!date)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        const Fields* f = findById(lines, "matrix", kMatrixFields, id);
        if (!f)
            return kNoEntry;
        long long v[5] = {};
        // Fields 8 to 12 are year, month, day, hour and minute, so "2020 5 17 9 30" fills them in
        // that order. Other members of the date stay zero from the initialisation.
        for (int i = 0; i < 5; ++i)
            toLong((*f)[8 + i], v[i]);
        SNX2_Date d{};
        d.year = static_cast<uint16_t>(v[0]);
        d.month = static_cast<uint8_t>(v[1]);
        d.day = static_cast<uint8_t>(v[2]);
        d.hour = static_cast<uint8_t>(v[3]);
        d.minute = static_cast<uint8_t>(v[4]);
        *date = d;
        return 0;
    });
}

// Only the sensor, the reference id, the reference serial and the model select a line; the unnamed
// parameters play no part. Either output pointer may be null, and both ids must parse before one
// is written. Finding nothing gives kFailure here, not the kNoEntry of the lookups by id.
OxError MDGetCorrelationID(MDDeviceID sensor, const char* /*sensorSerial*/, unsigned int referenceID,
                           const char* referenceSerial, const char* model, const char* /*serial*/,
                           SNX2_Date /*date*/, unsigned long* id, unsigned long* matrixId) {
    return guarded([&]() -> OxError {
        for (const auto& f : readCatalogue()) {
            long long cid = 0, mid = 0;
            if (f[0] == "correlationid" && f.size() == 7 && sameInt(f[1], sensor) &&
                sameInt(f[2], referenceID) && sameText(f[3], referenceSerial) &&
                sameText(f[4], model) && toLong(f[5], cid) && toLong(f[6], mid)) {
                if (id)
                    *id = static_cast<unsigned long>(cid);
                if (matrixId)
                    *matrixId = static_cast<unsigned long>(mid);
                return 0;
            }
        }
        return kFailure;
    });
}

OxError MDGetSNX2CorrelationDataEx(unsigned long id, MDSNX2CorrelationDataEx* data) {
    if (!data)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        // The line only proves that the id exists. For a known id the record is returned with all
        // bytes zero; for an unknown one it is left untouched.
        if (!findById(lines, "correlation", kCorrelationFields, id))
            return kNoEntry;
        std::memset(data, 0, sizeof *data);
        return 0;
    });
}

OxError MDGetCorrelationDataDate(unsigned long id, SNX2_Date* date) {
    if (!date)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        if (!findById(lines, "correlation", kCorrelationFields, id))
            return kNoEntry;
        // A correlation line has no date fields, so a known id yields an all-zero date, unlike the
        // matrix date, which is read from its line.
        std::memset(date, 0, sizeof *date);
        return 0;
    });
}

OxError MDGetCorrelationIDFromSNX2Data(MDDeviceID /*device*/, const char* /*sensorSerial*/,
                                       const char* /*productName*/, const char* /*serial*/,
                                       unsigned long* /*id*/, MDSNX2CorrelationDataEx /*data*/) {
    // The catalogue carries no correlation data sets to compare with.
    return kNoEntry;
}

OxError MDGetIFSv3CorrelationData(unsigned long id, MDIFSv3CorrelationData* data) {
    if (!data)
        return kBadArgument;
    return guarded([&]() -> OxError {
        const auto lines = readCatalogue();
        if (!findById(lines, "correlation", kCorrelationFields, id))
            return kNoEntry;
        // The record type is only declared, never defined, so sizeof is not available and the size
        // comes from the header constant. The caller's buffer must hold all 1368 bytes.
        std::memset(data, 0, MD_IFSV3_CORRELATION_DATA_SIZE);
        return 0;
    });
}

}  // extern "C"
