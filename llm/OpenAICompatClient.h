// Client for the two calls the module makes against an OpenAI-compatible
// base URL: the model list and a chat completion. Every request goes through
// an IHttpTransport; the client itself holds no shared state, so one client
// per task may run on any worker thread.
#pragma once
#include <string>

#include <nlohmann/json_fwd.hpp>

#include <llm/HttpTypes.h>

namespace llm {

class OpenAICompatClient {
public:
  // The transport is not owned and must outlive the client.
  OpenAICompatClient(IHttpTransport& transport, ClientConfig config);

  // GET <base>/models; returns the parsed response. Throws std::runtime_error
  // with a text fit to show (see ResponseToJson).
  nlohmann::json ListModels() const;
  // POST <base>/chat/completions with `body` serialised compactly (keys
  // sorted); returns the parsed response and, with `replyBytes`, the body as
  // received. Throws std::runtime_error as ListModels, and the JSON library's
  // error for a body that is not valid UTF-8.
  nlohmann::json ChatCompletions(const nlohmann::json& body, std::string* replyBytes = nullptr) const;

  // The base URL as used: normalised, ending in exactly one "/", or empty.
  const std::string& NormalizedBaseUrl() const { return normalizedBaseUrl_; }

private:
  IHttpTransport& transport_;
  ClientConfig config_;
  std::string normalizedBaseUrl_;

  HttpRequest MakeRequest(const char* method, const char* path) const;
};

// The URL without surrounding white space (the C library's isspace) and
// without trailing slashes; nothing is appended.
std::string NormalizeBaseUrl(std::string url);

// The provider's error message of a response body: the string at
// error.message, "" when the body is JSON without one, or
// "<Error response not JSON>" when the body does not parse, or
// kReplyNestedTooDeeplyMessage when it is nested too deeply to be parsed.
std::string ExtractOpenAIErrorMessage(const std::string& body);

// The text shown for an HTTP error status: the provider's message when it
// gives one, "HTTP error <status>" for JSON without a message, and
// "HTTP error <status>: <Error response not JSON>" for a body that is not
// JSON (an HTML error page of a proxy, say) or nested too deeply, so that the
// status is never lost.
std::string DescribeHttpError(int status, const std::string& body);

// Turns a transport response into the parsed document. Throws
// std::runtime_error: the transport's error (or "Network request failed.")
// for a failed transfer, DescribeHttpError for a status of 400 or more, and
// kReplyNestedTooDeeplyMessage for a body nested deeper than
// kMaxReplyNesting (checked before parsing), and "Response JSON parse
// error: " + the parser's message for a body that is not JSON.
nlohmann::json ResponseToJson(const HttpResponse& response);

} // namespace llm
