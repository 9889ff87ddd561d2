// Names of parameterised test cases: readable and the same on every build,
// where the default would be a number and CTest would add a dump of the
// parameter's bytes.
#pragma once
#include <cctype>
#include <cstddef>
#include <string>

namespace qvltest {

// The text as a test name: letters and digits kept, every run of other
// characters one underscore, at most 48 characters, never empty and never
// starting with a digit.
inline std::string ParamName(const std::string& text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
    if (name.size() >= 48) break;
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "N" + name;
  return name;
}

// ParamName(text) followed by the case's index, which keeps names unique
// where two cases read alike.
inline std::string ParamName(const std::string& text, std::size_t index) {
  return ParamName(text) + "_" + std::to_string(index);
}

} // namespace qvltest
