/*
 * Message boxes that record every box shown and take their answer either from the installed GUI
 * backend or from a queue of scripted answers. ScriptMessageBoxAnswers fills the queue and each
 * Execute without a backend pops one answer, falling back to the default button, then to the first
 * button, once the queue is empty. Shown boxes pile up until ClearMessageBoxes or
 * ResetMessageBoxes, and every access goes through the one mutex.
 */
#include <pcl/MessageBox.h>

#include <mutex>

#include <host/GuiBackend.h>
#include <host/GuiDriver.h>

#include "GuiSettings.h"

namespace host {

namespace {

struct Boxes {
  std::mutex mutex;
  std::deque<int> answers;
  std::vector<ShownMessageBox> shown;
};

Boxes& TheBoxes() {
  // Never destroyed, so calls made during static destruction still find the boxes.
  static Boxes* boxes = new Boxes;
  return *boxes;
}

} // namespace

void ScriptMessageBoxAnswers(std::deque<int> answers) {
  std::lock_guard<std::mutex> lock(TheBoxes().mutex);
  TheBoxes().answers = std::move(answers);
}

std::vector<ShownMessageBox> ShownMessageBoxes() {
  std::lock_guard<std::mutex> lock(TheBoxes().mutex);
  return TheBoxes().shown;
}

void ClearMessageBoxes() {
  std::lock_guard<std::mutex> lock(TheBoxes().mutex);
  TheBoxes().shown.clear();
}

namespace gui {
void ResetMessageBoxes() {
  std::lock_guard<std::mutex> lock(TheBoxes().mutex);
  TheBoxes().answers.clear();
  TheBoxes().shown.clear();
}
} // namespace gui

} // namespace host

namespace pcl {

MessageBox::MessageBox(const String& text, const String& caption, int icon, int button0, int button1, int button2,
                       int defaultButton, int escapeButton)
    : text_(text), caption_(caption), icon_(icon), buttons_{button0, button1, button2},
      defaultButton_(defaultButton), escapeButton_(escapeButton) {}

// Indices outside 0 to 2 give NoButton instead of reading past the three stored buttons.
int MessageBox::Button(int index) const { return index >= 0 && index < 3 ? buttons_[index] : StdButton::NoButton; }

int MessageBox::Execute() {
  host::ShownMessageBox record;
  record.caption = caption_;
  record.text = text_;
  record.icon = icon_;
  for (int i = 0; i < 3; ++i) record.buttons[i] = buttons_[i];
  record.defaultButton = defaultButton_;
  record.escapeButton = escapeButton_;
  if (host::GuiBackend* backend = host::CurrentGuiBackend()) {
    record.answer = backend->ExecuteMessageBox(*this);
  } else {
    host::Boxes& boxes = host::TheBoxes();
    std::lock_guard<std::mutex> lock(boxes.mutex);
    if (!boxes.answers.empty()) {
      record.answer = boxes.answers.front();
      boxes.answers.pop_front();
    } else {
      // With no scripted answer left, a default of 0 falls back to button0; any nonzero default
      // wins.
      record.answer = defaultButton_ != 0 ? defaultButton_ : buttons_[0];
    }
  }
  // The backend call runs without the lock held, so the lock is taken again here to record the
  // box.
  std::lock_guard<std::mutex> lock(host::TheBoxes().mutex);
  host::TheBoxes().shown.push_back(record);
  return record.answer;
}

} // namespace pcl
