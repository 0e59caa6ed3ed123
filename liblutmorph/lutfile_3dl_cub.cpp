// The .3dl and .cub readers and the dispatchers that choose a reader by the file's kind.
//
// The readers work on the caller's bytes where they lie (no copy of the text, no table of
// lines) with local cursors only, so reads on different threads do not disturb each other.
// Header counts drive allocation, so they are checked before anything is sized: a grid must
// have at least two points per axis and a .3dl scale must be a positive int; a count above
// the largest grid the engine works with is refused with 0x80000011, and one whose data the
// text is too short to hold with 0x80000000, the answer a read of that text would give.
// A number that is not one ("nan", "inf", "1e999") where a line holds its numbers fails the
// read: it is never stored.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lutfile_text.h"
#include "lutmorph_internal.h"
#include "numbers.h"

namespace {

using lutfile::LineReader;
using lutmorph::Number;

constexpr int kUndeclaredScale = 9999999;
constexpr int kInfoLineLimit = 50000;
constexpr int kMaxGrid = 129;                // points per axis: 129^3 nodes are about 100 MB of doubles
constexpr int kMax1D = 65536;                // entries of a 1D LUT
constexpr long long kMinValueLineBytes = 6;  // "0 0 0" and the break after it

// A cursor over one line with the conversions of the classic scanf directives: a word is a
// run of non-blank characters, a number what strtod reads after leading blanks.
struct Scan {
    const char* p;
    const char* end;
    explicit Scan(std::string_view line) : p(line.data()), end(line.data() + line.size()) {}
    bool word(std::string_view& w) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            return false;
        const char* start = p;
        while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        w = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
    }
    Number number(double& v) { return lutmorph::readNumber(p, end, v, &p); }
};

// The first three numbers of a line. None when the line does not start with three numbers;
// Refused when it does and one of them is not finite.
Number threeNumbers(std::string_view line, double v[3]) {
    Scan s(line);
    bool refused = false;
    for (int i = 0; i < 3; ++i) {
        const Number n = s.number(v[i]);
        if (n == Number::None)
            return Number::None;
        refused = refused || n == Number::Refused;
    }
    return refused ? Number::Refused : Number::Ok;
}

bool twoWords(std::string_view line, std::string_view& first, std::string_view& second) {
    Scan s(line);
    return s.word(first) && s.word(second);
}

int tokenCount(std::string_view line) { return lutfile::tokensOf(line).count; }

// A count that a header declares (grid points, 1D entries), as computed from its numbers:
// above limit it is refused as too large to allocate; a value that is no int fails the read.
OxError declaredCount(double v, int limit, int& out) {
    if (v >= limit + 1.0)
        return lutmorph::kReadBroken;
    long long whole = 0;
    if (!lutmorph::integerPart(v, INT_MIN, limit, whole))
        return lutmorph::kFailed;
    out = static_cast<int>(whole);
    return lutmorph::kOk;
}

void setGridInputs(C3D& lut, int i, int j, int k, int n) {
    lut.Rin(i, j, k) = static_cast<double>(i) / (n - 1);
    lut.Gin(i, j, k) = static_cast<double>(j) / (n - 1);
    lut.Bin(i, j, k) = static_cast<double>(k) / (n - 1);
}

bool cubeGrid(C3D& lut, int& n) {
    int ng, nb;
    lut.getsize(n, ng, nb);
    return n == ng && n == nb;
}

// The text of the bytes: up to length or to the first NUL.
LineReader textOf(const unsigned char* data, int length) {
    const char* text = reinterpret_cast<const char*>(data);
    return LineReader(text, length > 0 ? strnlen(text, static_cast<std::size_t>(length)) : 0);
}

