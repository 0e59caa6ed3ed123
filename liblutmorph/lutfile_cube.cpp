// LUT file kinds, opening and closing, and the .cube reader of both flavours (the Adobe one
// with DOMAIN_MIN/DOMAIN_MAX, the Blackmagic one with LUT_1D/3D_INPUT_RANGE). The reader works
// on its own copy of the text; it keeps no state between calls.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lutmorph_internal.h"

namespace {

using Tokens = std::vector<std::string>;
using Lines = std::vector<std::string>;

const char* const SizeKeywords[] = {"LUT_1D_SIZE", "LUT_3D_SIZE", nullptr};
const char* const DomainKeywords[] = {"DOMAIN_MAX", "DOMAIN_MIN", nullptr};
const char* const InputRangeKeywords[] = {"LUT_1D_INPUT_RANGE", "LUT_3D_INPUT_RANGE", nullptr};
const char* const VideoRangeKeywords[] = {"LUT_IN_VIDEO_RANGE", "LUT_OUT_VIDEO_RANGE", nullptr};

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

Tokens tokensOf(const std::string& line) { return SplitStringOf(line, "\t "); }

bool isEmptyOrCommentOrTitleLine(const Tokens& tokens) {
    return tokens.empty() || tokens[0][0] == '#' || tokens[0] == "TITLE";
}

bool isKeywordLine(const char* const* table, const std::string& token) {
    for (; *table != nullptr; ++table)
        if (token == *table)
            return true;
    return false;
}

bool isKeyword(const char* const* table, const Tokens& tokens) {
    return !tokens.empty() && isKeywordLine(table, tokens[0]);
}

bool isValidNumberData_Cube(const std::string& token) {
    return token.find_first_not_of(".0123456789+-eE") == std::string::npos;
}

double toNumber(const std::string& token) { return std::strtod(token.c_str(), nullptr); }

int parseTableData_Cube(const Tokens& tokens) {
    if (tokens.size() != 3)
        return kDataSyntax;
    for (const auto& t : tokens)
        if (!isValidNumberData_Cube(t))
            return kDataSyntax;
    return kValid;
}

int getLutSize_Cube(const Tokens& tokens, int& size1D, int& gridCount) {
    if (tokens.size() != 2)
        return kSizeCount;
    const double v = std::floor(toNumber(tokens[1]) + 0.5);
    if (tokens[0] == "LUT_1D_SIZE") {
        if (!(v >= 2 && v <= kMax1D))
            return kSizeRange;
        size1D = static_cast<int>(v);
    } else {
        if (!(v >= 2 && v <= kMax3D))
            return kSizeRange;
        gridCount = static_cast<int>(v);
    }
    return kValid;
}

int parseLutSizeLine_Cube(const Tokens& tokens, int& gridCount, int& size1D) {
    if ((tokens[0] == "LUT_1D_SIZE" && size1D != 0) || (tokens[0] == "LUT_3D_SIZE" && gridCount != 0))
        return kSizeTwice;
    return getLutSize_Cube(tokens, size1D, gridCount);
}

int parseDomainLine_Adobe_Cube(const Tokens& tokens) {
    if (tokens.size() != 4)
        return kRangeSyntax;
    for (int i = 1; i < 4; ++i)
        if (!isValidNumberData_Cube(tokens[i]))
            return kRangeSyntax;
    const double expected = tokens[0] == "DOMAIN_MIN" ? 0.0 : 1.0;
    for (int i = 1; i < 4; ++i)
        if (!(std::fabs(toNumber(tokens[i]) - expected) <= 1e-6))
            return kRangeValue;
    return kValid;
}

int parseInputRangeLine_Blackmagic_Cube(const Tokens& tokens) {
    if (tokens.size() != 3 || !isValidNumberData_Cube(tokens[1]) || !isValidNumberData_Cube(tokens[2]))
        return kRangeSyntax;
    if (!(std::fabs(toNumber(tokens[1])) <= 1e-6) || !(std::fabs(toNumber(tokens[2]) - 1.0) <= 1e-6))
        return kRangeValue;
    return kValid;
}

int parseLUTInfo_Adobe_Cube(const Lines& lines, int& gridCount, int& size1D, int& scale) {
    int n3 = 0, n1 = 0;
    for (const auto& line : lines) {
        const Tokens tokens = tokensOf(line);
        if (isEmptyOrCommentOrTitleLine(tokens))
            continue;
        int rc;
        if (isKeyword(SizeKeywords, tokens))
            rc = parseLutSizeLine_Cube(tokens, n3, n1);
        else if (isKeyword(DomainKeywords, tokens))
            rc = parseDomainLine_Adobe_Cube(tokens);
        else
            break;
        if (rc != kValid)
            return rc;
    }
    if (n1 != 0 && n3 != 0)
        return kSizeMix;
    if (n1 == 0 && n3 == 0)
        return kNoSize;
    gridCount = n3;
    size1D = n1;
    scale = 1;
    return kValid;
}

int parseLUTInfo_Blackmagic_Cube(const Lines& lines, int& gridCount, int& size1D, int& scale) {
    int n3 = 0, n1 = 0;
    bool size1 = false, size3 = false, range1 = false, range3 = false;
    for (const auto& line : lines) {
        const Tokens tokens = tokensOf(line);
        if (isEmptyOrCommentOrTitleLine(tokens))
            continue;
        int rc;
        if (isKeyword(VideoRangeKeywords, tokens))
            return kVideoRange;
        if (isKeyword(SizeKeywords, tokens)) {
            (tokens[0] == "LUT_1D_SIZE" ? size1 : size3) = true;
            rc = parseLutSizeLine_Cube(tokens, n3, n1);
        } else if (isKeyword(InputRangeKeywords, tokens)) {
            (tokens[0] == "LUT_1D_INPUT_RANGE" ? range1 : range3) = true;
            rc = parseInputRangeLine_Blackmagic_Cube(tokens);
        } else {
            break;
        }
        if (rc != kValid)
            return rc;
    }
    const bool pair1 = size1 && range1 && !size3 && !range3;
    const bool pair3 = size3 && range3 && !size1 && !range1;
    if (!pair1 && !pair3)
        return (size1 || size3 || range1 || range3) ? kSizeMix : kNoSize;
    gridCount = n3;
    size1D = n1;
    scale = 1;
    return kValid;
}

// Walks the data section: every line that is not blank, comment, title, size, domain or
// input range. Each data line goes to store(index, r, g, b); returns a code and the count.
template <class Store>
int walkData(const Lines& lines, long long& count, Store store) {
    count = 0;
    for (const auto& line : lines) {
        const Tokens tokens = tokensOf(line);
        if (isEmptyOrCommentOrTitleLine(tokens) || isKeyword(SizeKeywords, tokens) ||
            isKeyword(DomainKeywords, tokens) || isKeyword(InputRangeKeywords, tokens))
            continue;
        if (parseTableData_Cube(tokens) != kValid)
            return kDataSyntax;
        store(count, toNumber(tokens[0]), toNumber(tokens[1]), toNumber(tokens[2]));
        ++count;
    }
    return kValid;
}

double clamp01(double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); }

