#include "ConfigTaskRunner.h"

#include <cstdlib>

#include "requests/QuorvelTransport.h"

std::unique_ptr<pcl::QuorvelConfigWorker> RunConfigTask(pcl::QuorvelConfigWorker::Task task,
                                                        const pcl::QuorvelSettings& settings, bool forceRefresh) {
  pcl::QuorvelDownloadSink chatSink;
  pcl::QuorvelDownloadSink configSink;
  pcl::QuorvelRegisterDownloadSinks(&chatSink, &configSink);
  auto worker = std::make_unique<pcl::QuorvelConfigWorker>(task, settings, forceRefresh);
  worker->Start();
  worker->Wait();
  pcl::QuorvelUnregisterDownloadSinks();
  return worker;
}

bool DebugKeyInEffect() {
  const char* key = std::getenv("QVL_DEBUG_OAI_KEY");
  return key != nullptr && *key != '\0';
}
