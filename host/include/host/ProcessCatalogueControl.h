// The installed processes as tests and the host program control them. By
// default the catalogue is the host's data file of usual categories and ids.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace host {

// Replaces the catalogue: category -> process ids (UTF-8), ids in order.
void SetProcessCatalogue(const std::map<std::string, std::vector<std::string>>& catalogue);
// Back to the host's data file.
void ResetProcessCatalogue();

} // namespace host
