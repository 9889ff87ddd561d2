// A tagged value of the host's property system. Conversions that cannot be
// made throw Error("Variant: ...").
#pragma once
#include <variant>

#include <pcl/Matrix.h>
#include <pcl/String.h>
#include <pcl/TimePoint.h>

namespace pcl {

class Variant {
public:
  enum class Type { Invalid, Bool, Int64, UInt64, Double, String, IsoString, TimePoint, UI64Matrix, I64Matrix, DMatrix };

  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(int v) : v_(int64(v)) {}
  Variant(int64 v) : v_(v) {}
  Variant(uint64 v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(const String& v) : v_(v) {}
  Variant(const char16_t* v) : v_(String(v)) {}
  Variant(const IsoString& v) : v_(v) {}
  // 8-bit literals are kept as IsoString (not converted to bool).
  Variant(const char* v) : v_(IsoString(v)) {}
  Variant(const TimePoint& v) : v_(v) {}
  Variant(const UI64Matrix& v) : v_(v) {}
  Variant(const I64Matrix& v) : v_(v) {}
  Variant(const DMatrix& v) : v_(v) {}

  bool IsValid() const { return v_.index() != 0; }
  Type GetType() const { return Type(v_.index()); }
  bool IsString() const { return GetType() == Type::String || GetType() == Type::IsoString; }
  bool IsNumeric() const { Type t = GetType(); return t == Type::Int64 || t == Type::UInt64 || t == Type::Double || t == Type::Bool; }

  bool ToBool() const;
  int ToInt() const;
  int64 ToInt64() const;
  uint64 ToUInt64() const;
  double ToDouble() const;
  // Numbers are formatted; 8-bit text is widened byte for byte.
  String ToString() const;
  IsoString ToIsoString() const;
  TimePoint ToTimePoint() const;
  // Integer matrices and DMatrix with non-negative whole values convert.
  bool CanConvertToUI64Matrix() const;
  UI64Matrix ToUI64Matrix() const;
  DMatrix ToDMatrix() const;

private:
  std::variant<std::monostate, bool, int64, uint64, double, pcl::String, pcl::IsoString, pcl::TimePoint, pcl::UI64Matrix,
               pcl::I64Matrix, pcl::DMatrix>
      v_;
};

} // namespace pcl
