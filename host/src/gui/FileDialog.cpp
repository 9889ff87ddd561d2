/*
 * Answers file dialogs without showing a window: each Execute builds a record of what the dialog
 * asked, and Ask answers it from an installed handler, else from the front of a scripted queue,
 * else with a default answer. Every record is kept with its answer so ShownFileDialogs can report
 * what was asked, and the dialog objects then copy the accepted paths into their file names.
 */
#include <pcl/FileDialog.h>

#include <host/FileDialogs.h>

namespace host {

namespace {

struct Dialogs {
  std::deque<FileDialogAnswer> answers;
  std::vector<ShownFileDialog> shown;
  FileDialogHandler handler;
};

Dialogs& TheDialogs() {
  // Allocated and never freed, so this state outlives static destruction.
  static Dialogs* dialogs = new Dialogs;
  return *dialogs;
}

FileDialogAnswer Ask(ShownFileDialog record) {
  Dialogs& d = TheDialogs();
  if (d.handler) {
    // An installed handler takes precedence and leaves the scripted queue untouched.
    record.answer = d.handler(record);
  } else if (!d.answers.empty()) {
    record.answer = d.answers.front();
    d.answers.pop_front();
  }
  // An accepted answer with no paths counts as cancelled, so Execute always finds at least one
  // path in an accepted answer.
  if (record.answer.accepted && record.answer.paths.IsEmpty()) record.answer.accepted = false;
  d.shown.push_back(record);
  return record.answer;
}

} // namespace

FileDialogAnswer ChooseFile(const pcl::String& path) {
  FileDialogAnswer a;
  a.accepted = true;
  a.paths.Add(path);
  return a;
}

FileDialogAnswer CancelFileDialog() { return FileDialogAnswer(); }

void ScriptFileDialogAnswers(std::deque<FileDialogAnswer> answers) { TheDialogs().answers = std::move(answers); }

std::vector<ShownFileDialog> ShownFileDialogs() { return TheDialogs().shown; }

void ClearFileDialogs() {
  TheDialogs().answers.clear();
  TheDialogs().shown.clear();
}

void SetFileDialogHandler(FileDialogHandler handler) { TheDialogs().handler = std::move(handler); }

} // namespace host

namespace pcl {

void OpenFileDialog::LoadImageFilters() {
  // The stand-in reads JPEG and PNG files as bitmaps (pcl/Bitmap.h).
  StringList jpeg, png, known;
  for (const char* ext : {".jpg", ".jpeg", ".jpe", ".jfif"}) jpeg.Add(ext);
  png.Add(".png");
  for (const StringList* list : {&jpeg, &png})
    for (const String& ext : *list) known.Add(ext);
  filters_.Clear();
  filters_.Add(FileFilter("All known formats", known));
  filters_.Add(FileFilter("JPEG", jpeg));
  filters_.Add(FileFilter("PNG", png));
  filters_.Add(FileFilter("Any files", StringList(std::vector<String>{"*"})));
}

bool OpenFileDialog::Execute() {
  host::ShownFileDialog record;
  record.caption = caption_;
  record.initialPath = initialPath_;
  record.filters = filters_;
  record.multipleSelections = multiple_;
  host::FileDialogAnswer answer = host::Ask(record);
  // Names are cleared before the answer is checked, so a cancelled dialog leaves no earlier
  // selection behind.
  fileNames_.Clear();
  if (!answer.accepted) return false;
  // A single-selection dialog keeps only the first path, even if the answer holds several.
  if (multiple_)
    fileNames_ = answer.paths;
  else
    fileNames_.Add(answer.paths.First());
  return true;
}

bool SaveFileDialog::Execute() {
  host::ShownFileDialog record;
  record.save = true;
  record.caption = caption_;
  record.initialPath = initialPath_;
  record.filters = filters_;
  record.overwritePrompt = overwritePrompt_;
  host::FileDialogAnswer answer = host::Ask(record);
  fileName_.Clear();
  if (!answer.accepted) return false;
  fileName_ = answer.paths.First();
  return true;
}

} // namespace pcl
