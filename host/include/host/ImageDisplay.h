// Control surface of the image windows' display, for tests and the host
// program: the size of a window's client area and its scroll position. The
// zoom factor is the public ImageWindow::SetZoomFactor. GUI thread only.
#pragma once
#include <pcl/ImageWindow.h>
#include <pcl/Rectangle.h>

namespace host {

// The client area in screen pixels; -1 (the default) makes it as large as the
// whole viewport, 0 shows nothing. Error for a null or closed window.
void SetClientSize(const pcl::ImageWindow& window, int width, int height);
// The viewport position shown at the client's top-left corner; kept within
// the viewport when the visible rectangle is computed.
void SetViewportPosition(const pcl::ImageWindow& window, const pcl::Point& position);

} // namespace host
