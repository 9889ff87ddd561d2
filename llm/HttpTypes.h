// Records of the provider-independent HTTP layer and the transport interface.
// Text is UTF-8 in standard strings.
#pragma once
#include <string>
#include <vector>

namespace llm {

struct HttpRequest {
  std::string method;               // "GET" or "POST"
  std::string url;                  // full request URL
  std::vector<std::string> headers; // whole lines "Name: value", in sending order; empty lines are skipped
  std::string body;                 // JSON for POST, empty for GET
  int timeoutSeconds = 60;
};

struct HttpResponse {
  int status = 0;     // HTTP status; 0 when none was obtained
  std::string body;   // response body bytes
  std::string error;  // transport error text, empty on success
  bool failed = false; // transport failure only; an HTTP error status is not one
};

struct ClientConfig {
  std::string apiKey;                    // empty: no authorisation header
  std::string baseUrl;                   // as configured, trailing slashes allowed
  std::vector<std::string> extraHeaders; // whole lines sent after the standard ones
  int timeoutSeconds = 60;
};

// Carries out one HTTP request. Implementations report every failure of the
// request in the response (failed, error) instead of throwing.
class IHttpTransport {
public:
  virtual ~IHttpTransport() = default;
  virtual HttpResponse Perform(const HttpRequest& request) = 0;
};

} // namespace llm
