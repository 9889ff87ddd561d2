// The host's modal file dialogs. Execute returns whether the user chose a
// file: in the program a person answers, in tests the answer is scripted
// through the control surface (host/FileDialogs.h). GUI thread only.
#pragma once
#include <pcl/String.h>

namespace pcl {

// One entry of a dialog's file-type list: a description and extensions such
// as ".jpg" (or "*" for any file).
class FileFilter {
public:
  FileFilter() = default;
  FileFilter(const String& description, const StringList& extensions)
      : description_(description), extensions_(extensions) {}

  String Description() const { return description_; }
  void SetDescription(const String& description) { description_ = description; }
  const StringList& Extensions() const { return extensions_; }
  void AddExtension(const String& extension) { extensions_.Add(extension); }

private:
  String description_;
  StringList extensions_;
};

class FileDialog {
public:
  virtual ~FileDialog() = default;

  String Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  // The folder or file the dialog starts from.
  String InitialPath() const { return initialPath_; }
  void SetInitialPath(const String& path) { initialPath_ = path; }
  const Array<FileFilter>& Filters() const { return filters_; }
  void SetFilters(const Array<FileFilter>& filters) { filters_ = filters; }
  void AddFilter(const FileFilter& filter) { filters_.Add(filter); }
  void RemoveFilters() { filters_.Clear(); }

protected:
  String caption_;
  String initialPath_;
  Array<FileFilter> filters_;
};

class OpenFileDialog : public FileDialog {
public:
  void EnableMultipleSelections(bool enable = true) { multiple_ = enable; }
  bool IsMultipleSelection() const { return multiple_; }
  // Replaces the filters with the image formats the host reads as bitmaps,
  // preceded by one entry for all of them, and an entry for any file.
  void LoadImageFilters();

  bool Execute();
  // The chosen files (one unless multiple selections are enabled).
  const StringList& FileNames() const { return fileNames_; }
  String FileName() const { return fileNames_.IsEmpty() ? String() : fileNames_.First(); }

private:
  bool multiple_ = false;
  StringList fileNames_;
};

class SaveFileDialog : public FileDialog {
public:
  // Whether choosing an existing file asks before replacing it (on by default).
  void EnableOverwritePrompt(bool enable = true) { overwritePrompt_ = enable; }
  bool IsOverwritePromptEnabled() const { return overwritePrompt_; }

  bool Execute();
  String FileName() const { return fileName_; }

private:
  bool overwritePrompt_ = true;
  String fileName_;
};

} // namespace pcl
