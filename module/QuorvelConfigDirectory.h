// The module's configuration folder and the owner-only text files in it
// (provider files, system prompt, formatting template).
#pragma once
#include <pcl/String.h>

namespace pcl {

// "<Application/ConfigDirectory>/Quorvel", or "./test-configs" when the host
// names no configuration directory. Creates the folder (owner-only, 0700)
// when missing and ignores the outcome: a later file operation reports it.
// Any thread; nothing is cached.
String QuorvelConfigDirectory();

// Replaces the file with the bytes, owner-only (0600), through
// QuorvelReplaceFile. Throws Error naming the path on failure.
void QuorvelWriteConfigFile(const String& path, const IsoString& bytes);

// Writes the text as UTF-8, up to its first NUL character, through
// QuorvelWriteConfigFile.
void QuorvelWriteConfigTextFile(const String& path, const String& text);

// The file decoded as UTF-8 up to its first NUL byte. Throws Error when the
// file cannot be read.
String QuorvelReadConfigTextFile(const String& path);

} // namespace pcl
