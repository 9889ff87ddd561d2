// The host's image notifications, for tests and the host program: each goes
// to every live process interface whose WantsImageNotifications() is true,
// in order of creation. GUI thread only.
#pragma once
#include <pcl/View.h>

namespace host {

// The view's image or its properties changed.
void DeliverImageUpdated(const pcl::View& view);
// The view became the active one.
void DeliverImageFocused(const pcl::View& view);

} // namespace host
