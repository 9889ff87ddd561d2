// A drop-down list of the workspace's views, refilled by Regenerate. Selecting
// a view (by code or by a person) fires the view-selected event at once.
#pragma once
#include <vector>

#include <pcl/Control.h>
#include <pcl/View.h>

namespace pcl {

class ViewList : public Control {
public:
  typedef void (Control::*view_event_handler)(ViewList& sender, View& view);

  explicit ViewList(Control& parent = Null());

  // Fills the list from the workspace: main views and/or previews, with or
  // without a leading "<No View Available>" entry. The first fill selects the
  // active window's current view (its main view when previews are not
  // listed); a later one keeps the current view when it is still listed.
  // Neither fires the view-selected event.
  void Regenerate(bool mainViews = true, bool previews = true, bool excludeNoView = false);
  bool IncludesMainViews() const { return mainViews_; }
  bool IncludesPreviews() const { return previews_; }

  // The listed views in order (null entries stand for "<No View Available>").
  std::vector<View> Views() const { return views_; }
  bool HasView(const View& view) const;
  // A null view when nothing is selected.
  View CurrentView() const { return current_; }
  // Selects the view (when listed) and fires the view-selected event.
  void SelectView(const View& view);

  void OnViewSelected(view_event_handler handler, Control& receiver);

  // Backend side: a person picked a listed view.
  bool DeliverViewSelected(const View& view);

private:
  void Fire();
  View ActiveView() const;

  bool mainViews_ = true;
  bool previews_ = true;
  bool excludeNoView_ = false;
  std::vector<View> views_;
  View current_;
  bool filled_ = false;
  Slot<view_event_handler> onViewSelected_;
};

} // namespace pcl
