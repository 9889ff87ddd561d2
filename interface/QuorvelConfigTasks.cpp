// The window's configuration tasks: at most one connection test, models-cache
// load or model fetch at a time, on a configuration worker thread, polled by
// the configuration poll timer and turned into the panel's model list and
// settings status text.
#include "interface/QuorvelGUIData.h"
#include "interface/QuorvelInterface.h"
#include "interface/QuorvelSettingsPanel.h"
#include "interface/QuorvelUILog.h"

namespace pcl {

namespace {

bool IsModelListTask(QuorvelConfigWorker::Task task) {
  return task == QuorvelConfigWorker::LoadModelsCache || task == QuorvelConfigWorker::FetchModels;
}

// The refusal text of a task the panel's values cannot run; empty when it
// can run. A cache load without an endpoint is refused without a text.
String RefusalOf(QuorvelConfigWorker::Task task, const QuorvelSettings& request, bool& silent) {
  silent = false;
  switch (task) {
  case QuorvelConfigWorker::TestConnection:
    if (request.endpoint.IsEmpty()) return "Specify an endpoint URL before testing.";
    if (request.apiKey.IsEmpty() && request.provider != QuorvelSettings::openai_compat)
      return "Add an API key before testing.";
    if (request.model.IsEmpty()) return "Enter a model identifier before testing.";
    return String();
  case QuorvelConfigWorker::LoadModelsCache:
    silent = request.endpoint.IsEmpty();
    return String();
  case QuorvelConfigWorker::FetchModels:
    if (request.endpoint.IsEmpty()) return "Specify an endpoint URL before refreshing models.";
    if (request.apiKey.IsEmpty() && !ProviderApiKeyOptionalForModelFetch(request.provider))
      return "Add an API key before refreshing models.";
    return String();
  default:
    silent = true;
    return String();
  }
}

String ResultMessage(QuorvelConfigWorker::Task task, const String& error, const String& status, size_type count) {
  String message;
  switch (task) {
  case QuorvelConfigWorker::TestConnection:
    return error.IsEmpty() ? String("Connection test succeeded.") : "Connection test failed: " + error;
  case QuorvelConfigWorker::LoadModelsCache:
    message = error.IsEmpty() ? String::Format("Loaded %u cached models.", unsigned(count))
                              : String("No cached model list. Using defaults.");
    break;
  case QuorvelConfigWorker::FetchModels:
    message = error.IsEmpty() ? String::Format("Loaded %u models.", unsigned(count))
                              : "Model refresh failed: " + error + " Using defaults.";
    break;
  default:
    return error.IsEmpty() ? String("Task succeeded.") : "Task failed: " + error;
  }
  if (!status.IsEmpty()) message += " " + status;
  return message;
}

} // namespace

void QuorvelInterface::StartConfigTask(QuorvelConfigWorker::Task task, bool forceRefresh, const String& statusPrefix) {
  if (GUI == nullptr || configTaskRunning) return;

  // The working settings follow the panel; the task runs from this copy.
  settings.endpoint = GUI->Endpoint_Edit.Text().Trimmed();
  settings.apiKey = GUI->ApiKey_Edit.Text().Trimmed();
  settings.model = GUI->Model_ComboBox.EditText().Trimmed();
  const QuorvelSettings request = settings;

  // Checked before anything is stored: a refused test must not write an
  // endpoint emptied by mistake over the stored one.
  bool silent = false;
  const String refusal = RefusalOf(task, request, silent);
  if (silent) return;
  if (!refusal.IsEmpty()) {
    GUI->SettingsStatus_Label.SetText(refusal);
    return;
  }

  AbortConfigTask(false);

  String prefix = statusPrefix;
  String logLine;
  String runningText;
  switch (task) {
  case QuorvelConfigWorker::TestConnection:
    // The test stores the settings silently; a failed store is said in the
    // status line, since no "Settings saved." follows.
    if (!SaveSettings(false)) prefix = String(SettingsSaveFailedText) + " " + prefix;
    logLine = BuildProviderEndpointModelLog("StartConfigTask: Testing", request.provider, request.endpoint,
                                            request.model);
    runningText = "Testing connection...";
    break;
  case QuorvelConfigWorker::LoadModelsCache:
    logLine = BuildProviderEndpointLog("StartConfigTask: LoadModelsCache", request.provider, request.endpoint);
    runningText = "Loading cached models...";
    break;
  case QuorvelConfigWorker::FetchModels:
    logLine = BuildProviderEndpointLog("StartConfigTask: FetchModels", request.provider, request.endpoint);
    runningText = "Fetching models...";
    break;
  }
  UILog(logLine);
  GUI->SettingsStatus_Label.SetText(prefix + runningText);

  configWorker = std::make_unique<QuorvelConfigWorker>(task, request, forceRefresh);
  configTaskRunning = true;
  configWorker->Start();

  configPollTimer->Stop();
  configPollTimer->SetInterval(0.25);
  configPollTimer->SetSingleShot(false);
  configPollTimer->Start();

  RefreshUIState();
}

void QuorvelInterface::AbortConfigTask(bool wait) {
  if (configWorker) {
    configWorker->Abort();
    // Without waiting, a running task stays counted until the poll collects
    // it; its result is then thrown away.
    if (!wait && !configWorker->IsFinished()) {
      configTaskAbort = true;
      return;
    }
    configWorker->Wait();
    configWorker.reset();
  }
  if (configPollTimer) configPollTimer->Stop();
  configTaskRunning = false;
  configTaskAbort = false;
  if (GUI != nullptr) UpdateSettingsProviderUI();
}

void QuorvelInterface::e_ConfigPoll(Timer&) {
  if (!configTaskRunning || !configWorker || !configWorker->IsFinished()) return;

  configPollTimer->Stop();
  const bool aborted = configTaskAbort;
  configTaskAbort = false;

  const QuorvelConfigWorker::Task task = configWorker->task;
  const String error = configWorker->error;
  const String status = configWorker->status;
  const bool listTask = IsModelListTask(task);
  Array<String> models;
  if (listTask && error.IsEmpty()) models = configWorker->models;
  // A list for another provider or endpoint than the panel shows now is not
  // this endpoint's list, whatever changed them while it loaded.
  const bool stale = listTask && GUI != nullptr &&
                     (configWorker->provider != settings.provider ||
                      configWorker->endpoint.Trimmed() != GUI->Endpoint_Edit.Text().Trimmed());

  String message;
  if (!aborted)
    message = stale ? String("Model list discarded: the endpoint changed while it was loading.")
                    : ResultMessage(task, error, status, models.Length());

  configWorker->Wait();
  configWorker.reset();
  configTaskRunning = false;

  if (GUI == nullptr) return;
  if (listTask && !aborted) {
    if (!stale && error.IsEmpty() && !models.IsEmpty()) {
      fetchedModels = models;
      fetchedModelsFromApi = true;
    } else {
      fetchedModels = SuggestedModelsForProvider(settings.provider);
      fetchedModelsFromApi = false;
    }
  }
  UpdateSettingsProviderUI();
  if (!message.IsEmpty()) GUI->SettingsStatus_Label.SetText(message);
}

} // namespace pcl
