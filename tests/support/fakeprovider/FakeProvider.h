// A local OpenAI-compatible test provider: an HTTP server bound to 127.0.0.1
// that serves scripted replies byte for byte, records every request, and
// otherwise answers like a tiny provider (model list and chat completions,
// streamed or not) whose answers say that they come from a test provider.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakeprovider {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted reply. The body goes out exactly as given, framed by a
// Content-Length (sized) or as chunks.
struct Reply {
  int status = 200;
  HeaderList headers;            // sent as given; Content-Type defaults to application/json
  std::string body;
  bool chunked = false;
  size_t dripBytes = 0;          // > 0: the body goes out in writes of at most this many bytes
  int dripDelayMilliseconds = 0; // pause between two drip writes
  bool stallBeforeHeaders = false; // wait for ReleaseStalls() before sending anything
  long stallAfterBytes = -1;     // >= 0: wait for ReleaseStalls() once this many body bytes are out
  long closeAfterBytes = -1;     // >= 0: close the connection once this many body bytes are out
};

// A server-sent-events body, sent in chunks.
inline Reply StreamReply(const std::string& body) {
  Reply r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.body = body;
  r.chunked = true;
  return r;
}

// A JSON body with the given status.
inline Reply JsonReply(int status, const std::string& body) {
  Reply r;
  r.status = status;
  r.body = body;
  return r;
}

struct RecordedRequest {
  std::string method;
  std::string path;
  HeaderList headers; // names as received
  std::string body;

  // First value of a header, compared without case; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class FakeProvider {
public:
  // Binds 127.0.0.1:port (0 picks a free port) and starts serving. With
  // `tls` it speaks HTTPS with a freshly made self-signed certificate, which
  // no client trusts. Throws std::runtime_error when the port cannot be bound.
  explicit FakeProvider(int port = 0, bool tls = false);
  // Releases every stall, stops the server and joins its threads.
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  int Port() const;
  // "http://127.0.0.1:<port>/v1" (https with tls)
  std::string BaseUrl() const;
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string Url(const std::string& path) const;

  // Queues a reply for the next request to exactly `path`, or, with an empty
  // path, to any path without a reply of its own. Replies are used once, in
  // the order queued; without one the built-in provider answers.
  void Enqueue(Reply reply, const std::string& path = std::string());
  // Lets every stalled reply continue, now and from then on.
  void ReleaseStalls();

  std::vector<RecordedRequest> Requests() const;
  // Waits until at least `count` requests have arrived; false after `limit`.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The built-in provider's answer text for a chat-completions request body;
// exposed so that tests can compare a streamed answer with it.
std::string LocalAnswerFor(const std::string& requestBody);

} // namespace fakeprovider
