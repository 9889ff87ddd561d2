#include "requests/QuorvelConfigWorker.h"

#include <cstdlib>
#include <exception>

#include <nlohmann/json.hpp>

#include <pcl/Exception.h>

#include "llm/OpenAICompatClient.h"
#include "llm/PixInsightHttpTransport.h"
#include "requests/QuorvelModelsCache.h"
#include "requests/QuorvelProviderHeaders.h"
#include "requests/QuorvelTransport.h"

namespace pcl {

namespace {

// Publishes the task's abort flag for the calling thread and clears it on
// every way out, so the thread keeps no pointer into a deleted worker.
class ScopedDownloadAbortFlag {
public:
  explicit ScopedDownloadAbortFlag(const std::atomic<bool>* flag) { QuorvelSetThreadDownloadAbortFlag(flag); }
  ~ScopedDownloadAbortFlag() { QuorvelSetThreadDownloadAbortFlag(nullptr); }
  ScopedDownloadAbortFlag(const ScopedDownloadAbortFlag&) = delete;
  ScopedDownloadAbortFlag& operator=(const ScopedDownloadAbortFlag&) = delete;
};

// The configured key, replaced by a non-empty QVL_DEBUG_OAI_KEY, trimmed.
String KeyInEffect(const String& configured) {
  const char* debugKey = std::getenv("QVL_DEBUG_OAI_KEY");
  return (debugKey != nullptr && *debugKey != '\0' ? String::UTF8ToUTF16(debugKey) : configured).Trimmed();
}

llm::ClientConfig MakeClientConfig(QuorvelSettings::Provider provider, const String& endpoint, const String& key,
                                   int timeoutSeconds) {
  llm::ClientConfig config;
  config.apiKey = ToStdString(key);
  config.baseUrl = ToStdString(endpoint);
  config.timeoutSeconds = timeoutSeconds;
  QuorvelApplyProviderHeaders(config, provider);
  return config;
}

const char* const kUnexpectedError = "Unexpected error in configuration worker.";

// Provider messages are UTF-8; decoding them keeps non-ASCII text readable.
// Never empty, since an empty error would read as success.
String MessageOf(const std::exception& x) {
  const String message = String::UTF8ToUTF16(x.what());
  return message.IsEmpty() ? String(kUnexpectedError) : message;
}

String MessageOf(const Exception& x) {
  const String message = x.Message();
  return message.IsEmpty() ? String(kUnexpectedError) : message;
}

bool IsFresh(double ageSeconds) { return ageSeconds >= 0 && ageSeconds <= QuorvelModelsCacheFreshSeconds; }

// The verdict on a connection-test reply: empty for success, else the error.
String JudgeTestResponse(const nlohmann::json& response) {
  if (!response.is_object()) return "Response parse error: no choices returned.";
  // Any "error" member is a failure, whatever its value; the chat request
  // reads such a reply the same way.
  const auto error = response.find("error");
  if (error != response.end()) {
    if (error->is_object()) {
      const auto message = error->find("message");
      // An empty message must not turn the failure into a success.
      if (message != error->end() && message->is_string() && !message->get_ref<const std::string&>().empty())
        return String::UTF8ToUTF16(message->get_ref<const std::string&>());
    }
    return "API returned an error.";
  }
  const auto choices = response.find("choices");
  if (choices != response.end() && choices->is_array() && !choices->empty()) return String();
  return "Response parse error: no choices returned.";
}

// The limit on the reply's length, under the name each provider accepts.
const char* TokenLimitKey(QuorvelSettings::Provider provider) {
  switch (provider) {
  case QuorvelSettings::openai:
  case QuorvelSettings::openrouter:
  case QuorvelSettings::gemini:
    return "max_completion_tokens";
  default:
    return "max_tokens";
  }
}

String WithoutKey(String text, const String& key) {
  // Shorter texts are no real keys, and blanking them would garble messages.
  if (key.Length() >= 8) text.ReplaceAll(key, "[API key]");
  return text;
}

} // namespace

QuorvelConfigWorker::QuorvelConfigWorker(Task task_, const QuorvelSettings& settings, bool forceRefresh_)
    : task(task_), provider(settings.provider), endpoint(settings.endpoint), apiKey(settings.apiKey),
      model(settings.model), forceRefresh(forceRefresh_) {}

QuorvelConfigWorker::~QuorvelConfigWorker() = default;

void QuorvelConfigWorker::Run() {
  try {
    switch (task) {
    case TestConnection:
      ExecuteTestConnection();
      break;
    case LoadModelsCache:
      ExecuteLoadModelsCache();
      break;
    case FetchModels:
      ExecuteFetchModels();
      break;
    default:
      error = "Unknown configuration worker task.";
      break;
    }
  } catch (const Exception& x) {
    if (error.IsEmpty()) error = MessageOf(x);
  } catch (...) {
    if (error.IsEmpty()) error = kUnexpectedError;
  }
  // A provider may echo the key in an error message; the panel shows these texts.
  try {
    error = WithoutKey(error, keyInEffect);
    status = WithoutKey(status, keyInEffect);
  } catch (...) {
    error = kUnexpectedError;
    status.Clear();
  }
  finished.store(true, std::memory_order_release);
}

String QuorvelConfigWorker::DefaultModelForProvider() const {
  const String configured = model.Trimmed();
  if (!configured.IsEmpty()) return configured;
  switch (provider) {
  case QuorvelSettings::openai: return "gpt-4o";
  case QuorvelSettings::openrouter: return "openrouter/auto";
  case QuorvelSettings::openai_compat: return "llama3.2";
  case QuorvelSettings::gemini: return "gemini-2.5-pro";
  default: return String();
  }
}

void QuorvelConfigWorker::ExecuteTestConnection() {
  if (abortRequested.load(std::memory_order_acquire)) return;
  ScopedDownloadAbortFlag abortFlag(&abortRequested);

  const String ep = endpoint.Trimmed();
  if (ep.IsEmpty()) {
    error = "Endpoint URL is required.";
    return;
  }
  const String key = KeyInEffect(apiKey);
  keyInEffect = key;
  // Only a local OpenAI-compatible server may answer without a key.
  if (key.IsEmpty() && provider != QuorvelSettings::openai_compat) {
    error = "An API key is required.";
    return;
  }
  const String m = DefaultModelForProvider();
  if (m.IsEmpty()) {
    error = "Enter a model identifier before testing the connection.";
    return;
  }
  testModel = m;

  nlohmann::json body = nlohmann::json::object();
  body["model"] = ToStdString(m);
  body[TokenLimitKey(provider)] = 64;
  body["messages"] = nlohmann::json::array({{{"role", "user"}, {"content", "Reply with the single word: OK"}}});

  QuorvelEnsureTransportHooks();
  QuorvelScopedDownloadChannel channel(QuorvelDownloadChannel::Configuration);
  try {
    llm::pixinsight::PixInsightHttpTransport transport;
    const llm::OpenAICompatClient client(transport, MakeClientConfig(provider, ep, key, requestTimeoutSeconds));
    error = JudgeTestResponse(client.ChatCompletions(body));
  } catch (const std::exception& x) {
    error = MessageOf(x);
  }
}

String QuorvelConfigWorker::BeginModelTask() {
  status.Clear();
  usedCache = false;
  models.clear();
  const String ep = endpoint.Trimmed();
  if (ep.IsEmpty()) error = "Endpoint URL is required.";
  return ep;
}

void QuorvelConfigWorker::ExecuteLoadModelsCache() {
  if (abortRequested.load(std::memory_order_acquire)) return;
  const String ep = BeginModelTask();
  if (ep.IsEmpty()) return;
  Array<String> cached;
  double age = 0;
  if (!TryLoadModelsCache(provider, ep, cached, age)) {
    error = "No cached model list found.";
    return;
  }
  models = std::move(cached);
  usedCache = true;
  error.Clear();
  // An expired list is still offered; only its status says so.
  status = "Using cached model list (" + FormatAgeShort(age) + (IsFresh(age) ? " old)." : " old; expired).");
}

void QuorvelConfigWorker::ExecuteFetchModels() {
  if (abortRequested.load(std::memory_order_acquire)) return;
  ScopedDownloadAbortFlag abortFlag(&abortRequested);
  const String ep = BeginModelTask();
  if (ep.IsEmpty()) return;
  const String key = KeyInEffect(apiKey);
  keyInEffect = key;
  if (key.IsEmpty() && !ProviderApiKeyOptionalForModelFetch(provider)) {
    error = "An API key is required.";
    return;
  }

  QuorvelEnsureTransportHooks();
  QuorvelScopedDownloadChannel channel(QuorvelDownloadChannel::Configuration);

  Array<String> cached;
  double age = 0;
  const bool loaded = TryLoadModelsCache(provider, ep, cached, age);
  if (loaded && IsFresh(age) && !forceRefresh) {
    models = std::move(cached);
    usedCache = true;
    status = "Using cached model list (" + FormatAgeShort(age) + " old).";
    error.Clear();
    return;
  }

  String failure;
  try {
    llm::pixinsight::PixInsightHttpTransport transport;
    const llm::OpenAICompatClient client(transport, MakeClientConfig(provider, ep, key, requestTimeoutSeconds));
    const nlohmann::json document = client.ListModels();
    models = QuorvelExtractModelIds(document, failure);
    if (failure.IsEmpty()) {
      status = loaded ? "Model list refreshed (was " + FormatAgeShort(age) + " old)."
                      : String("Model list fetched from API.");
      error.Clear();
      // The list has arrived: a cache that cannot be written costs the next
      // fetch a request, not this one its result.
      try {
        WriteModelsCache(provider, ep, models);
      } catch (const Exception& x) {
        status += " Model cache not saved: " + x.Message();
      }
      return;
    }
  } catch (const std::exception& x) {
    failure = MessageOf(x);
  } catch (const Exception& x) {
    // A host error around the transfer is a failed refresh like any other.
    failure = MessageOf(x);
  }

  if (loaded) {
    // A stale or forced-over cache beats no list at all, however old.
    models = std::move(cached);
    usedCache = true;
    status = "Model refresh failed: " + failure + " Using cached list (" + FormatAgeShort(age) + " old).";
    error.Clear();
  } else {
    models.clear();
    error = failure;
  }
}

} // namespace pcl
