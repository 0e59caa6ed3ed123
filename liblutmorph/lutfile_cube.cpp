// LUT file kinds, opening and closing, and the .cube reader of both flavours (the Adobe one
// with DOMAIN_MIN/DOMAIN_MAX, the Blackmagic one with LUT_1D/3D_INPUT_RANGE). The reader keeps
// no state between calls.
//
// A file is read in one pass and never held whole: the header lines are fed to the flavour
// scan and to the header parse side by side, the record is sized when the header ends (once
// the text is known to be long enough for the data the header declares) and the data lines
// that follow are stored as they are read.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lutfile_text.h"
#include "lutmorph_internal.h"
#include "numbers.h"

namespace {

using lutfile::LineReader;
using lutfile::Tokens;
using lutmorph::Number;

enum CubeCode {
    kValid = 0,
    kSizeMix = 1,
    kVideoRange = 2,
    kSizeRange = 3,
    kSizeCount = 4,
    kNoSize = 5,
    kSizeTwice = 6,
    kRangeValue = 7,
    kRangeSyntax = 8,
    kDataSyntax = 9
};

constexpr int kMax1D = 65536;
constexpr int kMax3D = 65;
// The shortest data line, "0 0 0", and the break after it.
constexpr long long kMinDataLineBytes = 6;

// What a line is to the .cube grammar, decided from its first token.
enum class Line { Skip, Size1D, Size3D, DomainMin, DomainMax, Range1D, Range3D, VideoRange, Data };

Line classify(const Tokens& t) {
    if (t.count == 0)
        return Line::Skip;
    const std::string_view first = t[0];
    if (first[0] == '#' || first == "TITLE")
        return Line::Skip;
    if (first[0] != 'L' && first[0] != 'D')
        return Line::Data;
    if (first == "LUT_1D_SIZE")
        return Line::Size1D;
    if (first == "LUT_3D_SIZE")
        return Line::Size3D;
    if (first == "DOMAIN_MIN")
        return Line::DomainMin;
    if (first == "DOMAIN_MAX")
        return Line::DomainMax;
    if (first == "LUT_1D_INPUT_RANGE")
        return Line::Range1D;
    if (first == "LUT_3D_INPUT_RANGE")
        return Line::Range3D;
    if (first == "LUT_IN_VIDEO_RANGE" || first == "LUT_OUT_VIDEO_RANGE")
        return Line::VideoRange;
    return Line::Data;
}

bool isSize(Line l) { return l == Line::Size1D || l == Line::Size3D; }
bool isDomain(Line l) { return l == Line::DomainMin || l == Line::DomainMax; }
bool isRange(Line l) { return l == Line::Range1D || l == Line::Range3D; }

bool isValidNumberData_Cube(std::string_view token) {
    return token.find_first_not_of(".0123456789+-eE") == std::string_view::npos;
}

// A token of number characters that reads whole as a finite number ("+-", "." and "1e999" do
// not).
bool cubeNumber(std::string_view token, double& v) {
    return isValidNumberData_Cube(token) &&
           lutmorph::readNumber(token.data(), token.data() + token.size(), v) == Number::Ok;
}

// A data line: exactly three numbers.
int parseTableData_Cube(const Tokens& tokens, double v[3]) {
    if (tokens.count != 3)
        return kDataSyntax;
    for (int i = 0; i < 3; ++i)
        if (!cubeNumber(tokens[i], v[i]))
            return kDataSyntax;
    return kValid;
}

int getLutSize_Cube(const Tokens& tokens, Line line, int& size1D, int& gridCount) {
    if (tokens.count != 2)
        return kSizeCount;
    // No character test here: the number is what the text starts with.
    double x = 0;
    if (lutmorph::readNumber(tokens[1].data(), tokens[1].data() + tokens[1].size(), x) != Number::Ok)
        return kSizeRange;
    const bool oneD = line == Line::Size1D;
    long long v = 0;
    if (!lutmorph::integerPart(std::floor(x + 0.5), 2, oneD ? kMax1D : kMax3D, v))
        return kSizeRange;
    (oneD ? size1D : gridCount) = static_cast<int>(v);
    return kValid;
}

int parseLutSizeLine_Cube(const Tokens& tokens, Line line, int& gridCount, int& size1D) {
    if ((line == Line::Size1D && size1D != 0) || (line == Line::Size3D && gridCount != 0))
        return kSizeTwice;
    return getLutSize_Cube(tokens, line, size1D, gridCount);
}

int parseDomainLine_Adobe_Cube(const Tokens& tokens, Line line) {
    if (tokens.count != 4)
        return kRangeSyntax;
    double v[3];
    for (int i = 0; i < 3; ++i)
        if (!cubeNumber(tokens[i + 1], v[i]))
            return kRangeSyntax;
    const double expected = line == Line::DomainMin ? 0.0 : 1.0;
    for (double x : v)
        if (!(std::fabs(x - expected) <= 1e-6))
            return kRangeValue;
    return kValid;
}

int parseInputRangeLine_Blackmagic_Cube(const Tokens& tokens) {
    double low = 0, high = 0;
    if (tokens.count != 3 || !cubeNumber(tokens[1], low) || !cubeNumber(tokens[2], high))
        return kRangeSyntax;
    if (!(std::fabs(low) <= 1e-6) || !(std::fabs(high - 1.0) <= 1e-6))
        return kRangeValue;
    return kValid;
}

// The header parse of one flavour, fed a line at a time until it is no longer open.
struct HeaderParse {
    explicit HeaderParse(bool blackmagic) : blackmagic(blackmagic) {}
    bool blackmagic;
    bool open = true; // the lines so far all belong to the header
    int code = kValid;
    int n1 = 0, n3 = 0;
    bool size1 = false, size3 = false, range1 = false, range3 = false;

