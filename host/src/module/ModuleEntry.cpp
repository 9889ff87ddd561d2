// The host library's entry points: identification and initialisation of the
// module object that the module's InstallPixInsightModule created.
#include <host/ConsoleControl.h>
#include <host/ModuleControl.h>
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/MetaProcess.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace host {

namespace {

const char* const noModuleMessage =
    "Module metadata not available. Please instantiate a MetaModule descendent class upon module installation.";

// Owns the strings whose c_str() pointers fill record. Being a global, it keeps them valid after
// IdentifyPixInsightModule returns.
struct DescriptionStore {
  std::string uniqueId, name, versionString, language, status;
  std::string description, company, author, copyright, tradeMarks, originalFileName;
  host_module_description record{};
};

// Guards store and initializedModule.
std::mutex mutex;
DescriptionStore store;
// The module whose OnLoad has completed. ModuleInitialized compares it with pcl::Module, so a
// module created after an uninstall counts as uninitialised.
const pcl::MetaModule* initializedModule = nullptr;

// "PIXINSIGHT_MODULE_VERSION_<major>.<minor>.<release>.<build>.<lang>.<status>"
bool ParseVersion(const std::string& text, DescriptionStore& out) {
  static const std::string prefix = "PIXINSIGHT_MODULE_VERSION_";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = text.substr(prefix.size());
  int* numbers[] = {&out.record.versionMajor, &out.record.versionMinor, &out.record.versionRelease,
                    &out.record.versionBuild};
  size_t pos = 0;
  for (int* number : numbers) {
    size_t dot = rest.find('.', pos);
    // Each of the four numbers needs 1 to 6 digits, which keeps value within int. For example,
    // "PIXINSIGHT_MODULE_VERSION_1.2.3.4.xx.yy" gives 1, 2, 3, 4, language "xx" and status "yy".
    if (dot == std::string::npos || dot == pos || dot - pos > 6) return false;
    int value = 0;
    for (size_t i = pos; i < dot; ++i) {
      if (rest[i] < '0' || rest[i] > '9') return false;
      value = value * 10 + (rest[i] - '0');
    }
    *number = value;
    pos = dot + 1;
  }
  size_t dot = rest.find('.', pos);
  // Language and status must both be non-empty, and the return below rejects a dot in either.
  if (dot == std::string::npos || dot == pos || dot + 1 >= rest.size()) return false;
  out.language = rest.substr(pos, dot - pos);
  out.status = rest.substr(dot + 1);
  return out.language.find('.') == std::string::npos && out.status.find('.') == std::string::npos;
}

int Fail(const pcl::String& message) {
  try {
    pcl::Console().CriticalLn(message);
  } catch (...) {
    // The failure code alone must still reach the host.
  }
  // Every failure reports 1; success is 0.
  return 1;
}

// Runs the body of an entry point: whatever it throws becomes a critical
// console line and the failure code, `unknown` standing for an exception of
// no known type.
template <class Body>
int Guarded(const char* unknown, Body body) {
  try {
    return body();
  } catch (const pcl::Exception& x) {
    return Fail(x.Message());
  } catch (const std::exception& x) {
    // std::exception messages are taken as UTF-8.
    return Fail(pcl::String::UTF8ToUTF16(x.what()));
  } catch (...) {
    return Fail(unknown);
  }
}

} // namespace

pcl::MetaModule* InstalledModule() { return pcl::Module; }

bool ModuleInitialized() {
  std::lock_guard<std::mutex> lock(mutex);
  return pcl::Module != nullptr && initializedModule == pcl::Module;
}

// OnUnload runs only for a module that finished initialising, and outside the lock; deleting the
// module clears pcl::Module in its destructor.
void UninstallModule() {
  pcl::MetaModule* module = pcl::Module;
  if (module == nullptr) return;
  bool initialized;
  {
    std::lock_guard<std::mutex> lock(mutex);
    initialized = initializedModule == module;
    initializedModule = nullptr;
  }
  if (initialized) module->OnUnload();
  delete module;
}

pcl::Array<pcl::MetaProcess*> InstalledProcesses() {
  pcl::Array<pcl::MetaProcess*> processes;
  if (pcl::Module == nullptr) return processes;
  for (pcl::size_type i = 0; i < pcl::Module->Length(); ++i)
    if (auto* process = dynamic_cast<pcl::MetaProcess*>((*pcl::Module)[i])) processes.Add(process);
  return processes;
}

// Linear search in child order: the first process with this id wins, and the result is null when
// there is none or no module is installed.
pcl::MetaProcess* FindProcess(const pcl::IsoString& id) {
  for (pcl::MetaProcess* process : InstalledProcesses())
    if (process->Id() == id) return process;
  return nullptr;
}

} // namespace host

