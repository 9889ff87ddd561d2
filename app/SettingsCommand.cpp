// settings: the settings as the module loads them. The API key is never
// shown, only whether one is set; the endpoint is shown without the name,
// password, query and fragment it may carry.
#include <cstdio>
#include <stdexcept>

#include <pcl/String.h>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelEndpointText.h"
#include "module/QuorvelSettings.h"

int RunSettingsCommand(HostSession& session, const CommandArguments& arguments) {
  if (!arguments.empty()) throw std::runtime_error("settings takes no arguments");
  pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  auto text = [](const pcl::String& s) { return s.IsEmpty() ? std::string("(not set)") : s.ToStdString(); };
  PrintTerminal(stdout, "Host settings file:    %s\n", session.SettingsFile().c_str());
  PrintTerminal(stdout, "Configuration folder:  %s\n", pcl::QuorvelConfigDirectory().ToStdString().c_str());
  PrintTerminal(stdout, "Provider:              %s\n", pcl::ProviderToString(settings.provider).ToStdString().c_str());
  PrintTerminal(stdout, "Endpoint:              %s\n", text(pcl::QuorvelRedactEndpoint(settings.endpoint)).c_str());
  PrintTerminal(stdout, "Model:                 %s\n", text(settings.model).c_str());
  PrintTerminal(stdout, "API key:               %s\n", settings.apiKey.Trimmed().IsEmpty() ? "not set" : "set");
  PrintTerminal(stdout, "Streaming responses:   %s\n", settings.enableStreamingResponses ? "on" : "off");
  PrintTerminal(stdout, "Vision:                %s\n", settings.enableVision ? "on" : "off");
  PrintTerminal(stdout, "Debug console:         %s\n", settings.enableDebugConsole ? "on" : "off");
  return 0;
}
