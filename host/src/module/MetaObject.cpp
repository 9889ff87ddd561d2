#include <pcl/MetaObject.h>

#include <algorithm>

namespace pcl {

MetaObject::MetaObject(MetaObject* parent) : parent_(parent) {
  if (parent_ != nullptr) parent_->children_.Add(this);
}

MetaObject::~MetaObject() {
  DestroyChildren();
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
}

void MetaObject::DestroyChildren() {
  // Each child removes itself from children_ in its destructor.
  while (!children_.IsEmpty()) delete children_.Last();
}

} // namespace pcl
