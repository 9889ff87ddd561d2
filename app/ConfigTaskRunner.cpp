#include "ConfigTaskRunner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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
  // The curl program, which an abort does not stop, ends at the same limit.
  if (timeoutSeconds > 0)
    worker->transferTimeLimit = std::min(
        worker->transferTimeLimit,
        std::chrono::milliseconds(static_cast<long long>(std::min(std::ceil(timeoutSeconds * 1000), 1e15))));
  TurnWatch watch(timeoutSeconds);
  TurnWatch::Stop stop = TurnWatch::Stop::None;
  watch.StartClock();
  worker->Start();
  while (!worker->IsFinished()) {
    if (stop == TurnWatch::Stop::None && (stop = watch.Check()) != TurnWatch::Stop::None) worker->Abort();
    pcl::Thread::Sleep(kPollMilliseconds);
  }
  worker->Wait();
  // Ctrl-C on a terminal also reaches the curl program, which may end before
  // the loop saw it: its failure is the cancel's, not the provider's.
  // A request ended by the same limit as --timeout is reported as the
  // timeout, whichever of the two noticed it first.
  if (stop == TurnWatch::Stop::None) {
    const TurnWatch::Stop late = watch.Check();
    if (late == TurnWatch::Stop::Interrupted || (late != TurnWatch::Stop::None && !worker->error.IsEmpty()))
      stop = late;
  }
  if (stop != TurnWatch::Stop::None) throw TurnStopped(stop, timeoutSeconds);
  return worker;
}

bool DebugKeyInEffect() {
  const char* key = std::getenv("QVL_DEBUG_OAI_KEY");
  return key != nullptr && *key != '\0';
}