int get1DLUTValue_Cube(const Lines& lines, const int& size1D, LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    const int n = size1D;
    if (n < 2 || n > kMax1D)
        return kSizeRange;
    long long count = 0;
    const int rc = walkData(lines, count, [&](long long i, double r, double g, double b) {
        if (i < n) {
            data.lut1dRed.LUTout(static_cast<int>(i)) = r;
            data.lut1dGreen.LUTout(static_cast<int>(i)) = g;
            data.lut1dBlue.LUTout(static_cast<int>(i)) = b;
        }
    });
    if (rc != kValid)
        return rc;
    if (count != n)
        return kSizeCount;
    for (int i = 0; i < n; ++i) {
        const double in = static_cast<double>(i) / (n - 1);
        for (L1D* lut : {&data.lut1dRed, &data.lut1dGreen, &data.lut1dBlue}) {
            lut->LUTin(i) = in;
            lut->LUTout(i) = clamp01(lut->LUTout(i));
        }
    }
    return kValid;
}

int get3DLUTValue_Cube(const Lines& lines, const int& nr, const int& ng, const int& nb,
                       LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    for (int s : {nr, ng, nb})
        if (s < 2 || s > kMax3D)
            return kSizeRange;
    const long long total = static_cast<long long>(nr) * ng * nb;
    C3D& lut = data.lut3d;
    long long count = 0;
    const int rc = walkData(lines, count, [&](long long t, double r, double g, double b) {
        if (t >= total)
            return;
        const int i = static_cast<int>(t % nr);
        const int j = static_cast<int>((t / nr) % ng);
        const int k = static_cast<int>(t / (static_cast<long long>(nr) * ng));
        lut.Rin(i, j, k) = static_cast<double>(i) / (nr - 1);
        lut.Gin(i, j, k) = static_cast<double>(j) / (ng - 1);
        lut.Bin(i, j, k) = static_cast<double>(k) / (nb - 1);
        lut.Rout(i, j, k) = clamp01(r);
        lut.Gout(i, j, k) = clamp01(g);
        lut.Bout(i, j, k) = clamp01(b);
    });
    if (rc != kValid)
        return rc;
    return count == total ? kValid : kSizeCount;
}

int parseLUTValue_Cube(const Lines& lines, LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    if (data.lut1dRed.size() > 0)
        return get1DLUTValue_Cube(lines, data.lut1dRed.size(), data);
    int nr, ng, nb;
    data.lut3d.getsize(nr, ng, nb);
    if (nr <= 0)
        return kNoSize;
    return get3DLUTValue_Cube(lines, nr, ng, nb, data);
}

using HeaderParse = int (*)(const Lines&, int&, int&, int&);

int checkCubeFile(const char* path, HeaderParse parse) {
    const Lines lines = getLines(readFileAll(path));
    int gridCount = 0, size1D = 0, scale = 0;
    const int rc = parse(lines, gridCount, size1D, scale);
    if (rc != kValid)
        return rc;
    LIBLUTMORPH_FILMEMU_LUTDATA data;
    data.lut3d.resize(gridCount, gridCount, gridCount);
    data.lut1dRed.resize(size1D);
    data.lut1dGreen.resize(size1D);
    data.lut1dBlue.resize(size1D);
    return parseLUTValue_Cube(lines, data);
}

