// A view of the workspace: a window's main view or one of its previews.
// Views are value handles over shared workspace objects; copies refer to the
// same view and a default-constructed View is null. Views of a closed window
// become null. GUI thread only.
//
// Host calls that can fail check the fault name "View::<Function>".
#pragma once
#include <memory>

#include <pcl/Array.h>
#include <pcl/HistogramTransformation.h>
#include <pcl/ImageVariant.h>
#include <pcl/Property.h>
#include <pcl/String.h>

namespace pcl {

namespace detail {
struct ViewData;
}

class ImageWindow;

class View {
public:
  using stf_list = Array<HistogramTransformation>;

  View() = default;
  explicit View(std::shared_ptr<detail::ViewData> data) : data_(std::move(data)) {}

  // The view with that id ("Image01" for a main view or preview, or the full
  // id "Image01->Preview01"); a null view when there is none.
  static View ViewById(const IsoString& id);
  static View ViewById(const String& id);
  // All views of open windows: main views, then each window's previews.
  static Array<View> AllViews(bool includePreviews = true);

  bool IsNull() const;
  IsoString Id() const;
  // "Image01" for a main view, "Image01->Preview01" for a preview.
  IsoString FullId() const;
  bool IsMainView() const;
  bool IsPreview() const;
  ImageWindow Window() const;

  // Lock counts nest; Unlock of an unlocked view does nothing.
  void Lock(bool notify = true) const;
  void Unlock(bool notify = true) const;
  bool IsLocked() const;

  // The view's image, shared with the view (a preview has its own image).
  // An empty variant for a null view.
  ImageVariant Image() const;

  // Properties in the order they were first set.
  PropertyArray Properties() const;
  bool HasProperty(const IsoString& id) const;
  // An invalid Variant when the view has no such property.
  Variant PropertyValue(const IsoString& id) const;
  void SetPropertyValue(const IsoString& id, const Variant& value, bool notify = true) const;
  // Computes a host-provided property, stores it and returns it. Known:
  // "Histogram16" (UI64Matrix, one row per channel, 65536 columns). Error for
  // an unknown id or a view without an image.
  Variant ComputeProperty(const IsoString& id, bool notify = true) const;

  // One function per channel as set; empty when none was set.
  void GetScreenTransferFunctions(stf_list& list) const;
  void SetScreenTransferFunctions(const stf_list& list, bool notify = true) const;

  const std::shared_ptr<detail::ViewData>& Data() const { return data_; }
  friend bool operator==(const View& a, const View& b) { return a.data_ == b.data_; }
  friend bool operator!=(const View& a, const View& b) { return a.data_ != b.data_; }

private:
  std::shared_ptr<detail::ViewData> data_;
};

} // namespace pcl

#include <pcl/ImageWindow.h>
