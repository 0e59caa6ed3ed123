// The .3dl and .cub readers and the dispatchers that choose a reader by the file's kind.
//
// Lines are split and scanned with local cursors only, so reads on different threads do not
// disturb each other. Header counts drive allocation, so they are checked before anything is
// sized: a grid must have at least two points per axis, a .3dl scale must not be 0, and a
// count that the text could not possibly hold (every value line takes at least five bytes)
// or that exceeds the largest grid the engine works with is refused with 0x80000011.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lutmorph_internal.h"

namespace {

constexpr int kUndeclaredScale = 9999999;
constexpr int kInfoLineLimit = 50000;
constexpr int kMaxGrid = 129;       // points per axis: 129^3 nodes are about 100 MB of doubles
constexpr int kMax1D = 65536;       // entries of a 1D LUT
constexpr long long kMinLineBytes = 5; // "0 0 0" without its line end

// A cursor over one line with the conversions of the classic scanf directives: a word is a
// run of non-blank characters, a number what strtod reads after leading blanks.
struct Scan {
    const char* p;
    explicit Scan(const std::string& line) : p(line.c_str()) {}
    bool word(std::string& w) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            return false;
        const char* start = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        w.assign(start, p);
        return true;
    }
    bool number(double& v) {
        char* end = nullptr;
        v = std::strtod(p, &end);
        if (end == p)
            return false;
        p = end;
        return true;
    }
};

bool threeNumbers(const std::string& line, double v[3]) {
    Scan s(line);
    return s.number(v[0]) && s.number(v[1]) && s.number(v[2]);
}

bool twoWords(const std::string& line, std::string& first, std::string& second) {
    Scan s(line);
    return s.word(first) && s.word(second);
}

std::size_t tokenCount(const std::string& line) { return SplitStringOf(line, "\t ").size(); }

// The non-empty LF-separated lines up to the first NUL, at most limit of them.
std::vector<std::string> lfLines(const unsigned char* data, int length, long long limit) {
    std::vector<std::string> lines;
    const char* text = reinterpret_cast<const char*>(data);
    const std::size_t size = length > 0 ? strnlen(text, static_cast<std::size_t>(length)) : 0;
    std::size_t start = 0;
    while (start <= size && static_cast<long long>(lines.size()) < limit) {
        const void* found = std::memchr(text + start, '\n', size - start);
        const std::size_t end = found ? static_cast<const char*>(found) - text : size;
        if (end > start)
            lines.emplace_back(text + start, end - start);
        if (!found)
            break;
        start = end + 1;
    }
    return lines;
}

// The integer part of v when it is an int; false otherwise (too large, or not a number).
bool intPart(double v, int& out) {
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = static_cast<int>(v);
    return true;
}

