// View ids of the workspace that match a wildcard pattern (the command-line
// parser's view lists).
#pragma once
#include <pcl/StringList.h>

namespace host {

// Full ids of main views (and, when asked, previews) matching the pattern,
// in workspace order. GUI thread.
pcl::StringList MatchingViewIds(const pcl::String& pattern, bool includePreviews);

} // namespace host
