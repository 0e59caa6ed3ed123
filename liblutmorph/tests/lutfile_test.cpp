// LUT file readers and writers. OpenColorIO bakes the files and judges what we read from them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CommaLocale.h"
#include "lut_fixtures.h"
#include "lutmorph_internal.h"

namespace {

// Gives a test its own directory and removes it with everything in it at the end of the scope, so
// files written through file() need no clean-up of their own.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the unique name into its argument, so this must be a writable array and
        // not a string literal.
        char templ[] = "/tmp/lutmorph_XXXXXX";
        path_ = mkdtemp(templ);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Returns what the command prints to its standard output. The exit status is dropped and a failed
// start gives an empty string, so callers must judge the text or the file they asked for.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    // fread returns 0 at the end of the pipe. Appending exactly n bytes keeps a short last block
    // from dragging old buffer content along.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// need content check for it.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream is a temporary that is flushed and closed at the end of the statement, so the next
// line may already read the file. An existing file is replaced.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// OpenColorIO's answer for one input colour.
std::array<double, 3> ocio(const std::string& file, double r, double g, double b) {
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, "ociochecklut '%s' %.9f %.9f %.9f", file.c_str(), r, g, b);
    // When the tool prints nothing, the three stay at -9, so an absent answer stands far below the
    // unit range.
    std::array<double, 3> v{-9, -9, -9};
    std::istringstream(run(cmd)) >> v[0] >> v[1] >> v[2];
    return v;
}

// Takes the whole file into memory first, because the reader works on a byte buffer with a length
// and not on a path. The mode must be known beforehand, usually from
// LIBLUTMORPH_FilmEmu_GetLutMode.
OxError readFile(const std::string& path, LIBLUTMORPH_LUTMODE mode, LIBLUTMORPH_FILMEMU_LUTDATA& lut) {
    const std::string bytes = slurp(path);
    return LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<int>(bytes.size()), mode, lut);
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The three powers and offsets differ, so swapped channels show up, and the saturation mixes
// channels, which a curve per channel could not hold. The offsets can move outputs past the ends
// of 0..1, where the clamped and unclamped kinds part.
const char* kBakeArgs = "--power 2.2 1.8 1.0 --sat 0.8 --offset 0.05 -0.02 0.03";

TEST(LutFiles, BakedFilesReadLikeOpenColorIO) {
    TempDir dir;
    struct Case {
        const char* format;
        const char* name;
        int size;
        const char* insertAfterSize; // turns a baked .cube into the Blackmagic flavour
        LIBLUTMORPH_LUTMODE mode;
        // Says whether the expected value is cut to 0..1 before it is compared: the two .cube
        // kinds are expected clamped, the .3dl kinds as OpenColorIO gives them.
        bool clamp;
    } cases[] = {
        {"iridas_cube", "adobe.cube", 5, nullptr, LIBLUTMORPH_LUTMODE_ADOBE_CUBE, true},
        {"resolve_cube", "blackmagic.cube", 4, "LUT_3D_INPUT_RANGE 0.0 1.0", LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE, true},
        {"flame", "flame.3dl", 5, nullptr, LIBLUTMORPH_LUTMODE_3DL, false},
        {"lustre", "lustre.3dl", 5, nullptr, LIBLUTMORPH_LUTMODE_3DL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // The output is not looked at. If the bake fails there is no file, and the kind or the
        // read below fails instead.
        run(std::string("ociobakelut ") + kBakeArgs + " --format " + c.format + " --cubesize " +
            std::to_string(c.size) + " '" + path + "'");
        if (c.insertAfterSize) {
            std::string text = slurp(path);
            // The inner find reaches the size line and the outer one its line end, so the range
            // line lands directly below it. Without a size line both searches end in npos and the
            // ASSERT stops the test.
            const size_t eol = text.find('\n', text.find("LUT_3D_SIZE"));
            ASSERT_NE(eol, std::string::npos);
            text.insert(eol + 1, std::string(c.insertAfterSize) + "\n");
            write(path, text);
        }
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(path.c_str(), &mode), 0u);
        EXPECT_EQ(mode, c.mode);
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        // The read uses the mode just detected and not the one from the table, so detection and
        // reading are tested as one chain.
        ASSERT_EQ(readFile(path, mode, lut), 0u);
        int n, ng, nb;
        lut.lut3d.getsize(n, ng, nb);
        ASSERT_EQ(n, c.size);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    // The judge is asked at the node's own input, where no interpolation enters,
                    // so the stored value itself is compared. This starts one process per node:
                    // 125 for size 5, 64 for size 4.
                    auto want = ocio(path, lut.lut3d.Rin(i, j, k), lut.lut3d.Gin(i, j, k), lut.lut3d.Bin(i, j, k));
                    const double got[3] = {lut.lut3d.Rout(i, j, k), lut.lut3d.Gout(i, j, k), lut.lut3d.Bout(i, j, k)};
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_NEAR(got[ch], c.clamp ? clamp01(want[ch]) : want[ch], 2e-5)
                            << "node " << i << j << k << " channel " << ch;
                }
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile(path.c_str()), 1);
    }
}

