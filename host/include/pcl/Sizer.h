// Layout containers. A sizer arranges controls and nested sizers in a row or
// column; its items are kept so that a backend can build the real layout.
#pragma once
#include <vector>

#include <pcl/Defs.h>

namespace pcl {

class Control;

class Sizer {
public:
  struct Item {
    enum Kind { ControlItem, SizerItem, Spacing, Stretch } kind;
    Control* control = nullptr;
    Sizer* sizer = nullptr;
    int value = 0;   // spacing size, or stretch factor of a control, sizer or stretch
    bool scaled = true;  // spacing in logical pixels (false: already physical)
  };

  virtual ~Sizer();
  Sizer(const Sizer&) = delete;
  Sizer& operator=(const Sizer&) = delete;

  bool IsVertical() const { return vertical_; }
  int Margin() const { return margin_; }
  void SetMargin(int m) { margin_ = m; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int s) { spacing_ = s; }
  // Spacings added while auto-scaling is on are logical pixels.
  bool IsAutoScaling() const { return autoScaling_; }
  void EnableAutoScaling(bool enable = true) { autoScaling_ = enable; }
  void DisableAutoScaling(bool disable = true) { autoScaling_ = !disable; }

  void Add(Control& control, int stretch = 0);
  void Add(Sizer& sizer, int stretch = 0);
  void AddSpacing(int size);
  void AddStretch(int stretch = 100);

  const std::vector<Item>& Items() const { return items_; }
  // The control whose layout this sizer is (directly or through a parent sizer).
  Control* Owner() const { return owner_; }

protected:
  explicit Sizer(bool vertical) : vertical_(vertical) {}

private:
  friend class Control;
  void SetOwner(Control* owner);

  bool vertical_;
  int margin_ = 0;
  int spacing_ = 0;
  bool autoScaling_ = true;
  Control* owner_ = nullptr;
  std::vector<Item> items_;
};

class VerticalSizer : public Sizer {
public:
  VerticalSizer() : Sizer(true) {}
};

class HorizontalSizer : public Sizer {
public:
  HorizontalSizer() : Sizer(false) {}
};

} // namespace pcl
