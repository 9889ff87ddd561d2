// Fuzz target for the splitter of the host's settings.json. A text it
// accepts must not take the JSON library deeper than the nesting limit, and
// the file made of its entries must split again into the same entries,
// without growing past twice the input: what a save writes back is what the
// next start reads.
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "../host/src/SettingsFileText.h"
#include "FuzzRequire.h"
#include "JsonDepthProbe.h"

namespace {

// The entries as the host reads them: keys decoded, every key and value
// JSON (the library throws a parse error otherwise: the file is unreadable).
std::map<std::string, std::string> EntriesOf(const std::string& text) {
  std::map<std::string, std::string> entries;
  for (const host::SettingsEntryText& e : host::SplitSettingsText(text)) {
    const std::string key = nlohmann::json::parse(e.key.begin(), e.key.end()).get<std::string>();
    try {
      const nlohmann::json value = nlohmann::json::parse(e.value.begin(), e.value.end());
      static_cast<void>(value);
    } catch (const nlohmann::json::parse_error&) {
      throw;
    } catch (const nlohmann::json::exception&) {
      // Valid JSON the library cannot hold (1e999): kept as it is.
    }
    entries[key] = std::string(e.value);
  }
  return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> entries;
  try {
    entries = EntriesOf(text);
  } catch (const std::exception&) {
    return 0;
  }
  DepthProbe probe;
  if (nlohmann::json::sax_parse(text, &probe, nlohmann::json::input_format_t::json, true))
    Require(probe.deepest <= host::kSettingsNestingLimit, "an accepted file is nested past the limit");

  // A key given twice keeps its last value, as the file's reader does.
  const std::string written = host::JoinSettingsText(entries);
  Require(written.size() <= 2 * size + 16, "writing the entries back made the file grow");
  std::map<std::string, std::string> again;
  try {
    again = EntriesOf(written);
  } catch (const std::exception&) {
    Require(false, "the file written from accepted entries cannot be split");
  }
  Require(again == entries, "the entries written back split into other entries");
  return 0;
}