extern "C" int IdentifyPixInsightModule(const host_module_description** description) {
  using namespace host;
  return Guarded("Module identification failed (unknown error)", [&] {
    const pcl::MetaModule* module = pcl::Module;
    if (module == nullptr) return Fail(noModuleMessage);
    std::lock_guard<std::mutex> lock(mutex);
    // Each call starts from an empty store, so no text from an earlier call is kept.
    store = DescriptionStore();
    // A null version becomes "", which ParseVersion rejects.
    store.versionString = module->Version() ? module->Version() : "";
    if (!ParseVersion(store.versionString, store))
      return Fail("Invalid module version specification: " + pcl::String(store.versionString.c_str()));
    store.uniqueId = module->UniqueId().Std();
    store.name = module->Name().Std();
    store.description = module->Description().ToStdString();
    store.company = module->Company().ToStdString();
    store.author = module->Author().ToStdString();
    store.copyright = module->Copyright().ToStdString();
    store.tradeMarks = module->TradeMarks().ToStdString();
    store.originalFileName = module->OriginalFileName().ToStdString();
    module->GetReleaseDate(store.record.releaseYear, store.record.releaseMonth, store.record.releaseDay);
    // The name is checked only after every field is copied, so a nameless module still fills
    // store, but the caller gets no pointer.
    if (store.name.empty()) return Fail("Invalid module name: the module has no name.");
    host_module_description& r = store.record;
    r.uniqueId = store.uniqueId.c_str();
    r.name = store.name.c_str();
    r.versionString = store.versionString.c_str();
    r.versionLanguage = store.language.c_str();
    r.versionStatus = store.status.c_str();
    r.description = store.description.c_str();
    r.company = store.company.c_str();
    r.author = store.author.c_str();
    r.copyright = store.copyright.c_str();
    r.tradeMarks = store.tradeMarks.c_str();
    r.originalFileName = store.originalFileName.c_str();
    // The pointer is handed out only on success; a null description is allowed and simply skips
    // it.
    if (description != nullptr) *description = &r;
    return 0;
  });
}

extern "C" int InitializePixInsightModule(void* moduleHandle, uint32_t apiVersion) {
  using namespace host;
  return Guarded("Module initialization failed (unknown error)", [&] {
    pcl::MetaModule* module = pcl::Module;
    if (module == nullptr) return Fail(noModuleMessage);
    // Checked before OnLoad, so OnLoad never runs against a host of another API version.
    if (apiVersion != HOST_MODULE_API_VERSION)
      return Fail(pcl::String::Format("Incompatible host API version %u (this library speaks version %u).",
                                      apiVersion, HOST_MODULE_API_VERSION));
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A repeated call for a module that is already initialised succeeds without calling OnLoad
      // again.
      if (initializedModule == module) return 0;
    }
    // OnLoad runs without the lock. If it throws, initializedModule stays unset, the failure code
    // is returned, and a later call tries again.
    module->OnLoad();
    std::lock_guard<std::mutex> lock(mutex);
    initializedModule = module;
    return 0;
  });
}
