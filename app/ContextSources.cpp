/*
 * Both functions pass work on to the module's context code. The settings are read only after the
 * module has loaded. The two history options go into QuorvelContext's static state before any
 * block is built.
 */
#include "ContextSources.h"

#include "HostSession.h"
#include "context/QuorvelContext.h"

pcl::QuorvelSettings PrepareSnapshotSources(HostSession& session) {
  session.LoadModule();
  const pcl::QuorvelSettings settings = pcl::LoadQuorvelSettings();
  pcl::QuorvelContext::SetHistorySnapshotEnabled(settings.includeHistorySnapshot);
  pcl::QuorvelContext::SetHistorySnapshotMaxItems(settings.historyMaxItems);
  return settings;
}

pcl::QuorvelPackedContextResult BuildPackedContextBlock(bool workspace, const pcl::View& view, pcl::uint32 budget) {
  if (workspace) return pcl::QuorvelContext::BuildPackedWorkspaceContext(budget, false, true, false, pcl::String());
  return pcl::QuorvelContext::BuildPackedFlatContext(view, budget);
}
