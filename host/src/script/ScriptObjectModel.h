// Pieces of the host's JavaScript object model, installed into every new heap.
#pragma once
#include <duktape.h>

namespace host::script {

// FileFind (begin, next, end; name, isFile, isDirectory, isSymbolicLink,
// size) and File (readTextFile, exists, directoryExists).
void InstallFileObjects(duk_context* ctx);
// View (viewById; isNull, id, fullId, isMainView, isPreview, window,
// processing, initialProcessing, historyIndex), ImageWindow (windowById,
// activeWindow, windows; isNull, mainView, currentView, filePath, keywords),
// processing items (processId, isScript, filePath, toSource()) and
// ImageMetadata (ExtractMetadata(window) fills keywords with rows
// [name, value, comment]; commentary cards give their text as the value).
void InstallWorkspaceObjects(duk_context* ctx);

} // namespace host::script