// A .cub reads as its shaper then its cube: compared through the normalised grid at the node
// inputs and at points off the nodes along one axis, where every interpolation agrees.
TEST(LutFiles, CubFilesReadLikeOpenColorIO) {
    TempDir dir;
    const std::string baked = dir.file("truelight.cub");
    // The baked file joins the hand-written one from the test data, so both go through the same
    // checks.
    run(std::string("ociobakelut ") + kBakeArgs + " --format truelight --cubesize 5 '" + baked + "'");
    for (const std::string& path : {std::string(LUTMORPH_TEST_DATA "/hand.cub"), baked}) {
        SCOPED_TRACE(path);
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(path.c_str(), &mode), 0u);
        ASSERT_EQ(mode, LIBLUTMORPH_LUTMODE_CUB);
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        ASSERT_EQ(readFile(path, mode, lut), 0u);
        int n, ng, nb;
        lut.lut3d.getsize(n, ng, nb);
        C3D grid;
        // With as many points as the cube has, the normalised grid is compared first at the inputs
        // it reports itself; the judge applies shaper and cube to the same inputs.
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_Normalize3DLUT(lut, mode, n, grid), 0u);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k) {
                    auto want = ocio(path, grid.Rin(i, j, k), grid.Gin(i, j, k), grid.Bin(i, j, k));
                    EXPECT_NEAR(grid.Rout(i, j, k), clamp01(want[0]), 2e-5) << i << j << k;
                    EXPECT_NEAR(grid.Gout(i, j, k), clamp01(want[1]), 2e-5) << i << j << k;
                    EXPECT_NEAR(grid.Bout(i, j, k), clamp01(want[2]), 2e-5) << i << j << k;
                }
        C3D fine;
        // 2 * n - 1 points put one more between each pair of neighbours: for n = 5 that makes 9.
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_Normalize3DLUT(lut, mode, 2 * n - 1, fine), 0u);
        for (int i = 0; i < 2 * n - 1; ++i) {
            // Green and blue stay at 0 and only red moves, so the point lies on a cube edge and
            // interpolation runs between two nodes.
            auto want = ocio(path, fine.Rin(i, 0, 0), 0, 0);
            EXPECT_NEAR(fine.Rout(i, 0, 0), clamp01(want[0]), 2e-5) << i;
            EXPECT_NEAR(fine.Gout(i, 0, 0), clamp01(want[1]), 2e-5) << i;
        }
    }
}

TEST(LutFiles, BlackmagicOneDimensionalCube) {
    TempDir dir;
    const std::string path = dir.file("curve.cube");
    // Only --power is given, without the saturation of kBakeArgs: it acts on each channel alone,
    // which is what a one-dimensional table can hold.
    run("ociobakelut --power 2.2 1.8 1.0 --format resolve_cube --cubesize 5 --shapersize 9 '" + path + "'");
    std::string text = slurp(path);
    // Makes sure the baker really wrote a 1D table; otherwise the range line added below would
    // belong to no size.
    ASSERT_NE(text.find("LUT_1D_SIZE"), std::string::npos);
    // The range line goes in after the first line of the file, and with it the file is expected to
    // count as the Blackmagic kind.
    text.insert(text.find('\n') + 1, "LUT_1D_INPUT_RANGE 0 1\n");
    write(path, text);
    LIBLUTMORPH_LUTMODE mode;
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(path.c_str(), &mode), 0u);
    ASSERT_EQ(mode, LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE);
    LIBLUTMORPH_FILMEMU_LUTDATA lut;
    ASSERT_EQ(readFile(path, mode, lut), 0u);
    const int n = lut.lut1dRed.size();
    // The size comes from the file. This bound keeps an empty table from passing through a loop
    // that never runs.
    ASSERT_GE(n, 2);
    for (int e = 0; e < n; ++e) {
        // One question serves three curves: each channel is given its own curve's input, and the
        // answers are compared without clamping.
        auto want = ocio(path, lut.lut1dRed.LUTin(e), lut.lut1dGreen.LUTin(e), lut.lut1dBlue.LUTin(e));
        EXPECT_NEAR(lut.lut1dRed.LUTout(e), want[0], 2e-5);
        EXPECT_NEAR(lut.lut1dGreen.LUTout(e), want[1], 2e-5);
        EXPECT_NEAR(lut.lut1dBlue.LUTout(e), want[2], 2e-5);
    }
}

std::string cubeData(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i)
        s += std::to_string(i % 2) + " 0.5 " + std::to_string((i / 2) % 2) + "\n";
    return s;
}

