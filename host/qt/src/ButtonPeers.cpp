// Peers of the buttons (push buttons, tool buttons, check boxes) and of the
// section bars.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "ControlPeers.h"
#include "QtStrings.h"

namespace pcl {

namespace {

using host::qt::ToQString;

// The stand-in keeps only the names of the host's icons; a few are shown
// with the nearest of Qt's standard icons, by the file's base name.
QIcon IconFor(const Bitmap& bitmap) {
  static const struct {
    const char* name;
    QStyle::StandardPixmap pixmap;
  } icons[] = {
      {"pin", QStyle::SP_ArrowDown},
      {"control-multiple-selection", QStyle::SP_FileDialogListView},
      {"refresh", QStyle::SP_BrowserReload},
      {"select-view", QStyle::SP_FileDialogContentsView},
      {"camera", QStyle::SP_DesktopIcon},
  };
  const QString path = ToQString(bitmap.ResourcePath());
  const QString base = path.section('/', -1).section('.', 0, 0);
  for (const auto& icon : icons)
    if (base == QLatin1String(icon.name)) return QApplication::style()->standardIcon(icon.pixmap);
  return QIcon();
}

// A caption as Qt shows it: '&' would otherwise mark a shortcut letter.
QString Caption(const String& text) { return ToQString(text).replace('&', QStringLiteral("&&")); }

QAbstractButton* MakeButtonWidget(Button& button, QWidget* parent) {
  if (dynamic_cast<CheckBox*>(&button) != nullptr) return new QCheckBox(parent);
  if (dynamic_cast<ToolButton*>(&button) != nullptr) return new QToolButton(parent);
  return new QPushButton(parent);
}

} // namespace

ButtonPeer::ButtonPeer(Button& button, QWidget* parent)
    : ControlPeer(button, Kind::Button), button_(button), qButton_(MakeButtonWidget(button, parent)) {
  SetWidget(qButton_);
  QObject::connect(qButton_, &QAbstractButton::clicked, this, [this] { Deliver([&] { button_.DeliverClick(); }); });
}

String ButtonPeer::Name() const { return button_.Text(); }

void ButtonPeer::SyncState() {
  const QIcon icon = IconFor(button_.Icon());
  QString text = Caption(button_.Text());
  if (text.isEmpty() && icon.isNull() && !button_.Icon().IsNull())
    text = ToQString(button_.Icon().ResourcePath()).section('/', -1).section('.', 0, 0);
  qButton_->setText(text);
  qButton_->setIcon(icon);
  if (auto* tool = qobject_cast<QToolButton*>(qButton_))
    tool->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  if (auto* push = qobject_cast<QPushButton*>(qButton_)) push->setDefault(button_.IsDefault());
  if (qobject_cast<QCheckBox*>(qButton_) == nullptr) qButton_->setCheckable(button_.IsCheckable());
  qButton_->setChecked(button_.IsChecked());
  if (auto* tool = qobject_cast<QToolButton*>(qButton_)) {
    // A checkable tool button is flat while off and sunken while on, as Qt
    // draws a checked tool button; raised while off, both states would look
    // nearly alike.
    tool->setAutoRaise(button_.IsCheckable());
  }
}

SectionBarPeer::SectionBarPeer(SectionBar& bar, QWidget* parent)
    : ControlPeer(bar, Kind::SectionBar), bar_(bar), qBar_(new QToolButton(parent)) {
  qBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  qBar_->setAutoRaise(true);
  qBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont font = qBar_->font();
  font.setBold(true);
  qBar_->setFont(font);
  SetWidget(qBar_);
  QObject::connect(qBar_, &QToolButton::clicked, this, [this] { Deliver([&] { bar_.DeliverToggle(); }); });
}

void SectionBarPeer::SyncState() {
  qBar_->setText(Caption(bar_.Title()));
  qBar_->setArrowType(bar_.IsExpanded() ? Qt::DownArrow : Qt::RightArrow);
}

} // namespace pcl
