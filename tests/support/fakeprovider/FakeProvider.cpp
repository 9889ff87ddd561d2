/*
 * Runs the fake provider: an httplib server, optionally TLS with a certificate made at start,
 * whose single handler takes every method and path. For each request it records it, then serves
 * the first reply queued for that exact path, else one queued for any path, else a built-in
 * answer. The queued replies, the request log and the release flag share one mutex and condition
 * variable, which wake both WaitForRequests and stalled writers. Bodies go out through content
 * providers that split writes for drip, stall and close. The constructor waits until the server
 * runs, so that the destructor's stop reaches it.
 */
#include "FakeProvider.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakeprovider {

namespace {

// Case-insensitive ASCII comparison of header names; strings of different lengths never match.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// httplib adds these to every request; they were not sent by the client.
bool IsServerAddedHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// At most `limit` bytes of UTF-8, never cutting a character.
std::string Utf8Prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

// String content is returned whole. In an array of parts, text parts are joined with single spaces
// and image_url parts are added to `images`. Any other shape gives empty text.
std::string MessageText(const nlohmann::json& content, int& images) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (content.is_array()) {
    for (const nlohmann::json& part : content) {
      if (!part.is_object()) continue;
      if (part.value("type", "") == "image_url") ++images;
      auto t = part.find("text");
      if (t != part.end() && t->is_string()) text += (text.empty() ? "" : " ") + t->get<std::string>();
    }
  }
  return text;
}

const char* const kModelId = "quorvel-local-test";

std::string ModelOf(const nlohmann::json& request) {
  auto model = request.find("model");
  return model != request.end() && model->is_string() ? model->get<std::string>() : kModelId;
}

// A self-signed certificate for 127.0.0.1 with a new P-256 key.
std::unique_ptr<httplib::Server> MakeTlsServer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("fake provider: unable to make a key");
  }
  // Version value 2 means X.509 v3. The certificate is valid from a minute ago for one day, and
  // using the subject as issuer makes it self-signed.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server->is_valid()) throw std::runtime_error("fake provider: unable to set up TLS");
  return server;
}

} // namespace

// Invalid JSON parses to a non-object and so counts zero messages. Every message counts, whatever
// its role, but only the last user message with content sets `last` and the image count. Example:
// a system message and a user message "hi" give "It received 2 messages." followed by the "began"
// line quoting hi.
std::string LocalAnswerFor(const std::string& requestBody) {
  nlohmann::json request = nlohmann::json::parse(requestBody, nullptr, false);
  size_t messages = 0;
  int images = 0;
  std::string last;
  if (request.is_object() && request.contains("messages") && request["messages"].is_array()) {
    for (const nlohmann::json& message : request["messages"]) {
      ++messages;
      if (!message.is_object() || message.value("role", "") != "user" || !message.contains("content")) continue;
      images = 0;
      last = MessageText(message["content"], images);
    }
  }
  std::string answer = "**Local test provider.** This answer comes from Quorvel's local test provider, "
                       "not from a real model. It received " + std::to_string(messages) +
                       (messages == 1 ? " message" : " messages");
  if (images > 0) answer += " and " + std::to_string(images) + (images == 1 ? " image" : " images");
  answer += ".";
  if (!last.empty()) answer += "\n\nYour last message began: \"" + Utf8Prefix(last, 160) + "\"";
  return answer;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& h : headers)
    if (SameName(h.first, name)) return h.second;
  return std::string();
}

bool RecordedRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

