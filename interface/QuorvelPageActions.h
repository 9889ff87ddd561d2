// The host side of the transcript page's actions (edit a turn, remove a
// draft image, open a tool link): the helpers that are plain functions of
// their arguments. GUI thread.
#pragma once
#include <pcl/Array.h>
#include <pcl/String.h>

namespace pcl {

// A decimal id: ASCII digits only after trimming, at most 4294967295,
// leading zeros allowed. On failure returns false and leaves `value` alone.
bool QuorvelTryParseUInt32(const String& text, uint32& value);

// Searches the folders in order, each depth-first (its own scripts before
// its subfolders), for a ".js" file whose name without extension equals
// `name` ignoring case. Entries are taken in sorted order; symbolic links
// (files and folders) are never followed, and the search goes at most
// QuorvelScriptSearchMaxDepth levels below a listed folder, so a script is
// only ever found inside the folders given. Sets `found` to the file's path,
// or leaves it unchanged. Throws Error when the host cannot list a folder.
void FindScriptRecursive(String& found, const String& name, const Array<String>& folders);
constexpr int QuorvelScriptSearchMaxDepth = 8;

// The two script folders: the application's (the host's home directory, or
// "/opt/PixInsight" when it names none, + "/src/scripts") and the user's
// (home folder + "/PixInsight/src/scripts").
Array<String> QuorvelScriptFolders();

// The script searched for a tool link id: the replacement of the alias table
// (exact, case-sensitive match of the whole id), or the id itself.
String QuorvelScriptNameForToolLink(const String& id);

// The script evaluated in the page to take its pending action, tagged with
// the request number and the document generation it was sent to. A page of
// another generation gives up nothing.
String QuorvelPendingActionRequestScript(uint32 request, uint32 generation);

} // namespace pcl
