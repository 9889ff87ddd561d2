#include "ConfigTaskRunner.h"

#include <cstdlib>

#include <pcl/Thread.h>

#include "TurnWatch.h"

namespace {

// The settings panel polls its task with a timer of this period.
constexpr unsigned kPollMilliseconds = 100;

} // namespace

std::unique_ptr<pcl::QuorvelConfigWorker> RunConfigTask(pcl::QuorvelConfigWorker::Task task,
                                                        const pcl::QuorvelSettings& settings, bool forceRefresh,
                                                        double timeoutSeconds) {
  ScopedDownloadSinks sinks;
  auto worker = std::make_unique<pcl::QuorvelConfigWorker>(task, settings, forceRefresh);
  TurnWatch watch(timeoutSeconds);
  TurnWatch::Stop stop = TurnWatch::Stop::None;
  worker->Start();
  while (!worker->IsFinished()) {
    if (stop == TurnWatch::Stop::None && (stop = watch.Check()) != TurnWatch::Stop::None) worker->Abort();
    pcl::Thread::Sleep(kPollMilliseconds);
  }
  worker->Wait();
  if (stop != TurnWatch::Stop::None) throw TurnStopped(stop, timeoutSeconds);
  return worker;
}

bool DebugKeyInEffect() {
  const char* key = std::getenv("QVL_DEBUG_OAI_KEY");
  return key != nullptr && *key != '\0';
}
