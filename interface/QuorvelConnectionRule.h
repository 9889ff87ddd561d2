// When the window may send: the connection settings it needs.
#pragma once
#include <pcl/String.h>

#include "module/QuorvelSettings.h"

namespace pcl {

// An endpoint and a model, and an API key unless the provider is the
// OpenAI-compatible one (local servers often need none). Values trimmed by
// the caller.
inline bool QuorvelConnectionConfigured(const String& endpoint, const String& apiKey, const String& model,
                                        QuorvelSettings::Provider provider) {
  return !endpoint.IsEmpty() && !model.IsEmpty() && (!apiKey.IsEmpty() || provider == QuorvelSettings::openai_compat);
}

} // namespace pcl
