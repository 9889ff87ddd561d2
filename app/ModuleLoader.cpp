/*
 * Loads a module file with dlopen and looks up its three entry points by name. It then calls
 * install, identify and initialize in that order. If any step throws, Close undoes what was opened
 * before the error is rethrown. Close destroys the module's installed objects before dlclose,
 * because those objects run code from the file.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>
#include <stdexcept>

namespace {

template <class F>
F Resolve(void* handle, const char* name) {
  // Clears any earlier error first, so the dlerror read after a failed dlsym reports this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error(std::string("entry point ") + name + " not found" + (reason ? std::string(": ") + reason : ""));
  }
  return reinterpret_cast<F>(symbol);
}

} // namespace

LoadedModule::LoadedModule(const std::string& path, int installMode) : path_(path), installMode_(installMode) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error("cannot load " + path + (reason ? std::string(": ") + reason : ""));
  }
  try {
    auto install = Resolve<host_install_function>(handle_, "InstallPixInsightModule");
    auto identify = Resolve<host_identify_function>(handle_, "IdentifyPixInsightModule");
    auto initialize = Resolve<host_initialize_function>(handle_, "InitializePixInsightModule");
    if (int code = install(installMode); code != 0)
      throw std::runtime_error("InstallPixInsightModule failed with code " + std::to_string(code));
    if (identify(&description_) != 0 || description_ == nullptr)
      throw std::runtime_error("IdentifyPixInsightModule failed");
    if (initialize(handle_, HOST_MODULE_API_VERSION) != 0) throw std::runtime_error("InitializePixInsightModule failed");
  } catch (...) {
    // Close also runs host::UninstallModule, so a failure after install is undone before the file
    // is closed.
    Close();
    throw;
  }
}

LoadedModule::~LoadedModule() { Close(); }

void LoadedModule::Close() {
  // The module's objects run code of the module file: destroy them first.
  host::UninstallModule();
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}
