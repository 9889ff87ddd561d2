/*
 * Turns a parsed non-streaming reply into the copy kept for export and a short log preview,
 * measuring sizes before building any text.
 */
#include <requests/QuorvelResponseCopy.h>

#include <nlohmann/json.hpp>

#include <requests/QuorvelChatRequestBody.h>

namespace pcl {

String QuorvelResponseCopyJson(const nlohmann::json& reply, const std::string& received) {
  try {
    // Example: a 1000-byte reply gives a bound of 4 * 1000 + 65536 = 69536 bytes.
    const size_type bound = QuorvelResponseCopyGrowthLimit * received.size() + QuorvelResponseCopySlackBytes;
    if (QuorvelMeasureIndentedJson(reply, 2) > bound) return String::UTF8ToUTF16(received);
    return String::UTF8ToUTF16(reply.dump(2));
  } catch (...) {
    return String();
  }
}

String QuorvelResponsePreview(const nlohmann::json& reply) {
  try {
    std::string preview;
    QuorvelMeasureCompactJson(reply, 512, preview);
    return String(preview.c_str(), preview.size());
  } catch (...) {
    return "Unable to preview response.";
  }
}

} // namespace pcl
