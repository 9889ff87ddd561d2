// Runs one settings task of the module's configuration worker from the host
// program, with the download sinks the chat window would register.
#pragma once
#include <memory>

#include "module/QuorvelSettings.h"
#include "requests/QuorvelConfigWorker.h"
#include "requests/QuorvelTransport.h"

// The chat and configuration download sinks, registered for the lifetime of
// the object as the chat window registers them. Whoever holds one waits for
// its workers before it goes.
class ScopedDownloadSinks {
public:
  ScopedDownloadSinks() { pcl::QuorvelRegisterDownloadSinks(&chatSink_, &configSink_); }
  ~ScopedDownloadSinks() { pcl::QuorvelUnregisterDownloadSinks(); }
  ScopedDownloadSinks(const ScopedDownloadSinks&) = delete;
  ScopedDownloadSinks& operator=(const ScopedDownloadSinks&) = delete;

private:
  pcl::QuorvelDownloadSink chatSink_;
  pcl::QuorvelDownloadSink configSink_;
};

// Starts the task on the worker's own thread and waits for it; the finished
// worker holds the results. The sinks are registered only while it runs.
// Ctrl-C, or `timeoutSeconds` (> 0) without a result, aborts the task as the
// settings panel does, waits for the worker and throws TurnStopped; the curl
// program that fetches a model list gets the same limit as its --max-time.
std::unique_ptr<pcl::QuorvelConfigWorker> RunConfigTask(pcl::QuorvelConfigWorker::Task task,
                                                        const pcl::QuorvelSettings& settings, bool forceRefresh,
                                                        double timeoutSeconds);

// True when QVL_DEBUG_OAI_KEY is set and not empty, so it replaces the
// configured key of every provider request. Its value is never shown.
bool DebugKeyInEffect();
