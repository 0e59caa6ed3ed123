// Every EDID sample from real monitors, read by the library and by edid-decode, must agree on
// every field the library takes from an EDID. Where the library deliberately reads otherwise,
// the comparison says which and why. (The library takes no gamma value from an EDID.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "paneldex2.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> sampleFiles() {
    std::vector<std::string> files;
    std::error_code missing;  // a missing folder yields no samples; SamplesArePresent says so
    for (const auto& entry :
         fs::directory_iterator(fs::path(HG_SHARED_DATA_DIR) / "edid", missing)) {
        if (entry.path().extension() == ".bin")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(EdidSamples, SamplesArePresent) {
    EXPECT_FALSE(sampleFiles().empty()) << "no EDID samples in " << HG_SHARED_DATA_DIR;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    pclose(pipe);
    return text;
}

struct Timing {
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool preferred = false;
};

// What edid-decode says about the fields the library reads.
struct Reading {
    std::string manufacturer;
    long model = -1;
    long serialNumber = 0;  // absent when the EDID stores 0
    std::string productName;
    std::string serialText;
    bool hasProductName = false;
    bool hasSerialText = false;
    int madeWeek = -1;
    int madeYear = -1;
    int modelYear = -1;
    int widthCm = -1;
    int heightCm = -1;
    double chroma[4][2] = {};
    std::vector<Timing> baseTimings;
    std::vector<Timing> displayIdTimings;
    bool displayIdSeen = false;
    bool displayIdFirstBlockSeen = false;
    bool displayIdTimingsFirst = false;
};

Timing timingFrom(const std::smatch& m) {
    Timing t;
    t.width = std::stoi(m[1]);
    t.height = std::stoi(m[2]);
    t.interlaced = m[3] == "i";
    return t;
}

Reading readWithEdidDecode(const std::string& file) {
    Reading r;
    std::istringstream lines(run("edid-decode '" + file + "' 2>/dev/null"));
    std::string line;
    enum { None, Base, DisplayId, Other } block = None;
    const std::regex blockRe(R"(^Block \d+, (.*):$)");
    const std::regex manufacturerRe(R"(^\s+Manufacturer: (\w{3})$)");
    const std::regex modelRe(R"(^\s+Model: (\d+)$)");
    const std::regex serialRe(R"(^\s+Serial Number: (\d+)$)");
    const std::regex madeWeekRe(R"(^\s+Made in: week (\d+) of (\d+)$)");
    const std::regex madeYearRe(R"(^\s+Made in: (\d+)$)");
    const std::regex modelYearRe(R"(^\s+Model year: (\d+)$)");
    const std::regex sizeRe(R"(^\s+Maximum image size: (\d+) cm x (\d+) cm$)");
    const std::regex chromaRe(R"(^\s+(Red|Green|Blue|White)\s*: ([\d.]+), ([\d.]+)$)");
    const std::regex nameRe(R"(^\s+Display Product Name: '(.*)'$)");
    const std::regex serialTextRe(R"(^\s+Display Product Serial Number: '(.*)'$)");
    const std::regex dtdRe(R"(^\s+DTD(?: \d+)?:\s+(\d+)x(\d+)(i?)\s.*$)");
    const std::regex dataBlockRe(R"(^  \S.*Data Block.*:$)");
    const char* colours[] = {"Red", "Green", "Blue", "White"};
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, blockRe)) {
            const std::string kind = m[1];
            if (kind == "Base EDID") {
                block = Base;
            } else if (kind == "DisplayID Extension Block" && !r.displayIdSeen) {
                block = DisplayId;
                r.displayIdSeen = true;
            } else {
                block = Other;
            }
            continue;
        }
        if (block == DisplayId && std::regex_match(line, dataBlockRe) &&
            !r.displayIdFirstBlockSeen) {
            r.displayIdFirstBlockSeen = true;
            r.displayIdTimingsFirst = line.find("Video Timing Modes Type 1") != std::string::npos;
        }
        if (block == DisplayId && std::regex_match(line, m, dtdRe)) {
            Timing t = timingFrom(m);
            t.preferred = line.find("preferred") != std::string::npos;
            r.displayIdTimings.push_back(t);
        }
        if (block != Base)
            continue;
        if (std::regex_match(line, m, manufacturerRe))
            r.manufacturer = m[1];
        else if (std::regex_match(line, m, modelRe))
            r.model = std::stol(m[1]);
        else if (std::regex_match(line, m, serialRe))
            r.serialNumber = std::stol(m[1]);
        else if (std::regex_match(line, m, madeWeekRe)) {
            r.madeWeek = std::stoi(m[1]);
            r.madeYear = std::stoi(m[2]);
        } else if (std::regex_match(line, m, madeYearRe)) {
            r.madeWeek = 0;
            r.madeYear = std::stoi(m[1]);
        } else if (std::regex_match(line, m, modelYearRe))
            r.modelYear = std::stoi(m[1]);
        else if (std::regex_match(line, m, sizeRe)) {
            r.widthCm = std::stoi(m[1]);
            r.heightCm = std::stoi(m[2]);
        } else if (std::regex_match(line, m, chromaRe)) {
            for (int c = 0; c < 4; ++c) {
                if (m[1] == colours[c]) {
                    r.chroma[c][0] = std::stod(m[2]);
                    r.chroma[c][1] = std::stod(m[3]);
                }
            }
        } else if (std::regex_match(line, m, nameRe) && !r.hasProductName) {
            r.productName = m[1];
            r.hasProductName = true;
        } else if (std::regex_match(line, m, serialTextRe) && !r.hasSerialText) {
            r.serialText = m[1];
            r.hasSerialText = true;
        } else if (std::regex_match(line, m, dtdRe)) {
            r.baseTimings.push_back(timingFrom(m));
        }
    }
    return r;
}

