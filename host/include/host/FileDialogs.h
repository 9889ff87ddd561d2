// Control surface of the file dialogs (pcl/FileDialog.h), for tests and the
// host program. Dialogs take scripted answers in order, open and save dialogs
// alike; with none scripted a dialog is cancelled. Every dialog shown is
// recorded. The program installs a handler that asks a person instead.
// GUI thread only.
#pragma once
#include <deque>
#include <functional>
#include <vector>

#include <pcl/FileDialog.h>

namespace host {

struct FileDialogAnswer {
  bool accepted = false;
  pcl::StringList paths;  // the chosen files; a save dialog takes the first
};

// A dialog that chooses this file, and one that the user cancels.
FileDialogAnswer ChooseFile(const pcl::String& path);
FileDialogAnswer CancelFileDialog();

struct ShownFileDialog {
  bool save = false;  // false: an open-file dialog
  pcl::String caption;
  pcl::String initialPath;
  pcl::Array<pcl::FileFilter> filters;
  bool multipleSelections = false;
  bool overwritePrompt = false;
  FileDialogAnswer answer;
};

void ScriptFileDialogAnswers(std::deque<FileDialogAnswer> answers);
std::vector<ShownFileDialog> ShownFileDialogs();
// Forgets the scripted answers and the record.
void ClearFileDialogs();

// The program's way of asking a person; null (the default) takes the
// scripted answers.
using FileDialogHandler = std::function<FileDialogAnswer(const ShownFileDialog&)>;
void SetFileDialogHandler(FileDialogHandler handler);

} // namespace host
