// The module object: one per module file, the root of its meta-object tree.
// Constructing it makes it the module of this file (`pcl::Module`); the host
// library's entry points IdentifyPixInsightModule and
// InitializePixInsightModule read its metadata.
#pragma once
#include <pcl/MetaObject.h>
#include <pcl/String.h>
#include <pcl/Variant.h>

// Marks a function exported from a module file with C linkage.
#define PCL_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace pcl {

class MetaModule : public MetaObject {
public:
  // Throws Error when a module object already exists.
  MetaModule();
  // Destroys the processes and interfaces first, then stops being the module.
  ~MetaModule() override;

  // "PIXINSIGHT_MODULE_VERSION_<major>.<minor>.<release>.<build>.<lang>.<status>"
  virtual const char* Version() const = 0;
  virtual IsoString Name() const = 0;
  virtual String Description() const { return String(); }
  virtual String Company() const { return String(); }
  virtual String Author() const { return String(); }
  virtual String Copyright() const { return String(); }
  virtual String TradeMarks() const { return String(); }
  virtual String OriginalFileName() const { return String(); }
  virtual void GetReleaseDate(int& year, int& month, int& day) const { year = month = day = 0; }
  // Defaults to the module name.
  virtual IsoString UniqueId() const { return Name(); }
  // Notifications sent by the host after initialisation and before unloading.
  virtual void OnLoad() {}
  virtual void OnUnload() {}

  // Runs source code in the host's script engine; language "JavaScript" (or
  // empty). Returns the completion value: a String, number or bool Variant,
  // an invalid Variant for undefined, null and objects. Throws Error for a
  // script error, a fatal engine error, another language, or a call from any
  // thread but the GUI thread.
  Variant EvaluateScript(const String& sourceCode, const IsoString& language = "JavaScript");
};

// The module of this file; null until a MetaModule is constructed.
extern MetaModule* Module;

} // namespace pcl
