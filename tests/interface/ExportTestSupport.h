// Files for the export tests: the fixtures and golden files in
// tests/fixtures/export, and what a folder holds.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qvltest {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ExportFixturePath(const std::string& name) {
  return std::string(QVL_SOURCE_DIR) + "/tests/fixtures/export/" + name;
}

inline std::string ExportFixture(const std::string& name) {
  const std::string path = ExportFixturePath(name);
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

// Compares with a golden file. With QVL_UPDATE_GOLDEN=1 in the environment
// the file is rewritten instead; review its diff before keeping it.
inline void ExpectGolden(const std::string& name, const std::string& actual) {
  const char* update = std::getenv("QVL_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    WriteBytes(ExportFixturePath(name), actual);
    return;
  }
  EXPECT_EQ(actual, ExportFixture(name)) << "golden file " << name;
}

// Every file and folder under dir, relative, sorted; folders end with "/".
inline std::vector<std::string> TreeOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    if (e.is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Files under dir whose bytes contain the text, as relative paths.
inline std::vector<std::string> FilesContaining(const std::string& dir, const std::string& text) {
  std::vector<std::string> hits;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && ReadBytes(e.path().string()).find(text) != std::string::npos)
      hits.push_back(std::filesystem::relative(e.path(), dir).string());
  return hits;
}

} // namespace qvltest
