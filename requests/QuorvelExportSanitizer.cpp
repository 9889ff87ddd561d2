/*
 * Walks a JSON value recursively and shortens every string that starts with "data:image/", so that
 * a request body carrying embedded images can be exported at a small size; the copying entry point
 * duplicates the body and sanitises the copy in place.
 */
#include <requests/QuorvelExportSanitizer.h>

#include <nlohmann/json.hpp>

#include <string>

namespace pcl {

void QuorvelSanitizeJsonInPlaceForExport(nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    static const std::string prefix = "data:image/";
    if (text.compare(0, prefix.size(), prefix) != 0) return;
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
      value = "<redacted data URL>";
      return;
    }
    // Example: "data:image/png;base64,AAAA" keeps "data:image/png;base64," and gains "<redacted
    // base64; chars=4>".
    value = text.substr(0, comma + 1) + "<redacted base64; chars=" + std::to_string(text.size() - comma - 1) + ">";
    return;
  }
  if (value.is_array() || value.is_object())
    for (nlohmann::json& element : value) QuorvelSanitizeJsonInPlaceForExport(element);
}

nlohmann::json QuorvelSanitizeRequestPayloadForExport(const nlohmann::json& payload) {
  nlohmann::json copy = payload;
  QuorvelSanitizeJsonInPlaceForExport(copy);
  return copy;
}

} // namespace pcl
