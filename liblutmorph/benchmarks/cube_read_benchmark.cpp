// Reading a 65-point .cube file (274,625 data lines, as grading applications write them with
// six decimals) through the engine's LUT-file exports, beside OpenColorIO reading the same file
// as a FileTransform put through a CPU processor, in the same run. Besides the time, each
// benchmark reports the peak of heap memory in use during one read (peak_MB, and peak_per_file,
// the same figure divided by the file's size), counted by the malloc family of this program.
//
//   LutmorphCheckFile   LIBLUTMORPH_FilmEmu_Check3DLUTFile: kind, header and values of the file
//   LutmorphReadRecord  FileOpen, the bytes read by the caller, FileClose, Get3DLUTValue into a
//                       record the caller keeps (the caller's bytes count too)
//   OpenColorIO         FileTransform, processor, CPU processor, one pixel applied; the file
//                       cache and the processor cache are off, so every iteration reads the file
#include <benchmark/benchmark.h>
#include <OpenColorIO/OpenColorIO.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <liblutmorph.h>

namespace OCIO = OCIO_NAMESPACE;

// ---- Heap in use, counted at the malloc family --------------------------------------------

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void noteAllocated(void* p) {
    if (p == nullptr)
        return;
    const long long now = g_inUse += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
void noteFreed(void* p) {
    if (p != nullptr)
        g_inUse -= static_cast<long long>(malloc_usable_size(p));
}
} // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    noteAllocated(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    noteAllocated(p);
    return p;
}
void* realloc(void* old, size_t n) {
    noteFreed(old);
    void* p = __libc_realloc(old, n);
    if (p == nullptr && old != nullptr && n != 0)
        noteAllocated(old); // the old block stays
    else
        noteAllocated(p);
    return p;
}
void free(void* p) {
    noteFreed(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    noteAllocated(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

// ---- The file ------------------------------------------------------------------------------

constexpr int kGrid = 65;

// A smooth, non-trivial colour transform: a different power per channel and some cross-talk.
std::string writeCubeFile() {
    char dir[] = "/tmp/cube_read_benchmark_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return std::string();
    const std::string path = std::string(dir) + "/grade.cube";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return std::string();
    std::fprintf(f, "TITLE \"grade\"\nLUT_3D_SIZE %d\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n", kGrid);
    for (int b = 0; b < kGrid; ++b)
        for (int g = 0; g < kGrid; ++g)
            for (int r = 0; r < kGrid; ++r) {
                const double R = r / double(kGrid - 1), G = g / double(kGrid - 1), B = b / double(kGrid - 1);
                const double o[3] = {std::pow(0.9 * R + 0.1 * G, 1 / 2.2), std::pow(0.05 * R + 0.9 * G + 0.05 * B, 1 / 1.8),
                                     std::pow(0.1 * G + 0.9 * B, 1.1)};
                std::fprintf(f, "%.6f %.6f %.6f\n", o[0], o[1], o[2]);
            }
    std::fclose(f);
    return path;
}

// The file lives for the run and is removed with its folder at the end.
struct CubeFile {
    std::string path = writeCubeFile();
    ~CubeFile() {
        if (path.empty())
            return;
        std::remove(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

const std::string& cubeFile() {
    static const CubeFile file;
    return file.path;
}

long long fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Runs one read per iteration and reports the largest rise of heap in use over any read.
template <class Read>
void measure(benchmark::State& state, Read read) {
    const std::string& path = cubeFile();
    if (path.empty()) {
        state.SkipWithError("no .cube file");
        return;
    }
    long long worst = 0;
    for (auto _ : state) {
        const long long before = g_inUse.load();
        g_peak = before;
        if (!read(path)) {
            state.SkipWithError("the file was not read");
            return;
        }
        worst = std::max(worst, g_peak.load() - before);
    }
    const double size = static_cast<double>(fileSize(path));
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_MB"] = worst / 1e6;
    state.counters["peak_per_file"] = worst / size;
}

void LutmorphCheckFile(benchmark::State& state) {
    measure(state, [](const std::string& path) { return LIBLUTMORPH_FilmEmu_Check3DLUTFile(path.c_str()) == 1; });
}
BENCHMARK(LutmorphCheckFile)->Unit(benchmark::kMillisecond);

void LutmorphReadRecord(benchmark::State& state) {
    measure(state, [](const std::string& path) {
        FILE* file = nullptr;
        LIBLUTMORPH_LUTMODE mode = LIBLUTMORPH_LUTMODE_UNKNOWN;
        if (LIBLUTMORPH_FilmEmu_FileOpen(path.c_str(), &file, &mode) != 0)
            return false;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(fileSize(path)));
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        if (LIBLUTMORPH_FilmEmu_FileClose(file) != 0 || got != bytes.size())
            return false;
        LIBLUTMORPH_FILMEMU_LUTDATA lut;
        const OxError rc = LIBLUTMORPH_FilmEmu_Get3DLUTValue(bytes.data(), static_cast<int>(bytes.size()), mode, lut);
        benchmark::DoNotOptimize(lut.lut3d.Rout(64, 64, 64));
        return rc == 0;
    });
}
BENCHMARK(LutmorphReadRecord)->Unit(benchmark::kMillisecond);

void OpenColorIO(benchmark::State& state) {
    OCIO::ConfigRcPtr config = OCIO::Config::CreateRaw()->createEditableCopy();
    config->setProcessorCacheFlags(OCIO::PROCESSOR_CACHE_OFF);
    measure(state, [&](const std::string& path) {
        OCIO::ClearAllCaches();
        OCIO::FileTransformRcPtr transform = OCIO::FileTransform::Create();
        transform->setSrc(path.c_str());
        transform->setInterpolation(OCIO::INTERP_LINEAR);
        OCIO::ConstCPUProcessorRcPtr cpu = config->getProcessor(transform)->getDefaultCPUProcessor();
        float pixel[3] = {0.5f, 0.25f, 0.75f};
        cpu->applyRGB(pixel);
        benchmark::DoNotOptimize(pixel[0]);
        return pixel[0] != 0.5f;
    });
}
BENCHMARK(OpenColorIO)->Unit(benchmark::kMillisecond);

} // namespace
