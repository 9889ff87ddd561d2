// Key codes and modifiers between Qt's and the host's (pcl::KeyCode,
// pcl::KeyModifier). Keys without a host code of their own keep Qt's code,
// which for letters and digits is their ASCII code, as in the host.
#pragma once
#include <Qt>

namespace host::qt {

int PclKey(int qtKey);
unsigned PclModifiers(Qt::KeyboardModifiers modifiers);
int QtKey(int pclKey);
Qt::KeyboardModifiers QtModifiers(unsigned pclModifiers);

} // namespace host::qt
