#include "ConfigTaskRunner.h"

#include <cstdlib>

std::unique_ptr<pcl::QuorvelConfigWorker> RunConfigTask(pcl::QuorvelConfigWorker::Task task,
                                                        const pcl::QuorvelSettings& settings, bool forceRefresh) {
  ScopedDownloadSinks sinks;
  auto worker = std::make_unique<pcl::QuorvelConfigWorker>(task, settings, forceRefresh);
  worker->Start();
  worker->Wait();
  return worker;
}

bool DebugKeyInEffect() {
  const char* key = std::getenv("QVL_DEBUG_OAI_KEY");
  return key != nullptr && *key != '\0';
}
