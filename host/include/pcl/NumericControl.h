// A labelled numeric field (NumericEdit) and the same with a slider
// (NumericControl). The value is always clamped to the range and rounded to
// the precision (to an integer unless real).
#pragma once
#include <pcl/Edit.h>
#include <pcl/Label.h>

namespace pcl {

class Slider : public Control {
public:
  explicit Slider(Control& parent = Null()) : Control(parent) {}

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetRange(int minValue, int maxValue) {
    min_ = minValue;
    max_ = maxValue < minValue ? minValue : maxValue;
    Changed();
  }

private:
  int min_ = 0;
  int max_ = 100;
};

class NumericEdit : public Control {
public:
  typedef void (Control::*value_event_handler)(NumericEdit& sender, double value);

  explicit NumericEdit(Control& parent = Null());

  Label label;
  Edit edit;

  double Value() const { return value_; }
  // Programmatic changes fire no event.
  void SetValue(double value);
  double LowerBound() const { return lower_; }
  double UpperBound() const { return upper_; }
  // Clamps the current value into the new range.
  void SetRange(double lower, double upper);
  bool IsReal() const { return real_; }
  void SetReal(bool real = true);
  void SetInteger(bool integer = true) { SetReal(!integer); }
  int Precision() const { return precision_; }
  void SetPrecision(int digits);

  void OnValueUpdated(value_event_handler handler, Control& receiver);

  // Backend side: a person entered a value (clamped, then the event fires
  // when the value changed).
  bool DeliverValue(double value);

protected:
  double Normalized(double value) const;
  void RefreshEditText();

private:
  double value_ = 0;
  double lower_ = 0;
  double upper_ = 1;
  bool real_ = true;
  int precision_ = 2;
  Slot<value_event_handler> onValueUpdated_;
};

class NumericControl : public NumericEdit {
public:
  explicit NumericControl(Control& parent = Null());

  Slider slider;
};

} // namespace pcl
