// Peers of the drop-down lists: ComboBox (optionally editable) and ViewList.
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>

#include "ControlPeers.h"
#include "QtStrings.h"

namespace pcl {

namespace {

using host::qt::ToPclString;
using host::qt::ToQString;

// Refills the widget only when its items differ from `items`.
void SetItems(QComboBox* box, const QStringList& items) {
  // Items are compared by text and order first, because clear() would reset the widget's current
  // index and close an open popup even when nothing changed.
  bool same = box->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = box->itemText(i) == items[i];
  if (same) return;
  box->clear();
  box->addItems(items);
}

} // namespace

ComboBoxPeer::ComboBoxPeer(ComboBox& box, QWidget* parent)
    : ControlPeer(box, Kind::ComboBox), box_(box), qCombo_(new QComboBox(parent)) {
  // Return in the edit field must not add the text as an item: the items
  // are the control's.
  qCombo_->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(qCombo_);
  // activated fires only when a person picks an item, so the setCurrentIndex calls in SyncState
  // never echo back as selections.
  QObject::connect(qCombo_, &QComboBox::activated, this,
                   [this](int index) { Deliver([&] { box_.DeliverItemSelected(index); }); });
}

void ComboBoxPeer::SyncState() {
  QStringList items;
  for (int i = 0; i < box_.NumberOfItems(); ++i) items << ToQString(box_.ItemText(i));
  SetItems(qCombo_, items);
  qCombo_->setCurrentIndex(box_.CurrentItem());
  // Qt makes a new line edit each time the box becomes editable, so the typing connection is made
  // again at each switch.
  if (box_.IsEditEnabled() != qCombo_->isEditable()) {
    qCombo_->setEditable(box_.IsEditEnabled());
    if (QLineEdit* edit = qCombo_->lineEdit())
      QObject::connect(edit, &QLineEdit::textEdited, this,
                       [this](const QString& text) { Deliver([&] { box_.DeliverEditTyped(ToPclString(text)); }); });
  }
  if (QLineEdit* edit = qCombo_->lineEdit()) {
    const QString text = ToQString(box_.EditText());
    // The text is set only when it differs, so a person's cursor and typing in progress are left
    // alone.
    if (edit->text() != text) edit->setText(text);
  }
}

ViewListPeer::ViewListPeer(ViewList& list, QWidget* parent)
    : ControlPeer(list, Kind::ViewList), list_(list), qCombo_(new QComboBox(parent)) {
  SetWidget(qCombo_);
  QObject::connect(qCombo_, &QComboBox::activated, this, [this](int index) {
    // shown_ holds the rows as of the last sync, so a row index maps straight to its view.
    if (index < 0 || size_t(index) >= shown_.size()) return;
    // The view is copied because the resync after delivery refills shown_.
    const View view = shown_[size_t(index)];
    Deliver([&] { list_.DeliverViewSelected(view); });
  });
}

void ViewListPeer::SyncState() {
  shown_ = list_.Views();
  QStringList items;
  int current = -1;
  const View selected = list_.CurrentView();
  for (size_t i = 0; i < shown_.size(); ++i) {
    const View& view = shown_[i];
    items << (view.IsNull() ? QStringLiteral("<No View Available>") : QString::fromLatin1(view.FullId().c_str()));
    // Two null views compare equal, so a null current view selects the "<No View Available>" row
    // when it is listed; with no match, current stays -1 and nothing is shown selected.
    if (view == selected) current = int(i);
  }
  SetItems(qCombo_, items);
  qCombo_->setCurrentIndex(current);
}

} // namespace pcl
