// Model ids of a provider's model list: extraction from the list document,
// the check every id passes before it reaches the models cache or the
// settings, and the sorted, duplicate-free order the settings panel shows.
#pragma once
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

// The ids of a model-list document: {"data": [...]}, {"models": [...]} or a
// bare array, whose elements are id strings or objects with a string "id"
// (else "model"). Ids pass QuorvelDecodeModelId; the others are dropped.
// Returns them sorted by UTF-16 code unit without duplicates. On failure
// returns an empty list and sets `error` to "Response parse error: " + the
// reason; `error` is cleared first. Pure; any thread; O(n log n).
Array<String> QuorvelExtractModelIds(const nlohmann::json& response, String& error);

// One id from UTF-8: trimmed of blanks, tabs, CR and LF at both ends. False
// (and `id` untouched) for an empty id or one that holds a control character
// (C0, DEL or C1, NUL included), which could add lines to the models cache or
// reach the settings and the provider files. Pure; any thread.
bool QuorvelDecodeModelId(std::string_view utf8, String& id);

// Sorts ascending by UTF-16 code unit (case-sensitive) and drops repeats.
// Pure; any thread; O(n log n).
void QuorvelSortUniqueModelIds(Array<String>& ids);

} // namespace pcl
