/*
 * Backs View with the shared workspace records: it keeps the single WorkspaceData, resolves view
 * identifiers and answers for a view only while the window owning its record is open. A view is
 * found by its own identifier or as "main->preview", the form FullId produces; IsValidViewId and
 * IsViewIdFree are what CreatePreview checks new identifiers against. Properties are an ordered
 * list on the view record, where SetPropertyValue replaces an entry of the same identifier or
 * appends one, and ComputeProperty stores its result through it.
 */
#include "WorkspaceData.h"

#include <pcl/ImageWindow.h>
#include <pcl/View.h>

#include <host/Faults.h>

namespace pcl {

namespace detail {

WorkspaceData& TheWorkspace() {
  // A function-local static is built on first use, so code running during the static
  // initialisation of other files still gets a constructed workspace.
  static WorkspaceData workspace;
  return workspace;
}

std::shared_ptr<ViewData> FindView(const IsoString& id) {
  if (id.IsEmpty()) return nullptr;
  size_type arrow = id.Find("->");
  if (arrow != IsoString::notFound) {
    // The part before the first arrow must name a main view, and the rest, any further arrow
    // included, is compared whole against that window's preview identifiers.
    std::shared_ptr<ViewData> main = FindView(id.Left(arrow));
    if (!main || main->isPreview) return nullptr;
    IsoString previewId = id.Substring(arrow + 2);
    if (auto w = main->window.lock())
      for (const auto& p : w->previews)
        if (p->id == previewId) return p;
    return nullptr;
  }
  // Main views are searched before previews, so a bare identifier held by both a main view and
  // some preview resolves to the main view.
  for (const auto& w : TheWorkspace().windows)
    if (w->mainView && w->mainView->id == id) return w->mainView;
  for (const auto& w : TheWorkspace().windows)
    for (const auto& p : w->previews)
      if (p->id == id) return p;
  return nullptr;
}

bool IsViewIdFree(const IsoString& id) { return FindView(id) == nullptr; }

bool IsValidViewId(const IsoString& id) {
  if (id.IsEmpty()) return false;
  for (size_type i = 0; i < id.Length(); ++i) {
    char c = id[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    // Letters and underscores anywhere, digits anywhere but first: "_m31" and "M31" pass, "31M"
    // and "M-31" fail.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

} // namespace detail

namespace {

// The view's record when it belongs to an open window, else null.
detail::ViewData* Live(const std::shared_ptr<detail::ViewData>& d) {
  if (!d) return nullptr;
  // A view is live through its window: when the window is closed or its record gone, every query
  // answers as for a null view.
  auto w = d->window.lock();
  return (w && w->open) ? d.get() : nullptr;
}

detail::ViewData& Required(const std::shared_ptr<detail::ViewData>& d) {
  detail::ViewData* v = Live(d);
  if (!v) throw Error("Null view");
  return *v;
}

} // namespace

View View::ViewById(const IsoString& id) {
  host::CheckFault("View::ViewById");
  return View(detail::FindView(id));
}

View View::ViewById(const String& id) { return ViewById(id.ToIsoString()); }

Array<View> View::AllViews(bool includePreviews) {
  host::CheckFault("View::AllViews");
  Array<View> views;
  for (const auto& w : detail::TheWorkspace().windows)
    if (w->mainView) views.Add(View(w->mainView));
  if (includePreviews)
    for (const auto& w : detail::TheWorkspace().windows)
      for (const auto& p : w->previews) views.Add(View(p));
  return views;
}

bool View::IsNull() const { return Live(data_) == nullptr; }

IsoString View::Id() const {
  host::CheckFault("View::Id");
  detail::ViewData* v = Live(data_);
  return v ? v->id : IsoString();
}

IsoString View::FullId() const {
  host::CheckFault("View::FullId");
  detail::ViewData* v = Live(data_);
  if (!v) return IsoString();
  if (!v->isPreview) return v->id;
  auto w = v->window.lock();
  return w->mainView->id + "->" + v->id;
}

bool View::IsMainView() const {
  host::CheckFault("View::IsMainView");
  detail::ViewData* v = Live(data_);
  return v && !v->isPreview;
}

bool View::IsPreview() const {
  detail::ViewData* v = Live(data_);
  return v && v->isPreview;
}

ImageWindow View::Window() const {
  host::CheckFault("View::Window");
  detail::ViewData* v = Live(data_);
  return v ? ImageWindow(v->window.lock()) : ImageWindow();
}

void View::Lock(bool) const {
  host::CheckFault("View::Lock");
  ++Required(data_).lockCount;
}

void View::Unlock(bool) const {
  host::CheckFault("View::Unlock");
  detail::ViewData& v = Required(data_);
  // Extra unlocks are ignored, so the count never drops below zero.
  if (v.lockCount > 0) --v.lockCount;
}

bool View::IsLocked() const {
  detail::ViewData* v = Live(data_);
  return v && v->lockCount > 0;
}

ImageVariant View::Image() const {
  host::CheckFault("View::Image");
  detail::ViewData* v = Live(data_);
  return v ? ImageVariant(v->image) : ImageVariant();
}

PropertyArray View::Properties() const {
  host::CheckFault("View::Properties");
  detail::ViewData* v = Live(data_);
  return v ? v->properties : PropertyArray();
}

bool View::HasProperty(const IsoString& id) const {
  detail::ViewData* v = Live(data_);
  if (!v) return false;
  for (const Property& p : v->properties)
    if (p.Id() == id) return true;
  return false;
}

Variant View::PropertyValue(const IsoString& id) const {
  host::CheckFault("View::PropertyValue");
  detail::ViewData* v = Live(data_);
  if (!v) return Variant();
  for (const Property& p : v->properties)
    if (p.Id() == id) return p.Value();
  return Variant();
}

void View::SetPropertyValue(const IsoString& id, const Variant& value, bool) const {
  host::CheckFault("View::SetPropertyValue");
  detail::ViewData& v = Required(data_);
  if (id.IsEmpty()) throw Error("Empty property identifier");
  for (Property& p : v.properties)
    if (p.Id() == id) {
      // The existing entry is replaced in place, keeping its position in the list.
      p = Property(id, value);
      return;
    }
  v.properties.Add(Property(id, value));
}

Variant View::ComputeProperty(const IsoString& id, bool notify) const {
  host::CheckFault("View::ComputeProperty");
  detail::ViewData& v = Required(data_);
  if (id != "Histogram16") throw Error("Unknown computable property: " + String(id));
  if (!v.image) throw Error("The view has no image");
  ImageVariant image(v.image);
  // One row of 65536 bins per channel, each filled over the whole image by Histogram16.
  UI64Matrix h(image.NumberOfChannels(), 65536);
  image.Dispatch([&](const auto& img) {
    for (int c = 0; c < img.NumberOfChannels(); ++c) img.Histogram16(h[c], c, img.Bounds());
  });
  Variant value(h);
  // The result is also stored as the view's Histogram16 property, replacing any earlier one.
  SetPropertyValue(id, value, notify);
  return value;
}

void View::GetScreenTransferFunctions(stf_list& list) const {
  host::CheckFault("View::GetScreenTransferFunctions");
  detail::ViewData* v = Live(data_);
  list = v ? v->stf : stf_list();
}

void View::SetScreenTransferFunctions(const stf_list& list, bool) const {
  host::CheckFault("View::SetScreenTransferFunctions");
  Required(data_).stf = list;
}

} // namespace pcl
