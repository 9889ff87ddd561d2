// A value that may be undefined (observation times and the like).
#pragma once
#include <utility>

namespace pcl {

template <class T>
class Optional {
public:
  Optional() = default;
  Optional(const T& value) : value_(value), defined_(true) {}

  bool IsDefined() const { return defined_; }
  const T& operator()() const { return value_; }
  void Undefine() { defined_ = false; value_ = T(); }

private:
  T value_{};
  bool defined_ = false;
};

} // namespace pcl
