// The widget peers of the stand-in's control classes.
#pragma once
#include <QPointer>

#include <pcl/Button.h>
#include <pcl/CodeEditor.h>
#include <pcl/ComboBox.h>
#include <pcl/Edit.h>
#include <pcl/Label.h>
#include <pcl/NumericControl.h>
#include <pcl/SectionBar.h>
#include <pcl/TextBox.h>
#include <pcl/ViewList.h>

#include "ControlPeer.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace host::qt {
class PageGuard;
}

namespace pcl {

// The peer of a control of the control's kind, its widget a child of
// `parent` (null: not yet placed). Every kind the stand-in has; an unknown
// derived class is shown as a container.
// A section that scrolls (`scrollingSection`) is shown in a scroll area.
ControlPeer* MakeControlPeer(Control& control, QWidget* parent, host::qt::PageGuard& guard,
                             bool scrollingSection = false);

// A plain control: a widget that holds the layout of its sizer.
class ContainerPeer : public ControlPeer {
public:
  // A scrolling container asks for its content's whole height but takes
  // what the window leaves it, and scrolls its content vertically.
  ContainerPeer(Control& control, QWidget* parent, bool scrolls = false);
  QWidget* ContentWidget() const override { return content_; }

protected:
  void SyncState() override {}

private:
  QPointer<QWidget> content_;
};

class LabelPeer : public ControlPeer {
public:
  LabelPeer(Label& label, QWidget* parent);

protected:
  void SyncState() override;

private:
  Label& label_;
  QLabel* qLabel_;
};

class EditPeer : public ControlPeer {
public:
  EditPeer(Edit& edit, QWidget* parent);

protected:
  void SyncState() override;

private:
  Edit& edit_;
  QLineEdit* qEdit_;
};

// CodeEditor and TextBox: multi-line plain text (a text box shows the plain
// text of its markup).
class CodeEditorPeer : public ControlPeer {
public:
  CodeEditorPeer(CodeEditor& editor, QWidget* parent);

protected:
  void SyncState() override;

private:
  CodeEditor& editor_;
  QPlainTextEdit* qText_;
};

class TextBoxPeer : public ControlPeer {
public:
  TextBoxPeer(TextBox& box, QWidget* parent);

protected:
  void SyncState() override;

private:
  TextBox& box_;
  QPlainTextEdit* qText_;
};

class ComboBoxPeer : public ControlPeer {
public:
  ComboBoxPeer(ComboBox& box, QWidget* parent);

protected:
  void SyncState() override;

private:
  ComboBox& box_;
  QComboBox* qCombo_;
};

class ViewListPeer : public ControlPeer {
public:
  ViewListPeer(ViewList& list, QWidget* parent);

protected:
  void SyncState() override;

private:
  ViewList& list_;
  QComboBox* qCombo_;
  std::vector<View> shown_;  // the views in the widget's order
};

// Push buttons, tool buttons and check boxes.
class ButtonPeer : public ControlPeer {
public:
  ButtonPeer(Button& button, QWidget* parent);
  String Name() const override;

protected:
  void SyncState() override;

private:
  Button& button_;
  QAbstractButton* qButton_;
};

// A flat bar with the section's title and an arrow showing whether the
// section is expanded; a click toggles it.
class SectionBarPeer : public ControlPeer {
public:
  SectionBarPeer(SectionBar& bar, QWidget* parent);
  String Name() const override { return bar_.Title(); }

protected:
  void SyncState() override;

private:
  SectionBar& bar_;
  QToolButton* qBar_;
};

// NumericEdit and NumericControl: the label, the edit field and (for a
// NumericControl) the slider in one row; the parts' own changes reach this
// peer too.
class NumericPeer : public ControlPeer {
public:
  NumericPeer(NumericEdit& control, QWidget* parent);
  QWidget* InputWidget() const override;
  String Name() const override { return control_.label.Text(); }

protected:
  void SyncState() override;

private:
  void SliderMoved(int position);

  NumericEdit& control_;
  Slider* sliderPart_;  // null for a NumericEdit
  QLabel* label_;
  QLineEdit* edit_;
  QSlider* slider_ = nullptr;
  bool editing_ = false;  // the field holds a value being typed
};

} // namespace pcl
