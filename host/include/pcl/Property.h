// A view property: an 8-bit identifier such as "Instrument:Telescope:Name"
// and its value.
#pragma once
#include <pcl/Array.h>
#include <pcl/Variant.h>

namespace pcl {

class Property {
public:
  Property() = default;
  Property(const IsoString& id, const Variant& value) : id_(id), value_(value) {}
  const IsoString& Id() const { return id_; }
  const Variant& Value() const { return value_; }

private:
  IsoString id_;
  Variant value_;
};

using PropertyArray = Array<Property>;

} // namespace pcl
