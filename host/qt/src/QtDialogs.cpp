/*
 * Shows the host's message boxes and file dialogs as modal Qt dialogs, translating button and icon
 * codes through tables. In automatic mode, a zero-delay timer presses a queued or default button
 * once the box's own event loop is running. A file dialog reports accepted only when at least one
 * path was chosen.
 */
#include "QtDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "QtStrings.h"

namespace host::qt {

namespace {

// A code missing from either column maps to the other side's NoButton.
const struct {
  int pcl;
  QMessageBox::StandardButton qt;
} buttons[] = {
    {pcl::StdButton::Ok, QMessageBox::Ok},         {pcl::StdButton::Cancel, QMessageBox::Cancel},
    {pcl::StdButton::Yes, QMessageBox::Yes},       {pcl::StdButton::No, QMessageBox::No},
    {pcl::StdButton::Abort, QMessageBox::Abort},   {pcl::StdButton::Retry, QMessageBox::Retry},
    {pcl::StdButton::Ignore, QMessageBox::Ignore}, {pcl::StdButton::YesToAll, QMessageBox::YesToAll},
    {pcl::StdButton::NoToAll, QMessageBox::NoToAll},
};

QMessageBox::StandardButton QtButton(int pclButton) {
  for (const auto& b : buttons)
    if (b.pcl == pclButton) return b.qt;
  return QMessageBox::NoButton;
}

int PclButton(QMessageBox::StandardButton qtButton) {
  for (const auto& b : buttons)
    if (b.qt == qtButton) return b.pcl;
  return pcl::StdButton::NoButton;
}

QMessageBox::Icon QtIcon(int icon) {
  switch (icon) {
  case pcl::StdIcon::Question: return QMessageBox::Question;
  case pcl::StdIcon::Information: return QMessageBox::Information;
  case pcl::StdIcon::Warning: return QMessageBox::Warning;
  case pcl::StdIcon::Error: return QMessageBox::Critical;
  default: return QMessageBox::NoIcon;
  }
}

// "JPEG (*.jpg *.jpeg)"; "*" stands for any file.
QString FilterText(const pcl::FileFilter& filter) {
  QStringList patterns;
  for (const pcl::String& extension : filter.Extensions()) {
    const QString e = ToQString(extension);
    // A bare "*" stays as it is rather than becoming "**". Other extensions get a leading star, so
    // ".jpg" becomes "*.jpg".
    patterns << (e == QLatin1String("*") ? e : QLatin1Char('*') + e);
  }
  return ToQString(filter.Description()) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

int ExecuteMessageBox(const pcl::MessageBox& box, bool automatic, std::deque<int>& answers) {
  QMessageBox dialog(QtIcon(box.Icon()), ToQString(box.Caption()), ToQString(box.Text()), QMessageBox::NoButton,
                     QApplication::activeWindow());
  // The text is the module's, and may quote outside input: never markup.
  dialog.setTextFormat(Qt::PlainText);
  QMessageBox::StandardButtons shown;
  // The host box has three button slots. Codes with no Qt button are skipped, and a box left with
  // none gets Ok so it can still be closed.
  for (int i = 0; i < 3; ++i)
    if (QMessageBox::StandardButton b = QtButton(box.Button(i)); b != QMessageBox::NoButton) shown |= b;
  if (shown == QMessageBox::NoButton) shown = QMessageBox::Ok;
  dialog.setStandardButtons(shown);
  // A zero default falls back to the first slot, even when that slot is empty.
  const int defaultButton = box.DefaultButton() != 0 ? box.DefaultButton() : box.Button(0);
  if (QtButton(defaultButton) != QMessageBox::NoButton) dialog.setDefaultButton(QtButton(defaultButton));
  if (QtButton(box.EscapeButton()) != QMessageBox::NoButton) dialog.setEscapeButton(QtButton(box.EscapeButton()));
  // The queue is consumed only in automatic mode. Each box takes at most one answer from its
  // front.
  if (automatic) {
    int answer = defaultButton;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    // Pressed once the box is on screen, through the box's own button.
    QTimer::singleShot(0, &dialog, [&dialog, answer] {
      if (QAbstractButton* button = dialog.button(QtButton(answer))) button->click();
      else dialog.reject();
    });
  }
  dialog.exec();
  QAbstractButton* clicked = dialog.clickedButton();
  // If the box closes without a button, for example on reject when there is no escape button, the
  // host's escape code is returned, which may be zero.
  return clicked != nullptr ? PclButton(dialog.standardButton(clicked)) : box.EscapeButton();
}

FileDialogAnswer AskForFile(const ShownFileDialog& shown) {
  QFileDialog dialog(QApplication::activeWindow(), ToQString(shown.caption), ToQString(shown.initialPath));
  QStringList filters;
  for (const pcl::FileFilter& filter : shown.filters) filters << FilterText(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (shown.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Overwrite confirmation is turned off only when the host asks for no prompt.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !shown.overwritePrompt);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(shown.multipleSelections ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  FileDialogAnswer answer;
  // On cancel, the default answer is returned with no paths.
  if (dialog.exec() != QDialog::Accepted) return answer;
  for (const QString& file : dialog.selectedFiles()) answer.paths.Add(ToPclString(file));
  answer.accepted = !answer.paths.IsEmpty();
  return answer;
}

} // namespace host::qt
