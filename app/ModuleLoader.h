// A module file loaded the way the host loads one: dlopen, then
// InstallPixInsightModule, IdentifyPixInsightModule and
// InitializePixInsightModule.
#pragma once
#include <string>

#include <host/ModuleControl.h>

class LoadedModule {
public:
  // Throws std::runtime_error naming the step that failed (the module's own
  // reason is on the console).
  LoadedModule(const std::string& path, int installMode);
  // Destroys the module object with its tree, then closes the file.
  ~LoadedModule();

  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& Path() const { return path_; }
  int InstallMode() const { return installMode_; }
  const host_module_description& Description() const { return *description_; }

private:
  void Close();

  std::string path_;
  int installMode_;
  void* handle_ = nullptr;
  const host_module_description* description_ = nullptr;
};
