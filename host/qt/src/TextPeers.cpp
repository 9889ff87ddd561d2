// Peers of the text controls: Label, Edit, CodeEditor and TextBox. Texts are
// shown as plain text: labels and boxes show what the module wrote, which may
// quote image metadata, and must never be read as markup.
#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ControlPeers.h"
#include "QtStrings.h"

namespace pcl {

namespace {

using host::qt::ToPclString;
using host::qt::ToQString;

Qt::Alignment QtAlignment(unsigned align) {
  Qt::Alignment out;
  if (align & TextAlign::Left) out |= Qt::AlignLeft;
  if (align & TextAlign::Right) out |= Qt::AlignRight;
  if (align & TextAlign::HorzCenter) out |= Qt::AlignHCenter;
  if (align & TextAlign::Justify) out |= Qt::AlignJustify;
  if (align & TextAlign::Top) out |= Qt::AlignTop;
  if (align & TextAlign::Bottom) out |= Qt::AlignBottom;
  if (align & TextAlign::VertCenter) out |= Qt::AlignVCenter;
  return out;
}

// A plain-text editor that asks for its minimum height rather than Qt's
// roomy default, as the host's editors do; the layout's stretch decides the rest.
class CompactPlainTextEdit : public QPlainTextEdit {
public:
  explicit CompactPlainTextEdit(QWidget* parent) : QPlainTextEdit(parent) {}
  QSize sizeHint() const override {
    QSize size = QPlainTextEdit::sizeHint();
    size.setHeight(std::max(minimumHeight(), fontMetrics().lineSpacing() * 3 + 2 * frameWidth()));
    return size;
  }
};

// Replaces the editor's text only when it differs, so that the cursor
// stays where the person left it.
void SetPlainText(QPlainTextEdit* editor, const String& text) {
  const QString q = ToQString(text);
  if (editor->toPlainText() != q) editor->setPlainText(q);
}

} // namespace

LabelPeer::LabelPeer(Label& label, QWidget* parent)
    : ControlPeer(label, Kind::Label), label_(label), qLabel_(new QLabel(parent)) {
  qLabel_->setTextFormat(Qt::PlainText);
  SetWidget(qLabel_);
}

void LabelPeer::SyncState() {
  qLabel_->setText(ToQString(label_.Text()));
  qLabel_->setAlignment(QtAlignment(label_.TextAlignment()));
}

EditPeer::EditPeer(Edit& edit, QWidget* parent)
    : ControlPeer(edit, Kind::Edit), edit_(edit), qEdit_(new QLineEdit(parent)) {
  SetWidget(qEdit_);
  // textEdited and editingFinished come from a person only, never from setText.
  QObject::connect(qEdit_, &QLineEdit::textEdited, this,
                   [this](const QString& text) { Deliver([&] { edit_.DeliverTyped(ToPclString(text)); }); });
  QObject::connect(qEdit_, &QLineEdit::editingFinished, this, [this] { Deliver([&] { edit_.DeliverEditCompleted(); }); });
}

void EditPeer::SyncState() {
  const QString text = ToQString(edit_.Text());
  if (qEdit_->text() != text) qEdit_->setText(text);
  qEdit_->setReadOnly(edit_.IsReadOnly());
  qEdit_->setEchoMode(edit_.IsPasswordMode() ? QLineEdit::Password : QLineEdit::Normal);
}

CodeEditorPeer::CodeEditorPeer(CodeEditor& editor, QWidget* parent)
    : ControlPeer(editor, Kind::Editor), editor_(editor), qText_(new CompactPlainTextEdit(parent)) {
  SetWidget(qText_);
  QObject::connect(qText_, &QPlainTextEdit::textChanged, this, [this] {
    Deliver([&] { editor_.DeliverTyped(ToPclString(qText_->toPlainText())); });
  });
}

void CodeEditorPeer::SyncState() {
  SetPlainText(qText_, editor_.Text());
  qText_->setReadOnly(editor_.IsReadOnly());
  qText_->setLineWrapMode(editor_.IsDynamicWordWrapEnabled() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TextBoxPeer::TextBoxPeer(TextBox& box, QWidget* parent)
    : ControlPeer(box, Kind::TextBox), box_(box), qText_(new CompactPlainTextEdit(parent)) {
  SetWidget(qText_);
  QObject::connect(qText_, &QPlainTextEdit::textChanged, this, [this] {
    Deliver([&] { box_.DeliverTyped(ToPclString(qText_->toPlainText())); });
  });
}

void TextBoxPeer::SyncState() {
  SetPlainText(qText_, box_.Text());
  qText_->setReadOnly(box_.IsReadOnly());
}

} // namespace pcl
