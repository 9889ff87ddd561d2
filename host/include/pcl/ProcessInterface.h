// A process's interface window: a control that is also a child of the
// module object in the meta-object tree. The host calls the virtual
// functions below; image notifications reach interfaces that want them.
#pragma once
#include <pcl/Control.h>
#include <pcl/MetaObject.h>
#include <pcl/String.h>

namespace pcl {

class MetaProcess;
class ProcessImplementation;
class View;

// Controls of the interface's control bar.
namespace InterfaceFeature {
enum : unsigned {
  None = 0x00000000,
  DragObject = 0x00000001,
  ApplyToViewButton = 0x00000002,
  ApplyGlobalButton = 0x00000004,
  RealTimeButton = 0x00000008,
  ExecuteButton = 0x00000010,
  CancelButton = 0x00000020,
  BrowseDocumentationButton = 0x00000040,
  ResetButton = 0x00000080,
  Default = DragObject | ApplyToViewButton | ApplyGlobalButton | BrowseDocumentationButton | ResetButton
};
}
typedef unsigned InterfaceFeatures;

class ProcessInterface : public Control, public MetaObject {
public:
  // Throws Error ("ProcessInterface: Module not initialized - illegal
  // ProcessInterface instantiation") while no module object exists.
  ProcessInterface();
  ~ProcessInterface() override;

  virtual IsoString Id() const { return IsoString(); }
  virtual MetaProcess* Process() const { return nullptr; }
  virtual IsoString IconImageSVG() const { return IsoString(); }
  virtual String IconImageSVGFile() const { return String(); }
  virtual InterfaceFeatures Features() const { return InterfaceFeature::Default; }
  virtual void ApplyInstance() const {}
  virtual void ResetInstance() {}
  // Shows the interface. dynamic: whether it enters a dynamic mode; flags:
  // host launch flags.
  virtual bool Launch(const MetaProcess& process, const ProcessImplementation* instance, bool& dynamic,
                      unsigned& flags);
  virtual ProcessImplementation* NewProcess() const { return nullptr; }
  virtual bool ValidateProcess(const ProcessImplementation& instance, String& whyNot) const;
  virtual bool RequiresInstanceValidation() const { return false; }
  virtual bool ImportProcess(const ProcessImplementation&) { return false; }
  virtual bool WantsImageNotifications() const { return false; }
  virtual void ImageUpdated(const View&) {}
  virtual void ImageFocused(const View&) {}
};

} // namespace pcl
