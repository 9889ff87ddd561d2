// Internal state of the stand-in workspace, shared by the handle classes
// (View, ImageWindow), the control surface (host/Workspace.h) and other host
// services that need it (the JavaScript object model, processing history).
// Handles hold shared pointers to these records; the workspace lists the
// open windows. Per-view host state (processing history and the like)
// belongs in ViewData. GUI thread only: nothing here is locked.
#pragma once
#include <memory>

#include <host/ProcessingHistory.h>
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/ICCProfile.h>
#include <pcl/Image.h>
#include <pcl/Property.h>
#include <pcl/Rectangle.h>
#include <pcl/View.h>

namespace pcl::detail {

struct WindowData;

struct ViewData {
  IsoString id;
  std::weak_ptr<WindowData> window;
  bool isPreview = false;
  // Previews: the rectangle of the main image they cover.
  Rect rect;
  // Null once the window is closed.
  std::shared_ptr<AbstractImage> image;
  PropertyArray properties;
  View::stf_list stf;
  int lockCount = 0;
  // Shown to scripts by the JavaScript object model (host/ProcessingHistory.h).
  host::ViewProcessingHistory history;
};

struct WindowData {
  bool open = true;
  bool iconic = false;
  std::shared_ptr<ViewData> mainView;
  Array<std::shared_ptr<ViewData>> previews;
  // The displayed view; the main view when expired.
  std::weak_ptr<ViewData> currentView;
  std::weak_ptr<WindowData> mask;
  bool maskEnabled = true;
  bool maskInverted = false;
  bool maskVisible = true;
  bool hasSelection = false;
  Rect selection;
  int currentChannel = 0;
  size_type modifyCount = 0;
  String filePath;
  FITSKeywordArray keywords;
  ByteArray iccProfile;
  int nextPreviewNumber = 1;
  // Display (ImageWindowDisplay.cpp): zoom factor, the window's client
  // size in screen pixels (-1: large enough for the whole viewport) and the
  // viewport position shown at the client's top-left corner.
  int zoom = 1;
  int clientWidth = -1;
  int clientHeight = -1;
  Point viewportOrigin;
};

struct WorkspaceData {
  // Open windows in the host's order.
  Array<std::shared_ptr<WindowData>> windows;
  std::weak_ptr<WindowData> active;
  int nextImageNumber = 1;
};

WorkspaceData& TheWorkspace();

// The open view with this id (main views first, then previews; "A->B" names
// preview B of window A); null when none.
std::shared_ptr<ViewData> FindView(const IsoString& id);
// True when no open view uses the id.
bool IsViewIdFree(const IsoString& id);
// Letters, digits and '_', not starting with a digit.
bool IsValidViewId(const IsoString& id);

} // namespace pcl::detail
