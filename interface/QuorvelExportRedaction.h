// Secrets of the window's settings kept out of exported texts. A provider
// may echo the API key in an error body, and an endpoint may carry a user
// name and password or a key in its query; texts that reach the debug bundle
// from outside (errors, responses, log lines) pass through here first.
#pragma once
#include <utility>
#include <vector>

#include <pcl/String.h>

namespace pcl {

class QuorvelExportRedactor {
public:
  // The key, trimmed, becomes "[redacted]" wherever it appears.
  void AddApiKey(const String& key);
  // The endpoint's "scheme://user-info@" loses its user-info and its query
  // (with any fragment) is removed wherever it appears.
  void AddEndpoint(const String& endpoint);

  String Apply(const String& text) const;
  Array<String> Apply(const Array<String>& lines) const;

private:
  void Add(const String& secret, const String& replacement);

  // Longest first, so that a secret inside a longer one cannot split it.
  std::vector<std::pair<String, String>> replacements_;
};

} // namespace pcl
