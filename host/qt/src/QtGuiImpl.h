// What a QtGui holds, shared by its two source files.
#pragma once
#include <QApplication>

#include <memory>

#include <host/QtGui.h>

#include "EventPump.h"
#include "PageGuard.h"
#include "QtGuiBackend.h"

namespace pcl {
class ControlPeer;
}

namespace host::qt {

struct QtGui::Impl {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<PageGuard> guard;
  std::unique_ptr<QtGuiBackend> backend;
  std::unique_ptr<EventPump> pump;
};

// The widget of a control when it is on screen: shown and enabled.
QWidget* ShownInputWidget(const pcl::Control& control);

} // namespace host::qt
