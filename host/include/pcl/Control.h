// Base class of the host's controls. Headless here: a control carries no
// window; the host delivers events to member functions of controls (for
// instance the download data of a NetworkTransfer), so receivers derive from it.
#pragma once

namespace pcl {

class Control {
public:
  Control() = default;
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
};

} // namespace pcl