TEST(LutFiles, CubeHeaderCodes) {
    TempDir dir;
    const std::string eight = cubeData(8);
    // A grid of 2 needs 2 * 2 * 2 = 8 rows, so a case built on `eight` with that size fails for
    // its header, while cubeData(7) and cubeData(9) are one row short and one too many.
    struct Case {
        std::string text;
        // By the cases, 0 accepts; 1 is a 3D and a 1D size together; 2 a video-range input; 3 a
        // size that is no whole number in range; 4 extra size values or a wrong row count; 5 an
        // empty file or a domain line before the size; 6 a repeated size; 7 a domain end of 0.9,
        // while 1.0000005 still passes; 8 a malformed domain or range; 9 a line that cannot be
        // read as data.
        int code;
    } cases[] = {
        {"TITLE \"x\"\nLUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1.0000005\n" + eight, 0},
        {"LUT_3D_INPUT_RANGE 0.0 1.0\r\nLUT_3D_SIZE 2\r\n" + eight, 0},
        {"LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n" + eight, 1},
        {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\nLUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 0 1\n" + eight, 1},
        {"LUT_3D_SIZE 2\nLUT_3D_INPUT_RANGE 0 1\nLUT_IN_VIDEO_RANGE\n" + eight, 2},
        {"LUT_3D_SIZE 65.5\n" + eight, 3},
        {"LUT_3D_SIZE 1\n" + eight, 3},
        {"LUT_3D_SIZE 1e300\n" + eight, 3},
        {"LUT_3D_SIZE nan\n" + eight, 3},
        {"LUT_1D_SIZE 65537\n" + eight, 3},
        {"LUT_3D_SIZE 2 2\n" + eight, 4},
        {"LUT_3D_SIZE 2\n" + cubeData(7), 4},
        {"LUT_3D_SIZE 2\n" + cubeData(9), 4},
        {"DOMAIN_MIN 0 0 0\nLUT_3D_SIZE 2\n" + eight, 5},
        {"", 5},
        {"LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n" + eight, 6},
        {"LUT_3D_SIZE 2\nDOMAIN_MAX 1 1 0.9\n" + eight, 7},
        {"LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n" + eight, 8},
        {"LUT_3D_SIZE 2\n0 0 0 # comment\n" + cubeData(7), 9},
        {"LUT_3D_SIZE 2\n0,0 0 0\n" + cubeData(7), 9},
        {"LUT_3D_SIZE 2\nLUT_OUT_VIDEO_RANGE\n" + eight, 9},
        // The largest sizes are sizes; a 1D table needs as many lines as it declares.
        {"LUT_3D_SIZE 65\n" + cubeData(65 * 65 * 65), 0},
        {"LUT_1D_SIZE 65536\n" + cubeData(65536), 0},
        {"LUT_1D_SIZE 4\n" + cubeData(4), 0},
        {"LUT_1D_SIZE 4\n" + cubeData(3), 4},
        {"LUT_1D_SIZE 4\n" + cubeData(5), 4},
        // A value that is not a finite number with digits is refused, not read as 0 or 1.
        {"LUT_3D_SIZE 2\n+- 0 0\n" + cubeData(7), 9},
        {"LUT_3D_SIZE 2\n0 . 0\n" + cubeData(7), 9},
        {"LUT_3D_SIZE 2\n1e999 0 0\n" + cubeData(7), 9},
        {"LUT_3D_SIZE 2\nDOMAIN_MIN +- 0 0\n" + eight, 8},
        {"LUT_3D_SIZE 2\nDOMAIN_MAX 1e999 1 1\n" + eight, 8},
        {"LUT_3D_INPUT_RANGE - 1\nLUT_3D_SIZE 2\n" + eight, 8},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("case.cube");
        // The same path is used for all cases, each write replacing the text of the one before.
        write(path, c.text);
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(path.c_str()), c.code) << c.text.substr(0, 60);
    }
    // A null path gives the same code as an empty file.
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(nullptr), 5);
}

TEST(LutFiles, KindFromName) {
    LIBLUTMORPH_LUTMODE mode;
    // No file stands behind these paths. The endings .3dl and .cub settle the kind from the name
    // alone, while a .cube that is not there comes back as UNKNOWN. An unknown kind is an answer
    // and not an error: the return code is still 0.
    struct Case {
        const char* path;
        LIBLUTMORPH_LUTMODE mode;
    } cases[] = {{"/x/a.3dl", LIBLUTMORPH_LUTMODE_3DL},      {"/x/a.cub", LIBLUTMORPH_LUTMODE_CUB},
                 {"/x/a.CUBE", LIBLUTMORPH_LUTMODE_UNKNOWN}, {"/x.d/noext", LIBLUTMORPH_LUTMODE_UNKNOWN},
                 {"/x/missing.cube", LIBLUTMORPH_LUTMODE_UNKNOWN}};
    for (const auto& c : cases) {
        ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(c.path, &mode), 0u);
        EXPECT_EQ(mode, c.mode) << c.path;
    }
    // The codes tell the two null arguments apart: 0x80000001 for the path, 0x80000000 for the
    // place of the result.
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(nullptr, &mode), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode("a.3dl", nullptr), 0x80000000u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_FileClose(nullptr), 0x80000000u);
}

// Gives count equal rows. The default row holds 1023, the top 10-bit code. The counts used are
// cubes: 8, 27 and 64 rows are grids of 2, 3 and 4 points, and 63 or 65 rows just miss one.
std::string lines3dl(int count, const char* value = "512 0 1023") {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += std::string(value) + "\n";
    return s;
}