    void feed(const Tokens& tokens, Line line) {
        if (line == Line::Skip)
            return;
        if (isSize(line)) {
            if (blackmagic)
                (line == Line::Size1D ? size1 : size3) = true;
            settle(parseLutSizeLine_Cube(tokens, line, n3, n1));
        } else if (isDomain(line) && !blackmagic) {
            settle(parseDomainLine_Adobe_Cube(tokens, line));
        } else if (isRange(line) && blackmagic) {
            (line == Line::Range1D ? range1 : range3) = true;
            settle(parseInputRangeLine_Blackmagic_Cube(tokens));
        } else {
            if (line == Line::VideoRange && blackmagic)
                code = kVideoRange;
            open = false;
        }
    }
    void settle(int rc) {
        if (rc != kValid) {
            code = rc;
            open = false;
        }
    }
    // The header's code; when it is valid, the sizes it declares.
    int finish(int& gridCount, int& size1D) const {
        if (code != kValid)
            return code;
        if (!blackmagic) {
            if (n1 != 0 && n3 != 0)
                return kSizeMix;
            if (n1 == 0 && n3 == 0)
                return kNoSize;
        } else {
            const bool pair1 = size1 && range1 && !size3 && !range3;
            const bool pair3 = size3 && range3 && !size1 && !range1;
            if (!pair1 && !pair3)
                return (size1 || size3 || range1 || range3) ? kSizeMix : kNoSize;
        }
        gridCount = n3;
        size1D = n1;
        return kValid;
    }
};

// The flavour scan: size and input-range keywords before the first other line.
struct FlavourScan {
    bool open = true;
    bool sizeMark = false, rangeMark = false;
    void feed(Line line) {
        if (line == Line::Skip)
            return;
        if (isSize(line))
            sizeMark = true;
        else if (isRange(line))
            rangeMark = true;
        else
            open = false;
    }
    LIBLUTMORPH_LUTMODE kind() const {
        return sizeMark && rangeMark ? LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE
               : sizeMark            ? LIBLUTMORPH_LUTMODE_ADOBE_CUBE
                                     : LIBLUTMORPH_LUTMODE_UNKNOWN;
    }
};

LIBLUTMORPH_LUTMODE flavourOf(LineReader& lines) {
    FlavourScan scan;
    std::string_view line;
    while (scan.open && lines.next(line))
        scan.feed(classify(lutfile::tokensOf(line)));
    return scan.kind();
}

double clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

// The value parse on a record sized from the header: every data line of the text in order,
// starting with `first` when one is given (the line that ended the header).
int parseLUTValue_Cube(LineReader& lines, const std::string_view* first, LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    const int n1 = data.lut1dRed.size();
    int nr = 0, ng = 0, nb = 0;
    data.lut3d.getsize(nr, ng, nb);
    const bool oneD = n1 > 0;
    if (oneD) {
        if (n1 < 2 || n1 > kMax1D)
            return kSizeRange;
    } else {
        if (nr <= 0)
            return kNoSize;
        for (int s : {nr, ng, nb})
            if (s < 2 || s > kMax3D)
                return kSizeRange;
    }
    const long long total = oneD ? n1 : static_cast<long long>(nr) * ng * nb;
    C3D& lut = data.lut3d;
    long long count = 0;
    auto walk = [&](std::string_view text) {
        const Tokens tokens = lutfile::tokensOf(text);
        const Line line = classify(tokens);
        if (line == Line::Skip || isSize(line) || isDomain(line) || isRange(line))
            return kValid;
        double v[3];
        if (parseTableData_Cube(tokens, v) != kValid)
            return kDataSyntax;
        if (count < total) {
            if (oneD) {
                const int i = static_cast<int>(count);
                data.lut1dRed.LUTout(i) = v[0];
                data.lut1dGreen.LUTout(i) = v[1];
                data.lut1dBlue.LUTout(i) = v[2];
            } else {
                // Red varies fastest, blue slowest.
                const int i = static_cast<int>(count % nr);
                const int j = static_cast<int>((count / nr) % ng);
                const int k = static_cast<int>(count / (static_cast<long long>(nr) * ng));
                lut.Rin(i, j, k) = static_cast<double>(i) / (nr - 1);
                lut.Gin(i, j, k) = static_cast<double>(j) / (ng - 1);
                lut.Bin(i, j, k) = static_cast<double>(k) / (nb - 1);
                lut.Rout(i, j, k) = clamp01(v[0]);
                lut.Gout(i, j, k) = clamp01(v[1]);
                lut.Bout(i, j, k) = clamp01(v[2]);
            }
        }
        ++count;
        return kValid;
    };
    if (first != nullptr && walk(*first) != kValid)
        return kDataSyntax;
    std::string_view text;
    while (lines.next(text))
        if (walk(text) != kValid)
            return kDataSyntax;
    if (count != total)
        return kSizeCount;
    if (oneD)
        for (int i = 0; i < n1; ++i) {
            const double in = static_cast<double>(i) / (n1 - 1);
            for (L1D* l : {&data.lut1dRed, &data.lut1dGreen, &data.lut1dBlue}) {
                l->LUTin(i) = in;
                l->LUTout(i) = clamp01(l->LUTout(i));
            }
        }
    return kValid;
}

// Sizes the record for the header's sizes; false, with nothing allocated, when a text of
// `available` bytes (negative: not known) is too short to hold that many data lines.
bool sizeRecord(int gridCount, int size1D, long long available, LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    const long long lines = size1D > 0 ? size1D : static_cast<long long>(gridCount) * gridCount * gridCount;
    if (available >= 0 && lines * kMinDataLineBytes - 1 > available)
        return false;
    data.lut3d.resize(gridCount, gridCount, gridCount);
    data.lut1dRed.resize(size1D);
    data.lut1dGreen.resize(size1D);
    data.lut1dBlue.resize(size1D);
    return true;
}

// Reads a whole .cube text in one pass: the flavour scan (when kind comes in as unknown) and
// the header parse side by side, then the values. Returns a .cube code and sets kind; a text
// of no known flavour gives kNoSize with kind unknown.
int readCube(LineReader& lines, long long available, LIBLUTMORPH_LUTMODE& kind, LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    FlavourScan scan;
    scan.open = kind == LIBLUTMORPH_LUTMODE_UNKNOWN;
    HeaderParse adobe(false), blackmagic(true);
    HeaderParse* header = kind == LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE ? &blackmagic : &adobe;
    std::string_view text;
    bool pending = false; // text is the line that ended the header
    while (lines.next(text)) {
        const Tokens tokens = lutfile::tokensOf(text);
        const Line line = classify(tokens);
        if (scan.open) {
            scan.feed(line);
            if (blackmagic.open)
                blackmagic.feed(tokens, line);
            if (adobe.open)
                adobe.feed(tokens, line);
            if (!scan.open) {
                kind = scan.kind();
                if (kind == LIBLUTMORPH_LUTMODE_UNKNOWN)
                    return kNoSize;
                header = kind == LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE ? &blackmagic : &adobe;
            }
        } else if (header->open) {
            header->feed(tokens, line);
        }
        if (!scan.open && !header->open) {
            pending = true;
            break;
        }
    }
    if (scan.open) {
        kind = scan.kind();
        if (kind == LIBLUTMORPH_LUTMODE_UNKNOWN)
            return kNoSize;
        header = kind == LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE ? &blackmagic : &adobe;
    }
    if (lines.failed())
        return kNoSize;
    int gridCount = 0, size1D = 0;
    const int rc = header->finish(gridCount, size1D);
    if (rc != kValid)
        return rc;
    if (!sizeRecord(gridCount, size1D, available, data))
        return kSizeCount;
    const int values = parseLUTValue_Cube(lines, pending ? &text : nullptr, data);
    return lines.failed() ? kNoSize : values;
}

OxError infoFromText(const unsigned char* text, int length, bool blackmagic, int& gridCount, int& size1D,
                     int& scale) {
    if (text == nullptr)
        return lutmorph::kBadArgument;
    const char* chars = reinterpret_cast<const char*>(text);
    LineReader lines(chars, length > 0 ? strnlen(chars, static_cast<std::size_t>(length)) : 0);
    HeaderParse header(blackmagic);
    std::string_view line;
    while (header.open && lines.next(line)) {
        const Tokens tokens = lutfile::tokensOf(line);
        header.feed(tokens, classify(tokens));
    }
    int g = 0, s1 = 0;
    if (header.finish(g, s1) != kValid)
        return lutmorph::kFailed;
    gridCount = g;
    size1D = s1;
    scale = 1;
    return lutmorph::kOk;
}

} // namespace

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Adobe_Cube(const unsigned char* text, int length, int& gridCount,
                                                    int& size1D, int& scale) {
    return infoFromText(text, length, false, gridCount, size1D, scale);
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Blackmagic_Cube(const unsigned char* text, int length, int& gridCount,
                                                         int& size1D, int& scale) {
    return infoFromText(text, length, true, gridCount, size1D, scale);
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cube(const unsigned char* text, int length,
                                               LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    if (text == nullptr)
        return lutmorph::kBadArgument;
    const char* chars = reinterpret_cast<const char*>(text);
    LineReader lines(chars, length > 0 ? strnlen(chars, static_cast<std::size_t>(length)) : 0);
    return parseLUTValue_Cube(lines, nullptr, data) == kValid ? lutmorph::kOk : lutmorph::kFailed;
}

LIBLUTMORPH_LUTMODE lutmorph_kindOfName(const char* path, bool& cube) {
    const char* dot = std::strrchr(path, '.');
    const char* extension = dot ? dot + 1 : "";
    cube = std::strcmp(extension, "cube") == 0;
    if (std::strcmp(extension, "3dl") == 0)
        return LIBLUTMORPH_LUTMODE_3DL;
    if (std::strcmp(extension, "cub") == 0)
        return LIBLUTMORPH_LUTMODE_CUB;
    return LIBLUTMORPH_LUTMODE_UNKNOWN;
}

LIBLUTMORPH_LUTMODE lutmorph_cubeFlavour(const char* text, std::size_t size) {
    LineReader lines(text, size);
    return flavourOf(lines);
}

int lutmorph_readCubeFile(std::FILE* file, long long size, bool stopAtNul, LIBLUTMORPH_LUTMODE& kind,
                          LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    LineReader lines(file, stopAtNul, size);
    kind = LIBLUTMORPH_LUTMODE_UNKNOWN;
    return readCube(lines, size, kind, data);
}

OxError LIBLUTMORPH_FilmEmu_GetLutMode(const char* path, LIBLUTMORPH_LUTMODE* mode) {
    if (path == nullptr)
        return lutmorph::kBadArgument;
    if (mode == nullptr)
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        bool cube = false;
        LIBLUTMORPH_LUTMODE kind = lutmorph_kindOfName(path, cube);
        if (cube) {
            // Only the header is read: the scan ends at the first line that is not a keyword.
            long long size = 0;
            if (std::FILE* file = lutfile::openRegular(path, size)) {
                LineReader lines(file, false, size);
                kind = flavourOf(lines);
                std::fclose(file);
            }
        }
        *mode = kind;
        return lutmorph::kOk;
    });
}

