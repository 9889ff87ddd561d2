// How the host program names what it finds where it expected a file of its
// own (a history file, its settings.json) and something else is there.
#pragma once
#include <string>

namespace host {

// What an entry of the given type (stat's st_mode) is, in the words the host
// program reports it in ("is a FIFO (named pipe), not a file"); empty for a
// regular file.
std::string NotAFileKind(unsigned mode);

// Why `path` cannot be read as a file although something is there (a folder,
// a FIFO, a device, a link to nothing: "is a link to TARGET, which does not
// exist"); empty when it is a regular file, a link to one, or absent. It
// only looks, without opening: opening a FIFO waits for a writer, and
// reading a device may never end.
std::string NotARegularFile(const std::string& path);

} // namespace host
