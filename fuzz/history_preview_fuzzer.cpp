// Fuzz target for the history preview, which parses process sources read
// from the host. The first byte picks the process name and the preview
// limit; the rest is the source (UTF-8). Whatever the bytes: the preview and
// summary stay within their limits, hold no line break, name a valid kind,
// report file names without folders, and a repeated step collapses into one
// entry.
#include <cstddef>
#include <cstdint>

#include "context/QuorvelHistoryPreview.h"
#include "FuzzRequire.h"

namespace {

bool HasLineBreak(const pcl::String& s) { return s.Has(u'\n') || s.Has(u'\r'); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kProcesses[] = {"PixelMath", "ChannelCombination", "LRGBCombination", "Script",
                                           "ImageIdentifier", "CurvesTransformation", "", "HISTORY"};
  static const int kLimits[] = {0, 1, 5, 40, 192, 1024, 2048, -1};
  const pcl::String process(kProcesses[data[0] & 7]);
  const int maxChars = kLimits[(data[0] >> 3) & 7];
  const pcl::String source = pcl::String::UTF8ToUTF16(reinterpret_cast<const char*>(data + 1), size - 1);

  const pcl::HistoryPreviewResult r = pcl::BuildHistoryPreview(process, source, maxChars);
  if (maxChars > 0) {
    Require(r.sourcePreview.Length() <= pcl::size_type(maxChars) + 3, "preview within its limit");
    Require(r.summary.Length() <= pcl::size_type(maxChars < 192 ? maxChars : 192) + 3, "summary within its limit");
  }
  Require(!HasLineBreak(r.sourcePreview) && !HasLineBreak(r.summary), "one line");
  Require(r.previewKind == "raw" || r.previewKind == "summarized" || r.previewKind == "truncated", "kind");
  Require(!r.previewTruncated || r.previewKind == "truncated", "truncated flag and kind agree");
  Require(!r.aiFile.Has(u'/') && !r.scriptFile.Has(u'/'), "file names only");

  pcl::Array<pcl::RawHistoryEntry> entries = {{"Process", process, source}, {"Process", process, source}};
  pcl::Array<pcl::String> names, identifiers;
  const pcl::Array<pcl::NormalizedHistoryEntry> out = pcl::NormalizeHistoryEntries(entries, maxChars, &names, &identifiers);
  Require(out.Length() == 1 && out[0].repeatCount == 2, "identical neighbours collapse");
  Require(names.Length() == (out[0].name.IsEmpty() ? 0u : 2u), "every named step is listed");
  Require(!out[0].name.Has(u'/'), "a step named by its script shows the file name only");
  return 0;
}
