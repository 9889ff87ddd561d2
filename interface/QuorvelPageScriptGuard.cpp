/*
 * Wraps page scripts in a generation check so that replaced transcript documents skip them.
 */
#include "interface/QuorvelPageScriptGuard.h"

namespace pcl {

String GuardTranscriptScriptForGeneration(const String& script, uint32 generation) {
  return String::Format("if(window.__qvlTranscriptGeneration===%u){", generation) + script + "}";
}

} // namespace pcl
