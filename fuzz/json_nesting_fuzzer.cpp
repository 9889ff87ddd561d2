// Fuzz target for the nesting check of provider replies. The first byte is
// the limit; the rest is the reply. The JSON library's SAX parser (which keeps
// its own stack, so it does not recurse) records the deepest nesting it
// reaches before it stops: a reply the check accepts must never take the
// parser deeper than the limit, and for a reply that parses, the check must
// refuse what the parser read exactly when its nesting passes the limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include <llm/JsonNesting.h>

#include "FuzzRequire.h"
#include "JsonDepthProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t limit = data[0] % 64;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  DepthProbe probe;
  const bool parsed = nlohmann::json::sax_parse(text, &probe, nlohmann::json::input_format_t::json, true);
  const bool exceeds = llm::JsonNestingExceeds(text, limit);
  if (!exceeds) Require(probe.deepest <= limit, "an accepted reply took the parser past the limit");
  // The library's reader ends its input at a NUL byte; the check reads on,
  // so beyond one it may only be stricter.
  const std::string read = text.substr(0, text.find('\0'));
  if (parsed)
    Require(llm::JsonNestingExceeds(read, limit) == (probe.deepest > limit),
            "a valid reply was judged against another depth");
  return 0;
}
