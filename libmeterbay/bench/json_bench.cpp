// The settings file's JSON reader beside jsoncpp on the same 1 MiB settings document.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>

#include "Json.h"

namespace {

// A settings document of about 1 MiB: one block per instrument id with numbers, texts,
// booleans, nested objects and arrays.
const std::string& document() {
    // Built on the first call and kept. Both benchmarks fetch it before their timing loop, so its
    // construction is not measured.
    static const std::string text = [] {
        std::ostringstream out;
        out << "{\n";
        // The size is tested before each block, so the text passes 1 MiB by no more than the last
        // block and the closing brace.
        for (int id = 0; out.tellp() < (1 << 20); ++id) {
            if (id)
                out << ",\n";
            // The doubled backslash puts a JSON escape into the text, so the readers have to
            // decode it. Baud rates cycle through 96 multiples of 9600, up to 921600.
            out << "  \"" << 100 + id << "\": {\"baudrate\": " << 9600 * (1 + id % 96)
                << ", \"timeout\": " << 1000 + id << ", \"com_port\": " << id % 11
                << ", \"max_average_count\": -1, \"gain\": " << 1.0 + id * 0.001
                << ", \"name\": \"instrument \\u00e9 " << id << "\", \"enabled\": "
                << (id % 2 ? "true" : "false")
                << ", \"matrix\": [0.9, 0.01, 0.002, 0.03, 1.1, -0.004, 5e-3, 0.006, 0.97]"
                << ", \"limits\": {\"min\": -12.5, \"max\": 1e3, \"unit\": null}}";
        }
        out << "\n}\n";
        return out.str();
    }();
    return text;
}

void ZivarivezeParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The value and the parser are made anew in each pass, so their construction and
        // destruction count towards the time.
        zivariveze::Value root;
        zivariveze::Parser parser;
        const bool ok = parser.parse(root, text);
        // Keeps the compiler from dropping a parse whose result nobody reads.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void JsoncppParse(benchmark::State& state) {
    const std::string& text = document();
    Json::CharReaderBuilder builder;
    // The reader is made once and reused; only the value and the error text are new in each pass.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        const bool ok = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

BENCHMARK(ZivarivezeParse)->Unit(benchmark::kMillisecond);
BENCHMARK(JsoncppParse)->Unit(benchmark::kMillisecond);

}  // namespace