// Header counts drive allocation: absurd ones are refused before anything is sized.
TEST(LutFiles, MalformedThreeDlAndCubHeaders) {
    struct Case {
        // A .3dl header of four codes declares 4 points per axis and so 64 rows. "Mesh 1 12"
        // declares 2 + 1 = 3 points, and "Mesh 6 12" 65 points, which is 274625 rows and far more
        // than the eight given.
        std::string text;
        LIBLUTMORPH_LUTMODE mode;
        // 0x80000011 stands for a declared size too large to accept, such as "Mesh 20 12" or a
        // width of 100000. 0x80000000 covers text that does not hold what its header declares, as
        // well as headers that make no sense, like a width of 1 or -4.
        OxError code;
    } cases[] = {
        {"0 341 682 1023\n" + lines3dl(64), LIBLUTMORPH_LUTMODE_3DL, 0},
        {"0 341 682 1023\n" + lines3dl(64) + "  \n", LIBLUTMORPH_LUTMODE_3DL, 0},
        {"0 341 682 1023\n" + lines3dl(65), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"0 341 682 1023\n" + lines3dl(63) + "1 2 3 4\n", LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"0 341 682 1023\n" + lines3dl(10) + "  \t\n" + lines3dl(54), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {lines3dl(8), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"", LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"Mesh 40 12\n" + lines3dl(8), LIBLUTMORPH_LUTMODE_3DL, 0x80000011},
        {"Mesh 1e300 12\n", LIBLUTMORPH_LUTMODE_3DL, 0x80000011},
        {"Mesh 20 12\n" + lines3dl(8), LIBLUTMORPH_LUTMODE_3DL, 0x80000011},
        // A grid the text is too short for fails as its read would: 0x80000000.
        {"Mesh 6 12\n" + lines3dl(8), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"Mesh 1 0\n" + lines3dl(27), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"Mesh -1 10\n" + lines3dl(1), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"Mesh 1 40\n" + lines3dl(27), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        // Not-a-number and infinity are no values: the file is refused, never stored.
        {"0 341 682 1023\n" + lines3dl(63) + "nan 0 0\n", LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"0 341 682 1023\n" + lines3dl(63) + "0 inf 0\n", LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"0 341 682 1023\n" + lines3dl(30, "0 0 1e999") + lines3dl(34), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"0 nan 682 1023\n" + lines3dl(64), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"Mesh nan 10\n" + lines3dl(27), LIBLUTMORPH_LUTMODE_3DL, 0x80000000},
        {"# width 3 3 3\n# Cube\n" + lines3dl(26, "0 1 2") + "0 NaN 2\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# width 3 3 3\n# Cube\n" + lines3dl(26, "0 1 2") + "-INFINITY 1 2\n", LIBLUTMORPH_LUTMODE_CUB,
         0x80000000},
        {"# lutLength 2\n# InputLUT\n0 0 0\ninf 1 1\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# width inf 3 3\n# Cube\n" + lines3dl(27, "0 1 2"), LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        // Words are not numbers: such a line is skipped, as comments are.
        {"0 341 682 1023\n" + lines3dl(64) + "information 0 0\n", LIBLUTMORPH_LUTMODE_3DL, 0},
        {"# width 3 3 3\n# Cube\n" + lines3dl(27, "0 1 2"), LIBLUTMORPH_LUTMODE_CUB, 0},
        {"# width 100000 100000 100000\n# Cube\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000011},
        {"# width 3e9 3 3\n# Cube\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000011},
        {"# lutLength 99999999\n# InputLUT\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000011},
        {"# width 1 1 1\n# Cube\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# width -4 1 1\n# Cube\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# lutLength 1\n# InputLUT\n0 0 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# iDims 2\n# width 2 2 2\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# width 0 0 0\n# lutLength 0\n", LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        // A shaper holds exactly the entries its header declares.
        {"# width 2 2 2\n# lutLength 3\n# InputLUT\n" + lines3dl(3, "0 1 1") + "# Cube\n" + lines3dl(8, "0 1 2"),
         LIBLUTMORPH_LUTMODE_CUB, 0},
        {"# width 2 2 2\n# lutLength 3\n# InputLUT\n" + lines3dl(2, "0 1 1") + "# Cube\n" + lines3dl(8, "0 1 2"),
         LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"# lutLength 3\n# InputLUT\n" + lines3dl(2, "0 1 1"), LIBLUTMORPH_LUTMODE_CUB, 0x80000000},
        {"LUT_3D_SIZE 2\n" + cubeData(8), LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE, 0x80000000},
        {"LUT_3D_SIZE 2\n" + cubeData(8), LIBLUTMORPH_LUTMODE_UNKNOWN, 0x80000000},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so nothing read from one text can help the next.
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(c.text.data()),
                                                    static_cast<int>(c.text.size()), c.mode, lut),
                  c.code)
            << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    }
    LIBLUTMORPH_FILMEMU_LUTDATA lut;
    // A null buffer is a bad argument, 0x80000001, while a negative length with a valid pointer
    // gives 0x80000000.
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(nullptr, 3, LIBLUTMORPH_LUTMODE_3DL, lut), 0x80000001u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>("x"), -1,
                                                LIBLUTMORPH_LUTMODE_3DL, lut),
              0x80000000u);
    // The outputs start at 5 so that a write shows: even when it refuses the mode, the call must
    // set the grid to 0 and the scale to 9999999.
    int g = 5, s1 = 5, sc = 5;
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTInfo(reinterpret_cast<const unsigned char*>("x"), 1,
                                               LIBLUTMORPH_LUTMODE_UNKNOWN, g, s1, sc),
              0x80000000u);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(sc, 9999999);
}

TEST(LutFiles, ThreeDlScaleAndCubUnits) {
    // A shaper line of 3 codes; values up to 1023 give scale 1023, up to 4095 give 4095.
    std::string text = "0 341 682 1023\n";
    // Only the last row is not zero. Its 1023 settles the scale, and as row 63 of 64 it must come
    // back as node 3, 3, 3.
    for (int t = 0; t < 64; ++t)
        text += t == 63 ? "1023 512 0\n" : "0 0 0\n";
    LIBLUTMORPH_FILMEMU_LUTDATA lut;
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(text.data()),
                                                static_cast<int>(text.size()), LIBLUTMORPH_LUTMODE_3DL, lut),
              0u);
    EXPECT_DOUBLE_EQ(lut.lut3d.Rout(3, 3, 3), 1.0);
    // Dividing by 1023 and not by 1024 gives about 0.5005, and 1023 itself becomes exactly 1.
    EXPECT_DOUBLE_EQ(lut.lut3d.Gout(3, 3, 3), 512.0 / 1023);
    // The largest value is again 1023, but the header declares 12 bits, so the scale is 4095 and
    // the node reads about 0.2498. The header also ends in CR LF, which must not spoil its last
    // number.
    const std::string mesh = "Mesh 1 12\r\n" + lines3dl(27, "1023 0 0");
    LIBLUTMORPH_FILMEMU_LUTDATA lut2;
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(mesh.data()),
                                                static_cast<int>(mesh.size()), LIBLUTMORPH_LUTMODE_3DL, lut2),
              0u);
    EXPECT_DOUBLE_EQ(lut2.lut3d.Rout(1, 0, 1), 1023.0 / 4095);

    const std::string cub = "# lutLength 3\n# width 33 33 33\n# InputLUT\n0 0 0\n16 16 16\n32 32 32\n";
    LIBLUTMORPH_FILMEMU_LUTDATA only1D;
    const std::string oneD = "# lutLength 3\n# InputLUT\n0 0 0\n16 16 16\n32 32 32\n# end\n";
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(oneD.data()),
                                                static_cast<int>(oneD.size()), LIBLUTMORPH_LUTMODE_CUB, only1D),
              0u);
    // Shaper outputs of a .cub keep the units of the file, so 32 stays 32. The inputs are even
    // steps over 0..1: entry 1 of 3 is 1 / (3 - 1) = 0.5.
    EXPECT_EQ(only1D.lut1dRed.LUTout(2), 32.0);
    EXPECT_EQ(only1D.lut1dRed.LUTin(1), 0.5);
}

