/*
 * A numeric edit whose value is kept rounded, to its precision or to an integer, and clamped to
 * its range, with the edit's text refreshed after every change. Each setter normalises the stored
 * value again, so changing the range, realness or precision never leaves it out of bounds.
 * DeliverValue is the input path and calls the value handler only when the normalised value
 * differs.
 */
#include <pcl/NumericControl.h>

#include <algorithm>
#include <cmath>

namespace pcl {

NumericEdit::NumericEdit(Control& parent) : Control(parent) {
  label.SetParent(*this);
  edit.SetParent(*this);
  RefreshEditText();
}

double NumericEdit::Normalized(double value) const {
  double v = value;
  if (real_) {
    // Example: precision 2 gives a scale of 100, so 3.14159 becomes 314.159, rounds to 314 and
    // ends as 3.14.
    double scale = std::pow(10.0, precision_);
    v = std::round(v * scale) / scale;
  } else {
    v = std::round(v);
  }
  // Clamped after rounding, so that rounding never leaves the range.
  return std::min(upper_, std::max(lower_, v));
}

void NumericEdit::RefreshEditText() {
  edit.SetText(real_ ? String::Format("%.*f", precision_, value_) : String::Format("%.0f", value_));
}

void NumericEdit::SetValue(double value) {
  if (std::isnan(value)) return;
  value_ = Normalized(value);
  RefreshEditText();
  Changed();
}

void NumericEdit::SetRange(double lower, double upper) {
  if (std::isnan(lower) || std::isnan(upper)) return;
  lower_ = std::min(lower, upper);
  upper_ = std::max(lower, upper);
  value_ = Normalized(value_);
  RefreshEditText();
  Changed();
}

void NumericEdit::SetReal(bool real) {
  real_ = real;
  value_ = Normalized(value_);
  RefreshEditText();
  Changed();
}

void NumericEdit::SetPrecision(int digits) {
  // Kept within 0 to 15 digits, so the scale stays finite and a negative precision never reaches
  // pow.
  precision_ = std::max(0, std::min(digits, 15));
  value_ = Normalized(value_);
  RefreshEditText();
  Changed();
}

void NumericEdit::OnValueUpdated(value_event_handler handler, Control& receiver) {
  onValueUpdated_ = {handler, &receiver};
}

bool NumericEdit::DeliverValue(double value) {
  if (!AcceptsInput() || std::isnan(value)) return false;
  double v = Normalized(value);
  // Compared after normalising: typing 3.141 at precision 2 over a stored 3.14 redraws the text
  // but calls no handler.
  bool changed = v != value_;
  value_ = v;
  RefreshEditText();
  Changed();
  if (changed && onValueUpdated_) (onValueUpdated_.receiver->*onValueUpdated_.handler)(*this, value_);
  return true;
}

NumericControl::NumericControl(Control& parent) : NumericEdit(parent) { slider.SetParent(*this); }

} // namespace pcl
