// Small helpers shared by the collector tests of this folder.
#pragma once
#include <string>
#include <vector>

#include "context/ContextBuilder.h"

namespace qvltest {

inline std::vector<std::string> Lines(const pcl::ContextBuilder& b) {
  std::vector<std::string> out;
  for (const pcl::String& line : b.lines) out.push_back(line.ToStdString());
  return out;
}

// Lines whose key starts with the prefix.
inline std::vector<std::string> LinesWithPrefix(const pcl::ContextBuilder& b, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(b))
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

} // namespace qvltest
