// What a hostile reply costs before it is refused, and what the meter costs on a large reply
// that is taken: a reply whose one element carries 100,000 attributes (the parser alone would
// compare each with all before it), and the largest reply of ordinary records, through the meter
// alone and through the meter and the parser.
#include <benchmark/benchmark.h>

#include <Poco/Exception.h>

#include <string>

#include "api/ResponseBase.h"

namespace {

namespace api = hg::fleetlink::api;

void BM_ReplyWithManyAttributesRefused(benchmark::State& state) {
    std::string reply = "<Response Version=\"1\"><Value><RemoteCommand";
    for (int i = 0; i < 100000; ++i)
        reply += " a" + std::to_string(i) + "=\"1\"";
    reply += "/></Value></Response>";
    int refused = 0;
    for (auto _ : state) {
        try {
            api::ReplyDocument document(reply);
        } catch (const Poco::DataException&) {
            ++refused;
        }
    }
    state.counters["refused"] = refused == static_cast<int>(state.iterations()) ? 1 : 0;
    state.counters["bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ReplyWithManyAttributesRefused)->Unit(benchmark::kMicrosecond);

// The largest reply of ordinary records the bounds take: 2,400 records of three elements and an
// attribute each (9,600 nodes, 190 kB).
std::string LargeReply() {
    std::string reply = "<Response Version=\"1\"><Value><RemoteCommand>";
    for (int i = 0; i < 2400; ++i)
        reply += "<Record Type=\"4\"><Command>4</Command><RemoteIDCode>R</RemoteIDCode></Record>";
    return reply + "</RemoteCommand></Value></Response>";
}

void BM_LargeReplyMeasured(benchmark::State& state) {
    const std::string reply = LargeReply();
    for (auto _ : state) {
        api::ReplyMeter meter;
        meter.feed(reply.data(), reply.size());
        benchmark::DoNotOptimize(meter.elements());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_LargeReplyMeasured)->Unit(benchmark::kMicrosecond);

// The same reply measured and parsed, as the agent takes it.
void BM_LargeReplyMeasuredAndParsed(benchmark::State& state) {
    const std::string reply = LargeReply();
    for (auto _ : state) {
        api::ReplyDocument document(reply);
        benchmark::DoNotOptimize(document.isXML());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_LargeReplyMeasuredAndParsed)->Unit(benchmark::kMicrosecond);

}  // namespace
