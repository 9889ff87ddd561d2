#include <pcl/FITSHeaderKeyword.h>

namespace pcl {

IsoString FITSHeaderKeyword::StripValueDelimiters() const {
  IsoString t = value.Trimmed();
  if (t.Length() < 2 || t[0] != '\'' || t[t.Length() - 1] != '\'') return t;
  IsoString inner = t.Substring(1, t.Length() - 2);
  inner.ReplaceAll("''", "'");
  // Trailing blanks of a FITS string are not significant; leading ones are.
  size_type end = inner.Length();
  while (end > 0 && inner[end - 1] == ' ') --end;
  return inner.Left(end);
}

} // namespace pcl
