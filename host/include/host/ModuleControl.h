// The host's view of the loaded module: its entry points (as C functions, so
// that a host can find them with dlsym in the module file, whose dependency
// pclhost defines them) and its object tree.
#pragma once
#include <cstdint>

#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {
class MetaModule;
class MetaProcess;
} // namespace pcl

extern "C" {

// The module's metadata as IdentifyPixInsightModule reports it. Texts are
// UTF-8 and stay valid until the next call of IdentifyPixInsightModule.
struct host_module_description {
  const char* uniqueId;
  const char* name;
  const char* versionString; // as the module wrote it
  int versionMajor;
  int versionMinor;
  int versionRelease;
  int versionBuild;
  const char* versionLanguage;
  const char* versionStatus;
  const char* description;
  const char* company;
  const char* author;
  const char* copyright;
  const char* tradeMarks;
  const char* originalFileName;
  int releaseYear;
  int releaseMonth;
  int releaseDay;
};

// The API version this host library speaks.
#define HOST_MODULE_API_VERSION 1u

// Entry points, in the host's order after loading the module file:
//   InstallPixInsightModule(mode)   (the module's own; 0 = full installation)
//   IdentifyPixInsightModule(&description)
//   InitializePixInsightModule(handle, HOST_MODULE_API_VERSION)
// Identify and Initialize return 0 on success; on failure they write the
// reason to the console as a critical line and return a non-zero value.
typedef int (*host_install_function)(int mode);
typedef int (*host_identify_function)(const host_module_description** description);
typedef int (*host_initialize_function)(void* moduleHandle, uint32_t apiVersion);

__attribute__((visibility("default"))) int IdentifyPixInsightModule(const host_module_description** description);
__attribute__((visibility("default"))) int InitializePixInsightModule(void* moduleHandle, uint32_t apiVersion);

} // extern "C"

namespace host {

// Installation modes passed to InstallPixInsightModule.
constexpr int FullInstallation = 0;
constexpr int MetadataOnly = 1;

// The module object, or null.
pcl::MetaModule* InstalledModule();
// Whether InitializePixInsightModule has succeeded for the current module.
bool ModuleInitialized();
// Sends the unload notification (when initialised) and destroys the module
// object with its whole tree. Nothing happens without a module.
void UninstallModule();
// The module's processes, in registration order.
pcl::Array<pcl::MetaProcess*> InstalledProcesses();
// A process of the module by id, or null.
pcl::MetaProcess* FindProcess(const pcl::IsoString& id);

} // namespace host
