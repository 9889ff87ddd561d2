// A module object for tests that evaluate scripts through
// MetaModule::EvaluateScript: created when no module exists, destroyed with
// the scope.
#pragma once
#include <pcl/MetaModule.h>

namespace qvltest {

class ScopedScriptModule {
public:
  ScopedScriptModule() {
    if (pcl::Module == nullptr) owned_ = new Module;
  }
  ~ScopedScriptModule() { delete owned_; }
  ScopedScriptModule(const ScopedScriptModule&) = delete;
  ScopedScriptModule& operator=(const ScopedScriptModule&) = delete;

  pcl::MetaModule* operator->() const { return pcl::Module; }

private:
  class Module : public pcl::MetaModule {
  public:
    const char* Version() const override { return "PIXINSIGHT_MODULE_VERSION_1.0.0.0.ENG.release"; }
    pcl::IsoString Name() const override { return "ScriptTest"; }
  };
  Module* owned_ = nullptr;
};

} // namespace qvltest
