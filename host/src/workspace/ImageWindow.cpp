/*
 * Implements ImageWindow as a handle over a window record of the shared workspace. Queries pass
 * the handle's shared pointer through Live, which treats a null or closed record as absent and
 * returns an empty or zero answer. Changes go through Required, which throws instead. Masks, the
 * current view and the active window are held as weak links and locked on each read, so one whose
 * record is gone reads as none. Previews are cropped from the main view's image and take
 * identifiers that no view in the workspace already has.
 */
#include "WorkspaceData.h"

#include <pcl/ImageWindow.h>

#include <host/Faults.h>

namespace pcl {

namespace {

detail::WindowData* Live(const std::shared_ptr<detail::WindowData>& d) { return (d && d->open) ? d.get() : nullptr; }

detail::WindowData& Required(const std::shared_ptr<detail::WindowData>& d) {
  detail::WindowData* w = Live(d);
  if (!w) throw Error("Null or closed image window");
  return *w;
}

// Matches a preview's own identifier, not the "main->preview" form.
std::shared_ptr<detail::ViewData> FindPreview(const detail::WindowData& w, const IsoString& id) {
  for (const auto& p : w.previews)
    if (p->id == id) return p;
  return nullptr;
}

} // namespace

ImageWindow ImageWindow::ActiveWindow() {
  host::CheckFault("ImageWindow::ActiveWindow");
  // A closed window, or one whose record is gone, yields a null ImageWindow.
  auto w = detail::TheWorkspace().active.lock();
  return (w && w->open) ? ImageWindow(w) : ImageWindow();
}

Array<ImageWindow> ImageWindow::AllWindows(bool includeIconic) {
  host::CheckFault("ImageWindow::AllWindows");
  Array<ImageWindow> list;
  for (const auto& w : detail::TheWorkspace().windows)
    if (includeIconic || !w->iconic) list.Add(ImageWindow(w));
  return list;
}

ImageWindow ImageWindow::WindowById(const IsoString& id) {
  host::CheckFault("ImageWindow::WindowById");
  for (const auto& w : detail::TheWorkspace().windows)
    if (w->mainView && w->mainView->id == id) return ImageWindow(w);
  return ImageWindow();
}

bool ImageWindow::IsOpen() const { return Live(data_) != nullptr; }

bool ImageWindow::IsIconic() const { return Live(data_) && data_->iconic; }

View ImageWindow::MainView() const {
  host::CheckFault("ImageWindow::MainView");
  detail::WindowData* w = Live(data_);
  return w ? View(w->mainView) : View();
}

View ImageWindow::CurrentView() const {
  host::CheckFault("ImageWindow::CurrentView");
  detail::WindowData* w = Live(data_);
  if (!w) return View();
  // When the selected preview's record is gone, the main view is reported as current.
  auto v = w->currentView.lock();
  return View(v ? v : w->mainView);
}

void ImageWindow::SelectView(const View& view) const {
  host::CheckFault("ImageWindow::SelectView");
  detail::WindowData& w = Required(data_);
  // A view belongs here when its weak window link resolves to this very record; otherwise nothing
  // changes and the call throws.
  if (view.IsNull() || view.Data()->window.lock() != data_) throw Error("The view does not belong to this window");
  w.currentView = view.Data();
}

String ImageWindow::FilePath() const {
  host::CheckFault("ImageWindow::FilePath");
  detail::WindowData* w = Live(data_);
  return w ? w->filePath : String();
}

size_type ImageWindow::ModifyCount() const {
  host::CheckFault("ImageWindow::ModifyCount");
  detail::WindowData* w = Live(data_);
  return w ? w->modifyCount : 0;
}

ImageWindow ImageWindow::Mask() const {
  host::CheckFault("ImageWindow::Mask");
  detail::WindowData* w = Live(data_);
  return w ? ImageWindow(w->mask.lock()) : ImageWindow();
}

bool ImageWindow::IsMaskEnabled() const {
  host::CheckFault("ImageWindow::IsMaskEnabled");
  detail::WindowData* w = Live(data_);
  return w && w->maskEnabled;
}

bool ImageWindow::IsMaskInverted() const {
  host::CheckFault("ImageWindow::IsMaskInverted");
  detail::WindowData* w = Live(data_);
  return w && w->maskInverted;
}

bool ImageWindow::IsMaskVisible() const {
  host::CheckFault("ImageWindow::IsMaskVisible");
  detail::WindowData* w = Live(data_);
  return w && w->maskVisible;
}

void ImageWindow::SetMask(const ImageWindow& mask, bool inverted) const {
  host::CheckFault("ImageWindow::SetMask");
  detail::WindowData& w = Required(data_);
  detail::WindowData& m = Required(mask.data_);
  // Record addresses are compared, so two handles to the same window are caught too.
  if (&m == &w) throw Error("A window cannot mask itself");
  // Only width and height must agree; channel count and sample type may differ.
  if (m.mainView->image->Width() != w.mainView->image->Width() ||
      m.mainView->image->Height() != w.mainView->image->Height())
    throw Error("Incompatible mask geometry");
  // The mask is held weakly, so this window does not keep the mask window's record alive, and
  // Mask() locks the link.
  w.mask = mask.data_;
  w.maskInverted = inverted;
}

void ImageWindow::RemoveMask() const { Required(data_).mask.reset(); }

void ImageWindow::EnableMask(bool enable) const { Required(data_).maskEnabled = enable; }

void ImageWindow::ShowMask(bool show) const { Required(data_).maskVisible = show; }

bool ImageWindow::IsSelection() const {
  host::CheckFault("ImageWindow::IsSelection");
  detail::WindowData* w = Live(data_);
  return w && w->hasSelection;
}

Rect ImageWindow::SelectionRect() const {
  host::CheckFault("ImageWindow::SelectionRect");
  detail::WindowData* w = Live(data_);
  return (w && w->hasSelection) ? w->selection : Rect();
}

int ImageWindow::NumberOfPreviews() const {
  host::CheckFault("ImageWindow::NumberOfPreviews");
  detail::WindowData* w = Live(data_);
  return w ? int(w->previews.Length()) : 0;
}

Array<View> ImageWindow::Previews() const {
  host::CheckFault("ImageWindow::Previews");
  Array<View> list;
  if (detail::WindowData* w = Live(data_))
    for (const auto& p : w->previews) list.Add(View(p));
  return list;
}

View ImageWindow::PreviewById(const IsoString& id) const {
  detail::WindowData* w = Live(data_);
  return w ? View(FindPreview(*w, id)) : View();
}

Rect ImageWindow::PreviewRect(const IsoString& id) const {
  host::CheckFault("ImageWindow::PreviewRect");
  auto p = FindPreview(Required(data_), id);
  if (!p) throw Error("No such preview: " + String(id));
  return p->rect;
}

View ImageWindow::CreatePreview(const Rect& rect, const IsoString& id) const {
  host::CheckFault("ImageWindow::CreatePreview");
  detail::WindowData& w = Required(data_);
  // Example: a 4000 x 3000 image and Rect(3900, 0, 4100, 100) give Rect(3900, 0, 4000, 100); a
  // rectangle wholly outside clips to an empty one and throws below.
  Rect r = rect.ClippedTo(w.mainView->image->Width(), w.mainView->image->Height());
  if (!r.IsRect()) throw Error("Empty preview rectangle");
  IsoString pid = id;
  // Unnamed previews take Preview01, Preview02 and so on from the window's counter, which advances
  // past every name already used anywhere in the workspace.
  if (pid.IsEmpty()) {
    do {
      pid = IsoString::Format("Preview%02d", w.nextPreviewNumber++);
    } while (!detail::IsViewIdFree(pid));
  } else if (!detail::IsValidViewId(pid)) {
    throw Error("Invalid view identifier: " + String(pid));
  } else if (!detail::IsViewIdFree(pid)) {
    throw Error("View identifier in use: " + String(pid));
  }
  auto p = std::make_shared<detail::ViewData>();
  p->id = pid;
  p->window = data_;
  p->isPreview = true;
  p->rect = r;
  // The stored rect records where in the main image the preview's pixels were cropped from.
  p->image = w.mainView->image->CropImage(r);
  w.previews.Add(p);
  return View(p);
}

int ImageWindow::CurrentChannel() const {
  host::CheckFault("ImageWindow::CurrentChannel");
  detail::WindowData* w = Live(data_);
  return w ? w->currentChannel : 0;
}

FITSKeywordArray ImageWindow::Keywords() const {
  host::CheckFault("ImageWindow::Keywords");
  detail::WindowData* w = Live(data_);
  return w ? w->keywords : FITSKeywordArray();
}

void ImageWindow::SetKeywords(const FITSKeywordArray& keywords) const {
  host::CheckFault("ImageWindow::SetKeywords");
  Required(data_).keywords = keywords;
}

bool ImageWindow::GetICCProfile(ICCProfile& profile) const {
  host::CheckFault("ImageWindow::GetICCProfile");
  detail::WindowData* w = Live(data_);
  // An empty stored profile counts as none: the output is reset to a default profile and false is
  // returned, as for a closed window.
  if (!w || w->iccProfile.IsEmpty()) {
    profile = ICCProfile();
    return false;
  }
  profile = ICCProfile(w->iccProfile);
  return true;
}

} // namespace pcl
