// Throughput of the server-sent-events parser on a realistic streamed chat
// completion, fed in 1-byte, 1 KiB and 256 KiB chunks, beside the time the
// JSON library alone needs to parse the same events' data in the same run.
// The ratio of the two is the parser's own overhead (event cutting, line
// handling, delta hand-off); a ratio that grows with smaller chunks would
// mean the parser rescans its buffer.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <llm/SSEStreamParser.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchSizes.h"

namespace {

struct Stream {
  std::string bytes;              // the whole response body
  std::vector<std::string> datas; // the JSON data of every event
};

// About 3000 content events of a typical answer, shaped as hosted providers
// send them (id, model, fingerprint, one choice with a delta), then the
// finish chunk, a usage chunk and "[DONE]".
const Stream& RealisticStream() {
  static const Stream stream = [] {
    Stream s;
    const char* words[] = {"The ",     "galaxy ",  "shows ", "a ",        "faint ",  "tidal ", "stream ",    "south ",
                           "of ",      "the ",     "core; ", "stretch ",  "with ",   "care ",  "(midtones ", "0.25), ",
                           "then ",    "apply ",   "noise ", "reduction ", "\xC3\xA9t\xC3\xA9 ", "\xE2\x86\x92 ",
                           "**bold** ", "`code` "};
    auto add = [&s](const nlohmann::json& chunk) {
      std::string data = chunk.dump();
      s.bytes += "data: " + data + "\n\n";
      s.datas.push_back(std::move(data));
    };
    for (int i = 0; i < 3000; ++i) {
      nlohmann::json chunk = {{"id", "chatcmpl-9xQ2bL7kVtY1fZr0mN3aP5sT8wJ4"},
                              {"object", "chat.completion.chunk"},
                              {"created", 1733990000},
                              {"model", "gpt-4o-mini-2024-07-18"},
                              {"system_fingerprint", "fp_0ba0d124f1"},
                              {"choices",
                               {{{"index", 0},
                                 {"delta", {{"content", words[i % (sizeof(words) / sizeof(words[0]))]}}},
                                 {"logprobs", nullptr},
                                 {"finish_reason", nullptr}}}}};
      add(chunk);
    }
    add({{"id", "chatcmpl-9xQ2bL7kVtY1fZr0mN3aP5sT8wJ4"},
         {"object", "chat.completion.chunk"},
         {"choices", {{{"index", 0}, {"delta", nlohmann::json::object()}, {"finish_reason", "stop"}}}}});
    add({{"id", "chatcmpl-9xQ2bL7kVtY1fZr0mN3aP5sT8wJ4"},
         {"object", "chat.completion.chunk"},
         {"choices", nlohmann::json::array()},
         {"usage", {{"prompt_tokens", 5210}, {"completion_tokens", 3000}, {"total_tokens", 8210}}}});
    s.bytes += "data: [DONE]\n\n";
    return s;
  }();
  return stream;
}

void BM_SSEParser(benchmark::State& state) {
  const Stream& stream = RealisticStream();
  const size_t chunk = size_t(state.range(0));
  size_t deltaBytes = 0;
  for (auto _ : state) {
    llm::SSEStreamParser parser;
    for (size_t at = 0; at < stream.bytes.size(); at += chunk) {
      parser.Feed(stream.bytes.data() + at, std::min(chunk, stream.bytes.size() - at));
      deltaBytes += parser.TakeDelta().size();
    }
    if (!parser.IsComplete()) state.SkipWithError("stream did not complete");
    benchmark::DoNotOptimize(deltaBytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
  state.counters["events"] = double(stream.datas.size() + 1);
}
BENCHMARK(BM_SSEParser)->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {1, 1024, 262144}); })
    ->Unit(benchmark::kMillisecond);

// Baseline: only the JSON parsing of the same events, with the bytes of the
// whole stream counted so that the MB/s figures compare directly.
void BM_JsonParseOnly(benchmark::State& state) {
  const Stream& stream = RealisticStream();
  for (auto _ : state) {
    for (const std::string& data : stream.datas) {
      // The same input adapter as the parser uses, so only its own work differs.
      nlohmann::json chunk = nlohmann::json::parse(data.data(), data.data() + data.size());
      benchmark::DoNotOptimize(chunk);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes.size()));
}
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);

// A pathological stream: one event whose data arrives one byte at a time and
// is never ended. Linear scanning keeps this at the speed of the 1-byte case
// above; rescanning the buffer per chunk would make it quadratic.
void BM_SSEParserEndlessEventByteByByte(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  std::string bytes = "data: " + std::string(size, 'x');
  for (auto _ : state) {
    llm::SSEStreamParser parser;
    for (char c : bytes) parser.Feed(&c, 1);
    benchmark::DoNotOptimize(parser.HasError());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SSEParserEndlessEventByteByByte)
    ->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {1 << 16, 1 << 20}); })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
