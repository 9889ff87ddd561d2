/*
 * Checks the process catalogue that the static Process queries read. By default it is the
 * catalogue restored by ResetProcessCatalogue; SetProcessCatalogue replaces it, and injected
 * faults turn the queries into thrown Errors. Ids collects a category's process ids and checks
 * that each process reports that category.
 */
#include <host/Faults.h>
#include <host/ProcessCatalogueControl.h>
#include <pcl/Exception.h>
#include <pcl/Process.h>

#include <gtest/gtest.h>

namespace pcl {
namespace {

// Returns ids in the order the query yields them; an unknown category gives an empty list.
std::vector<std::string> Ids(const IsoString& category) {
  std::vector<std::string> ids;
  for (const Process& p : Process::ProcessesByCategory(category)) {
    EXPECT_EQ(p.Category(), category);
    ids.push_back(p.Id().Std());
  }
  return ids;
}

TEST(ProcessCatalogue, InstalledProcessesComeFromTheDataFile) {
  host::ResetProcessCatalogue();
  const IsoStringList categories = Process::AllProcessCategories();
  EXPECT_TRUE(std::is_sorted(categories.begin(), categories.end()));
  EXPECT_TRUE(categories.Contains("ColorSpaces"));
  EXPECT_TRUE(categories.Contains("Global"));
  EXPECT_EQ(Ids("PixelMath"), std::vector<std::string>{"PixelMath"});
  const std::vector<std::string> colorSpaces = Ids("ColorSpaces");
  EXPECT_NE(std::find(colorSpaces.begin(), colorSpaces.end(), "ChannelCombination"), colorSpaces.end());
  EXPECT_NE(std::find(colorSpaces.begin(), colorSpaces.end(), "LRGBCombination"), colorSpaces.end());
  EXPECT_TRUE(Ids("NoSuchCategory").empty());
}

TEST(ProcessCatalogue, TestsReplaceItAndHostFailuresAreErrors) {
  host::SetProcessCatalogue({{"B", {"Two", "One"}}, {"A", {}}});
  const IsoStringList categories = Process::AllProcessCategories();
  EXPECT_EQ(categories, (IsoStringList{"A", "B"}));
  // Categories come back sorted, while processes keep the order they were installed in.
  EXPECT_EQ(Ids("B"), (std::vector<std::string>{"Two", "One"})); // installation order
  EXPECT_TRUE(Ids("A").empty());
  host::InjectFault("Process::AllProcessCategories");
  EXPECT_THROW(Process::AllProcessCategories(), Error);
  host::InjectFault("Process::ProcessesByCategory");
  EXPECT_THROW(Process::ProcessesByCategory("B"), Error);
  host::ClearFaults();
  // Restores the default catalogue so that later tests do not see categories "A" and "B".
  host::ResetProcessCatalogue();
  EXPECT_FALSE(Process::AllProcessCategories().Contains("B"));
}

} // namespace
} // namespace pcl
