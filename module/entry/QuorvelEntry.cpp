// The module file's exported entry point. Everything else in the module is
// hidden; the host library's own entry points read the module object made here.
#include <pcl/Console.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>

#include <exception>

#include "interface/QuorvelInterface.h"
#include "module/QuorvelModule.h"
#include "module/QuorvelProcess.h"

namespace {

// The host gets a failure code, never an exception: one thrown across the C
// boundary would end the host process.
int ReportInstallFailure(const pcl::String& message) {
  try {
    pcl::Console().CriticalLn("Quorvel: Module installation failed: " + message);
  } catch (...) {
  }
  return 1;
}

} // namespace

// Mode 0 installs in full (module, process and interface objects); any other
// mode creates only the module object, for the host's metadata questions.
// Returns 0 on success; on failure writes a critical console line and returns
// 1, leaving in place the objects created before the failure. GUI thread.
PCL_MODULE_EXPORT int InstallPixInsightModule(int mode) {
  try {
    new pcl::QuorvelModule;
    if (mode == 0) {
      new pcl::QuorvelProcess;
      new pcl::QuorvelInterface;
    }
    return 0;
  } catch (const pcl::Exception& x) {
    return ReportInstallFailure(x.Message());
  } catch (const std::exception& x) {
    return ReportInstallFailure(pcl::String::UTF8ToUTF16(x.what()));
  } catch (...) {
    return ReportInstallFailure("(unknown error)");
  }
}
