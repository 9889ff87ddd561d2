// A process instance: the parameter values of one application of a process,
// executed by the host on a view or globally.
#pragma once
#include <pcl/String.h>

namespace pcl {

class ImageVariant;
class ImageWindow;
class MetaParameter;
class MetaProcess;
class View;

// What the host saves for undo before executing on a view.
namespace UndoFlag {
enum : uint32 {
  DefaultMode = 0x0000,
  PixelData = 0x0001,
  RGBWS = 0x0002,
  Keywords = 0x0004,
  Properties = 0x0008,
  All = 0x000F,
};
} // namespace UndoFlag
using UndoFlags = uint32;

class ProcessImplementation {
public:
  // Throws Error when `process` is null.
  explicit ProcessImplementation(const MetaProcess* process);
  ProcessImplementation(const ProcessImplementation&) = default;
  ProcessImplementation& operator=(const ProcessImplementation&) = default;
  virtual ~ProcessImplementation();

  const MetaProcess* Meta() const { return meta_; }

  // Copies the parameter values of another instance; the base copies nothing.
  virtual void Assign(const ProcessImplementation& source) {}

  virtual bool IsHistoryUpdater(const View& view) const { return true; }
  virtual bool IsMaskable(const View& view, const ImageWindow& mask) const { return true; }
  virtual UndoFlags UndoMode(const View& view) const { return UndoFlag::DefaultMode; }
  virtual bool CanExecuteOn(const View& view, String& whyNot) const { return true; }
  virtual bool CanExecuteOn(const ImageVariant& image, String& whyNot) const;
  virtual bool BeforeExecution(View& view) { return true; }
  virtual bool ExecuteOn(View& view) { return false; }
  virtual bool ExecuteOn(ImageVariant& image, const IsoString& hints) { return false; }
  virtual bool CanExecuteGlobal(String& whyNot) const;
  virtual bool BeforeGlobalExecution() { return true; }
  virtual bool ExecuteGlobal() { return false; }
  virtual void Initialize() {}
  virtual bool Validate(String& info) { return true; }

  // Generic parameter protocol: the address of a value, room for a variable
  // length value (strings), and its current length in elements.
  virtual void* LockParameter(const MetaParameter* parameter, size_type tableRow) { return nullptr; }
  virtual void UnlockParameter(const MetaParameter* parameter, size_type tableRow) {}
  virtual bool ValidateParameter(void* value, const MetaParameter* parameter, size_type tableRow) const { return true; }
  virtual bool AllocateParameter(size_type sizeOrLength, const MetaParameter* parameter, size_type tableRow) { return false; }
  virtual size_type ParameterLength(const MetaParameter* parameter, size_type tableRow) const { return 0; }

  // The host's execution sequence on a view: CanExecuteOn (a refusal is
  // written to the console as a critical line and gives false),
  // BeforeExecution, ExecuteOn. Errors of the instance propagate.
  bool LaunchOn(View& view);
  // LaunchOn on the current view of the active image window; false when
  // there is no active window.
  bool LaunchOnCurrentView();
  // CanExecuteGlobal, BeforeGlobalExecution, ExecuteGlobal.
  bool LaunchGlobal();
  // Opens the process's default interface with this instance: returns what
  // the interface's Launch returns, false when the process has none.
  bool LaunchInterface() const;

private:
  bool ExecuteOnView(View& view);

  const MetaProcess* meta_;
};

} // namespace pcl
