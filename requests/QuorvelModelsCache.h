// The models cache: for each provider and endpoint, the last model list the
// provider returned, in a small text file of the configuration folder
// ("models-<provider>-<16 hex digits>.txt"), so that the settings panel can
// offer ids at once and a fetch within a day of the last one needs no
// request. Only the configuration worker reads and writes it.
#pragma once
#include <optional>
#include <string_view>

#include <pcl/Array.h>
#include <pcl/String.h>
#include <pcl/TimePoint.h>

#include "module/QuorvelSettings.h"

namespace pcl {

// A cache file larger than this is ignored unread.
constexpr uint64 QuorvelModelsCacheSizeLimit = 262144;
// A cache at most this old (in seconds, and not from the future) is fresh.
constexpr double QuorvelModelsCacheFreshSeconds = 86400;

// "<configuration folder>/models-<provider text>-<XXH64 as %016llx>.txt",
// hashing "<provider text>|<endpoint>" where the endpoint is trimmed of
// white space, stripped of trailing slashes and given one "/" unless empty;
// the seed is the key's length in bytes. Endpoints differing only in
// surrounding white space or trailing slashes share a file. Creates the
// configuration folder when missing. Any thread.
String ModelsCacheFilePath(QuorvelSettings::Provider provider, const String& endpoint);

// Reads the cache of (provider, endpoint). True when it gave at least one id:
// `models` then holds the ids sorted without duplicates and `ageSeconds` the
// time since its savedUtc line (86401 when that line is missing or does not
// parse; negative for a time in the future). A missing, oversized or
// unreadable file, or one without ids, gives false with `models` empty and
// `ageSeconds` 0: a broken cache is no cache. Ids holding control characters
// are dropped. Never throws; worker thread.
bool TryLoadModelsCache(QuorvelSettings::Provider provider, const String& endpoint, Array<String>& models,
                        double& ageSeconds);

// The contents of a cache file: `models` gets its ids (lines that are not
// blank and not "#" comments, trimmed, sorted, without duplicates and without
// ids holding control characters); `saved` the time of the last
// "# savedUtc=" line, or nothing when that line is missing or does not
// parse. Pure; any thread; O(n log n).
void ParseModelsCacheText(std::string_view text, Array<String>& models, std::optional<TimePoint>& saved);

// Replaces the cache of (provider, endpoint) with the ids, stamped with the
// current UTC time; `endpoint` is recorded as given (control characters
// removed, so it cannot add lines). Writes nothing for an empty list. The
// file is owner-only and replaced atomically. Throws Error when it cannot be
// written. Worker thread.
void WriteModelsCache(QuorvelSettings::Provider provider, const String& endpoint, const Array<String>& models);

// A short age: whole seconds (rounded; negative or NaN counts as 0) as
// "45s", then whole minutes "12m", hours "3h" or days "2d". Pure; any thread.
String FormatAgeShort(double seconds);

// A cache's age for the status texts: FormatAgeShort + " old", or "dated in
// the future" for a negative age (a cache saved under a clock that was ahead,
// which counts as expired). Pure; any thread.
String DescribeModelsCacheAge(double ageSeconds);

} // namespace pcl
