// A midtones/shadows/highlights transfer function with its input range, as
// the host keeps one per channel for a view's screen transfer function.
#pragma once

namespace pcl {

class HistogramTransformation {
public:
  HistogramTransformation() = default;
  HistogramTransformation(double midtonesBalance, double shadowsClipping = 0, double highlightsClipping = 1,
                          double lowRange = 0, double highRange = 1)
      : m_(midtonesBalance), c0_(shadowsClipping), c1_(highlightsClipping), r0_(lowRange), r1_(highRange) {}

  double MidtonesBalance() const { return m_; }
  double ShadowsClipping() const { return c0_; }
  double HighlightsClipping() const { return c1_; }
  double LowRange() const { return r0_; }
  double HighRange() const { return r1_; }
  bool IsIdentity() const { return m_ == 0.5 && c0_ == 0 && c1_ == 1 && r0_ == 0 && r1_ == 1; }

private:
  double m_ = 0.5;
  double c0_ = 0;
  double c1_ = 1;
  double r0_ = 0;
  double r1_ = 1;
};

} // namespace pcl
