// settings: the settings as the module loads them. The API key is never
// shown, only whether one is set; the endpoint is shown without the name,
// password, query and fragment it may carry; with no model stored, the model
// is the one the chat window fills in, which a turn uses. A value that
// QVL_API_BASE, QVL_MODEL or QVL_API_KEY supplies is marked as such: it
// overrides what is stored. The endpoint and model it supplies are in the
// loaded settings, so a save stores them; the key it supplies never is.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <pcl/String.h>

#include "Commands.h"
#include "HostSession.h"
#include "TerminalText.h"
#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelEndpointText.h"
#include "module/QuorvelSettings.h"

namespace {

// The model a turn would use: with none stored, the chat window takes the
// provider's first suggested model, and `panel show` shows that one.
std::string ModelText(const pcl::QuorvelSettings& settings) {
  if (!settings.model.IsEmpty()) return settings.model.ToStdString();
  const pcl::Array<pcl::String> suggested = pcl::SuggestedModelsForProvider(settings.provider);
  if (suggested.IsEmpty()) return "(not set)";
  return suggested.First().ToStdString() + " (none stored; the chat window's default for " +
         pcl::ProviderToString(settings.provider).ToStdString() + ")";
}

// " (from NAME<what a save does with it>)" when the variable overrides the
// stored value: set and not empty, as the settings store reads it.
std::string FromEnvironment(const char* name, const char* saved) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string();
  return std::string(" (from ") + name + saved + ")";
}

} // namespace

int RunSettingsCommand(HostSession& session, const CommandArguments& arguments) {
  if (!arguments.empty()) throw std::runtime_error("settings takes no arguments");
  pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  auto text = [](const pcl::String& s) { return s.IsEmpty() ? std::string("(not set)") : s.ToStdString(); };
  PrintTerminal(stdout, "Host settings file:    %s\n", session.SettingsFile().c_str());
  PrintTerminal(stdout, "Configuration folder:  %s\n", pcl::QuorvelConfigDirectory().ToStdString().c_str());
  PrintTerminal(stdout, "Provider:              %s\n", pcl::ProviderToString(settings.provider).ToStdString().c_str());
  PrintTerminal(stdout, "Endpoint:              %s%s\n", text(pcl::QuorvelRedactEndpoint(settings.endpoint)).c_str(),
                FromEnvironment("QVL_API_BASE", "; a save stores it").c_str());
  PrintTerminal(stdout, "Model:                 %s%s\n", ModelText(settings).c_str(),
                FromEnvironment("QVL_MODEL", "; a save stores it").c_str());
  PrintTerminal(stdout, "API key:               %s%s\n", settings.apiKey.Trimmed().IsEmpty() ? "not set" : "set",
                FromEnvironment("QVL_API_KEY", ", never stored").c_str());
  PrintTerminal(stdout, "Streaming responses:   %s\n", settings.enableStreamingResponses ? "on" : "off");
  PrintTerminal(stdout, "Vision:                %s\n", settings.enableVision ? "on" : "off");
  PrintTerminal(stdout, "Debug console:         %s\n", settings.enableDebugConsole ? "on" : "off");
  return 0;
}
