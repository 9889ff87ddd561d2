/*
 * Finds the process the loaded module registered, and prints the host's records of process
 * launches. ModuleProcess gets the module from the session before reading the installed processes;
 * when there are none, its error names the install mode.
 */
#include "ProcessLaunches.h"

#include <cstdio>
#include <stdexcept>

#include <host/ModuleControl.h>
#include <host/ProcessControl.h>

#include "HostSession.h"
#include "TerminalText.h"

pcl::MetaProcess& ModuleProcess(HostSession& session) {
  LoadedModule& module = session.LoadModule();
  auto processes = host::InstalledProcesses();
  if (processes.IsEmpty())
    throw std::runtime_error("the module registered no process (installation mode " +
                             std::to_string(module.InstallMode()) + ")");
  return *processes.First();
}

void PrintLaunches() {
  for (const host::LaunchRecord& launch : host::Launches()) {
    const char* what = "";
    switch (launch.kind) {
    case host::LaunchKind::View: what = "executed on view"; break;
    case host::LaunchKind::CurrentView: what = "executed on the current view"; break;
    case host::LaunchKind::Global: what = "executed globally"; break;
    case host::LaunchKind::Interface: what = "opened the interface"; break;
    }
    // For example, a successful launch of process P on view V prints "Launch: P executed on view V
    // -> true". With no view id, the separating space is left out.
    PrintTerminal(stdout, "Launch: %s %s%s%s -> %s\n", launch.processId.c_str(), what,
                  launch.viewId.IsEmpty() ? "" : " ", launch.viewId.ToStdString().c_str(),
                  launch.result ? "true" : "false");
  }
}