// Checks the declared sizes before anything is allocated.
OxError checkDeclaredSizes(LIBLUTMORPH_LUTMODE mode, int gridCount, int size1D, int scale, std::size_t textBytes) {
    if (gridCount < 0 || size1D < 0 || gridCount == 1 || size1D == 1)
        return lutmorph::kFailed;
    if (mode == LIBLUTMORPH_LUTMODE_3DL && (gridCount < 2 || scale <= 0))
        return lutmorph::kFailed;
    if (gridCount > kMaxGrid || size1D > kMax1D)
        return lutmorph::kReadBroken;
    const long long lines = static_cast<long long>(gridCount) * gridCount * gridCount + size1D;
    if (lines * kMinValueLineBytes - 1 > static_cast<long long>(textBytes))
        return lutmorph::kFailed;
    return lutmorph::kOk;
}

} // namespace

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_3dl(const unsigned char* data, int length, int& gridCount, int& size1D,
                                             int& scale) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    size1D = 0;
    LineReader lines = textOf(data, length);
    std::string_view line;
    for (int seen = 0; seen < kInfoLineLimit && lines.next(line); ++seen) {
        Scan s(line);
        std::string_view word;
        double a = 0, b = 0;
        if (s.word(word) && word == "Mesh") {
            const Number na = s.number(a);
            const Number nb = na == Number::None ? Number::None : s.number(b);
            if (na == Number::Refused || nb == Number::Refused)
                return lutmorph::kFailed;
            if (na == Number::Ok && nb == Number::Ok) {
                int g = 0, sc = 0;
                const OxError rc = declaredCount(std::pow(2.0, a) + 1, kMaxGrid, g);
                if (rc != lutmorph::kOk)
                    return rc;
                if (!lutmorph::integerPart(std::pow(2.0, b) - 1, sc))
                    return lutmorph::kFailed;
                gridCount = g;
                scale = sc;
                return lutmorph::kOk;
            }
        }
        double v[3];
        const Number three = threeNumbers(line, v);
        if (three != Number::None && tokenCount(line) > 3) {
            if (three == Number::Refused)
                return lutmorph::kFailed;
            const OxError rc = declaredCount(tokenCount(line), kMaxGrid, gridCount);
            if (rc != lutmorph::kOk)
                return rc;
            scale = kUndeclaredScale;
            return lutmorph::kOk;
        }
    }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Cub(const unsigned char* data, int length, int& gridCount, int& size1D,
                                             int& scale) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    LineReader lines = textOf(data, length);
    std::string_view line;
    bool any = false;
    for (int seen = 0; seen < kInfoLineLimit && lines.next(line); ++seen) {
        any = true;
        std::string_view first, second;
        if (twoWords(line, first, second) && (second == "InputLUT" || second == "Cube" || second == "end"))
            break;
        Scan s(line);
        double v[3];
        if (!(s.word(first) && s.word(second)))
            continue;
        Number n[3] = {s.number(v[0]), Number::None, Number::None};
        if (n[0] == Number::None)
            continue;
        if (second == "iDims" || second == "oDims") {
            if (n[0] == Number::Refused || v[0] != 3)
                return lutmorph::kFailed;
        } else if (second == "lutLength") {
            if (n[0] == Number::Refused)
                return lutmorph::kFailed;
            const OxError rc = declaredCount(v[0], kMax1D, size1D);
            if (rc != lutmorph::kOk)
                return rc;
        } else if (second == "width") {
            n[1] = s.number(v[1]);
            n[2] = n[1] == Number::None ? Number::None : s.number(v[2]);
            if (n[2] == Number::None)
                continue;
            if (n[0] == Number::Refused || n[1] == Number::Refused || n[2] == Number::Refused)
                return lutmorph::kFailed;
            const OxError rc = declaredCount(v[0], kMaxGrid, gridCount);
            if (rc != lutmorph::kOk)
                return rc;
        }
    }
    if (!any || (gridCount == 0 && size1D == 0))
        return lutmorph::kFailed;
    scale = 1;
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_3dl(const unsigned char* data, int length, int /*lineCount*/, int scale,
                                              LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    int n;
    if (!cubeGrid(lut.lut3d, n) || n < 2)
        return lutmorph::kFailed;
    C3D& grid = lut.lut3d;
    const long long total = static_cast<long long>(n) * n * n;
    // Blue varies fastest, red slowest; the values go straight into the nodes' outputs.
    long long count = 0;
    LineReader lines = textOf(data, length);
    std::string_view line;
    while (lines.next(line)) {
        if (lutfile::onlyBlanks(line))
            break;
        double v[3];
        const Number three = threeNumbers(line, v);
        if (three == Number::None || tokenCount(line) != 3)
            continue;
        if (three == Number::Refused || count >= total)
            return lutmorph::kFailed;
        const int i = static_cast<int>(count / (static_cast<long long>(n) * n));
        const int j = static_cast<int>((count / n) % n);
        const int k = static_cast<int>(count % n);
        grid.Rout(i, j, k) = v[0];
        grid.Gout(i, j, k) = v[1];
        grid.Bout(i, j, k) = v[2];
        ++count;
    }
    if (count != total)
        return lutmorph::kFailed;
    double divisor = scale;
    if (scale == kUndeclaredScale) {
        double m = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    m = std::fmax(m, std::fmax(grid.Rout(i, j, k), std::fmax(grid.Gout(i, j, k), grid.Bout(i, j, k))));
        divisor = m < 256 ? 255 : m < 1024 ? 1023 : m < 4096 ? 4095 : m < 16384 ? 16383 : m < 65536 ? 65535 : m;
    }
    if (!(divisor > 0))
        return lutmorph::kFailed;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                setGridInputs(grid, i, j, k, n);
                grid.Rout(i, j, k) /= divisor;
                grid.Gout(i, j, k) /= divisor;
                grid.Bout(i, j, k) /= divisor;
            }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cub(const unsigned char* data, int length, int /*lineCount*/,
                                              LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    int n3;
    if (!cubeGrid(lut.lut3d, n3) || n3 == 1 || n3 < 0)
        return lutmorph::kFailed;
    const int n1 = lut.lut1dRed.size();
    if (n1 == 1)
        return lutmorph::kFailed;
    C3D& grid = lut.lut3d;
    const long long total = static_cast<long long>(n3) * n3 * n3;
    enum { None, Input, Cube } section = None;
    long long count1 = 0, count3 = 0;
    LineReader lines = textOf(data, length);
    std::string_view line;
    while (lines.next(line)) {
        if ((section == Input && count1 > n1) || (section == Cube && count3 > total))
            return lutmorph::kFailed;
        std::string_view first, second;
        if (twoWords(line, first, second)) {
            if (second == "InputLUT") {
                section = Input;
                count1 = 0;
                continue;
            }
            if (second == "Cube") {
                section = Cube;
                count3 = 0;
                continue;
            }
            if (second == "end")
                break;
        }
        double v[3];
        const Number three = threeNumbers(line, v);
        if (three == Number::None || section == None)
            continue;
        if (three == Number::Refused)
            return lutmorph::kFailed;
        if (section == Input && count1 < n1) {
            const int e = static_cast<int>(count1);
            lut.lut1dRed.LUTout(e) = v[0];
            lut.lut1dGreen.LUTout(e) = v[1];
            lut.lut1dBlue.LUTout(e) = v[2];
            ++count1;
        } else if (section == Cube) {
            if (count3 < total) {
                // Red varies fastest, blue slowest.
                const int i = static_cast<int>(count3 % n3);
                const int j = static_cast<int>((count3 / n3) % n3);
                const int k = static_cast<int>(count3 / (static_cast<long long>(n3) * n3));
                grid.Rout(i, j, k) = v[0];
                grid.Gout(i, j, k) = v[1];
                grid.Bout(i, j, k) = v[2];
            }
            ++count3;
        }
    }
    if (count1 != n1 || count3 != total)
        return lutmorph::kFailed;
    for (int e = 0; e < n1; ++e) {
        const double in = static_cast<double>(e) / (n1 - 1);
        for (L1D* l : {&lut.lut1dRed, &lut.lut1dGreen, &lut.lut1dBlue}) {
            l->LUTin(e) = in;
            if (total > 0)
                l->LUTout(e) /= (n3 - 1);
        }
    }
    for (int i = 0; i < n3; ++i)
        for (int j = 0; j < n3; ++j)
            for (int k = 0; k < n3; ++k)
                setGridInputs(grid, i, j, k, n3);
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo(const unsigned char* data, int length, LIBLUTMORPH_LUTMODE mode,
                                        int& gridCount, int& size1D, int& scale) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kReadBroken, [&]() -> OxError {
        gridCount = 0;
        size1D = 0;
        scale = kUndeclaredScale;
        switch (mode) {
        case LIBLUTMORPH_LUTMODE_3DL:
            return LIBLUTMORPH_FilmEmu_Get3DLUTInfo_3dl(data, length, gridCount, size1D, scale);
        case LIBLUTMORPH_LUTMODE_CUB:
            return LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Cub(data, length, gridCount, size1D, scale);
        case LIBLUTMORPH_LUTMODE_ADOBE_CUBE:
            return LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Adobe_Cube(data, length, gridCount, size1D, scale);
        case LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE:
            return LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Blackmagic_Cube(data, length, gridCount, size1D, scale);
        default:
            return lutmorph::kFailed;
        }
    });
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue(const unsigned char* data, int length, LIBLUTMORPH_LUTMODE mode,
                                         LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    if (length < 0)
        return lutmorph::kFailed;
    if (mode < LIBLUTMORPH_LUTMODE_3DL || mode > LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE)
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kReadBroken, [&]() -> OxError {
        // The text ends at its first NUL; CR, LF and CR LF all end a line. The readers take the
        // caller's bytes as they are.
        const std::size_t textBytes = strnlen(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        const int size = static_cast<int>(textBytes);
        int gridCount = 0, size1D = 0, scale = 0;
        const OxError info = LIBLUTMORPH_FilmEmu_Get3DLUTInfo(data, size, mode, gridCount, size1D, scale);
        if (info == lutmorph::kReadBroken)
            return info;
        if (OxErrorIsNegative(info))
            return lutmorph::kFailed;
        const OxError sizes = checkDeclaredSizes(mode, gridCount, size1D, scale, textBytes);
        if (sizes != lutmorph::kOk)
            return sizes;
        try {
            lut.lut3d.resize(gridCount, gridCount, gridCount);
            lut.lut1dRed.resize(size1D);
            lut.lut1dGreen.resize(size1D);
            lut.lut1dBlue.resize(size1D);
            switch (mode) {
            case LIBLUTMORPH_LUTMODE_3DL:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_3dl(data, size, 0, scale, lut);
            case LIBLUTMORPH_LUTMODE_CUB:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cub(data, size, 0, lut);
            default:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cube(data, size, lut);
            }
        } catch (...) {
            return lutmorph::kReadBroken;
        }
    });
}

