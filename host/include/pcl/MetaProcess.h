// A process as the host sees it: identity, description, icon, instance
// factory and command line. A child of the module object; owns its parameters.
#pragma once
#include <pcl/MetaObject.h>
#include <pcl/StringList.h>

namespace pcl {

class MetaParameter;
class ProcessImplementation;
class ProcessInterface;

class MetaProcess : public MetaObject {
public:
  // Throws Error ("MetaProcess: Module not initialized - illegal MetaProcess
  // instantiation.") while no module object exists.
  MetaProcess();
  ~MetaProcess() override;

  virtual IsoString Id() const = 0;
  virtual IsoString Category() const { return IsoString(); }
  virtual uint32 Version() const { return 0; }
  virtual String Description() const { return String(); }
  virtual IsoString IconImageSVG() const { return IsoString(); }
  virtual String IconImageSVGFile() const { return String(); }
  virtual ProcessInterface* DefaultInterface() const { return nullptr; }
  // Comma-separated identifiers the process was known by before.
  virtual IsoString Aliases() const { return IsoString(); }
  virtual String ScriptComment() const { return String(); }

  virtual bool CanProcessViews() const { return true; }
  virtual bool CanProcessGlobal() const { return true; }
  virtual bool CanProcessImages() const { return false; }
  virtual bool CanEditPreferences() const { return false; }
  virtual bool CanBrowseDocumentation() const { return true; }
  virtual bool IsAssignable() const { return true; }
  virtual bool NeedsInitialization() const { return false; }
  virtual bool NeedsValidation() const { return false; }
  virtual bool PrefersGlobalExecution() const { return false; }
  virtual bool CanProcessCommandLines() const { return false; }

  // New instances; the caller owns them.
  virtual ProcessImplementation* Create() const = 0;
  virtual ProcessImplementation* Clone(const ProcessImplementation& source) const = 0;
  // Runs the process's command line; the base refuses (Error).
  virtual int ProcessCommandLine(const StringList& arguments) const;

  // The parameters in the order they were constructed.
  Array<const MetaParameter*> Parameters() const;
};

} // namespace pcl