struct FakeProvider::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::thread thread;
  // Set when listen_after_bind returns, so the constructor stops waiting even if the server never
  // came up.
  std::atomic<bool> listenEnded{false};
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Replies are keyed by exact path. A reply is removed when it is served, and `released` is never
  // reset once set.
  std::map<std::string, std::deque<Reply>> replies; // by path; "" for any path
  std::vector<RecordedRequest> requests;
  bool released = false;

  // The copy is built before taking the lock. The notify wakes WaitForRequests.
  void Record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& h : req.headers)
      if (!IsServerAddedHeader(h.first)) r.headers.emplace_back(h.first, h.second);
    r.body = req.body;
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::move(r));
    changed.notify_all();
  }

  bool Take(const std::string& path, Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex);
    // The exact path's queue is tried first, then the shared "" queue. An empty queue counts as no
    // reply.
    for (const std::string& key : {path, std::string()}) {
      auto it = replies.find(key);
      if (it != replies.end() && !it->second.empty()) {
        reply = std::move(it->second.front());
        it->second.pop_front();
        return true;
      }
    }
    return false;
  }

  void WaitForRelease() {
    std::unique_lock<std::mutex> lock(mutex);
    // Because `released` stays true, every stall after ReleaseStalls passes at once.
    changed.wait(lock, [this] { return released; });
  }

  void Serve(const httplib::Request& req, httplib::Response& res) {
    Record(req);
    Reply reply;
    if (!Take(req.path, reply)) {
      BuiltIn(req, res);
      return;
    }
    // Waits before setting status or headers, so the client receives nothing until the release.
    if (reply.stallBeforeHeaders) WaitForRelease();
    res.status = reply.status;
    std::string contentType = "application/json";
    for (const auto& h : reply.headers) {
      // Content-Type is held back because httplib's content setters take it as a separate
      // argument; the last one given wins.
      if (SameName(h.first, "Content-Type"))
        contentType = h.second;
      else
        res.set_header(h.first, h.second);
    }
    // Shared so that the provider lambdas, which httplib calls after Serve returns, keep the reply
    // alive.
    auto shared = std::make_shared<Reply>(std::move(reply));
    // An empty body still goes through a provider when a stall or close is set, so those still
    // take effect.
    if (shared->body.empty() && !shared->chunked && shared->stallAfterBytes < 0 && shared->closeAfterBytes < 0) {
      res.set_content(std::string(), contentType);
      return;
    }
    if (shared->chunked) {
      // A chunked body is written in one call from its offset and then ended. A false result from
      // WriteBody drops the connection without a final chunk.
      res.set_chunked_content_provider(contentType, [this, shared](size_t offset, httplib::DataSink& sink) {
        if (!WriteBody(*shared, offset, sink)) return false;
        sink.done();
        return true;
      });
    } else {
      // Sized with Content-Length equal to body.size(). httplib passes the count of bytes already
      // sent as `offset`.
      res.set_content_provider(shared->body.size(), contentType,
                               [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
                                 return WriteBody(*shared, offset, sink);
                               });
    }
  }

  // Writes the body from `offset` on, honouring drip, stall and close;
  // false closes the connection.
  bool WriteBody(const Reply& reply, size_t offset, httplib::DataSink& sink) {
    const std::string& body = reply.body;
    size_t pos = offset;
    bool stalled = false;
    auto stallHere = [&] {
      if (!stalled && reply.stallAfterBytes >= 0 && pos == size_t(reply.stallAfterBytes)) {
        stalled = true;
        WaitForRelease();
      }
    };
    while (pos < body.size()) {
      stallHere();
      if (reply.closeAfterBytes >= 0 && pos >= size_t(reply.closeAfterBytes)) return false;
      size_t end = body.size();
      if (reply.dripBytes > 0) end = std::min(end, pos + reply.dripBytes);
      if (reply.stallAfterBytes >= 0 && pos < size_t(reply.stallAfterBytes)) end = std::min(end, size_t(reply.stallAfterBytes));
      if (reply.closeAfterBytes >= 0 && pos < size_t(reply.closeAfterBytes)) end = std::min(end, size_t(reply.closeAfterBytes));
      if (!sink.write(body.data() + pos, end - pos)) return false;
      pos = end;
      if (reply.dripDelayMilliseconds > 0 && pos < body.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.dripDelayMilliseconds));
    }
    // Covers a stall placed exactly at the body's end. A close point at or before the end makes
    // the call return false instead of finishing normally.
    stallHere();
    return !(reply.closeAfterBytes >= 0 && pos >= size_t(reply.closeAfterBytes));
  }

  void BuiltIn(const httplib::Request& req, httplib::Response& res) {
    // Paths are matched by suffix, so any prefix such as /v1 works.
    if (req.method == "GET" && EndsWith(req.path, "/models")) {
      nlohmann::json list = {{"object", "list"},
                             {"data", {{{"id", kModelId}, {"object", "model"}, {"owned_by", "quorvel-local-test-provider"}}}}};
      res.set_content(list.dump(), "application/json");
      return;
    }
    if (req.method == "POST" && EndsWith(req.path, "/chat/completions")) {
      nlohmann::json request = nlohmann::json::parse(req.body, nullptr, false);
      if (!request.is_object()) {
        res.status = 400;
        res.set_content(R"({"error":{"message":"Request body is not valid JSON.","type":"invalid_request_error"}})",
                        "application/json");
        return;
      }
      const std::string answer = LocalAnswerFor(req.body);
      const std::string model = ModelOf(request);
      if (request.value("stream", false)) {
        StreamAnswer(answer, model, res);
        return;
      }
      // Fixed id, a created value of 0 and zero usage make the reply the same for the same
      // request.
      nlohmann::json reply = {
          {"id", "chatcmpl-local-test"},
          {"object", "chat.completion"},
          {"created", 0},
          {"model", model},
          {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", answer}}}, {"finish_reason", "stop"}}}},
          {"usage", {{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}}};
      res.set_content(reply.dump(), "application/json");
      return;
    }
    res.status = 404;
    res.set_content(R"({"error":{"message":"Unknown path on the local test provider.","type":"not_found"}})",
                    "application/json");
  }

  // Sends a role event, one event per word, an empty delta with finish_reason "stop", then [DONE].
  // The events are built up front, so the provider captures only the shared vector and not
  // `answer` or `model`, which end with the handler.
  static void StreamAnswer(const std::string& answer, const std::string& model, httplib::Response& res) {
    auto events = std::make_shared<std::vector<std::string>>();
    auto chunk = [&](const nlohmann::json& delta, const nlohmann::json& finish) {
      nlohmann::json event = {{"id", "chatcmpl-local-test"},
                              {"object", "chat.completion.chunk"},
                              {"created", 0},
                              {"model", model},
                              {"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}};
      events->push_back("data: " + event.dump() + "\n\n");
    };
    chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
    // One event per word keeps the stream visibly incremental.
    size_t start = 0;
    while (start < answer.size()) {
      size_t end = answer.find(' ', start);
      // Each piece keeps its trailing space, so the deltas join back to exactly `answer`. Example:
      // "a b" gives "a " and "b".
      end = end == std::string::npos ? answer.size() : end + 1;
      chunk({{"content", answer.substr(start, end - start)}}, nullptr);
      start = end;
    }
    chunk(nlohmann::json::object(), "stop");
    events->push_back("data: [DONE]\n\n");
    res.set_chunked_content_provider("text/event-stream", [events](size_t, httplib::DataSink& sink) {
      for (const std::string& e : *events)
        if (!sink.write(e.data(), e.size())) return false;
      sink.done();
      return true;
    });
  }
};

FakeProvider::FakeProvider(int port, bool tls) : impl_(new Impl) {
  Impl& d = *impl_;
  d.tls = tls;
  d.server = tls ? MakeTlsServer() : std::make_unique<httplib::Server>();
  // One request per connection: no idle keep-alive connection delays shutdown.
  d.server->set_keep_alive_max_count(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->Serve(req, res); };
  d.server->Get(".*", handler);
  d.server->Post(".*", handler);
  d.server->Put(".*", handler);
  d.server->Delete(".*", handler);
  if (port == 0) {
    // bind_to_any_port returns the chosen port, or a non-positive value when no port could be
    // bound.
    d.port = d.server->bind_to_any_port("127.0.0.1");
    if (d.port <= 0) throw std::runtime_error("fake provider: unable to bind 127.0.0.1");
  } else {
    if (!d.server->bind_to_port("127.0.0.1", port)) throw std::runtime_error("fake provider: unable to bind port " + std::to_string(port));
    d.port = port;
  }
  d.thread = std::thread([this] {
    impl_->server->listen_after_bind();
    impl_->listenEnded = true;
  });
  // stop() does nothing before the server runs, so the destructor could
  // otherwise wait forever for a server that starts after it.
  while (!d.server->is_running() && !d.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeProvider::~FakeProvider() {
  // Releases stalls first, so that handler threads waiting in WaitForRelease return and stop can
  // finish. Then it joins the listener thread.
  ReleaseStalls();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeProvider::Port() const { return impl_->port; }

std::string FakeProvider::BaseUrl() const { return Url("/v1"); }

std::string FakeProvider::Url(const std::string& path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void FakeProvider::Enqueue(Reply reply, const std::string& path) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->replies[path].push_back(std::move(reply));
}

void FakeProvider::ReleaseStalls() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->released = true;
  impl_->changed.notify_all();
}

std::vector<RecordedRequest> FakeProvider::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy taken under the lock, so the caller's list does not change as more requests
  // arrive.
  return impl_->requests;
}

bool FakeProvider::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // The predicate is checked under the lock and is woken by Record's notify. On timeout, the call
  // returns the predicate's current value.
  return impl_->changed.wait_for(lock, limit, [&] { return impl_->requests.size() >= count; });
}

} // namespace fakeprovider
