// Fuzz target for the nesting check of provider replies. The first byte is
// the limit; the rest is the reply. The JSON library's SAX parser (which keeps
// its own stack, so it does not recurse) records the deepest nesting it
// reaches before it stops: a reply the check accepts must never take the
// parser deeper than the limit, and for a reply that parses, the check must
// refuse what the parser read exactly when its nesting passes the limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include <llm/JsonNesting.h>

#include "FuzzRequire.h"

namespace {

struct DepthProbe : nlohmann::json_sax<nlohmann::json> {
  size_t depth = 0, deepest = 0;
  bool Open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool Close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

} // namespace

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
