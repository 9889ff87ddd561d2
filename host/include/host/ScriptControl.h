// The host's script engine as tests see it: the sources evaluated through
// MetaModule::EvaluateScript, and injected results for testing how callers
// handle replies the module's own scripts never produce. GUI thread only.
#pragma once
#include <vector>

#include <pcl/String.h>
#include <pcl/Variant.h>

namespace host {

// Sources evaluated since the last ClearEvaluatedScripts, in order
// (injected evaluations included).
std::vector<pcl::String> EvaluatedScripts();
void ClearEvaluatedScripts();

// The next `count` evaluations record their source and return `result`
// without running it.
void InjectScriptResult(const pcl::Variant& result, int count = 1);
void ClearScriptInjections();

} // namespace host
