// Secrets of the window's settings kept out of the texts it shows, logs and
// exports. A provider may echo the API key in an error body, and an endpoint
// may carry a user name and password or a key in its query; texts that come
// from outside (errors, notices, responses, log lines) pass through here
// before the window stores or writes them.
#pragma once
#include <utility>
#include <vector>

#include <pcl/String.h>

namespace pcl {

class QuorvelInterface;

class QuorvelExportRedactor {
public:
  explicit QuorvelExportRedactor(const String& keyReplacement = "[redacted]");

  // The key, trimmed, becomes the key replacement (QuorvelBlankKey: only a
  // key long enough to be a secret).
  void AddApiKey(const String& key);
  // The endpoint's "scheme://user-info@" loses its user-info and its query
  // (with any fragment) is removed wherever it appears.
  void AddEndpoint(const String& endpoint);

  String Apply(const String& text) const;
  Array<String> Apply(const Array<String>& lines) const;

private:
  String keyReplacement_;
  // Each list longest first, so that a secret inside a longer one cannot
  // split it.
  std::vector<String> keys_;
  std::vector<std::pair<String, String>> endpointParts_;
};

// Every API key and endpoint the window knows of: the current and the saved
// settings, the providers' drafts, and the keys of the environment
// (QVL_API_KEY, and QVL_DEBUG_OAI_KEY, which replaces them all for debugging).
// Keys become `keyReplacement`.
QuorvelExportRedactor QuorvelWindowRedactor(const QuorvelInterface& w, const String& keyReplacement = "[redacted]");

} // namespace pcl
