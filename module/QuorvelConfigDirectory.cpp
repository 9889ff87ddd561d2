#include "module/QuorvelConfigDirectory.h"

#include <pcl/Exception.h>
#include <pcl/File.h>
#include <pcl/PixInsightSettings.h>

#include "module/QuorvelReplaceFile.h"

namespace pcl {

String QuorvelConfigDirectory() {
  const String base = PixInsightSettings::GlobalString("Application/ConfigDirectory");
  const String folder = base.IsEmpty() ? String("./test-configs") : base + "/Quorvel";
  if (!File::DirectoryExists(folder)) {
    // The folder holds API keys: only its owner may list or enter it.
    try {
      File::CreateDirectoryWithPermissions(folder, 0700);
    } catch (...) {
    }
  }
  return folder;
}

void QuorvelWriteConfigFile(const String& path, const IsoString& bytes) { QuorvelReplaceFile(path, bytes, 0600); }

void QuorvelWriteConfigTextFile(const String& path, const String& text) {
  const size_type nul = text.Find(char16_t(0));
  QuorvelWriteConfigFile(path, (nul == String::notFound ? text : text.Left(nul)).ToUTF8());
}

String QuorvelReadConfigTextFile(const String& path) { return File::ReadFile(path).UTF8ToUTF16(); }

} // namespace pcl