OxError infoFromText(const unsigned char* text, HeaderParse parse, int& gridCount, int& size1D, int& scale) {
    if (text == nullptr)
        return lutmorph::kBadArgument;
    const Lines lines = getLines(reinterpret_cast<const char*>(text));
    int g = gridCount, s1 = size1D, sc = scale;
    if (parse(lines, g, s1, sc) != kValid)
        return lutmorph::kFailed;
    gridCount = g;
    size1D = s1;
    scale = sc;
    return lutmorph::kOk;
}

} // namespace

std::string readFileAll(const char* path) {
    if (path == nullptr)
        return std::string();
    std::ifstream file(path, std::ios::in);
    if (!file.is_open())
        return std::string();
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> getLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            current.push_back(c);
        }
    }
    lines.push_back(current);
    return lines;
}

std::vector<std::string> SplitStringOf(const std::string& text, const char* delimiters) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(delimiters, start);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start)
            pieces.push_back(text.substr(start, stop - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Adobe_Cube(const unsigned char* text, int& gridCount, int& size1D,
                                                    int& scale) {
    return infoFromText(text, parseLUTInfo_Adobe_Cube, gridCount, size1D, scale);
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Blackmagic_Cube(const unsigned char* text, int& gridCount, int& size1D,
                                                         int& scale) {
    return infoFromText(text, parseLUTInfo_Blackmagic_Cube, gridCount, size1D, scale);
}

OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cube(const unsigned char* text, int /*length*/,
                                               LIBLUTMORPH_FILMEMU_LUTDATA& data) {
    if (text == nullptr)
        return lutmorph::kBadArgument;
    const Lines lines = getLines(reinterpret_cast<const char*>(text));
    return parseLUTValue_Cube(lines, data) == kValid ? lutmorph::kOk : lutmorph::kFailed;
}

namespace {
// The flavour scan: size and input-range keywords before the first other line.
OxError LIBLUTMORPH_FilmEmu_GetLutMode_Cube(const char* path, LIBLUTMORPH_LUTMODE* mode) {
    bool sizeMark = false, rangeMark = false;
    for (const auto& line : getLines(readFileAll(path))) {
        const Tokens tokens = tokensOf(line);
        if (isEmptyOrCommentOrTitleLine(tokens))
            continue;
        if (isKeyword(SizeKeywords, tokens))
            sizeMark = true;
        else if (isKeyword(InputRangeKeywords, tokens))
            rangeMark = true;
        else
            break;
    }
    *mode = sizeMark && rangeMark ? LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE
            : sizeMark            ? LIBLUTMORPH_LUTMODE_ADOBE_CUBE
                                  : LIBLUTMORPH_LUTMODE_UNKNOWN;
    return lutmorph::kOk;
}
} // namespace

OxError LIBLUTMORPH_FilmEmu_GetLutMode(const char* path, LIBLUTMORPH_LUTMODE* mode) {
    if (path == nullptr)
        return lutmorph::kBadArgument;
    if (mode == nullptr)
        return lutmorph::kFailed;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const char* dot = std::strrchr(path, '.');
        const std::string extension = dot ? dot + 1 : "";
        if (extension == "3dl")
            *mode = LIBLUTMORPH_LUTMODE_3DL;
        else if (extension == "cub")
            *mode = LIBLUTMORPH_LUTMODE_CUB;
        else if (extension == "cube")
            return LIBLUTMORPH_FilmEmu_GetLutMode_Cube(path, mode);
        else
            *mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        return lutmorph::kOk;
    });
}

OxError LIBLUTMORPH_FilmEmu_FileOpen(const char* path, FILE** file, LIBLUTMORPH_LUTMODE* mode) {
    if (file == nullptr)
        return lutmorph::kBadArgument;
    if (LIBLUTMORPH_FilmEmu_GetLutMode(path, mode) != lutmorph::kOk)
        return lutmorph::kFailed;
    *file = std::fopen(path, "rb");
    return *file ? lutmorph::kOk : lutmorph::kFailed;
}

OxError LIBLUTMORPH_FilmEmu_FileClose(FILE* file) {
    if (file == nullptr)
        return lutmorph::kFailed;
    return std::fclose(file) == 0 ? lutmorph::kOk : lutmorph::kFailed;
}

int LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(const char* path) {
    try {
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        if (LIBLUTMORPH_FilmEmu_GetLutMode(path, &mode) != lutmorph::kOk)
            return kNoSize;
        if (mode == LIBLUTMORPH_LUTMODE_ADOBE_CUBE)
            return checkCubeFile(path, parseLUTInfo_Adobe_Cube);
        if (mode == LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE)
            return checkCubeFile(path, parseLUTInfo_Blackmagic_Cube);
        return kNoSize;
    } catch (...) {
        // Only an allocation failure gets here; the file could not be checked.
        return kNoSize;
    }
}
