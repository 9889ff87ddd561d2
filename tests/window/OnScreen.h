// The window tests' Qt backend: one per process (Qt WebEngine starts once),
// made before the first test and destroyed after the last. The tests run
// offscreen unless QT_QPA_PLATFORM says otherwise.
#pragma once
#include <host/QtGui.h>

namespace qvltest {

host::qt::QtGui& Screen();

} // namespace qvltest
