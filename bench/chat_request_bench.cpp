// Time and peak heap of building one chat request with 1, 6 and 20 attached
// images of about 1 MB of Base64 each: the system text, the messages array,
// the body, the redacted export copy and the measured size of the body that
// the worker makes before its first attempt; and, separately, the compact
// text widened to the host string that the streaming POST sends. The baseline copies the same image
// data once into one string: the least any request builder has to do.
//
// Heap use is counted by replacing the global allocation functions, so the
// "peak_MiB" counter is the largest amount of live heap above the level at
// the start of the build.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <module/QuorvelSettings.h>
#include <requests/QuorvelChatMessages.h>
#include <requests/QuorvelChatRequestBody.h>
#include <requests/QuorvelExportSanitizer.h>

namespace {

std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

void* CountedAllocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const long long live = g_liveBytes.fetch_add((long long)malloc_usable_size(p)) + (long long)malloc_usable_size(p);
  long long peak = g_peakBytes.load();
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  g_liveBytes.fetch_sub((long long)malloc_usable_size(p));
  std::free(p);
}

// The largest heap growth over the iterations of one benchmark, each
// measured from the live heap at its start.
class PeakHeap {
public:
  void Begin() {
    start_ = g_liveBytes.load();
    g_peakBytes.store(start_);
  }
  void End() { peak_ = std::max(peak_, g_peakBytes.load() - start_); }
  void Report(benchmark::State& state) const { state.counters["peak_MiB"] = double(peak_) / (1 << 20); }

private:
  long long start_ = 0;
  long long peak_ = 0;
};

} // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

using namespace pcl;

constexpr size_t kImageBase64Bytes = size_t(1) << 20;

std::vector<VisualAttachment> Images(int count) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<VisualAttachment> images;
  for (int i = 0; i < count; ++i) {
    std::string data(kImageBase64Bytes, 'A');
    for (size_t k = 0; k < data.size(); ++k) data[k] = alphabet[(k * 7 + size_t(i)) % 64];
    VisualAttachment a;
    a.viewId = String::Format("Image%02d", i);
    a.jpegBase64 = IsoString(std::move(data));
    a.widthPx = 1024;
    a.heightPx = 768;
    a.maxPixels = 1024;
    a.originTurnNumber = i < 2 ? 4 : 3;
    images.push_back(std::move(a));
  }
  return images;
}

std::vector<ChatMessage> History() {
  std::vector<ChatMessage> history;
  for (int i = 0; i < 10; ++i) {
    history.push_back({"user", String::Format("Question %d about the stretch and the background of the image?", i)});
    history.push_back({"korrin", String(std::u16string(1500, u'a'))});
  }
  history.push_back({"user", "How do I reduce the noise in the faint outer regions?"});
  return history;
}

void BM_BuildChatRequest(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::vector<VisualAttachment> images = Images(count);
  const std::vector<ChatMessage> history = History();
  QuorvelSettings settings;
  settings.model = "gpt-4o";
  settings.temperatureSet = true;
  settings.maxTokens = 4096;
  settings.systemPrompt = String(std::u16string(6000, u's'));
  const String context(std::u16string(32000, u'c'));
  const String tools(std::u16string(12000, u't'));
  const size_type primary = size_type(count < 2 ? count : 2);
  PeakHeap peak;
  size_t bodyBytes = 0;
  for (auto _ : state) {
    peak.Begin();
    const String system = BuildChatSystemText(settings.systemPrompt, "Use Markdown.", tools, images, primary);
    nlohmann::json body = BuildChatRequestBody(
        settings, settings.model,
        BuildChatCompletionMessagesForTests(system, history.back().content, context, history, images, primary));
    const String exportCopy = String::UTF8ToUTF16(QuorvelSanitizeRequestPayloadForExport(body).dump(2));
    std::string preview;
    bodyBytes = QuorvelMeasureCompactJson(body, 512, preview);
    benchmark::DoNotOptimize(exportCopy.Length());
    peak.End();
  }
  peak.Report(state);
  state.counters["body_MiB"] = double(bodyBytes) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bodyBytes));
}
BENCHMARK(BM_BuildChatRequest)->Arg(1)->Arg(6)->Arg(20)->Unit(benchmark::kMillisecond);

// The text handed to the host for the streaming POST: the compact body,
// one byte per UTF-16 code unit, written straight into a sized host string;
// beside it the plain way, dumping to an 8-bit string and widening that.
nlohmann::json PostBody(int count) {
  QuorvelSettings settings;
  settings.model = "gpt-4o";
  return BuildChatRequestBody(settings, settings.model,
                              BuildChatCompletionMessagesForTests("system", "q", "ctx", {{"user", "q"}}, Images(count), 1));
}

void BM_SerializeForPost(benchmark::State& state) {
  const nlohmann::json body = PostBody(int(state.range(0)));
  PeakHeap peak;
  size_t units = 0;
  for (auto _ : state) {
    peak.Begin();
    const String wide = QuorvelCompactJsonForHost(body);
    units = wide.Length();
    benchmark::DoNotOptimize(wide.Begin());
    peak.End();
  }
  peak.Report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units));
}
BENCHMARK(BM_SerializeForPost)->Arg(1)->Arg(6)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_DumpThenWidenBaseline(benchmark::State& state) {
  const nlohmann::json body = PostBody(int(state.range(0)));
  PeakHeap peak;
  size_t bytes = 0;
  for (auto _ : state) {
    peak.Begin();
    const std::string compact = body.dump();
    const String wide(compact.c_str(), compact.size());
    bytes = compact.size();
    benchmark::DoNotOptimize(wide.Begin());
    peak.End();
  }
  peak.Report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_DumpThenWidenBaseline)->Arg(1)->Arg(6)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_CopyImageDataBaseline(benchmark::State& state) {
  const std::vector<VisualAttachment> images = Images(int(state.range(0)));
  PeakHeap peak;
  size_t copied = 0;
  for (auto _ : state) {
    peak.Begin();
    std::string all;
    all.reserve(images.size() * kImageBase64Bytes);
    for (const VisualAttachment& a : images) all += a.jpegBase64.Std();
    copied = all.size();
    benchmark::DoNotOptimize(all.data());
    peak.End();
  }
  peak.Report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copied));
}
BENCHMARK(BM_CopyImageDataBaseline)->Arg(1)->Arg(6)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
