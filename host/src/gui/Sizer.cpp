/*
 * Sizers holding controls, nested sizers, spacings and stretches, registered in the shared
 * registry when first used, so that destroying one removes it from every other sizer and clears it
 * from every control. Setting an owner reparents the sizer's controls to it and passes the owner
 * down to nested sizers. Items are copied under the lock and walked after it is released, so the
 * SetParent and nested SetOwner calls run without it.
 */
#include <pcl/Sizer.h>

#include <algorithm>

#include <pcl/Control.h>

#include "GuiSettings.h"

namespace pcl {

// Sizers change under the registry's lock: a control destroyed on another
// thread removes itself from every sizer's items.
Sizer::~Sizer() {
  host::gui::Registry& r = host::gui::TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.sizers.erase(this);
  for (Sizer* s : r.sizers)
    s->items_.erase(std::remove_if(s->items_.begin(), s->items_.end(),
                                   [this](const Item& item) { return item.sizer == this; }),
                    s->items_.end());
  for (Control* c : r.controls)
    if (c->sizer_ == this) c->sizer_ = nullptr;
}

void Sizer::SetOwner(Control* owner) {
  std::vector<Item> items;
  {
    host::gui::Registry& r = host::gui::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sizers.insert(this);
    owner_ = owner;
    // A copy, so that the walk below runs without the lock held.
    items = items_;
  }
  for (const Item& item : items) {
    if (item.kind == Item::ControlItem && owner != nullptr) item.control->SetParent(*owner);
    if (item.kind == Item::SizerItem) item.sizer->SetOwner(owner);
  }
}

void Sizer::Add(Control& control, int stretch) {
  {
    host::gui::Registry& r = host::gui::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sizers.insert(this);
    items_.push_back({Item::ControlItem, &control, nullptr, stretch, true});
  }
  if (owner_ != nullptr) control.SetParent(*owner_);
}

void Sizer::Add(Sizer& sizer, int stretch) {
  // Adding a sizer to itself is ignored; otherwise SetOwner would recurse into the same sizer
  // without end.
  if (&sizer == this) return;
  {
    host::gui::Registry& r = host::gui::TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sizers.insert(this);
    r.sizers.insert(&sizer);
    items_.push_back({Item::SizerItem, nullptr, &sizer, stretch, true});
  }
  if (owner_ != nullptr) sizer.SetOwner(owner_);
}

void Sizer::AddSpacing(int size) {
  host::gui::Registry& r = host::gui::TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Spacing takes the sizer's autoScaling_ setting, while the other item kinds are stored with
  // true.
  items_.push_back({Item::Spacing, nullptr, nullptr, size, autoScaling_});
}

void Sizer::AddStretch(int stretch) {
  host::gui::Registry& r = host::gui::TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  items_.push_back({Item::Stretch, nullptr, nullptr, stretch, true});
}

} // namespace pcl
