// test-connection: asks the configured provider for a one-word completion
// through the module's configuration worker, as the settings panel's Test
// button does. Exit status 0 when the provider answered with a choice.
// Ctrl-C or the --timeout limit stops the request (see ConfigTaskRunner.h).
#include <cstdio>
#include <stdexcept>

#include <pcl/String.h>

#include "Commands.h"
#include "ConfigTaskRunner.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "module/QuorvelEndpointText.h"

int RunTestConnectionCommand(HostSession& session, const CommandArguments& arguments) {
  using pcl::QuorvelConfigWorker;
  if (!arguments.empty()) throw std::runtime_error("test-connection takes no arguments");

  const pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  if (DebugKeyInEffect()) std::fprintf(stderr, "Using the API key from QVL_DEBUG_OAI_KEY.\n");
  const auto worker =
      RunConfigTask(QuorvelConfigWorker::TestConnection, settings, false, session.Options().timeoutSeconds);
  const std::string provider = pcl::ProviderToString(settings.provider).ToStdString();
  if (!worker->error.IsEmpty())
    throw std::runtime_error("Connection test failed (" + provider + "): " + worker->error.ToStdString());
  PrintTerminal(stdout, "Connection OK: %s at %s answered with model %s.\n", provider.c_str(),
                pcl::QuorvelRedactEndpoint(settings.endpoint).ToStdString().c_str(),
                worker->testModel.ToStdString().c_str());
  return 0;
}
