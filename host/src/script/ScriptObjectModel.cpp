/*
 * Installs the file objects and then the workspace objects into a Duktape heap.
 */
#include "ScriptObjectModel.h"

#include "ScriptEngine.h"

namespace host::script {

void InstallObjectModel(duk_context* ctx) {
  InstallFileObjects(ctx);
  InstallWorkspaceObjects(ctx);
}

} // namespace host::script
