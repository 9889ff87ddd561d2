// Fuzz target for the two readers of model lists: a provider's model-list
// document and the models cache file. An even first byte feeds the rest to
// the cache parser, an odd one to the JSON extraction. Whatever the bytes,
// the ids must come out sorted, unique, trimmed and free of control
// characters, and must read back unchanged when written out again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <requests/QuorvelModelIds.h>
#include <requests/QuorvelModelsCache.h>

#include "FuzzRequire.h"

namespace {

void CheckIds(const pcl::Array<pcl::String>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    const pcl::String& id = ids[i];
    Require(!id.IsEmpty(), "no empty id");
    Require(id.Trimmed() == id, "ids are trimmed");
    for (char16_t c : id) Require(c >= 0x20 && !(c >= 0x7F && c <= 0x9F), "no control characters");
    if (i > 0) Require(ids[i - 1] < id, "sorted and unique");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  if ((data[0] & 1) == 0) {
    pcl::Array<pcl::String> ids;
    std::optional<pcl::TimePoint> saved;
    pcl::ParseModelsCacheText(input, ids, saved);
    CheckIds(ids);
    std::string written;
    for (const pcl::String& id : ids) written += id.ToUTF8().Std() + "\n";
    pcl::Array<pcl::String> again;
    pcl::ParseModelsCacheText(written, again, saved);
    Require(again == ids, "cache ids read back unchanged");
    Require(!saved, "no time without a savedUtc line");
    return 0;
  }

  const nlohmann::json document = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  pcl::String error;
  const pcl::Array<pcl::String> ids = pcl::QuorvelExtractModelIds(document, error);
  CheckIds(ids);
  Require(error.IsEmpty() == !ids.empty(), "an error exactly when no ids");
  if (ids.empty()) return 0;
  nlohmann::json list = nlohmann::json::array();
  for (const pcl::String& id : ids) list.push_back(id.ToUTF8().Std());
  pcl::String againError;
  Require(pcl::QuorvelExtractModelIds(list, againError) == ids, "list ids read back unchanged");
  return 0;
}
