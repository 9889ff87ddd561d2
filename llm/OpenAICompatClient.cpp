/*
 * Implements the OpenAI-compatible client and the helpers that turn a transport response into
 * parsed JSON or into an error text. Each call builds its request in MakeRequest from the
 * normalised base URL and the configuration, hands it to the transport, and passes the response to
 * ResponseToJson. ResponseToJson checks transport failure, then HTTP status, then nesting depth,
 * and only then parses. Error bodies go through DescribeHttpError, which recognises the marker
 * strings returned by ExtractOpenAIErrorMessage by their content to keep the status in the text.
 */
#include <llm/OpenAICompatClient.h>

#include <nlohmann/json.hpp>

#include <llm/JsonNesting.h>

#include <cctype>
#include <stdexcept>
#include <utility>

namespace llm {

namespace {

// Compared by content in DescribeHttpError, so a provider message equal to this text is treated
// like a body that is not JSON.
const char* const kNotJsonMarker = "<Error response not JSON>";

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

std::string NormalizeBaseUrl(std::string url) {
  size_t begin = 0;
  while (begin < url.size() && IsSpace(url[begin])) ++begin;
  size_t end = url.size();
  while (end > begin && IsSpace(url[end - 1])) --end;
  while (end > begin && url[end - 1] == '/') --end;
  return url.substr(begin, end - begin);
}

std::string ExtractOpenAIErrorMessage(const std::string& body) {
  // The depth check comes first so that a deeply nested error body never reaches the recursive
  // parser.
  if (JsonNestingExceeds(body)) return kReplyNestedTooDeeplyMessage;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    return kNotJsonMarker;
  }
  if (doc.is_object()) {
    auto error = doc.find("error");
    if (error != doc.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  // Empty for a body that parses to something other than an object, or to an object without a
  // string at error.message.
  return std::string();
}

std::string DescribeHttpError(int status, const std::string& body) {
  const std::string message = ExtractOpenAIErrorMessage(body);
  const std::string prefix = "HTTP error " + std::to_string(status);
  if (message.empty()) return prefix;
  if (message == kNotJsonMarker || message == kReplyNestedTooDeeplyMessage) return prefix + ": " + message;
  return message;
}

nlohmann::json ResponseToJson(const HttpResponse& response) {
  if (response.failed) throw std::runtime_error(response.error.empty() ? "Network request failed." : response.error);
  // A status of 400 or more is reported from the body's error message and never returned as a
  // document; lower statuses are parsed as a reply.
  if (response.status >= 400) throw std::runtime_error(DescribeHttpError(response.status, response.body));
  if (JsonNestingExceeds(response.body)) throw std::runtime_error(kReplyNestedTooDeeplyMessage);
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("Response JSON parse error: ") + e.what());
  }
}

OpenAICompatClient::OpenAICompatClient(IHttpTransport& transport, ClientConfig config)
    : transport_(transport), config_(std::move(config)) {
  normalizedBaseUrl_ = NormalizeBaseUrl(config_.baseUrl);
  // Exactly one slash is appended so that a path like "models" gives "<base>/models"; an empty URL
  // stays empty so that MakeRequest can refuse it.
  if (!normalizedBaseUrl_.empty()) normalizedBaseUrl_ += '/';
}

HttpRequest OpenAICompatClient::MakeRequest(const char* method, const char* path) const {
  if (normalizedBaseUrl_.empty()) throw std::runtime_error("Endpoint URL is required.");
  HttpRequest request;
  request.method = method;
  request.url = normalizedBaseUrl_ + path;
  request.timeoutSeconds = config_.timeoutSeconds;
  // Headers go out in this order: content type for POST, authorisation when a key is set, then the
  // configured extra lines.
  if (request.method == "POST") request.headers.push_back("Content-Type: application/json");
  if (!config_.apiKey.empty()) request.headers.push_back("Authorization: Bearer " + config_.apiKey);
  for (const std::string& line : config_.extraHeaders)
    if (!line.empty()) request.headers.push_back(line);
  return request;
}

nlohmann::json OpenAICompatClient::ListModels() const {
  return ResponseToJson(transport_.Perform(MakeRequest("GET", "models")));
}

nlohmann::json OpenAICompatClient::ChatCompletions(const nlohmann::json& body, std::string* replyBytes) const {
  HttpRequest request = MakeRequest("POST", "chat/completions");
  request.body = body.dump();
  HttpResponse response = transport_.Perform(request);
  nlohmann::json document = ResponseToJson(response);
  // The body is moved out only after ResponseToJson succeeded, so when it throws the caller's
  // replyBytes is left untouched.
  if (replyBytes != nullptr) *replyBytes = std::move(response.body);
  return document;
}

} // namespace llm
