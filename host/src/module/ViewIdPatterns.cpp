/*
 * Collects the full ids of all views, with previews when asked, that match a wildcard pattern, in
 * the order View::AllViews returns them.
 */
#include <pcl/Arguments.h>
#include <pcl/View.h>

#include "ViewIdPatterns.h"

namespace host {

pcl::StringList MatchingViewIds(const pcl::String& pattern, bool includePreviews) {
  pcl::StringList ids;
  for (const pcl::View& view : pcl::View::AllViews(includePreviews)) {
    pcl::String id(view.FullId());
    if (pcl::WildcardMatch(pattern, id)) ids.Add(id);
  }
  return ids;
}

} // namespace host
