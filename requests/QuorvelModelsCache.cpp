#include "requests/QuorvelModelsCache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <xxhash.h>

#include <pcl/Exception.h>
#include <pcl/File.h>

#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelEndpointText.h"
#include "requests/QuorvelModelIds.h"

namespace pcl {

namespace {

constexpr std::string_view kSavedUtcPrefix = "# savedUtc=";

// The endpoint as it enters the cache key: trimmed of what the C library
// calls white space, without trailing slashes, then with exactly one.
std::string NormalizedCacheEndpoint(const String& endpoint) {
  const std::string utf8 = endpoint.ToUTF8().Std();
  size_t b = 0, e = utf8.size();
  while (b < e && std::isspace(static_cast<unsigned char>(utf8[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(utf8[e - 1]))) --e;
  while (e > b && utf8[e - 1] == '/') --e;
  std::string normalized = utf8.substr(b, e - b);
  if (!normalized.empty()) normalized += '/';
  return normalized;
}

std::string_view TrimLine(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// The whole file, or nothing when it is missing, too large or unreadable.
std::optional<std::string> ReadCacheFile(const String& path) {
  try {
    if (!File::Exists(path) || File::Size(path) > QuorvelModelsCacheSizeLimit) return std::nullopt;
    std::string data = File::ReadFile(path).Std();
    // The file may have grown between the size check and the read.
    if (data.size() > QuorvelModelsCacheSizeLimit) return std::nullopt;
    return data;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

String WithoutControlCharacters(const String& text) {
  String clean;
  for (char16_t c : text)
    if (c >= 0x20 && c != 0x7F) clean += c;
  return clean;
}

} // namespace

String ModelsCacheFilePath(QuorvelSettings::Provider provider, const String& endpoint) {
  const String providerText = ProviderToString(provider);
  const std::string key = providerText.ToUTF8().Std() + "|" + NormalizedCacheEndpoint(endpoint);
  const XXH64_hash_t hash = XXH64(key.data(), key.size(), XXH64_hash_t(key.size()));
  return QuorvelConfigDirectory() + "/models-" + providerText + "-" +
         String::Format("%016llx", static_cast<unsigned long long>(hash)) + ".txt";
}

void ParseModelsCacheText(std::string_view text, Array<String>& models, std::optional<TimePoint>& saved) {
  models.clear();
  saved.reset();
  std::string_view rest = text;
  while (!rest.empty()) {
    // Any line end: LF, CRLF or a bare CR (a CRLF leaves an empty line, which is skipped).
    const size_t nl = rest.find_first_of("\r\n");
    const std::string_view line = TrimLine(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (line.substr(0, kSavedUtcPrefix.size()) == kSavedUtcPrefix) {
        // The last savedUtc line wins, and one that does not parse clears the time.
        TimePoint t;
        if (TimePoint::TryFromISO8601(String::UTF8ToUTF16(line.substr(kSavedUtcPrefix.size())), t))
          saved = t;
        else
          saved.reset();
      }
      continue;
    }
    String id;
    if (QuorvelDecodeModelId(line, id)) models.push_back(std::move(id));
  }
  QuorvelSortUniqueModelIds(models);
}

bool TryLoadModelsCache(QuorvelSettings::Provider provider, const String& endpoint, Array<String>& models,
                        double& ageSeconds) {
  models.clear();
  ageSeconds = 0;
  const std::optional<std::string> data = ReadCacheFile(ModelsCacheFilePath(provider, endpoint));
  if (!data) return false;
  Array<String> ids;
  std::optional<TimePoint> saved;
  ParseModelsCacheText(*data, ids, saved);
  if (ids.empty()) return false;
  // Without a usable time the cache counts as one second past fresh.
  ageSeconds = saved ? double(TimePoint::Now().UnixMilliseconds() - saved->UnixMilliseconds()) / 1000.0
                     : QuorvelModelsCacheFreshSeconds + 1;
  models = std::move(ids);
  return true;
}

void WriteModelsCache(QuorvelSettings::Provider provider, const String& endpoint, const Array<String>& models) {
  if (models.empty()) return;
  const String providerText = ProviderToString(provider);
  String text = "# Quorvel model cache\n";
  text += "# provider=" + providerText + "\n";
  text += "# endpoint=" + WithoutControlCharacters(QuorvelRedactEndpoint(endpoint)) + "\n";
  text += "# savedUtc=" + TimePoint::Now().ToISO8601(true) + "\n";
  for (const String& id : models) text += id + "\n";
  QuorvelWriteConfigFile(ModelsCacheFilePath(provider, endpoint), text.ToUTF8());
}

String FormatAgeShort(double seconds) {
  // Clamped so that the rounding below stays exact and finite; nobody reads
  // an age of more than thirty million years.
  const double clamped = seconds >= 0 ? std::min(seconds, 1e15) : 0.0;
  const double s = std::floor(clamped + 0.5);
  if (s < 60) return String::Format("%.0fs", s);
  if (s < 3600) return String::Format("%.0fm", std::floor(s / 60));
  if (s < 86400) return String::Format("%.0fh", std::floor(s / 3600));
  return String::Format("%.0fd", std::floor(s / 86400));
}

String DescribeModelsCacheAge(double ageSeconds) {
  return ageSeconds < 0 ? String("dated in the future") : FormatAgeShort(ageSeconds) + " old";
}

} // namespace pcl