// Random mutations of real files: every read ends with a code, never a crash or a hang.
TEST(LutFiles, MutatedFilesNeverCrashTheReaders) {
    TempDir dir;
    // Pairs a valid text with the mode it is written for, so that the mutations start from input
    // the matching reader knows.
    std::vector<std::pair<std::string, LIBLUTMORPH_LUTMODE>> seeds;
    run(std::string("ociobakelut ") + kBakeArgs + " --format flame --cubesize 5 '" + dir.file("a.3dl") + "'");
    run(std::string("ociobakelut ") + kBakeArgs + " --format lustre --cubesize 5 '" + dir.file("b.3dl") + "'");
    run(std::string("ociobakelut ") + kBakeArgs + " --format iridas_cube --cubesize 4 '" + dir.file("c.cube") + "'");
    seeds.emplace_back(slurp(dir.file("a.3dl")), LIBLUTMORPH_LUTMODE_3DL);
    seeds.emplace_back(slurp(dir.file("b.3dl")), LIBLUTMORPH_LUTMODE_3DL);
    seeds.emplace_back(slurp(dir.file("c.cube")), LIBLUTMORPH_LUTMODE_ADOBE_CUBE);
    // The .cube text serves twice: with a range line in front it stands for the Blackmagic kind.
    seeds.emplace_back("LUT_3D_INPUT_RANGE 0 1\n" + slurp(dir.file("c.cube")), LIBLUTMORPH_LUTMODE_BLACKMAGIC_CUBE);
    seeds.emplace_back(slurp(LUTMORPH_TEST_DATA "/hand.cub"), LIBLUTMORPH_LUTMODE_CUB);
    for (const auto& s : seeds)
        ASSERT_GT(s.first.size(), 50u);
    // Besides digits and line ends the pool holds header words, "1e308" and "nan", so that
    // inserted pieces can look like headers or extreme numbers and reach deeper than plain noise.
    const std::string alphabet = "0123456789.-+eE \t\n\r#MeshLUT_3D_SIZE width lutLength InputLUT Cube end 1e308 nan";
    // The fixed seed replays the same mutations on every run, so a failing round can be repeated.
    std::mt19937 rng(424242);
    for (int round = 0; round < 3000; ++round) {
        // The seeds take turns: 3000 rounds over five seeds are 600 rounds each.
        const auto& seed = seeds[round % seeds.size()];
        std::string text = seed.first;
        const int edits = 1 + rng() % 6;
        // An erase can empty the text, and the remainder by a size of zero below would be
        // undefined, so the edits stop there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            switch (rng() % 5) {
            case 0:
                text[at] = alphabet[rng() % alphabet.size()];
                break;
            case 1:
                // Removes 0 to 39 bytes. Near the end erase takes what is left, so the count needs
                // no check.
                text.erase(at, rng() % 40);
                break;
            case 2:
                text.insert(at, alphabet.substr(rng() % alphabet.size(), 1 + rng() % 12));
                break;
            case 3: {
                // Repeats the rest of the line with its line end, which yields doubled rows,
                // header lines or parts of them. On a last line without an end, up to ten
                // characters are repeated instead.
                const size_t end = text.find('\n', at);
                text.insert(at, text.substr(at, end == std::string::npos ? 10 : end - at + 1));
                break;
            }
            default:
                // Any byte value may come in here, also zero, which is why the readers get a
                // length and not a terminated string.
                text[at] = static_cast<char>(rng());
                break;
            }
        }
        // The text is read once in the mode of its seed and once in a random one of the codes 0 to
        // 3, so readers also meet files of another kind.
        for (LIBLUTMORPH_LUTMODE mode : {seed.second, static_cast<LIBLUTMORPH_LUTMODE>(rng() % 4)}) {
            LIBLUTMORPH_FILMEMU_LUTDATA lut;
            const OxError rc = LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(text.data()),
                                                                 static_cast<int>(text.size()), mode, lut);
            // A mutated text may still be valid, so 0 is allowed beside the two refusal codes. Any
            // other code fails the test.
            EXPECT_TRUE(rc == 0 || rc == 0x80000000u || rc == 0x80000011u) << std::hex << rc;
        }
    }
}

