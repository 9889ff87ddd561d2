// Copies of a chat-completions request fit for the debug export: every image
// embedded as a data URL is replaced by a short placeholder. Pure; any thread.
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace pcl {

// Replaces, anywhere inside `value`, each string that starts with
// "data:image/": "<redacted data URL>" when it has no comma, otherwise the
// text up to and including the first comma followed by
// "<redacted base64; chars=N>", N being the number of bytes after the comma.
void QuorvelSanitizeJsonInPlaceForExport(nlohmann::json& value);

// A sanitised copy of a request body; the argument is not changed. Cost
// linear in the size of the body.
nlohmann::json QuorvelSanitizeRequestPayloadForExport(const nlohmann::json& payload);

} // namespace pcl
