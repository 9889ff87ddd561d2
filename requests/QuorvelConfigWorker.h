// The configuration worker: one settings task of the chat window (test the
// connection, read the models cache, fetch the model list) on a thread of its
// own, so that the window never waits for the network or the disk.
//
// The window constructs a worker from its working settings, starts it, polls
// IsFinished() and only then reads the result members, waits for the thread
// and deletes the worker. The worker never calls the window or the host's
// user interface. Network requests run on download channel Configuration with
// the worker's abort flag published for the thread.
#pragma once
#include <atomic>

#include <pcl/Array.h>
#include <pcl/String.h>
#include <pcl/Thread.h>

#include "module/QuorvelSettings.h"
#include "requests/QuorvelModelIds.h"

namespace pcl {

class QuorvelConfigWorker : public Thread {
public:
  enum Task : int {
    TestConnection = 0,
    LoadModelsCache = 1,
    FetchModels = 2
  };

  // Copies provider, endpoint, API key and model of the settings (untrimmed);
  // forceRefresh makes FetchModels ask the provider even with a fresh cache.
  // GUI thread.
  QuorvelConfigWorker(Task task, const QuorvelSettings& settings, bool forceRefresh);
  ~QuorvelConfigWorker() override;

  // The thread body: runs the task and sets `finished` last, whatever
  // happens; every failure ends in `error`, nothing escapes.
  void Run() override;

  // Asks the task to stop (any thread). A task that has not begun does
  // nothing; a running network transfer stops at its next block of data; a
  // cache read and the curl program are not interrupted.
  void Abort() { abortRequested.store(true, std::memory_order_release); }
  // True once every result member is final (any thread).
  bool IsFinished() const { return finished.load(std::memory_order_acquire); }

  // The model the connection test uses: the configured model trimmed, else
  // the provider's default ("gpt-4o", "openrouter/auto", "llama3.2",
  // "gemini-2.5-pro"), else empty for an unknown provider. Any thread.
  String DefaultModelForProvider() const;

  const Task task;
  const QuorvelSettings::Provider provider;
  const String endpoint;
  const String apiKey;
  const String model;
  String testModel;     // the model the connection test used
  Array<String> models; // sorted, without duplicates
  const bool forceRefresh;
  bool usedCache = false; // `models` came from the models cache
  String status;          // informational text for the settings panel
  String error;           // empty: the task succeeded
  std::atomic<bool> abortRequested{false};
  std::atomic<bool> finished{false};
  // The limit of a request in seconds (curl's --max-time); set before the start.
  int requestTimeoutSeconds = 60;

private:
  String keyInEffect; // kept out of every text the worker hands back

  void ExecuteTestConnection();
  void ExecuteLoadModelsCache();
  void ExecuteFetchModels();
  // Clears the model-task outputs and returns the trimmed endpoint; empty, with
  // the error set, when there is none.
  String BeginModelTask();
};

} // namespace pcl
