// The coloured start-up banner the window writes to the console once.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

// The nine console lines: a blank line, a star field, five rows of the
// product word in block letters, a star field and a blank line.
Array<String> QuorvelStartupBannerLines();

} // namespace pcl