// The library's rule over edid-decode's timings: detailed timings of the base block, then the
// first DisplayID block's type I timings; the first one marked preferred, else the largest.
MiSize expectedResolution(const Reading& r) {
    std::vector<Timing> all;
    for (Timing t : r.baseTimings) {
        // Deliberate: an interlaced detailed timing is read as stored, with the lines of one
        // field; edid-decode prints the frame height, twice that.
        if (t.interlaced)
            t.height /= 2;
        all.push_back(t);
    }
    // Deliberate: only a DisplayID section whose first data block holds type I timings is
    // read; edid-decode lists timings from any data block.
    if (r.displayIdTimingsFirst) {
        all.insert(all.end(), r.displayIdTimings.begin(), r.displayIdTimings.end());
    }
    const Timing* best = nullptr;
    for (const Timing& t : all) {
        if (t.preferred)
            return MiSizeMake(t.width, t.height);
        if (!best || int64_t{t.width} * t.height > int64_t{best->width} * best->height)
            best = &t;
    }
    return best ? MiSizeMake(best->width, best->height) : MiSizeZero();
}

struct EdidDeleter {
    void operator()(MiEdid* e) const { MiReleaseEdid(e); }
};

class EdidSample : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST(EdidSamples, AllPresent) {
    EXPECT_GE(sampleFiles().size(), 40u);
}

TEST_P(EdidSample, AgreesWithEdidDecode) {
    const std::vector<uint8_t> bytes = readBytes(GetParam());
    std::unique_ptr<MiEdid, EdidDeleter> edid(
        MiCreateEdidFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_NE(edid, nullptr);
    const Reading r = readWithEdidDecode(GetParam());
    ASSERT_FALSE(r.manufacturer.empty()) << "edid-decode gave no reading";

    EXPECT_STREQ(MiGetEdidManufacturer(edid.get()), r.manufacturer.c_str());
    EXPECT_EQ(MiGetEdidProductId(edid.get()), r.model);
    // Deliberate: the id keeps byte 8 in its low half, the reverse of EDID's byte order.
    EXPECT_EQ(MiGetEdidManufacturerId(edid.get()), bytes[8] | (bytes[9] << 8));
    // Deliberate: the placeholder serial 0x01010101 counts as no serial number (0).
    const long serialId = r.serialNumber == 0x01010101 ? 0 : r.serialNumber;
    EXPECT_EQ(static_cast<long>(MiGetEdidSerialId(edid.get())), serialId);

    EXPECT_EQ(std::string(MiGetEdidProductName(edid.get())), r.productName);
    if (r.hasSerialText) {
        EXPECT_EQ(std::string(MiGetEdidSerialNumber(edid.get())), r.serialText);
    } else {
        // Deliberate: without a serial descriptor the serial text is the number, 8 digits.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08ld", serialId);
        EXPECT_STREQ(MiGetEdidSerialNumber(edid.get()), digits);
    }

    const MiManufactureYear year = MiGetEdidManufactureYear(edid.get());
    if (r.modelYear >= 0) {
        EXPECT_EQ(year.kind, 2u);
        EXPECT_EQ(static_cast<int>(year.year), r.modelYear);
        EXPECT_EQ(year.week, 0u);
    } else if (r.madeWeek > 54) {
        // Deliberate: a week beyond 54 (edid-decode flags it invalid) makes the date unknown.
        EXPECT_EQ(year.kind, 0u);
        EXPECT_EQ(year.year, 0u);
    } else if (r.madeYear >= 0) {
        EXPECT_EQ(year.kind, 1u);
        EXPECT_EQ(static_cast<int>(year.year), r.madeYear);
        EXPECT_EQ(static_cast<int>(year.week), r.madeWeek);
    } else {
        EXPECT_EQ(year.kind, 0u);
    }

    const MiScreenSize size = MiGetEdidScreenSize(edid.get());
    if (r.widthCm >= 0) {
        EXPECT_DOUBLE_EQ(size.width, r.widthCm * 10.0);
        EXPECT_DOUBLE_EQ(size.height, r.heightCm * 10.0);
    } else {
        // Deliberate: bytes 21 and 22 are read as centimetres even where EDID 1.4 gives an
        // aspect ratio or leaves the size undefined (edid-decode then prints no size).
        EXPECT_DOUBLE_EQ(size.width, bytes[21] * 10.0);
        EXPECT_DOUBLE_EQ(size.height, bytes[22] * 10.0);
    }

    const PrimaryColours colours = MiGetEdidChromaticity(edid.get());
    const colour* ours[] = {&colours.red, &colours.green, &colours.blue, &colours.white};
    for (int c = 0; c < 4; ++c) {
        // edid-decode prints the same 10-bit value / 1024 cut to four decimals.
        EXPECT_NEAR(std::floor(ours[c]->x * 1e4) / 1e4, r.chroma[c][0], 1e-9) << c;
        EXPECT_NEAR(std::floor(ours[c]->y * 1e4) / 1e4, r.chroma[c][1], 1e-9) << c;
    }

    const MiSize expected = expectedResolution(r);
    const MiSize preferred = MiGetEdidPreferredResolution(edid.get());
    EXPECT_EQ(preferred.width, expected.width);
    EXPECT_EQ(preferred.height, expected.height);

    EXPECT_EQ(MiGetEdidByteSize(edid.get()), bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Samples, EdidSample, ::testing::ValuesIn(sampleFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = fs::path(info.param).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });
