// The peer of NumericEdit and NumericControl: one row of label, edit field
// and slider. A value typed into the field or set with the slider goes to
// the control, which clamps and rounds it; the row then shows the result.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>

#include <cmath>

#include "ControlPeers.h"
#include "QtStrings.h"

namespace pcl {

using host::qt::ToQString;

NumericPeer::NumericPeer(NumericEdit& control, QWidget* parent)
    : ControlPeer(control, Kind::Numeric), control_(control),
      sliderPart_(dynamic_cast<NumericControl*>(&control) != nullptr ? &static_cast<NumericControl&>(control).slider
                                                                       : nullptr) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  label_ = new QLabel(row);
  label_->setTextFormat(Qt::PlainText);
  edit_ = new QLineEdit(row);
  layout->addWidget(label_);
  layout->addWidget(edit_);
  AddPart(control.label);
  AddPart(control.edit);
  if (sliderPart_ != nullptr) {
    AddPart(*sliderPart_);
    slider_ = new QSlider(Qt::Horizontal, row);
    layout->addWidget(slider_, 100);
    QObject::connect(slider_, &QSlider::valueChanged, this, &NumericPeer::SliderMoved);
  }
  SetWidget(row);
  QObject::connect(edit_, &QLineEdit::textEdited, this, [this] { editing_ = true; });
  QObject::connect(edit_, &QLineEdit::editingFinished, this, [this] {
    editing_ = false;
    bool ok = false;
    const double value = QLocale::c().toDouble(edit_->text().trimmed(), &ok);
    if (ok)
      Deliver([&] { control_.DeliverValue(value); });
    else
      Sync();  // not a number: the field shows the value again
  });
}

QWidget* NumericPeer::InputWidget() const { return edit_; }

void NumericPeer::SliderMoved(int position) {
  const int low = sliderPart_->MinValue(), high = sliderPart_->MaxValue();
  if (high <= low) return;
  const double value =
    control_.LowerBound() + double(position - low) / double(high - low) * (control_.UpperBound() - control_.LowerBound());
  Deliver([&] { control_.DeliverValue(value); });
}

void NumericPeer::SyncState() {
  label_->setText(ToQString(control_.label.Text()));
  label_->setVisible(control_.label.IsVisible());
  SyncSize(control_.label, label_);
  // A value being typed stays until the person finishes it.
  const QString text = ToQString(control_.edit.Text());
  if (!editing_ && edit_->text() != text) edit_->setText(text);
  edit_->setReadOnly(control_.edit.IsReadOnly());
  edit_->setEnabled(control_.edit.IsEnabled());
  SyncSize(control_.edit, edit_);
  if (slider_ != nullptr) {
    const int low = sliderPart_->MinValue(), high = sliderPart_->MaxValue();
    slider_->setRange(low, high);
    const double span = control_.UpperBound() - control_.LowerBound();
    const double fraction = span > 0 ? (control_.Value() - control_.LowerBound()) / span : 0.0;
    slider_->setValue(low + int(std::lround(fraction * (high - low))));
    slider_->setEnabled(sliderPart_->IsEnabled());
    slider_->setVisible(sliderPart_->IsVisible());
    SyncSize(*sliderPart_, slider_);
  }
}

} // namespace pcl
