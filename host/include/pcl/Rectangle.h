// Points and integer rectangles in image coordinates: (x0, y0) is the
// top-left corner, (x1, y1) the corner just past the bottom-right pixel, so
// Width() = x1 - x0. Pixel (i, j) has its centre at (i + 0.5, j + 0.5).
#pragma once
#include <algorithm>

#include <pcl/Defs.h>

namespace pcl {

struct Point {
  int x = 0;
  int y = 0;
};

struct DPoint {
  double x = 0;
  double y = 0;
  DPoint() = default;
  DPoint(double px, double py) : x(px), y(py) {}
};

struct Rect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  Rect() = default;
  Rect(int left, int top, int right, int bottom) : x0(left), y0(top), x1(right), y1(bottom) {}
  // A rectangle of the given size at the origin.
  Rect(int width, int height) : x1(width), y1(height) {}

  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  // True when the corners are in order (x0 <= x1, y0 <= y1).
  bool IsOrdered() const { return x0 <= x1 && y0 <= y1; }
  // True when both sides are non-zero.
  bool IsRect() const { return x0 != x1 && y0 != y1; }
  Rect Ordered() const { return Rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)); }
  // The ordered rectangle clipped to [0, width] x [0, height].
  Rect ClippedTo(int width, int height) const {
    Rect r = Ordered();
    r.x0 = std::clamp(r.x0, 0, width);
    r.x1 = std::clamp(r.x1, 0, width);
    r.y0 = std::clamp(r.y0, 0, height);
    r.y1 = std::clamp(r.y1, 0, height);
    return r;
  }

  friend bool operator==(const Rect& a, const Rect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
  friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

} // namespace pcl
