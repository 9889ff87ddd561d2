// Model ids taken from the shapes of model-list documents providers send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "requests/QuorvelModelIds.h"
#include "support/ParamNames.h"

namespace {

std::vector<std::string> Ids(const pcl::Array<pcl::String>& list) {
  std::vector<std::string> out;
  for (const pcl::String& s : list) out.push_back(s.ToUTF8().Std());
  return out;
}

struct ListCase {
  const char* document;
  std::vector<std::string> ids;
  const char* error;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.document; }

class ModelListShapes : public ::testing::TestWithParam<ListCase> {};

TEST_P(ModelListShapes, GiveSortedUniqueIdsOrTheReason) {
  const ListCase& c = GetParam();
  pcl::String error = "left over from an earlier call";
  const pcl::Array<pcl::String> ids = pcl::QuorvelExtractModelIds(nlohmann::json::parse(c.document), error);
  EXPECT_EQ(Ids(ids), c.ids) << c.document;
  EXPECT_EQ(error.ToUTF8().Std(), c.error) << c.document;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ModelListShapes,
    ::testing::Values(
        // OpenAI and most servers.
        ListCase{R"({"object":"list","data":[{"id":"gpt-4o"},{"id":"gpt-4o-mini"}]})", {"gpt-4o", "gpt-4o-mini"}, ""},
        // Mixed elements: id wins over model, trimmed, non-strings ignored, duplicates merged.
        ListCase{R"({"data":[{"id":" b "},{"model":"a"},{"id":3,"model":"c"},"b",7,null,[]]})", {"a", "b", "c"}, ""},
        // Some local servers list under "models".
        ListCase{R"({"models":[{"model":"llama3.2:latest"},{"name":"no id"}]})", {"llama3.2:latest"}, ""},
        // A bare array.
        ListCase{R"(["z-model","A-model","a-model"])", {"A-model", "a-model", "z-model"}, ""},
        // Sorting is by UTF-16 code unit: upper case before lower case, digits before both.
        ListCase{R"(["beta","Zeta","9x"])", {"9x", "Zeta", "beta"}, ""},
        // Non-ASCII ids survive the round trip from UTF-8.
        ListCase{R"(["modèle-ü"])", {"modèle-ü"}, ""},
        ListCase{R"({"models":{}})", {}, "Response parse error: models list is not an array."},
        // "data" decides even when "models" would have served.
        ListCase{R"({"data":{},"models":["x"]})", {}, "Response parse error: models list is not an array."},
        ListCase{R"({"object":"list"})", {}, "Response parse error: missing models list."},
        ListCase{R"("gpt-4o")", {}, "Response parse error: missing models list."},
        ListCase{R"(null)", {}, "Response parse error: missing models list."},
        ListCase{R"([])", {}, "Response parse error: no model ids returned."},
        ListCase{R"({"data":[{"id":"  \t"},{"id":""},{"object":"model"}]})", {}, "Response parse error: no model ids returned."}),
    [](const auto& info) {
      std::string ids;
      for (const std::string& id : info.param.ids) ids += " " + id;
      return qvltest::ParamName(*info.param.error != '\0' ? std::string(info.param.error) : "Ids" + ids,
                                info.index);
    });

// Ids carrying control characters would add lines to the models cache or
// reach the settings; they are dropped, the clean ones kept.
TEST(ModelIdsWithControlCharacters, AreDropped) {
  const nlohmann::json list = {{"data",
                                {{{"id", "good"}},
                                 {{"id", "two\nlines"}},
                                 {{"id", std::string("nul\0tail", 8)}},
                                 {{"id", "bell\x07"}},
                                 {{"id", "del\x7f"}},
                                 {{"id", "c1\xc2\x85next"}},
                                 {{"id", "inner\ttab"}},
                                 {{"id", "\tedge-tab\r\n"}}}}};
  pcl::String error;
  EXPECT_EQ(Ids(pcl::QuorvelExtractModelIds(list, error)), (std::vector<std::string>{"edge-tab", "good"}));
  EXPECT_TRUE(error.IsEmpty());

  const nlohmann::json onlyBad = nlohmann::json::array({"a\x1b[31m", std::string("\0", 1)});
  EXPECT_TRUE(pcl::QuorvelExtractModelIds(onlyBad, error).empty());
  EXPECT_EQ(error.ToUTF8().Std(), "Response parse error: no model ids returned.");
}

} // namespace
