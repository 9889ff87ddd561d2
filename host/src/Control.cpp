#include <pcl/Control.h>

namespace pcl {

// Out of line so that the vtable lives in the host library only.
Control::~Control() = default;

} // namespace pcl
