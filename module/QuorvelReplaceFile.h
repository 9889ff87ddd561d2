// Writing a whole file so that readers see either the old or the new content.
#pragma once
#include <pcl/String.h>

namespace pcl {

// Replaces the file with the bytes: a new temporary file with exactly the
// given permission bits in the same folder, flushed, then renamed over the
// target. Throws Error naming `path` (never the temporary file) on failure
// and leaves no temporary file behind. GUI thread.
void QuorvelReplaceFile(const String& path, const IsoString& bytes, uint32 mode);

// The permissions of a document the user saves: 0666 less the process umask.
uint32 QuorvelUserDocumentMode();

} // namespace pcl
