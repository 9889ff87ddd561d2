// Bookkeeping shared by the launch functions of ProcessImplementation.
#pragma once
#include <cstddef>

#include <host/ProcessControl.h>

namespace pcl {
class MetaProcess;
}

namespace host {

// Appends a record with result false; returns its index.
size_t RecordLaunch(LaunchKind kind, const pcl::MetaProcess* process, const pcl::String& viewId);
// The same for a process known by id only (one of the host's catalogue).
size_t RecordLaunch(LaunchKind kind, const pcl::IsoString& processId, const pcl::String& viewId);
void SetLaunchResult(size_t index, bool result);
// Writes "<process id>: <reason>" as a critical console line.
void ReportRefusal(const pcl::MetaProcess* process, const pcl::String& whyNot);

} // namespace host
