// run: the process's command line, as the host passes it.
#include <host/ConsoleControl.h>
#include <host/ProcessControl.h>
#include <pcl/MetaProcess.h>
#include <pcl/StringList.h>

#include "Commands.h"
#include "HostSession.h"
#include "ProcessLaunches.h"

int RunProcessCommandLine(HostSession& session, const CommandArguments& arguments) {
  pcl::MetaProcess& process = ModuleProcess(session);
  pcl::StringList list;
  for (const std::string& argument : arguments) list.Add(pcl::String::UTF8ToUTF16(argument));
  host::ClearLaunches();
  try {
    process.ProcessCommandLine(list);
  } catch (...) {
    // Views executed before the failing argument stay executed; show them.
    PrintLaunches();
    throw;
  }
  host::EndPendingConsoleText();
  PrintLaunches();
  return 0;
}
