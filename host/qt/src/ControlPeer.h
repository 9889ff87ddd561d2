// A control's widget on screen. The backend makes one for each control of a
// shown window: it shows the control's state (Sync, after every change the
// control reports) and turns the widget's input into the control's Deliver*
// calls, so that the module receives exactly the events the in-memory driver
// fires. The control keeps its state; the widget only mirrors it.
#pragma once
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

#include <pcl/Control.h>

namespace pcl {

class ControlPeer : public QObject {
public:
  enum class Kind { Container, Label, Edit, Editor, TextBox, ComboBox, ViewList, Button, SectionBar, Numeric, WebView };

  ControlPeer(Control& control, Kind kind);
  // Deletes the widget (and with it the widgets inside it) when it is still there.
  ~ControlPeer() override;

  Kind PeerKind() const { return kind_; }
  // Null once the control is gone.
  Control* Owner() const { return control_; }
  QWidget* Widget() const { return widget_; }
  // The widget that holds the control's layout and its children's widgets.
  virtual QWidget* ContentWidget() const { return widget_; }
  // The widget that takes typing and key presses.
  virtual QWidget* InputWidget() const { return widget_; }
  // What a person sees the control called (a caption or title); empty when none.
  virtual String Name() const { return String(); }

  // A top-level window: shown and hidden by the backend, titled, and told its size.
  void SetTopLevel();
  bool IsTopLevel() const { return topLevel_; }

  // Copies the control's state to the widget.
  void Sync();
  // One of the controls this widget stands for is being destroyed: the peer
  // lets go of all of them; it and its widget go at the next turn of Qt's
  // loop (it may be inside one of its own signal handlers now).
  void Detach();
  // Every control this widget stands for (a numeric control and its parts).
  const std::vector<Control*>& Parts() const { return parts_; }

protected:
  // The widget, made by the derived peer with its parent widget; input
  // events of its input widget are watched from here on.
  void SetWidget(QWidget* widget);
  void AddPart(Control& part);
  virtual void SyncState() = 0;
  // Runs a Deliver* call of the control while it exists, then (resync)
  // shows the control's state again: the control may have refused the
  // input, and the widget must not show what the control does not hold.
  template <class F> void Deliver(F&& deliver, bool resync = true) {
    if (control_ == nullptr || syncing_) return;
    deliver();
    if (resync && control_ != nullptr) Sync();
  }
  bool Syncing() const { return syncing_; }
  // Minimum or fixed size of a control on its widget.
  static void SyncSize(const Control& control, QWidget* widget);
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void SyncCommon();

  Control* control_;
  Kind kind_;
  QPointer<QWidget> widget_;
  std::vector<Control*> parts_;
  bool syncing_ = false;
  bool topLevel_ = false;
};

} // namespace pcl
