#include <pcl/Exception.h>
#include <pcl/Variant.h>

#include <cmath>
#include <type_traits>

namespace pcl {

namespace {

[[noreturn]] void CannotConvert(const char* to) { throw Error(String("Variant: cannot convert to ") + to); }

} // namespace

double Variant::ToDouble() const {
  return std::visit(
      [](const auto& v) -> double {
        using T = std::decay_t<decltype(v)>;
        // bool gives 0 or 1, strings are parsed by String::TryToDouble, and every other
        // alternative throws.
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64> || std::is_same_v<T, uint64> ||
                      std::is_same_v<T, double>)
          return double(v);
        else if constexpr (std::is_same_v<T, pcl::String> || std::is_same_v<T, pcl::IsoString>) {
          double d = 0;
          if (!pcl::String(v).TryToDouble(d)) CannotConvert("a number");
          return d;
        } else
          CannotConvert("a number");
      },
      v_);
}

bool Variant::ToBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  // Strings accept only "true" or "false" after trimming, so "1" throws rather than being read as
  // a number; non-string values are true when nonzero.
  if (IsString()) {
    String s = ToString().Trimmed();
    if (s == "true") return true;
    if (s == "false") return false;
    CannotConvert("a boolean");
  }
  return ToDouble() != 0;
}

int64 Variant::ToInt64() const {
  if (auto* i = std::get_if<int64>(&v_)) return *i;
  if (auto* u = std::get_if<uint64>(&v_)) return int64(*u);
  double d = ToDouble();
  // The bound keeps the value inside the int64 range before llround, which rounds halves away from
  // zero: 2.5 gives 3 and -2.5 gives -3.
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) CannotConvert("an integer");
  return int64(std::llround(d));
}

int Variant::ToInt() const {
  int64 v = ToInt64();
  if (v < INT32_MIN || v > INT32_MAX) CannotConvert("a 32-bit integer");
  return int(v);
}

uint64 Variant::ToUInt64() const {
  if (auto* u = std::get_if<uint64>(&v_)) return *u;
  int64 v = ToInt64();
  if (v < 0) CannotConvert("an unsigned integer");
  return uint64(v);
}

String Variant::ToString() const {
  switch (GetType()) {
    case Type::Bool: return std::get<bool>(v_) ? "true" : "false";
    case Type::Int64: return String::Number(std::get<int64>(v_));
    case Type::UInt64: return String::Number(std::get<uint64>(v_));
    // %.16g keeps at most 16 significant digits, so 0.1 prints as 0.1 rather than its longer
    // binary expansion.
    case Type::Double: return String::Format("%.16g", std::get<double>(v_));
    case Type::String: return std::get<pcl::String>(v_);
    case Type::IsoString: return String(std::get<pcl::IsoString>(v_));
    case Type::TimePoint: return std::get<pcl::TimePoint>(v_).ToISO8601(true);
    default: CannotConvert("a string");
  }
}

IsoString Variant::ToIsoString() const {
  if (auto* s = std::get_if<pcl::IsoString>(&v_)) return *s;
  if (auto* s = std::get_if<pcl::String>(&v_)) return s->ToUTF8();
  // Other types go through ToString and keep the low byte of each unit, which leaves the ASCII
  // text of numbers and times unchanged.
  return ToString().ToIsoString();
}

TimePoint Variant::ToTimePoint() const {
  if (auto* t = std::get_if<pcl::TimePoint>(&v_)) return *t;
  if (IsString()) {
    TimePoint t;
    if (TimePoint::TryFromISO8601(ToString(), t)) return t;
  }
  CannotConvert("a time point");
}

bool Variant::CanConvertToUI64Matrix() const {
  switch (GetType()) {
    case Type::UI64Matrix: return true;
    case Type::I64Matrix: {
      const I64Matrix& m = std::get<pcl::I64Matrix>(v_);
      for (const int64* p = m.Begin(); p != m.End(); ++p)
        if (*p < 0) return false;
      return true;
    }
    case Type::DMatrix: {
      const DMatrix& m = std::get<pcl::DMatrix>(v_);
      for (const double* p = m.Begin(); p != m.End(); ++p)
        if (!(*p >= 0 && *p < 1.8e19) || std::floor(*p) != *p) return false;
      return true;
    }
    default: return false;
  }
}

UI64Matrix Variant::ToUI64Matrix() const {
  // I64Matrix and DMatrix elements are cast only after every one of them has passed
  // CanConvertToUI64Matrix.
  if (!CanConvertToUI64Matrix()) CannotConvert("an unsigned 64-bit matrix");
  if (auto* m = std::get_if<pcl::UI64Matrix>(&v_)) return *m;
  auto convert = [](const auto& m) {
    UI64Matrix r(m.Rows(), m.Cols());
    for (int i = 0; i < m.Rows(); ++i)
      for (int j = 0; j < m.Cols(); ++j) r(i, j) = uint64(m(i, j));
    return r;
  };
  if (auto* m = std::get_if<pcl::I64Matrix>(&v_)) return convert(*m);
  return convert(std::get<pcl::DMatrix>(v_));
}

DMatrix Variant::ToDMatrix() const {
  auto convert = [](const auto& m) {
    DMatrix r(m.Rows(), m.Cols());
    for (int i = 0; i < m.Rows(); ++i)
      for (int j = 0; j < m.Cols(); ++j) r(i, j) = double(m(i, j));
    return r;
  };
  if (auto* m = std::get_if<pcl::DMatrix>(&v_)) return *m;
  if (auto* m = std::get_if<pcl::UI64Matrix>(&v_)) return convert(*m);
  if (auto* m = std::get_if<pcl::I64Matrix>(&v_)) return convert(*m);
  CannotConvert("a matrix");
}

} // namespace pcl