// The .3dl and .cub readers keep no shared state: reads on two threads give the same records.
TEST(LutFiles, ReadsOnTwoThreadsDoNotDisturbEachOther) {
    std::string a = "0 341 682 1023\n", b = "# width 3 3 3\n# Cube\n";
    // Row 63 holds 63 * 12 = 756, the largest value in the file, so the scale is 1023 and node 3,
    // 3, 3 must read 756 / 1023.
    for (int t = 0; t < 64; ++t)
        a += std::to_string(t * 12) + " 1 2\n";
    // Green counts the rows, so the last node must read 26. Unlike the .3dl values, it comes back
    // undivided.
    for (int t = 0; t < 27; ++t)
        b += "0.5 " + std::to_string(t) + " 0\n";
    // The outcome travels through a bool owned by the test and is checked after the joins, which
    // keeps gtest assertions out of the threads. Each thread has its own flag.
    auto reader = [](const std::string& text, LIBLUTMORPH_LUTMODE mode, double want, bool* ok) {
        *ok = true;
        // Two hundred reads per thread give the two readers time to overlap.
        for (int n = 0; n < 200; ++n) {
            LIBLUTMORPH_FILMEMU_LUTDATA lut;
            // The node is looked at only when the read returned 0. The comparison is exact, since
            // both sides come from the same values and not from an interpolation.
            if (LIBLUTMORPH_FilmEmu_Get3DLUTValue(reinterpret_cast<const unsigned char*>(text.data()),
                                                  static_cast<int>(text.size()), mode, lut) != 0 ||
                (mode == LIBLUTMORPH_LUTMODE_3DL ? lut.lut3d.Rout(3, 3, 3) : lut.lut3d.Gout(2, 2, 2)) != want)
                *ok = false;
        }
    };
    bool okA = false, okB = false;
    // std::thread copies the text, so the reference in the lambda binds to the thread's own
    // string.
    std::thread ta(reader, a, LIBLUTMORPH_LUTMODE_3DL, 756.0 / 1023, &okA);
    std::thread tb(reader, b, LIBLUTMORPH_LUTMODE_CUB, 26.0, &okB);
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

// The largest grid a .cube file may declare, 65 points per axis, reads like OpenColorIO reads
// it: corners and the middle node.
TEST(LutFiles, LargestCubeGridReadsLikeOpenColorIO) {
    TempDir dir;
    const std::string path = dir.file("large.cube");
    // 65 points per axis are 274625 nodes. One judge process per node would take far too long, so
    // a few nodes from a single run stand for the rest.
    run(std::string("ociobakelut ") + kBakeArgs + " --format iridas_cube --cubesize 65 '" + path + "'");
    LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(path.c_str(), &mode), 0u);
    ASSERT_EQ(mode, LIBLUTMORPH_LUTMODE_ADOBE_CUBE);
    LIBLUTMORPH_FILMEMU_LUTDATA lut;
    ASSERT_EQ(readFile(path, mode, lut), 0u);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile(path.c_str()), 1);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(path.c_str()), 0);
    // ociochecklut -t prints its outputs for black, 0.18, 0.5, white, 2, 100, red, green, blue.
    std::istringstream judged(run("ociochecklut -t '" + path + "'"));
    std::vector<std::array<double, 3>> want;
    // Reads rows of three numbers and stops at the first text that is not a number, or at the end.
    for (std::array<double, 3> v; judged >> v[0] >> v[1] >> v[2];)
        want.push_back(v);
    // The nodes below index up to row 8, so a shorter answer must stop the test here.
    ASSERT_EQ(want.size(), 9u);
    // The row picks the judge's answer and i, j, k the matching node: 0.5 is node 32, since 32 /
    // 64 = 0.5. The rows for 0.18, 2 and 100 are left out: 0.18 * 64 = 11.52 falls between nodes,
    // and the other two lie above the grid.
    const struct {
        int row, i, j, k;
    } nodes[] = {{0, 0, 0, 0}, {2, 32, 32, 32}, {3, 64, 64, 64}, {6, 64, 0, 0}, {7, 0, 64, 0}, {8, 0, 0, 64}};
    for (const auto& n : nodes) {
        EXPECT_NEAR(lut.lut3d.Rout(n.i, n.j, n.k), clamp01(want[n.row][0]), 2e-5) << n.row;
        EXPECT_NEAR(lut.lut3d.Gout(n.i, n.j, n.k), clamp01(want[n.row][1]), 2e-5) << n.row;
        EXPECT_NEAR(lut.lut3d.Bout(n.i, n.j, n.k), clamp01(want[n.row][2]), 2e-5) << n.row;
    }
}

