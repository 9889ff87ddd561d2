/*
 * Evaluates module scripts on the GUI thread and records every source that passes the language and
 * thread checks. A test can inject a fixed result for the next count evaluations instead of
 * running the engine.
 */
#include <host/Faults.h>
#include <host/ScriptControl.h>
#include <pcl/Exception.h>
#include <pcl/MetaModule.h>
#include <pcl/Thread.h>

#include "ScriptEngine.h"

namespace {

// GUI thread only, like the evaluations themselves.
std::vector<pcl::String> evaluated;
pcl::Variant injectedResult;
int injectedCount = 0;

} // namespace

namespace host {

std::vector<pcl::String> EvaluatedScripts() { return evaluated; }
void ClearEvaluatedScripts() { evaluated.clear(); }

void InjectScriptResult(const pcl::Variant& result, int count) {
  injectedResult = result;
  injectedCount = count;
}

void ClearScriptInjections() {
  injectedResult = pcl::Variant();
  injectedCount = 0;
}

} // namespace host

namespace pcl {

Variant MetaModule::EvaluateScript(const String& sourceCode, const IsoString& language) {
  host::CheckFault("MetaModule::EvaluateScript");
  // An empty language is taken as JavaScript.
  if (!language.IsEmpty() && language != "JavaScript")
    throw Error("MetaModule::EvaluateScript: unsupported script language: " + String(language));
  if (!Thread::IsRootThread()) throw Error("MetaModule::EvaluateScript: scripts run only on the GUI thread.");
  // Sources are recorded before the injection check, so injected evaluations are logged too.
  evaluated.push_back(sourceCode);
  // With a count of 2, the next two calls return the injected result and the third runs the
  // engine.
  if (injectedCount > 0) {
    --injectedCount;
    return injectedResult;
  }
  return host::script::Evaluate(sourceCode);
}

} // namespace pcl
