// A SAX handler that records the deepest nesting the JSON library's parser
// reaches. The parser keeps its own stack, so it does not recurse: the fuzz
// targets compare what it read with what a nesting check decided.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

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
