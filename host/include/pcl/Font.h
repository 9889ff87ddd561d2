// A screen font. Measurements are the backend's: in memory every UTF-16 code
// unit has the same advance (host::SetFontCharWidth), on screen the toolkit's.
#pragma once
#include <pcl/String.h>

namespace pcl {

class Font {
public:
  Font();
  explicit Font(const String& face, double pointSize = 9.0);

  String Face() const { return face_; }
  double PointSize() const { return pointSize_; }
  // Advance width of the text in physical pixels at a pixel ratio of 1.
  int Width(const String& text) const;
  int Height() const;

  bool operator==(const Font& o) const { return face_ == o.face_ && pointSize_ == o.pointSize_; }

private:
  String face_;
  double pointSize_;
};

} // namespace pcl