// Counts the opens of one file through inotify: the kernel queues the event within the open
// itself, so the count is complete when the call that opened the file returns.
class OpenCounter {
public:
    // IN_NONBLOCK lets take() stop when the queue is empty instead of waiting for an event. The
    // watched file must exist already, as inotify cannot watch a path that leads nowhere.
    explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // ADD_FAILURE records the problem without returning. The descriptor may then be -1, which
        // the destructor allows for.
        if (fd_ < 0 || ::inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0)
            ADD_FAILURE() << "inotify " << path;
    }
    ~OpenCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    // The opens since the last call.
    int take() {
        int opens = 0;
        // The buffer is read through inotify_event pointers, so it needs that type's alignment and
        // not just that of char.
        alignas(inotify_event) char events[4096];
        // A read may bring several events at once. The loop ends when the queue is drained, where
        // the non-blocking read returns -1.
        for (ssize_t got; (got = ::read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                opens += (e->mask & IN_OPEN) != 0;
                // Records have no fixed size: the name that may follow the header takes e->len
                // bytes, padding included, so the step is the header plus that length.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return opens;
    }

private:
    int fd_;
};

// Every export that starts from a path opens the file once: its kind, header and values come
// from one reading.
TEST(LutFiles, AFileIsReadOncePerCall) {
    TempDir dir;
    const std::string path = dir.file("once.cube");
    // The file is written before the watch is set, so this open is not seen by the counter.
    write(path, identityCube3());
    const struct {
        const char* name;
        // The calls differ in their arguments and in what they return on success, 1 for one check
        // and 0 for the others, so each is wrapped to answer true when it worked.
        std::function<bool()> call;
    } cases[] = {
        {"check any kind", [&] { return LIBLUTMORPH_FilmEmu_Check3DLUTFile(path.c_str()) == 1; }},
        {"check a .cube", [&] { return LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(path.c_str()) == 0; }},
        {"3D LUT text file",
         [&] {
             return LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(path.c_str(), 2, dir.file("o.txt").c_str()) ==
                    0;
         }},
        {"ideal measurement data",
         [&] {
             return LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(path.c_str(), 3, LIBLUTMORPH_DISPTYPE_ITU709, 100, 2,
                                                                   1, dir.file("o.csv").c_str()) == 0;
         }},
    };
    // Only this one file is watched; the targets the calls write into the same directory raise no
    // event here.
    OpenCounter opens(path);
    for (const auto& c : cases) {
        EXPECT_TRUE(c.call()) << c.name;
        // Taking the events also empties the queue, so the next case starts at zero.
        EXPECT_EQ(opens.take(), 1) << c.name;
    }
}

// Only regular files are LUT files. A name that leads to an endless special file (a link to
// /dev/zero) or to a pipe nobody writes is refused at once by every export that starts from a
// path: nothing is read from it, and the call neither waits nor fills the memory.
TEST(LutFiles, SpecialFilesAreNoLutFiles) {
    TempDir dir;
    std::vector<std::string> paths;
    // All three endings are tried because the kind of a .3dl or .cub is settled by its name, while
    // a .cube needs a look at its content.
    for (const char* kind : {"3dl", "cub", "cube"}) {
        const std::string zero = dir.file(std::string("zero.") + kind);
        const std::string pipe = dir.file(std::string("pipe.") + kind);
        ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
        // Opening a pipe to read normally waits for a writer, and there is none here, so a call
        // that opened it plainly would hang the test.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        paths.push_back(zero);
        paths.push_back(pipe);
    }
    // All the paths share this target. It must not exist after any call, so an early leftover
    // would show up at once.
    const std::string out = dir.file("out.txt");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const char* p = path.c_str();
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile(p), 0);
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(p, 2, out.c_str()), 0x80000000u);
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(p, 3, LIBLUTMORPH_DISPTYPE_ITU709, 100, 2, 1,
                                                                 out.c_str()),
                  0x80000000u);
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "no target is written";
        // The pointer starts as a non-null dummy that is never used, so the null found afterwards
        // must have been written by the failed open.
        FILE* file = reinterpret_cast<FILE*>(1);
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_3DL;
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_FileOpen(p, &file, &mode), 0x80000000u);
        EXPECT_EQ(file, nullptr);
        // Only the .cube names go through the header check and the detection by content. The mode
        // is preset to a real kind, so UNKNOWN shows that the call wrote it.
        if (path.find(".cube") != std::string::npos) {
            EXPECT_EQ(LIBLUTMORPH_FilmEmu_Check3DLUTFile_Cube(p), 5);
            mode = LIBLUTMORPH_LUTMODE_ADOBE_CUBE;
            EXPECT_EQ(LIBLUTMORPH_FilmEmu_GetLutMode(p, &mode), 0u);
            EXPECT_EQ(mode, LIBLUTMORPH_LUTMODE_UNKNOWN);
        }
    }
}

const std::string kIdentityCube = identityCube3();

TEST(LutWriters, IdentityCubeAtGridTwoGivesFiveLines) {
    TempDir dir;
    write(dir.file("id.cube"), kIdentityCube);
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(dir.file("id.cube").c_str(), 2,
                                                                  dir.file("out.txt").c_str()),
              0u);
    // The first line is the grid size. Blue runs within a line, green changes from line to line
    // and red slowest, so grid 2 makes 2 * 2 lines of two nodes, each output scaled to 65535.
    EXPECT_EQ(slurp(dir.file("out.txt")), "2\n"
                                          "0,0,0|0,0,65535\n"
                                          "0,65535,0|0,65535,65535\n"
                                          "65535,0,0|65535,0,65535\n"
                                          "65535,65535,0|65535,65535,65535\n");
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(dir.file("id.cube").c_str(), 17,
                                                                  dir.file("out17.txt").c_str()),
              0u);
    const std::string out17 = slurp(dir.file("out17.txt"));
    // Grid 17 gives the size line plus 17 * 17 = 289 lines, which is 290.
    EXPECT_EQ(std::count(out17.begin(), out17.end(), '\n'), 290);
    // 65535 / 16 is 4095.94 and is written as 4096, and twice that, 8191.88, as 8192: codes are
    // rounded and not cut.
    EXPECT_NE(out17.find("\n0,0,0|0,0,4096|0,0,8192|"), std::string::npos);
}

TEST(LutWriters, FailuresAreReported) {
    TempDir dir;
    write(dir.file("id.cube"), kIdentityCube);
    // The table below keeps pointers from c_str(), so this string must live as long as the table.
    const std::string src = dir.file("id.cube");
    struct Case {
        const char* source;
        const char* target;
        OxError code;
    } cases[] = {
        {src.c_str(), "/dev/full", 0x80000000},             // the write or the close fails
        {src.c_str(), "/nonexistent/dir/out.txt", 0x80000000},
        {nullptr, "/tmp/x", 0x80000001},
        {src.c_str(), nullptr, 0x80000001},
        {"/nonexistent.cube", "/tmp/x", 0x80000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(c.source, 2, c.target), c.code)
            << (c.target ? c.target : "null");
    // The measurement writer has to report the full device too. Writes to /dev/full fail for lack
    // of space, which buffered output may learn only when it is flushed or closed.
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(src.c_str(), 2, LIBLUTMORPH_DISPTYPE_ITU709, 100, 5, 1,
                                                             "/dev/full"),
              0x80000000u);
}

