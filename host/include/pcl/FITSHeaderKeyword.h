// One FITS header card: name, value exactly as stored (string values keep
// their single quotes, numbers their written form) and comment.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

class FITSHeaderKeyword {
public:
  IsoString name;
  IsoString value;
  IsoString comment;

  FITSHeaderKeyword() = default;
  FITSHeaderKeyword(const IsoString& n, const IsoString& v = IsoString(), const IsoString& c = IsoString())
      : name(n), value(v), comment(c) {}

  // True when the value is a quoted FITS string.
  bool IsString() const { IsoString t = value.Trimmed(); return t.Length() >= 2 && t[0] == '\'' && t[t.Length() - 1] == '\''; }
  // The value without enclosing quotes, doubled quotes undone, trailing blanks removed.
  IsoString StripValueDelimiters() const;
};

using FITSKeywordArray = Array<FITSHeaderKeyword>;

} // namespace pcl
