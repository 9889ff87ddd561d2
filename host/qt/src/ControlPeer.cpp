#include "ControlPeer.h"

#include <QEvent>
#include <QKeyEvent>
#include <QResizeEvent>

#include "KeyMapping.h"
#include "QtStrings.h"

namespace pcl {

ControlPeer::ControlPeer(Control& control, Kind kind) : control_(&control), kind_(kind) { AddPart(control); }

ControlPeer::~ControlPeer() {
  for (Control* part : parts_)
    if (part->Peer() == this) part->SetPeer(nullptr);
  delete widget_.data();
}

void ControlPeer::SetTopLevel() { topLevel_ = true; }

void ControlPeer::SetWidget(QWidget* widget) {
  widget_ = widget;
  InputWidget()->installEventFilter(this);
}

void ControlPeer::AddPart(Control& part) {
  parts_.push_back(&part);
  part.SetPeer(this);
}

void ControlPeer::Sync() {
  if (control_ == nullptr || widget_ == nullptr) return;
  const bool outer = !syncing_;
  syncing_ = true;
  SyncCommon();
  SyncState();
  if (outer) syncing_ = false;
}

void ControlPeer::SyncCommon() {
  Control& c = *control_;
  QWidget* w = widget_;
  w->setEnabled(c.IsEnabled());
  w->setToolTip(host::qt::ToQString(c.ToolTip()));
  if (topLevel_) {
    w->setWindowTitle(host::qt::ToQString(c.WindowTitle()));
    w->setWindowOpacity(c.WindowOpacity());
    return;
  }
  // A widget not yet placed in a window is never shown: it would open as a
  // window of its own.
  if (w->parentWidget() != nullptr) w->setVisible(c.IsVisible());
  SyncSize(c, w);
  if (c.HasFocus() && !InputWidget()->hasFocus()) InputWidget()->setFocus(Qt::OtherFocusReason);
}

void ControlPeer::SyncSize(const Control& c, QWidget* w) {
  if (c.IsFixedWidth()) {
    w->setFixedWidth(c.MinWidth());
  } else {
    w->setMinimumWidth(c.MinWidth());
    w->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  if (c.IsFixedHeight()) {
    w->setFixedHeight(c.MinHeight());
  } else {
    w->setMinimumHeight(c.MinHeight());
    w->setMaximumHeight(QWIDGETSIZE_MAX);
  }
}

void ControlPeer::Detach() {
  for (Control* part : parts_)
    if (part->Peer() == this) part->SetPeer(nullptr);
  parts_.clear();
  control_ = nullptr;
  if (widget_ != nullptr) {
    widget_->hide();
    widget_->deleteLater();
  }
  deleteLater();
}

bool ControlPeer::eventFilter(QObject* watched, QEvent* event) {
  if (control_ == nullptr || syncing_) return false;
  // A container takes no input of its own: keys its children leave
  // unhandled and its focus stay with Qt.
  if (kind_ == Kind::Container && event->type() != QEvent::Resize) return false;
  switch (event->type()) {
  case QEvent::KeyPress: {
    auto* key = static_cast<QKeyEvent*>(event);
    bool consumed = false;
    // The widget has not seen the key yet: showing the control's state now
    // would undo what the person is typing.
    Deliver(
      [&] {
        consumed = control_->DeliverKeyPress(host::qt::PclKey(key->key()), host::qt::PclModifiers(key->modifiers()));
      },
      false);
    return consumed;
  }
  case QEvent::FocusIn:
    Deliver([&] { control_->DeliverGetFocus(); }, false);
    return false;
  case QEvent::Resize:
    // The window's size is the control's size (the module keeps it).
    if (topLevel_ && watched == widget_) {
      const QSize size = static_cast<QResizeEvent*>(event)->size();
      control_->Resize(size.width(), size.height());
    }
    return false;
  default:
    return false;
  }
}

} // namespace pcl
