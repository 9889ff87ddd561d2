// A pool of threads for the statistics passes, started on first use and kept
// for the life of the program, so that a pass does not pay for starting
// threads (an image's statistics run a dozen passes or more).
#pragma once
#include <functional>

namespace pcl::detail {

// Runs part(0) .. part(parts - 1) at the same time: part 0 on the calling
// thread, the others on the pool's threads; returns when all have ended.
// An exception thrown by a part is rethrown afterwards (the lowest part's
// first). Callers on several threads at once take turns.
void RunStatisticsParts(int parts, const std::function<void(int)>& part);

} // namespace pcl::detail