bool onlyBlanks(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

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

// Checks the declared sizes before anything is allocated.
OxError checkDeclaredSizes(LIBLUTMORPH_LUTMODE mode, int gridCount, int size1D, int scale, int length) {
    if (gridCount < 0 || size1D < 0 || gridCount == 1 || size1D == 1)
        return lutmorph::kFailed;
    if (mode == LIBLUTMORPH_LUTMODE_3DL && (gridCount < 2 || scale <= 0))
        return lutmorph::kFailed;
    if (gridCount > kMaxGrid || size1D > kMax1D)
        return lutmorph::kReadBroken;
    const long long values = static_cast<long long>(gridCount) * gridCount * gridCount + size1D;
    if (values * kMinLineBytes > static_cast<long long>(length) + 1)
        return lutmorph::kReadBroken;
    return lutmorph::kOk;
}

} // namespace

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_3dl(const unsigned char* data, int length, int& gridCount, int& size1D,
                                             int& scale) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    size1D = 0;
    for (const auto& line : lfLines(data, length, kInfoLineLimit)) {
        Scan s(line);
        std::string word;
        double a, b;
        if (s.word(word) && s.number(a) && s.number(b) && word == "Mesh") {
            int g, sc;
            if (!intPart(std::pow(2.0, a) + 1, g) || !intPart(std::pow(2.0, b) - 1, sc))
                return lutmorph::kReadBroken;
            gridCount = g;
            scale = sc;
            return lutmorph::kOk;
        }
        double v[3];
        if (threeNumbers(line, v) && tokenCount(line) > 3) {
            const std::size_t tokens = tokenCount(line);
            if (tokens > static_cast<std::size_t>(kMaxGrid) * 1000)
                return lutmorph::kReadBroken;
            gridCount = static_cast<int>(tokens);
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
    const auto lines = lfLines(data, length, kInfoLineLimit);
    if (lines.empty())
        return lutmorph::kFailed;
    for (const auto& line : lines) {
        std::string first, second;
        if (twoWords(line, first, second) && (second == "InputLUT" || second == "Cube" || second == "end"))
            break;
        Scan s(line);
        double v[3];
        if (!(s.word(first) && s.word(second) && s.number(v[0])))
            continue;
        if (second == "iDims" || second == "oDims") {
            if (v[0] != 3)
                return lutmorph::kFailed;
        } else if (second == "lutLength") {
            if (!intPart(v[0], size1D))
                return lutmorph::kReadBroken;
        } else if (second == "width" && s.number(v[1]) && s.number(v[2])) {
            if (!intPart(v[0], gridCount))
                return lutmorph::kReadBroken;
        }
    }
    if (gridCount == 0 && size1D == 0)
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
    const long long total = static_cast<long long>(n) * n * n;
    std::vector<double> values(static_cast<std::size_t>(total) * 3);
    long long count = 0;
    for (const auto& line : lfLines(data, length, 1LL << 62)) {
        if (onlyBlanks(line))
            break;
        double v[3];
        if (threeNumbers(line, v) && tokenCount(line) == 3) {
            if (count < total)
                for (int c = 0; c < 3; ++c)
                    values[static_cast<std::size_t>(count) * 3 + c] = v[c];
            ++count;
            if (count > total)
                return lutmorph::kFailed;
        }
    }
    if (count != total)
        return lutmorph::kFailed;
    double divisor = scale;
    if (scale == kUndeclaredScale) {
        double m = 0;
        for (double v : values)
            if (v > m)
                m = v;
        divisor = m < 256 ? 255 : m < 1024 ? 1023 : m < 4096 ? 4095 : m < 16384 ? 16383 : m < 65536 ? 65535 : m;
    }
    if (!(divisor > 0))
        return lutmorph::kFailed;
    for (long long t = 0; t < total; ++t) {
        const int i = static_cast<int>(t / (static_cast<long long>(n) * n));
        const int j = static_cast<int>((t / n) % n);
        const int k = static_cast<int>(t % n);
        setGridInputs(lut.lut3d, i, j, k, n);
        lut.lut3d.Rout(i, j, k) = values[t * 3] / divisor;
        lut.lut3d.Gout(i, j, k) = values[t * 3 + 1] / divisor;
        lut.lut3d.Bout(i, j, k) = values[t * 3 + 2] / divisor;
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
    const long long total = static_cast<long long>(n3) * n3 * n3;
    std::vector<double> values(static_cast<std::size_t>(total) * 3);
    enum { None, Input, Cube } section = None;
    long long count1 = 0, count3 = 0;
    for (const auto& line : lfLines(data, length, 1LL << 62)) {
        if ((section == Input && count1 > n1) || (section == Cube && count3 > total))
            return lutmorph::kFailed;
        std::string first, second;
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
        if (!threeNumbers(line, v))
            continue;
        if (section == Input && count1 < n1) {
            const int e = static_cast<int>(count1);
            lut.lut1dRed.LUTout(e) = v[0];
            lut.lut1dGreen.LUTout(e) = v[1];
            lut.lut1dBlue.LUTout(e) = v[2];
            ++count1;
        } else if (section == Cube) {
            if (count3 < total)
                for (int c = 0; c < 3; ++c)
                    values[static_cast<std::size_t>(count3) * 3 + c] = v[c];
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
    for (long long t = 0; t < total; ++t) {
        const int i = static_cast<int>(t % n3);
        const int j = static_cast<int>((t / n3) % n3);
        const int k = static_cast<int>(t / (static_cast<long long>(n3) * n3));
        setGridInputs(lut.lut3d, i, j, k, n3);
        lut.lut3d.Rout(i, j, k) = values[t * 3];
        lut.lut3d.Gout(i, j, k) = values[t * 3 + 1];
        lut.lut3d.Bout(i, j, k) = values[t * 3 + 2];
    }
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
        case LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE: {
            // The .cube header parse reads up to a NUL; it gets its own terminated copy.
            std::string text(reinterpret_cast<const char*>(data),
                             length > 0 ? strnlen(reinterpret_cast<const char*>(data), length) : 0);
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
            return mode == LIBLUTMORPH_LUTMODE_ADOBE_CUBE
                       ? LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Adobe_Cube(bytes, gridCount, size1D, scale)
                       : LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Blackmagic_Cube(bytes, gridCount, size1D, scale);
        }
        default:
            return lutmorph::kFailed;
        }
    });
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue(const unsigned char* data, int length, LIBLUTMORPH_LUTMODE mode,
                                         LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
    if (data == nullptr)
        return lutmorph::kBadArgument;
    if (length < 0 || length == 0x7FFFFFFF)
        return lutmorph::kFailed;
    if (mode < LIBLUTMORPH_LUTMODE_3DL || mode > LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE)
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kReadBroken, [&]() -> OxError {
        std::vector<unsigned char> buffer(data, data + length);
        buffer.push_back('\0');
        int lineCount = 0;
        for (unsigned char& c : buffer) {
            if (c == '\0')
                break;
            if (c == '\n')
                ++lineCount;
        }
        for (unsigned char& c : buffer) {
            if (c == '\0')
                break;
            if (c == '\r')
                c = '\n';
        }
        int gridCount = 0, size1D = 0, scale = 0;
        const OxError info = LIBLUTMORPH_FilmEmu_Get3DLUTInfo(buffer.data(), length + 1, mode, gridCount, size1D, scale);
        if (info == lutmorph::kReadBroken)
            return info;
        if (OxErrorIsNegative(info))
            return lutmorph::kFailed;
        const OxError sizes = checkDeclaredSizes(mode, gridCount, size1D, scale, length);
        if (sizes != lutmorph::kOk)
            return sizes;
        try {
            lut.lut3d.resize(gridCount, gridCount, gridCount);
            lut.lut1dRed.resize(size1D);
            lut.lut1dGreen.resize(size1D);
            lut.lut1dBlue.resize(size1D);
            switch (mode) {
            case LIBLUTMORPH_LUTMODE_3DL:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_3dl(buffer.data(), length + 1, lineCount, scale, lut);
            case LIBLUTMORPH_LUTMODE_CUB:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cub(buffer.data(), length + 1, lineCount, lut);
            default:
                return LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cube(buffer.data(), length + 1, lut);
            }
        } catch (...) {
            return lutmorph::kReadBroken;
        }
    });
}

bool lutmorph_readStream(FILE* file, std::vector<unsigned char>& bytes) {
    bytes.clear();
    unsigned char chunk[65536];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        if (got > 0) {
            if (bytes.size() + got >= 0x7FFFFFFF)
                return false; // the readers take an int length
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        if (got < sizeof(chunk))
            break;
    }
    return !std::ferror(file) && !bytes.empty();
}

int LIBLUTMORPH_FilmEmu_Check3DLUTFile(const char* path) {
    if (path == nullptr)
        return 0;
    try {
        FILE* file = nullptr;
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        if (LIBLUTMORPH_FilmEmu_FileOpen(path, &file, &mode) != lutmorph::kOk)
            return 0;
        std::vector<unsigned char> bytes;
        const bool read = lutmorph_readStream(file, bytes);
        if (LIBLUTMORPH_FilmEmu_FileClose(file) != lutmorph::kOk || !read)
            return 0;
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        return OxErrorIsNegative(
                   LIBLUTMORPH_FilmEmu_Get3DLUTValue(bytes.data(), static_cast<int>(bytes.size()), mode, lut))
                   ? 0
                   : 1;
    } catch (...) {
        return 0;
    }
}
