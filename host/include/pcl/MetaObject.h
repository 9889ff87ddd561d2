// Base of the host's meta-object tree: modules, processes, parameters and
// interfaces. A meta-object owns its children and destroys them with itself.
#pragma once
#include <pcl/Array.h>

namespace pcl {

class MetaObject {
public:
  // Registers the new object as the last child of `parent` (none for a root).
  explicit MetaObject(MetaObject* parent);
  // Destroys the children, newest first, then leaves the parent's list.
  virtual ~MetaObject();

  MetaObject(const MetaObject&) = delete;
  MetaObject& operator=(const MetaObject&) = delete;

  MetaObject* Parent() const { return parent_; }
  size_type Length() const { return children_.Length(); }
  MetaObject* operator[](size_type index) const { return children_[index]; }

protected:
  // Destroys every child now (newest first); used by roots that must keep
  // their own state alive while their children are torn down.
  void DestroyChildren();

private:
  MetaObject* parent_;
  Array<MetaObject*> children_;
};

} // namespace pcl
