// settings: the settings as the module loads them. The API key is never
// shown, only whether one is set.
#include <cstdio>
#include <stdexcept>

#include <pcl/String.h>

#include "Commands.h"
#include "HostSession.h"
#include "module/QuorvelConfigDirectory.h"
#include "module/QuorvelSettings.h"

int RunSettingsCommand(HostSession& session, const CommandArguments& arguments) {
  if (!arguments.empty()) throw std::runtime_error("settings takes no arguments");
  pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  auto text = [](const pcl::String& s) { return s.IsEmpty() ? std::string("(not set)") : s.ToStdString(); };
  std::printf("Host settings file:    %s\n", session.SettingsFile().c_str());
  std::printf("Configuration folder:  %s\n", pcl::QuorvelConfigDirectory().ToStdString().c_str());
  std::printf("Provider:              %s\n", pcl::ProviderToString(settings.provider).ToStdString().c_str());
  std::printf("Endpoint:              %s\n", text(settings.endpoint).c_str());
  std::printf("Model:                 %s\n", text(settings.model).c_str());
  std::printf("API key:               %s\n", settings.apiKey.Trimmed().IsEmpty() ? "not set" : "set");
  std::printf("Streaming responses:   %s\n", settings.enableStreamingResponses ? "on" : "off");
  std::printf("Vision:                %s\n", settings.enableVision ? "on" : "off");
  std::printf("Debug console:         %s\n", settings.enableDebugConsole ? "on" : "off");
  return 0;
}
