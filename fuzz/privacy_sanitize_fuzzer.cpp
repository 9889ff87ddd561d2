// Fuzz target for the path redaction of history text read from the host.
// Whatever the bytes (UTF-8): the result is one trimmed line without tabs or
// runs of blanks, and no home-like folder prefix survives anywhere in it.
#include <cstddef>
#include <cstdint>

#include "context/QuorvelPrivacy.h"
#include "FuzzRequire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pcl::String text = pcl::String::UTF8ToUTF16(reinterpret_cast<const char*>(data), size);
  const pcl::String out = pcl::QuorvelPrivacy::SanitizeHistoryPreview(text);
  Require(!out.Has(u'\n') && !out.Has(u'\r') && !out.Has(u'\t'), "one line without tabs");
  Require(!out.Has(pcl::String(u"  ")), "no runs of blanks");
  Require(out.IsEmpty() || (out[0] != u' ' && out[out.Length() - 1] != u' '), "trimmed");
  for (const char16_t* prefix : {u"/home/", u"/Users/", u"/var/folders/", u"/tmp/"})
    Require(!out.Has(pcl::String(prefix)), "no home-like path left");
  // The file name of a path never holds a folder separator "/".
  const pcl::String name = pcl::QuorvelPrivacy::ExtractFileName(text);
  Require(!name.Has(u'/'), "file names hold no '/'");
  return 0;
}
