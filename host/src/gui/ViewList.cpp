#include <pcl/ViewList.h>

#include <algorithm>

#include <pcl/ImageWindow.h>

namespace pcl {

ViewList::ViewList(Control& parent) : Control(parent) {}

void ViewList::Regenerate(bool mainViews, bool previews, bool excludeNoView) {
  mainViews_ = mainViews;
  previews_ = previews;
  excludeNoView_ = excludeNoView;
  views_.clear();
  if (!excludeNoView) views_.push_back(View());
  Array<ImageWindow> windows = ImageWindow::AllWindows(true);
  if (mainViews)
    for (const ImageWindow& window : windows) views_.push_back(window.MainView());
  if (previews)
    for (const ImageWindow& window : windows)
      for (const View& preview : window.Previews()) views_.push_back(preview);
  if (!filled_) {
    // A new list shows the active image, as the host's lists do for a
    // window opened while images are open.
    filled_ = true;
    current_ = ActiveView();
  }
  if (!HasView(current_)) current_ = views_.empty() ? View() : views_.front();
  Changed();
}

// The active window's current view when listed, else its main view.
View ViewList::ActiveView() const {
  ImageWindow active = ImageWindow::ActiveWindow();
  if (active.IsNull()) return View();
  View current = active.CurrentView();
  return HasView(current) ? current : active.MainView();
}

bool ViewList::HasView(const View& view) const { return std::find(views_.begin(), views_.end(), view) != views_.end(); }

void ViewList::SelectView(const View& view) {
  if (!HasView(view)) return;
  current_ = view;
  Changed();
  Fire();
}

void ViewList::OnViewSelected(view_event_handler handler, Control& receiver) { onViewSelected_ = {handler, &receiver}; }

bool ViewList::DeliverViewSelected(const View& view) {
  if (!AcceptsInput() || !HasView(view)) return false;
  SelectView(view);
  return true;
}

void ViewList::Fire() {
  if (!onViewSelected_) return;
  // The handler gets its own handle: a Regenerate inside it may change current_.
  View view = current_;
  (onViewSelected_.receiver->*onViewSelected_.handler)(*this, view);
}

} // namespace pcl
