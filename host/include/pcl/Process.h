// The host's catalogue of installed processes, grouped by category.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

class Process {
public:
  Process(const IsoString& id, const IsoString& category) : id_(id), category_(category) {}
  // The installed process of that id (a module's process or one of the
  // catalogue). Throws Error when the host has no such process.
  explicit Process(const IsoString& id);

  // Opens the process's interface; false when the interface does not open.
  // Throws Error when the host fails.
  bool Launch() const;

  IsoString Id() const { return id_; }
  IsoString Category() const { return category_; }

  // Every category of the catalogue, in ascending order (a category may
  // hold no process). Throws Error when the host cannot list them.
  static IsoStringList AllProcessCategories();
  // The processes of one category in installation order; empty for an
  // unknown category. Throws Error when the host cannot list them.
  static Array<Process> ProcessesByCategory(const IsoString& category);

private:
  IsoString id_;
  IsoString category_;
};

} // namespace pcl