OxError LIBLUTMORPH_FilmEmu_FileOpen(const char* path, FILE** file, LIBLUTMORPH_LUTMODE* mode) {
    if (file == nullptr)
        return lutmorph::kBadArgument;
    if (LIBLUTMORPH_FilmEmu_GetLutMode(path, mode) != lutmorph::kOk)
        return lutmorph::kFailed;
    long long size = 0;
    *file = lutfile::openRegular(path, size);
    return *file ? lutmorph::kOk : lutmorph::kFailed;
}

OxError LIBLUTMORPH_FilmEmu_FileClose(FILE* file) {
    if (file == nullptr)
        return lutmorph::kFailed;
    return std::fclose(file) == 0 ? lutmorph::kOk : lutmorph::kFailed;
}

int LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(const char* path) {
    bool cube = false;
    if (path != nullptr)
        lutmorph_kindOfName(path, cube);
    if (!cube)
        return kNoSize;
    long long size = 0;
    std::FILE* file = lutfile::openRegular(path, size);
    if (file == nullptr)
        return kNoSize;
    int code = kNoSize;
    try {
        LIBLUTMORPH_FILMEMU_LUTDATA data;
        LIBLUTMORPH_LUTMODE kind = LIBLUTMORPH_LUTMODE_UNKNOWN;
        code = lutmorph_readCubeFile(file, size, false, kind, data);
    } catch (...) {
        // Only an allocation failure gets here; the file could not be checked.
        code = kNoSize;
    }
    std::fclose(file);
    return code;
}