bool lutmorph_readStream(FILE* file, long long size, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (size >= 0x7FFFFFFF)
        return false; // the readers take an int length
    unsigned char chunk[65536];
    for (long long left = size; left > 0;) {
        const std::size_t want = left < static_cast<long long>(sizeof(chunk)) ? static_cast<std::size_t>(left)
                                                                               : sizeof(chunk);
        const std::size_t got = std::fread(chunk, 1, want, file);
        bytes.insert(bytes.end(), chunk, chunk + got);
        left -= static_cast<long long>(got);
        if (got < want)
            break;
    }
    return !std::ferror(file) && !bytes.empty();
}

namespace {
// Closes a file on every path; close() tells whether the close itself went well.
class OpenFile {
public:
    explicit OpenFile(const char* path) : file_(lutfile::openRegular(path, size_)) {}
    ~OpenFile() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    std::FILE* get() const { return file_; }
    // The file's size when it was opened.
    long long size() const { return size_; }
    bool close() {
        std::FILE* f = file_;
        file_ = nullptr;
        return std::fclose(f) == 0;
    }

private:
    long long size_ = 0;
    std::FILE* file_;
};
} // namespace

int LIBLUTMORPH_FilmEmu_Check3DLUTFile(const char* path) {
    if (path == nullptr)
        return 0;
    try {
        bool cube = false;
        const LIBLUTMORPH_LUTMODE kind = lutmorph_kindOfName(path, cube);
        if (!cube && kind == LIBLUTMORPH_LUTMODE_UNKNOWN)
            return 0;
        OpenFile file(path);
        if (file.get() == nullptr)
            return 0;
        bool readable = false;
        if (cube) {
            // A .cube file is checked as it streams in: only the record is held.
            LIBLUTMORPH_FILMEMU_LUTDATA lut;
            LIBLUTMORPH_LUTMODE flavour = LIBLUTMORPH_LUTMODE_UNKNOWN;
            readable = lutmorph_readCubeFile(file.get(), file.size(), true, flavour, lut) == 0;
        } else {
            std::vector<unsigned char> bytes;
            if (lutmorph_readStream(file.get(), file.size(), bytes)) {
                LIBLUTMORPH_FILMEMU_LUTDATA lut;
                readable = !OxErrorIsNegative(
                    LIBLUTMORPH_FilmEmu_Get3DLUTValue(bytes.data(), static_cast<int>(bytes.size()), kind, lut));
            }
        }
        return file.close() && readable ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
