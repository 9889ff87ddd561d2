// models: the model ids of the configured provider, one per line on standard
// output, through the module's configuration worker. The worker's status
// (cache age, refresh failures) goes to standard error, so the list can be
// piped.
//
//   models            the cached list while it is fresh (a day), else the provider's
//   models --cached   the cached list only, however old; no request
//   models --refresh  ask the provider even with a fresh cache (falls back to the cache)
//
// Ctrl-C or the --timeout limit stops a request (see ConfigTaskRunner.h).
#include <cstdio>
#include <stdexcept>

#include <pcl/String.h>

#include "Commands.h"
#include "ConfigTaskRunner.h"
#include "HostSession.h"
#include "TerminalText.h"

int RunModelsCommand(HostSession& session, const CommandArguments& arguments) {
  using pcl::QuorvelConfigWorker;
  QuorvelConfigWorker::Task task = QuorvelConfigWorker::FetchModels;
  bool force = false;
  if (arguments.size() > 1) throw std::runtime_error("models takes at most one option: --cached or --refresh");
  if (arguments.size() == 1) {
    if (arguments[0] == "--cached")
      task = QuorvelConfigWorker::LoadModelsCache;
    else if (arguments[0] == "--refresh")
      force = true;
    else
      throw std::runtime_error("unknown option for models: " + arguments[0] + " (use --cached or --refresh)");
  }

  const pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  if (task != QuorvelConfigWorker::LoadModelsCache && DebugKeyInEffect())
    std::fprintf(stderr, "Using the API key from QVL_DEBUG_OAI_KEY.\n");
  const auto worker = RunConfigTask(task, settings, force, session.Options().timeoutSeconds);
  if (!worker->error.IsEmpty())
    throw std::runtime_error(pcl::ProviderToString(settings.provider).ToStdString() + ": " +
                             worker->error.ToStdString());
  if (!worker->status.IsEmpty()) PrintTerminal(stderr, "%s\n", worker->status.ToStdString().c_str());
  for (const pcl::String& id : worker->models) PrintTerminal(stdout, "%s\n", id.ToStdString().c_str());
  return 0;
}
