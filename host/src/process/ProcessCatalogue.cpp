/*
 * Serves process categories and their ids from a JSON catalogue embedded in the host's resources.
 * A catalogue set with SetProcessCatalogue replaces it until ResetProcessCatalogue. Current
 * returns a copy taken under the mutex, so callers iterate without holding the lock.
 */
#include <HostResources.h>
#include <host/Faults.h>
#include <host/ProcessCatalogueControl.h>
#include <pcl/Exception.h>
#include <pcl/Process.h>

#include <mutex>
#include <nlohmann/json.hpp>

namespace {

using Catalogue = std::map<std::string, std::vector<std::string>>;

Catalogue LoadDataFile() {
  Catalogue catalogue;
  // nlohmann::json::parse throws on malformed JSON.
  const nlohmann::json data = nlohmann::json::parse(host::data::process_catalogue_json);
  for (const auto& [category, ids] : data.items())
    for (const auto& id : ids) catalogue[category].push_back(id.get<std::string>());
  return catalogue;
}

std::mutex mutex;
bool custom = false;
Catalogue customCatalogue;

Catalogue Current() {
  std::lock_guard<std::mutex> lock(mutex);
  if (custom) return customCatalogue;
  // The embedded data is parsed once, on the first call made while no custom catalogue is set.
  static const Catalogue installed = LoadDataFile();
  return installed;
}

} // namespace

namespace host {

void SetProcessCatalogue(const std::map<std::string, std::vector<std::string>>& catalogue) {
  std::lock_guard<std::mutex> lock(mutex);
  custom = true;
  customCatalogue = catalogue;
}

void ResetProcessCatalogue() {
  std::lock_guard<std::mutex> lock(mutex);
  custom = false;
  customCatalogue.clear();
}

} // namespace host

namespace pcl {

IsoStringList Process::AllProcessCategories() {
  host::CheckFault("Process::AllProcessCategories");
  IsoStringList categories;
  // std::map keeps its keys sorted, so categories come out in sorted order.
  for (const auto& entry : Current()) categories.Add(IsoString(entry.first));
  return categories;
}

Array<Process> Process::ProcessesByCategory(const IsoString& category) {
  host::CheckFault("Process::ProcessesByCategory");
  Array<Process> processes;
  const Catalogue catalogue = Current();
  const auto it = catalogue.find(category.Std());
  // An unknown category yields an empty array.
  if (it != catalogue.end())
    for (const std::string& id : it->second) processes.Add(Process(IsoString(id), category));
  return processes;
}

} // namespace pcl
