// Time and peak heap of building one chat request with 1, 6 and 20 attached
// images of about 1 MB of Base64 each: the system text, the messages array,
// the body, the redacted export copy and the measured size of the body that
// the worker makes before its first attempt; and, separately, the compact
// text widened to the host string that the streaming POST sends. The baseline copies the same image
// data once into one string: the least any request builder has to do.
//
// Then the other end of a turn: the peak heap of one streamed answer of 1 to
// 48 MiB, received by the chat worker from a local server, over the bytes
// streamed ("peak_per_streamed_byte"). Its reference is 3: the text held once
// as received (UTF-8) and once as the answer (UTF-16), for ASCII text in
// large events. Past 16 MiB the worker stops the stream, so the 48 MiB
// stream costs what a 16 MiB one does.
//
// Heap use is counted by replacing the global allocation functions, so the
// "peak_MiB" counter is the largest amount of live heap above the level at
// the start of the build (or of the turn).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <module/QuorvelSettings.h>
#include <requests/QuorvelChatMessages.h>
#include <requests/QuorvelChatRequestBody.h>
#include <requests/QuorvelExportSanitizer.h>
#include <requests/QuorvelTransport.h>
#include <requests/QuorvelWorker.h>

#include "BenchSizes.h"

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
  long long Bytes() const { return peak_; }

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

// 1, 6 and 20 attached images (a smoke run: 1, see BenchSizes.h).
void ImageCounts(benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {1, 6, 20}); }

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
BENCHMARK(BM_BuildChatRequest)->Apply(ImageCounts)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_SerializeForPost)->Apply(ImageCounts)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_DumpThenWidenBaseline)->Apply(ImageCounts)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_CopyImageDataBaseline)->Apply(ImageCounts)->Unit(benchmark::kMillisecond);

// A server on 127.0.0.1 that answers every connection with a streamed chat
// completion of about `answerBytes` of text in events of 16 KiB, made up as
// it is sent: the bench holds one event, never the stream, so the heap
// counted during a turn is the worker's own.
class StreamingServer {
public:
  explicit StreamingServer(size_t answerBytes) : answerBytes_(answerBytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("streaming server: unable to listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    std::string text(kEventText, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
    event_ = "data: " +
             nlohmann::json({{"object", "chat.completion.chunk"},
                             {"choices", {{{"index", 0}, {"delta", {{"content", text}}}, {"finish_reason", nullptr}}}}})
                 .dump() +
             "\n\n";
    thread_ = std::thread([this] { Serve(); });
  }
  ~StreamingServer() {
    ::shutdown(listener_, SHUT_RDWR); // wakes the accept
    thread_.join();
    ::close(listener_);
  }

  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  size_t EventCount() const { return (answerBytes_ + kEventText - 1) / kEventText; }
  size_t StreamBytes() const { return EventCount() * event_.size() + std::string(kDone).size(); }

private:
  static constexpr size_t kEventText = 16384;
  static constexpr const char* kDone = "data: [DONE]\n\n";
  size_t answerBytes_;
  int listener_ = -1;
  int port_ = 0;
  std::string event_;
  std::thread thread_;

  static bool Send(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL: a client that stops reading must not end the bench.
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  // Reads the request head and as much body as its Content-Length names.
  static void ReadRequest(int fd) {
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t contentLength = 0;
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      request.append(buffer, size_t(n));
      if (headEnd == std::string::npos) {
        headEnd = request.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string head = request.substr(0, headEnd);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const size_t field = head.find("content-length:");
        if (field != std::string::npos) contentLength = size_t(std::strtoul(head.c_str() + field + 15, nullptr, 10));
      }
      if (request.size() >= headEnd + 4 + contentLength) return;
    }
  }

  void Serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ReadRequest(fd);
      bool ok = Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
      for (size_t i = 0; ok && i < EventCount(); ++i) ok = Send(fd, event_);
      if (ok) Send(fd, kDone);
      ::close(fd);
    }
  }
};

void BM_StreamedAnswer(benchmark::State& state) {
  const size_t answerBytes = size_t(state.range(0)) << 20;
  StreamingServer server(answerBytes);
  QuorvelDownloadSink chatSink;
  QuorvelDownloadSink configSink;
  QuorvelRegisterDownloadSinks(&chatSink, &configSink);
  QuorvelSettings settings;
  settings.provider = QuorvelSettings::openai_compat;
  settings.endpoint = String(server.BaseUrl().c_str());
  settings.model = "m";
  settings.enableStreamingResponses = true;
  PeakHeap peak;
  size_t answerChars = 0;
  for (auto _ : state) {
    peak.Begin();
    {
      QuorvelWorker worker("Tell me everything.", String(), settings, {{"user", "Tell me everything."}}, {}, 0);
      worker.Start();
      worker.Wait();
      answerChars = worker.response.Length();
      if (answerChars == 0) state.SkipWithError("no answer");
    }
    peak.End();
  }
  QuorvelUnregisterDownloadSinks();
  peak.Report(state);
  state.counters["answer_MiB"] = double(answerChars) / (1 << 20);
  state.counters["stream_MiB"] = double(server.StreamBytes()) / (1 << 20);
  state.counters["peak_per_streamed_byte"] = double(peak.Bytes()) / double(server.StreamBytes());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(server.StreamBytes()));
}
BENCHMARK(BM_StreamedAnswer)
    ->Apply([](benchmark::internal::Benchmark* b) { ApplyBenchSizes(b, {1, 8, 15, 48}); })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
