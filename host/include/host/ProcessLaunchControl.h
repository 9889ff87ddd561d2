// Interfaces that refuse to open, for testing callers of Process::Launch.
// Every Launch is recorded in host::Launches() (kind Interface).
#pragma once
#include <string>

namespace host {

// From now on, Process::Launch of this id returns false.
void RefuseProcessLaunch(const std::string& id);
// Every interface opens again.
void ClearRefusedProcessLaunches();

} // namespace host
