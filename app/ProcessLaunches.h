// Helpers shared by the commands that run a process.
#pragma once
#include <pcl/MetaProcess.h>

class HostSession;

// The module's single process (the first one it registered). Throws
// std::runtime_error when the module installed none.
pcl::MetaProcess& ModuleProcess(HostSession& session);

// Prints the launches recorded since the last ClearLaunches, one per line.
void PrintLaunches();
