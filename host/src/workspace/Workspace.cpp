/*
 * Keeps the host's list of open image windows in the one record returned by TheWorkspace().
 * Opening a window creates a WindowData that owns a new main ViewData, gives the view a free id,
 * appends the window to the list and makes it active. Closing a window marks it closed, drops its
 * pixels, removes it from the list and picks the next active window. Focus notifications go
 * through DeliverImageFocused when the active window changes, while CloseAllWindows resets
 * everything without notifying. The setters reach a window through Open(), which throws for a null
 * or closed handle.
 */
#include "WorkspaceData.h"

#include <pcl/File.h>

#include <host/Faults.h>
#include <host/ImageNotifications.h>
#include <host/Workspace.h>

namespace host {

using namespace pcl;

namespace {

// Returns the window's record, or throws Error for a null handle or a closed window, so every
// setter that goes through it refuses closed windows.
detail::WindowData& Open(const ImageWindow& window) {
  if (window.IsNull() || !window.Data()->open) throw Error("Null or closed image window");
  return *window.Data();
}

// Returns base itself when it is free, otherwise the first free "base_N" with N counting up from
// 1. For example, with "M31" and "M31_1" taken, the result is "M31_2".
IsoString UniqueId(const IsoString& base) {
  if (detail::IsViewIdFree(base)) return base;
  for (int n = 1;; ++n) {
    IsoString id = base + IsoString::Format("_%d", n);
    if (detail::IsViewIdFree(id)) return id;
  }
}

} // namespace

ImageWindow OpenImageWindow(const ImageVariant& image, const IsoString& id, const String& filePath) {
  if (image.IsNull()) throw Error("Cannot open a window without an image");
  detail::WorkspaceData& ws = detail::TheWorkspace();
  IsoString viewId;
  // Automatic ids come from the workspace counter and skip taken numbers. For example, a counter
  // at 3 with "Image03" in use gives "Image04" and leaves the counter at 5.
  if (id.IsEmpty()) {
    do {
      viewId = IsoString::Format("Image%02d", ws.nextImageNumber++);
    } while (!detail::IsViewIdFree(viewId));
  } else {
    // An explicit id must be valid. A valid id that collides with an open view gets a suffix
    // instead of being refused.
    if (!detail::IsValidViewId(id)) throw Error("Invalid view identifier: " + String(id));
    viewId = UniqueId(id);
  }
  auto w = std::make_shared<detail::WindowData>();
  auto v = std::make_shared<detail::ViewData>();
  v->id = viewId;
  // The view's link back to its window is weak, so the window owns its main view and not the other
  // way round.
  v->window = w;
  v->image = image.SharedImage();
  w->mainView = v;
  w->filePath = filePath;
  // A new window goes at the end of the list, and CloseQuietly picks the last window in the list
  // as the next active one.
  ws.windows.Add(w);
  ws.active = w;
  // The host focuses a window it opens.
  DeliverImageFocused(View(v));
  return ImageWindow(w);
}

void SetActiveWindow(const ImageWindow& window) {
  // Throws for a null or closed window before any state changes.
  Open(window);
  detail::WorkspaceData& ws = detail::TheWorkspace();
  // Activating the window that is already active sends no notification.
  if (ws.active.lock() == window.Data()) return;
  ws.active = window.Data();
  DeliverImageFocused(window.MainView());
}

namespace {

// Closes without notifying (CloseAllWindows resets the workspace silently).
void CloseQuietly(const ImageWindow& window) {
  // Closing a null or already closed window does nothing.
  if (window.IsNull() || !window.Data()->open) return;
  detail::WorkspaceData& ws = detail::TheWorkspace();
  detail::WindowData& w = *window.Data();
  w.open = false;
  // Views of a closed window are null; drop the pixels now.
  if (w.mainView) w.mainView->image.reset();
  for (auto& p : w.previews) p->image.reset();
  w.mainView.reset();
  for (size_type i = 0; i < ws.windows.Length(); ++i)
    if (ws.windows[i] == window.Data()) {
      ws.windows.Remove(i);
      break;
    }
  // The active window is reassigned when the closed window was active, or when the active record
  // has already expired. It becomes the last window in the list, or empty when no windows remain.
  if (ws.active.lock() == window.Data() || ws.active.expired())
    ws.active = ws.windows.IsEmpty() ? std::shared_ptr<detail::WindowData>() : ws.windows.Last();
}

} // namespace

void CloseWindow(const ImageWindow& window) {
  // The active window is read before and after the close, so only a real change is reported.
  // Closing an inactive window sends nothing.
  std::shared_ptr<detail::WindowData> before = detail::TheWorkspace().active.lock();
  CloseQuietly(window);
  // Closing the active window focuses the one that takes its place.
  std::shared_ptr<detail::WindowData> after = detail::TheWorkspace().active.lock();
  if (after && after != before) DeliverImageFocused(ImageWindow(after).MainView());
}

void CloseAllWindows() {
  detail::WorkspaceData& ws = detail::TheWorkspace();
  while (!ws.windows.IsEmpty()) CloseQuietly(ImageWindow(ws.windows.Last()));
  ws.active.reset();
  // Resets numbering, so the next automatic id tries "Image01" again.
  ws.nextImageNumber = 1;
}

// Iconising the active window focuses the last window still shown; restoring
// a window brings it to the front and focuses it.
void SetIconic(const ImageWindow& window, bool iconic) {
  detail::WindowData& w = Open(window);
  if (w.iconic == iconic) return;
  w.iconic = iconic;
  detail::WorkspaceData& ws = detail::TheWorkspace();
  if (!iconic) {
    // Restoring always goes through SetActiveWindow, which notifies only if the window was not
    // already active.
    SetActiveWindow(window);
    return;
  }
  // Iconising an inactive window leaves focus unchanged.
  if (ws.active.lock() != window.Data()) return;
  // The scan skips the window just made iconic. If every window is iconic, the active window stays
  // as it was.
  for (size_type i = ws.windows.Length(); i-- > 0;)
    if (!ws.windows[i]->iconic) {
      SetActiveWindow(ImageWindow(ws.windows[i]));
      return;
    }
}

void SetFilePath(const ImageWindow& window, const String& path) { Open(window).filePath = path; }

void SetModifyCount(const ImageWindow& window, size_type count) { Open(window).modifyCount = count; }

void SetSelection(const ImageWindow& window, const Rect& rect) {
  detail::WindowData& w = Open(window);
  w.hasSelection = true;
  w.selection = rect;
}

void ClearSelection(const ImageWindow& window) {
  detail::WindowData& w = Open(window);
  w.hasSelection = false;
  // Clearing also resets the rectangle, so no stale selection is left behind.
  w.selection = Rect();
}

void SetCurrentChannel(const ImageWindow& window, int channel) { Open(window).currentChannel = channel; }

void SetMask(const ImageWindow& window, const ImageWindow& mask, bool enabled, bool inverted, bool visible) {
  // The mask link and its inversion are set through the handle. Only the enabled and visible flags
  // are written to the record here.
  window.SetMask(mask, inverted);
  detail::WindowData& w = Open(window);
  w.maskEnabled = enabled;
  w.maskVisible = visible;
}

void SetICCProfile(const ImageWindow& window, const ByteArray& profile) { Open(window).iccProfile = profile; }

} // namespace host
