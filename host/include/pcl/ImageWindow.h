// An image window of the workspace: its main view, previews, mask,
// selection, displayed channel and view, file path, FITS keywords and ICC
// profile. Windows are value handles; a default-constructed window is null.
// A closed window keeps its handle but has no main view and is no longer
// listed. GUI thread only.
//
// Host calls that can fail check the fault name "ImageWindow::<Function>".
#pragma once
#include <memory>

#include <pcl/Array.h>
#include <pcl/Bitmap.h>
#include <pcl/FITSHeaderKeyword.h>
#include <pcl/ICCProfile.h>
#include <pcl/Rectangle.h>
#include <pcl/View.h>

namespace pcl {

namespace detail {
struct WindowData;
}

class ImageWindow {
public:
  // Displayed channel numbers (CurrentChannel).
  enum DisplayChannel { RGBK = 0, Red = 1, Green = 2, Blue = 3, Lightness = 4, Alpha = 19 };

  ImageWindow() = default;
  explicit ImageWindow(std::shared_ptr<detail::WindowData> data) : data_(std::move(data)) {}

  // The active window, or a null window.
  static ImageWindow ActiveWindow();
  // Open windows in the host's order (order of opening); iconised windows
  // only when asked.
  static Array<ImageWindow> AllWindows(bool includeIconic = false);
  // All open windows, iconised ones included.
  static Array<ImageWindow> Windows() { return AllWindows(true); }
  // The window whose main view has this id, or a null window.
  static ImageWindow WindowById(const IsoString& id);

  bool IsNull() const { return !data_; }
  bool IsOpen() const;
  bool IsIconic() const;
  // Null for a null or closed window.
  View MainView() const;
  // The displayed view: the main view or a preview.
  View CurrentView() const;
  // Displays the view (the main view or one of this window's previews).
  void SelectView(const View& view) const;

  String FilePath() const;
  size_type ModifyCount() const;
  bool IsModified() const { return ModifyCount() != 0; }

  // The mask window, or a null window.
  ImageWindow Mask() const;
  bool IsMaskEnabled() const;
  bool IsMaskInverted() const;
  bool IsMaskVisible() const;
  // Error when the mask's geometry differs from this window's image.
  void SetMask(const ImageWindow& mask, bool inverted = false) const;
  void RemoveMask() const;
  void EnableMask(bool enable = true) const;
  void ShowMask(bool show = true) const;

  // Whether a selection exists, and its rectangle in image coordinates as set
  // (corners not reordered).
  bool IsSelection() const;
  Rect SelectionRect() const;

  int NumberOfPreviews() const;
  // Previews in the order they were created.
  Array<View> Previews() const;
  View PreviewById(const IsoString& id) const;
  // The preview's rectangle in image coordinates; Error for an unknown id.
  Rect PreviewRect(const IsoString& id) const;
  // A new preview over the rectangle (put in order and clamped; Error when
  // empty); its image is a copy of that part of the main image. An empty id
  // gives "Preview01", "Preview02", ...
  View CreatePreview(const Rect& rect, const IsoString& id = IsoString()) const;

  int CurrentChannel() const;
  FITSKeywordArray Keywords() const;
  void SetKeywords(const FITSKeywordArray& keywords) const;
  // False (and an empty profile) when the window has none.
  bool GetICCProfile(ICCProfile& profile) const;

  // Display (ImageWindowDisplay.cpp). The window shows its current view at a
  // zoom factor: 1 is 1:1, n > 1 enlarges n:1, n < -1 shrinks 1:|n| (0 and
  // -1 mean 1). Viewport coordinates are the current view's image
  // coordinates at that zoom.
  int ZoomFactor() const;
  void SetZoomFactor(int zoom) const;
  // The part of the viewport visible in the window, in viewport
  // coordinates; empty for an iconised, closed or null window.
  Rect VisibleViewportRect() const;
  // The current view as the window shows it, over a viewport rectangle
  // (clipped to the viewport): each channel through the view's screen
  // transfer function, or the samples' normal range when it has none, at the
  // window's zoom. A null bitmap when nothing of the rectangle is inside.
  Bitmap ViewportBitmap(const Rect& viewportRect, uint32 flags = 0) const;

  const std::shared_ptr<detail::WindowData>& Data() const { return data_; }
  friend bool operator==(const ImageWindow& a, const ImageWindow& b) { return a.data_ == b.data_; }
  friend bool operator!=(const ImageWindow& a, const ImageWindow& b) { return a.data_ != b.data_; }

private:
  std::shared_ptr<detail::WindowData> data_;
};

} // namespace pcl