// A .3dl file may hold outputs outside 0..1; they are written as computed, and a file whose
// outputs have no int code leaves no target at all.
TEST(LutWriters, OutputsOutsideTheRangeAreWrittenAsComputedOrNotAtAll) {
    TempDir dir;
    // With 10 bits the scale is 1023, so 2046 is 2.0 and becomes 2 * 65535 = 131070. The value
    // -1023 is -1.0: -65535 plus the half for rounding is -65534.5, and its integer part is
    // -65534. A value of 1e30 does not fit an int.
    const struct {
        const char* value;
        OxError code;
        const char* node; // every node of the written file, or null when none is written
    } cases[] = {
        {"2046 0 1023", 0, "131070,0,65535"},
        {"-1023 0 1023", 0, "-65534,0,65535"}, // the integer part of -65534.5
        {"1e30 0 1023", 0x80000000, nullptr},
        {"-1e30 0 1023", 0x80000000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string source = dir.file("values.3dl");
        // All 27 nodes hold the same colour, so each node of the output must hold it too, wherever
        // it falls in the grid.
        write(source, "Mesh 1 10\n" + lines3dl(27, c.value));
        const std::string target = dir.file("out.txt");
        // Takes away the target of the case before; otherwise an old file would hide that a
        // refused source leaves none.
        unlink(target.c_str());
        EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateQora3DLUTFileFrom3DLUTFile(source.c_str(), 2, target.c_str()), c.code);
        if (c.node == nullptr) {
            EXPECT_NE(access(target.c_str(), F_OK), 0);
            continue;
        }
        const std::string line = std::string(c.node) + "|" + c.node + "\n";
        // Grid 2 makes four lines of two nodes, all equal here.
        EXPECT_EQ(slurp(target), "2\n" + line + line + line + line);
    }
}

// The ideal measurement of the identity cube: five grey steps at 100 cd/m2 with the ITU-R BT.709
// primaries, into `out`.
OxError WriteIdealGreys(const TempDir& dir, const std::string& out) {
    write(dir.file("id.cube"), kIdentityCube);
    return LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(dir.file("id.cube").c_str(), 5,
                                                          LIBLUTMORPH_DISPTYPE_ITU709, 100, 5, 1, out.c_str());
}

TEST(LutWriters, IdealMeasurementOfAnIdentityLut) {
    TempDir dir;
    const std::string out = dir.file("ideal.csv");
    ASSERT_EQ(WriteIdealGreys(dir, out), 0u);
    std::istringstream lines(slurp(out));
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);)
        all.push_back(l);
    // One header line and five greys that rise from black in all[1] to white in all[5].
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], "Lv, x, y, Xout, Yout, Zout");
    // The expected X and Z follow from x, y and Y: X = 0.313 / 0.329 * 100 = 95.1368 and Z = 0.358
    // / 0.329 * 100 = 108.8146. The same %f format gives the same six decimals. For black, x and y
    // would be 0 divided by 0, so the file shows a nan there.
    char white[200];
    std::snprintf(white, sizeof white, "100.000000,0.313000,0.329000,%f,100.000000,%f", 0.313 / 0.329 * 100,
                  (1 - 0.313 - 0.329) / 0.329 * 100);
    EXPECT_EQ(all[5], white);
    // Black has no chromaticity.
    EXPECT_EQ(all[1], "0.000000,-nan,-nan,0.000000,0.000000,0.000000");
    ASSERT_EQ(LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(dir.file("id.cube").c_str(), 5, LIBLUTMORPH_DISPTYPE_DCI,
                                                             48, 5, 0, out.c_str()),
              0u);
    const std::string cube = slurp(out);
    // With 0 in place of 1 the whole cube is written: the header and 5 * 5 * 5 = 125 rows.
    EXPECT_EQ(std::count(cube.begin(), cube.end(), '\n'), 126);
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(dir.file("id.cube").c_str(), 5,
                                                             LIBLUTMORPH_DISPTYPE_ITU709, 100, 5, 2, out.c_str()),
              0x80000000u);
    // The unknown choice 2 is refused after the target was opened, so the file of the previous
    // call is replaced by a lone header line.
    EXPECT_EQ(slurp(out), "Lv, x, y, Xout, Yout, Zout\n");
    // The old file must go first, since the next check is that a display type the call does not
    // take fails before any target is created.
    unlink(out.c_str());
    EXPECT_EQ(LIBLUTMORPH_FilmEmu_CreateIdealMeasurementData(dir.file("id.cube").c_str(), 5,
                                                             static_cast<LIBLUTMORPH_DISPTYPE>(2), 100, 5, 1,
                                                             out.c_str()),
              0x80000000u);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// A program that loads the library may have set a locale with a decimal comma: the commas of the
// file still part the values, which keep their point.
TEST(LutWriters, IdealMeasurementUnderADecimalCommaLocale) {
    TempDir dir;
    const std::string out = dir.file("ideal.csv");
    // This first file is written before the locale is changed and serves as the reference.
    ASSERT_EQ(WriteIdealGreys(dir, out), 0u);
    const std::string inC = slurp(out);
    const hg::testing::CommaLocale comma;
    // Without such a locale on the machine there is nothing to compare, so the test is skipped and
    // not failed.
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    ASSERT_EQ(WriteIdealGreys(dir, out), 0u);
    EXPECT_EQ(slurp(out), inC);
    // Equality alone would also hold if both files had gone wrong in the same way, so the
    // reference is checked for its decimal points as well.
    EXPECT_NE(inC.find("100.000000,0.313000,0.329000,"), std::string::npos) << inC;
}

} // namespace
